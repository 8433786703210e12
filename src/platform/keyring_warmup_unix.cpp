#include "platform/keyring_warmup.h"

#include <dlfcn.h>
#include <thread>

namespace {

// The secret service library the credential store loads on its first read, by its run-time
// name: once loaded here, the store's own load finds it in place, and with it the library's
// one shared service object, its bus connection and its encrypted session.
constexpr const char* kSecretLibrary = "libsecret-1.so.0";

using ServiceGetSync = void* (*)(int flags, void* cancellable, void** error);
constexpr int kOpenSession = 1 << 1;

void connectToKeyring() {
    void* library = dlopen(kSecretLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    // The shared service with its session open: a read asks for the same object, and finds
    // the key exchange (two big-number powers, one here and one in the keyring) done. The
    // library keeps the object for the process's life anyway. Opening a session reads and
    // unlocks nothing.
    const auto serviceGet =
        reinterpret_cast<ServiceGetSync>(dlsym(library, "secret_service_get_sync"));
    if (!serviceGet) return;
    void* error = nullptr;
    (void)serviceGet(kOpenSession, nullptr, &error);
}

}  // namespace

// Detached: a bus that never answers must not hold up the end of the process.
void warmKeyringInBackground() {
    std::thread(connectToKeyring).detach();
}
