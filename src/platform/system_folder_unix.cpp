#include "platform/system_folder.h"

// There is no folder of Windows tools here, so every one of them counts as missing and the
// callers' failure paths run.
bool corvaneSystemFolder(wchar_t*, unsigned, unsigned*) {
    return false;
}
