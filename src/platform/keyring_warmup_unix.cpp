#include "platform/keyring_warmup.h"

#include <dlfcn.h>
#include <thread>

namespace {

// The secret service library the credential store loads on its first read, by its run-time
// name: once loaded here, the store's own load finds it in place, and with it the library's
// bus connection, which is one per process.
constexpr const char* kSecretLibrary = "libsecret-1.so.0";

using BusGetSync = void* (*)(int busType, void* cancellable, void** error);
constexpr int kSessionBus = 2;

void connectToKeyring() {
    void* library = dlopen(kSecretLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    // Found among the library's own dependencies. The connection it makes stays open for the
    // process's life, as the library keeps it anyway.
    const auto busGet = reinterpret_cast<BusGetSync>(dlsym(library, "g_bus_get_sync"));
    if (!busGet) return;
    void* error = nullptr;
    (void)busGet(kSessionBus, nullptr, &error);
}

}  // namespace

// Detached: a bus that never answers must not hold up the end of the process.
void warmKeyringInBackground() {
    std::thread(connectToKeyring).detach();
}
