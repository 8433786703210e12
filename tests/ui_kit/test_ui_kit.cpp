// The component kit, the snack bar and the page stack, driven as a user sees them: widgets
// shown in a real window, clicked and typed into, read back from what they paint.
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QComboBox>
#include <QAbstractItemView>
#include <QSet>
#include <QVBoxLayout>
#include <QtTest>
#include <cmath>
#include <limits>

#include "app/main_window.h"
#include "theme/app_theme.h"
#include "support/accessible_tree.h"
#include "support/qtest_coro.h"
#include "support/shown_holder.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

// Qt Test runs the private slots of one class as cases, and a slot ending in _data fills the table
// from which its partner fetches one row per run. The cases build widgets, mostly inside a Shown
// holder or a real MainWindow, send them key and mouse events, then read back accessors,
// accessible names and grabbed pixels. Table cases share the small row record below and its
// generator. Dialog cases start a coroutine through runTask and poll its result while the dialog
// is being answered. State that settles in the event loop is awaited with the QTRY macros, while
// plain checks demand that it holds at once.
Q_DECLARE_METATYPE(QList<KitColumnSpec>)

namespace {

// Row type for the table cases. The member defaults let a row be written as {"a", 1}, which leaves
// the tone unset.
struct Proc {
    QString name;
    double cpu = 0;
    // Unset means an untinted row. That is not the same as an empty word: toneTint expects no tint
    // for the first and blue for the second.
    std::optional<QString> tone;
};

// Names and CPU values both follow the index, so a check can tell which row it is looking at: row
// 1 reads "proc-1" and, with one decimal, "1.0". Zero gives an empty list.
QList<Proc> procs(int n) {
    QList<Proc> out;
    for (int i = 0; i < n; ++i)
        out.append({QStringLiteral("proc-%1").arg(i), double(i), std::nullopt});
    return out;
}

}  // namespace

