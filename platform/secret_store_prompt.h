// The bound on the Secret Service's prompts (Linux): a call that waits on a
// prompt of the store (a keyring to make or unlock) for longer than a
// minute dismisses it and answers unavailable, so that a prompt no one can
// see never holds a caller for ever.
#pragma once

#include <chrono>

namespace platform::testing {

// Makes the calls give up on a prompt after `limit` (zero: the minute
// again). For tests only. Threads: any thread; calls that have begun keep
// the limit they began with.
void setSecretPromptLimit(std::chrono::milliseconds limit);

} // namespace platform::testing
