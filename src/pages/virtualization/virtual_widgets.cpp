#include "pages/virtualization/virtual_widgets.h"

#include <QPainter>
#include <QTextLayout>
#include <QWidget>
#include <algorithm>

#include "theme/app_theme.h"
#include "widgets/kit_states.h"
#include "widgets/paint_support.h"

// ---- FlowLayout ------------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing, bool alignRight)
    : QLayout(parent), _hSpacing(hSpacing), _vSpacing(vSpacing), _alignRight(alignRight) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    _items.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < _items.size() ? _items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return _arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : _items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One line when there is room for it.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        width += (width ? _hSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    _arrange(rect, true);
}

int FlowLayout::_arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Placed {
        QLayoutItem* item;
        QSize size;
    };
    QList<QList<Placed>> lines(1);
    int lineWidth = 0;
    for (QLayoutItem* item : _items) {
        if (item->isEmpty()) continue;
        const QSize size = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), 1 << 20));
        const int needed = lineWidth ? lineWidth + _hSpacing + size.width() : size.width();
        if (lineWidth && needed > area.width()) {
            lines.append(QList<Placed>());
            lineWidth = size.width();
        } else {
            lineWidth = needed;
        }
        lines.last().append({item, size});
    }
    int y = area.y();
    for (const auto& line : lines) {
        if (line.isEmpty()) continue;
        int width = 0;
        int height = 0;
        for (const Placed& p : line) {
            width += (width ? _hSpacing : 0) + p.size.width();
            height = std::max(height, p.size.height());
        }
        int x = _alignRight ? area.x() + std::max(0, area.width() - width) : area.x();
        for (const Placed& p : line) {
            if (apply) {
                p.item->setGeometry(QRect(QPoint(x, y + (height - p.size.height()) / 2), p.size));
            }
            x += p.size.width() + _hSpacing;
        }
        y += height + _vSpacing;
    }
    const int used = y - area.y() - (y > area.y() ? _vSpacing : 0);
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

// ---- GlyphButton -----------------------------------------------------------------------------

GlyphButton::GlyphButton(KitIcon icon, const QString& tip, int glyph, QWidget* parent)
    : HoverButton(parent), _icon(icon), _glyph(glyph) {
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GlyphButton::sizeHint() const {
    return {_glyph + 14, _glyph + 14};
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(AppTheme::textPrimary(), 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QColor ink = AppTheme::textSecondary();
    if (!isEnabled()) ink = AppTheme::alpha(ink, 0.38);
    const qreal x = (width() - _glyph) / 2.0;
    const qreal y = (height() - _glyph) / 2.0;
    paintKitIcon(p, QRectF(x, y, _glyph, _glyph), _icon, ink);
}

// ---- PowerChip -------------------------------------------------------------------------------

PowerChip::PowerChip(QWidget* parent)
    : HoverButton(parent), _spinner(new KitSpinner(28, 2.5, AppTheme::teal(), this)) {
    setText(QStringLiteral("电源"));
    setToolTip(QStringLiteral("电源操作"));
    setAccessibleName(QStringLiteral("电源操作"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(AppTheme::font(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _spinner->hide();
}

void PowerChip::setBusy(bool busy) {
    _busy = busy;
    setEnabled(!busy);
    _spinner->setVisible(busy);
    update();
}

QSize PowerChip::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    return {std::max(10 + 14 + 5 + textWidth + 10, 28), 28};
}

void PowerChip::resizeEvent(QResizeEvent* event) {
    HoverButton::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void PowerChip::paintEvent(QPaintEvent*) {
    if (_busy) return;  // the spinner is the face
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor teal = AppTheme::teal();
    p.setPen(QPen(AppTheme::alpha(teal, isHovered() ? 0.7 : 0.4), 1));
    p.setBrush(AppTheme::alpha(teal, isHovered() ? 0.16 : 0.10));
    p.drawRoundedRect(hairlineRect(rect()), 8, 8);
    const qreal top = (height() - 14) / 2.0;
    paintKitIcon(p, QRectF(10, top, 14, 14), KitIcon::Power, teal);
    p.setPen(teal);
    p.setFont(font());
    p.drawText(QRectF(29, 0, width() - 29, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- ClampedText -----------------------------------------------------------------------------

ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                         QWidget* parent)
    : QWidget(parent), _text(text), _color(color), _maxLines(std::max(1, maxLines)) {
    setFont(font);
    setAccessibleName(text);
    setToolTip(text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ClampedText::shownLines(int width) const {
    QStringList out;
    if (width <= 0) width = 1;
    QString body = _text;
    if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
    body.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(body, font());
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (spans.size() == _maxLines) {
            more = true;
            break;
        }
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    const QFontMetrics fm(font());
    for (int i = 0; i < spans.size(); ++i) {
        QString line = body.mid(spans[i].first, spans[i].second);
        while (line.endsWith(QChar::LineSeparator) || line.endsWith(QLatin1Char(' '))) line.chop(1);
        if (more && i == spans.size() - 1) {
            const QString ellipsis = QStringLiteral("…");
            while (!line.isEmpty() && fm.horizontalAdvance(line + ellipsis) > width) line.chop(1);
            line += ellipsis;
        }
        out << line;
    }
    return out;
}

int ClampedText::heightForWidth(int width) const {
    const int lines = std::max<int>(1, int(shownLines(width).size()));
    return lines * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const {
    const int w = std::min(QFontMetrics(font()).horizontalAdvance(_text) + 1, 480);
    return {w, heightForWidth(w)};
}

QSize ClampedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_color);
    p.setFont(font());
    const QFontMetrics fm(font());
    int y = 0;
    for (const QString& line : shownLines()) {
        p.drawText(QRect(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}
