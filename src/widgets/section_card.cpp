/*
 * Frames one exchangeable body widget under a fixed header. The constructor builds the header
 * first and then hands the body to setBody(), which appends it to the same column, so a later body
 * lands in the same place.
 */
#include "widgets/section_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/app_theme.h"

SectionCard::SectionCard(QWidget* body, AnyIcon icon, const QString& title, QWidget* parent)
    : QWidget(parent), _title(title) {
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(padding, padding, padding, padding);
    _column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->addWidget(new AnyIconView(icon, AppTheme::teal(), 16, this), 0, Qt::AlignVCenter);
    auto* label = new QLabel(title, this);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(14, 600));
    AppTheme::setTextColor(label, AppTheme::textPrimary());
    head->addWidget(label, 0, Qt::AlignVCenter);
    head->addStretch(1);
    _column->addLayout(head);
    _column->addSpacing(16);
    setAccessibleName(title);
    setBody(body);
}

void SectionCard::setBody(QWidget* body) {
    if (_body) {
        _column->removeWidget(_body);
        // Deleted at once, not later, so the call must not come from the old body's own code.
        delete _body;
    }
    _body = body;
    // A null body is allowed and leaves only the header.
    if (_body) {
        _body->setParent(this);
        _column->addWidget(_body);
        _body->show();
    }
}

void SectionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(AppTheme::surface());
    // The pen is centred on the path: at a width of 100 the path runs from 0.5 to 99.5, so the
    // outline fills whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}
