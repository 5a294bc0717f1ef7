// What the shell sets up when the main window has been created and stops
// when it is about to be destroyed.
//
// Threads: the user-interface thread only.
#pragma once

#include "platform/kernel.h"

namespace fotoloom {

// The bodies of the three activity threads as startThread entries: each
// runs the body installed in the job table (job_entries.h) when its thread
// begins, on the process's record, the registered window and the system's
// clock (nothing without a body or a window), and ends with exit code 0.
DWORD loginThreadMain(LPVOID unused);
DWORD analysisThreadMain(LPVOID unused);
DWORD downloadThreadMain(LPVOID unused);
DWORD signOutThreadMain(LPVOID unused);

// "退出登录" chosen: while no activity thread runs and a session is signed
// in, starts the sign-out body on a new login thread in slot 1 (the ended
// one's handle is closed). Does nothing otherwise.
void onSignOutSelected();

// Creates statusMutex, downloadPool and sparePool (10 workers each), starts
// the login thread in slot 1 and selects the size "高清". Goes on whatever
// each step gives.
void onWindowCreated();

// The longest the shut-down waits for the threads to unwind, so that the
// program ends soon after its window whatever the servers do.
inline constexpr DWORD kShutDownLimitMs = 1500;

// Ends everything that runs, within kShutDownLimitMs in all: asks the
// threads in slots 1, 2 and 3 to stop, ends both pools (queued tasks
// dropped, running tasks stopped: a transfer is abandoned and its
// temporary file removed as its worker unwinds; endPool), then waits for
// the threads of the slots (stopThread) and closes their handles. The slots
// keep their closed values; slots 4 and 5 are not visited. Answers whether
// every pool worker and every thread in those slots had ended in time.
bool onWindowDestroying();

} // namespace fotoloom
