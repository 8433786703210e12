/*
 * Centres a spinner between two equal stretches and paints the login backdrop at the widget's
 * current size, so the picture follows the window when it is resized.
 */
#include "app/start_view.h"

#include <QPainter>
#include <QVBoxLayout>

#include "pages/login/login_page.h"
#include "theme/app_theme.h"
#include "widgets/kit_states.h"

StartView::StartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StartView"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new KitSpinner(36, 3, AppTheme::teal(), this), 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void StartView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLoginBackdrop(painter, size());
}
