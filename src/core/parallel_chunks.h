#pragma once
// Shares one piece of work out among the calling thread and the free threads of the pool.
#include <functional>

// Runs `work(i)` once for each i in [0, count) and returns when every one has run. The calling
// thread always takes part and the pool is only asked for threads it has free, so this never
// waits on a full pool (nor on itself when called from a pool thread). `work` must not throw.
void runChunks(int count, const std::function<void(int)>& work);
