/*
 * Lays out a tool bar over one replaceable body and runs the changes a tab sends. A redraw builds
 * a view and hands it to the swap, which deletes or hides the old view and may carry its scroll
 * position over. A change awaits its request and then goes through the tab's own loader, so the
 * list shown afterwards comes from a fresh load. The scrolling card area and the chip are
 * free-standing parts for use inside those views.
 */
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

// The first vertical bar found anywhere below the widget, or null when there is none.
QScrollBar* verticalBar(QWidget* w) {
    for (QScrollBar* bar : w->findChildren<QScrollBar*>())
        if (bar->orientation() == Qt::Vertical) return bar;
    return nullptr;
}

}  // namespace

// Exempts one view from deletion in _setBody. A later call moves the exemption to another view,
// and the earlier one is then deleted at its next swap.
void OpsTab::_keepBody(QWidget* body) {
    _kept = body;
}

void OpsTab::_setBody(QWidget* body) {
    // The same view again (a kept one brought up to date) stays where it was scrolled to.
    if (body && body == _body) return;
    // A redraw of the same kind of view (a row turning busy, a card replaced) keeps the place
    // the user had scrolled to.
    int keep = 0;
    // The position is read before the old view leaves, and only between views of the same class: a
    // loading view in between makes the next list start at the top.
    if (_body && body && _body->metaObject() == body->metaObject()) {
        if (QScrollBar* bar = verticalBar(_body)) keep = bar->value();
    }
    if (_body) {
        _column->removeWidget(_body);
        _body->hide();
        if (_body != _kept) _body->deleteLater();
    }
    _body = body;
    _column->addWidget(_body, 1);
    _body->show();
    if (keep > 0) {
        // The new view is not laid out yet, so its bar would clamp a value such as 300 to its
        // still empty range. The event loop gets a turn first; with the view as context, the call
        // is dropped if the view is destroyed before.
        QTimer::singleShot(0, _body, [body = _body, keep] {
            if (QScrollBar* bar = verticalBar(body)) bar->setValue(keep);
        });
    }
}

void OpsTab::_snack(const QString& text, bool error) const {
    showSnack(this, text, SnackBarHost::defaultDurationMs,
              error ? SnackTone::error : SnackTone::normal);
}

// `send` is taken by value, so the callable and its captures live in this coroutine's frame until
// the request has ended.
QCoro::Task<> OpsTab::_changeThenReload(std::function<QCoro::Task<>()> send) {
    const auto alive = _life.watch();
    std::exception_ptr failure;
    try {
        co_await send();
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the failure is shown, since the snack bar needs the tab as well.
    if (!alive) co_return;
    if (failure) {
        _snack(errorText(failure), true);
        co_return;
    }
    co_await _load();
}

QString OpsTab::countText(qsizetype count, const QString& suffix) {
    return QStringLiteral("共 ") + QString::number(count) + suffix;
}

QScrollArea* opsCardArea(LazyCardsBase* cards, const QString& objectName) {
    auto* area = new QScrollArea;
    area->setObjectName(objectName);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    cards->setSpacing(10);
    column->addWidget(cards);
    // Takes the spare height, so that a short list stays at the top.
    column->addStretch(1);
    area->setWidget(content);
    // setWidget() turns the fill on; the surface below shows through instead.
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    return area;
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

// The width follows the checked state: a 40 px label gives 64 px unselected and 82 px selected,
// the extra 18 px making room for the check mark.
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
        // The mark spans x 10 to 24 and the label moves from 12 to 28, which leaves 4 px between
        // them.
        paintKitIcon(p, QRectF(x - 2, (height() - 14) / 2.0, 14, 14), KitIcon::Check, ink);
        x += 16;
    }
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRectF(x, 0, width() - x - 10, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
