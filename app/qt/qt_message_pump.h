// The Qt event loop as the platform's "process pending messages".
#pragma once

namespace fotoloom {

// Installs the pump: on the calling thread (the user-interface thread,
// after QApplication exists) it runs QCoreApplication::processEvents; on
// every other thread it does nothing, as Windows only pumps a thread's own
// messages.
void installQtMessagePump();

} // namespace fotoloom
