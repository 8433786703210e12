#include "platform/font_warmup.h"

#include <dlfcn.h>
#include <thread>

namespace {

// The toolkit's own font library, by its run-time name: already loaded by then, so the lookup
// only finds it.
constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";

using FcInit = int (*)();

void readFontConfig() {
    void* library = dlopen(kFontconfigLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    if (const auto init = reinterpret_cast<FcInit>(dlsym(library, "FcInit"))) (void)init();
}

}  // namespace

// Detached: the process may end before the configuration has been read.
void warmFontConfigInBackground() {
    std::thread(readFontConfig).detach();
}
