// startThread: starts one thread on a routine of the program and, on
// request, waits for it to end while keeping the window responsive.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/kernel.h"
#include "work/pacer.h"

namespace fotoloom {

// Starts `entry(argument)` on a new thread. Flags count as set only when
// exactly 1.
//   handleOut:   receives the handle, or null when the thread was waited for
//                to its end or on failure. When given and the thread was not
//                waited for to its end, the caller owns the handle; in every
//                other case startThread closes it.
//   suspended:   creates the thread suspended; it is then never waited for.
//   waitForExit: waits for the thread to end, up to `timeoutMs` (infinite
//                when omitted).
//   exitCodeOut: receives the exit code after a completed wait.
//   pumpMessages: the wait handles window messages every 15 ms.
//   stackSize:   see threadStackSize.
//   threadIdOut: receives the thread id.
// Returns true when the thread was created and the wait (if any) completed
// or timed out; false when creation or the wait failed.
// Threads: any; a pumped wait handles the calling thread's messages.
bool startThread(LPTHREAD_START_ROUTINE entry, LPVOID argument = nullptr,
                 HANDLE *handleOut = nullptr, std::int32_t suspended = 0,
                 std::int32_t waitForExit = 0,
                 std::optional<std::int32_t> timeoutMs = {},
                 DWORD *exitCodeOut = nullptr, std::int32_t pumpMessages = 0,
                 std::optional<std::int32_t> stackSize = {},
                 DWORD *threadIdOut = nullptr);

// The stack size a thread is created with: 0 (the system's default) when
// omitted or 0; 8192 for any other size below 8192; otherwise the size
// rounded down to a multiple of 4096.
SIZE_T threadStackSize(std::optional<std::int32_t> stackSize);

// The wait of startThread. Unpumped: one wait of `timeoutMs` (INFINITE when
// omitted). Pumped and without a limit (omitted or negative): 15 ms waits
// with the messages handled between them. Pumped with a limit: one wait of
// timeoutMs mod 15, then up to timeoutMs div 15 waits of 15 ms, the messages
// handled before each. Returns the last wait's result.
DWORD waitForThread(HANDLE thread, std::optional<std::int32_t> timeoutMs,
                    bool pumpMessages, Pacer &pacer);

} // namespace fotoloom
