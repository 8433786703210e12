/*
 * Sizes and paints the tool bar band, its buttons and the search field with AppTheme colours and
 * fonts. A KitButton holds only its state: paintEvent() asks foreground(), border() and
 * background() for the colours at each paint, so a setter stores its value and requests a repaint.
 * The label also drives sizeHint(), which has to use the same measures as the painting. Button and
 * search field keep their callback in a member that can be swapped at any time, and their signal
 * handlers run a copy of it.
 */
#include "widgets/kit_controls.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/paint_support.h"

// ---- KitToolbar ------------------------------------------------------------------------------

KitToolbar::KitToolbar(const QList<QWidget*>& children, QWidget* parent) : QWidget(parent) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 10, 16, 10 + 1);  // the last pixel is the bottom line
    _row->setSpacing(8);
    for (QWidget* child : children) addWidget(child);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void KitToolbar::addWidget(QWidget* child) {
    // A null child is skipped. Any other is reparented to the bar by the layout, so the bar
    // deletes it.
    if (child) _row->addWidget(child);
}

QWidget* KitToolbar::gap() {
    // Made without a parent: the caller owns it until addWidget() puts it in a bar. Next to
    // KitButtons, whose width is Fixed, its Expanding policy takes the spare width.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    return spacer;
}

void KitToolbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::alpha(AppTheme::surface(), 0.55));
    // Drawn after the band so that it covers the last pixel row: in a bar 40 high that is y = 39.
    p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::outline());
}

// ---- KitButton -------------------------------------------------------------------------------

namespace {

constexpr int kButtonPadH = 10;
constexpr int kButtonPadV = 8;
constexpr int kButtonIcon = 16;
constexpr int kButtonIconGap = 6;
constexpr qreal kButtonRadius = 9;

}  // namespace

KitButton::KitButton(KitIcon icon, const QString& label, std::function<void()> onPressed,
                     bool active, std::optional<QColor> color, QWidget* parent)
    : HoverButton(parent), _icon(icon), _active(active), _color(std::move(color)) {
    setFont(AppTheme::font(12.5, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setLabel(label);
    setOnPressed(std::move(onPressed));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Copied first: the action may replace this button's action, or the button itself.
        if (auto action = _onPressed) action();
    });
}

void KitButton::setLabel(const QString& label) {
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void KitButton::setIcon(KitIcon icon) {
    _icon = icon;
    update();
}

void KitButton::setActive(bool active) {
    _active = active;
    update();
}

void KitButton::setOnPressed(std::function<void()> onPressed) {
    _onPressed = std::move(onPressed);
    // An empty std::function tests false, so the enabled state follows directly from having an
    // action.
    setEnabled(bool(_onPressed));
    setCursor(_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QColor KitButton::accent() const {
    return _color.value_or(AppTheme::teal());
}

void KitButton::setColor(std::optional<QColor> color) {
    _color = std::move(color);
    update();
}

QColor KitButton::foreground() const {
    // Disabled is tested first, so an active button without an action is dimmed as well.
    if (!isEnabled()) return AppTheme::alpha(AppTheme::textPrimary(), 0.38);
    return _active ? accent() : AppTheme::textSecondary();
}

QColor KitButton::border() const {
    // Looks at _active alone: an active button that is disabled keeps its accent border but loses
    // the tint from background().
    return _active ? AppTheme::alpha(accent(), 0.5) : AppTheme::outline();
}

QColor KitButton::background() const {
    if (_active && isEnabled()) return AppTheme::alpha(accent(), 0.10);
    return Qt::transparent;
}

QSize KitButton::sizeHint() const {
    const QFontMetricsF fm(font());
    const int textWidth = int(std::ceil(fm.horizontalAdvance(text())));
    // A label 41.3 wide rounds up to 42, and 20 + 16 + 6 + 42 gives 84. Without a label the gap
    // goes too, which leaves 36.
    const int w =
        2 * kButtonPadH + kButtonIcon + (text().isEmpty() ? 0 : kButtonIconGap + textWidth);
    const int h = 2 * kButtonPadV + qMax(kButtonIcon, int(std::ceil(fm.height())));
    return {w, h};
}

void KitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = hairlineRect(rect());
    const QColor fg = foreground();
    p.setPen(QPen(border(), 1));
    p.setBrush(background());
    p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
    // A second wash over the same box, on top of the background. Focus counts like hovering, so a
    // keyboard user sees which button is current; pressing doubles the strength.
    if (isEnabled() && (isDown() || isHovered() || hasFocus())) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(_active ? accent() : AppTheme::textSecondary(),
                                   isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(box, kButtonRadius, kButtonRadius);
    }

    const QFontMetricsF fm(font());
    // Unlike in sizeHint(), textWidth includes the gap here. At width 84 a 41.3 wide label makes
    // the content 63.3 wide, so x starts at 10.35.
    const qreal textWidth = text().isEmpty() ? 0 : kButtonIconGap + fm.horizontalAdvance(text());
    const qreal contentWidth = kButtonIcon + textWidth;
    qreal x = (width() - contentWidth) / 2.0;
    paintKitIcon(p, QRectF(x, (height() - kButtonIcon) / 2.0, kButtonIcon, kButtonIcon), _icon, fg);
    if (!text().isEmpty()) {
        x += kButtonIcon + kButtonIconGap;
        p.setPen(fg);
        p.setFont(font());
        p.drawText(QRectF(x, 0, width() - x, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

// ---- KitSearch -------------------------------------------------------------------------------

KitSearch::KitSearch(const QString& hint, qreal width,
                     std::function<void(const QString&)> onChanged, QWidget* parent)
    : QLineEdit(parent), _onChanged(std::move(onChanged)) {
    setPlaceholderText(hint);
    setFixedWidth(qRound(width));
    setFont(AppTheme::font(13));
    addAction(kitQIcon(KitIcon::Search, AppTheme::muted(), 17), QLineEdit::LeadingPosition);
    // Dense: 10 above and below, no inner margin beside the glyph; the focused border is one
    // pixel wider, so the padding gives that pixel back.
    setStyleSheet(
        QStringLiteral("QLineEdit { padding: 10px 8px 10px 0px; }"
                       " QLineEdit:focus { padding: 9px 7px 9px 0px; }"));
    // The handler calls a copy, so the running function stays alive even if it calls
    // setOnChanged() on this field.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (auto changed = _onChanged) changed(text);
    });
}

void KitSearch::setOnChanged(std::function<void(const QString&)> onChanged) {
    _onChanged = std::move(onChanged);
}
