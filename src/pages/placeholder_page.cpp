/*
 * Builds a centred column of icon, title and fixed note, with a button below them when an action
 * was given. The button's click runs that action, which may take the page away while it runs.
 */
#include "pages/placeholder_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/main_window.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/plain_widgets.h"

namespace {

// Centres the text inside the label, so the label itself can fill the column's width.
QLabel* centredLabel(const QString& text, qreal px, int weight, const QColor& color,
                     QWidget* parent) {
    QLabel* label = plainLabel(text, px, color, parent, weight);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

// ---- PlaceholderPage -------------------------------------------------------------------------

PlaceholderPage::PlaceholderPage(QString title, QString key, std::function<void()> action,
                                 QString actionLabel, QWidget* parent)
    : QWidget(parent),
      _title(std::move(title)),
      _key(std::move(key)),
      _onAction(std::move(action)) {
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the block in
    // the middle.
    column->addStretch(1);
    column->addWidget(
        new KitIconView(KitIcon::Info, AppTheme::alpha(AppTheme::muted(), 0.7), 40, this), 0,
        Qt::AlignHCenter);
    column->addSpacing(14);
    // Reads the member, because the title parameter has already been moved from.
    auto* heading = centredLabel(_title, 18, QFont::DemiBold, AppTheme::textPrimary(), this);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(heading);
    column->addSpacing(8);
    auto* line = centredLabel(note(), 13, QFont::Normal, AppTheme::textSecondary(), this);
    line->setObjectName(QStringLiteral("placeholderNote"));
    column->addWidget(line);
    // An empty function means no button at all, and the label text is then not used.
    if (_onAction) {
        column->addSpacing(18);
        _action = new QPushButton(actionLabel, this);
        _action->setObjectName(QStringLiteral("placeholderAction"));
        _action->setProperty("kind", QStringLiteral("outlined"));
        _action->setCursor(Qt::PointingHandCursor);
        connect(_action, &QPushButton::clicked, this, [this] {
            // A copy: the action may replace the page (sign-out) while it runs.
            const auto run = _onAction;
            // Has to stay the last statement: the page may be gone when it returns, so no member
            // may be touched after it.
            run();
        });
        column->addWidget(_action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

QString PlaceholderPage::note() {
    return QStringLiteral("此页面尚在建设中，暂不可用");
}
