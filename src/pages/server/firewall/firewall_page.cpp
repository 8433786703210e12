/*
 * Puts a bar of painted buttons above a stack of three views and moves between them. The
 * constructor makes the buttons and the rules view; a click goes through _switchTab, which updates
 * the buttons, builds the wanted view if it is still null, brings it to the front and asks it to
 * load when it holds no result. The views share the page's one service by reference, so the
 * destructor removes them before that member goes. Leaving the traffic view also stops its timer.
 */
#include "pages/server/firewall/firewall_page.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "core/api_client.h"
#include "pages/server/firewall/firewall_rules_tab.h"
#include "pages/server/firewall/firewall_threats_tab.h"
#include "pages/server/firewall/firewall_traffic_tab.h"
#include "theme/app_theme.h"
#include "widgets/glyph_grid.h"
#include "widgets/hover_button.h"
#include "widgets/kit_icons.h"

namespace {

enum Glyph { ShieldGlyph, SwapGlyph, RadarGlyph };

// Up and down arrows side by side: traffic both ways.
void paintSwap(QPainter& p) {
    // Y grows downwards here, so the left arrow, whose head meets at y 5, points up and the right
    // one, whose head meets at y 19, points down.
    p.drawLine(QPointF(8, 19), QPointF(8, 5));
    p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(8, 5), QPointF(11.5, 8.5)}));
    p.drawLine(QPointF(16, 5), QPointF(16, 19));
    p.drawPolyline(QPolygonF({QPointF(12.5, 15.5), QPointF(16, 19), QPointF(19.5, 15.5)}));
}

// Rings with a sweeping beam and a blip.
void paintRadar(QPainter& p, const QColor& color) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
    p.drawLine(QPointF(12, 12), onCircle(QPointF(12, 12), 9, 45));
    // The blip sits 3.5 right of and 3 below the centre, about 4.6 away, so it lies on the inner
    // ring of radius 4.5.
    filledDot(p, color, QPointF(15.5, 15), 1.4);
}

// One button of the sub-tab bar: teal on a faint teal ground with a teal border while its
// sub-tab is shown, grey without a ground otherwise.
class SubTabButton : public HoverButton {
public:
    SubTabButton(const QString& label, int glyph) : _glyph(glyph) {
        setText(label);
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        setFont(AppTheme::font(12.5, 600));
        setFocusPolicy(Qt::TabFocus);
    }

    void select(bool on) {
        _selected = on;
        // The selection is otherwise told by colour alone; the description lets a screen reader
        // announce it too.
        setAccessibleDescription(on ? QStringLiteral("已选中") : QString());
        update();
    }
    bool selected() const { return _selected; }

    QSize sizeHint() const override {
        // Icon 16, gap 6 and a padding of 14 at both ends, matching the offsets in paintEvent: a
        // label 25 wide gives 75, with its text running from 36 to 61 and 14 left over.
        return {fontMetrics().horizontalAdvance(text()) + 16 + 6 + 28, 28};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the one-pixel border falls on whole pixels and is not
        // cut off at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor fg = _selected     ? AppTheme::teal()
                          : isHovered() ? AppTheme::textPrimary()
                                        : AppTheme::textSecondary();
        if (_selected) {
            p.setPen(QPen(AppTheme::alpha(AppTheme::teal(), 0.5), 1));
            p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.1));
            p.drawRoundedRect(box, 8, 8);
        }
        const QRectF icon(14, (height() - 16) / 2.0, 16, 16);
        switch (_glyph) {
            case ShieldGlyph:
                paintKitIcon(p, icon, KitIcon::Shield, fg);
                break;
            case SwapGlyph:
                paintOnGlyphGrid(p, icon, fg, paintSwap);
                break;
            default:
                paintOnGlyphGrid(p, icon, fg, [&fg](QPainter& q) { paintRadar(q, fg); });
                break;
        }
        p.setPen(fg);
        p.setFont(font());
        p.drawText(QRectF(icon.right() + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }

private:
    int _glyph;
    bool _selected = false;
};

