/*
 * Queues one call that schedules the relay's deletion and then resumes the coroutine.
 */
#include "platform/resume_later.h"

void resumeLater(QObject* relay, std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        relay,
        [relay, handle] {
            relay->deleteLater();
            handle.resume();
        },
        Qt::QueuedConnection);
}
