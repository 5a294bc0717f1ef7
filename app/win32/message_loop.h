// The window thread's message loop and the platform's "process pending
// messages" over it.
#pragma once

#include <windows.h>

namespace fotoloom {

// Hands one message to its window, with the keyboard's dialog navigation
// (Tab between the controls that take part in the tab order).
// Threads: the thread that owns the message's window.
void dispatchWindowMessage(MSG &message);

// Runs the calling thread's message loop until WM_QUIT.
// Threads: the user-interface thread.
void runMessageLoopUntilQuit();

// Installs the pump behind platform::processPendingMessages: on the calling
// thread (the user-interface thread) it handles every waiting message and
// leaves a WM_QUIT for the loop; on every other thread it does nothing, as
// Windows only pumps a thread's own messages.
void installWin32MessagePump();

} // namespace fotoloom
