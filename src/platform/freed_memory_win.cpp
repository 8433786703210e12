#include "platform/freed_memory.h"

// The process heap returns big free blocks to the system by itself.
void returnFreedMemoryPromptly() {}
