/*
 * Backs GetLastError and SetLastError with one thread_local variable, initially ERROR_SUCCESS.
 */
#include "platform/win_types.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }
