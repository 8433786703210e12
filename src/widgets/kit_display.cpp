/*
 * Lays out and paints the kit's text line, card, pill, meter and stat tile. The widgets with text
 * keep the string as given next to a MarkedText built from it; measuring, eliding, painting and
 * the accessible name all use the MarkedText, so a setter has to renew both together. Setters that
 * change a text also call updateGeometry(), because the size hint depends on it, while colour
 * setters only repaint. Elided lines are worked out on demand from the current width and are not
 * stored, so a resize leaves nothing stale.
 */
#include "widgets/kit_display.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/paint_support.h"
#include "widgets/shown_text.h"

namespace {

// Empty parts are dropped before joining, so a missing one leaves no double blank: "CPU", "" and
// "5 %" become "CPU 5 %".
QString joined(std::initializer_list<QString> parts) {
    QStringList out;
    for (const QString& p : parts) {
        if (!p.isEmpty()) out << p;
    }
    return out.join(QLatin1Char(' '));
}

}  // namespace

// ---- KitText ---------------------------------------------------------------------------------

KitText::KitText(const QString& text, const QFont& font, const QColor& color,
                 Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), _text(text), _shown(text), _color(color), _alignment(alignment) {
    setFont(font);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The width may shrink below the hint, and shownLine() then cuts the text; the height stays at
    // one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Only what can show is laid out, elided or read out: text() still gives the whole text.
    setAccessibleName(_shown.text());
}

void KitText::setText(const QString& text) {
    // Comparing a huge text with itself is only cheap while both share their data.
    if (text.isSharedWith(_text) || text == _text) return;
    _text = text;
    _shown = MarkedText(text);
    setAccessibleName(_shown.text());
    updateGeometry();
    update();
}

void KitText::setColor(const QColor& color) {
    _color = color;
    update();
}

MarkedText KitText::shownLine() const {
    // Cuts the full shown text afresh on each call, so widening the widget brings the lost
    // characters back.
    return _shown.elided(QFontMetricsF(font()), width());
}

QSize KitText::sizeHint() const {
    const QFontMetricsF fm(font());
    // Rounded up plus one spare pixel: an advance of 80.2 gives 82, so the text fits whole at its
    // hinted width.
    return {int(std::ceil(fm.horizontalAdvance(_shown.text()))) + 1, int(std::ceil(fm.height()))};
}

QSize KitText::minimumSizeHint() const {
    // A minimum width of 0 lets a layout squeeze the line instead of forcing its window wider.
    return {0, sizeHint().height()};
}

void KitText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_color);
    p.setFont(font());
    shownLine().draw(p, QRectF(rect()), int(_alignment));
}

// ---- KitCard ---------------------------------------------------------------------------------

KitCard::KitCard(QWidget* child, QMargins padding, QMargins margin, QWidget* parent)
    : QWidget(parent), _padding(padding), _margin(margin) {
    auto* layout = new QVBoxLayout(this);
    // The layout keeps the child clear of both spaces: padding 14 all round with a bottom margin
    // of 12 gives 14, 14, 14 and 26.
    layout->setContentsMargins(margin + padding);
    layout->setSpacing(0);
    // Has to follow the creation of the layout, which setChild() reaches through layout(). A null
    // child leaves the card empty.
    setChild(child);
}

void KitCard::setChild(QWidget* child) {
    // Without this return, setting the current child again would schedule the deletion of the
    // widget being kept.
    if (_child == child) return;
    if (_child) {
        layout()->removeWidget(_child);
        // Deletion waits for the event loop, so a signal handler of the old child may itself call
        // setChild().
        _child->deleteLater();
    }
    _child = child;
    if (_child) layout()->addWidget(_child);
}

void KitCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(AppTheme::surface());
    // Only the margin is taken off, so the padding lies inside the painted box and the margin
    // stays unpainted.
    p.drawRoundedRect(hairlineRect(rect().marginsRemoved(_margin)), radius, radius);
}

// ---- KitPill ---------------------------------------------------------------------------------

