#include "platform/system_folder.h"

#include <windows.h>

bool corvaneSystemFolder(wchar_t* buffer, unsigned capacity, unsigned* length) {
    if (!buffer || !length || capacity == 0) return false;
    UINT n = GetSystemDirectoryW(buffer, capacity);
    // A result of `capacity` or more is the size the folder would need, not a length.
    if (n == 0 || n >= capacity) return false;
    // Only a drive root would end in a backslash; callers append "\\" themselves.
    if (buffer[n - 1] == L'\\') buffer[--n] = L'\0';
    if (n == 0) return false;
    *length = n;
    return true;
}
