/*
 * Builds the pieces of a chat view and keeps its scroll position at the newest entry. The free
 * functions return widgets without a parent, so the caller has to place them, or change layouts
 * and fields handed to them. ScrollToEnd is driven by the scroll bar's signals: user actions set
 * _follows, while range changes and start() lead to _toEnd(), which animates the bar.
 */
#include "pages/server/ai/chat_parts.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"

namespace chat_parts {

void Box::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(_border ? QPen(*_border, 1) : QPen(Qt::NoPen));
    p.setBrush(_fill);
    p.drawRoundedRect(hairlineRect(rect()), _radius, _radius);
}

QWidget* messageBubble(const QString& text, const QString& name, int maxWidth) {
    auto* bubble = new Box(AppTheme::alpha(AppTheme::teal(), 0.14),
                           AppTheme::alpha(AppTheme::teal(), 0.35), 14);
    bubble->setMaximumWidth(maxWidth);
    auto* inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(14, 10, 14, 10);
    auto* label = plainLabel(text, 13.5, AppTheme::textPrimary());
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(label);
    return bubble;
}

QWidget* progressRow(const QString& text, const QString& name, int verticalMargin) {
    auto* row = new QWidget;
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, verticalMargin, 4, verticalMargin);
    layout->setSpacing(10);
    layout->addWidget(new KitSpinner(16, 2));
    layout->addWidget(plainLabel(text, 13, AppTheme::textSecondary()));
    layout->addStretch(1);
    row->setAccessibleName(text);
    return row;
}

QScrollArea* conversationScroll(const QString& name) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    // The content takes the viewport's width, so long text wraps and growth shows up as a larger
    // vertical range.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return scroll;
}

ScrollToEnd::ScrollToEnd(QScrollArea* scroll, QStackedWidget* stack, int durationMs,
                         QObject* parent)
    : QObject(parent), _scroll(scroll), _stack(stack), _animation(new QVariantAnimation(this)) {
    _animation->setDuration(durationMs);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    QScrollBar* bar = _scroll->verticalScrollBar();
    // setValue() doesn't emit actionTriggered, so the animation's own steps never alter _follows.
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [bar](const QVariant& v) { bar->setValue(v.toInt()); });
    // Only the operator's own moves (wheel, keys, the bar) decide whether the view follows;
    // the position they lead to is already set when this is heard.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int) {
        // A running animation would overwrite the operator's move on its next step.
        _animation->stop();
        _follows = bar->sliderPosition() >= bar->maximum();
    });
    // Entries take their height over several frames: each growth moves the end again. A view
    // that shrinks to where the operator is (a taller window) puts them at the end.
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar] {
        // At value 300, a maximum falling from 500 to 300 resumes following. The >= also covers a
        // value not yet clamped to the new maximum.
        if (!_follows && bar->value() >= bar->maximum()) _follows = true;
        if (_follows) _toEnd();
    });
}

void ScrollToEnd::start() {
    // Waits for the event loop, so the caller can finish adding the entry first; the timer is
    // dropped if this object is destroyed.
    QTimer::singleShot(0, this, [this] {
        if (!_follows) return;
        // Lays the content out now, so the bar's maximum can include the new entry. The content
        // widget must have a layout.
        if (QWidget* w = _scroll->widget()) w->layout()->activate();
        _toEnd();
    });
}

void ScrollToEnd::_toEnd() {
    if (_stack->currentWidget() != _scroll) return;
    QScrollBar* bar = _scroll->verticalScrollBar();
    if (_animation->state() == QAbstractAnimation::Running) {
        // Growth during a run only moves the target, say from 400 to 520; restarting would begin
        // the easing again each time.
        _animation->setEndValue(bar->maximum());
        return;
    }
    if (bar->value() == bar->maximum()) return;
    _animation->setStartValue(bar->value());
    _animation->setEndValue(bar->maximum());
    _animation->start();
}

void fitLines(QPlainTextEdit* field, int maxLines) {
    auto fit = [field, maxLines] {
        // With maxLines 6, nine lines give the height of six, and an empty field still gets one.
        const int lines = qBound(1, field->document()->lineCount(), maxLines);
        field->setFixedHeight(lines * field->fontMetrics().lineSpacing() + 26);
    };
    QObject::connect(field, &QPlainTextEdit::textChanged, field, fit);
    // Sets the first height, since textChanged comes only with a later edit.
    fit();
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* it = layout->takeAt(0)) {
        if (QWidget* w = it->widget()) w->deleteLater();
        // Deleting the item leaves its widget alive until the deferred deletion.
        delete it;
    }
}

// The first views.size() items of `list` must match `views` in order. Replacing index 1 inserts
// `fresh` there, pushes the old view to 2, then removes it.
void putView(QVBoxLayout* list, QList<QWidget*>& views, int index, QWidget* fresh) {
    if (index < views.size()) {
        QWidget* old = views[index];
        list->insertWidget(index, fresh);
        list->removeWidget(old);
        // Out of the layout the old view is still a child, and would stay painted until its
        // deletion.
        old->hide();
        old->deleteLater();
        views[index] = fresh;
    } else {
        // Inserting at this position keeps anything after the views, such as a stretch, last.
        list->insertWidget(int(views.size()), fresh);
        views.append(fresh);
    }
}

}  // namespace chat_parts
