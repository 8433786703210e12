#pragma once
// Shared by the hosting-panel tests: the bindings tab of server s1 in workspace w1, opened in a
// real window against the stand-in backend, and the small readers that say what it shows.
#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "pages/server/panels/panel_binding_dialog.h"
#include "pages/server/panels/panel_binding_panel.h"
#include "pages/server/panels/panel_overview_dialog.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/snack_bar.h"

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace panel_test {

inline const QString kRoot = QStringLiteral("/workspaces/w1/servers/s1/panel-bindings");
inline const QString kCandidate = kRoot + QStringLiteral("/test-candidate");

inline QString bindingPath(const QString& id, const QString& tail = QString()) {
    return kRoot + QLatin1Char('/') + id + tail;
}

// A binding as the backend sends it; tests change what they look at.
inline Json binding(const std::string& id, Json name = "面板一",
                    const std::string& url = "https://10.0.0.5:8888") {
    return {{"id", id},
            {"adapter", "bt"},
            {"name", std::move(name)},
            {"panelUrl", url},
            {"enabled", true},
            {"lastStatus", "ok"},
            {"apiKeyConfigured", true},
            {"apiKeyHint", "ab…yz"}};
}

// What a widget shows: a label's or a kit text's own text, else its accessible name.
inline QString shownText(QWidget* w) {
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* t = qobject_cast<KitText*>(w)) return t->text();
    if (auto* p = qobject_cast<KitPill*>(w)) return p->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return w->accessibleName();
}

// The texts of the visible widgets of that name under `within`, in tree order.
inline QStringList texts(QWidget* within, const QString& name) {
    QStringList out;
    for (QWidget* w : within->findChildren<QWidget*>(name)) {
        if (w->isVisibleTo(within->window())) out << shownText(w);
    }
    return out;
}

inline QString text(QWidget* within, const QString& name) {
    const QStringList all = texts(within, name);
    return all.isEmpty() ? QStringLiteral("<none>") : all.join(QLatin1Char('|'));
}

// The open dialog of that type (and title, when given), or null.
template <class T = QDialog>
T* openDialog(const QString& title = QString()) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<T*>(w);
        if (d && d->isVisible() && (title.isEmpty() || d->windowTitle() == title)) return d;
    }
    return nullptr;
}

inline QPushButton* buttonByText(QWidget* within, const QString& label) {
    for (QPushButton* b : within->findChildren<QPushButton*>()) {
        if (b->text() == label && b->isVisibleTo(within->window())) return b;
    }
    return nullptr;
}

inline void click(QWidget* w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QRect(QPoint(), w->size()).center());
}

// Types text as key events, one per character, so Chinese text arrives like typed text.
inline void typeText(QWidget* field, const QString& text) {
    field->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

inline void clearField(QLineEdit* field) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
}

inline QString snackText(QWidget* from) {
    SnackBarHost* host = SnackBarHost::of(from);
    return host && host->isShowing() ? host->text() : QString();
}

}  // namespace panel_test

// The window and the tab; each test opens the tab after scripting the backend.
class PanelFixture : public PageFixture {
protected:
    PanelBindingPanel* openPanel() {
        auto* panel = new PanelBindingPanel(QStringLiteral("w1"), QStringLiteral("s1"));
        _window->stack()->push(panel, PageTransition::none());
        return panel;
    }

    // Opens the tab with these bindings and waits for their cards; null when they never show.
    PanelBindingPanel* openWith(const Json& bindings) {
        _backend->on("GET", panel_test::kRoot, StubReply::json(bindings));
        PanelBindingPanel* panel = openPanel();
        const qsizetype expected = qsizetype(bindings.size());
        if (!QTest::qWaitFor(
                [&] { return cards(panel).size() == expected && !panel->isLoading(); }))
            return nullptr;
        return panel;
    }

    // The visible cards, in list order.
    static QList<QWidget*> cards(PanelBindingPanel* panel) {
        QList<QWidget*> out;
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("bindingCard"))) {
            if (w->isVisibleTo(panel->window())) out << w;
        }
        return out;
    }

    static QPushButton* action(QWidget* card, const char* name) {
        return card->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Which of the content views is on screen.
    static QString view(PanelBindingPanel* panel) {
        for (const char* name : {"panelLoading", "panelErrorHost", "panelEmpty", "panelList"}) {
            auto* w = panel->findChild<QWidget*>(QString::fromLatin1(name));
            if (w && w->isVisible()) return QString::fromLatin1(name);
        }
        return QStringLiteral("none");
    }

    void initWindow() {
        QVERIFY(startWindow({1100, 800}));
        QVERIFY(showWindow());
    }
};
