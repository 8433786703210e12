// The overview dialog, opened from a card of the bindings tab with the stand-in backend's
// answer: the system figures, the sites, the certificates with their expiry colours, and each
// section's own failure.
#include <QScrollArea>
#include <QScrollBar>

#include "panel_fixture.h"

using namespace panel_test;

namespace {

// The envelope of a section that was fetched: "ok" beside its "data". A failed section has "ok"
// false and an "error" instead.
Json okSection(Json data) {
    return {{"ok", true}, {"data", std::move(data)}};
}

// Sites and certificates hold their rows one level deeper than the system figures, under "list"
// inside "data".
Json listSection(Json list) {
    return okSection({{"list", std::move(list)}});
}

// A complete answer in which each section succeeds. The other tests replace or erase single parts
// of it, so that a difference in the dialog comes from the part they changed. The LL suffix makes
// the byte counts 64-bit: 500 * 1024 * 1024 * 1024 is 536870912000, too large for a 32-bit int.
Json fullOverview() {
    return {
        {"system", okSection({{"hostname", "bt-host"},
                              {"os", "CentOS 7.9"},
                              {"panelVersion", "8.0.5"},
                              {"cpuPercent", 42},
                              {"memUsedBytes", 2LL * 1024 * 1024 * 1024},
                              {"memTotalBytes", 8LL * 1024 * 1024 * 1024},
                              {"diskTotalBytes", 500LL * 1024 * 1024 * 1024}})},
        {"sites", listSection(Json::array(
                      {{{"name", "shop.example.com"}, {"rootPath", "/www/wwwroot/shop"}},
                       {{"name", "<b>old</b>"}, {"rootPath", "/www/old"}, {"enabled", false}}}))},
        {"certificates",
         listSection(Json::array(
             {{{"domains", {"a.example", "b.example"}}, {"issuer", "R3"}, {"daysLeft", 40}}}))},
        {"checkedAt", "2024-05-06T07:08:09Z"}};
}

// Reads the system section as "label=value" lines, pairing the two kinds of text by their
// position. A section that shows its failure instead of figures has no such texts and gives an
// empty list.
QStringList kv(QWidget* dialog) {
    QStringList out;
    QWidget* section = dialog->findChild<QWidget*>("systemSection");
    const QStringList labels = texts(section, "kvLabel");
    const QStringList values = texts(section, "kvValue");
    for (int i = 0; i < labels.size() && i < values.size(); ++i)
        out << labels[i] + QLatin1Char('=') + values[i];
    return out;
}

}  // namespace

// The tests open the dialog the way a user does, through a card's button, and then read its
// widgets by object name. openOverview() does the opening and returns null when a step fails, so
// each caller checks the result before using it.
class TestPanelOverview : public PanelFixture {
    Q_OBJECT

    PanelOverviewDialog* openOverview(const Json& overview, const Json& record = binding("a")) {
        PanelBindingPanel* panel = openWith(Json::array({record}));
        if (!panel) return nullptr;
        // The path is fixed to the id "a", so a record passed in must have that id or its request
        // will not meet this answer.
        _backend->on("GET", bindingPath("a", "/overview"), StubReply::json(overview));
        QTest::mouseClick(action(cards(panel).first(), "bindingOverview"), Qt::LeftButton);
        PanelOverviewDialog* dialog = nullptr;
        // The QTRY macros leave the function with a plain return, which does not compile in one
        // that returns a pointer. The wait is therefore written out, and a timeout is reported as
        // null.
        if (!QTest::qWaitFor(
                [&] { return (dialog = openDialog<PanelOverviewDialog>()) != nullptr; }))
            return nullptr;
        return dialog;
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() { initWindow(); }
    void cleanup() { stopWindow(); }

    void showsAllThreeSections() {
        PanelOverviewDialog* dialog = openOverview(fullOverview());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("面板概览 · 面板一"));
        QCOMPARE(texts(dialog, "sectionTitle"), (QStringList{"系统", "站点", "证书"}));
        // The figures are formatted on the way: 42 becomes "42.0%", memory is used against total,
        // and the disk row is the total alone.
        QCOMPARE(kv(dialog), (QStringList{"主机名=bt-host", "系统=CentOS 7.9", "面板版本=8.0.5",
                                          "CPU=42.0%", "内存=2.00 GB / 8.00 GB", "磁盘=500 GB"}));
        // The rows are built on demand and may appear after the dialog itself, so the first look
        // at each list waits. The paths after it belong to the same rows and need no waiting.
        QTRY_COMPARE(texts(dialog, "siteName"), (QStringList{"shop.example.com", "<b>old</b>"}));
        QCOMPARE(texts(dialog, "sitePath"), (QStringList{"/www/wwwroot/shop", "/www/old"}));
        QList<QColor> siteColors;
        for (auto* icon : dialog->findChildren<KitIconView*>("siteIcon"))
            siteColors << icon->color();
        // The first site has no "enabled" field and still gets the green icon, so a missing flag
        // reads as enabled. Only the explicit false turns the icon grey.
        QCOMPARE(siteColors, (QList<QColor>{AppTheme::green(), AppTheme::muted()}));
        QTRY_COMPARE(texts(dialog, "certLabel"), QStringList{"a.example / b.example"});
        QCOMPARE(texts(dialog, "certDays"), QStringList{"剩 40 天"});
        QVERIFY(texts(dialog, "sectionError").isEmpty());
        QCOMPARE(text(dialog, "overviewCheckedAt"),
                 QStringLiteral("拉取时间 ") + formatStamp(Json("2024-05-06T07:08:09Z")));
        // The expected text above comes from formatStamp() itself. Should that routine hand its
        // input back unchanged, the comparison would still hold, so the raw stamp is ruled out
        // separately.
        QVERIFY(text(dialog, "overviewCheckedAt") !=
                QStringLiteral("拉取时间 2024-05-06T07:08:09Z"));
        QCOMPARE(dialog->findChild<QWidget*>("overviewScroll")->size(), QSize(620, 480));
    }

