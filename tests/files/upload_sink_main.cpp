// The stand-in backend in a process of its own, for measuring the client's memory during a
// large upload: the stand-in keeps every request body it receives, which must not count
// against the client. It prints its base URL, then one line per upload received.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "support/stub_backend.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    StubBackend backend;
    if (!backend.start()) return 1;
    const QString base = QStringLiteral("/workspaces/w1/servers/s1/files");
    backend.on("GET", base + "/list",
               StubReply::json(Json::array({{{"name", "srv"}, {"is_dir", true}}})));
    backend.onHandler("POST", base + "/upload", [](const StubRequest& r) {
        std::printf("RECEIVED %lld\n", static_cast<long long>(r.body.size()));
        std::fflush(stdout);
        return StubReply::empty(204);
    });
    std::printf("BASE %s\n", backend.baseUrl().toUtf8().constData());
    std::fflush(stdout);
    // Ends when the test closes our standard input.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (std::fread(buffer, 1, sizeof buffer, stdin) == 0) app.quit();
    });
    return app.exec();
}
