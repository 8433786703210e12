#pragma once
// The ops centre in a real window against the stand-in backend, and the look-ups its tests
// share: which view a tab shows, its buttons by label, the snack bar and open dialogs.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include "app/main_window.h"
#include "pages/ops/ops_center_page.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/mini_switch.h"
#include "widgets/snack_bar.h"

Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace ops_test {

inline const QString kWs = QStringLiteral("/workspaces/w1");

// The keys of a JSON object in their order.
inline QStringList keysOf(const Json& object) {
    QStringList keys;
    if (!object.is_object()) return keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

// Types any text, Chinese included, one key event a character.
inline void typeText(QWidget* target, const QString& text) {
    target->setFocus();
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

template <class T>
T* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) return d;
    }
    return nullptr;
}

inline QDialog* anyDialog() {
    return openDialog<QDialog>();
}

// Visible KitButtons under `root` with this label, in tree order.
inline QList<KitButton*> buttons(QWidget* root, const QString& label) {
    QList<KitButton*> out;
    for (KitButton* b : root->findChildren<KitButton*>())
        if (b->label() == label && b->isVisible()) out << b;
    return out;
}

inline KitButton* button(QWidget* root, const QString& label) {
    const QList<KitButton*> all = buttons(root, label);
    return all.isEmpty() ? nullptr : all.first();
}

inline QPushButton* pushButton(QWidget* root, const QString& text) {
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}

// "loading", "error", "empty" or "content": what the tab's body shows.
inline QString view(QWidget* tab) {
    const auto shows = [tab](auto* sample) {
        for (auto* w : tab->findChildren<std::remove_pointer_t<decltype(sample)>*>())
            if (w->isVisible()) return true;
        return false;
    };
    if (shows((KitLoading*)nullptr)) return QStringLiteral("loading");
    if (shows((KitError*)nullptr)) return QStringLiteral("error");
    if (shows((KitEmpty*)nullptr)) return QStringLiteral("empty");
    return QStringLiteral("content");
}

// The first visible child of a type (the bodies a tab replaced linger hidden for a moment).
template <class T>
T* visibleChild(QWidget* root, const QString& name = QString()) {
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// Every visible text under `root` (labels, KitTexts, pills), in tree order.
inline QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* t = qobject_cast<KitText*>(w)) out << t->text();
        if (auto* p = qobject_cast<KitPill*>(w)) out << p->text();
    }
    return out;
}

}  // namespace ops_test

class OpsFixture : public PageFixture {
protected:
    QPointer<OpsCenterPage> _page;

    void startOps() {
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
    }

    OpsCenterPage* openPage() {
        _page = new OpsCenterPage(QStringLiteral("w1"));
        _window->stack()->push(_page, PageTransition::none());
        return _page;
    }

    void selectTab(int index) { QTest::mouseClick(_page->tabButton(index), Qt::LeftButton); }

    SnackBarHost* snack() const { return _window->findChild<SnackBarHost*>(); }
    bool snackShows(const QString& text, SnackTone tone) const {
        SnackBarHost* host = snack();
        return host && host->isShowing() && host->text() == text && host->tone() == tone;
    }
    void clearSnack() {
        if (SnackBarHost* host = snack()) host->dismiss();
    }
};
