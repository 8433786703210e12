/*
 * Turns a fixed list of power action records into a scrolling column of cards, or into a
 * placeholder when the list is empty. The constructor does all the work: it hands the records, in
 * the order given, to a LazyCards list together with a key function, an equality function and
 * _actionRow, which makes the card for one record. The view offers no way to change its records
 * later, so new data needs a new view.
 */
#include "pages/virtualization/audit_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "pages/virtualization/virtual_labels.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/lazy_cards.h"
#include "widgets/plain_widgets.h"

namespace {

// A record has no id: what it says stands for it.
QString recordKey(const VirtualActionRecord& r) {
    // The line breaks keep neighbouring parts from running together: without them "ab" + "c" and
    // "a" + "bc" would give the same key. A missing time counts as empty text here.
    return r.createdAt.value_or(QString()) + QLatin1Char('\n') + r.action + QLatin1Char('\n') +
           r.vmName + QLatin1Char('\n') + r.outcome;
}

bool sameRecord(const VirtualActionRecord& a, const VirtualActionRecord& b) {
    // Also compares the actor, detail and duration, which the key leaves out, so two records with
    // equal keys can still differ here.
    return a.action == b.action && a.outcome == b.outcome && a.vmName == b.vmName &&
           a.actorEmail == b.actorEmail && a.detail == b.detail && a.durationMs == b.durationMs &&
           a.createdAt == b.createdAt;
}

}  // namespace

AuditView::AuditView(const QList<VirtualActionRecord>& records, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("auditView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    if (records.isEmpty()) {
        auto* empty = new KitEmpty(
            KitIcon::Clock, QStringLiteral("暂无电源操作记录"),
            QStringLiteral(
                "通过本系统对虚拟机执行开机 / 关机 / 重启 / 挂起后，这里会留下审计流水。"));
        empty->setObjectName(QStringLiteral("auditEmpty"));
        outer->addWidget(empty);
        // Leaves before any scroll area or caption is made; the placeholder is then the only child
        // in the layout.
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(0);
    // Counts the records passed in, not everything the backend may hold.
    auto* caption = plainLabel(QStringLiteral("最近 %1 条操作").arg(records.size()), 12,
                               AppTheme::muted(), nullptr, QFont::DemiBold);
    caption->setObjectName(QStringLiteral("auditCaption"));
    column->addWidget(caption);
    column->addSpacing(10);
    auto* rows = new LazyCards<VirtualActionRecord>(
        recordKey, sameRecord, [](const VirtualActionRecord& r) { return _actionRow(r); });
    rows->setItems(records);
    column->addWidget(rows);
    column->addStretch(1);
    // The scroll area takes ownership of content, whose layout is already in place, as QScrollArea
    // requires for sizing it.
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

QWidget* AuditView::_actionRow(const VirtualActionRecord& r) {
    auto* inner = new QWidget;
    auto* line = new QHBoxLayout(inner);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* pill = new KitPill(virt::outcomeLabel(r.outcome), virt::outcomeColor(r.outcome));
    pill->setObjectName(QStringLiteral("auditOutcome"));
    line->addWidget(pill, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* title = new KitText(virt::actionLabel(r.action) + QStringLiteral(" · ") + r.vmName,
                              AppTheme::font(12.8, QFont::DemiBold), AppTheme::textPrimary());
    title->setObjectName(QStringLiteral("auditTitle"));
    texts->addWidget(title);
    QString who = r.actorEmail.isEmpty() ? QStringLiteral("—") : r.actorEmail;
    // Tests presence, not value, so a duration of 0 still shows as "0 ms". With no actor and 850
    // the line reads "— · 850 ms". The number is filled into the suffix alone, so a "%1" inside
    // the actor's text is never taken for a placeholder.
    if (r.durationMs) who += QStringLiteral(" · %1 ms").arg(*r.durationMs);
    auto* actor = new KitText(who, AppTheme::font(11), AppTheme::muted());
    actor->setObjectName(QStringLiteral("auditActor"));
    texts->addWidget(actor);
    // An absent detail and an empty one are treated alike: neither adds a line to the card.
    if (r.detail && !r.detail->isEmpty()) {
        auto* detail = new ClampedText(*r.detail, AppTheme::font(11), AppTheme::textSecondary(), 2);
        detail->setFullTextTip();
        detail->setObjectName(QStringLiteral("auditDetail"));
        texts->addWidget(detail);
    }
    line->addLayout(texts, 1);

    // formatStamp takes a Json value, so a missing time is passed as a null Json instead of an
    // empty string.
    auto* when = new QLabel(formatStamp(r.createdAt ? Json(r.createdAt->toStdString()) : Json()));
    when->setObjectName(QStringLiteral("auditWhen"));
    // Keeps QLabel from guessing the format and rendering markup found in the text.
    when->setTextFormat(Qt::PlainText);
    monoStyle(11, AppTheme::muted()).applyTo(when);
    line->addWidget(when, 0, Qt::AlignVCenter);

    auto* card = new KitCard(inner, QMargins(13, 11, 13, 11), QMargins(0, 0, 0, 10));
    card->setObjectName(QStringLiteral("auditCard"));
    return card;
}
