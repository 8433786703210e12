/*
 * Brings up the window, puts a firewall page on its stack and gives tests static helpers that
 * find, click and read widgets. A test calls start() before open(), because open() pushes onto the
 * window that start() creates. The readers turn tables, the snack bar and dialogs into plain
 * strings, colours or pointers that can be compared directly.
 */
#pragma once
// The firewall page of server s1 in workspace w1, in a real window against the stand-in
// backend, and what the tests read off it.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QtTest>

#include "firewall/firewall_fixtures.h"
#include "pages/server/firewall/firewall_page.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

namespace fx = firewall_fixtures;

// Lets Json and StubReply be columns of data-driven tests; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

inline const QString kRules = QStringLiteral("/workspaces/w1/servers/s1/firewall/rules");
inline const QString kStatus = QStringLiteral("/workspaces/w1/servers/s1/firewall/status");
inline const QString kSync = QStringLiteral("/workspaces/w1/servers/s1/firewall/sync");
inline const QString kThreats = QStringLiteral("/workspaces/w1/servers/s1/firewall/threats");
inline const QString kTraffic = QStringLiteral("/workspaces/w1/servers/s1/firewall/traffic");

class FirewallFixture : public PageFixture {
protected:
    FirewallPage* open() {
        auto* page = new FirewallPage(QStringLiteral("w1"), QStringLiteral("s1"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    bool start() {
        if (!startWindow({1280, 860})) return false;
        return showWindow();
    }

    template <class T = QWidget>
    static T* child(QWidget* within, const char* name) {
        return within->findChild<T*>(QString::fromLatin1(name));
    }

    // The widget of that name that is on screen now, or null.
    template <class T = QWidget>
    static T* shown(QWidget* within, const char* name) {
        // isVisible() is also false when an ancestor is hidden, so a same-named widget on a hidden
        // tab is passed over.
        for (T* w : within->findChildren<T*>(QString::fromLatin1(name)))
            if (w->isVisible()) return w;
        return nullptr;
    }

    static void click(QWidget* button) {
        // A failed QVERIFY here returns from click() only; the calling test is marked failed but
        // runs on.
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    static void clickTab(FirewallPage* page, int index) {
        click(page->findChild<QWidget*>(QStringLiteral("firewallTab-%1").arg(index)));
    }

    // What a table cell shows: a text cell's text, else the texts of the pills in it.
    static QString cellText(KitTableBase* table, int row, int column) {
        QWidget* cell = table->cellView(row, column);
        if (!cell) return QStringLiteral("<none>");
        if (auto* text = qobject_cast<KitText*>(cell)) return text->text();
        QStringList pills;
        if (auto* pill = qobject_cast<KitPill*>(cell)) pills << pill->text();
        for (auto* pill : cell->findChildren<KitPill*>()) pills << pill->text();
        for (auto* text : cell->findChildren<KitText*>()) pills << text->text();
        return pills.join(QLatin1Char('+'));
    }

    static QStringList rowTexts(KitTableBase* table, int row) {
        QStringList out;
        for (int c = 0; c < table->columnCount(); ++c) out << cellText(table, row, c);
        return out;
    }

    static QList<QColor> pillColors(KitTableBase* table, int row, int column) {
        QList<QColor> out;
        // findChildren() leaves out the cell itself, so a cell that is a pill is added separately,
        // in the order cellText() uses.
        QWidget* cell = table->cellView(row, column);
        if (auto* pill = qobject_cast<KitPill*>(cell)) out << pill->color();
        if (cell)
            for (auto* pill : cell->findChildren<KitPill*>()) out << pill->color();
        return out;
    }

    static QString snack(QWidget* page) {
        SnackBarHost* host = SnackBarHost::of(page);
        // A message no longer showing counts as none, so old text can't satisfy a test.
        return host && host->isShowing() ? host->text() : QString();
    }

    template <class T>
    static T* dialog(const char* name) {
        // Dialogs are windows of their own, so the search covers the whole application and not one
        // page.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<T*>(w);
                d && d->objectName() == QLatin1String(name) && d->isVisible())
                return d;
        }
        return nullptr;
    }
};
