#pragma once
// What the five tabs of the ops centre share: the frame of a list tab (tool bar over a body
// that is rebuilt at every redraw), and the filter chip that the tabs and their dialogs use.
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/errors.h"
#include "pages/page_support.h"
#include "widgets/clamped_text.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_controls.h"
#include "widgets/lazy_cards.h"

class QFont;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A tab of the ops centre: a tool bar and, below it, the body of its current state. The page
// creates a tab when it is selected and deletes it when another one is; results that arrive
// later find the tab's life ended and change nothing.
class OpsTab : public QWidget {
    Q_OBJECT
public:
    const QString& workspaceId() const { return _workspaceId; }
    KitToolbar* toolbar() const { return _toolbar; }
    QWidget* body() const { return _body; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& error() const { return _error; }

protected:
    OpsTab(QString workspaceId, QWidget* parent);

    // Redraws the tab from its state.
    virtual void _render() = 0;
    // Loads the tab's list afresh.
    virtual QCoro::Task<> _load() = 0;

    // One load of the tab's list: the loading view while it runs, then `items` or the error
    // view with `failurePrefix` and the reason. Nothing changes once the tab is gone.
    template <class T>
    QCoro::Task<> _loadList(QList<T>& items, std::function<QCoro::Task<QList<T>>()> fetch,
                            QString failurePrefix) {
        const auto alive = _life.watch();
        _loading = true;
        _error.reset();
        _render();
        std::exception_ptr failure;
        QList<T> fetched;
        try {
            fetched = co_await fetch();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) co_return;
        _loading = false;
        if (failure)
            _error = failurePrefix + errorText(failure);
        else
            items = std::move(fetched);
        _render();
    }

    // Sends one change of the list: a failure is told in a rose snack bar and the list stays
    // as it is; a success reloads the list.
    QCoro::Task<> _changeThenReload(std::function<QCoro::Task<>()> send);

    // Replaces the body. The old one is deleted later: the click that led here may still be
    // running inside one of its buttons. A body given to _keepBody is only hidden, to be
    // shown again later.
    void _setBody(QWidget* body);
    void _keepBody(QWidget* body);
    // A snack bar on this tab's window; `error` gives it the rose look of a failure.
    void _snack(const QString& text, bool error = false) const;
    // "共 " + count + suffix, the tool bar's count line.
    static QString countText(qsizetype count, const QString& suffix);

    const QString _workspaceId;
    KitToolbar* _toolbar;
    PageLife _life;
    bool _loading = true;
    std::optional<QString> _error;

private:
    QVBoxLayout* _column;
    QWidget* _body = nullptr;
    QPointer<QWidget> _kept;
};

// A vertically scrolling column of cards with 16 px around and 10 px between them, built as
// they scroll into view. A tab makes a new list for every view it shows, so no card is kept.
QScrollArea* opsCardArea(LazyCardsBase* cards, const QString& objectName);

template <class Item>
QScrollArea* opsCardList(const QList<Item>& items, std::function<QWidget*(const Item&)> card,
                         const QString& objectName) {
    auto* cards =
        new LazyCards<Item>([](const Item& item) { return item.id; },
                            [](const Item&, const Item&) { return false; }, std::move(card));
    cards->setItems(items);
    return opsCardArea(cards, objectName);
}

// A selectable chip with a label: teal while selected.
class FilterChip : public HoverButton {
    Q_OBJECT
public:
    FilterChip(const QString& label, bool selected, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
