/*
 * Shows the signed-in main view: a rail on the left, a top bar and a stack of body views, all
 * drawn from the page's member state by one redraw pass. Clicks, typing and finished loads change
 * that state and then call _redraw, which picks the view and keeps or rebuilds the hosted rail
 * page. Loading runs in two steps, workspaces first and then the servers of the current one, with
 * serial numbers that discard overtaken answers. A failed server load falls back to a stored
 * snapshot before it shows an error. The page also feeds process-wide services (tray and hotkey
 * actions, alert watcher, snapshot store), which can outlive it, so callbacks and resumed
 * coroutines check that it is still alive.
 */
#include "pages/home/home_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <utility>

#include "core/api_client.h"
#include "core/snapshot_cache.h"
#include "models/json_readers.h"
#include "pages/dashboard/dashboard_page.h"
#include "pages/wall/monitor_wall_page.h"
#include "pages/alerts/alerts_page.h"
#include "pages/alerts/monitors_page.h"
#include "pages/inspection/inspection_page.h"
#include "pages/ops/ops_center_page.h"
#include "pages/virtualization/virtualization_page.h"
#include "pages/workflows/workflows_page.h"
#include "pages/home/early_answers.h"
#include "pages/home/quick_connect_dialog.h"
#include "pages/home/server_card.h"
#include "pages/home/server_detail_push.h"
#include "pages/settings/settings_page.h"
#include "services/alert_monitor.h"
#include "services/alert_notifier.h"
#include "services/app_actions.h"
#include "services/auth_service.h"
#include "services/realtime_service.h"
#include "theme/app_theme.h"
#include "widgets/app_pages.h"
#include "widgets/hover_button.h"
#include "widgets/kit_chooser.h"
#include "widgets/kit_controls.h"
#include "widgets/kit_states.h"
#include "widgets/leave_question.h"
#include "widgets/page_stack.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_label.h"
#include "widgets/shown_text.h"
#include "widgets/tinted_pill.h"
#include "widgets/update_dialog.h"

// ---- the rail and where it leads -------------------------------------------------------------

const QList<RailEntry>& homeRailEntries() {
    // The position in this list is the rail index used throughout: the case numbers in
    // buildRailPage, the kRail constants and the order of the rail buttons all rely on it. Moving
    // or inserting an entry means changing those too.
    static const QList<RailEntry> entries = {
        {KitIcon::Server, QStringLiteral("服务器"), QString(), QString()},
        {KitIcon::Chart, QStringLiteral("监控面板"), QStringLiteral("dash-"),
         QStringLiteral("每 30 秒自动刷新")},
        // The monitors page refreshes only when asked: it claims no period.
        {KitIcon::Globe, QStringLiteral("监控任务"), QStringLiteral("monitors-"), QString()},
        {KitIcon::Bell, QStringLiteral("告警"), QStringLiteral("alerts-"),
         QStringLiteral("每 30 秒自动刷新")},
        {KitIcon::Cloud, QStringLiteral("虚拟化"), QStringLiteral("virt-"),
         QStringLiteral("平台清单与电源操作")},
        {KitIcon::Grid, QStringLiteral("监控墙"), QStringLiteral("wall-"),
         QStringLiteral("多机并排监控墙 · 拖拽换位 · 离线快照")},
        {KitIcon::Terminal, QStringLiteral("运维中心"), QStringLiteral("ops-"),
         QStringLiteral("计划任务 · 应用中心 · 镜像源 · 站点监控 · 通知渠道")},
        {KitIcon::Shield, QStringLiteral("巡检报告"), QStringLiteral("insp-"),
         QStringLiteral("AI 巡检 · 自主排查 · 运维周报")},
        {KitIcon::Hub, QStringLiteral("工作流"), QStringLiteral("wf-"),
         QStringLiteral("多机批量执行")},
        {KitIcon::Tune, QStringLiteral("设置"), QString(), QStringLiteral("客户端本地设置")},
    };
    return entries;
}

// The key tells _showHosted whether the page on screen can stay. Index 1 with workspace "w7" gives
// "dash-w7", so another workspace gives another key and a new page. Settings has one key for all
// workspaces and therefore survives a switch. The server entry and indexes past the end give an
// empty key.
QString railPageKey(int index, const QString& workspaceId) {
    if (index == kRailSettings) return QStringLiteral("settings");
    if (index <= kRailServers || index >= homeRailEntries().size()) return QString();
    return homeRailEntries()[index].keyPrefix + workspaceId;
}

// The new page has no parent, so the caller must give it one or delete it. The server entry and
// unknown indexes give nullptr, because the server list is drawn by HomePage itself. The logout
// callback goes to the settings page alone.
QWidget* buildRailPage(int index, const QString& workspaceId, const QString& key,
                       std::function<void()> logout) {
    Q_UNUSED(key);  // each page forms its key from the workspace id, as railPageKey does
    switch (index) {
        case 1:
            return new DashboardPage(workspaceId);
        case 2:
            return new MonitorsPage(workspaceId);
        case 3:
            return new AlertsPage(workspaceId);
        case 4:
            return new VirtualizationPage(workspaceId);
        case 5:
            return new MonitorWallPage(workspaceId, WallMode::embedded);
        case 6:
            return new OpsCenterPage(workspaceId);
        case 7:
            return new InspectionPage(workspaceId);
        case 8:
            return new WorkflowsPage(workspaceId);
        case 9:
            return new SettingsPage(std::move(logout));
        default:
            return nullptr;
    }
}

