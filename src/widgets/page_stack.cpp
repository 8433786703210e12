/*
 * Stacks pages as child widgets, the last entry of _pages on top, and animates one page per
 * navigation. Each navigation first ends a transition still running, then changes _pages, emits
 * currentChanged and calls _animate(). That stores the closing work in _finish, which runs when
 * the animation ends or is cut short: it puts the moving page at rest and calls _settle(), which
 * hides covered pages and deletes those in _leaving.
 */
#include "widgets/page_stack.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariantAnimation>

PageStack::PageStack(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageStack"));
}

PageStack::~PageStack() {
    // No transition may call back into a half-destroyed stack.
    if (_running) {
        _running->disconnect(this);
        _running->stop();
    }
    // Dropped without being run: the pages, leaving ones included, are children of the stack and
    // are deleted by QWidget's destructor.
    _finish = nullptr;
}

PageStack* PageStack::of(const QWidget* widget) {
    // The search starts at the parent, so a stack asking about itself gets the one around it, not
    // itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) return stack;
    }
    return nullptr;
}

QWidget* PageStack::current() const {
    // Null also when the top page was deleted elsewhere, as the entry stays in the list with an
    // empty pointer.
    return _pages.isEmpty() ? nullptr : _pages.last().page.data();
}

QList<QWidget*> PageStack::pages() const {
    QList<QWidget*> out;
    for (const Entry& e : _pages) {
        if (e.page) out.append(e.page);
    }
    return out;
}

void PageStack::_adopt(QWidget* page) {
    // setParent() hides the widget, so the show() below is needed even for a page that was visible
    // before.
    page->setParent(this);
    // Opaque, so a page sliding in over another never shows the one below through its gaps.
    page->setAutoFillBackground(true);
    page->setGeometry(rect());
    page->show();
    page->raise();
    // Focus returns to the child that last had it inside the page; a page without one takes it
    // itself.
    if (QWidget* focus = page->focusWidget()) {
        focus->setFocus(Qt::OtherFocusReason);
    } else {
        page->setFocus(Qt::OtherFocusReason);
    }
}

void PageStack::push(QWidget* page, PageTransition transition) {
    if (!page) return;
    finishTransition();
    // The transition is kept with the page so that pop() can play it in reverse.
    _pages.append({page, transition});
    _adopt(page);
    emit currentChanged(page);
    _animate(page, transition, true, [this] { _settle(); });
}

bool PageStack::pop() {
    finishTransition();
    if (_pages.size() < 2) return false;
    const Entry top = _pages.takeLast();
    QWidget* below = current();
    if (below) {
        below->setGeometry(rect());
        // The page below was hidden by _settle(), so it has to show before the top one starts to
        // fade; raise() then keeps the leaving page above it.
        below->show();
        if (top.page) top.page->raise();
    }
    if (top.page) {
        // Already out of _pages but still on screen: it must not take input while it fades.
        top.page->setEnabled(false);
        _leaving.append(top.page);
    }
    emit currentChanged(below);
    if (top.page) {
        _animate(top.page, top.transition, false, [this] { _settle(); });
    } else {
        _settle();
    }
    if (below) {
        if (QWidget* focus = below->focusWidget()) focus->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void PageStack::replaceAll(QWidget* page, PageTransition transition) {
    if (!page) return;
    finishTransition();
    for (const Entry& e : std::as_const(_pages)) {
        if (!e.page) continue;
        // Still drawn under the incoming page, but no longer answering the user.
        e.page->setEnabled(false);
        _leaving.append(e.page);
    }
    // From here the old pages live only in _leaving. Replacing three pages leaves three there and
    // depth() at 1 while the transition runs.
    _pages.clear();
    _pages.append({page, transition});
    _adopt(page);
    emit currentChanged(page);
    _animate(page, transition, true, [this] { _settle(); });
}

void PageStack::_settle() {
    for (const QPointer<QWidget>& page : std::as_const(_leaving)) {
        if (!page) continue;
        // Hidden now because deleteLater() waits for the event loop.
        page->hide();
        page->deleteLater();
    }
    _leaving.clear();
    // Only the top page is drawn; the ones below wait hidden until a pop shows them again.
    for (int i = 0; i + 1 < _pages.size(); ++i) {
        if (_pages[i].page) _pages[i].page->hide();
    }
}

void PageStack::_animate(QWidget* page, PageTransition transition, bool entering,
                         std::function<void()> done) {
    QPointer<QWidget> target(page);
    // Holds the page weakly, since it may be deleted while it moves; done() must run even then, or
    // the leaving pages would stay.
    _finish = [target, done = std::move(done)] {
        if (target) {
            target->setGraphicsEffect(nullptr);
            target->move(0, 0);
        }
        if (done) done();
    };
    if (transition.kind == PageTransition::Kind::none || transition.durationMs <= 0) {
        // The exchange empties _finish before the call, so it runs once even if the call leads
        // back into the stack. Without an animation everything is settled before _animate()
        // returns.
        if (auto finish = std::exchange(_finish, nullptr)) finish();
        return;
    }

    // The reverse of a transition runs the same curve backwards in time.
    const QEasingCurve curve(transition.kind == PageTransition::Kind::fadeSlide
                                 ? (entering ? QEasingCurve::OutCubic : QEasingCurve::InCubic)
                                 : QEasingCurve::Linear);
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(entering ? 0.0 : 1.0);
    page->setGraphicsEffect(effect);

    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(effect, "opacity", group);
    fade->setDuration(transition.durationMs);
    fade->setStartValue(entering ? 0.0 : 1.0);
    fade->setEndValue(entering ? 1.0 : 0.0);
    fade->setEasingCurve(curve);
    group->addAnimation(fade);

    if (transition.kind == PageTransition::Kind::fadeSlide) {
        // At a width of 1000 the offset is 30 pixels: an entering page runs from x = 30 to 0, a
        // leaving one from 0 to 30.
        const int offset = qRound(width() * slideFraction);
        auto* slide = new QVariantAnimation(group);
        slide->setDuration(transition.durationMs);
        slide->setStartValue(entering ? offset : 0);
        slide->setEndValue(entering ? 0 : offset);
        slide->setEasingCurve(curve);
        connect(slide, &QVariantAnimation::valueChanged, page, [target](const QVariant& x) {
            if (target) target->move(x.toInt(), 0);
        });
        page->move(entering ? offset : 0, 0);
        group->addAnimation(slide);
    }

    _running = group;
    connect(group, &QAbstractAnimation::finished, this, [this] {
        // Cleared first, so isAnimating() is already false for whatever the closing work calls.
        _running = nullptr;
        if (auto finish = std::exchange(_finish, nullptr)) finish();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void PageStack::finishTransition() {
    if (_running) {
        QAbstractAnimation* group = _running.data();
        // Cleared and disconnected before the stop, so the finished handler cannot run as well;
        // the closing work is done below instead.
        _running = nullptr;
        group->disconnect(this);
        group->stop();  // deleted when stopped
    }
    if (auto finish = std::exchange(_finish, nullptr)) finish();
}

void PageStack::resizeEvent(QResizeEvent*) {
    for (const Entry& e : std::as_const(_pages)) {
        // Only the size changes: setting the whole geometry would throw a sliding page back to x =
        // 0.
        if (e.page) e.page->resize(size());
    }
    for (const QPointer<QWidget>& page : std::as_const(_leaving)) {
        if (page) page->resize(size());
    }
}