// The 40-pixel bar with its bottom border.
class SubTabBar : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::outline());
    }
};

}  // namespace

FirewallPage::FirewallPage(QString workspaceId, QString serverId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _firewallService(ApiClient::instance()) {
    setObjectName(QStringLiteral("firewallPage"));
    setAccessibleName(QStringLiteral("防火墙"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new SubTabBar;
    bar->setObjectName(QStringLiteral("firewallSubTabs"));
    bar->setFixedHeight(40);
    auto* row = new QHBoxLayout(bar);
    // The bottom margin of 1 keeps the buttons off the border line that SubTabBar paints in its
    // last pixel row.
    row->setContentsMargins(14, 0, 14, 1);
    row->setSpacing(6);
    // These calls must follow the order of the Tab values: _subTab appends to _subTabs, and
    // _switchTab later takes a button's position in that list as its tab index.
    row->addWidget(_subTab(QStringLiteral("规则"), Rules, ShieldGlyph));
    row->addWidget(_subTab(QStringLiteral("流量"), Traffic, SwapGlyph));
    row->addWidget(_subTab(QStringLiteral("威胁"), Threats, RadarGlyph));
    row->addStretch(1);
    column->addWidget(bar);

    _areas = new QStackedWidget;
    _areas->setObjectName(QStringLiteral("firewallAreas"));
    column->addWidget(_areas, 1);

    // The rules load as the page opens; traffic and threats wait until their tab is shown.
    _rules = new FirewallRulesTab(_firewallService, _workspaceId, _serverId);
    _areas->addWidget(_rules);
    _areas->setCurrentWidget(_rules);
}

FirewallPage::~FirewallPage() {
    // The tabs use the page's service: they go first, and with them the traffic timer and
    // every answer still under way.
    delete _traffic;
    delete _threats;
    delete _rules;
}

QAbstractButton* FirewallPage::_subTab(const QString& label, int index, int glyph) {
    auto* button = new SubTabButton(label, glyph);
    button->setObjectName(QStringLiteral("firewallTab-%1").arg(index));
    // While the constructor runs, _selectedTab is still Rules, so the first button starts out
    // selected.
    button->select(index == _selectedTab);
    connect(button, &QAbstractButton::clicked, this, [this, index] { _switchTab(index); });
    _subTabs.append(button);
    return button;
}

void FirewallPage::_switchTab(int index) {
    // Pressing the button of the tab already shown changes nothing: it neither reloads the view
    // nor restarts the traffic timer.
    if (index == _selectedTab) return;
    _selectedTab = index;
    // The cast holds because _subTab is the one place that fills the list, and it makes
    // SubTabButtons.
    for (int i = 0; i < _subTabs.size(); ++i)
        static_cast<SubTabButton*>(_subTabs[i])->select(i == index);

    if (index == Traffic) {
        if (!_traffic) {
            _traffic = new FirewallTrafficTab(_firewallService, _workspaceId, _serverId);
            _areas->addWidget(_traffic);
        }
        _areas->setCurrentWidget(_traffic);
        _traffic->_restartTrafficTimer();
        // Coming back to a tab that already has a result shows it at once; without one, the load
        // is asked for again on every visit.
        if (!_traffic->result()) _traffic->loadIfIdle();
        return;
    }
    // Any other tab: the traffic refresh stops until the traffic tab is shown again.
    if (_traffic) _traffic->stopTrafficTimer();
    if (index == Rules) {
        _areas->setCurrentWidget(_rules);
        if (_rules->chains().isEmpty()) _rules->reload();
        return;
    }
    if (!_threats) {
        _threats = new FirewallThreatsTab(_firewallService, _workspaceId, _serverId);
        _areas->addWidget(_threats);
    }
    _areas->setCurrentWidget(_threats);
    if (!_threats->result()) _threats->loadIfIdle();
}
