#pragma once
// The start-up measurement (bench/startup.sh) times the client and a bare Qt window alike:
// each prints the wall-clock time of its first painted frame and quits. Header-only, so the
// bare window needs nothing of the client's libraries.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>

inline void printFirstFrameStampAndQuit() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf(
        "first_frame_ns=%lld\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
    QCoreApplication::quit();
}
