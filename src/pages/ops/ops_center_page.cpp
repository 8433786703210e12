/*
 * Shows the ops centre as a bar of tab buttons above one tab. Only the selected tab exists:
 * _select() deletes the old one and has makeTab() build the next, so changing tabs starts afresh
 * with a new load. _index ties the parts together, as it picks the label, the button and the tab
 * class. The buttons never change their own checked state on a click; the page sets it through
 * setSelected(), which also runs the fade.
 */
#include "pages/ops/ops_center_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "pages/ops/app_store_tab.h"
#include "pages/ops/cron_tab.h"
#include "pages/ops/mirror_tab.h"
#include "pages/ops/notification_tab.h"
#include "pages/ops/status_page_tab.h"
#include "theme/app_theme.h"
#include "widgets/hover_button.h"
#include "widgets/paint_support.h"

namespace {

// Fits the 32 px buttons with the strip's margins of 7 px above and below: 7 + 32 + 7 = 46.
constexpr int kBarHeight = 46;
constexpr int kFadeMs = 160;

// The strip behind the tab buttons: surface at 60 % with the outline along the bottom.
class TabStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::alpha(AppTheme::surface(), 0.6));
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::outline());
    }
};

}  // namespace

// One tab of the bar: teal on a teal tint when selected, secondary text otherwise; the change
// fades over 160 ms. Checkable so the selection reads to assistive tools; only the page sets it.
class OpsTabButton : public HoverButton {
public:
    OpsTabButton(const QString& label, bool selected, QWidget* parent)
        : HoverButton(parent), _anim(new QVariantAnimation(this)), _progress(selected ? 1 : 0) {
        setText(label);
        setAccessibleName(label);
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFont(AppTheme::font(13, QFont::DemiBold));
        setFixedHeight(32);
        _anim->setDuration(kFadeMs);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _progress = v.toReal();
            update();
        });
    }

    void setSelected(bool selected) {
        // An unchanged state returns here, so a fade under way is not restarted.
        if (selected == isChecked()) return;
        setChecked(selected);
        _anim->stop();
        // Starts from the shade reached so far: a tab deselected at 0.4 fades from 0.4 to 0 and
        // does not jump to 1 first.
        _anim->setStartValue(_progress);
        _anim->setEndValue(selected ? 1.0 : 0.0);
        if (isVisible()) {
            _anim->start();
        } else {
            // A hidden button has no fade to show and takes the end value at once.
            _progress = selected ? 1.0 : 0.0;
        }
    }

    QSize sizeHint() const override {
        // Leaves 16 px on either side of the text: a 50 px label gives a width of 82.
        return {QFontMetrics(font()).horizontalAdvance(text()) + 32, 32};
    }

protected:
    // QAbstractButton calls this on a click and would toggle the state. Left empty, it keeps a
    // click on the selected tab from unchecking it, which _select() would not repair because it
    // returns early there.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal t = _progress;
        QColor fill = AppTheme::alpha(AppTheme::teal(), 0.12 * t);
        // Hovering counts only below t = 1, so a fully selected tab keeps its teal fill under the
        // pointer.
        if (isHovered() && t < 1)
            fill = mixColor(AppTheme::alpha(AppTheme::white(), 0.04), fill, t);
        const bool border = t > 0 || hasFocus();
        // Focus gives the border a fixed alpha of 0.6, even on a tab that is not selected. Without
        // focus it follows the fade, with 0.25 at t = 0.5.
        p.setPen(border ? QPen(AppTheme::alpha(AppTheme::teal(), hasFocus() ? 0.6 : 0.5 * t), 1)
                        : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(hairlineRect(rect()), 9, 9);
        p.setPen(mixColor(AppTheme::textSecondary(), AppTheme::teal(), t));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QVariantAnimation* _anim;
    // Runs from 0, not selected, to 1, selected; in between it mixes the colours in paintEvent().
    qreal _progress;
};

// A label's position is the index that makeTab() switches on: 2 is "镜像源" and gives MirrorTab. A
// change of order has to be made in both.
const QStringList& OpsCenterPage::tabLabels() {
    static const QStringList labels{QStringLiteral("计划任务"), QStringLiteral("应用中心"),
                                    QStringLiteral("镜像源"), QStringLiteral("站点监控"),
                                    QStringLiteral("通知渠道")};
    return labels;
}

QWidget* OpsCenterPage::makeTab(int index, const QString& workspaceId) {
    switch (index) {
        case 1:
            return new AppStoreTab(workspaceId);
        case 2:
            return new MirrorTab(workspaceId);
        case 3:
            return new StatusPageTab(workspaceId);
        case 4:
            return new NotificationTab(workspaceId);
        // Takes index 0 and also any number outside 1 to 4, so the result is never null.
        default:
            return new CronTab(workspaceId);
    }
}

OpsCenterPage::OpsCenterPage(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)) {
    setObjectName(QStringLiteral("opsCenterPage"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);

    // The buttons scroll sideways when the window is too narrow for them.
    auto* scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("opsTabBar"));
    scroller->setFixedHeight(kBarHeight);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* strip = new TabStrip;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 7, 16, 7);
    row->setSpacing(6);
    const QStringList& labels = tabLabels();
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new OpsTabButton(labels[i], i == _index, strip);
        button->setObjectName(QStringLiteral("opsTab_%1").arg(i));
        connect(button, &QAbstractButton::clicked, this, [this, i] { _select(i); });
        _buttons << button;
        row->addWidget(button);
    }
    row->addStretch(1);
    scroller->setWidget(strip);
    // setWidget() turns the fill on; the surface below shows through instead.
    strip->setAutoFillBackground(false);
    scroller->viewport()->setAutoFillBackground(false);
    _column->addWidget(scroller);

    // The tab is made without a parent; adding it to this page's layout makes the page its owner.
    _tab = makeTab(_index, _workspaceId);
    _column->addWidget(_tab, 1);
    _tab->show();
}

QAbstractButton* OpsCenterPage::tabButton(int index) const {
    // An index outside the bar gives null, which a caller has to expect.
    return index >= 0 && index < _buttons.size() ? _buttons[index] : nullptr;
}

void OpsCenterPage::_select(int index) {
    // The tab shown stays as it is: no reload, its input kept.
    if (index == _index) return;
    // Set before the buttons and makeTab() below, which both read it.
    _index = index;
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelected(i == _index);
    // The old tab goes at once: its results, still under way, find it ended.
    QWidget* old = _tab;
    // The click comes from a button in the bar, not from inside the tab, so the tab can be deleted
    // directly here. _tab points at a deleted object until makeTab() returns.
    _column->removeWidget(old);
    delete old;
    _tab = makeTab(_index, _workspaceId);
    _column->addWidget(_tab, 1);
    _tab->show();
}