// The first event speaks for the whole batch: its rule name if it has one, otherwise its severity.
// The fallback covers a missing rule name, not one that is present but blank.
QString newAlertsBody(const QList<AlertEvent>& batch) {
    if (batch.isEmpty()) return QString();
    const AlertEvent& first = batch.first();
    return first.ruleName ? *first.ruleName : first.severity;
}

// A free function with a captureless click handler, so neither the watcher nor a notification
// still on screen holds a pointer to a page.
void notifyNewAlerts(const QList<AlertEvent>& batch) {
    if (batch.isEmpty()) return;
    AlertNotifier::instance().show(newAlertsTitle(batch), newAlertsBody(batch), [] {
        // Read at click time: the page that set the action may have closed since.
        AppActions::run(AppActions::showAlertsAction);
    });
}

namespace {

// The text of a failed load: the backend's message, or "加载失败：" and the failure's text.
QString loadFailureText(const std::exception_ptr& failure) {
    // Rethrowing is the way to learn the type behind an exception_ptr. The pointer must not be
    // null, as rethrowing a null one is undefined; both load methods call this only after a
    // failure was caught.
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message;
    } catch (...) {
        return QStringLiteral("加载失败：") + errorText(failure);
    }
}

// The rail's mark: a rounded teal-to-blue square with the hub glyph, over a soft teal glow.
class HomeLogo : public QWidget {
public:
    explicit HomeLogo(QWidget* parent) : QWidget(parent) {
        setFixedSize(58, 58);
        setAccessibleName(QStringLiteral("Corvane"));
    }

protected:
    // The glow is centred at (29, 30) with radius 29, so it reaches from y 1 to y 59, one pixel
    // past the 58 px widget. It has faded to nothing at its rim, so the cut does not show.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF square(10, 8, 38, 38);
        QRadialGradient glow(square.center() + QPointF(0, 3), 29);
        // Up to 45 % of the radius, about 13 px, the glow keeps its full strength. That core lies
        // behind the square, so what can be seen is only the part that fades.
        glow.setColorAt(0.45, AppTheme::alpha(AppTheme::teal(), 0.28));
        glow.setColorAt(1.0, AppTheme::alpha(AppTheme::teal(), 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(square.center() + QPointF(0, 3), 29, 29);
        QLinearGradient fill(square.topLeft(), square.bottomRight());
        fill.setColorAt(0, AppTheme::teal());
        fill.setColorAt(1, AppTheme::blue());
        p.setBrush(fill);
        p.drawRoundedRect(square, 11, 11);
        paintKitIcon(p, square.adjusted(8, 8, -8, -8), KitIcon::Hub, AppTheme::inkOnTeal());
    }
};

// The top bar's band: surface at 60 % with the outline at 60 % along the bottom.
class HomeTopBar : public QWidget {
public:
    explicit HomeTopBar(QWidget* parent) : QWidget(parent) { setFixedHeight(64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::alpha(AppTheme::surface(), 0.6));
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::alpha(AppTheme::outline(), 0.6));
    }
};

// The rail's band: the surface colour with the outline at 70 % along the right edge.
class HomeRail : public QWidget {
public:
    explicit HomeRail(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("homeRail"));
        setFixedWidth(176);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::surface());
        p.fillRect(QRect(width() - 1, 0, 1, height()), AppTheme::alpha(AppTheme::outline(), 0.7));
    }
};

}  // namespace

// One entry of the rail: a 19 px glyph and the label; teal when selected, fading over 180 ms.
// Checkable so that the selection reads to assistive technology, but only the page changes it.
class HomeRailItem : public HoverButton {
public:
    // One value, _progress, drives the whole look: 0 is unselected, 1 is selected, and the
    // animation moves it between the two with a repaint at each step.
    HomeRailItem(KitIcon icon, const QString& label, QWidget* parent)
        : HoverButton(parent), _icon(icon), _anim(new QVariantAnimation(this)) {
        setText(label);
        setAccessibleName(label);
        setToolTip(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        // A mouse click does not take the focus under this policy, so the stronger focus outline
        // belongs to keyboard navigation.
        setFocusPolicy(Qt::TabFocus);
        _anim->setDuration(180);
        _anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _progress = v.toReal();
            update();
        });
    }
    void setSelected(bool selected) {
        // _redraw calls this for each entry on every pass, even for a typed letter in the search.
        // Without this return a running fade would restart each time.
        if (selected == isChecked()) return;
        setChecked(selected);
        _anim->stop();
        // Starts from where the colour is now, so a change of mind midway does not jump: an entry
        // deselected at 0.6 fades from 0.6 to 0.
        _anim->setStartValue(_progress);
        _anim->setEndValue(selected ? 1.0 : 0.0);
        if (isVisible()) {
            _anim->start();
        } else {
            // Nobody sees a fade on a hidden entry, so the end value is taken at once and the
            // first paint is already right.
            _progress = selected ? 1.0 : 0.0;
        }
    }
    // The rail is 176 px wide with 12 px margins on both sides, which leaves 152.
    QSize sizeHint() const override { return {152, 40}; }

