/*
 * Builds the titled card that the firewall tabs put their tables in, and turns a failed load into
 * the text they show. The constructor lays out the header first and then hands the content to
 * setContent, the same way later swaps go. firewallLoadError asks isBackendRefusal whether the
 * failure's own message can stand without the prefix.
 */
#include "pages/server/firewall/firewall_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "models/errors.h"
#include "widgets/kit_display.h"
#include "widgets/kit_table.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_label.h"

FirewallSection::FirewallSection(const QString& title, KitIcon icon, QWidget* content,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    _column = new QVBoxLayout(body);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(8);
    head->addWidget(new KitIconView(icon, AppTheme::teal(), 15), 0, Qt::AlignVCenter);
    _title = plainLabel(title, 13.5, AppTheme::textPrimary(), nullptr, 600);
    _title->setObjectName(QStringLiteral("sectionTitle"));
    head->addWidget(_title, 1, Qt::AlignVCenter);
    _column->addLayout(head);
    _column->addSpacing(10);
    outer->addWidget(new KitCard(body));
    // Must come after _column is set, since setContent adds to it. A null content leaves a card
    // with only its header.
    setContent(content);
}

QString FirewallSection::title() const {
    return _title->text();
}

void FirewallSection::setTitle(const QString& title) {
    setShownText(_title, title);
}

void FirewallSection::setContent(QWidget* content) {
    // Without this test, passing the current widget again would delete it and then add a dangling
    // pointer.
    if (content == _content) return;
    // Deleting a widget also takes it out of its layout, and deleting null does nothing.
    delete _content;
    _content = content;
    if (_content) {
        _column->addWidget(_content);
        _content->show();
    }
}

QLabel* firewallHint(const QString& text) {
    QLabel* label = centredLabel(text, 12.5, AppTheme::muted());
    label->setObjectName(QStringLiteral("sectionHint"));
    label->setContentsMargins(0, 18, 0, 18);
    return label;
}

int firewallTableHeight(int rows) {
    return KitTableBase::headerHeight + KitTableBase::rowHeight * rows;
}

QString firewallLoadError(const std::exception_ptr& failure) {
    if (isBackendRefusal(failure)) return errorText(failure);
    return QStringLiteral("加载失败：") + errorText(failure);
}

bool isBackendRefusal(const std::exception_ptr& failure) {
    // rethrow_exception needs a non-null pointer, so an empty failure counts as no refusal.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        return true;
    } catch (...) {
        return false;
    }
}
