#pragma once
// Memory freed after a big answer goes back to the system.
//
// The C library's allocator on Linux raises the size below which it keeps freed memory at the
// top of a heap to twice the biggest block it last gave back, up to 64 MB. A worker thread that
// read one big answer then keeps tens of megabytes it no longer uses resident for the rest of
// the day, and trimming does not reach a worker's heap. Fixed limits keep that to a megabyte
// a heap. Windows' heap gives big free blocks back on its own.

// Sets the allocator's limits; called once, first thing in the process.
void returnFreedMemoryPromptly();