protected:
    // The page decides what is selected; a click only asks.
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal t = _progress;
        const QRectF r = hairlineRect(rect());
        QColor background = AppTheme::alpha(AppTheme::teal(), 0.12 * t);
        // Hover adds a faint white that gives way to the teal as the selection fades in: all white
        // at 0, all teal at 1, and a blend between them.
        if (isHovered() && t < 1) {
            background = mixColor(AppTheme::alpha(AppTheme::white(), 0.04), background, t);
        }
        const bool outlined = t > 0 || hasFocus();
        // An entry neither selected, hovered nor focused has no box: nothing to fill.
        if (outlined || background.alpha() > 0) {
            // Focus gives a fixed outline at 60 %, while selection alone grows to 40 % with the
            // fade, so halfway through it stands at 20 %.
            p.setPen(outlined
                         ? QPen(AppTheme::alpha(AppTheme::teal(), hasFocus() ? 0.6 : 0.4 * t), 1)
                         : Qt::NoPen);
            p.setBrush(background);
            p.drawRoundedRect(r, 10, 10);
        }
        const QColor iconColor = mixColor(AppTheme::muted(), AppTheme::teal(), t);
        paintKitIcon(p, QRectF(12, (height() - 19) / 2.0, 19, 19), _icon, iconColor);
        // A font weight is not blended here as the colours are, so it switches at the middle of
        // the fade. The same font measures the text below, because the heavier weight is wider and
        // may need an earlier ellipsis.
        const QFont f = AppTheme::font(13.5, t >= 0.5 ? QFont::DemiBold : QFont::Medium);
        p.setFont(f);
        p.setPen(mixColor(AppTheme::textSecondary(), AppTheme::textPrimary(), t));
        // The text starts at 43 px, after margin, glyph and gap, and ends 8 px before the right
        // edge. At a width of 152 that leaves 101 px for the label.
        const QRectF textRect(12 + 19 + 12, 0, width() - (12 + 19 + 12) - 8, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(text(), Qt::ElideRight, textRect.width()));
    }

private:
    KitIcon _icon;
    QVariantAnimation* _anim;
    qreal _progress = 0;
};

// The top bar's refresh: the refresh glyph, or a small spinner while a refresh runs.
class HomeRefreshButton : public HoverButton {
public:
    explicit HomeRefreshButton(QWidget* parent)
        : HoverButton(parent), _spinner(new KitSpinner(16, 2, AppTheme::teal(), this)) {
        setObjectName(QStringLiteral("refreshButton"));
        setToolTip(QStringLiteral("刷新"));
        setAccessibleName(QStringLiteral("刷新"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        // Centres the 16 px spinner in the 36 px button: (36 - 16) / 2 = 10.
        _spinner->move(10, 10);
        _spinner->hide();
    }
    // Disabling the button while busy keeps a second click from starting another refresh on top of
    // the running one.
    void setBusy(bool busy) {
        setEnabled(!busy);
        _spinner->setVisible(busy);
        update();
    }
    // Visibility in Qt includes the ancestors, so this also reads false while the button itself is
    // hidden, for instance with another rail entry selected.
    bool isBusy() const { return _spinner->isVisible(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered() && isEnabled()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.08));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // The button is on screen whenever it paints, so here the spinner's visibility is the same
        // as the busy state. Glyph and spinner share the middle and must not be drawn together.
        if (!_spinner->isVisible()) {
            paintKitIcon(p, QRectF(8, 8, 20, 20), KitIcon::Refresh, AppTheme::textSecondary());
        }
    }

private:
    KitSpinner* _spinner;
};

// ---- HomePage --------------------------------------------------------------------------------

HomePage::HomePage(QWidget* parent)
    : QWidget(parent),
      _workspaceService(ApiClient::instance()),
      _serverService(ApiClient::instance()),
      _snapshotTimer(new QTimer(this)),
      _updateTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("HomePage"));
    _snapshotTimer->setSingleShot(true);
    connect(_snapshotTimer, &QTimer::timeout, this, [this] { _flushSnapshot(); });
    _updateTimer->setSingleShot(true);
    connect(_updateTimer, &QTimer::timeout, this, [this] { spawn(_runUpdateCheck()); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _buildRail(row);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_buildTopBar());
    column->addWidget(horizontalRule(AppTheme::divider(), this));
    column->addWidget(_buildBody(), 1);
    row->addLayout(column, 1);

    // The rail, the top bar and the body must all be built by now, since _redraw uses their
    // widgets without null checks.
    _redraw();
    // A QCoro task runs at once up to its first wait, so the connecting view is in place before
    // the constructor returns.
    spawn(_loadWorkspaces());
}

HomePage::~HomePage() {
    // Comes first, so that whatever the following calls set off already finds the page marked as
    // gone.
    _life.end();
    // The timer dies with the page; without this call a fetched list still waiting for it would
    // never reach the store.
    _flushSnapshot();
    // The watcher and the realtime channel stop only at sign-out; the actions go now.
    AppActions::clear(this);
}

void HomePage::_buildRail(QHBoxLayout* row) {
    auto* rail = new HomeRail(this);
    auto* column = new QVBoxLayout(rail);
    column->setContentsMargins(12, 10, 12, 14);
    column->setSpacing(6);
    column->addWidget(new HomeLogo(rail), 0, Qt::AlignLeft);
    column->addSpacing(10);
    const QList<RailEntry>& entries = homeRailEntries();
    for (int i = 0; i < entries.size(); ++i) {
        auto* item = new HomeRailItem(entries[i].icon, entries[i].label, rail);
        item->setObjectName(QStringLiteral("rail_%1").arg(i));
        // The captured i is the rail index, and buttons are appended to _rail in the same order,
        // which is what lets _redraw match them by position. The click changes nothing on the
        // button itself; _select and the redraw do.
        connect(item, &QAbstractButton::clicked, this, [this, i] { _select(i); });
        _rail.append(item);
        // The stretch before this entry pushes settings, and the sign-out button after it, to the
        // bottom of the rail.
        if (i == kRailSettings) {
            column->addStretch(1);
        }
        column->addWidget(item);
    }
    // Looks like a rail entry but stays out of _rail: it has no index, leads to no page and is not
    // counted among the entries.
    _signOut = new HomeRailItem(KitIcon::Logout, QStringLiteral("退出"), rail);
    _signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(_signOut, &QAbstractButton::clicked, this, [this] { spawn(_logout()); });
    column->addWidget(_signOut);
    row->addWidget(rail);
}