    // The rows sit on the borders between colours: below 0 is expired and rose, 0 to 14 is amber,
    // 15 and more is green, and no figure at all is grey. For an expired certificate the text
    // drops the sign, so -3 reads "已过期 3 天".
    void certificatesTakeTheirExpiryColour_data() {
        QTest::addColumn<Json>("cert");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QColor>("color");
        const Json base = {{"domains", {"x.example"}}, {"issuer", "Let's Encrypt"}};
        // A null argument leaves the key out of the record altogether, so the "unknown expiry" row
        // tests a missing field and not a stored null.
        auto with = [&](Json daysLeft) {
            Json c = base;
            if (!daysLeft.is_null()) c["daysLeft"] = daysLeft;
            return c;
        };
        QTest::newRow("expired 3 days ago") << with(-3) << "x.example"
                                            << "已过期 3 天" << AppTheme::rose();
        QTest::newRow("expires today") << with(0) << "x.example"
                                       << "剩 0 天" << AppTheme::amber();
        QTest::newRow("14 days: still a warning") << with(14) << "x.example"
                                                  << "剩 14 天" << AppTheme::amber();
        QTest::newRow("15 days: fine") << with(15) << "x.example"
                                       << "剩 15 天" << AppTheme::green();
        QTest::newRow("unknown expiry") << with(nullptr) << "x.example"
                                        << "到期时间未知" << AppTheme::muted();
        // With no domains to join, the label falls back to the issuer.
        QTest::newRow("no domains: the issuer")
            << Json{{"domains", Json::array()}, {"issuer", "ZeroSSL"}, {"daysLeft", 90}}
            << "ZeroSSL"
            << "剩 90 天" << AppTheme::green();
    }

    void certificatesTakeTheirExpiryColour() {
        QFETCH(Json, cert);
        QFETCH(QString, label);
        QFETCH(QString, days);
        QFETCH(QColor, color);
        Json overview = fullOverview();
        // The list holds this one certificate, so findChild(), which returns the first match, can
        // only mean its widgets.
        overview["certificates"] = listSection(Json::array({cert}));
        PanelOverviewDialog* dialog = openOverview(overview);
        QVERIFY(dialog);
        QTRY_COMPARE(texts(dialog, "certLabel"), QStringList{label});
        QCOMPARE(texts(dialog, "certDays"), QStringList{days});
        QCOMPARE(dialog->findChild<KitText*>("certDays")->color(), color);
        QCOMPARE(dialog->findChild<KitIconView*>("certIcon")->color(), color);
    }

    void missingFiguresShowADash_data() {
        QTest::addColumn<Json>("system");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("all missing")
            << Json::object()
            << QStringList{"主机名=—", "系统=—", "面板版本=—", "CPU=—", "内存=—", "磁盘=—"};
        // Memory needs both figures, so a total without the used part gives a dash. A number sent
        // as text is still read, and 7.25, which binary holds exactly, pins that a tie rounds up
        // to 7.3.
        QTest::newRow("only the memory total, cpu as text")
            << Json{{"hostname", "h"}, {"cpuPercent", "7.25"}, {"memTotalBytes", 1024}}
            << QStringList{"主机名=h", "系统=—", "面板版本=—", "CPU=7.3%", "内存=—", "磁盘=—"};
        // Zero is a measured value and must not be taken for a missing one, as a plain truth test
        // on the number would do.
        QTest::newRow("zeros are figures")
            << Json{{"cpuPercent", 0},
                    {"memUsedBytes", 0},
                    {"memTotalBytes", 0},
                    {"diskTotalBytes", 0}}
            << QStringList{"主机名=—", "系统=—",         "面板版本=—",
                           "CPU=0.0%", "内存=0 B / 0 B", "磁盘=0 B"};
    }

