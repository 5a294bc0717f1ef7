// What both systems' ShellExecute forms share once their texts are UTF-8:
// the verb and file checks and the tests' launcher.
#pragma once

#include <functional>

#include "platform/shell.h"

namespace platform::internal {

// ShellExecute's answer for `call`: SE_ERR_NOASSOC for a verb other than
// "open", ERROR_FILE_NOT_FOUND for no file, else what the tests' launcher
// gives when one is set, else what `launch` gives. Any thread.
HINSTANCE shellResult(const ShellCall &call,
                      const std::function<int()> &launch);

} // namespace platform::internal
