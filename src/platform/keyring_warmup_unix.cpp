#include "platform/keyring_warmup.h"

#include <dlfcn.h>
#include <thread>

namespace {

// The secret service library the credential store loads on its first read, by its run-time
// name: once loaded here, the store's own load finds it in place, and with it the library's
// one shared backend: its bus connection, its service object and its encrypted session.
constexpr const char* kSecretLibrary = "libsecret-1.so.0";

// The calls used, found through the library (the GLib ones among its own dependencies).
struct Calls {
    void* (*contextNew)();
    void (*pushContext)(void* context);
    void (*popContext)(void* context);
    void* (*loopNew)(void* context, int running);
    void (*loopRun)(void* loop);
    void (*loopQuit)(void* loop);
    using Done = void (*)(void* source, void* result, void* data);
    void (*backendGet)(int flags, void* cancellable, Done done, void* data);
    void* (*backendGetFinish)(void* result, void** error);
};
constexpr int kOpenSession = 1 << 1;

template <class F>
bool find(void* library, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(library, name));
    return to != nullptr;
}

struct Waiting {
    const Calls* calls;
    void* loop;
};

// The backend is kept by the library from its first getter on; the reference handed back here
// is that one, and stays with it.
void backendReady(void*, void* result, void* data) {
    auto* waiting = static_cast<Waiting*>(data);
    void* error = nullptr;
    (void)waiting->calls->backendGetFinish(result, &error);
    waiting->calls->loopQuit(waiting->loop);
}

void connectToKeyring() {
    void* library = dlopen(kSecretLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    Calls calls{};
    if (!find(library, "g_main_context_new", calls.contextNew) ||
        !find(library, "g_main_context_push_thread_default", calls.pushContext) ||
        !find(library, "g_main_context_pop_thread_default", calls.popContext) ||
        !find(library, "g_main_loop_new", calls.loopNew) ||
        !find(library, "g_main_loop_run", calls.loopRun) ||
        !find(library, "g_main_loop_quit", calls.loopQuit) ||
        !find(library, "secret_backend_get", calls.backendGet) ||
        !find(library, "secret_backend_get_finish", calls.backendGetFinish))
        return;
    // The backend every read and write asks for, made here with its session open: the reads
    // find the key exchange (two big-number powers, one here and one in the keyring) done.
    // Opening a session reads and unlocks nothing. Made in a context of this thread's own,
    // which only this wait runs; the reads' answers come in the contexts of their own threads.
    void* context = calls.contextNew();
    calls.pushContext(context);
    Waiting waiting{&calls, calls.loopNew(context, 0)};
    calls.backendGet(kOpenSession, nullptr, &backendReady, &waiting);
    calls.loopRun(waiting.loop);
    calls.popContext(context);
}

}  // namespace

// Detached: a bus that never answers must not hold up the end of the process.
void warmKeyringInBackground() {
    std::thread(connectToKeyring).detach();
}