QWidget* HomePage::_buildTopBar() {
    auto* bar = new HomeTopBar(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 0, 20, 0);
    row->setSpacing(0);
    _title = plainLabel(QString(), 21, AppTheme::textPrimary(), bar, QFont::DemiBold);
    _title->setObjectName(QStringLiteral("homeTitle"));
    row->addWidget(_title);
    row->addSpacing(12);
    // The server count beside the title: monospaced teal figures in a teal capsule.
    _countPill = new TintedPill(monoStyle(12).font, AppTheme::teal(), 20, bar);
    _countPill->setObjectName(QStringLiteral("serverCount"));
    row->addWidget(_countPill);
    row->addStretch(1);
    _subtitle = plainLabel(QString(), 12, AppTheme::muted(), bar);
    _subtitle->setObjectName(QStringLiteral("homeSubtitle"));
    row->addWidget(_subtitle);

    _chooser = new KitChooser(bar);
    _chooser->setObjectName(QStringLiteral("workspaceChooser"));
    _chooser->setMinimumWidth(170);
    _chooser->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _chooser->setCursor(Qt::PointingHandCursor);
    _chooser->setAccessibleName(QStringLiteral("工作区"));
    // The activated signal comes from a user's choice, not from setCurrentIndex, so the redraw can
    // move the selection without starting a load. It also comes when the current entry is picked
    // again, which then reloads that workspace.
    connect(_chooser, &QComboBox::activated, this, [this](int i) { _chooseWorkspace(i); });
    row->addWidget(_chooser);
    row->addSpacing(12);

    // Typing only redraws: the filter works on the list already fetched and sends no request.
    _searchCtrl = new KitSearch(
        QStringLiteral("搜索服务器…"), 230, [this](const QString&) { _redraw(); }, bar);
    _searchCtrl->setObjectName(QStringLiteral("serverSearch"));
    row->addWidget(_searchCtrl);
    // The chooser stands beside the search field at the same height and type size.
    _chooser->setFont(_searchCtrl->font());
    _chooser->setFixedHeight(_searchCtrl->sizeHint().height());
    row->addSpacing(8);

    _refreshButton = new HomeRefreshButton(bar);
    connect(_refreshButton, &QAbstractButton::clicked, this, [this] { spawn(_refresh()); });
    row->addWidget(_refreshButton);
    return bar;
}

