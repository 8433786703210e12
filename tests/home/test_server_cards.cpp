// The server cards on the home page: what a card shows (status, chips, the expiry badge in
// local calendar days), the expiry dialog with its date picker and the PATCH it sends, and the
// grid's columns and card reuse.
#include <QAbstractButton>
#include <QCalendarWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QUrl>
#include <QtTest>
#include <ctime>

#include "home_fixture.h"
#include "support/mark_checks.h"
#include "widgets/kit_display.h"

// The failed-save table keeps whole replies in a column, and addColumn and QFETCH move their
// values by meta-type, so StubReply has to be known as one.
Q_DECLARE_METATYPE(StubReply)

namespace {

// Reads the clock on each call, in the process's local zone. initTestCase sets that zone before
// any data function runs, so rows built from today() and the code under test agree on the day.
QDate today() {
    return QDate::currentDate();
}

// "today+N" / "today-N" become a date N days away; anything else stays as written.
QString resolveDate(const QString& spec) {
    // "today" is five characters long, so mid(5) leaves the signed number: "today-3" gives -3 and
    // "today+400" gives 400. A text such as "soon" is returned untouched, which lets one column
    // hold both relative days and unreadable values.
    if (!spec.startsWith(QLatin1String("today"))) return spec;
    return fmtDate(today().addDays(spec.mid(5).toInt()));
}

// Rows name a colour rather than hold one, so the theme is asked only while the test runs. Any
// name other than "rose" or "amber" means muted.
QColor paletteColor(const QString& name) {
    if (name == QLatin1String("rose")) return AppTheme::rose();
    if (name == QLatin1String("amber")) return AppTheme::amber();
    return AppTheme::muted();
}

}  // namespace

// Tests that need the home page register stub replies, call openWith() and then drive the first
// card with real mouse and key events, checking the card's text, the requests the stub backend
// recorded and the snack message. The grid tests build a bare ServerGrid from parsed records
// instead, with neither page nor requests. Each test row gets a fresh fixture from init() and
// gives it back in cleanup(), so request counts start anew for every row.
class TestServerCards : public QObject {
    Q_OBJECT

    HomeFixture f;
    // A QPointer becomes null when the page is destroyed. The test that closes the page during a
    // save waits for exactly that.
    QPointer<HomePage> page;

    // Opens the home page over servers given as JSON and waits for the grid.
    void openWith(const Json& servers) {
        // Both replies have to be registered before openHome(), because the page asks for them as
        // it loads. The only workspace is ws1, so its server list is the one shown.
        f.backend->on("GET", "/workspaces", StubReply::json(workspacesJson({{"ws1", "生产环境"}})));
        f.backend->on("GET", serversPath("ws1"), StubReply::json(servers));
        page = f.openHome();
        // The lists arrive asynchronously. Once the body shows the servers view, card() can be
        // used.
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
    }

    // Looks the card up anew on each call, so a pointer is not kept across a reload of the list.
    // Tests that open the page list a single server, hence the default cell 0.
    ServerCard* card(int index = 0) { return page->grid()->cardAt(index); }

    // Clicks the card's expiry button and returns the dialog it opens.
    ExpiryDialog* openExpiryDialog(int index = 0) {
        QTest::mouseClick(card(index)->expiryButton(), Qt::LeftButton);
        ExpiryDialog* dialog = nullptr;
        // On failure QTRY_VERIFY leaves the enclosing function with a plain return, which a
        // function returning a pointer can't contain. The void lambda takes that return; after a
        // timeout the failure is recorded and the result is nullptr. The assignment inside the
        // condition repeats the search until the dialog turns up.
        [&] { QTRY_VERIFY((dialog = HomeFixture::openDialog<ExpiryDialog>("expiryDialog"))); }();
        return dialog;
    }

    // Second step of the same path: the picker is opened from the expiry dialog, so that dialog
    // has to be open already. The lambda serves the same purpose as in openExpiryDialog().
    ExpiryDatePicker* openPicker(ExpiryDialog* dialog) {
        QTest::mouseClick(dialog->pickButton(), Qt::LeftButton);
        ExpiryDatePicker* picker = nullptr;
        [&] {
            QTRY_VERIFY((picker = HomeFixture::openDialog<ExpiryDatePicker>("expiryDatePicker")));
        }();
        return picker;
    }

private Q_SLOTS:
    void initTestCase() {
        // Eight hours ahead of UTC, so a time of day and a zone can move a date.
        qputenv("TZ", "Asia/Shanghai");
        // Makes the C library read TZ again; a zone it had already cached would otherwise stay in
        // force.
        tzset();
        AppTheme::apply(*qApp);
    }
    void init() { f.setUp(); }
    void cleanup() {
        // Lets go of the page before the fixture takes it down, so the next row starts without a
        // stale reference.
        page.clear();
        f.tearDown();
    }

    // ---- what a card shows -------------------------------------------------------------------

