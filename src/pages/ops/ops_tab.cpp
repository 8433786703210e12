#include "pages/ops/ops_tab.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "theme/app_theme.h"
#include "widgets/paint_support.h"
#include "widgets/snack_bar.h"

// ---- OpsTab ----------------------------------------------------------------------------------

OpsTab::OpsTab(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)), _toolbar(new KitToolbar) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _column->addWidget(_toolbar);
}

namespace {

QScrollBar* verticalBar(QWidget* w) {
    for (QScrollBar* bar : w->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical) return bar;
    return nullptr;
}

}  // namespace

void OpsTab::_setBody(QWidget* body) {
    // A redraw of the same kind of view (a row turning busy, a card replaced) keeps the place
    // the user had scrolled to.
    int keep = 0;
    if (_body && body && _body->metaObject() == body->metaObject()) {
        if (QScrollBar* bar = verticalBar(_body)) keep = bar->value();
    }
    if (_body) {
        _column->removeWidget(_body);
        _body->hide();
        _body->deleteLater();
    }
    _body = body;
    _column->addWidget(_body, 1);
    _body->show();
    if (keep > 0) {
        QTimer::singleShot(0, _body, [body = _body, keep] {
            if (QScrollBar* bar = verticalBar(body)) bar->setValue(keep);
        });
    }
}

void OpsTab::_snack(const QString& text, bool error) const {
    showSnack(this, text, SnackBarHost::defaultDurationMs,
              error ? SnackTone::error : SnackTone::normal);
}

QString OpsTab::countText(qsizetype count, const QString& suffix) {
    return QStringLiteral("共 ") + QString::number(count) + suffix;
}

QScrollArea* opsCardList(const QList<QWidget*>& cards, const QString& objectName) {
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    for (QWidget* card : cards) column->addWidget(card);
    column->addStretch(1);
    area->setWidget(content);
    // setWidget() turns the fill on; the surface below shows through instead.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

// ---- ClampedText -----------------------------------------------------------------------------

ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                         qreal lineHeight, QWidget* parent)
    : QWidget(parent), _text(text), _color(color), _maxLines(maxLines), _lineHeight(lineHeight) {
    setFont(font);
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal ClampedText::_lineStep() const {
    return std::ceil(QFontMetricsF(font()).height() * _lineHeight);
}

QStringList ClampedText::_layoutLines(qreal width) const {
    QStringList all;
    if (width <= 0) return all;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Hard line breaks first, then wrapping within each paragraph.
    for (QString paragraph : _text.split(QLatin1Char('\n'))) {
        paragraph.remove(QLatin1Char('\r'));
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            all << paragraph.mid(line.textStart(), line.textLength());
            any = true;
        }
        layout.endLayout();
        if (!any) all << QString();
        if (all.size() > _maxLines) break;
    }
    const QFontMetricsF metrics(font());
    if (all.size() > _maxLines) {
        all.resize(_maxLines);
        QString last = all.last().trimmed();
        // Drop characters until the text and its ellipsis fit the line.
        while (!last.isEmpty() && metrics.horizontalAdvance(last + QStringLiteral("…")) > width)
            last.chop(1);
        all.last() = last + QStringLiteral("…");
    }
    return all;
}

QStringList ClampedText::shownLines() const {
    return _layoutLines(width());
}

int ClampedText::heightForWidth(int width) const {
    const qsizetype n = qMax<qsizetype>(1, _layoutLines(width).size());
    return int(std::ceil(n * _lineStep()));
}

QSize ClampedText::sizeHint() const {
    const int w = qMax(120, width());
    return {w, heightForWidth(w)};
}

QSize ClampedText::minimumSizeHint() const {
    return {40, int(_lineStep())};
}

void ClampedText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

void ClampedText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(_color);
    p.setFont(font());
    const qreal step = _lineStep();
    const QFontMetricsF metrics(font());
    const qreal lead = (step - metrics.height()) / 2;
    qreal y = 0;
    for (const QString& line : shownLines()) {
        p.drawText(QPointF(0, y + lead + metrics.ascent()), line);
        y += step;
    }
}

// ---- FilterChip ------------------------------------------------------------------------------

FilterChip::FilterChip(const QString& label, bool selected, QWidget* parent) : HoverButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(12));
    setFocusPolicy(Qt::StrongFocus);
}

QSize FilterChip::sizeHint() const {
    const QFontMetrics metrics(font());
    const int check = isChecked() ? 18 : 0;
    return {metrics.horizontalAdvance(text()) + 24 + check, 30};
}

void FilterChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QRectF r = hairlineRect(rect());
    QColor fill = on ? AppTheme::alpha(AppTheme::teal(), 0.16) : QColor(Qt::transparent);
    if (isHovered()) fill = mixColor(fill, AppTheme::alpha(AppTheme::white(), 0.06), 0.5);
    p.setPen(QPen(on ? AppTheme::alpha(AppTheme::teal(), 0.6)
                     : (hasFocus() ? AppTheme::teal() : AppTheme::outline()),
                  1));
    p.setBrush(fill);
    p.drawRoundedRect(r, 8, 8);
    qreal x = 12;
    const QColor ink = on ? AppTheme::teal() : AppTheme::textSecondary();
    if (on) {
        paintKitIcon(p, QRectF(x - 2, (height() - 14) / 2.0, 14, 14), KitIcon::Check, ink);
        x += 16;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- FlowBox ---------------------------------------------------------------------------------

FlowBox::FlowBox(int gap, QWidget* parent) : QWidget(parent), _gap(gap) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowBox::addWidget(QWidget* child) {
    child->setParent(this);
    _items << child;
    child->show();
    updateGeometry();
    _arrange(width(), true);
}

void FlowBox::relayout() {
    _arrange(width(), true);
    updateGeometry();
}

int FlowBox::_arrange(int width, bool apply) const {
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (QWidget* item : _items) {
        const QSize size = item->sizeHint();
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += rowHeight + _gap;
            rowHeight = 0;
        }
        if (apply) item->setGeometry(x, y, qMin(size.width(), qMax(width, 1)), size.height());
        x += size.width() + _gap;
        rowHeight = qMax(rowHeight, size.height());
    }
    return _items.isEmpty() ? 0 : y + rowHeight;
}

int FlowBox::heightForWidth(int width) const {
    return _arrange(width, false);
}

QSize FlowBox::sizeHint() const {
    const int w = qMax(200, width());
    return {w, heightForWidth(w)};
}

QSize FlowBox::minimumSizeHint() const {
    return {0, heightForWidth(qMax(200, width()))};
}

void FlowBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _arrange(event->size().width(), true);
}
