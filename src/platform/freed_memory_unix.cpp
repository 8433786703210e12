#include "platform/freed_memory.h"

#include <cstdlib>  // names the C library, so that the test below can see which one it is

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Blocks at least this big get a mapping of their own, given back the moment they are freed.
constexpr int kOwnMappingBytes = 1024 * 1024;
// A heap keeps at most this much free memory at its top before it hands the rest back.
constexpr int kKeptFreeBytes = 1024 * 1024;

}  // namespace

void returnFreedMemoryPromptly() {
#if defined(__GLIBC__)
    // Setting either limit also stops the allocator from moving both on its own.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
#endif
}