    void theExpiryBadgeCountsLocalCalendarDays_data() {
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<QString>("status");  // the text before " · "
        QTest::addColumn<QString>("color");
        // The number in the text is always positive: three days back reads as 3 days expired, not
        // as -3 days left.
        QTest::newRow("three days past") << "today-3"
                                         << "已过期 3 天"
                                         << "rose";
        QTest::newRow("yesterday") << "today-1"
                                   << "已过期 1 天"
                                   << "rose";
        // Day zero has its own wording and is amber: a server expiring today is not yet expired.
        QTest::newRow("today") << "today+0"
                               << "今天到期"
                               << "amber";
        QTest::newRow("tomorrow") << "today+1"
                                  << "剩余 1 天"
                                  << "amber";
        // Seven days is the last amber value and eight, in the next row, the first muted one. The
        // two rows pin both sides of that limit.
        QTest::newRow("seven days") << "today+7"
                                    << "剩余 7 天"
                                    << "amber";
        QTest::newRow("eight days") << "today+8"
                                    << "剩余 8 天"
                                    << "muted";
        QTest::newRow("over a year") << "today+400"
                                     << "剩余 400 天"
                                     << "muted";
        // A text that is no date falls back to zero days left, yet the badge still prints the text
        // as it came: "今天到期 · soon".
        QTest::newRow("unreadable counts as today") << "soon"
                                                    << "今天到期"
                                                    << "amber";
        QTest::newRow("empty text counts as today") << ""
                                                    << "今天到期"
                                                    << "amber";
    }

    void theExpiryBadgeCountsLocalCalendarDays() {
        QFETCH(QString, expiresAt);
        QFETCH(QString, status);
        QFETCH(QString, color);
        // The resolved text goes into the record and also into the expected badge, so for
        // "today+7" the badge must read "剩余 7 天 · " followed by that very date.
        const QString date = resolveDate(expiresAt);
        openWith(Json::array({serverJson("s1", "a", "h", {{"expiresAt", toStd(date)}})}));
        QCOMPARE(cardPart(card(), "expiryBadge"), status + QStringLiteral(" · ") + date);
        QCOMPARE(cardPart(card(), "expiryButton"), QStringLiteral("修改到期"));
        // cardPart() gives text only, so the colour is checked on expiryBadgeInfo() directly, with
        // the same date.
        QCOMPARE(expiryBadgeInfo(date).color, paletteColor(color));
    }

