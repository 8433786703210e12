#include "platform/process_kill.h"

#include <signal.h>
#include <sys/types.h>

bool terminateProcessById(long long pid) {
    if (pid <= 0) return false;
    // SIGTERM rather than SIGKILL: a program that handles it can still end in order.
    return ::kill(pid_t(pid), SIGTERM) == 0;
}
