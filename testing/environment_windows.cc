#include "testing/environment.h"

#include <stdlib.h>

namespace fotoloom::testing {

// _putenv_s changes the C runtime's copy, which std::getenv reads, and the
// process's own, which children inherit.
void setEnvironment(const char *name, const char *value) {
  _putenv_s(name, value);
}

// An empty value removes the variable.
void unsetEnvironment(const char *name) { _putenv_s(name, ""); }

const char *userStateVariable() { return "LOCALAPPDATA"; }

const char *userConfigVariable() { return "APPDATA"; }

} // namespace fotoloom::testing
