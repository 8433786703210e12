/*
 * Paints the small widgets of the alert views and puts together the form parts used in dialogs.
 * The painted widgets keep their icon, colour and text as fields and draw from them in
 * paintEvent(), with sizes either fixed in the constructor or, for the chip, worked out from its
 * text. choiceBox() and choiceValue() belong together: one stores a value behind each label, the
 * other reads the chosen one back.
 */
#include "pages/alerts/alerts_widgets.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"

namespace {

// sizeHint() and paintEvent() both build on these, so the space asked for and the space drawn in
// stay equal.
constexpr int kChipIcon = 15;
constexpr int kChipPadH = 12;
constexpr int kChipGap = 6;
constexpr int kChipHeight = 30;

}  // namespace

// ---- StatChip --------------------------------------------------------------------------------

StatChip::StatChip(KitIcon icon, const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), _icon(icon), _text(text), _color(color) {
    // Set on the widget so that the text is measured and painted in the same font.
    setFont(AppTheme::font(12.5, 600));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatChip::setText(const QString& text) {
    // Unchanged text, common on a quiet reload, costs neither a new layout nor a repaint.
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    // The width depends on the text, so the layout has to ask for the size again.
    updateGeometry();
    update();
}

QSize StatChip::sizeHint() const {
    const qreal textWidth = QFontMetricsF(font()).horizontalAdvance(_text);
    // The fixed part is 24 + 15 + 6 = 45 px. Text 40.2 px wide gives 85.2, rounded up to 86 so the
    // last letter is not cut.
    return {int(std::ceil(kChipPadH * 2 + kChipIcon + kChipGap + textWidth)), kChipHeight};
}

void StatChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = hairlineRect(rect());
    p.setPen(QPen(AppTheme::alpha(_color, 0.30), 1));
    p.setBrush(AppTheme::alpha(_color, 0.09));
    // At a height of 30 px half the box is well under 20, so the ends come out as half circles.
    const qreal radius = std::min<qreal>(20, box.height() / 2);
    p.drawRoundedRect(box, radius, radius);
    const qreal top = (height() - kChipIcon) / 2.0;
    paintKitIcon(p, QRectF(kChipPadH, top, kChipIcon, kChipIcon), _icon, _color);
    p.setPen(_color);
    p.setFont(font());
    // The text starts at 12 + 15 + 6 = 33 px; taking 45 off the width leaves the same 12 px free
    // on the right.
    const QRectF textRect(kChipPadH + kChipIcon + kChipGap, 0,
                          width() - (kChipPadH * 2 + kChipIcon + kChipGap), height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, _text);
}

// ---- IconButton ------------------------------------------------------------------------------

IconButton::IconButton(KitIcon icon, const QString& tooltip, const QColor& color, int size,
                       QWidget* parent)
    : HoverButton(parent), _icon(icon), _color(color) {
    setToolTip(tooltip);
    // Only an icon is painted, so the tooltip also serves as the name for screen readers.
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(size, size);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    if (enabled && isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(_color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    // Rounded to whole pixels: a 28 px button gives 15.68, so a 16 px icon with 6 px around it.
    // One inset serves both directions because the button is square.
    const qreal glyph = std::round(width() * 0.56);
    const qreal inset = (width() - glyph) / 2.0;
    paintKitIcon(p, QRectF(inset, inset, glyph, glyph), _icon,
                 enabled ? _color : AppTheme::alpha(_color, 0.35));
}

// ---- RoundedFrame ----------------------------------------------------------------------------

RoundedFrame::RoundedFrame(const QColor& fill, const QColor& border, qreal radius, QWidget* parent)
    : QWidget(parent), _fill(fill), _border(border), _radius(radius) {}

void RoundedFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_border, 1));
    p.setBrush(_fill);
    p.drawRoundedRect(hairlineRect(rect()), _radius, _radius);
}

// ---- Dot -------------------------------------------------------------------------------------

Dot::Dot(int diameter, const QColor& color, QWidget* parent) : QWidget(parent), _color(color) {
    // The fixed square is what makes the ellipse below a circle.
    setFixedSize(diameter, diameter);
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(QRectF(rect()));
}

// ---- labelledField ---------------------------------------------------------------------------

QWidget* labelledField(const QString& caption, QWidget* field) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* label = plainLabel(caption, 12, AppTheme::textSecondary());
    // Ties the caption to the field, so assistive tools can name the field by it.
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

// ---- dialog parts ----------------------------------------------------------------------------

QComboBox* choiceBox(const QList<QPair<QString, QVariant>>& items) {
    auto* box = new QComboBox;
    box->setFont(AppTheme::font(13.5));
    for (const auto& [label, value] : items) box->addItem(label, value);
    box->setCurrentIndex(0);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

QVariant choiceValue(const QComboBox* box, const QVariant& fallback) {
    // The data is invalid when nothing is selected, as in a box made from an empty list; the
    // fallback then applies.
    const QVariant value = box->currentData();
    return value.isValid() ? value : fallback;
}

QScrollArea* dialogScroller(QWidget* content, int width) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The width is fixed before the height is measured below, since wrapped text grows taller as
    // it gets narrower.
    content->setFixedWidth(width);
    scroll->setWidget(content);
    // The dialog's own surface shows through (setWidget turns the content's filling on).
    content->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // As tall as the content while the screen allows; lower windows scroll.
    scroll->setMinimumWidth(width + scroll->verticalScrollBar()->sizeHint().width());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Six tenths of the usable screen height. With 1000 px usable, content of 450 px gets 450,
    // while content of 900 px gets 600 and scrolls. Without a screen the limit is 480.
    const int room = screen ? screen->availableGeometry().height() * 6 / 10 : 480;
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), room));
    return scroll;
}
