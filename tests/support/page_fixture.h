#pragma once
// Shared by the tests that drive one page in a real main window: a throw-away profile, the
// stand-in backend and the window with its page stack, made afresh for every test.
#include <QSize>
#include <QTest>
#include <memory>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"

// Base of the page test classes (each declares Q_OBJECT and its init/cleanup slots itself).
class PageFixture : public QObject {
protected:
    std::unique_ptr<TempProfile> _profile;
    std::unique_ptr<StubBackend> _backend;
    std::unique_ptr<MainWindow> _window;

    // A fresh profile, a started backend as the client's base and a window of `size`, not yet
    // shown so that pages can be put under the one a test opens. False when the backend would
    // not start.
    bool startWindow(QSize size) {
        _profile = std::make_unique<TempProfile>();
        _backend = std::make_unique<StubBackend>();
        if (!_backend->start()) return false;
        ApiConfig::baseUrl = _backend->baseUrl();
        _window = std::make_unique<MainWindow>(WindowSpec{"window_bounds", size, {600, 400}, "t"});
        _window->resize(size);
        return true;
    }

    bool showWindow() {
        _window->show();
        return QTest::qWaitForWindowExposed(_window.get());
    }

    void stopWindow() {
        _window.reset();
        _backend.reset();
        _profile.reset();
    }

    // Lets the loopback answers scheduled up to `ms` from now arrive: waits for an answer of
    // its own that the backend sends that late.
    void letAnswersArrive(int ms) {
        _backend->on("GET", "/probe", StubReply::json(Json::object()).after(ms));
        auto probe = runTask(ApiClient::instance().get(QStringLiteral("/probe")));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 10000);
    }
};
