// What the demo service is told about its hosts on this system.
//
// Threads: any thread.
#pragma once

#include <string>
#include <vector>

namespace fotoloom::testing {

// Extra arguments for tools/demo_service/demo_service.py: none on Linux;
// under Wine the hosts are named "localhost" (Wine's HTTPS to 127.0.0.1
// fails) and signed by the stage's certificate authority, which the prefix
// trusts.
std::vector<std::string> demoHostArguments();

} // namespace fotoloom::testing
