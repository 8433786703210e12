#pragma once
// What the alerts and monitors page tests share: typing like a user, the dialog that is open,
// the snack bar's text and which of a page's views is on screen.
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QtTest>

#include "app/main_window.h"
#include "widgets/snack_bar.h"

// Types text as key events, one per character, so Chinese text arrives like typed text.
inline void typeInto(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }
}

// The visible dialog of type T (and object name, when given), or null.
template <class T = QDialog>
T* openDialog(const QString& name = QString()) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<T*>(w);
        if (d && d->isVisible() && (name.isEmpty() || d->objectName() == name)) return d;
    }
    return nullptr;
}

// The button of `dialog` that reads `text`.
inline QPushButton* dialogButton(QWidget* dialog, const QString& text) {
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// The plain texts of a dialog's labels.
inline QStringList labelTexts(QWidget* within) {
    QStringList out;
    for (auto* l : within->findChildren<QLabel*>()) out << l->text();
    return out;
}

// Which of `names` is the visible view of `page`.
inline QString shownView(QWidget* page, const QStringList& names) {
    for (const QString& name : names) {
        auto* view = page->findChild<QWidget*>(name);
        if (view && view->isVisible()) return name;
    }
    return QStringLiteral("none");
}

inline QString snackText(MainWindow* window) {
    SnackBarHost* host = window->snackBar();
    return host && host->isShowing() ? host->text() : QString();
}
