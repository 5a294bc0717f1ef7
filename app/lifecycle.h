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

// Creates statusMutex, downloadPool and sparePool (10 workers each), starts
// the login thread in slot 1 and selects the size "高清". Goes on whatever
// each step gives.
void onWindowCreated();

// Shuts both pools down (queued tasks dropped, running ones finished, no
// time limit), then for slots 1, 2 and 3 ends the thread (stopThread, which
// gives it a bounded time to unwind) and closes its handle. The slots keep
// their closed values; slots 4 and 5 are not visited. Answers whether every
// thread in those slots had ended by the time its handle was closed.
bool onWindowDestroying();

} // namespace fotoloom
