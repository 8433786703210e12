#include "app/startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QStyle>
#include <QTranslator>
#include <memory>

#include "app/corvane_app.h"
#include "app/desktop_shell.h"
#include "app/main_window.h"
#include "app/test_probe.h"
#include "app/wall_app.h"
#include "app/window_close_listener.h"
#include "core/session_store.h"
#include "core/wall_launcher.h"
#include "core/window_prefs.h"
#include "pages/wall/monitor_wall_page.h"
#include "pages/page_support.h"
#include "pages/server/server_detail_page.h"
#include "theme/app_theme.h"

namespace {

WindowSpec mainWindowSpec() {
    return {
        WindowPrefs::mainBoundsKey, {1440, 900}, {1080, 680}, QStringLiteral("Corvane 桌面客户端")};
}

WindowSpec wallWindowSpec() {
    return {WindowPrefs::wallBoundsKey, {1600, 1000}, {900, 560}, WallApp::title};
}

// The windows of this process; they must go before the QApplication does.
struct Windows {
    std::unique_ptr<MainWindow> window;
};

// Qt's own texts (standard buttons, the context menu of text fields) in Chinese: the catalogue
// beside the executable first (shipped that way on Windows), then Qt's installed one.
void loadTranslations(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(&app);
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (translator->load(
            name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")) ||
        translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(translator);
    } else {
        delete translator;
    }
}

// Prepares and shows the window of a process at its saved bounds, or centred at its default
// size when there are none (or remembering them is off).
std::unique_ptr<MainWindow> showWindow(const WindowSpec& spec) {
    const WindowPrefs& prefs = WindowPrefs::instance();
    const std::optional<QString> raw =
        prefs.rememberBounds ? prefs.loadBoundsRaw(spec.boundsKey) : std::nullopt;
    const QSizeF minSize(spec.minimumSize);
    const bool saved = decodeWindowBounds(raw, minSize).has_value();
    const QRectF start = resolveStartupBounds(QSizeF(spec.defaultSize), minSize, raw);

    auto window = std::make_unique<MainWindow>(spec);
    window->resize(start.size().toSize());
    if (saved) {
        window->move(start.topLeft().toPoint());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, window->size(),
                                                screen->availableGeometry()));
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// The tray, close interception, hotkeys and desktop notifications of the main process belong
// here. Without them the main window closes the platform's ordinary way, ending the process.
void initDesktopShell(MainWindow& window) {
    DesktopShell::install(window);
}

// The rest of a wall process: its window and the wall. It has no tray, hotkeys or
// notifications, and closing its window ends it. The listener that saves the wall's bounds is
// attached to the window here.
void runWallWindow(Windows& windows, const WallLaunchArgs& args) {
    windows.window = showWindow(wallWindowSpec());
    WindowCloseListener::attachToWallWindow(*windows.window);
    TestProbe::install(windows.window.get());
    WallApp(args.workspaceId).build(*windows.window);
}

// A wall card opens the server's detail page in either process; the wall itself does not
// depend on that page, so the link is made here.
void linkPages() {
    MonitorWallPage::detailPageFactory = [](const QString& workspaceId,
                                            const Server& server) -> QWidget* {
        return new ServerDetailPage(workspaceId, server);
    };
}

// `windows` may be a reference: it lives in runCorvane() until the event loop has ended.
QCoro::Task<> start(Windows& windows, QStringList arguments) {
    WindowPrefs::instance().load();
    try {
        co_await SessionStore::instance().init();
    } catch (...) {
        // A session that cannot be read is no session: the process starts signed out.
    }
    const std::optional<WallLaunchArgs> wall = parseWallArgs(arguments);
    if (wall) {
        runWallWindow(windows, *wall);
        co_return;
    }
    windows.window = showWindow(mainWindowSpec());
    initDesktopShell(*windows.window);
    TestProbe::install(windows.window.get());
    CorvaneApp::build(*windows.window);
}

}  // namespace

int runCorvane(int argc, char* argv[]) {
#ifndef Q_OS_WIN
    // Without TZ, the C library checks the zone file on every local-time conversion, and the
    // client converts every timestamp it shows. Naming the same file reads it once.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
#endif
    QApplication app(argc, argv);
    // Both processes use one name, so they share the preferences store.
    QCoreApplication::setOrganizationName(CorvaneApp::title);
    QCoreApplication::setApplicationName(CorvaneApp::title);
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    loadTranslations(app);
    AppTheme::apply(app);
    linkPages();

    // The steps run on the event loop, each awaited before the next; the window appears once
    // the session is known.
    Windows windows;
    spawn(start(windows, QCoreApplication::arguments().mid(1)));
    const int code = app.exec();
    windows.window.reset();
    return code;
}