// The stack holds one widget for each state of the page, and _redrawBody chooses among them. Since
// bodyView identifies the state by comparing widget pointers, a view added here needs a case there
// too; otherwise it is reported as a rail page.
QWidget* HomePage::_buildBody() {
    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("homeBody"));

    _connectingView = new KitLoading(QStringLiteral("正在连接指挥中心…"), _body);
    _connectingView->setObjectName(QStringLiteral("connectingView"));
    _body->addWidget(_connectingView);

    _errorView = new QWidget(_body);
    _errorView->setObjectName(QStringLiteral("errorView"));
    {
        auto* column = new QVBoxLayout(_errorView);
        column->addStretch(1);
        column->addWidget(new KitIconView(KitIcon::CloudOff, AppTheme::alpha(AppTheme::rose(), 0.8),
                                          44, _errorView),
                          0, Qt::AlignHCenter);
        column->addSpacing(14);
        _errorText = plainLabel(QString(), 14, AppTheme::textSecondary(), _errorView);
        _errorText->setObjectName(QStringLiteral("errorText"));
        _errorText->setAlignment(Qt::AlignHCenter);
        _errorText->setWordWrap(true);
        _errorText->setContentsMargins(40, 0, 40, 0);
        column->addWidget(_errorText);
        column->addSpacing(18);
        _reconnect = new QPushButton(kitQIcon(KitIcon::Refresh, AppTheme::inkOnTeal(), 17),
                                     QStringLiteral("重新连接"), _errorView);
        _reconnect->setObjectName(QStringLiteral("reconnectButton"));
        _reconnect->setCursor(Qt::PointingHandCursor);
        // Starts again from the workspace list, also when it was the server load that failed, so a
        // successful retry opens the first workspace.
        connect(_reconnect, &QPushButton::clicked, this, [this] { spawn(_loadWorkspaces()); });
        column->addWidget(_reconnect, 0, Qt::AlignHCenter);
        column->addStretch(1);
    }
    _body->addWidget(_errorView);

    _noWorkspace = plainLabel(QStringLiteral("未找到工作区"), 14, AppTheme::textSecondary(), _body);
    _noWorkspace->setObjectName(QStringLiteral("noWorkspace"));
    _noWorkspace->setAlignment(Qt::AlignCenter);
    _body->addWidget(_noWorkspace);

    _serverView = new QWidget(_body);
    _serverView->setObjectName(QStringLiteral("serverView"));
    {
        auto* column = new QVBoxLayout(_serverView);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        _banner =
            fillBackground(new QWidget(_serverView), AppTheme::alpha(AppTheme::amber(), 0.10));
        _banner->setObjectName(QStringLiteral("offlineBanner"));
        auto* row = new QHBoxLayout(_banner);
        row->setContentsMargins(20, 9, 20, 9);
        row->setSpacing(8);
        row->addWidget(new KitIconView(KitIcon::CloudOff, AppTheme::amber(), 16, _banner));
        _bannerText = plainLabel(QString(), 12, AppTheme::amber(), _banner);
        _bannerText->setObjectName(QStringLiteral("offlineBannerText"));
        row->addWidget(_bannerText, 1);
        column->addWidget(_banner);
        _grid = new ServerGrid(_serverView);
        // The frame that shows a fetched list goes out first; its snapshot is written after.
        connect(_grid, &ServerGrid::painted, this, [this] {
            // Restarting the timer at zero brings a waiting write forward and leaves it to the
            // event loop instead of doing it inside the grid's signal.
            if (_pendingSnapshot) _snapshotTimer->start(0);
        });
        // A change made through the grid is followed by a new fetch, so the cards show what the
        // backend holds and are not patched locally.
        _grid->setOnChanged([this] { spawn(_refresh()); });
        _grid->setOnOpen([this](const Server& server) { _openServer(server); });
        column->addWidget(_grid, 1);
    }
    _body->addWidget(_serverView);

    _emptyView = new QWidget(_body);
    _emptyView->setObjectName(QStringLiteral("emptyView"));
    {
        auto* column = new QVBoxLayout(_emptyView);
        column->addStretch(1);
        column->addWidget(new KitIconView(KitIcon::Server, AppTheme::alpha(AppTheme::muted(), 0.7),
                                          44, _emptyView),
                          0, Qt::AlignHCenter);
        column->addSpacing(12);
        _emptyTitle =
            plainLabel(QStringLiteral("暂无服务器"), 14, AppTheme::textSecondary(), _emptyView);
        _emptyTitle->setAlignment(Qt::AlignHCenter);
        column->addWidget(_emptyTitle);
        column->addSpacing(6);
        _emptyHint =
            plainLabel(QStringLiteral("没有匹配的搜索结果"), 12.5, AppTheme::muted(), _emptyView);
        _emptyHint->setAlignment(Qt::AlignHCenter);
        column->addWidget(_emptyHint);
        column->addStretch(1);
    }
    _body->addWidget(_emptyView);

    _railHost = new QWidget(_body);
    _railHost->setObjectName(QStringLiteral("railHost"));
    auto* hostLayout = new QVBoxLayout(_railHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    _body->addWidget(_railHost);
    return _body;
}

QAbstractButton* HomePage::railButton(int index) const {
    return index >= 0 && index < _rail.size() ? _rail[index] : nullptr;
}

QAbstractButton* HomePage::signOutButton() const {
    return _signOut;
}

QAbstractButton* HomePage::refreshButton() const {
    return _refreshButton;
}

// No value means no search, so everything counts as shown; an empty list means a search without a
// match. The positions refer to _servers. With the keys web-1, db-1 and web-2, the query WEB is
// lowered to web and gives 0 and 2.
std::optional<QList<int>> HomePage::_matchPositions() const {
    const QString query = _searchCtrl->text();
    if (query.isEmpty()) return std::nullopt;
    // Not trimmed: a leading blank is part of what is searched for.
    const QString q = query.toLower();
    QList<int> positions;
    for (int i = 0; i < int(_searchKeys.size()); ++i) {
        const auto& [name, host] = _searchKeys[i];
        if (name.contains(q) || host.contains(q)) positions.append(i);
    }
    return positions;
}

// A copy in the received order. The grid does not use it: it takes the full list together with the
// positions.
QList<Server> HomePage::filteredServers() const {
    const std::optional<QList<int>> positions = _matchPositions();
    if (!positions) return _servers;
    QList<Server> out;
    out.reserve(positions->size());
    for (int i : *positions) out.append(_servers[i]);
    return out;
}

HomePage::BodyView HomePage::bodyView() const {
    QWidget* shown = _body->currentWidget();
    if (shown == _connectingView) return BodyView::connecting;
    if (shown == _errorView) return BodyView::error;
    if (shown == _noWorkspace) return BodyView::noWorkspace;
    if (shown == _serverView) return BodyView::servers;
    if (shown == _emptyView) return BodyView::empty;
    return BodyView::railPage;
}

// The list, its workspace and the search keys must change together, because _matchPositions
// returns positions found in the keys and filteredServers applies them to the list. Assigning
// _servers elsewhere would let the two drift apart. The keys are prepared here once, not at each
// typed letter.
void HomePage::_setServers(QList<Server> servers, const QString& workspaceId) {
    _servers = std::move(servers);
    _serversWorkspace = workspaceId;
    _searchKeys.clear();
    _searchKeys.reserve(_servers.size());
    for (const Server& s : std::as_const(_servers)) {
        _searchKeys.append({searchKey(s.name), searchKey(s.host)});
    }
}

// ---- loading ---------------------------------------------------------------------------------