    void aTimeAndZoneAreDroppedForTheBadgeButNotForTheDialog() {
        // 16:00 UTC on 1 March is already 2 March here.
        const QString at = QStringLiteral("2025-03-01T16:00:00Z");
        // Counted from 1 March, the day as written in the timestamp, not from the local day 2
        // March. On 11 March 2025 this would be 10.
        const int past = int(QDate(2025, 3, 1).daysTo(today()));
        openWith(Json::array({serverJson("s1", "a", "h", {{"expiresAt", toStd(at)}})}));
        QCOMPARE(cardPart(card(), "expiryBadge"),
                 QStringLiteral("已过期 %1 天 · 2025-03-01").arg(past));
        ExpiryDialog* dialog = openExpiryDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("设置到期时间"));
        // 16:00 UTC plus eight hours is midnight at the start of 2 March, so the dialog names the
        // next day while the badge keeps the first.
        QCOMPARE(dialog->message()->text(), QStringLiteral("当前到期：2025-03-02"));
        QVERIFY(dialog->clearButton() && dialog->clearButton()->isVisible());
        QCOMPARE(dialog->clearButton()->text(), QStringLiteral("清除到期"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    }

    void withoutAReadableDateTheDialogOffersNoClear_data() {
        // The column holds JSON source, so a row can tell null from a string. The inner quotes of
        // "next year" are part of the value.
        QTest::addColumn<QByteArray>("expiresAt");  // JSON value
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("button");
        QTest::newRow("absent") << QByteArray("null") << "<hidden>"
                                << "设置到期";
        // The card and the dialog differ here: the card has a text to show, so it offers to change
        // the expiry, while the dialog finds no date in it and says that none is set.
        QTest::newRow("unreadable") << QByteArray(R"("next year")") << "今天到期 · next year"
                                    << "修改到期";
    }

    void withoutAReadableDateTheDialogOffersNoClear() {
        QFETCH(QByteArray, expiresAt);
        QFETCH(QString, badge);
        QFETCH(QString, button);
        openWith(Json::array({serverJson("s1", "a", "h", {{"expiresAt", parseJson(expiresAt)}})}));
        QCOMPARE(cardPart(card(), "expiryBadge"), badge);
        QCOMPARE(cardPart(card(), "expiryButton"), button);
        QCOMPARE(card()->expiryButton()->toolTip(), QStringLiteral("设置到期时间"));
        ExpiryDialog* dialog = openExpiryDialog();
        QCOMPARE(dialog->message()->text(), QStringLiteral("当前未设置到期时间"));
        // The button is not created at all, so the accessor returns null. With a readable date the
        // dialog has one.
        QVERIFY(!dialog->clearButton());
        QCOMPARE(dialog->pickButton()->text(), QStringLiteral("选择日期…"));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    }

    void theCardShowsStatusAddressAndChips_data() {
        QTest::addColumn<QByteArray>("server");  // extra members
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("ip");
        // With nothing but the host known, the system reads as unknown, the region chip is hidden
        // and the address chip falls back to the host. The rows that don't mention isOnline expect
        // ONLINE.
        QTest::newRow("bare, offline") << QByteArray(R"({"isOnline":false})") << "OFFLINE"
                                       << "未知系统"
                                       << "<hidden>"
                                       << "web.example.com";
        // Together the rows fix the order in which the system name is chosen: hostInfo.platform,
        // then hostInfo.os, then the record's own os, and last the text for an unknown system.
        // Here platform wins although hostInfo.os is present too.
        QTest::newRow("platform wins")
            << QByteArray(
                   R"({"hostInfo":{"platform":"Ubuntu 22.04","os":"linux"},"ip":"10.1.1.1"})")
            << "ONLINE"
            << "Ubuntu 22.04"
            << "<hidden>"
            << "10.1.1.1";
        // An empty platform counts as missing. hostInfo has no os either, so the choice goes on to
        // the record's "Debian 12".
        QTest::newRow("empty platform: the record's os")
            << QByteArray(R"({"hostInfo":{"platform":""},"os":"Debian 12"})") << "ONLINE"
            << "Debian 12"
            << "<hidden>"
            << "web.example.com";
        // hostInfo.os comes before the record's os, so "CentOS" is shown and "linux" is not.
        QTest::newRow("hostInfo os")
            << QByteArray(R"({"hostInfo":{"os":"CentOS"},"os":"linux","region":"华东"})")
            << "ONLINE"
            << "CentOS"
            << "华东"
            << "web.example.com";
        // A JSON number in a text field must neither be dropped nor fail the record; 11 is shown
        // as "11".
        QTest::newRow("a number as text")
            << QByteArray(R"({"hostInfo":{"platform":11},"region":""})") << "ONLINE"
            << "11"
            << ""
            << "web.example.com";
    }

    void theCardShowsStatusAddressAndChips() {
        QFETCH(QByteArray, server);
        QFETCH(QString, status);
        QFETCH(QString, os);
        QFETCH(QString, region);
        QFETCH(QString, ip);
        openWith(
            Json::array({serverJson("s1", "<b>web</b>", "web.example.com", parseJson(server))}));
        // Backend text is shown as it is, never read as markup.
        QCOMPARE(cardPart(card(), "serverName"), QStringLiteral("<b>web</b>"));
        QCOMPARE(cardPart(card(), "serverHost"), QStringLiteral("web.example.com"));
        QCOMPARE(cardPart(card(), "statusPill"), status);
        QCOMPARE(cardPart(card(), "osChip"), os);
        QCOMPARE(cardPart(card(), "regionChip"), region);
        QCOMPARE(cardPart(card(), "ipChip"), ip);
        // No row sets expiresAt, so the badge must be hidden in each of them.
        QCOMPARE(cardPart(card(), "expiryBadge"), QStringLiteral("<hidden>"));
    }

    // Chips share the row: a chip whose text fits its share is never cut; only the longer
    // ones give way, and they split what the shorter ones leave.
    void chipsShrinkOnlyPastTheirShare_data() {
        QTest::addColumn<QList<int>>("wanted");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("widths");
        // 16 px of spacing between three chips.
        QTest::newRow("all fit") << QList<int>{60, 80, 90} << 400 << QList<int>{60, 80, 90};
        // 316 less two gaps of 8 leaves 300, an equal share of 100. The chips of 70 and 80 fit it
        // and stay whole, so the third gets 300 - 150 = 150 rather than only 100.
        QTest::newRow("short ones whole, the long one gives way")
            << QList<int>{70, 80, 300} << 316 << QList<int>{70, 80, 150};
        // Of the same 300, the chip of 60 keeps its width. The other 240 is split in two, so both
        // long chips get 120 although one wanted more than the other.
        QTest::newRow("two long ones split the rest")
            << QList<int>{60, 200, 300} << 316 << QList<int>{60, 120, 120};
        QTest::newRow("all long: equal shares")
            << QList<int>{200, 250, 300} << 316 << QList<int>{100, 100, 100};
        // 100 less 16 leaves 84, a share of 28, which is below the minimum of 40. Each chip gets
        // 40, and the row is then wider than the space it was given: 120 plus 16 against 100.
        QTest::newRow("never below the minimum")
            << QList<int>{200, 250, 300} << 100 << QList<int>{40, 40, 40};
        // A single chip has no gap beside it, so it may use all 200.
        QTest::newRow("one chip") << QList<int>{500} << 200 << QList<int>{200};
        QTest::newRow("none") << QList<int>{} << 200 << QList<int>{};
    }

    void chipsShrinkOnlyPastTheirShare() {
        QFETCH(QList<int>, wanted);
        QFETCH(int, available);
        QFETCH(QList<int>, widths);
        // The 8 is the gap between two chips and the 40 the least width of a chip; the numbers
        // expected in the rows depend on both.
        QCOMPARE(chipWidths(wanted, available, 8, 40), widths);
    }

    // On a real card the short region chip keeps its whole text beside a long address.
    void aShortChipBesideALongOneIsNotCut() {
        openWith(Json::array(
            {serverJson("s1", "web", "h",
                        {{"region", "华北"},
                         {"ip", "2001:0db8:85a3:0000:0000:8a2e:0370:7334-very-long-address"}})}));
        auto* region = card()->findChild<QWidget*>("regionChip");
        auto* ip = card()->findChild<QWidget*>("ipChip");
        QVERIFY(region && ip);
        // A chip squeezed by the layout would be narrower than its size hint, so equal widths mean
        // the text is whole.
        QCOMPARE(region->width(), region->sizeHint().width());
        // Makes sure the address really is too long for the row. If everything fitted, the check
        // on the region would prove nothing.
        QVERIFY(ip->width() < ip->sizeHint().width());
        QVERIFY(ip->geometry().right() <= card()->width());
    }

    // A direction control in the name shows as its escape, in the card and what it tells a
    // screen reader, so "x\u202Egnp.exe" never reads "xexe.png".
    void directionControlsInTheNameShowAsEscapes() {
        // The name sent holds the single control character. The doubled backslash in the expected
        // text stands for six plain characters: a backslash, a "u" and four digits.
        openWith(Json::array({serverJson("s1", QStringLiteral("web\u202E10-bd"), "h")}));
        QCOMPARE(cardPart(card(), "serverName"), QStringLiteral("web\\u202E10-bd"));
        QCOMPARE(card()->accessibleName(), QStringLiteral("web\\u202E10-bd"));
    }

    // The host and the region read in their stored order, the escape in the mark style; the
    // expiry request for that server names it as the backend does, byte for byte.
    void aHostAndRegionShowTheirControlsAsMarks_data() {
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void aHostAndRegionShowTheirControlsAsMarks() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        // The id carries the control too, because the request path is built from the id. Only the
        // displayed texts may be escaped. For U+202E the path must contain its UTF-8 bytes,
        // %E2%80%AE, and the stub is registered under exactly that path.
        const QString id = QStringLiteral("srv") + control;
        const QString path = QStringLiteral("/workspaces/ws1/servers/") +
                             QString::fromLatin1(QUrl::toPercentEncoding(id));
        f.backend->on("PATCH", path, StubReply::json({{"ok", true}}));
        openWith(Json::array({serverJson(
            id, "web", QStringLiteral("h515-") + control + QStringLiteral("gnp.exe"),
            {{"region", toStd(QStringLiteral("cn") + control + QStringLiteral("-east"))},
             {"ip", "10.0.0.1"},
             {"expiresAt", "2030-01-01"}})}));
        QCOMPARE(cardPart(card(), "serverHost"),
                 QStringLiteral("h515-") + escape + QStringLiteral("gnp.exe"));
        QCOMPARE(cardPart(card(), "regionChip"),
                 QStringLiteral("cn") + escape + QStringLiteral("-east"));
        // The text comparison above can't tell a mark from ordinary letters, so the drawn pixels
        // are counted as well. The name "web" holds no control and serves as the counter-check
        // with zero.
        QVERIFY(mark_checks::markPixels(card()->findChild<QWidget*>("serverHost")) > 0);
        QVERIFY(mark_checks::markPixels(card()->findChild<QWidget*>("regionChip")) > 0);
        QCOMPARE(mark_checks::markPixels(card()->findChild<QWidget*>("serverName")), 0);

        ExpiryDialog* dialog = openExpiryDialog();
        // The clear button exists only for a readable date, which is why the record above has an
        // expiresAt.
        QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
        // The count is kept by path, so reaching 1 shows that the id was sent with its control
        // character and not with the escape shown on the card.
        QTRY_COMPARE(f.backend->count("PATCH", path), 1);
        QCOMPARE(f.backend->requestsTo("PATCH", path).first().body,
                 QByteArray(R"({"expiresAt":null})"));
    }

    // The same characters typed into a host or a region are text, drawn as the text around it.
    void typedEscapesInAHostAreNoMarks() {
        // The doubled backslash puts a real backslash into the text, with no control character.
        // The card's text is then the same as for a real control, so only the missing mark pixels
        // tell the two apart.
        const QString host = QStringLiteral("h515-\\u202Egnp.exe");
        const QString region = QStringLiteral("cn\\u2067-east");
        openWith(Json::array({serverJson("s1", "web", host, {{"region", toStd(region)}})}));
        QCOMPARE(cardPart(card(), "serverHost"), host);
        QCOMPARE(cardPart(card(), "regionChip"), region);
        QCOMPARE(mark_checks::markPixels(card()->findChild<QWidget*>("serverHost")), 0);
        QCOMPARE(mark_checks::markPixels(card()->findChild<QWidget*>("regionChip")), 0);
    }

    void aLongNameIsCutNotOverflowing() {
        const QString name = QStringLiteral("超长的服务器名称").repeated(12);
        openWith(Json::array({serverJson("s1", name, "h")}));
        auto* text = card()->findChild<KitText*>("serverName");
        // shownText() is what is actually drawn. The name has 96 characters, too many for a card,
        // so it has to end in an ellipsis.
        QVERIFY(text->shownText().endsWith(QStringLiteral("…")));
        QVERIFY(text->geometry().right() < card()->width());
    }

    // ---- saving the expiry date --------------------------------------------------------------

    void savingSendsTheDayOrNull_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("body");  // expected PATCH body; empty: none sent
        QTest::addColumn<QString>("snack");
        const QString start = fmtDate(today().addDays(10));
        // The day the test reaches from the start date: the record expires in 10 days and the test
        // presses Right three times, which makes 13.
        const QString picked = fmtDate(today().addDays(13));
        // The expected body holds the plain day as a string, without a time or zone, and the snack
        // repeats the same day.
        QTest::newRow("pick a day")
            << "pick" << QByteArray(R"({"expiresAt":")") + picked.toLatin1() + "\"}"
            << QStringLiteral("已保存到期时间：") + picked;
        QTest::newRow("double click a day")
            << "activate" << QByteArray(R"({"expiresAt":")") + picked.toLatin1() + "\"}"
            << QStringLiteral("已保存到期时间：") + picked;
        QTest::newRow("clear") << "clear" << QByteArray(R"({"expiresAt":null})")
                               << QStringLiteral("已清除到期时间");
        QTest::newRow("cancel") << "cancel" << QByteArray() << QString();
        QTest::newRow("dismiss the picker, then cancel")
            << "dismissPicker" << QByteArray() << QString();
        QTest::newRow("close the dialog") << "escape" << QByteArray() << QString();
    }

