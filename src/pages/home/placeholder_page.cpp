/*
 * Lays out one centred column of icon, title and fixed note when the page is made; nothing is
 * redrawn later.
 */
#include "pages/home/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/plain_widgets.h"

PlaceholderPage::PlaceholderPage(QString title, QString key, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _key(std::move(key)) {
    // The title doubles as the accessible name, so a screen reader meets the page under the name
    // of its rail entry.
    setObjectName(QStringLiteral("PlaceholderPage"));
    setAccessibleName(_title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This stretch and the one after the note share the spare height equally, which keeps the
    // group in the vertical middle.
    column->addStretch(1);
    column->addWidget(
        new KitIconView(KitIcon::Info, AppTheme::alpha(AppTheme::muted(), 0.7), 40, this), 0,
        Qt::AlignHCenter);
    column->addSpacing(14);
    auto* heading = centredLabel(_title, 18, AppTheme::textPrimary(), this, QFont::DemiBold);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(heading);
    column->addSpacing(8);
    auto* line = centredLabel(note(), 13, AppTheme::textSecondary(), this);
    line->setObjectName(QStringLiteral("placeholderNote"));
    column->addWidget(line);
    column->addStretch(1);
}

QString PlaceholderPage::note() {
    return QStringLiteral("此页面尚在建设中，暂不可用");
}
