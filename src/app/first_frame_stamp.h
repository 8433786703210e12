#pragma once
// The start-up measurement (bench/startup.sh) times the client and a bare Qt window alike:
// each prints the wall-clock time of its first painted frame and quits. Header-only, so the
// bare window needs nothing of the client's libraries.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

// Prints "<name>=<CLOCK_REALTIME nanoseconds>" on a line of its own.
inline void printFrameStamp(const char* name) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf(
        "%s=%lld\n", name,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
}

inline void printFirstFrameStampAndQuit() {
    printFrameStamp("first_frame_ns");
    QCoreApplication::quit();
}
