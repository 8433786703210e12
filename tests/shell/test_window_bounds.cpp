// Window bounds: the bounds text both ways, pulling saved bounds back into reach, the debounced
// save after moves and resizes, and what closing a window means.
#include <QPointer>
#include <QSettings>
#include <QtTest>
#include <cmath>
#include <limits>

#include "app/main_window.h"
#include "app/window_close_listener.h"
#include "core/preferences.h"
#include "core/window_bounds_saver.h"
#include "core/window_prefs.h"
#include "support/test_helpers.h"

using OptRect = std::optional<QRectF>;
using OptText = std::optional<QString>;
// Checks how a window's place and size become a short text and come back: encoding and decoding,
// pulling a saved rect into reach, the preferences store, the debounced saver, and the listener
// that ties a real window to them. The early tests call plain functions over tables of rows; the
// later ones share one store singleton, reloaded on a temporary profile around each test. In the
// window tests a move or resize schedules the saver, which reads the geometry when its wait ends
// and stores the text under the window's key.
Q_DECLARE_METATYPE(OptRect)
Q_DECLARE_METATYPE(OptText)

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the raw stored text, not a decoded rect, so a test can tell "nothing stored" from
// "stored but unreadable" and can compare the exact characters.
std::optional<QString> savedMain() {
    return WindowPrefs::instance().loadBoundsRaw(WindowPrefs::mainBoundsKey);
}

// A saved text, or "<none>", so a comparison reads well when it fails.
QString text(const std::optional<QString>& raw) {
    return raw.value_or(QStringLiteral("<none>"));
}

// The sizes are the pair the startup test uses as default and minimum, so the 1200 by 800 that the
// window tests resize to stays above the 1080 by 680 minimum.
WindowSpec mainSpec() {
    return {WindowPrefs::mainBoundsKey, {1440, 900}, {1080, 680}, QStringLiteral("t")};
}

}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name ending in
// _data exists, with init and cleanup around each run.
class TestWindowBounds : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;
    // The debounce is a static shared by all savers, so its former value is kept here and put back
    // after the last test.
    int _debounce = 0;