KitPill::KitPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), _text(text), _shown(text), _color(color) {
    setFont(AppTheme::font(11, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(_shown.text());
}

void KitPill::setText(const QString& text) {
    _text = text;
    _shown = MarkedText(text);
    setAccessibleName(_shown.text());
    updateGeometry();
    update();
}

void KitPill::setColor(const QColor& color) {
    _color = color;
    update();
}

// A text 30.4 wide and 14 high gives 31 + 16 + 2 = 49 by 14 + 4 + 2 = 20.
QSize KitPill::sizeHint() const {
    const QFontMetricsF fm(font());
    // Padding 8 x 2 inside a 1-pixel border.
    return {int(std::ceil(fm.horizontalAdvance(_shown.text()))) + 2 * 8 + 2,
            int(std::ceil(fm.height())) + 2 * 2 + 2};
}

void KitPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = hairlineRect(rect());
    // Half the height makes the ends full half circles; the limit of 20 matters only for a box
    // taller than 40.
    const qreal r = qMin<qreal>(20, box.height() / 2);
    p.setPen(QPen(AppTheme::alpha(_color, 0.45), 1));
    p.setBrush(AppTheme::alpha(_color, 0.14));
    p.drawRoundedRect(box, r, r);
    p.setPen(_color);
    // A painter opened on a widget starts with that widget's font, the one sizeHint() measured
    // with.
    _shown.draw(p, QRectF(rect()), Qt::AlignCenter);
}

// ---- KitMeter --------------------------------------------------------------------------------

KitMeter::KitMeter(double value, const QColor& color, qreal width, QWidget* parent)
    : QWidget(parent), _value(value), _color(color) {
    // A negative width becomes 0. Here height is the class constant 5, which hides
    // QWidget::height().
    setFixedSize(qMax(0, qRound(width)), height);
    _updateAccessibleName();
}

qreal KitMeter::fillFraction(double value) {
    // NaN has no order, so it is answered before the clamp. Otherwise 130 gives 1, -5 gives 0 and
    // 25 gives 0.25.
    if (std::isnan(value)) return 0;
    return qBound(0.0, value, 100.0) / 100.0;
}

void KitMeter::setValue(double value) {
    _value = value;
    _updateAccessibleName();
    update();
}

void KitMeter::setColor(const QColor& color) {
    _color = color;
    update();
}

void KitMeter::_updateAccessibleName() {
    // Built from the clamped share, so the name matches the bar: 37.6 reads "38%" and 130 reads
    // "100%".
    setAccessibleName(QString::number(qRound(fraction() * 100)) + QLatin1Char('%'));
}

void KitMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal r = qMin<qreal>(3, track.height() / 2);
    p.setBrush(AppTheme::divider());
    p.drawRoundedRect(track, r, r);
    const qreal filled = track.width() * fraction();
    // A share of 0 leaves just the empty track. At 25 % a track 120 wide gets a fill of 30.
    if (filled <= 0) return;
    p.setBrush(_color);
    p.drawRoundedRect(QRectF(track.left(), track.top(), filled, track.height()), r, r);
}

// ---- KitTile ---------------------------------------------------------------------------------

namespace {

constexpr int kTilePadH = 12;
constexpr int kTilePadV = 10;
constexpr int kTileSquare = 32;
constexpr int kTileGap = 10;

// The label and the sub line share this font. Measuring, eliding and painting all fetch it here,
// so they agree.
QFont tileLabelFont() {
    return AppTheme::font(10.5);
}
QFont tileValueFont() {
    return AppTheme::font(16, QFont::DemiBold);
}

}  // namespace

KitTile::KitTile(KitIcon icon, const QString& label, const QString& value,
                 std::optional<QString> sub, const QColor& color, qreal minWidth, QWidget* parent)
    : QWidget(parent),
      _icon(icon),
      _label(label),
      _value(value),
      _sub(std::move(sub)),
      _color(color),
      _minWidth(minWidth) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _changed();
}

void KitTile::setValue(const QString& value) {
    _value = value;
    _changed();
}

void KitTile::setSub(std::optional<QString> sub) {
    _sub = std::move(sub);
    _changed();
}

void KitTile::setLabel(const QString& label) {
    _label = label;
    _changed();
}

void KitTile::setColor(const QColor& color) {
    _color = color;
    update();
}