    void missingFiguresShowADash() {
        QFETCH(Json, system);
        QFETCH(QStringList, rows);
        Json overview = fullOverview();
        overview["system"] = okSection(system);
        PanelOverviewDialog* dialog = openOverview(overview);
        QVERIFY(dialog);
        QCOMPARE(kv(dialog), rows);
    }

    // One test body serves both lists. The row gives the key in the answer, the section's widget,
    // the row widgets to count and the text widgets to read.
    void longListsBuildOnlyTheRowsInView_data() {
        QTest::addColumn<QString>("sectionKey");
        QTest::addColumn<QString>("sectionName");
        QTest::addColumn<QString>("rowName");
        QTest::addColumn<QString>("textName");
        QTest::newRow("sites") << "sites"
                               << "sitesSection"
                               << "siteRow"
                               << "siteName";
        QTest::newRow("certificates") << "certificates"
                                      << "certsSection"
                                      << "certRow"
                                      << "certLabel";
    }

    void longListsBuildOnlyTheRowsInView() {
        QFETCH(QString, sectionKey);
        QFETCH(QString, sectionName);
        QFETCH(QString, rowName);
        QFETCH(QString, textName);
        // A panel that hosts thousands of sites, or holds thousands of certificates.
        constexpr int kRows = 20000;
        Json list = Json::array();
        for (int i = 0; i < kRows; ++i) {
            // The number in the name is the row's position in the list, so the texts on screen
            // reveal which part of the list is in view.
            const std::string name = "item-" + std::to_string(i);
            // The name becomes the site's name or the certificate's only domain, so either label
            // shows exactly "item-<i>".
            list.push_back(sectionKey == u"sites"
                               ? Json{{"name", name}, {"rootPath", "/www/" + name}}
                               : Json{{"domains", {name}}, {"daysLeft", 30}});
        }
        Json overview = fullOverview();
        overview[sectionKey.toStdString()] = listSection(list);
        PanelOverviewDialog* dialog = openOverview(overview);
        QVERIFY(dialog);
        auto* area = dialog->findChild<QScrollArea*>("overviewScroll");
        QWidget* section = dialog->findChild<QWidget*>(sectionName);
        // The rows a user sees: "item-<first>" on without a gap; -1 when they are not such a
        // run of at least five.
        QStringList shown;
        // Rows that are built but scrolled out of view have an empty visible region and are
        // skipped. mid(5) cuts off "item-", so if the first text is "item-100", the sixth must be
        // "item-105". The texts stay in shown, declared outside, for the end check and the failure
        // messages.
        const auto firstShown = [&] {
            shown.clear();
            for (auto* t : section->findChildren<KitText*>(textName))
                if (t->isVisible() && !t->visibleRegion().isEmpty()) shown << t->text();
            if (shown.size() < 5) return -1;
            const int first = shown.first().mid(5).toInt();
            for (int i = 0; i < shown.size(); ++i)
                if (shown[i] != QStringLiteral("item-%1").arg(first + i)) return -1;
            return first;
        };
        // Counts the rows that exist, in view or not. This must stay small however many the list
        // has; 200 is a loose limit against 20000.
        const auto built = [&] { return section->findChildren<QWidget*>(rowName).size(); };
        // Where the section lies as the dialog opens is where it stays: the rows not built yet
        // are reckoned at their height.
        const int sectionTop = section->y();
        // The sites come first in the dialog; the certificates are scrolled to.
        const auto atTheTop = [&] {
            // The macro below calls this again on each try, so the scroll position is set anew in
            // case the layout has moved since.
            area->verticalScrollBar()->setValue(section->y());
            return firstShown() == 0;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(atTheTop(), qPrintable(shown.join(u' ')), 60000);
        QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        // The end of the section at the foot of the view, as often as the rows measured on
        // the way move it.
        const auto atTheEnd = [&] {
            // QRect::bottom() is the last line inside the rectangle, so 1 is added to get the
            // edge. A section from 100 with a height of 1000 has bottom() 1099; with a view 480
            // high the bar goes to 1100 - 480 = 620, which puts the section's end at the foot of
            // the view.
            area->verticalScrollBar()->setValue(section->geometry().bottom() + 1 -
                                                area->viewport()->height());
            // The run must reach the last row: 12 texts starting at 19988 give 20000. Testing for
            // -1 first keeps a broken run from counting.
            return firstShown() >= 0 && firstShown() + shown.size() == kRows;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(atTheEnd(), qPrintable(shown.join(u' ')), 60000);
        QTRY_VERIFY2(built() < 200, qPrintable(QString::number(built())));
        QCOMPARE(section->y(), sectionTop);
    }

    void eachSectionShowsItsOwnFailure() {
        Json overview = fullOverview();
        // The angle brackets check that the reason is shown literally and not parsed as a tag.
        overview["sites"] = {{"ok", false}, {"error", "站点接口 <403>"}};
        // An empty reason is not the same as none: it gets the dialog's own wording, while the
        // erased system section gets the default from the records.
        overview["certificates"] = {{"ok", false}, {"error", ""}};
        overview.erase("system");
        PanelOverviewDialog* dialog = openOverview(overview);
        QVERIFY(dialog);
        // A missing section reads as failed with the records' default reason.
        QCOMPARE(texts(dialog->findChild<QWidget*>("systemSection"), "sectionError"),
                 QStringList{"未知错误"});
        QCOMPARE(texts(dialog->findChild<QWidget*>("sitesSection"), "sectionError"),
                 QStringList{"站点接口 <403>"});
        QCOMPARE(texts(dialog->findChild<QWidget*>("certsSection"), "sectionError"),
                 QStringList{"这一段没取到"});
        auto* error = dialog->findChild<QLabel*>("sectionError");
        QCOMPARE(error->textFormat(), Qt::PlainText);
        QCOMPARE(error->palette().color(QPalette::WindowText), AppTheme::rose());
        // A failed section shows its reason in place of its content, not above rows of dashes.
        QVERIFY(kv(dialog).isEmpty());
        QVERIFY(texts(dialog, "siteName").isEmpty());
    }

    void emptyListsSaySo() {
        Json overview = fullOverview();
        overview["sites"] = listSection(Json::array());
        overview["certificates"] = okSection(nullptr);  // no data reads as an empty list
        PanelOverviewDialog* dialog = openOverview(overview);
        QVERIFY(dialog);
        QCOMPARE(texts(dialog, "sectionEmpty"),
                 (QStringList{"这个面板上没有站点", "没有证书记录"}));
        // The system section is untouched by the two empty lists and still has its six rows.
        QCOMPARE(kv(dialog).size(), 6);
    }

    // A null name and an empty one both lead to the panel's URL in the title. A time that cannot
    // be read as one is shown as it came, and without any time only the prefix remains.
    void titleAndFetchTime_data() {
        QTest::addColumn<Json>("name");
        QTest::addColumn<Json>("checkedAt");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fetched");
        QTest::newRow("no name, no time") << Json() << Json() << "面板概览 · https://10.0.0.5:8888"
                                          << "拉取时间 ";
        QTest::newRow("empty name, a text that is no time")
            << Json("") << Json("刚刚") << "面板概览 · https://10.0.0.5:8888"
            << "拉取时间 刚刚";
    }

    void titleAndFetchTime() {
        QFETCH(Json, name);
        QFETCH(Json, checkedAt);
        QFETCH(QString, title);
        QFETCH(QString, fetched);
        Json overview = fullOverview();
        // A null time stands for a missing key, so it is erased here. A null name is passed on to
        // binding() as it is.
        if (checkedAt.is_null())
            overview.erase("checkedAt");
        else
            overview["checkedAt"] = checkedAt;
        PanelOverviewDialog* dialog = openOverview(overview, binding("a", name));
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->findChild<QLabel*>("overviewCheckedAt")->text(), fetched);
    }

    void textRoutines() {
        QCOMPARE(certDaysText(-1), QStringLiteral("已过期 1 天"));
        // The value is rounded to one decimal, which may carry it up to a full hundred.
        QCOMPARE(panelCpuText(99.95), QStringLiteral("100.0%"));
        // NaN counts as no figure and gives the dash, not a printed "nan".
        QCOMPARE(panelCpuText(std::nan("")), QStringLiteral("—"));
        QCOMPARE(panelMemText(std::nullopt, 10), QStringLiteral("—"));
        // 1536 / 1024 is 1.5 and 2048 / 1024 is 2, each written with two decimals and its own
        // unit.
        QCOMPARE(panelMemText(1536, 2048), QStringLiteral("1.50 KB / 2.00 KB"));
    }
};

QTEST_MAIN(TestPanelOverview)
#include "test_panel_overview.moc"