// The class has no fields: each case builds its own widgets and can be run alone by name. The
// theme applied in initTestCase is the one piece of setup they share.
class TestUiKit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots, when QTEST_MAIN has already created the application. Later
    // cases compare painted pixels and palette colours with AppTheme values, so the theme has to
    // be in place first.
    void initTestCase() { AppTheme::apply(*qApp); }

    // ---- theme -------------------------------------------------------------------------------

    // A drop-down opens with room for its items instead of a cut list with a scroll arrow.
    void aDropDownOpensWithRoomForItsItems_data() {
        // The rows work only while the box's own limit on visible items is at least 10 and below
        // 40: ten items must open without a scroll bar, forty must not.
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("two") << 2 << false;
        QTest::newRow("ten") << 10 << false;
        QTest::newRow("forty: up to the limit, then it scrolls") << 40 << true;
    }

    void aDropDownOpensWithRoomForItsItems() {
        QFETCH(int, items);
        QFETCH(bool, scrolls);
        QWidget window;
        window.resize(600, 900);
        auto* box = new QComboBox(&window);
        box->move(20, 20);
        for (int i = 0; i < items; ++i) box->addItem(QStringLiteral("工作区 %1").arg(i));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        box->showPopup();
        QAbstractItemView* view = box->view();
        // The popup may appear some event loop turns after showPopup(), and its height and scroll
        // bar mean nothing before that, so the measuring below waits for the list to be visible.
        QTRY_VERIFY(view->isVisible());
        const int row = view->sizeHintForRow(0);
        // Two items need two rows of height, while forty need no more than the box's limit. The
        // check below is "at least", which leaves room for padding around the rows.
        const int shownRows = std::min(items, box->maxVisibleItems());
        QVERIFY2(
            view->viewport()->height() >= shownRows * row,
            qPrintable(
                QStringLiteral("%1 < %2").arg(view->viewport()->height()).arg(shownRows * row)));
        QCOMPARE(view->verticalScrollBar()->isVisible(), scrolls);
        box->hidePopup();
    }

    void themeReadsEqualAndMonoDefaults() {
        QVERIFY(AppTheme::dark() == AppTheme::dark());
        const ThemeData t = AppTheme::dark();
        QCOMPARE(t.input.focusedBorderWidth, 1.4);
        QCOMPARE(t.colorScheme.primary, AppTheme::teal());

        // With just a size, the weight falls back to 500 and no colour is stored. The call with
        // three arguments further down shows that both can be overridden.
        const TextStyle plain = monoStyle(11.5);
        QVERIFY(!plain.color.has_value());  // inherits the colour of its context
        QCOMPARE(plain.font.weight(), QFont::Weight(500));
        // families() gives the families asked for, not the one the system resolved, so this holds
        // on a machine without that font. value(0) on an empty list gives an empty string, which
        // fails the comparison instead of crashing.
        QCOMPARE(plain.font.families().value(0), QStringLiteral("Cascadia Code"));
        const TextStyle big = monoStyle(26, AppTheme::teal(), 700);
        QCOMPARE(*big.color, AppTheme::teal());
        // QFont::Bold has the numeric value 700, so the weight passed in must arrive unscaled.
        QCOMPARE(big.font.weight(), QFont::Bold);

        // A colour given to the style reaches the widget; none leaves the widget's own.
        QLabel label(QStringLiteral("42"));
        // The order is the point: the label is amber before a style without a colour is applied.
        // Had applyTo written some default colour, the palette would no longer read amber.
        AppTheme::setTextColor(&label, AppTheme::amber());
        plain.applyTo(&label);
        QCOMPARE(label.palette().color(QPalette::WindowText), AppTheme::amber());
    }

    // ---- meter -------------------------------------------------------------------------------

    void meterFill_data() {
        // The input can lie outside 0 to 100, yet the fraction must end in 0 to 1 and the spoken
        // text must follow the bounded value: 150 gives 1.0 and "100%", not "150%".
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("half") << 50.0 << 0.5 << "50%";
        QTest::newRow("over 100 is full") << 150.0 << 1.0 << "100%";
        QTest::newRow("below 0 is empty") << -5.0 << 0.0 << "0%";
        // NaN answers false to every ordering comparison, so bounds checks alone can let it
        // through to the width of the bar and to the spoken text. It has to come out as an empty
        // meter.
        QTest::newRow("not a number is empty")
            << std::numeric_limits<double>::quiet_NaN() << 0.0 << "0%";
        QTest::newRow("infinity is full")
            << std::numeric_limits<double>::infinity() << 1.0 << "100%";
        QTest::newRow("minus infinity is empty")
            << -std::numeric_limits<double>::infinity() << 0.0 << "0%";
    }

    void meterFill() {
        QFETCH(double, value);
        QFETCH(double, fraction);
        QFETCH(QString, spoken);
        auto* meter = new KitMeter(value, AppTheme::teal(), 200);
        Shown shown(meter, {200, 5});
        // Pins the meter to 200 by 5 after the holder has been shown, so that the sample points
        // below lie at known places on the bar.
        meter->setFixedSize(200, 5);
        QCOMPARE(meter->fraction(), fraction);
        QCOMPARE(meter->accessibleName(), spoken);
        // What is painted: the right end is bar colour only when full, the left end only when
        // anything is filled.
        const QImage image = meter->grab().toImage();
        // In an image 200 pixels wide the samples are at x = 20 and x = 196, on the middle one of
        // the five pixel rows. A half-full bar ends at 100 and so covers the left sample but not
        // the right one.
        const QColor left = image.pixelColor(image.width() / 10, 2);
        const QColor right = image.pixelColor(image.width() - 4, 2);
        // Colours are compared exactly, so the samples must stay clear of the softened edges of
        // the bar. A new data row with a fraction just around 0.1 would put the bar's end at the
        // left sample and make this unreliable.
        QCOMPARE(left == AppTheme::teal(), fraction > 0.1);
        QCOMPARE(right == AppTheme::teal(), fraction == 1.0);
        // An empty meter still shows its track, so the left sample must be the divider colour and
        // not whatever lies behind the widget.
        if (fraction == 0.0) QCOMPARE(left, AppTheme::divider());
    }

    // ---- pill, tile, button, search ------------------------------------------------------------

    // Rows rebuilt at every reload ask for their icons again: the same glyph, colour and size
    // must come back as the same pixmaps, or each reload fills Qt's pixmap cache anew.
    void iconsAreMadeOncePerGlyphColourAndSize_data() {
        // The first row repeats the reference icon of the test below (Refresh, teal, 16). The
        // other rows change one property at a time, so a failing row names the property that
        // dropped out of the lookup.
        QTest::addColumn<int>("icon");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("same");
        QTest::newRow("asked again") << int(KitIcon::Refresh) << AppTheme::teal() << 16 << true;
        QTest::newRow("another colour") << int(KitIcon::Refresh) << AppTheme::rose() << 16 << false;
        QTest::newRow("another size") << int(KitIcon::Refresh) << AppTheme::teal() << 18 << false;
        QTest::newRow("another glyph") << int(KitIcon::Forward) << AppTheme::teal() << 16 << false;
    }

    void iconsAreMadeOncePerGlyphColourAndSize() {
        QFETCH(int, icon);
        QFETCH(QColor, color);
        QFETCH(int, size);
        QFETCH(bool, same);
        const QIcon first = kitQIcon(KitIcon::Refresh, AppTheme::teal(), 16);
        const QIcon again = kitQIcon(KitIcon(icon), color, size);
        // The disabled look is a pixmap of its own, so it has to be shared in the same way as the
        // normal one.
        for (const auto mode : {QIcon::Normal, QIcon::Disabled}) {
            // cacheKey() identifies the pixmap's data, not its picture: two pixmaps drawn alike
            // but separately have different keys. Both icons are asked for 16 by 16 at ratio 1.0,
            // so a difference comes from how the icon was made and not from the request.
            const qint64 a = first.pixmap(QSize(16, 16), 1.0, mode).cacheKey();
            const qint64 b = again.pixmap(QSize(16, 16), 1.0, mode).cacheKey();
            QCOMPARE(a == b, same);
        }
    }

    void pillSpeaksItsText() {
        // The pill is never shown: its name and size hint must be right without a window. Going
        // from two characters to five has to change both, or a layout would keep the width of the
        // old text.
        KitPill pill(QStringLiteral("在线"), AppTheme::green());
        QCOMPARE(pill.accessibleName(), QStringLiteral("在线"));
        const int shortWidth = pill.sizeHint().width();
        pill.setText(QStringLiteral("离线很久了"));
        QCOMPARE(pill.accessibleName(), QStringLiteral("离线很久了"));
        QVERIFY(pill.sizeHint().width() > shortWidth);
    }

    void tileCutsLongValueAndDropsMissingSub() {
        auto* tile = new KitTile(KitIcon::Server, QStringLiteral("服务器"),
                                 QStringLiteral("一个非常非常非常非常非常非常非常非常长的值"),
                                 QStringLiteral("在线 3"), AppTheme::teal());
        Shown shown(tile, {160, 70});
        // The holder gave the tile 70 pixels of height. This puts it at its own preferred height
        // while the width stays at 160, too narrow for the long value.
        tile->resize(160, tile->sizeHint().height());
        // The cut belongs to the drawn text alone. shownValue() ends in the ellipsis character
        // U+2026, while the accessible name is built from the value and is checked here by its
        // first characters.
        QVERIFY(tile->shownValue().endsWith(QChar(0x2026)));
        QVERIFY(tile->accessibleName().contains(QStringLiteral("一个非常")));

        KitTile withSub(KitIcon::Server, QStringLiteral("CPU"), QStringLiteral("12%"),
                        QStringLiteral("峰值 40%"), AppTheme::teal());
        // A missing sub line is std::nullopt, not an empty string. The tile must then reserve no
        // height for that line, which the smaller size hint shows.
        KitTile withoutSub(KitIcon::Server, QStringLiteral("CPU"), QStringLiteral("12%"),
                           std::nullopt, AppTheme::teal());
        QVERIFY(withoutSub.sizeHint().height() < withSub.sizeHint().height());
        QVERIFY(!withoutSub.shownSub().has_value());
        QVERIFY(withSub.minimumSizeHint().width() >= 150);
    }

    void buttonColours_data() {
        // Two flags decide the colours, and the action comes first: without one the button is
        // dimmed even when active is true. With an action, the given colour counts just for an
        // active button, and teal stands in when none is given.
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("withAction");
        QTest::addColumn<QColor>("color");  // invalid: none given
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        // A default-constructed QColor is invalid. The test turns it into std::nullopt for the
        // constructor, so the table can say "no colour given" without a column for it.
        const QColor none;
        QTest::newRow("active without colour is teal")
            << true << true << none << AppTheme::teal() << AppTheme::alpha(AppTheme::teal(), 0.10);
        QTest::newRow("active rose") << true << true << AppTheme::rose() << AppTheme::rose()
                                     << AppTheme::alpha(AppTheme::rose(), 0.10);
        // Amber is passed on purpose: an inactive button must ignore it and use the secondary text
        // colour on a transparent ground.
        QTest::newRow("inactive is secondary text")
            << false << true << AppTheme::amber() << AppTheme::textSecondary()
            << QColor(Qt::transparent);
        QTest::newRow("no action is dimmed whatever active says")
            << true << false << none << AppTheme::alpha(AppTheme::textPrimary(), 0.38)
            << QColor(Qt::transparent);
    }

    void buttonColours() {
        QFETCH(bool, active);
        QFETCH(bool, withAction);
        QFETCH(QColor, color);
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        int presses = 0;
        // An empty std::function is how a button is told that it has no action. Enabled state,
        // colours and the effect of a click must all follow from that.
        auto* button = new KitButton(
            KitIcon::Refresh, QStringLiteral("刷新"),
            withAction ? std::function<void()>([&] { ++presses; }) : std::function<void()>(),
            active, color.isValid() ? std::optional<QColor>(color) : std::nullopt);
        Shown shown(button, button->sizeHint());
        QCOMPARE(button->foreground(), foreground);
        QCOMPARE(button->background(), background);
        QCOMPARE(button->toolTip(), QStringLiteral("刷新"));
        QCOMPARE(button->isEnabled(), withAction);
        // Sent to the disabled button as well. There the click must have no effect, so the counter
        // stays at 0.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(presses, withAction ? 1 : 0);
    }

    void buttonActionCanBeTakenAwayWhileRunning() {
        int presses = 0;
        // Starts without an action, so the first click below also proves that setOnPressed enables
        // a button that was built disabled.
        auto* button = new KitButton(KitIcon::Play, QStringLiteral("一键巡检"), {}, true);
        Shown shown(button, button->sizeHint());
        // The callback replaces the button's stored action from inside that same action, so the
        // button has to cope with its function being swapped while it runs. The second click then
        // finds it disabled and the count stays at 1.
        button->setOnPressed([&] {
            ++presses;
            button->setLabel(QStringLiteral("巡检中…"));
            button->setOnPressed({});
        });
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(presses, 1);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->accessibleName(), QStringLiteral("巡检中…"));
    }

    // Four reports are expected in all: "n", "ng", "ngx", and "ng" again after Backspace. clear()
    // is a change made by code and must add none, otherwise a page that resets its own field would
    // trigger its own search.
    void searchReportsEveryEditButNotThePagesOwn() {
        QStringList seen;
        auto* search =
            new KitSearch(QStringLiteral("搜索名称"), 220, [&](const QString& t) { seen << t; });
        Shown shown(search, {220, 40});
        QCOMPARE(search->width(), 220);
        QCOMPARE(search->placeholderText(), QStringLiteral("搜索名称"));
        QTest::keyClicks(search, "ngx");
        QCOMPARE(seen, (QStringList{"n", "ng", "ngx"}));
        QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(seen.last(), QStringLiteral("ng"));
        search->clear();
        QCOMPARE(seen.size(), 4);
    }

    // ---- placeholder views ---------------------------------------------------------------------

    void errorViewRetriesAndShowsTextPlainly() {
        int retries = 0;
        // Holds tags on purpose. A QLabel left at its default format would guess rich text and
        // swallow them, so the label must be set to plain text while message() returns the string
        // as given.
        const QString message = QStringLiteral("<b>服务器</b> 不可用");
        auto* error = new KitError(message, [&] { ++retries; });
        Shown shown(error);
        auto* label = error->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(error->message(), message);
        QCOMPARE(error->retryButton()->text(), QStringLiteral("重试"));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    void emptyAndLoadingViews() {
        KitEmpty bare(KitIcon::Inbox, QStringLiteral("暂无任务"));
        QCOMPARE(bare.title(), QStringLiteral("暂无任务"));
        // The subtitle is optional and has to be tested before it is dereferenced, as the second
        // view does.
        QVERIFY(!bare.subtitle());
        KitEmpty hinted(KitIcon::Inbox, QStringLiteral("暂无任务"),
                        QStringLiteral("点击右上角新建"));
        QCOMPARE(*hinted.subtitle(), QStringLiteral("点击右上角新建"));

        auto* loading = new KitLoading(QStringLiteral("加载中…"));
        Shown shown(loading);
        auto* spinner = loading->findChild<KitSpinner*>();
        QVERIFY(spinner && spinner->isSpinning());
        // Screen readers hear that work is under way.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(spinner);
        QCOMPARE(spoken->role(), QAccessible::ProgressBar);
        QVERIFY(spoken->state().busy);
        // Hiding the holder hides the spinner inside it, which must stop its timer. The same
        // accessible interface is asked again afterwards, so its busy state has to be worked out
        // on each call rather than stored when it was created.
        shown.holder->hide();
        QVERIFY(!spinner->isSpinning());  // no ticks while nobody sees it
        QVERIFY(!spoken->state().busy);
    }

    // ---- table ---------------------------------------------------------------------------------

    void toneTint_data() {
        // Tones match by exact spelling: "ok", "warn" and "bad" have colours of their own and any
        // other word, an empty one included, gives blue. A null QString stands for a row without a
        // tone, and an invalid colour for no tint.
        QTest::addColumn<QString>("tone");  // null: no tone
        QTest::addColumn<QColor>("tint");   // invalid: no tint
        QTest::newRow("ok") << "ok" << AppTheme::green();
        QTest::newRow("warn") << "warn" << AppTheme::amber();
        QTest::newRow("bad") << "bad" << AppTheme::rose();
        QTest::newRow("upper-case OK is just another word") << "OK" << AppTheme::blue();
        QTest::newRow("Bad with a capital") << "Bad" << AppTheme::blue();
        QTest::newRow("other word") << "running" << AppTheme::blue();
        QTest::newRow("empty word") << "" << AppTheme::blue();
        QTest::newRow("no tone") << QString() << QColor();
    }

    void toneTint() {
        QFETCH(QString, tone);
        QFETCH(QColor, tint);
        QList<Proc> rows = procs(1);
        // The test is isNull() and not isEmpty(), because the empty word is a tone and must reach
        // the table. With isEmpty() that row would be left untinted and the blue it expects would
        // fail.
        if (!tone.isNull()) rows[0].tone = tone;
        // The arguments are columns, rows, tap handler and tone function. The empty braces leave
        // the rows without a tap, as the tone comes fourth.
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }}}, rows,
            {}, [](const Proc& p) { return p.tone; });
        Shown shown(table);
        const auto shownTint = table->rowTint(0);
        QCOMPARE(shownTint.has_value(), tint.isValid());
        if (tint.isValid()) QCOMPARE(*shownTint, tint);
        // On screen: the row's ground differs from the empty body below it exactly when tinted.
        const QImage screen = shown.holder->grab().toImage();
        // The sample sits 5 pixels into the first row and the one below it 20 pixels past the end
        // of that row, where the body is empty. At x = 560 both are far to the right of the short
        // name, so no glyph is hit.
        const int rowY = KitTableBase::headerHeight + 5;
        const int belowY = KitTableBase::headerHeight + KitTableBase::rowHeight + 20;
        QCOMPARE(screen.pixelColor(560, rowY) != screen.pixelColor(560, belowY), tint.isValid());
    }

    // The column gives both a text and a cell function. The cell must win, and the counter shows
    // that text is not even called, so a costly text function does no hidden work.
    void cellWinsOverText() {
        int textCalls = 0;
        auto* table = new KitTable<Proc>({{.label = QStringLiteral("状态"),
                                           .width = 120,
                                           .text =
                                               [&](const Proc& p) {
                                                   ++textCalls;
                                                   return p.name;
                                               },
                                           .cell = [](const Proc& p) -> QWidget* {
                                               return new KitPill(p.name + QStringLiteral("!"),
                                                                  AppTheme::green());
                                           }}},
                                         procs(3));
        Shown shown(table);
        auto* pill = qobject_cast<KitPill*>(table->cellView(1, 0));
        QVERIFY(pill);
        QCOMPARE(pill->text(), QStringLiteral("proc-1!"));
        QCOMPARE(textCalls, 0);
    }

    // Covers three kinds of column: plain text, numeric text, and one with neither text nor cell.
    // The last still gets a KitText, an empty one, so cellView has something to return for it.
    void textCellsFollowTheirColumn() {
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }},
             {.label = QStringLiteral("CPU"),
              .width = 90,
              .numeric = true,
              .text = [](const Proc& p) { return QString::number(p.cpu, 'f', 1); }},
             {.label = QStringLiteral("空列"), .width = 60}},
            procs(2));
        Shown shown(table);
        auto* name = qobject_cast<KitText*>(table->cellView(1, 0));
        auto* cpu = qobject_cast<KitText*>(table->cellView(1, 1));
        auto* blank = qobject_cast<KitText*>(table->cellView(1, 2));
        QVERIFY(name && cpu && blank);
        QCOMPARE(name->text(), QStringLiteral("proc-1"));
        QCOMPARE(name->color(), AppTheme::textPrimary());
        QVERIFY(name->alignment() & Qt::AlignLeft);
        QCOMPARE(cpu->text(), QStringLiteral("1.0"));
        QCOMPARE(cpu->color(), AppTheme::textSecondary());
        // Numeric cells are aligned right and set in the mono family, and the header label of the
        // column must be aligned the same way or it would stand apart from its numbers.
        QVERIFY(cpu->alignment() & Qt::AlignRight);
        QCOMPARE(cpu->font().families().value(0), AppTheme::monoFamilies().value(0));
        QCOMPARE(blank->text(), QString());
        QVERIFY(table->headerLabel(1)->alignment() & Qt::AlignRight);
        QCOMPARE(table->headerLabel(0)->color(), AppTheme::muted());
        QCOMPARE(table->cellView(1, 0)->accessibleName(), QStringLiteral("proc-1"));
    }

    void longTextIsCutWithEllipsis() {
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"),
              .width = 80,
              .text =
                  [](const Proc&) { return QStringLiteral("/usr/lib/systemd/systemd-journald"); }},
             {.label = QStringLiteral("其余")}},
            procs(1));
        Shown shown(table);
        auto* cell = qobject_cast<KitText*>(table->cellView(0, 0));
        // The path is far wider than the 80 pixel column. Just the drawn text is shortened: the
        // accessible name must keep the whole path, as it is the one way for a screen reader to
        // get it.
        QVERIFY(cell->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(cell->accessibleName(), QStringLiteral("/usr/lib/systemd/systemd-journald"));
    }

    void columnWidths_data() {
        // A spec is written as label, width and flex. Braces in place of the width mean a flexible
        // column, and flex may be left out, in which case flexible columns share equally.
        QTest::addColumn<QList<KitColumnSpec>>("columns");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<QList<qreal>>("widths");
        // Fixed widths come off first: 400 less 100 leaves 300, shared by flex 1 and 2 as 100 and
        // 200.
        QTest::newRow("fixed and flexible")
            << QList<KitColumnSpec>{{"a", 100.0}, {"b", {}, 1}, {"c", {}, 2}} << 400.0
            << QList<qreal>{100, 100, 200};
        QTest::newRow("only flexible")
            << QList<KitColumnSpec>{{"a"}, {"b"}} << 300.0 << QList<qreal>{150, 150};
        // 300 and 200 already exceed the 400 available. Fixed columns are not squeezed, and the
        // remainder is held at 0 so that the flexible column does not get a negative width.
        QTest::newRow("fixed wider than the table leaves flexible at 0")
            << QList<KitColumnSpec>{{"a", 300.0}, {"b", 200.0}, {"c"}} << 400.0
            << QList<qreal>{300, 200, 0};
        // With no flexible column there is no flex sum to divide by. The 860 left over stays
        // unused rather than widening the fixed columns.
        QTest::newRow("only fixed keep their widths")
            << QList<KitColumnSpec>{{"a", 80.0}, {"b", 60.0}} << 1000.0 << QList<qreal>{80, 60};
        // The flex sum is 3, so the first column gets 0 of the 90 and the second all of it.
        QTest::newRow("flex 0 takes nothing")
            << QList<KitColumnSpec>{{"a", {}, 0}, {"b", {}, 3}} << 90.0 << QList<qreal>{0, 90};
    }

    void columnWidths() {
        QFETCH(QList<KitColumnSpec>, columns);
        QFETCH(qreal, available);
        QFETCH(QList<qreal>, widths);
        QCOMPARE(kitColumnWidths(columns, available), widths);
    }

    void headerAndCellsLineUp() {
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"),
              .flex = 2,
              .text = [](const Proc& p) { return p.name; }},
             {.label = QStringLiteral("CPU"),
              .width = 100,
              .numeric = true,
              .text = [](const Proc&) { return QStringLiteral("1"); }},
             {.label = QStringLiteral("备注"),
              .flex = 1,
              .text = [](const Proc&) { return QStringLiteral("x"); }}},
            procs(40));  // enough rows for a scroll bar: the header must still line up
        Shown shown(table, {624, 300});
        // The case proves something only when the bar is there. It takes width from the rows, and
        // a header laid out over the full width would give its flexible columns more room than the
        // cells have.
        QVERIFY(table->scrollBar()->isVisible());
        const QList<qreal> widths = table->columnWidths();
        QCOMPARE(widths[1], 100.0);
        // Flex 2 against flex 1 means twice the width. The tolerance of one pixel allows for
        // rounding.
        QVERIFY(qAbs(widths[0] - 2 * widths[2]) < 1.0);
        for (int c = 0; c < 3; ++c) {
            const QRect head = table->headerLabel(c)->geometry();
            const QRect cell = table->cellView(0, c)->geometry();
            QCOMPARE(head.x(), cell.x());
            QCOMPARE(head.width(), cell.width());
        }
        QCOMPARE(table->headerLabel(0)->x(), KitTableBase::paddingH);
        // A column's width includes the gap to its neighbour: 100 for the column leaves 100 -
        // slotGap for the label. The cells must subtract the same gap to match the header, as
        // checked in the loop above.
        QCOMPARE(table->headerLabel(1)->width(), 100 - KitTableBase::slotGap);
    }

    void rowsAreBuiltOnlyInView() {
        int textCalls = 0;
        auto* table = new KitTable<Proc>({{.label = QStringLiteral("名称"),
                                           .text =
                                               [&](const Proc& p) {
                                                   ++textCalls;
                                                   return p.name;
                                               }}},
                                         procs(5000));
        // The height is the header plus exactly ten rows, so rows 0 to 9 fill the view and not one
        // more is needed.
        Shown shown(table, {400, KitTableBase::headerHeight + 10 * KitTableBase::rowHeight});
        QCOMPARE(table->builtRows(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // The bound allows each of the ten rows to be asked for its text twice. What it rules out
        // is a table that goes through all 5000.
        QVERIFY(textCalls <= 20);
        table->scrollToRow(2500);
        QTRY_VERIFY(table->rowView(2500) != nullptr);
        QVERIFY(table->rowView(0) == nullptr);
        QCOMPARE(qobject_cast<KitText*>(table->cellView(2500, 0))->text(),
                 QStringLiteral("proc-2500"));
        // scrollToRow brings the row to the top of the view. That is possible here because far
        // more than ten rows follow row 2500.
        QCOMPARE(table->rowView(2500)->y(), 0);
        // Eleven allows for one extra row, as when a partly scrolled view shows parts of two rows
        // at its edges. Row widgets left behind at the old position would push the count beyond
        // it.
        QVERIFY(table->builtRows().size() <= 11);
        QVERIFY(textCalls <= 40);
    }

    // New rows reuse the row widgets: whatever the old rows were, every built row must show
    // exactly its new row (text, widget cell, tint) and nothing of the one it showed before.
    // Keyed by name, a row still in view keeps its widget wherever it moved; unkeyed, a row
    // widget keeps its index. A column that can update its widgets keeps them too.
    void newRowsShowInTheReusedRows_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");  // "name" or "name:tone"
        QTest::addColumn<bool>("keyed");
        // The view in the test holds eight rows, so lists longer than that also cover rows that
        // exist in the data but have no widget.
        const struct {
            const char* name;
            QStringList before;
            QStringList after;
        } cases[] = {
            {"shrink", {"a", "b:bad", "c", "d", "e", "f"}, {"f", "e:ok"}},
            {"grow", {"a:warn", "b"}, {"x", "y:bad", "z", "a", "b", "c:ok", "d"}},
            {"reorder", {"a", "b:ok", "c", "d:bad"}, {"d:bad", "c", "b:ok", "a"}},
            {"tones only change", {"a:ok", "b:ok", "c"}, {"a", "b:bad", "c:warn"}},
            {"emptied", {"a", "b", "c"}, {}},
            {"from empty", {}, {"a", "b:ok"}},
            {"more than the view holds, then fewer",
             {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12",
              "r13", "r14"},
             {"q2", "q1:bad"}},
            {"one moves in from below the view",
             {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"},
             {"r9", "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"}},
            {"some go, some come, the rest move",
             {"a", "b", "c", "d", "e"},
             {"n", "e", "c", "m", "a"}},
            {"past the view, then scrolled",
             {"a", "b", "c"},
             {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9", "s10", "s11", "s12",
              "s13", "s14:ok"}},
        };
        for (const auto& c : cases) {
            // Each entry becomes two data rows, unkeyed and keyed, since the two modes make
            // different promises about which widget survives. The name goes through "%s" because
            // addRow takes a printf-style format.
            QTest::addRow("%s", c.name) << c.before << c.after << false;
            QTest::addRow("%s, keyed", c.name) << c.before << c.after << true;
        }
    }

    void newRowsShowInTheReusedRows() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, keyed);
        // Turns "b:bad" into a row named b with tone bad, and "b" into one without a tone.
        const auto toRows = [](const QStringList& specs) {
            QList<Proc> rows;
            for (const QString& spec : specs) {
                const QStringList parts = spec.split(u':');
                // The CPU value is the row's index, because the size is read before the row is
                // appended. A row that moves therefore also changes its number, and a stale number
                // cell would be noticed.
                rows.append({parts[0], double(rows.size()),
                             parts.size() > 1 ? std::optional<QString>(parts[1]) : std::nullopt});
            }
            return rows;
        };
        // The last two columns hold pills of different kinds. The one without an update function
        // must be made again for new data, while the one with it keeps its widget and has just its
        // text changed.
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }},
             {.label = QStringLiteral("CPU"),
              .width = 80,
              .numeric = true,
              .text = [](const Proc& p) { return QString::number(p.cpu, 'f', 1); }},
             {.label = QStringLiteral("状态"),
              .width = 120,
              .cell = [](const Proc& p) -> QWidget* {
                  return new KitPill(p.name + QStringLiteral("!"), AppTheme::green());
              }},
             {.label = QStringLiteral("标记"),
              .width = 80,
              .cell = [](const Proc& p) -> QWidget* {
                  return new KitPill(p.name, AppTheme::blue());
              },
              .update = [](QWidget* cell,
                           const Proc& p) { static_cast<KitPill*>(cell)->setText(p.name); }}},
            toRows(before), {}, [](const Proc& p) { return p.tone; });
        if (keyed) table->setKey([](const Proc& p) { return p.name; });
        Shown shown(table, {600, KitTableBase::headerHeight + 8 * KitTableBase::rowHeight});
        // Two records of the first build: by index for the unkeyed promise and by name for the
        // keyed one. They are taken before setRows, as the old widgets cannot be matched to their
        // rows afterwards.
        QHash<int, QWidget*> oldRows;
        QHash<QString, QWidget*> oldRowOf;
        // An updatable cell stays with the row widget that holds it.
        QHash<QWidget*, QPointer<QWidget>> oldMarks;
        for (int i : table->builtRows()) {
            oldRows.insert(i, table->rowView(i));
            // Cuts the tone off, so "b:ok" is stored under b and can be looked up by the name of a
            // new row.
            oldRowOf.insert(before[i].section(u':', 0, 0), table->rowView(i));
            oldMarks.insert(table->rowView(i), table->cellView(i, 3));
        }

        const QList<Proc> rows = toRows(after);
        table->setRows(rows);
        QList<int> expected;
        for (int i = 0; i < qMin<int>(int(rows.size()), 8); ++i) expected << i;
        // Read straight after setRows without waiting: the new rows must be built within the call.
        // At most eight are expected, as the table still stands at its top.
        QCOMPARE(table->builtRows(), expected);
        QSet<QWidget*> views;
        for (int i : expected) {
            views.insert(table->rowView(i));
            // Rows that had no widget before are skipped. In "one moves in from below the view",
            // r9 was row 9 and not built, so no widget is its own, whereas r0 to r6 must each
            // carry theirs one place down.
            if (keyed) {
                // A row still in view keeps its widget, wherever it moved.
                if (oldRowOf.contains(rows[i].name))
                    QCOMPARE(table->rowView(i), oldRowOf[rows[i].name]);
            } else if (oldRows.contains(i)) {
                // A row widget that was built keeps its index.
                QCOMPARE(table->rowView(i), oldRows[i]);
            }
            QVERIFY(table->rowView(i)->isVisible());
            QCOMPARE(table->rowView(i)->y(), i * KitTableBase::rowHeight);
            QCOMPARE(qobject_cast<KitText*>(table->cellView(i, 0))->text(), rows[i].name);
            // The cell must show the index in the new list, also for a keyed row that kept its
            // widget but changed its place.
            QCOMPARE(qobject_cast<KitText*>(table->cellView(i, 1))->text(),
                     QString::number(double(i), 'f', 1));
            // cellView has to return the pill made for the new row. Its text is checked together
            // with its visibility, since a widget created inside a window that is already shown
            // stays hidden until it is shown itself.
            auto* pill = qobject_cast<KitPill*>(table->cellView(i, 2));
            QVERIFY(pill && pill->isVisible());
            QCOMPARE(pill->text(), rows[i].name + QStringLiteral("!"));
            QCOMPARE(table->rowTint(i), kitToneColor(rows[i].tone));
            auto* mark = qobject_cast<KitPill*>(table->cellView(i, 3));
            QVERIFY(mark && mark->isVisible());
            QCOMPARE(mark->text(), rows[i].name);
            if (oldMarks.contains(table->rowView(i)))
                QCOMPARE(mark, oldMarks[table->rowView(i)].data());
            // One pill of each column per row: the one it showed before is gone.
            QTRY_COMPARE(table->rowView(i)->findChildren<KitPill*>().size(), 2);
        }
        // A set drops duplicates, so equal sizes prove that no two rows were given the same
        // widget.
        QCOMPARE(views.size(), expected.size());
        // Scrolling still builds the right rows from the reused widgets.
        if (rows.size() > 8) {
            // Moves the last rows into view, which makes the table hand its widgets on to rows
            // that had none. For "s14:ok" both the text cell and the updatable pill must now read
            // s14.
            table->scrollToRow(int(rows.size()) - 1);
            const int last = int(rows.size()) - 1;
            QTRY_VERIFY(table->rowView(last) != nullptr);
            QCOMPARE(qobject_cast<KitText*>(table->cellView(last, 0))->text(), rows[last].name);
            QCOMPARE(qobject_cast<KitPill*>(table->cellView(last, 3))->text(), rows[last].name);
            // The marks of the rows that went out of view went on to show the new ones.
            int live = 0;
            // A QPointer turns null when its widget is deleted, so the count equals the number
            // recorded only if every updatable pill from the first build is still alive.
            for (const QPointer<QWidget>& old : std::as_const(oldMarks)) live += old ? 1 : 0;
            QCOMPARE(live, oldMarks.size());
        }
    }

    // Screen readers get the rows in view in painted order, each with its cells in column
    // order (a cell widget made afresh included, the one it replaced not), and a keyed row that
    // is still there after new rows keeps its object.
    void screenReadersGetRowsInPaintedOrder() {
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("状态"),
              .width = 120,
              .cell = [](const Proc& p) -> QWidget* {
                  return new KitPill(p.name + QStringLiteral("!"), AppTheme::green());
              }},
             {.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }},
             {.label = QStringLiteral("CPU"),
              .width = 80,
              .numeric = true,
              .text = [](const Proc& p) { return QString::number(p.cpu, 'f', 1); }}},
            {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}});
        table->setKey([](const Proc& p) { return p.name; });
        Shown shown(table, {500, KitTableBase::headerHeight + 4 * KitTableBase::rowHeight});
        // Collects the row objects in the order in which the accessible tree gives them and lists
        // the names of each row's children. Comparing the nested lists checks the order of rows
        // and of cells in one go.
        const auto rowNames = [table] {
            QList<QStringList> out;
            for (QAccessibleInterface* row : accessible_tree::findAll(table, QAccessible::Row))
                out << accessible_tree::childNames(row);
            return out;
        };
        QCOMPARE(
            rowNames(),
            (QList<QStringList>{
                {"a!", "a", "1.0"}, {"b!", "b", "2.0"}, {"c!", "c", "3.0"}, {"d!", "d", "4.0"}}));
        QHash<QString, QAccessibleInterface*> before;
        // Stored under the second child's name, the plain name column: the first child is the
        // pill, whose name carries the exclamation mark.
        for (QAccessibleInterface* row : accessible_tree::findAll(table, QAccessible::Row))
            before.insert(accessible_tree::childNames(row).value(1), row);

        // Refreshed: c goes, f comes into view, the others move and change.
        table->setRows({{"d", 9}, {"f", 8}, {"a", 7}, {"b", 6}, {"e", 5}});
        QCOMPARE(
            rowNames(),
            (QList<QStringList>{
                {"d!", "d", "9.0"}, {"f!", "f", "8.0"}, {"a!", "a", "7.0"}, {"b!", "b", "6.0"}}));
        const QList<QAccessibleInterface*> after =
            accessible_tree::findAll(table, QAccessible::Row);
        // Rows d, a and b were in view before and must keep their objects, so a reader's position
        // on them survives the refresh. Row f at index 1 is left out, as it was below the view and
        // had no object yet.
        QCOMPARE(after[0], before["d"]);
        QCOMPARE(after[2], before["a"]);
        QCOMPARE(after[3], before["b"]);
        for (QAccessibleInterface* row : after) {
            // Looks from the child back to its parent: the index a row reports must be the place
            // where it was found, or a reader stepping to the next row would jump.
            QCOMPARE(row->parent()->indexOfChild(row), int(after.indexOf(row)));
            QCOMPARE(row->indexOfChild(row->child(2)), 2);
        }

        // Scrolled: the rows now in view, still in painted order.
        table->scrollToRow(1);
        // Five rows in a view of four can scroll by one, so f comes first and f, a, b and e fill
        // the view.
        QTRY_COMPARE(rowNames().value(0), (QStringList{"f!", "f", "8.0"}));
        QCOMPARE(rowNames().size(), 4);
    }

    void aCellButtonMayReplaceTheRows() {
        // Declared before the columns and filled in later, because the button's handler needs the
        // table that the columns are used to build. The handler captures the variable by reference
        // and reads it at click time, when it is set.
        KitTable<Proc>* table = nullptr;
        int clicks = 0;
        const auto columns = [&] {
            return QList<KitColumn<Proc>>{
                {.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }},
                {.label = QString(), .width = 90, .cell = [&](const Proc& p) -> QWidget* {
                     auto* button = new QPushButton(p.name);
                     // The button is also the context object, so the connection ends with it. The
                     // rows are replaced while its click is still being delivered, which means the
                     // table must not destroy it before the handler has returned.
                     QObject::connect(button, &QPushButton::clicked, button, [&] {
                         ++clicks;
                         // Replaces the row holding this very button, inside its click.
                         table->setRows(procs(clicks % 2 ? 1 : 3));
                     });
                     return button;
                 }}};
        };
        table = new KitTable<Proc>(columns(), procs(3));
        Shown shown(table);
        for (int round = 0; round < 3; ++round) {
            // Fetched again in each round, because the click before it replaced the rows and the
            // old pointer may be dangling.
            auto* button = qobject_cast<QPushButton*>(table->cellView(0, 1));
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(clicks, round + 1);
            // Clicks 1 and 3 leave one row and click 2 brings back three, so the table both
            // shrinks and grows from inside a click.
            QCOMPARE(table->builtRows().size(), clicks % 2 ? 1 : 3);
            QCOMPARE(qobject_cast<QPushButton*>(table->cellView(0, 1))->text(),
                     QStringLiteral("proc-0"));
        }
    }

    void emptyTableShowsItsHeader() {
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称")}, {.label = QStringLiteral("CPU"), .numeric = true}},
            {});
        Shown shown(table);
        // With no rows the body is empty but the header stays. The same table must then accept
        // rows, although its columns have neither a text nor a cell function.
        QVERIFY(table->builtRows().isEmpty());
        QCOMPARE(table->headerLabel(0)->text(), QStringLiteral("名称"));
        QVERIFY(table->headerLabel(1)->isVisible());
        table->setRows(procs(2));
        QTRY_COMPARE(table->builtRows().size(), 2);
    }

    void tapDeliversTheRow() {
        QStringList tapped;
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }}},
            procs(5), [&](const Proc& p) { tapped << p.name; });
        Shown shown(table);
        QWidget* row = table->rowView(3);
        // The pointing hand tells the user that a row can be tapped. It must come from the tap
        // handler, as rowsWithoutTapDoNotReact expects another cursor without one.
        QCOMPARE(row->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, 18));
        // Polled rather than read at once, which lets the table deliver the tap after the mouse
        // event has been dealt with.
        QTRY_COMPARE(tapped, QStringList{"proc-3"});

        // The tap may replace the rows, and with them the row that was clicked.
        table->setOnTap([&](const Proc& p) {
            // The name is taken before setRows: the parameter is a reference that may point into
            // the rows being replaced, so it must not be read after that call.
            tapped << p.name;
            table->setRows(procs(1));
        });
        QTest::mouseClick(table->rowView(2), Qt::LeftButton, {}, QPoint(40, 18));
        QTRY_COMPARE(tapped.size(), 2);
        QCOMPARE(tapped.last(), QStringLiteral("proc-2"));
        // Three clicks' worth of rows are not expected to linger: of the five rows just row 0
        // remains, and the one that was tapped is gone.
        QTRY_COMPARE(table->builtRows(), QList<int>{0});
    }

    void rowsWithoutTapDoNotReact() {
        auto* table = new KitTable<Proc>(
            {{.label = QStringLiteral("名称"), .text = [](const Proc& p) { return p.name; }}},
            procs(2));
        Shown shown(table);
        QWidget* row = table->rowView(0);
        QVERIFY(row->cursor().shape() != Qt::PointingHandCursor);
        // The picture at rest is the yardstick. The mouse is pressed and not yet released when the
        // second picture is taken, because a highlight would show just in that state.
        const QImage before = row->grab().toImage();
        QTest::mousePress(row, Qt::LeftButton, {}, QPoint(40, 18));
        QCOMPARE(row->grab().toImage(), before);  // no press highlight
        QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(40, 18));
    }

    // ---- snack bar -----------------------------------------------------------------------------

    void snackShowsReplacesAndExpires() {
        MainWindow window({QStringLiteral("k"), {800, 600}, {400, 300}, QStringLiteral("t")});
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* page = new QWidget;
        window.stack()->push(page, PageTransition::none());

        // A minute is far longer than the case runs, so the message cannot expire between the
        // checks. The markup in the text has to be shown as typed.
        showSnack(page, QStringLiteral("删除失败：<i>无权限</i>"), 60000, SnackTone::error);
        SnackBarHost* host = window.snackBar();
        QCOMPARE(SnackBarHost::of(page), host);
        QVERIFY(host->isShowing());
        QCOMPARE(host->text(), QStringLiteral("删除失败：<i>无权限</i>"));
        QCOMPARE(host->findChild<QLabel*>()->textFormat(), Qt::PlainText);
        QCOMPARE(host->background(), AppTheme::alpha(AppTheme::rose(), 0.92));
        QVERIFY(host->geometry().bottom() < window.height());
        // The window is 800 wide, so the middle is at 400. One pixel of slack covers message
        // widths that cannot be centred exactly.
        QVERIFY(qAbs(host->geometry().center().x() - 400) <= 1);

        // A page pushed while a message shows does not cover it.
        window.stack()->push(new QWidget, PageTransition::none());
        // Qt stacks siblings in the order of the child list, the last on top. Being last therefore
        // means that the message lies above the page just pushed.
        QTRY_VERIFY(window.stack()->children().last() == host);

        // Replaces the message that still had most of its minute to run. The wait below gives up
        // after about five seconds, so it passes only if the new 80 milliseconds took the place of
        // the old time.
        showSnack(page, QStringLiteral("已保存"), 80, SnackTone::normal, AppTheme::green());
        QCOMPARE(host->text(), QStringLiteral("已保存"));
        QCOMPARE(host->background(), AppTheme::raisedSurface());
        QCOMPARE(host->textColor(), AppTheme::green());
        QTRY_VERIFY(!host->isShowing());

        // A dialog's message goes to the window below it.
        QDialog dialog(&window);
        // The dialog has no bar of its own, so the search for a host must go on to its parent
        // window. A null widget has nowhere to search and gives a null host.
        showSnack(&dialog, QStringLiteral("来自对话框"));
        QCOMPARE(host->text(), QStringLiteral("来自对话框"));
        QVERIFY(!SnackBarHost::of(nullptr));
    }

    // A bar marked to be kept clear (a request field along the bottom) is never covered: the
    // message sits above it, follows it as it grows, and looks as it does elsewhere. A click
    // where the message shows reaches what lies under it.
    void snackKeepsClearOfAMarkedBarAndTakesNoClicks() {
        MainWindow window({QStringLiteral("k"), {800, 600}, {400, 300}, QStringLiteral("t")});
        window.resize(800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto* under = new QPushButton(QStringLiteral("下面"));
        // Lets the button fill all the space above the bar, so that whatever lies under the raised
        // message is this button.
        under->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        column->addWidget(under, 1);
        auto* bar = new QWidget;
        bar->setFixedHeight(60);
        auto* field = new QLineEdit(bar);
        field->setGeometry(0, 8, 800, 44);
        column->addWidget(bar);
        window.stack()->push(page, PageTransition::none());
        SnackBarHost* host = window.snackBar();
        QWidget* over = host->parentWidget();
        // Maps the bar into the coordinates of the host's parent, in which the message's geometry
        // is given as well. It is a function because the bar changes size and place during the
        // case.
        const auto barRect = [bar, over] {
            return QRect(bar->mapTo(over, QPoint(0, 0)), bar->size());
        };

        showSnack(page, QStringLiteral("已复制到剪贴板"), 60000);
        const QRect usual = host->geometry();
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height. A
        // margin of 24 therefore shows up as height - 24 - 1.
        QCOMPARE(usual.bottom(), over->height() - 24 - 1);
        QVERIFY(usual.intersects(barRect()));  // unmarked: the usual place, over the bar
        // Clears the unmarked case first, so that the next message is placed anew with the bar
        // marked.
        host->dismiss();

        SnackBarHost::keepClear(bar);
        showSnack(page, QStringLiteral("已复制到剪贴板"), 60000);
        QVERIFY(!host->geometry().intersects(barRect()));
        // A gap of 12 above the bar, again less one for bottom(). With the bar's top at 540, the
        // last row of the message is 527.
        QCOMPARE(host->geometry().bottom(), barRect().top() - 12 - 1);
        QCOMPARE(host->geometry().size(), usual.size());
        QCOMPARE(host->geometry().center().x(), usual.center().x());

        bar->setFixedHeight(140);
        // The layout applies the new height in a later event loop turn. Without this wait, the
        // next check could compare the message with the old place of the bar and pass at once.
        QTRY_VERIFY(barRect().height() == 140);
        QTRY_COMPARE(host->geometry().bottom(), barRect().top() - 12 - 1);

        QSignalSpy clicked(under, &QPushButton::clicked);
        // Sent to the window and not to a widget, so that Qt itself looks up what lies at that
        // point. Aimed straight at the button, the click would arrive even if the message were in
        // the way.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          host->mapTo(&window, host->rect().center()));
        QCOMPARE(clicked.size(), 1);
        // The click must also leave the message alone, not dismiss it.
        QVERIFY(host->isShowing());
    }

    // A request field sits deep in a page (a composer beside a side list, below a status line,
    // inside padded columns): the place kept clear is where the field is in the host, not
    // where it is in its own container.
    void snackKeepsClearOfANestedBarWhereverItSits() {
        MainWindow window({QStringLiteral("k"), {900, 600}, {400, 300}, QStringLiteral("t")});
        window.resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* page = new QWidget;
        auto* row = new QHBoxLayout(page);
        row->setContentsMargins(0, 0, 0, 0);
        auto* rail = new QWidget;
        // The rail moves the rest of the page 220 pixels to the right, and the margins of the
        // column and the panel add 16 and 24. The bar's place in its panel and its place in the
        // host thus differ clearly on this axis.
        rail->setFixedWidth(220);
        row->addWidget(rail);
        auto* column = new QVBoxLayout;
        column->setContentsMargins(16, 16, 16, 16);
        auto* header = new QWidget;
        header->setFixedHeight(90);
        column->addWidget(header);
        // The stretch takes the spare height and keeps the panel at the bottom of the page, where
        // an ordinary message would appear.
        column->addStretch(1);
        auto* panel = new QWidget;
        auto* panelColumn = new QVBoxLayout(panel);
        panelColumn->setContentsMargins(24, 12, 24, 16);
        auto* status = new QWidget;
        status->setFixedHeight(40);
        panelColumn->addWidget(status);
        auto* bar = new QWidget;
        bar->setFixedHeight(60);
        auto* field = new QLineEdit(bar);
        field->setGeometry(0, 8, 600, 44);
        panelColumn->addWidget(bar);
        column->addWidget(panel);
        row->addLayout(column, 1);
        window.stack()->push(page, PageTransition::none());
        SnackBarHost* host = window.snackBar();
        QWidget* over = host->parentWidget();
        const auto barRect = [bar, over] {
            return QRect(bar->mapTo(over, QPoint(0, 0)), bar->size());
        };
        // Off the host's origin on both axes, and elsewhere than in its panel.
        QTRY_VERIFY(barRect().left() > 200 && barRect().top() > 300);
        // Guards the setup: if the two positions were equal, code that wrongly used the bar's own
        // pos() would pass as well.
        QVERIFY(bar->pos() != barRect().topLeft());
        SnackBarHost::keepClear(bar);
        showSnack(page, QStringLiteral("已复制到剪贴板"), 60000);

        QVERIFY(!host->geometry().intersects(barRect()));
        QCOMPARE(host->geometry().bottom(), barRect().top() - 12 - 1);
        // The status line above the field goes: the field moves down in its panel, the bar too.
        status->hide();
        // Both sides are worked out again at each retry, so the expected edge follows the bar
        // while the layout settles.
        QTRY_COMPARE(host->geometry().bottom(), barRect().top() - 12 - 1);
        QVERIFY(!host->geometry().intersects(barRect()));
    }

    // ---- dialogs -------------------------------------------------------------------------------

    void typedNameEnablesOnlyOnExactName_data() {
        // The name to match is "web 01". Blanks at the ends are forgiven, while letter case and
        // the number of blanks inside are not.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("a prefix") << "web-0" << false;
        QTest::newRow("exact") << "web 01" << true;
        QTest::newRow("blanks around are trimmed") << "  web 01 " << true;
        QTest::newRow("letter case counts") << "WEB 01" << false;
        QTest::newRow("inner blanks count") << "web  01" << false;
    }

    void typedNameEnablesOnlyOnExactName() {
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QWidget parent;
        parent.show();
        // The dialog is looked up right after this call, so the coroutine must have opened it
        // before it first suspends. The result is read later through the returned state.
        auto done = runTask(confirmTypedName(&parent, QStringLiteral("关机 · web 01"),
                                             QStringLiteral("为避免误操作，请输入虚拟机名称确认："),
                                             QStringLiteral("web 01"), QStringLiteral("关机")));
        auto* dialog = parent.findChild<TypedNameDialog*>();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->input()->placeholderText(), QStringLiteral("web 01"));
        // Checked before any typing: the dialog must start locked and not wait for a first edit to
        // disable its button.
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QTest::keyClicks(dialog->input(), typed);
        QCOMPARE(dialog->confirmButton()->isEnabled(), enabled);
        // Return is sent in both cases. With the right name it answers yes, and with a wrong one
        // the dialog must stay open, which is why that branch has to cancel by hand.
        QTest::keyClick(dialog->input(), Qt::Key_Return);  // only an enabled button confirms
        if (!enabled) {
            QVERIFY(dialog->isVisible());
            QTest::mouseClick(dialog->findChild<QPushButton*>(),
                              Qt::LeftButton);  // "取消" comes first
        }
        QTRY_VERIFY(done->done);
        // The answer equals the enabled flag: true where Return confirmed, false where the cancel
        // button was clicked.
        QCOMPARE(*done->value, enabled);
    }

    void dialogOfAClosedPageAnswersNo() {
        auto* parent = new QWidget;
        parent->show();
        auto done =
            runTask(confirmAction(parent, QStringLiteral("删除"), QStringLiteral("确定删除吗？"),
                                  QStringLiteral("删除"), true));
        QVERIFY(parent->findChild<QDialog*>()->isVisible());
        // Deletes the dialog too, as a child of the page. The waiting coroutine must still finish,
        // with false, or its caller would hang for ever and a delete might be taken as confirmed.
        delete parent;  // the page goes away while its question is open
        QTRY_VERIFY(done->done);
        QCOMPARE(*done->value, false);

        QWidget page;
        page.show();
        auto yes = runTask(confirmAction(&page, QStringLiteral("删除"),
                                         QStringLiteral("确定删除吗？"), QStringLiteral("删除")));
        // Held in a QPointer because the dialog is deleted after the answer, and the last check
        // needs to see the pointer turn null.
        QPointer<QDialog> dialog = page.findChild<QDialog*>();
        const auto buttons = dialog->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->text(), QStringLiteral("取消"));
        // The buttons are found in the order cancel, confirm, so index 1 is the one that says yes.
        QTest::mouseClick(buttons[1], Qt::LeftButton);
        QTRY_VERIFY(yes->done);
        QCOMPARE(*yes->value, true);
        QTRY_VERIFY(dialog.isNull());  // deleted once answered
    }

    // ---- page stack ----------------------------------------------------------------------------

    void stackPushPopReplace() {
        MainWindow window({QStringLiteral("k"), {1000, 700}, {400, 300}, QStringLiteral("t")});
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PageStack* stack = window.stack();
        // Connected before the first push, so the total compared near the end covers all
        // navigation in the case.
        QSignalSpy changes(stack, &PageStack::currentChanged);

        // Pages are watched through QPointer because the stack deletes those it drops, and a null
        // pointer is how the case sees that.
        QPointer<QWidget> home = new QWidget;
        stack->push(home, PageTransition::none());
        QCOMPARE(stack->current(), home.data());
        // Popping with one page left must return false and change nothing. The signal total below
        // confirms it, as this call is not among the five counted.
        QVERIFY(!stack->pop());  // the last page stays
        QCOMPARE(stack->depth(), 1);

        // A slide starts 3 % of the width to the right and comes to rest at 0, unfaded.
        QPointer<QWidget> detail = new QWidget;
        stack->push(detail, PageTransition::slide());
        QCOMPARE(stack->current(), detail.data());
        QCOMPARE(stack->depth(), 2);
        QVERIFY(stack->isAnimating());
        // Read straight after the push, before the animation can move far. On a stack 1000 wide
        // the offset starts at 30 at most and must not have reached 0 yet.
        QVERIFY(detail->x() > 0 &&
                detail->x() <= qRound(stack->width() * PageStack::slideFraction));
        // The effect carries the fade and exists just during the transition. Left in place it
        // would make each later repaint of the page go through an offscreen picture.
        QVERIFY(detail->graphicsEffect());
        QVERIFY(home->isVisible());  // still under the incoming page
        QTRY_VERIFY(!stack->isAnimating());
        QCOMPARE(detail->pos(), QPoint(0, 0));
        QVERIFY(!detail->graphicsEffect());
        QVERIFY(!home->isVisible());
        QCOMPARE(detail->size(), stack->size());

        // Pop shows the page below at once and deletes the popped one after its transition.
        QVERIFY(stack->pop());
        // The page below is current at once, while the popped one lives on until its transition
        // ends. Code that pops must not take the old page as already deleted.
        QCOMPARE(stack->current(), home.data());
        QVERIFY(home->isVisible());
        QTRY_VERIFY(detail.isNull());

        // A plain fade never moves the page.
        QPointer<QWidget> faded = new QWidget;
        stack->push(faded, PageTransition::fade());
        QCOMPARE(faded->pos(), QPoint(0, 0));
        QVERIFY(faded->graphicsEffect());

        // Navigation during a transition finishes it first.
        QPointer<QWidget> login = new QWidget;
        // Called while the fade above is still running. That transition is ended first, which the
        // missing effect on the faded page shows, and the depth is 1 at once although three pages
        // still exist.
        stack->replaceAll(login, PageTransition::fade(260));
        QVERIFY(!faded->graphicsEffect());
        QCOMPARE(stack->depth(), 1);
        QCOMPARE(stack->current(), login.data());
        // The old pages stay visible while the login page fades in over them. Disabled, they can
        // take no click or key in the time before they are deleted.
        QVERIFY(!home->isEnabled() && !faded->isEnabled());  // visible underneath, but inert
        QTRY_VERIFY(home.isNull() && faded.isNull());
        QCOMPARE(stack->pages(), QList<QWidget*>{login.data()});
        QCOMPARE(changes.count(), 5);  // push, push, pop, push, replaceAll
        QCOMPARE(PageStack::of(login), stack);

        // The window keeps every page at its own size.
        window.resize(1200, 800);
        // The resize reaches the page through the event loop, hence the wait. The page must follow
        // the stack's size even though no navigation takes place.
        QTRY_COMPARE(login->size(), stack->size());
    }
};

// Creates the application and runs the slots. The moc file is included after it because a class
// with Q_OBJECT declared in a source file needs its generated code in that same file.
QTEST_MAIN(TestUiKit)
#include "test_ui_kit.moc"
