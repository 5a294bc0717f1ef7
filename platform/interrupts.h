// Interruptions of a command-line program: SIGINT and SIGTERM (on Windows
// Ctrl-C and Ctrl-Break) raise a flag that the program polls, instead of ending
// it on the spot, so that it can stop between photos, remove its temporary
// files and say what it kept.
//
// Threads: catchInterrupts once, at the start of main; the flag may be read
// on any thread.
#pragma once

#include <atomic>

namespace platform {

// From now on an interruption raises the flag. A second one while the
// flag is up ends the process at once (exit code 130), for a program that
// is slow to notice.
void catchInterrupts();

// Up once an interruption came.
const std::atomic<bool> &interruptFlag();

// The exit code of a program that an interruption ended (as a shell
// reports SIGINT).
inline constexpr int kInterruptedExitCode = 130;

} // namespace platform
