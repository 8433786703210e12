// A stand-in backend with sample data to try the client by hand.
//
//   corvane_demo_backend [--port 18080] [--profile <folder>]
//
// Prints its base URL and runs until it is killed. With --profile it also writes that address
// into the profile's preferences, so `CORVANE_PROFILE_DIR=<folder> corvane` talks to it at once;
// otherwise enter the address under "API 服务器设置" on the login page.
// Account: demo@corvane.local / demo123.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSettings>
#include <cstdio>

#include "core/preferences.h"
#include "demo_data.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvane demo backend with sample data"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("HTTP port to listen on (default 18080)."),
                      QStringLiteral("port"), QStringLiteral("18080")});
    parser.addOption(
        {QStringLiteral("profile"),
         QStringLiteral("Profile folder whose preferences get this backend's address."),
         QStringLiteral("folder")});
    parser.process(app);

    StubBackend backend;
    const quint16 port = quint16(parser.value(QStringLiteral("port")).toUInt());
    if (!backend.start(port, port ? quint16(port + 1) : quint16(0))) {
        std::fprintf(stderr, "could not start the demo backend\n");
        return 1;
    }
    demo::addAllRoutes(backend);

    if (parser.isSet(QStringLiteral("profile"))) {
        qputenv("CORVANE_PROFILE_DIR", parser.value(QStringLiteral("profile")).toLocal8Bit());
        auto settings = Preferences::open();
        settings->setValue(QStringLiteral("api_base_url"), backend.baseUrl());
        settings->setValue(QStringLiteral("api_ws_url"), backend.wsUrl());
        settings->sync();
    }
    std::printf("base_url=%s\nws_url=%s\naccount=%s / %s\n", qPrintable(backend.baseUrl()),
                qPrintable(backend.wsUrl()), demo::kEmail, demo::kPassword);
    std::fflush(stdout);
    return app.exec();
}
