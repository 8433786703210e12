#include "app/startup.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTranslator>
#include <memory>

#include "app/corvane_app.h"
#include "app/desktop_shell.h"
#include "app/first_paint.h"
#include "app/main_window.h"
#include "app/single_instance.h"
#include "app/start_view.h"
#include "app/test_probe.h"
#include "app/tray_alert_notifier.h"
#include "app/wall_app.h"
#include "app/window_close_listener.h"
#include "app/window_placement.h"
#include "core/api_client.h"
#include "core/session_store.h"
#include "core/wall_launcher.h"
#include "core/window_prefs.h"
#include "pages/wall/monitor_wall_page.h"
#include "pages/home/early_answers.h"
#include "pages/page_support.h"
#include "pages/server/server_detail_page.h"
#include "platform/font_warmup.h"
#include "platform/freed_memory.h"
#include "platform/keyring_warmup.h"
#include "services/realtime_service.h"
#include "theme/app_theme.h"

namespace {

WindowSpec mainWindowSpec() {
    return {
        WindowPrefs::mainBoundsKey, {1440, 900}, {1080, 680}, QStringLiteral("Corvane 桌面客户端")};
}

WindowSpec wallWindowSpec() {
    return {WindowPrefs::wallBoundsKey, {1600, 1000}, {900, 560}, WallApp::title};
}

using Windows = StartupWindows;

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

// Prepares and shows the window of a process at its saved bounds when they still fit a screen,
// else centred at its default size, never larger than the screen. It shows the start view
// until the session has been read.
std::unique_ptr<MainWindow> showWindow(const WindowSpec& spec) {
    const WindowPrefs& prefs = WindowPrefs::instance();
    const std::optional<QString> raw =
        prefs.rememberBounds ? prefs.loadBoundsRaw(spec.boundsKey) : std::nullopt;
    const QSizeF minSize(spec.minimumSize);
    std::optional<QRectF> saved;
    if (decodeWindowBounds(raw, minSize))
        saved = resolveStartupBounds(QSizeF(spec.defaultSize), minSize, raw);

    QList<QRect> screens;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen()) screens.append(screen->availableGeometry());
    const WindowPlacement place = placeWindow(saved, spec.defaultSize, spec.minimumSize, screens);

    auto window = std::make_unique<MainWindow>(spec);
    window->setMinimumSize(place.minimumSize);
    window->resize(place.geometry.size());
    window->move(place.geometry.topLeft());
    window->stack()->replaceAll(new StartView, PageTransition::none());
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

// The rest of a wall process: its window. It has no tray, hotkeys or notifications, and
// closing its window ends it. The listener that saves the wall's bounds is attached to the
// window here, and the realtime socket is closed properly before the process ends.
void showWallWindow(Windows& windows) {
    windows.window = showWindow(wallWindowSpec());
    WindowCloseListener::attachToWallWindow(*windows.window);
    TestProbe::install(windows.window.get());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp,
                     [] { RealtimeService::instance().closeForExit(); });
}

// A wall card opens the server's detail page in either process; the wall itself does not
// depend on that page, so the link is made here.
void linkPages() {
    MonitorWallPage::detailPageFactory = [](const QString& workspaceId,
                                            const Server& server) -> QWidget* {
        return new ServerDetailPage(workspaceId, server);
    };
}

// Loads the faces the first page draws with (Latin and Chinese, regular and bold) while the
// session is being read, so that laying the page out finds them ready.
void warmFonts() {
    const QString sample = QStringLiteral("Corvane 登录邮箱密码服务器 0123456789");
    for (const int weight : {int(QFont::Normal), int(QFont::Bold)})
        (void)QFontMetricsF(AppTheme::font(14, weight)).horizontalAdvance(sample);
}

// The TLS backend (a plugin and the system's TLS libraries) is loaded on a worker while the
// first page is built: the realtime socket that the home page and the wall open would load it
// on the window's thread, between the server list's answer and its cards. A signed-out start
// leaves it for the sign-in, which has the login page's time to spare.
void warmTlsInBackground() {
    QThreadPool::globalInstance()->start([] {
        (void)QSslSocket::supportsSsl();
        // The ciphers and curves are read once, when the first socket takes its settings.
        (void)QSslConfiguration::defaultConfiguration();
    });
}

