/*
 * Prints a labelled line to stderr with milliseconds since CORVANE_T0, the calling thread's CPU
 * milliseconds and the absolute seconds; without that variable, a nanosecond count read once, it
 * prints nothing.
 */
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
inline void traceTmp(const char* what) {
    static const char* t0s = std::getenv("CORVANE_T0");
    if (!t0s) return;
    static long long t0 = std::atoll(t0s);
    timespec ts; clock_gettime(CLOCK_REALTIME, &ts);
    long long now = ts.tv_sec * 1000000000LL + ts.tv_nsec;
    timespec cpu; clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "TRACE %7.2f cpu %6.2f %s abs %.6f\n", (now - t0) / 1e6, (cpu.tv_sec*1e3 + cpu.tv_nsec/1e6), what, now / 1e9);
}