// The setters for label, value and sub all end here, so the shown forms, the accessible name and
// the size stay in step. The name holds the uncut texts.
void KitTile::_changed() {
    _shownLabel = MarkedText(_label);
    _shownValue = MarkedText(_value);
    // No sub and an empty sub differ: an empty one still takes up a line in sizeHint() and
    // paintEvent().
    _shownSub = _sub ? std::optional<MarkedText>(MarkedText(*_sub)) : std::nullopt;
    setAccessibleName(joined(
        {_shownLabel.text(), _shownValue.text(), _shownSub ? _shownSub->text() : QString()}));
    updateGeometry();
    update();
}

int KitTile::_textWidth() const {
    // What is left beside the square: a tile 150 wide has 150 - 24 - 32 - 10 = 84 for text. Below
    // 66 the result is held at 0.
    return qMax(0, width() - 2 * kTilePadH - kTileSquare - kTileGap);
}

MarkedText KitTile::shownValueLine() const {
    return _shownValue.elided(QFontMetricsF(tileValueFont()), _textWidth());
}

std::optional<MarkedText> KitTile::shownSubLine() const {
    if (!_shownSub) return std::nullopt;
    return _shownSub->elided(QFontMetricsF(tileLabelFont()), _textWidth());
}

std::optional<QString> KitTile::shownSub() const {
    const auto sub = shownSubLine();
    return sub ? std::optional<QString>(sub->text()) : std::nullopt;
}

QSize KitTile::sizeHint() const {
    const QFontMetricsF small(tileLabelFont());
    const QFontMetricsF big(tileValueFont());
    qreal column = small.height() + 2 + big.height();
    qreal textWidth = qMax(small.horizontalAdvance(_shownLabel.text()),
                           big.horizontalAdvance(_shownValue.text()));
    if (_shownSub) {
        column += small.height();
        textWidth = qMax(textWidth, small.horizontalAdvance(_shownSub->text()));
    }
    // With line heights 13 and 20 the column is 13 + 2 + 20 = 35, or 48 with a sub, so the tile is
    // 55 or 68 high. The square sets the height only when the column is under 32.
    const int h = int(std::ceil(qMax<qreal>(kTileSquare, column))) + 2 * kTilePadV;
    const int w = int(std::ceil(textWidth)) + 2 * kTilePadH + kTileSquare + kTileGap;
    return {qMax(w, int(std::ceil(_minWidth))), h};
}

QSize KitTile::minimumSizeHint() const {
    // Can be narrower than the texts need; the lines are then elided to _textWidth().
    return {int(std::ceil(_minWidth)), sizeHint().height()};
}

void KitTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(AppTheme::surface());
    p.drawRoundedRect(hairlineRect(rect()), 12, 12);

    const QRectF square(kTilePadH, (height() - kTileSquare) / 2.0, kTileSquare, kTileSquare);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::alpha(_color, 0.13));
    p.drawRoundedRect(square, 9, 9);
    // The 16-pixel icon is centred in the square: the square spans x 12 to 44, the icon 20 to 36.
    paintKitIcon(p, QRectF(square.center() - QPointF(8, 8), QSizeF(16, 16)), _icon, _color);

    const QFontMetricsF small(tileLabelFont());
    const QFontMetricsF big(tileValueFont());
    // Has to add up the same heights as sizeHint(), or the lines would sit off centre. _sub and
    // _shownSub are set or empty together after _changed(), so the space matches the lines drawn.
    qreal column = small.height() + 2 + big.height() + (_sub ? small.height() : 0);
    const qreal x = square.right() + kTileGap;
    const qreal w = _textWidth();
    qreal y = (height() - column) / 2.0;

    p.setFont(tileLabelFont());
    p.setPen(AppTheme::muted());
    _shownLabel.elided(small, w).draw(p, QRectF(x, y, w, small.height()),
                                      Qt::AlignLeft | Qt::AlignVCenter);
    y += small.height() + 2;
    p.setFont(tileValueFont());
    p.setPen(AppTheme::textPrimary());
    shownValueLine().draw(p, QRectF(x, y, w, big.height()), Qt::AlignLeft | Qt::AlignVCenter);
    y += big.height();
    if (const auto sub = shownSubLine()) {
        p.setFont(tileLabelFont());
        p.setPen(AppTheme::muted());
        sub->draw(p, QRectF(x, y, w, small.height()), Qt::AlignLeft | Qt::AlignVCenter);
    }
}
