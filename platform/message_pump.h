// "Process pending messages": the window system's pump, installed by the
// window program at start.
//
// Emulates: the handling of the window messages waiting for the calling
// thread. Without an installed pump (tests, threads of a headless program)
// it does nothing. The installed pump decides which threads it serves (the
// Qt pump runs the event loop on the GUI thread only).
#pragma once

namespace platform {

// Handles the window messages waiting for the calling thread, then returns.
// Any thread may call it.
void processPendingMessages();

// Installs `pump` (null: none) as the routine behind processPendingMessages.
// Usually called once at start, before other threads run; safe at any time.
void setMessagePump(void (*pump)());

} // namespace platform