QCoro::Task<> HomePage::_loadWorkspaces() {
    // Taken before the first wait, since afterwards the page may no longer exist and only this
    // local can tell.
    const auto alive = _life.watch();
    const quint64 serial = ++_workspaceSerial;
    // A server load still in flight belongs to the workspace list being replaced.
    ++_serverSerial;
    _loading = true;
    _error.reset();
    _redraw();

    QList<Workspace> list;
    std::exception_ptr failure;
    try {
        // With a saved session, the start-up has asked already.
        std::optional<QCoro::Task<QList<Workspace>>> early = early_answers::takeWorkspaces();
        // Both sources give the same kind of task, so an early answer and a new request share the
        // rest of the path, failures included.
        QCoro::Task<QList<Workspace>> call = early ? std::move(*early) : _workspaceService.list();
        list = co_await std::move(call);
    } catch (...) {
        // Kept for later instead of being shown here: the failure of an overtaken load must pass
        // the check below and be dropped just like its success.
        failure = std::current_exception();
    }
    // The order matters, because reading _workspaceSerial needs a living page. If a reconnect
    // raises the serial from 4 to 5 while the first call is out, that first answer finds 4 against
    // 5 and leaves everything as it is.
    if (!alive || serial != _workspaceSerial) co_return;

    _loading = false;
    // A refresh running when this load began was made outdated by the raised server serial and
    // returns without clearing its flag. Without this line the spinner would then go on turning if
    // the workspace load failed or found none.
    _refreshing = false;
    // On failure the known workspaces, the current id and the servers stay as they were; only the
    // error is added.
    if (failure) {
        _error = loadFailureText(failure);
        _redraw();
        co_return;
    }
    _workspaces = std::move(list);
    // Tells _redrawTopBar that the chooser's items are out of date.
    ++_workspacesVersion;
    if (!_workspaces.isEmpty()) {
        // Also when another one was current: a reload always returns to the first workspace.
        _workspaceId = _workspaces.first().id;
    } else {
        // The workspace shown before is gone: nothing of it may stay on screen or in the tray.
        _workspaceId.reset();
        _setServers({}, QString());
        _snapshotAt.reset();
        AppActions::clear(this);
        AlertMonitor::instance().stop();
    }
    _redraw();
    if (!_workspaces.isEmpty()) {
        QCoro::Task<> servers = _loadServers();
        co_await std::move(servers);
    }
}

