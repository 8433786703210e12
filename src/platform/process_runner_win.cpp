/*
 * Ends a process by id at once, with exit code 0 and no chance to clean up.
 */
#include "platform/process_kill.h"

#include <windows.h>

bool terminateProcessById(long long pid) {
    if (pid <= 0) return false;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
    if (!process) return false;
    const bool ended = TerminateProcess(process, 0) != 0;
    CloseHandle(process);
    return ended;
}
