#pragma once
// What the pages' long lists build, read through the list itself: which items have a card now,
// and the operator scrolling the list's area to bring an item into view.
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QtTest>
#include <functional>

#include "widgets/lazy_cards.h"

// How long a page may take to read and lay out a list of tens of thousands of items: a debug
// build with the sanitizers on a busy machine takes many seconds. The waits end as soon as
// what they wait for holds.
inline constexpr int kLongListWaitMs = 60000;

// The lazy list under `within` whose cards lie inside the scroll area named `areaName`.
inline LazyCardsBase* lazyListIn(QWidget* within, const QString& areaName) {
    auto* area = within->findChild<QAbstractScrollArea*>(areaName);
    return area ? area->findChild<LazyCardsBase*>() : nullptr;
}

// Drags the area's bar to the end, as often as the list's height changes meanwhile (cards
// measured other than reckoned, laid out a turn later), until the last item is built at the
// end of a list laid out at its height; false when it never is.
inline bool scrollToEnd(QAbstractScrollArea* area, LazyCardsBase* list) {
    QScrollBar* bar = area->verticalScrollBar();
    return QTest::qWaitFor([&] {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
        return list->height() == list->sizeHint().height() &&
               list->cardAt(list->count() - 1) != nullptr && bar->value() == bar->maximum();
    }, kLongListWaitMs);
}

// Waits until the list has built every card it builds for what is shown now. A placing
// spends a bounded time and leaves the rest to later turns of the event loop, and a busy
// machine needs more of them: cards read before then are only some of those in view.
inline bool waitUntilBuilt(const LazyCardsBase* list) {
    return list && QTest::qWaitFor([list] { return !list->isBuilding(); }, kLongListWaitMs);
}

// The built cards by what `key` reads off each (a name it shows, say).
inline QHash<QString, QPointer<QWidget>> cardsBy(LazyCardsBase* list,
                                                 const std::function<QString(QWidget*)>& key) {
    QHash<QString, QPointer<QWidget>> out;
    for (QWidget* card : list->builtCards()) out.insert(key(card), card);
    return out;
}
