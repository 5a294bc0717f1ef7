/*
 * Returns an empty list, so nothing is added to the demo service's command.
 */
#include "testing/demo_service_hosts.h"

namespace fotoloom::testing {

std::vector<std::string> demoHostArguments() { return {}; }

} // namespace fotoloom::testing