private Q_SLOTS:
    void initTestCase() {
        // Read before it is overwritten. The short wait of 60 ms keeps the tests that sit out a
        // real debounce quick.
        _debounce = WindowBoundsSaver::debounceMs;
        WindowBoundsSaver::debounceMs = 60;
    }
    void cleanupTestCase() { WindowBoundsSaver::debounceMs = _debounce; }

    // The temporary profile has to exist before the load, so that the store opens inside it and
    // each test starts from default flags and no saved bounds.
    void init() {
        _profile = std::make_unique<TempProfile>();
        WindowPrefs::instance().load();
    }
    // Reverse order of init: the store is closed while its profile still exists.
    void cleanup() {
        WindowPrefs::instance().close();
        _profile.reset();
    }

    // ---- the bounds text -----------------------------------------------------------------

    void encodesShortestAndReadsBack_data() {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole numbers get .0")
            << QRectF(12, 0, 1440, 900) << QStringLiteral("12.0,0.0,1440.0,900.0");
        QTest::newRow("negatives")
            << QRectF(-2000, -5, 1080, 680) << QStringLiteral("-2000.0,-5.0,1080.0,680.0");
        // 0.1 has no exact binary form, so the expected text is the shortest one that reads back
        // as the same double, not a long run of digits.
        QTest::newRow("fractions, shortest form")
            << QRectF(0.1, 10.25, 1080.5, 680.125) << QStringLiteral("0.1,10.25,1080.5,680.125");
        // A general format with six significant digits would turn 1200000 into 1.2e+06; the text
        // has to stay in plain decimal notation.
        QTest::newRow("no exponent for screen-sized numbers")
            << QRectF(100000, 0, 1200000, 680) << QStringLiteral("100000.0,0.0,1200000.0,680.0");
    }
    void encodesShortestAndReadsBack() {
        QFETCH(QRectF, rect);
        QFETCH(QString, text);
        QCOMPARE(encodeWindowBounds(rect), text);
        // A zero minimum keeps decoding from enlarging the size, so only the text conversion is
        // under test.
        const OptRect back = decodeWindowBounds(text, QSizeF(0, 0));
        QVERIFY(back.has_value());
        // Exactly the same doubles, not merely close ones.
        QVERIFY(back->left() == rect.left() && back->top() == rect.top());
        // Compared with == on each double because QRectF's own equality is fuzzy and would accept
        // small rounding errors.
        QVERIFY(back->width() == rect.width() && back->height() == rect.height());
    }

    void decodesOnlyFourFiniteNumbers_data() {
        QTest::addColumn<OptText>("text");
        QTest::addColumn<OptRect>("expected");
        const QSizeF min = kMainMinimumSize;
        QTest::newRow("absent") << OptText() << OptRect();
        QTest::newRow("empty") << OptText(QString()) << OptRect();
        QTest::newRow("plain") << OptText("10.0,20.0,1200.0,800.0")
                               << OptRect(QRectF(10, 20, 1200, 800));
        QTest::newRow("blanks around numbers")
            << OptText(" 10 , 20.5 ,1200,\t800 ") << OptRect(QRectF(10, 20.5, 1200, 800));
        // Both 800 and 600 lie under the 1080 by 680 minimum, so the size is raised to it while
        // left 30 and top 40 survive. The text is not rejected.
        QTest::newRow("below the minimum size keeps the position")
            << OptText("30.0,40.0,800.0,600.0") << OptRect(QRectF(QPointF(30, 40), min));
        QTest::newRow("three parts") << OptText("1,2,3") << OptRect();
        QTest::newRow("five parts") << OptText("1,2,1200,800,5") << OptRect();
        // A part has to be a number from end to end; reading the leading 2 of "2x" is not enough.
        QTest::newRow("a letter") << OptText("1,2x,1200,800") << OptRect();
        QTest::newRow("an empty part") << OptText("1,,1200,800") << OptRect();
        QTest::newRow("nan") << OptText("nan,0,1200,800") << OptRect();
        QTest::newRow("inf") << OptText("0,0,inf,800") << OptRect();
        QTest::newRow("-inf") << OptText("0,-inf,1200,800") << OptRect();
    }
    void decodesOnlyFourFiniteNumbers() {
        QFETCH(OptText, text);
        QFETCH(OptRect, expected);
        // Called without a minimum, so this also pins the default argument to the main window's
        // minimum size.
        QCOMPARE(decodeWindowBounds(text), expected);
    }

    void sanitisesIntoReach_data() {
        QTest::addColumn<QRectF>("saved");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("in reach") << QRectF(100, 50, 1200, 800) << QRectF(100, 50, 1200, 800);
        QTest::newRow("too small") << QRectF(100, 50, 800, 600) << QRectF(100, 50, 1080, 680);
        // The right edge is at -2000 + 1440 = -560, wholly off to the left, so left goes to 0
        // while top and size stay.
        QTest::newRow("far left") << QRectF(-2000, 50, 1440, 900) << QRectF(0, 50, 1440, 900);
        QTest::newRow("left, still 440 to grab")
            << QRectF(-1000, 50, 1440, 900) << QRectF(-1000, 50, 1440, 900);
        // The boundary itself counts as reachable: -1280 + 1440 = 160. One pixel further, -1281 +
        // 1440 = 159, and the next row expects left to become 0.
        QTest::newRow("exactly 160 right of 0")
            << QRectF(-1280, 0, 1440, 900) << QRectF(-1280, 0, 1440, 900);
        QTest::newRow("159 right of 0") << QRectF(-1281, 0, 1440, 900) << QRectF(0, 0, 1440, 900);
        // Top is held at 0 or more without any tolerance, unlike left, which may be negative as
        // long as enough width remains to grab.
        QTest::newRow("above the top") << QRectF(10, -5, 1200, 800) << QRectF(10, 0, 1200, 800);
        QTest::newRow("right and bottom are not checked")
            << QRectF(9000, 7000, 1200, 800) << QRectF(9000, 7000, 1200, 800);
        // Only the broken coordinates are replaced by 0; the finite size is kept.
        QTest::newRow("non-finite left and top")
            << QRectF(kNaN, kInf, 1200, 800) << QRectF(0, 0, 1200, 800);
    }
    void sanitisesIntoReach() {
        QFETCH(QRectF, saved);
        QFETCH(QRectF, expected);
        QCOMPARE(sanitizeWindowBounds(saved, kMainMinimumSize), expected);
    }

    void unreadableTextStartsCentredAtDefault() {
        const QSizeF def(1440, 900);
        // Three parts do not decode, so the default size comes back at position (0, 0).
        QCOMPARE(resolveStartupBounds(def, kMainMinimumSize, QStringLiteral("1,2,3")),
                 QRectF(QPointF(0, 0), def));
        // A readable text goes through both rules: 800 by 600 grows to 1080 by 680, the right edge
        // is still left of 0, so left becomes 0, and top -5 becomes 0.
        QCOMPARE(resolveStartupBounds(def, kMainMinimumSize, QStringLiteral("-2000,-5,800,600")),
                 QRectF(0, 0, 1080, 680));
    }

    // ---- the store -----------------------------------------------------------------------

    void flagsAndBoundsPersistAcrossLoads() {
        WindowPrefs& prefs = WindowPrefs::instance();
        QVERIFY(prefs.closeToTray && prefs.rememberBounds);
        prefs.setCloseToTray(false);
        prefs.setRememberBounds(false);
        // Saved with remembering already off: the store writes regardless of that flag, and it is
        // the saver that respects it.
        prefs.saveBounds(QRectF(1, 2, 1100, 700), WindowPrefs::mainBoundsKey);
        prefs.saveBounds(QRectF(3, 4, 900, 560), WindowPrefs::wallBoundsKey);
        // Closing and loading again makes the checks below read what was stored instead of what
        // was still in memory.
        prefs.close();
        prefs.load();
        QVERIFY(!prefs.closeToTray && !prefs.rememberBounds);
        // Off does not delete: the texts are there for when it is switched back on.
        QCOMPARE(text(savedMain()), QStringLiteral("1.0,2.0,1100.0,700.0"));
        QCOMPARE(text(prefs.loadBoundsRaw(WindowPrefs::wallBoundsKey)),
                 QStringLiteral("3.0,4.0,900.0,560.0"));
        // Clears the main window's text only; the wall window's key must survive.
        prefs.clearBounds();
        QVERIFY(!savedMain());
        QCOMPARE(text(prefs.loadBoundsRaw(WindowPrefs::wallBoundsKey)),
                 QStringLiteral("3.0,4.0,900.0,560.0"));
    }

    void writersBeforeLoadTouchOnlyMemory() {
        WindowPrefs& prefs = WindowPrefs::instance();
        prefs.close();
        // With the store closed, the setter still changes the flag in memory, but nothing is
        // written, so the next load brings the default back.
        prefs.setCloseToTray(false);
        prefs.saveBounds(QRectF(1, 2, 1100, 700), WindowPrefs::mainBoundsKey);
        QVERIFY(!prefs.closeToTray);
        prefs.load();
        QVERIFY(prefs.closeToTray);
        QVERIFY(!savedMain());
    }

    // ---- the debounce --------------------------------------------------------------------

    void burstSavesOnceAfterItsLastEvent() {
        int reads = 0;
        QRectF bounds(10, 10, 1100, 700);
        // The callback reads the rect by reference when the save happens, not when it is
        // scheduled, which is why only the last position counts.
        WindowBoundsSaver saver(WindowPrefs::mainBoundsKey, [&]() -> OptRect {
            ++reads;
            return bounds;
        });
        for (int i = 0; i < 5; ++i) {
            // Left runs through 10, 20, 30, 40 and 50. Each schedule restarts the wait, so one
            // read at the end yields 50.0.
            bounds.moveLeft(10 + i * 10);
            saver.schedule();
            QVERIFY(saver.isPending());
            QVERIFY(!savedMain());
        }
        QTRY_VERIFY(savedMain().has_value());
        QCOMPARE(reads, 1);
        QCOMPARE(text(savedMain()), QStringLiteral("50.0,10.0,1100.0,700.0"));
        QVERIFY(!saver.isPending());
    }

    void persistNowSavesAtOnceAndCancelsTheWait() {
        int reads = 0;
        WindowBoundsSaver saver(WindowPrefs::mainBoundsKey, [&]() -> OptRect {
            ++reads;
            return QRectF(7, 8, 1100, 700);
        });
        // Starts a wait that persistNow has to cancel, so the callback is read once and not twice.
        saver.schedule();
        saver.persistNow();
        QCOMPARE(text(savedMain()), QStringLiteral("7.0,8.0,1100.0,700.0"));
        // Stopped, so it can never fire a second save.
        QVERIFY(!saver.isPending());
        QCOMPARE(reads, 1);
    }

    void rememberOffWritesNothingAndKeepsTheOldText() {
        WindowPrefs::instance().saveBounds(QRectF(1, 2, 1100, 700), WindowPrefs::mainBoundsKey);
        WindowPrefs::instance().setRememberBounds(false);
        int reads = 0;
        WindowBoundsSaver saver(WindowPrefs::mainBoundsKey, [&]() -> OptRect {
            ++reads;
            return QRectF(500, 500, 1100, 700);
        });
        saver.schedule();
        // With remembering off no wait even starts, and persistNow returns before asking for the
        // bounds, hence zero reads.
        QVERIFY(!saver.isPending());
        saver.persistNow();
        QCOMPARE(reads, 0);
        QCOMPARE(text(savedMain()), QStringLiteral("1.0,2.0,1100.0,700.0"));
    }

    // ---- the listener on a real window ---------------------------------------------------

    void movingTheWindowSavesWhereItCameToRest() {
        MainWindow window(mainSpec());
        auto* listener = new WindowCloseListener(window, WindowPrefs::mainBoundsKey, true);
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(40, 30);
        window.move(60, 50);
        QTRY_VERIFY(savedMain().has_value());
        // Showing, resizing and moving may reach the window as separate events, so a first text
        // can be an intermediate one. Only when no save is pending is it final.
        QTRY_VERIFY(!listener->saver()->isPending());
        // Compared with the window's actual geometry, since the platform may place it elsewhere
        // than the position asked for.
        QCOMPARE(text(savedMain()),
                 encodeWindowBounds(QRectF(QPointF(window.pos()), QSizeF(window.size()))));
        QCOMPARE(decodeWindowBounds(savedMain())->size(), QSizeF(1200, 800));
    }

    void onlyNormalBoundsAreSaved_data() {
        QTest::addColumn<Qt::WindowState>("state");
        QTest::addColumn<bool>("saved");
        QTest::newRow("normal") << Qt::WindowNoState << true;
        QTest::newRow("maximised") << Qt::WindowMaximized << false;
        QTest::newRow("full screen") << Qt::WindowFullScreen << false;
        QTest::newRow("minimised") << Qt::WindowMinimized << false;
    }
    void onlyNormalBoundsAreSaved() {
        QFETCH(Qt::WindowState, state);
        QFETCH(bool, saved);
        MainWindow window(mainSpec());
        auto* listener = new WindowCloseListener(window, WindowPrefs::mainBoundsKey, true);
        window.resize(1200, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Flushes the saves started by resizing and showing, then the text is cleared. In the
        // other order the flush would leave a text behind and spoil the rows that expect none.
        listener->persistNow();
        WindowPrefs::instance().clearBounds();
        window.setWindowState(state);
        // Called directly so that a save is scheduled in every state, whether or not the platform
        // sends a resize event.
        listener->onWindowResized();
        // Scheduling happens in each state; the state is judged when the save is due.
        QVERIFY(listener->saver()->isPending());
        QTRY_VERIFY(!listener->saver()->isPending());
        QCOMPARE(savedMain().has_value(), saved);
        // The exit path too.
        listener->persistNow();
        QCOMPARE(savedMain().has_value(), saved);
    }

    void closingTheMainWindow_data() {
        QTest::addColumn<bool>("closeToTray");
        QTest::newRow("to the tray") << true;
        QTest::newRow("exits") << false;
    }
    void closingTheMainWindow() {
        QFETCH(bool, closeToTray);
        WindowPrefs::instance().setCloseToTray(closeToTray);
        MainWindow window(mainSpec());
        int exits = 0;
        new WindowCloseListener(window, WindowPrefs::mainBoundsKey, true, [&] { ++exits; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The close is refused in both modes: one hides the window instead, the other starts the
        // exit and leaves the window up.
        QVERIFY(!window.close());
        if (closeToTray) {
            QVERIFY(!window.isVisible());
            // Nothing queued either: the exit would run from the posted events.
            QCoreApplication::processEvents();
            QCOMPARE(exits, 0);
        } else {
            // The window stays until the orderly exit lets it go.
            QVERIFY(window.isVisible());
            QTRY_COMPARE(exits, 1);
        }
    }

    void closingAWallWindowSavesAtOnceAndCloses() {
        MainWindow window({WindowPrefs::wallBoundsKey, {1600, 1000}, {900, 560}, "wall"});
        WindowCloseListener* listener = WindowCloseListener::attachToWallWindow(window);
        QVERIFY(!listener->handlesClose());
        // Below the main window's minimum but above the 900 by 560 given for the wall.
        window.resize(1000, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Closed right after the move, with no wait in between, so the stored text must come from
        // the close itself.
        window.move(70, 80);
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        const auto wall = WindowPrefs::instance().loadBoundsRaw(WindowPrefs::wallBoundsKey);
        // Compared as text because decoding with the default minimum would enlarge 1000 by 600 to
        // 1080 by 680.
        QCOMPARE(text(wall),
                 encodeWindowBounds(QRectF(QPointF(window.pos()), QSizeF(window.size()))));
        QVERIFY(!listener->saver()->isPending());
        QVERIFY(!savedMain());
    }
};

QTEST_MAIN(TestWindowBounds)
#include "test_window_bounds.moc"
