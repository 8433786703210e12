/*
 * Paints and fills one selectable card for a binding and reports a left click through the callback
 * it was given. The labels are built once in the constructor from a copy of the binding, so a
 * changed binding needs a new card. Only the selection changes afterwards, and only through
 * setSelected: a click does not select the card itself but leaves that to the callback's owner.
 */
#include "pages/virtualization/binding_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "pages/virtualization/virtual_labels.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_display.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"

namespace {

// The unnamed namespace keeps this class apart from the StatusDot that the settings page declares
// globally. The colour is fixed at construction.
class StatusDot : public QWidget {
public:
    explicit StatusDot(const QColor& color, const QString& name) : _color(color) {
        setFixedSize(8, 8);
        setAccessibleName(name);
        setObjectName(QStringLiteral("bindingStatus"));
        setProperty("dotColor", color);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor _color;
};

// Puts the dot's colour into words for screen readers. It must split the cases as statusColor
// does: unset, exactly "ok", and anything else.
QString statusName(const std::optional<QString>& s) {
    if (!s) return QStringLiteral("未检查");
    return *s == u"ok" ? QStringLiteral("连接正常") : QStringLiteral("连接异常");
}

}  // namespace

QColor BindingCard::statusColor(const std::optional<QString>& lastStatus) {
    if (!lastStatus) return AppTheme::muted();
    return *lastStatus == u"ok" ? AppTheme::green() : AppTheme::rose();
}

QString BindingCard::displayName(const VirtualBinding& b) {
    return b.name && !b.name->isEmpty() ? *b.name : b.baseUrl;
}

// The binding is copied because the card outlives the call and hands the binding to the callback
// on each tap.
BindingCard::BindingCard(const VirtualBinding& binding, bool selected,
                         std::function<void(const VirtualBinding&)> onTap, QWidget* parent)
    : QWidget(parent), _binding(binding), _selected(selected), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("bindingCard"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(displayName(binding));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 11, 12, 11);
    column->setSpacing(5);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = new KitText(displayName(binding), AppTheme::font(13.5, QFont::DemiBold),
                             AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("bindingName"));
    top->addWidget(name, 1);
    top->addWidget(new StatusDot(statusColor(binding.lastStatus), statusName(binding.lastStatus)),
                   0, Qt::AlignVCenter);
    column->addLayout(top);

    auto* url = new KitText(binding.baseUrl, monoStyle(11).font, AppTheme::muted());
    url->setObjectName(QStringLiteral("bindingUrl"));
    column->addWidget(url);

    auto* pills = new QWidget;
    auto* flow = new FlowLayout(pills, 5, 5);
    flow->addWidget(new KitPill(virt::providerLabel(binding.adapter), AppTheme::blue()));
    // Shown only for a disabled binding, while the power pill below is present in either state.
    if (!binding.enabled) flow->addWidget(new KitPill(QStringLiteral("已停用"), AppTheme::muted()));
    flow->addWidget(binding.allowPower ? new KitPill(QStringLiteral("可电源"), AppTheme::amber())
                                       : new KitPill(QStringLiteral("只读"), AppTheme::muted()));
    if (binding.region && !binding.region->isEmpty())
        flow->addWidget(new KitPill(*binding.region, AppTheme::textSecondary()));
    column->addWidget(pills);

    // An error takes the place of the credential hint, so at most one of the two lines appears. An
    // empty error counts as none and lets the hint through.
    if (binding.errorMsg && !binding.errorMsg->isEmpty()) {
        auto* error = new ClampedText(*binding.errorMsg, AppTheme::font(11), AppTheme::rose(), 2);
        error->setFullTextTip();
        error->setObjectName(QStringLiteral("bindingError"));
        column->addWidget(error);
    } else if (binding.secretHint && !binding.secretHint->isEmpty()) {
        auto* hint = new KitText(QStringLiteral("凭据 ") + *binding.secretHint, AppTheme::font(11),
                                 AppTheme::muted());
        hint->setObjectName(QStringLiteral("bindingSecretHint"));
        column->addWidget(hint);
    }
}

void BindingCard::setSelected(bool selected) {
    // Skips the repaint when nothing changes, so callers may set every card in a list freely.
    if (selected == _selected) return;
    _selected = selected;
    update();
}

void BindingCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor teal = AppTheme::teal();
    p.setPen(QPen(_selected ? AppTheme::alpha(teal, 0.45) : AppTheme::outline(), 1));
    p.setBrush(_selected ? AppTheme::alpha(teal, 0.08) : AppTheme::surface());
    p.drawRoundedRect(hairlineRect(rect()), 12, 12);
}

void BindingCard::mousePressEvent(QMouseEvent* event) {
    // Overwrites the flag on each press: pressing the right button while the left is held clears
    // it, and releasing the left one then is no click.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void BindingCard::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that got the press even when the pointer has left it,
    // hence the bounds check. Pressing here, dragging off the card and letting go does nothing.
    const bool click = _pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    // Cleared before the callback runs, because the card's members must not be touched after it.
    _pressed = false;
    event->accept();
    if (!click) return;
    // Copies: the tap may rebuild the list, and this card with it.
    const auto tap = _onTap;
    const VirtualBinding binding = _binding;
    if (tap) tap(binding);
}
