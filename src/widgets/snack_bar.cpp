/*
 * Shows one message at a time in a child widget laid over its window, sized to the text and hidden
 * by a single-shot timer. showSnack() finds the host by walking up from the calling widget, and
 * showMessage() stores the colours, sets the text, places the bar and starts the timer. While the
 * bar is visible, an event filter on the window and on the widgets marked with keepClear() places
 * it again when they change.
 */
#include "widgets/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "theme/app_theme.h"
#include "widgets/shown_label.h"

namespace {

constexpr int kMaxWidth = 560;
constexpr int kMinWidth = 240;
constexpr int kSideGap = 24;
constexpr int kBottomGap = 24;
constexpr int kPadH = 16;
constexpr int kPadV = 12;
// Between the bar and a widget it keeps clear of.
constexpr int kClearGap = 12;
constexpr char kKeepClear[] = "snackKeepsClear";

// A widget that never had the property set returns an invalid QVariant, which reads as false.
bool keepsClear(const QObject* o) {
    return o->property(kKeepClear).toBool();
}

}  // namespace

SnackBarHost::SnackBarHost(QWidget* window)
    : QWidget(window), _label(new ShownLabel(QString(), this)), _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("snackBar"));
    // _place() relies on word wrap: heightForWidth() gives the wrapped height only with it on.
    _label->setWordWrap(true);
    _label->setFont(AppTheme::font(14));
    // A message only informs: a click meant for what lies under it gets there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &SnackBarHost::dismiss);
    if (window) window->installEventFilter(this);
    hide();
}

void SnackBarHost::showMessage(const QString& text, int durationMs, SnackTone tone,
                               std::optional<QColor> textColor) {
    _tone = tone;
    _textColor = std::move(textColor);
    // Messages name backend records ("已删除 " and a file name): their marks show.
    _label->setShownText(text);
    // The parameter hides the method of the same name, hence this->; the method reads _textColor,
    // so that has to be stored first.
    AppTheme::setTextColor(_label, this->textColor());
    setAccessibleName(_label->text());
    // Placing measures the label, so it comes after the new text is set and before the bar
    // appears.
    _place();
    raise();
    QWidget::show();
    update();
    // Starting a running timer restarts it, so a replacing message gets its full time. Zero or
    // less hides the bar on the next pass of the event loop.
    _timer->start(qMax(0, durationMs));
}

void SnackBarHost::dismiss() {
    _timer->stop();
    hide();
}

QString SnackBarHost::text() const {
    return _label->text();
}

QColor SnackBarHost::background() const {
    if (_tone == SnackTone::error) return AppTheme::alpha(AppTheme::rose(), 0.92);
    return AppTheme::dark().snackBar.background;
}

QColor SnackBarHost::textColor() const {
    return _textColor.value_or(AppTheme::dark().snackBar.foreground);
}

SnackBarHost* SnackBarHost::of(const QWidget* widget) {
    // A dialog is a window of its own without a host: its messages go to the window below it.
    for (const QWidget* w = widget; w;) {
        const QWidget* window = w->window();
        if (auto* host = window->findChild<SnackBarHost*>()) return host;
        w = window->parentWidget();
    }
    return nullptr;
}

void SnackBarHost::_place() {
    QWidget* host = parentWidget();
    if (!host) return;
    const int available = qMax(120, host->width() - 2 * kSideGap);
    const int natural = _label->fontMetrics().horizontalAdvance(_label->text()) + 2 * kPadH + 2;
    // In a host 1000 wide, text of 300 px gives 300 + 32 + 2 = 334, while 900 px is held to 560
    // and wraps at 528. A host 200 wide leaves 152, which wins over kMinWidth.
    const int w = std::min({kMaxWidth, available, qMax(kMinWidth, natural)});
    const int textWidth = w - 2 * kPadH;
    const int textHeight = qMax(_label->heightForWidth(textWidth), _label->fontMetrics().height());
    const int h = textHeight + 2 * kPadV;
    _label->setGeometry(kPadH, kPadV, textWidth, textHeight);
    QRect bar((host->width() - w) / 2, host->height() - h - kBottomGap, w, h);
    _watched.removeIf([](const QPointer<QWidget>& gone) { return gone.isNull(); });
    for (QWidget* clear : host->findChildren<QWidget*>()) {
        if (!keepsClear(clear)) continue;
        // Followed while the bar shows: a field that grows moves the bar with it.
        if (!_watched.contains(clear)) {
            // Hidden widgets are followed too, before the visibility check below, so that showing
            // one later moves the bar. The _watched list keeps a widget from being added twice.
            clear->installEventFilter(this);
            _watched.append(clear);
        }
        if (!clear->isVisible()) continue;
        const QRect area(clear->mapTo(host, QPoint(0, 0)), clear->size());
        // With the area's top at 500 the bar's last row becomes 487, leaving rows 488 to 499 free.
        // The lower limit h - 1 keeps the bar's top from going above the host.
        if (bar.intersects(area)) bar.moveBottom(qMax(h - 1, area.top() - kClearGap - 1));
    }
    setGeometry(bar);
}

void SnackBarHost::keepClear(QWidget* widget) {
    widget->setProperty(kKeepClear, true);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (isVisible() && watched != parentWidget() && keepsClear(watched)) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                _place();
                break;
            default:
                break;
        }
    }
    if (watched == parentWidget() && isVisible()) {
        if (event->type() == QEvent::Resize) _place();
        // Pages pushed while a message shows must not cover it.
        if (event->type() == QEvent::ChildAdded) QTimer::singleShot(0, this, [this] { raise(); });
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*) {
    const ThemeData::SnackBarTheme theme = AppTheme::dark().snackBar;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(theme.borderColor, theme.borderWidth));
    p.setBrush(background());
    // The half-pixel inset keeps a 1 px border on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.radius, theme.radius);
}

void showSnack(const QWidget* from, const QString& text, int durationMs, SnackTone tone,
               std::optional<QColor> textColor) {
    if (SnackBarHost* host = SnackBarHost::of(from))
        host->showMessage(text, durationMs, tone, std::move(textColor));
}
