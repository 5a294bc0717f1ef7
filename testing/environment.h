// Setting this process's environment from a test, so that the code under
// test (std::getenv) and the children it starts see the change.
//
// Threads: call while no other thread reads the environment.
#pragma once

namespace fotoloom::testing {

void setEnvironment(const char *name, const char *value);
void unsetEnvironment(const char *name);

} // namespace fotoloom::testing
