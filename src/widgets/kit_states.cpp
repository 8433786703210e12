/*
 * Draws an indeterminate progress spinner and lays out the placeholder views shown in place of a
 * list: loading, failed and empty. Showing or hiding the spinner starts or stops a looping
 * animation, and its value alone decides each painted arc. The same running state answers screen
 * readers, who are told of a change once the animation has switched. The placeholder views are
 * columns of child widgets between two stretches, with their texts fixed at construction.
 */
#include "widgets/kit_states.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"

namespace {

// A column centred both ways in the space the parent gives.
QVBoxLayout* centredColumn(QWidget* owner) {
    // Only the stretch above the content is added here. The caller must add an equal one after its
    // last widget, or the content sinks to the bottom instead of sitting in the middle.
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    return column;
}

// A spinner tells screen readers it stands for work under way: busy while it turns.
class SpinnerAccessible : public QAccessibleWidget {
public:
    explicit SpinnerAccessible(KitSpinner* spinner)
        : QAccessibleWidget(spinner, QAccessible::ProgressBar) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = static_cast<KitSpinner*>(widget())->isSpinning();
        return s;
    }
};

// Qt offers each installed factory the class name and then those of its base classes, so a
// subclass of the spinner matches too. Returning null lets the search go on.
QAccessibleInterface* spinnerAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("KitSpinner") && object && object->isWidgetType())
        return new SpinnerAccessible(static_cast<KitSpinner*>(object));
    return nullptr;
}

// The event carries which flags changed, not their new values, so busy is set for a start and a
// stop alike. The new value comes from state(), so call this only after the animation has
// switched.
void tellBusyChanged(KitSpinner* spinner) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(spinner, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

// ---- KitSpinner ------------------------------------------------------------------------------

KitSpinner::KitSpinner(int size, qreal stroke, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent),
      _stroke(stroke),
      _color(color.value_or(AppTheme::teal())),
      _turn(new QVariantAnimation(this)) {
    // A function-local static runs its initialiser once, so the first spinner installs the factory
    // and later ones do not add it again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(spinnerAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFixedSize(size, size);
    // Clicks on the spinner reach the widget beneath it, such as a button it is laid over.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn->setStartValue(0.0);
    _turn->setEndValue(1.0);
    _turn->setDuration(1400);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void KitSpinner::setColor(const QColor& color) {
    _color = color;
    update();
}

bool KitSpinner::isSpinning() const {
    return _turn->state() == QAbstractAnimation::Running;
}

void KitSpinner::showEvent(QShowEvent* event) {
    _turn->start();
    QWidget::showEvent(event);
    tellBusyChanged(this);
}

void KitSpinner::hideEvent(QHideEvent* event) {
    _turn->stop();
    QWidget::hideEvent(event);
    tellBusyChanged(this);
}

void KitSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = _turn->currentValue().toReal();
    // The arc grows and shrinks while the whole turns, as an indeterminate spinner does.
    const qreal sweep = 30 + 240 * qAbs(qSin(M_PI * t));
    // Two whole turns per cycle bring the start angle back to where it began, and the sweep is 30
    // degrees at both ends, so the loop has no visible jump. At t = 0.5 the sweep peaks at 270
    // degrees.
    const qreal start = -t * 720.0;
    // Half the pen's width falls outside the arc's path, so the box shrinks by that plus half a
    // pixel to avoid clipping: a stroke of 2.5 gives 1.75.
    const qreal inset = _stroke / 2 + 0.5;
    p.setPen(QPen(_color, _stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt takes arc angles in sixteenths of a degree, counterclockwise when positive; the negative
    // values make it run clockwise.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), int(start * 16),
              int(-sweep * 16));
}

// ---- KitLoading ------------------------------------------------------------------------------

KitLoading::KitLoading(const QString& message, QWidget* parent)
    : QWidget(parent), _message(message) {
    auto* column = centredColumn(this);
    auto* spinner = new KitSpinner(30, 2.5, AppTheme::teal(), this);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(centredLabel(message, 13, AppTheme::muted(), this));
    column->addStretch(1);
    setAccessibleName(message);
}

// ---- KitError --------------------------------------------------------------------------------

KitError::KitError(const QString& message, std::function<void()> onRetry, QWidget* parent)
    : QWidget(parent), _onRetry(std::move(onRetry)) {
    auto* column = centredColumn(this);
    column->addWidget(
        new KitIconView(KitIcon::CloudOff, AppTheme::alpha(AppTheme::rose(), 0.8), 40, this), 0,
        Qt::AlignHCenter);
    column->addSpacing(12);
    _message = centredLabel(message, 13.5, AppTheme::textSecondary(), this);
    _message->setContentsMargins(32, 0, 32, 0);
    column->addWidget(_message);
    column->addSpacing(16);
    _retry = new QPushButton(kitQIcon(KitIcon::Refresh, AppTheme::inkOnTeal(), 17),
                             QStringLiteral("重试"), this);
    _retry->setIconSize(QSize(17, 17));
    _retry->setCursor(Qt::PointingHandCursor);
    connect(_retry, &QPushButton::clicked, this, [this] {
        // Calls a copy, so the callable outlives the call even if the retry replaces and destroys
        // this view. An empty function is skipped.
        if (auto retry = _onRetry) retry();
    });
    column->addWidget(_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

QString KitError::message() const {
    return _message->text();
}

// ---- KitEmpty --------------------------------------------------------------------------------

KitEmpty::KitEmpty(KitIcon icon, const QString& title, std::optional<QString> subtitle,
                   QWidget* parent)
    : QWidget(parent) {
    auto* column = centredColumn(this);
    column->addWidget(new KitIconView(icon, AppTheme::muted(), 40, this), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    _title = centredLabel(title, 14, AppTheme::textSecondary(), this);
    column->addWidget(_title);
    // Without a subtitle neither the gap nor the label is made, and `_subtitle` stays null, which
    // subtitle() reports as no value. An empty string still counts as given.
    if (subtitle) {
        column->addSpacing(6);
        _subtitle = centredLabel(*subtitle, 12, AppTheme::muted(), this);
        _subtitle->setContentsMargins(40, 0, 40, 0);
        column->addWidget(_subtitle);
    }
    column->addStretch(1);
}

QString KitEmpty::title() const {
    return _title->text();
}

std::optional<QString> KitEmpty::subtitle() const {
    if (!_subtitle) return std::nullopt;
    return _subtitle->text();
}
