#include "testing/environment.h"

#include <stdlib.h>

namespace fotoloom::testing {

void setEnvironment(const char *name, const char *value) {
  setenv(name, value, 1);
}

void unsetEnvironment(const char *name) { unsetenv(name); }

const char *userStateVariable() { return "XDG_STATE_HOME"; }

const char *userConfigVariable() { return "XDG_CONFIG_HOME"; }

} // namespace fotoloom::testing
