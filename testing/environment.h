// Setting this process's environment from a test, so that the code under
// test (std::getenv) and the children it starts see the change.
//
// Threads: call while no other thread reads the environment.
#pragma once

namespace fotoloom::testing {

// `value` is UTF-8.
void setEnvironment(const char *name, const char *value);
void unsetEnvironment(const char *name);

// The variable that names the user's state folder (the request log's
// home): XDG_STATE_HOME on Linux, LOCALAPPDATA on Windows.
const char *userStateVariable();

// The variable that names the user's config folder: XDG_CONFIG_HOME on
// Linux, APPDATA on Windows.
const char *userConfigVariable();

} // namespace fotoloom::testing