// A session that cannot be read is no session: the process starts signed out. `read` is set
// once the session has been read, whatever it held.
QCoro::Task<> readSession(std::unique_ptr<CredentialStore> credentials, bool& read) {
    try {
        QCoro::Task<> reading = SessionStore::instance().init(std::move(credentials));
        co_await std::move(reading);
    } catch (...) {
    }
    read = true;
}

// With a saved session the main window's first page is the home page: its first answers are
// asked for now, so that they come while the page is made.
bool askHomePagesAnswers(bool sessionRead, const std::optional<WallLaunchArgs>& wall) {
    return sessionRead && !wall && ApiClient::instance().isSignedIn() && early_answers::ask();
}

// A later start of the main process asked this one to come forward.
void bringForward(Windows& windows) {
    if (DesktopShell* shell = DesktopShell::current()) {
        shell->toggleWindow(true);
    } else if (MainWindow* window = windows.window.get()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

}  // namespace

StartupWindows::StartupWindows() = default;
StartupWindows::~StartupWindows() = default;

// The window is up before the session is read: the keyring may ask for its password first,
// and a prompt nobody answers yet must not keep the window away. The read is asked for first of
// all: the keychain answers on a thread of its own, over round trips to another process, while
// the window is made and shown and the fonts of the first page are loaded (no round trip).
// When it has answered by then, the first page replaces the start view before that is ever
// painted. With a saved session, the home page's first answers are asked for as soon as the
// session has been read, so the network's round trips run while the page is made. The desktop
// shell waits on the display and the session bus, and nothing on the first page needs it, so
// it is set up once that page is on screen.
QCoro::Task<> startWindows(StartupWindows& windows, std::optional<WallLaunchArgs> wall,
                           std::unique_ptr<CredentialStore> credentials) {
    bool sessionRead = false;
    QCoro::Task<> reading = readSession(std::move(credentials), sessionRead);
    if (wall) {
        showWallWindow(windows);
    } else {
        windows.window = showWindow(mainWindowSpec());
        TestProbe::install(windows.window.get());
    }
    // A store that has answered by now lets the home page's answers be asked for before the
    // fonts are loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
    const bool asked = askHomePagesAnswers(sessionRead, wall);
    warmFonts();
    // A store that answered meanwhile has its answer waiting behind the start view's first
    // frame: taken first, the first page replaces the view before that frame.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::FutureCallOut);
    // The workspaces that have come meanwhile are read now, which sends the servers' request
    // on its way before the home page is made: the network's answers reach this thread as
    // queued calls, which would otherwise wait for the page.
    if (asked) QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    co_await std::move(reading);
    if (!windows.window) co_return;
    askHomePagesAnswers(sessionRead, wall);
    if (ApiClient::instance().isSignedIn()) warmTlsInBackground();
    if (wall) {
        WallApp(wall->workspaceId).build(*windows.window);
        co_return;
    }
    CorvaneApp::build(*windows.window);
    co_await firstPaintOf(windows.window->stack()->current(), shellWaitMs);
    if (windows.window) initDesktopShell(*windows.window);
}

void useClientTimeZone() {
#ifndef Q_OS_WIN
    // Without TZ, the C library checks the zone file on every local-time conversion, and the
    // client converts every timestamp it shows. Naming the same file reads it once.
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
#endif
}

int runCorvane(int argc, char* argv[]) {
    returnFreedMemoryPromptly();
    useClientTimeZone();
    // Agreeing on the keyring's session and reading the font configuration take about as long
    // as the application's own set-up, and need nothing of it: they run beside it.
    warmKeyringInBackground();
    warmFontConfigInBackground();
    QApplication app(argc, argv);
    // Both processes use one name, so they share the preferences store.
    QCoreApplication::setOrganizationName(CorvaneApp::title);
    QCoreApplication::setApplicationName(CorvaneApp::title);
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    loadTranslations(app);
    AppTheme::apply(app);
    linkPages();
    // New alerts show as a tray balloon until the desktop shell brings the notification service.
    AlertNotifier::setInstance(std::make_unique<TrayAlertNotifier>());

    WindowPrefs::instance().load();
    const std::optional<WallLaunchArgs> wall = parseWallArgs(QCoreApplication::arguments().mid(1));
    Windows windows;
    // A second main process of the same profile hands over to the first and ends here.
    if (!wall) {
        windows.instance = makeProfileInstance();
        if (!windows.instance->claim([&windows] { bringForward(windows); })) return 0;
    }
    spawn(startWindows(windows, wall));
    const int code = app.exec();
    windows.window.reset();
    return code;
}