    void savingSendsTheDayOrNull() {
        QFETCH(QString, action);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        const QString start = fmtDate(today().addDays(10));
        // The id "s/1" contains a slash, which has to be sent as %2F. Left as it is, it would
        // split the path into one more segment and miss this reply.
        f.backend->on("PATCH", "/workspaces/ws1/servers/s%2F1", StubReply::json({{"ok", true}}));
        openWith(Json::array({serverJson("s/1", "a", "h", {{"expiresAt", toStd(start)}})}));
        // Baseline for the end of the test: one load so far, and exactly one more after a
        // successful save.
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 1);

        ExpiryDialog* dialog = openExpiryDialog();
        QCOMPARE(dialog->message()->text(), QStringLiteral("当前到期：") + start);
        if (action == "pick" || action == "activate" || action == "dismissPicker") {
            ExpiryDatePicker* picker = openPicker(dialog);
            // The picker starts on the current expiry date, not on today. The three key presses
            // below count from there.
            QCOMPARE(picker->calendar()->selectedDate(), today().addDays(10));
            // QCalendarWidget shows its days in an inner table view, and that view handles the
            // arrow, Return and Escape keys, so they are sent to it and not to the calendar.
            auto* days = picker->calendar()->findChild<QTableView*>();
            QVERIFY(days);
            days->setFocus();
            for (int i = 0; i < 3; ++i) QTest::keyClick(days, Qt::Key_Right);
            QCOMPARE(picker->calendar()->selectedDate(), today().addDays(13));
            if (action == "pick") {
                QTest::mouseClick(picker->findChild<QPushButton*>("pickerOk"), Qt::LeftButton);
            } else if (action == "activate") {
                // Return on a day makes QCalendarWidget emit activated, the signal a double click
                // emits too, so the day is saved without the OK button.
                QTest::keyClick(days, Qt::Key_Return);
            } else {
                // A day was already moved to here, so this also checks that leaving the picker
                // discards the selection and sends nothing.
                QTest::keyClick(days, Qt::Key_Escape);
                QTRY_VERIFY(!HomeFixture::openDialog("expiryDatePicker"));
                // The expiry dialog stays for another choice.
                QVERIFY(dialog->isVisible());
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            }
        } else if (action == "clear") {
            QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
        } else if (action == "cancel") {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        // Every branch has to end with the expiry dialog closed, whether a choice was made or not.
        // The outcome is checked after that.
        QTRY_VERIFY(!HomeFixture::openDialog("expiryDialog"));

        // An empty expected body marks the rows that must leave no trace: no message and no
        // request.
        if (body.isEmpty()) {
            QVERIFY(!f.snack()->isShowing());
            QCOMPARE(f.backend->count("PATCH", "/workspaces/ws1/servers/s%2F1"), 0);
            return;
        }
        // The request travels through the event loop, so its arrival is waited for; the body is
        // compared only once it has been recorded.
        QTRY_COMPARE(f.backend->count("PATCH", "/workspaces/ws1/servers/s%2F1"), 1);
        QCOMPARE(f.backend->requestsTo("PATCH", "/workspaces/ws1/servers/s%2F1")[0].body, body);
        QTRY_VERIFY(f.snack()->isShowing());
        QCOMPARE(f.snack()->text(), snack);
        QCOMPARE(f.snack()->tone(), SnackTone::normal);
        // The home page reloads its list, so the card is rebuilt from the new record.
        QTRY_COMPARE(f.backend->count("GET", serversPath("ws1")), 2);
    }