// A fetched list replaces the shown one, is queued as a snapshot and brings the actions and the
// alert watcher up to date. After a failure the stored snapshot takes its place under a banner,
// and the error view appears only when there is none.
QCoro::Task<> HomePage::_loadServers() {
    if (!_workspaceId) co_return;
    const auto alive = _life.watch();
    // A copy, because the user can choose another workspace during the wait; the comparison after
    // it needs the id this load was started for.
    const QString ws = *_workspaceId;
    const quint64 serial = ++_serverSerial;
    _loading = true;
    _error.reset();
    _redraw();

    QList<Server> list;
    std::exception_ptr failure;
    try {
        std::optional<QCoro::Task<QList<Server>>> early = early_answers::takeServers(ws);
        QCoro::Task<QList<Server>> call = early ? std::move(*early) : _serverService.list(ws);
        list = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must precede any use of a member after the wait. A load that finds itself overtaken just
    // below also leaves the loading flags alone, since the newer load is still using them and
    // clears them when it ends.
    if (!alive) co_return;
    // Only the latest load decides, and only for the workspace that is still current.
    if (serial != _serverSerial || _workspaceId != ws) co_return;

    if (!failure) {
        // Copied, not moved, as the snapshot needs the same list a few lines on; QList shares its
        // data, so the copy costs little.
        _setServers(list, ws);
        _loading = false;
        _refreshing = false;
        _snapshotAt.reset();
        // Must run before the snapshot is queued: _saveSnapshotSoon asks bodyView() what is on
        // screen, and until this redraw that is still the connecting view.
        _redraw();
        _saveSnapshotSoon(ws, list);
        // Repeated after each load because the quick-connect action carries the workspace id as it
        // was when registered.
        _registerActions();
        _startAlertMonitor();
        co_return;
    }

    // A list fetched just before, not yet written, is the freshest snapshot there is.
    _flushSnapshot();
    std::optional<CacheEntry<QList<Server>>> stored;
    try {
        // A snapshot that cannot be read counts as none, so the user gets the reason the fetch
        // failed and not a cache error.
        stored = SnapshotCache::instance().loadServers(ws);
    } catch (...) {
    }
    if (!alive) co_return;
    _loading = false;
    _refreshing = false;
    if (stored) {
        _setServers(stored->value, ws);
        // The time of the snapshot doubles as the offline mark: while it is set the banner shows
        // above the grid, and the next successful fetch clears it.
        _snapshotAt = stored->at;
        _error.reset();
    } else {
        _error = loadFailureText(failure);
        // The earlier list stays for a retry of the same workspace (the error view hides it),
        // but another workspace's servers must not be what the hotkeys open.
        if (_serversWorkspace != ws) {
            _setServers({}, ws);
            _snapshotAt.reset();
        }
    }
    // A watcher left on the previous workspace would report alerts of servers not shown.
    AlertMonitor& monitor = AlertMonitor::instance();
    // A watcher already on this workspace keeps running through a failed load, but a failed load
    // does not start one.
    if (monitor.isWatching() && monitor.workspaceId() != ws) monitor.stop();
    _redraw();
    // Also after a failure, so that the wall, the alerts and quick connect stay within reach of
    // the tray and the hotkeys.
    _registerActions();
}

// Sets nothing but the spinner flag on top of an ordinary load. _loadServers clears it at its end,
// or the load that overtakes it does.
QCoro::Task<> HomePage::_refresh() {
    if (!_workspaceId) co_return;
    _refreshing = true;
    _redraw();
    QCoro::Task<> load = _loadServers();
    co_await std::move(load);
}

void HomePage::_chooseWorkspace(int comboIndex) {
    if (comboIndex < 0 || comboIndex >= _chooser->count()) return;
    const QString id = _chooser->itemData(comboIndex).toString();
    // Set before the load starts, because _loadServers takes its workspace from here and raises
    // the serial that makes an earlier load give up.
    _workspaceId = id;
    _redraw();
    spawn(_loadServers());
}

// ---- the process-wide duties -----------------------------------------------------------------

void HomePage::_saveSnapshotSoon(const QString& workspaceId, const QList<Server>& servers) {
    // There is room for one list: a newer fetch replaces one still waiting, whichever workspace
    // that belonged to.
    _pendingSnapshot = std::make_pair(workspaceId, servers);
    // Encoded and written on a worker thread, yet it still competes with the grid's first frame
    // for the processor, so it waits for that frame; without a grid on screen (another entry,
    // no server) it waits a moment.
    _snapshotTimer->start(bodyView() == BodyView::servers ? 500 : 0);
}

void HomePage::_flushSnapshot() {
    if (!_pendingSnapshot) return;
    // Emptying the slot before the write means that a store that throws is not tried again with
    // the same list, and that the timer and the destructor cannot both write it.
    const auto [workspaceId, servers] = *std::exchange(_pendingSnapshot, std::nullopt);
    try {
        SnapshotCache::instance().saveServers(workspaceId, servers);
    } catch (...) {
        // The snapshot is a convenience; a store that refuses it changes nothing here.
    }
}

void HomePage::_registerActions() {
    // The actions are kept outside the page and may be called late, so each one holds this watch
    // by value and tests it before touching self.
    const PageWatch alive = _life.watch();
    HomePage* self = this;
    const QString ws = _workspaceId.value_or(QString());
    AppActions::set(
        this,
        [alive, self] {
            if (alive) self->_select(kRailWall);
        },
        [alive, self] {
            if (alive) self->_select(kRailAlerts);
        },
        [alive, self, ws] {
            if (alive) spawn(showQuickConnectDialog(self, ws));
        },
        [alive, self](int i) {
            // Positions start at zero: with three servers, 0 to 2 open one and 3 does nothing. The
            // range is checked at the time of the call, as the list may have become shorter since
            // registration.
            if (!alive || i < 0 || i >= self->_servers.size()) return;
            // The full list in its received order, whatever the search shows.
            const Server server = self->_servers[i];
            self->_openServer(server);
        });
}

// Runs after each successful load, so also when the same workspace is merely refreshed.
void HomePage::_startAlertMonitor() {
    if (!_workspaceId) return;
    AlertMonitor::instance().start(*_workspaceId, &notifyNewAlerts);
}

void HomePage::_autoCheckUpdate() {
    // Show events come each time the page appears, for instance on return from another page. The
    // flag limits the check to the first of them.
    if (_updateCheckScheduled) return;
    _updateCheckScheduled = true;
    // The page's own timer: it dies with the page, so a closed page never checks.
    _updateTimer->start(autoUpdateDelayMs);
}

QCoro::Task<> HomePage::_runUpdateCheck() {
    const auto alive = _life.watch();
    // Silent: no progress, no message when current or failed; only a newer release asks.
    QCoro::Task<> check = checkAndPromptUpdate(this, UpdatePromptOptions{.silent = true});
    co_await std::move(check);
    // Raised once the check has ended without an exception, whatever it found. The test is needed
    // because the page can close while the check or its prompt is open.
    if (alive) emit silentUpdateCheckFinished();
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _autoCheckUpdate();
}

void HomePage::_openServer(const Server& server) {
    // Covers the time of the leave question as well: a hotkey pressed while it waits for an answer
    // opens nothing.
    if (!_workspaceId || _signingOut) return;
    pushServerDetail(PageStack::of(this), *_workspaceId, server, PageTransition::slide());
}

// Asks first, then cuts off the outside world, then ends the session and finally swaps the pages.
// Until the user agrees nothing has been undone, so a refusal only has to lower the flag.
QCoro::Task<> HomePage::_logout() {
    // Sign-out can be asked for from the rail and from the settings page; a second request during
    // the first is dropped.
    if (_signingOut) co_return;
    _signingOut = true;
    const auto alive = _life.watch();
    // Every page goes with the session: those holding work the user would lose ask first.
    if (PageStack* stack = PageStack::of(this)) {
        const bool agreed = co_await askMayLeave(stack->pages());
        if (!alive) co_return;
        if (!agreed) {
            _signingOut = false;
            co_return;
        }
    }
    // The tray and the hotkeys must not reach a page that is on its way out.
    AppActions::clear(this);
    AlertMonitor::instance().stop();
    RealtimeService::instance().reset();
    try {
        // Must live until the awaited logout is done. As a local of the coroutine it is kept in
        // its frame across the wait.
        AuthService auth(ApiClient::instance());
        QCoro::Task<> out = auth.logout();
        co_await std::move(out);
    } catch (...) {
        // The tokens are gone from memory whatever the store said; the page still signs out.
    }
    if (!alive) co_return;
    // Looked up again instead of reusing the earlier pointer, as two waits lie between and the
    // page may have changed its place.
    PageStack* stack = PageStack::of(this);
    if (const AppPages* pages = AppPages::of(this); stack && pages) {
        // Comes last because it takes this page down together with the rest; no member may be used
        // after it.
        stack->replaceAll(pages->buildLoginPage(), PageTransition::fade(240));
    }
}

// ---- drawing ---------------------------------------------------------------------------------

void HomePage::_select(int index) {
    // This check is what allows _redrawTopBar to use _index on the entry list without one of its
    // own.
    if (index < 0 || index >= homeRailEntries().size()) return;
    _index = index;
    _redraw();
}

// Draws everything from the current state, so it can be called at any time and as often as needed.
// Code that changes the state calls this and does not touch single widgets.
void HomePage::_redraw() {
    for (int i = 0; i < _rail.size(); ++i) _rail[i]->setSelected(i == _index);
    _signOut->setSelected(false);
    _redrawTopBar();
    _redrawBody();
}

void HomePage::_redrawTopBar() {
    const RailEntry& entry = homeRailEntries()[_index];
    _title->setText(entry.label);
    const bool servers = _index == kRailServers;
    _subtitle->setVisible(!servers);
    _subtitle->setText(entry.subtitle);
    _countPill->setVisible(servers);
    // The size of the whole list, not of the matches: with 12 servers and 3 found, the pill still
    // shows 12.
    static_cast<TintedPill*>(_countPill)->setText(QString::number(_servers.size()));
    _chooser->setVisible(servers && !_workspaces.isEmpty());
    _searchCtrl->setVisible(servers);
    _refreshButton->setVisible(servers);
    _refreshButton->setBusy(_refreshing);

    // Rebuilds the items only when the workspace list has changed, not on each redraw. Signals are
    // held back so that clearing and filling look like no choice to listeners.
    if (_chooserVersion != _workspacesVersion) {
        const QSignalBlocker block(_chooser);
        _chooser->clear();
        const QIcon folder = kitQIcon(KitIcon::Folder, AppTheme::textSecondary(), 16);
        for (const Workspace& w : std::as_const(_workspaces))
            _chooser->addShownItem(w.name, w.id, folder);
        _chooserVersion = _workspacesVersion;
    }
    // Compared on every pass, also after a rebuild, because a QComboBox makes the first item put
    // into an empty box current by itself. Without a workspace, -1 leaves nothing selected.
    const int current = _workspaceId ? _chooser->findData(*_workspaceId) : -1;
    if (_chooser->currentIndex() != current) {
        const QSignalBlocker block(_chooser);
        _chooser->setCurrentIndex(current);
    }
}

void HomePage::_redrawBody() {
    // Tested before the rail index: with no workspace none of the rail pages is built, settings
    // included, and the loading, error or no-workspace view covers every entry. Loading wins over
    // an error.
    if (!_workspaceId) {
        _dropHosted();
        _body->setCurrentWidget(_loading ? _connectingView
                                : _error ? _errorView
                                         : static_cast<QWidget*>(_noWorkspace));
    } else if (_index != kRailServers) {
        // Loading and error are not consulted here, so a server load running in the background
        // does not disturb the page the user is on.
        _showHosted();
    } else {
        _dropHosted();
        if (_loading) {
            _body->setCurrentWidget(_connectingView);
        } else if (_error) {
            _body->setCurrentWidget(_errorView);
        } else {
            std::optional<QList<int>> shown = _matchPositions();
            // Zero has two causes that share one view: no servers at all, or a search without a
            // match. The hint below the title appears only when there is search text.
            const qsizetype matches = shown ? shown->size() : _servers.size();
            if (matches == 0) {
                _emptyHint->setVisible(!_searchCtrl->text().isEmpty());
                _body->setCurrentWidget(_emptyView);
            } else {
                _banner->setVisible(_snapshotAt.has_value());
                if (_snapshotAt) {
                    _bannerText->setText(QStringLiteral("离线快照 · 最后更新 ") +
                                         formatStamp(double(_snapshotAt->toMSecsSinceEpoch())) +
                                         QStringLiteral(" · 展示的是本地缓存，可能已过期"));
                }
                // The grid gets the full list and, apart from it, the positions to show; no value
                // there means all. They are moved, so the count above had to be taken first.
                _grid->setServers(_servers, *_workspaceId, std::move(shown));
                _body->setCurrentWidget(_serverView);
            }
        }
    }
    if (_error) setShownText(_errorText, *_error);
}

void HomePage::_showHosted() {
    const QString key = railPageKey(_index, *_workspaceId);
    // A page is kept as long as its key matches, so repeated redraws do not reset it. The pointer
    // is tested too, since the page may have been destroyed in some other way while its key
    // remained.
    if (!_hosted || key != _hostedKey) {
        _dropHosted();
        QWidget* page = buildRailPage(_index, *_workspaceId, key, [this] { spawn(_logout()); });
        if (page) {
            // Given its parent before it is shown, since a widget without one would open as a
            // window of its own.
            page->setParent(_railHost);
            _railHost->layout()->addWidget(page);
            page->show();
        }
        _hosted = page;
        _hostedKey = key;
    }
    _body->setCurrentWidget(_railHost);
}

// Leaving for the server list or another entry discards the page, so coming back builds a new one
// and nothing typed or scrolled there is kept.
void HomePage::_dropHosted() {
    if (QWidget* old = _hosted.data()) {
        _railHost->layout()->removeWidget(old);
        old->hide();
        // Later, not now: the page may be the one whose button led here.
        old->deleteLater();
    }
    // Forgotten at once, although the widget lives until the event loop deletes it; otherwise a
    // redraw in between could take the dying page for a current one.
    _hosted = nullptr;
    _hostedKey.clear();
}
