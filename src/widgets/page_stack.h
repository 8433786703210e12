#pragma once
// The page stack of a window: pages pushed over one another, popped, or all replaced at once.
//
// Pages reach their stack with PageStack::of(this): push a detail page, pop back, or replace
// everything (sign-in and sign-out). A page that is replaced or popped is deleted later, after
// its exit transition, so a page may call these from its own coroutine; it must not touch
// itself afterwards (its alive token ends when it is deleted).
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractAnimation;

struct PageTransition {
    enum class Kind { none, fade, fadeSlide };

    Kind kind = Kind::none;
    int durationMs = 0;

    // Fade while sliding in from 3 % of the width, ease-out cubic: a page opened from a list.
    static PageTransition slide() { return {Kind::fadeSlide, 240}; }
    // A plain fade (opened from the monitor wall or quick connect; 260 ms after sign-in).
    static PageTransition fade(int ms = 220) { return {Kind::fade, ms}; }
    static PageTransition none() { return {}; }
};

class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);
    ~PageStack() override;

    // The share of the width a sliding page starts from.
    static constexpr qreal slideFraction = 0.03;

    // Puts `page` on top; the stack takes ownership.
    void push(QWidget* page, PageTransition transition = PageTransition::slide());
    // Removes the top page with the reverse of the transition it came with; the page below
    // shows again. Never removes the last page; false when there is nothing to pop.
    bool pop();
    // Makes `page` the only page; the others stay visible under it until its transition ends
    // and are deleted then.
    void replaceAll(QWidget* page, PageTransition transition = PageTransition::fade());

    QWidget* current() const;
    int depth() const { return int(_pages.size()); }
    QList<QWidget*> pages() const;
    bool isAnimating() const { return !_running.isNull(); }
    // Jumps a running transition to its end (a new navigation never waits for the old one).
    void finishTransition();

    // The stack that holds `widget`, or null.
    static PageStack* of(const QWidget* widget);

Q_SIGNALS:
    // The top page changed (pushed, popped or replaced); emitted at the start of the transition.
    void currentChanged(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> page;
        PageTransition transition;
    };

    void _adopt(QWidget* page);
    void _animate(QWidget* page, PageTransition transition, bool entering,
                  std::function<void()> done);
    void _settle();

    QList<Entry> _pages;
    QList<QPointer<QWidget>> _leaving;  // replaced or popped, deleted when the transition ends
    QPointer<QAbstractAnimation> _running;
    std::function<void()> _finish;  // puts the moving page at rest and settles the stack
};