    void aFailedSaveIsReportedAndChangesNothing_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("snack");
        // The message in the backend's JSON reply is put after the fixed prefix. The next row has
        // no message and shows the HTTP status in its place.
        QTest::newRow("backend refuses")
            << StubReply::json({{"message", "日期无效"}}, 422) << "保存失败：日期无效";
        QTest::newRow("no message") << StubReply::text("", 500) << "保存失败：请求失败 (HTTP 500)";
        // Here only the prefix is given, because the reason that follows comes from the network
        // failure and not from a reply. The test compares the beginning of the text for this row's
        // sake.
        QTest::newRow("no answer") << StubReply::dropped() << "保存失败：";
    }

    void aFailedSaveIsReportedAndChangesNothing() {
        QFETCH(StubReply, reply);
        QFETCH(QString, snack);
        f.backend->on("PATCH", "/workspaces/ws1/servers/s1", reply);
        openWith(Json::array({serverJson("s1", "a", "h", {{"expiresAt", "2030-01-02"}})}));
        ExpiryDialog* dialog = openExpiryDialog();
        // Clearing is the shortest way to a PATCH, and 2030-01-02 is a readable date, so the
        // button is there.
        QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
        QTRY_VERIFY(f.snack()->isShowing());
        QVERIFY2(f.snack()->text().startsWith(snack), qPrintable(f.snack()->text()));
        // Still the first load only: a failed save must not fetch the list again.
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 1);
        // The last ten characters are the date. The day count before it changes with the day the
        // test runs, so it is left out.
        QCOMPARE(cardPart(card(), "expiryBadge").right(10), QStringLiteral("2030-01-02"));
    }

    void thePickerOpensInsideItsRange_data() {
        QTest::addColumn<QByteArray>("expiresAt");  // JSON; "today±N" texts are resolved
        QTest::addColumn<int>("initialYears");      // the initial day: today + years
        QTest::addColumn<int>("initialDays");       // …or today + days when years is 0
        QTest::newRow("no date: today") << QByteArray("null") << 0 << 0;
        // 800 days ago is more than two years back and before the calendar's first day, so the
        // selection moves up to that limit, today minus one year.
        QTest::newRow("two years past: one year ago today")
            << QByteArray(R"("today-800")") << -1 << 0;
        // 2000 days is more than five years ahead, so the selection stops at the last day allowed,
        // today plus three years.
        QTest::newRow("far ahead: three years from today")
            << QByteArray(R"("today+2000")") << 3 << 0;
        QTest::newRow("inside: the date itself") << QByteArray(R"("today+20")") << 0 << 20;
    }

    void thePickerOpensInsideItsRange() {
        QFETCH(QByteArray, expiresAt);
        QFETCH(int, initialYears);
        QFETCH(int, initialDays);
        Json value = parseJson(expiresAt);
        // Only strings are resolved, so "today+20" becomes a date while null reaches the record as
        // null.
        if (value.is_string()) value = toStd(resolveDate(toQString(value.get<std::string>())));
        openWith(Json::array({serverJson("s1", "a", "h", {{"expiresAt", value}})}));
        ExpiryDatePicker* picker = openPicker(openExpiryDialog());
        QCalendarWidget* calendar = picker->calendar();
        QCOMPARE(calendar->minimumDate(), today().addYears(-1));
        QCOMPARE(calendar->maximumDate(), today().addYears(3));
        // A year value other than zero decides alone. With zero the day offset counts, so 0 and 0
        // together mean today.
        const QDate expected =
            initialYears ? today().addYears(initialYears) : today().addDays(initialDays);
        QCOMPARE(calendar->selectedDate(), expected);
        // The picker is closed first, because it was opened from the expiry dialog. That dialog is
        // then found by name and closed as well, so no dialog is left open for the next row.
        picker->reject();
        QTRY_VERIFY(!HomeFixture::openDialog("expiryDatePicker"));
        HomeFixture::openDialog("expiryDialog")->reject();
    }

    void aSaveFinishingAfterThePageClosedShowsNothing() {
        // The reply is held back for 300 ms, which leaves time to close the page while the save is
        // still under way.
        f.backend->on("PATCH", "/workspaces/ws1/servers/s1",
                      StubReply::json({{"ok", true}}).after(300));
        openWith(Json::array({serverJson("s1", "a", "h", {{"expiresAt", "2030-01-02"}})}));
        QTest::mouseClick(openExpiryDialog()->clearButton(), Qt::LeftButton);
        // The request must have reached the backend before the page goes away; otherwise the test
        // would cover a save that was never sent.
        QTRY_COMPARE(f.backend->count("PATCH", "/workspaces/ws1/servers/s1"), 1);
        // Without a transition the old page is not kept for an animation. The next line waits
        // until it is really destroyed, not merely covered.
        f.window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        QSignalSpy requests(f.backend.get(), &StubBackend::requestReceived);
        // The spy starts after the PATCH was counted, so it reacts only to new requests. wait()
        // returns false if none arrives in 600 ms, twice the reply's delay, so the reply has come
        // in by then and has caused no reload.
        QVERIFY(!requests.wait(600));
        QVERIFY(!f.snack()->isShowing());
        QCOMPARE(f.backend->count("GET", serversPath("ws1")), 1);
    }

    // ---- the grid ----------------------------------------------------------------------------

    void theGridPicksItsColumnsByWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrow") << 700 << 2;
        // The rows at 999 and 1000 and at 1399 and 1400 pin the exact widths at which a column is
        // added. 2200 shows that it stops at four.
        QTest::newRow("999") << 999 << 2;
        QTest::newRow("1000") << 1000 << 3;
        QTest::newRow("1399") << 1399 << 3;
        QTest::newRow("1400") << 1400 << 4;
        QTest::newRow("wide") << 2200 << 4;
    }

    void theGridPicksItsColumnsByWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        ServerGrid grid;
        QList<Server> servers;
        // Nine servers give at least two rows even with four columns, which the checks on the
        // second row need.
        for (const Json& o : serverList(9)) servers.append(Server::fromJson(o));
        grid.resize(width, 900);
        grid.setServers(servers, "ws1");
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.columns(), columns);

        // Cards in the first row: that many, 20 px in, 16 px apart, 1.9 times as wide as high.
        QList<ServerCard*> cards = grid.visibleCards();
        // The card at index columns is the first of the second row. Its position shows both the
        // line break and the height of a row.
        QVERIFY(cards.size() >= columns + 1);
        for (int i = 0; i < columns; ++i) QCOMPARE(cards[i]->y(), ServerGrid::margin);
        QCOMPARE(cards[columns]->x(), ServerGrid::margin);
        QCOMPARE(cards[0]->x(), ServerGrid::margin);
        // For a width of 1000 and three columns this is (1000 - 40 - 32) / 3 = 309.3, and the
        // height is 309.3 / 1.9 = 162.8. The 2.0 keeps the division from dropping the fraction.
        const qreal cell =
            (width - 2.0 * ServerGrid::margin - ServerGrid::spacing * (columns - 1)) / columns;
        // Cards sit on whole pixels while the cell size is a fraction, so one pixel of difference
        // is allowed here and below.
        QVERIFY(qAbs(cards[0]->width() - cell) <= 1);
        QVERIFY(qAbs(cards[0]->height() - cell / ServerGrid::aspect) <= 1);
        QVERIFY(qAbs(cards[1]->x() - (ServerGrid::margin + cell + ServerGrid::spacing)) <= 1);
        QVERIFY(qAbs(cards[columns]->y() -
                     (ServerGrid::margin + cell / ServerGrid::aspect + ServerGrid::spacing)) <= 1);
    }

    // A filter hands the grid the same list with other positions: every cell shows exactly its
    // server, and a cell whose server stays is neither rebound nor repainted.
    void aFilterKeepsTheCardsOfServersStillShown_data() {
        QTest::addColumn<QList<int>>("before");  // empty: the whole list
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<bool>("scrolledToEnd");
        QList<int> evens, odds, reversed;
        for (int i = 0; i < 60; i += 2) evens << i;
        for (int i = 1; i < 60; i += 2) odds << i;
        for (int i = 59; i >= 0; --i) reversed << i;
        // Some cells keep their server even in a shortened list: position 0 stays in cell 0, while
        // cell 1 changes from server 1 to server 2.
        QTest::newRow("narrowing") << QList<int>{} << evens << false;
        QTest::newRow("widening") << evens << QList<int>{} << false;
        QTest::newRow("nothing in common") << evens << odds << false;
        QTest::newRow("reversed") << QList<int>{} << reversed << false;
        // The positions are out of order on purpose: the cells must follow the order given, 57, 3,
        // 58. The scroll position must also come back from the far end, as three cards fill one
        // row only.
        QTest::newRow("a few, scrolled far down") << QList<int>{} << QList<int>{57, 3, 58} << true;
        QTest::newRow("the same again") << odds << odds << false;
    }

    void aFilterKeepsTheCardsOfServersStillShown() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(bool, scrolledToEnd);
        QList<Server> servers;
        for (const Json& o : serverList(60)) servers.append(Server::fromJson(o));
        // An empty list in a row means no filter, which the grid takes as nullopt.
        const auto shownOf = [](const QList<int>& positions) {
            return positions.isEmpty() ? std::nullopt : std::optional<QList<int>>(positions);
        };
        ServerGrid grid;
        // 1264 lies between 1000 and 1400, so this grid has three columns.
        grid.resize(1264, 800);
        grid.setServers(servers, "ws1", shownOf(before));
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        if (scrolledToEnd) grid.scrollBar()->setValue(grid.scrollBar()->maximum());
        // Only cells with a card are noted, since cardAt() returns null for a cell outside the
        // view. These are the cells that may have to stay unpainted after the change.
        QHash<int, QString> before_;  // cell -> the id it showed
        for (int cell = 0; cell < grid.count(); ++cell) {
            if (grid.cardAt(cell)) before_.insert(cell, grid.serverAt(cell).id);
        }
        const int pool = grid.cardPoolSize();
        // Counts paint events for each card. Returning false passes the event on, so the cards are
        // still drawn as usual.
        struct Paints : QObject {
            QHash<QObject*, int> count;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++count[o];
                return false;
            }
        } paints;
        for (ServerCard* card : grid.findChildren<ServerCard*>()) card->installEventFilter(&paints);
        QCoreApplication::sendPostedEvents();  // anything still due is painted now
        // Painting left over from showing and scrolling the grid must not count against the change
        // made next.
        paints.count.clear();

        grid.setServers(servers, "ws1", shownOf(after));
        QCoreApplication::sendPostedEvents();  // the frame the change asks for
        QCoreApplication::sendPostedEvents();
        QCOMPARE(grid.count(), after.isEmpty() ? 60 : int(after.size()));
        const QList<ServerCard*> cards = grid.visibleCards();
        QVERIFY(!cards.isEmpty());
        for (int cell = 0; cell < grid.count(); ++cell) {
            ServerCard* card = grid.cardAt(cell);
            if (!card) continue;
            const Server& expected = grid.serverAt(cell);
            QCOMPARE(card->server().id, expected.id);
            QCOMPARE(cardPart(card, "serverName"), expected.name);
            QVERIFY(card->isVisible());
            // cellRect() is in the coordinates of the whole scrolled content. Subtracting the
            // scroll value gives the place in the grid widget, where the card's geometry is
            // measured.
            const QRectF r = grid.cellRect(cell).translated(0, -grid.scrollBar()->value());
            QCOMPARE(card->geometry().topLeft(), QPoint(qRound(r.left()), qRound(r.top())));
            // A cell that shows the same id as before must not have been painted since the counts
            // were cleared. A cell that had no card before has no entry in the hash and is not
            // held to this.
            if (before_.value(cell) == expected.id) QCOMPARE(paints.count.value(card), 0);
        }
        QCOMPARE(int(cards.size()),
                 int(std::count_if(cards.begin(), cards.end(),
                                   [](ServerCard* c) { return c->isVisible(); })));
        // No card left over on screen, none made for nothing.
        int shownCards = 0;
        // Goes through all child cards, including spare ones kept for reuse. A spare card left
        // visible would make this number larger than visibleCards().
        for (ServerCard* card : grid.findChildren<ServerCard*>()) shownCards += card->isVisible();
        QCOMPARE(shownCards, int(cards.size()));
        // The pool may grow only when more cards are in view than it held before; otherwise the
        // existing ones have to do.
        QVERIFY(grid.cardPoolSize() <= qMax(pool, int(cards.size())));
    }

    void theGridBuildsOnlyTheCardsInView() {
        QList<Server> servers;
        for (const Json& o : serverList(2000)) servers.append(Server::fromJson(o));
        ServerGrid grid;
        grid.resize(1264, 800);
        grid.setServers(servers, "ws1");
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const int inView = grid.cardPoolSize();
        // At 1264 px three columns make cells about 397 px wide and 209 px high, so rows start 225
        // px apart. Four of them, at 20, 245, 470 and 695, begin within the 800 px, which gives at
        // most 12 cards for 2000 servers.
        QVERIFY2(inView <= 4 * 3, qPrintable(QString::number(inView)));
        QCOMPARE(cardNames(&grid).first(), QStringLiteral("srv-0"));

        // Scrolled to the end: the last servers, with no more cards than before.
        grid.scrollBar()->setValue(grid.scrollBar()->maximum());
        QCOMPARE(cardNames(&grid).last(), QStringLiteral("srv-1999"));
        // A scroll position can cut a row at the top and another at the bottom, so one more row of
        // three cards is allowed.
        QVERIFY(grid.cardPoolSize() <= inView + 3);

        // A narrower list reuses the same cards; the scroll position stays inside it.
        grid.setServers(servers.mid(0, 5), "ws1");
        // The grid was scrolled to the far end of 2000 servers. The new list must still show from
        // its first server.
        QCOMPARE(cardNames(&grid), (QStringList{"srv-0", "srv-1", "srv-2", "srv-3", "srv-4"}));
        QVERIFY(grid.cardPoolSize() <= inView + 3);
        // Five servers make two rows, about 474 px with margins and gap, so they fit into 800 px
        // and there is nothing to scroll.
        QVERIFY(!grid.scrollBar()->isVisible());

        // The wheel scrolls a long list.
        grid.setServers(servers, "ws1");
        grid.scrollBar()->setValue(0);
        // An angle delta of -120 is one notch of a common wheel turned towards the user, which
        // scrolls down. The pixel delta is left empty, so the grid has to work from the angle.
        QWheelEvent wheel(QPointF(200, 200), grid.mapToGlobal(QPointF(200, 200)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&grid, &wheel);
        // sendEvent() delivers the event before it returns, so the new position can be checked
        // without waiting.
        QVERIFY(grid.scrollBar()->value() > 0);
    }
};

// Supplies main() with the application object that initTestCase() hands to the theme. The moc
// output is included after it because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestServerCards)
#include "test_server_cards.moc"
