#pragma once
// The stand-in backend on a thread of its own, so that writing an answer of megabytes is not
// counted against the client, whose window thread reads it. Its routes are set there too.
#include <QMetaObject>
#include <QThread>
#include <functional>

#include "support/stub_backend.h"

namespace bench {

class StandIn {
public:
    StandIn() : backend(new StubBackend) {
        backend->moveToThread(&_thread);
        _thread.start();
        run([](StubBackend& b) { b.start(); });
    }
    ~StandIn() {
        run([this](StubBackend&) {
            delete backend;
            backend = nullptr;
        });
        _thread.quit();
        _thread.wait();
    }
    // Runs `work` on the stand-in's thread and waits for it.
    void run(const std::function<void(StubBackend&)>& work) {
        QMetaObject::invokeMethod(
            backend, [&] { work(*backend); }, Qt::BlockingQueuedConnection);
    }
    void on(const QString& path, QByteArray body) {
        run([&](StubBackend& b) {
            b.on("GET", path, StubReply::text(body, 200, "application/json"));
        });
    }

    StubBackend* backend;

private:
    QThread _thread;
};

}  // namespace bench
