/*
 * Threads draw the next index from one shared atomic counter until it reaches `count`, so a slow
 * item holds up only its own thread.
 */
#include "core/parallel_chunks.h"

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>

void runChunks(int count, const std::function<void(int)>& work) {
    if (count <= 0) return;
    std::atomic<int> next{0};
    const auto drain = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
    };
    QSemaphore finished;
    int helpers = 0;
    while (helpers < count - 1 && QThreadPool::globalInstance()->tryStart([&] {
        drain();
        finished.release();
    })) {
        ++helpers;
    }
    drain();
    // Helpers use this frame's locals by reference, so returning before each has released would
    // leave them dangling.
    finished.acquire(helpers);
}
