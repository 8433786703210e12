#pragma once
// Awaiters that wake on a Qt signal resume their coroutine from the event loop, so the rest of
// the coroutine never runs inside the emitter's own handling.
#include <QObject>
#include <coroutine>

// Resumes `handle` on a later turn of the event loop and schedules `relay` for deletion there.
// `relay` is the parentless object that carried the awaiter's connections; it is never
// deleted inside the queued call that uses it.
void resumeLater(QObject* relay, std::coroutine_handle<> handle);
