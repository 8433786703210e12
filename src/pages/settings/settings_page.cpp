/*
 * Builds the settings page as a scrolling column of section cards and carries out what the user
 * changes there. The page keeps its state in members, and after a change _redraw writes the whole
 * state back to the widgets. Window choices go to WindowPrefs, addresses to SessionStore and
 * automatic start to StartupRegistry. The start-up setting and the update check run as coroutines,
 * which look at _life after their wait before they touch the page. The page also listens to
 * RealtimeService from its construction until its destruction.
 */
#include "pages/settings/settings_page.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/api_config.h"
#include "core/session_store.h"
#include "core/startup_registry.h"
#include "core/window_prefs.h"
#include "services/update_service.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"
#include "widgets/update_dialog.h"

namespace {

// A line in the monospaced style: addresses and the update source.
QLabel* monoLabel(const QString& text) {
    auto* label = new QLabel(text);
    // The addresses shown here can be text the user typed. QLabel's default format guesses whether
    // a text is markup, so plain text is set to show characters such as < as they are.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    monoStyle(11.5, AppTheme::muted()).applyTo(label);
    return label;
}

QPushButton* filledButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* outlinedButton(KitIcon icon, const QString& text, const QString& name,
                            const QColor& color = AppTheme::teal()) {
    auto* button = new QPushButton(kitQIcon(icon, color, 16), text);
    button->setObjectName(name);
    // A dynamic property, which a style sheet can select on; filledButton leaves it unset. It is
    // set before the button is first shown, because Qt does not re-evaluate such selectors by
    // itself when the property changes later.
    button->setProperty("kind", QStringLiteral("outlined"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A section card: surface with an outline, radius 14, 18 px inside; a teal symbol and the
// title on top, the content 16 px below.
class SectionCard : public QFrame {
public:
    SectionCard(KitIcon icon, const QString& title, const QString& name) {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(18, 18, 18, 18);
        // Spacing is 0 here so that the gap below the header is exactly the 16 px added by hand;
        // the rows that sections add through content() get their own 10 px.
        column->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(new KitIconView(icon, AppTheme::teal(), 16));
        header->addWidget(plainLabel(title, 14, AppTheme::textPrimary(), nullptr, 600));
        header->addStretch(1);
        column->addLayout(header);
        column->addSpacing(16);
        _content = new QVBoxLayout;
        _content->setSpacing(10);
        column->addLayout(_content);
    }

    QVBoxLayout* content() const { return _content; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::outline(), 1));
        painter.setBrush(AppTheme::surface());
        // The path lies half a pixel inside, so the 1 px pen fills whole pixels: on a card 300
        // wide the right stroke covers 299 to 300.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }

private:
    QVBoxLayout* _content;
};

// A title above a description, with the switch at the right.
QWidget* switchRow(const QString& title, const QString& description, MiniSwitch* toggle) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(plainLabel(title, 13, AppTheme::textPrimary()));
    QLabel* detail = plainLabel(description, 11.5, AppTheme::muted());
    detail->setWordWrap(true);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    layout->addSpacing(12);
    // The switch carries no caption of its own, so the row's title names it for screen readers.
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QWidget* infoRow(const QString& label, const QString& value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    QLabel* name = plainLabel(label, 12.5, AppTheme::muted());
    name->setFixedWidth(90);
    layout->addWidget(name);
    layout->addWidget(plainLabel(value, 12.5, AppTheme::textSecondary()), 1);
    return row;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(AppTheme::css(AppTheme::divider())));
    return line;
}

// Puts the spinner of the update button where the button's symbol is drawn: the symbol and
// the label are centred together, 4 px apart.
void placeSpinner(QPushButton* button, QWidget* spinner) {
    // A button 120 px wide with a 14 px icon and 60 px of text gives (120 - 78) / 2 = 21 for x.
    // When the content is wider than the button, qMax holds x at 0 instead of letting it go
    // negative.
    const int icon = button->iconSize().width();
    const int text = button->fontMetrics().horizontalAdvance(button->text());
    const int x = qMax(0, (button->width() - (icon + 4 + text)) / 2);
    spinner->setGeometry(x, (button->height() - icon) / 2, icon, icon);
}

// Keeps the spinner in place when the button changes size.
class SpinnerPlacer : public QObject {
public:
    SpinnerPlacer(QPushButton* button, QWidget* spinner)
        : QObject(button), _button(button), _spinner(spinner) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The widget already has its new size when the resize event is delivered, so width() and
        // height() can be used here. Returning false lets the button handle the event as well.
        if (watched == _button && event->type() == QEvent::Resize) placeSpinner(_button, _spinner);
        return false;
    }

private:
    QPushButton* _button;
    QWidget* _spinner;
};

}  // namespace

// ---- StatusDot -------------------------------------------------------------------------------

StatusDot::StatusDot(QWidget* parent) : QWidget(parent), _color(AppTheme::muted()) {
    setFixedSize(8, 8);
}

void StatusDot::setColor(const QColor& color) {
    // _redraw sets the colour on each pass, so an unchanged one is filtered out to spare a
    // repaint.
    if (_color == color) return;
    _color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_color);
    painter.drawEllipse(QRectF(rect()));
}

// ---- SettingsPage ----------------------------------------------------------------------------

QColor SettingsPage::realtimeColor(RealtimeState state) {
    // Without a default label, compilers can warn when a new state is added and not handled. idle,
    // and a value not listed, reach the muted colour after the switch.
    switch (state) {
        case RealtimeState::connecting:
        case RealtimeState::offline:
            return AppTheme::amber();
        case RealtimeState::connected:
            return AppTheme::green();
        case RealtimeState::idle:
            break;
    }
    return AppTheme::muted();
}

QString SettingsPage::realtimeLabel(RealtimeState state) {
    switch (state) {
        case RealtimeState::connecting:
            return QStringLiteral("连接中…");
        case RealtimeState::connected:
            return QStringLiteral("已连接（实时推送）");
        case RealtimeState::offline:
            return QStringLiteral("未连接，正在重试（当前走轮询）");
        case RealtimeState::idle:
            break;
    }
    return QStringLiteral("未启用（当前走轮询）");
}

SettingsPage::SettingsPage(std::function<void()> onLogout, QWidget* parent)
    : QWidget(parent), _onLogout(std::move(onLogout)) {
    setObjectName(QStringLiteral("SettingsPage"));
    // These copies are what _redraw reads, not the preferences themselves, so a setter has to
    // update both.
    const WindowPrefs& prefs = WindowPrefs::instance();
    _closeToTray = prefs.closeToTray;
    _rememberBounds = prefs.rememberBounds;
    _rtState = RealtimeService::instance().state();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("settingsBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    // The builders create the widgets that _redraw uses without null checks, so they have to run
    // before the listener is registered, the first _redraw and the start-up query.
    column->addWidget(_buildApiSection());
    column->addWidget(_buildWindowSection());
    column->addWidget(_buildStartupSection());
    column->addWidget(_buildRealtimeSection());
    column->addWidget(_buildUpdateSection());
    column->addWidget(_buildAboutSection());
    column->addWidget(_buildSessionSection());
    column->addStretch(1);
    scroll->setWidget(body);

    RealtimeService::instance().addStateListener(
        this, [this](RealtimeState state) { _onRealtimeState(state); });
    _redraw();
    // The start-up setting is not known yet; until this query answers, the switch shows off and
    // has no handler.
    spawn(_loadAutoStart());
}

SettingsPage::~SettingsPage() {
    // Ends the page's life first: a coroutine still waiting then stops after its wait, and
    // _onRealtimeState ignores a late call. The service is shared and not owned by the page, so a
    // listener left behind could call into a destroyed object.
    _life.end();
    RealtimeService::instance().removeStateListener(this);
}

QWidget* SettingsPage::_buildApiSection() {
    auto* card = new SectionCard(KitIcon::Server, QStringLiteral("API 服务器"),
                                 QStringLiteral("apiSection"));
    card->content()->addWidget(plainLabel(QStringLiteral("后端 API 基地址（重启后生效）"), 12.5,
                                          AppTheme::textSecondary()));
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // The field is filled only here; _redraw leaves it alone, so a redraw caused by, say, a
    // realtime change does not wipe out what is being typed.
    _apiCtrl = new QLineEdit(ApiConfig::baseUrl);
    _apiCtrl->setObjectName(QStringLiteral("apiField"));
    _apiCtrl->setPlaceholderText(QStringLiteral("https://api.example.com/api/v1"));
    connect(_apiCtrl, &QLineEdit::returnPressed, this, [this] { _saveApi(); });
    row->addWidget(_apiCtrl, 1);
    _saveApiButton = filledButton(QStringLiteral("保存"), QStringLiteral("saveApiButton"));
    connect(_saveApiButton, &QPushButton::clicked, this, [this] { _saveApi(); });
    row->addWidget(_saveApiButton);
    card->content()->addLayout(row);
    _apiCurrent = monoLabel(QString());
    _apiCurrent->setObjectName(QStringLiteral("apiCurrent"));
    card->content()->addWidget(_apiCurrent);
    return card;
}

QWidget* SettingsPage::_buildWindowSection() {
    auto* card =
        new SectionCard(KitIcon::Desktop, QStringLiteral("窗口"), QStringLiteral("windowSection"));
    _closeToTraySwitch = new MiniSwitch;
    _closeToTraySwitch->setObjectName(QStringLiteral("closeToTraySwitch"));
    _closeToTraySwitch->setOnChanged([this](bool value) { _setCloseToTray(value); });
    card->content()->addWidget(
        switchRow(QStringLiteral("关窗时收进托盘"),
                  QStringLiteral("关掉窗口仍保留后台告警通知；关闭此项则点关闭即退出应用。"),
                  _closeToTraySwitch));
    card->content()->addWidget(divider());
    _rememberBoundsSwitch = new MiniSwitch;
    _rememberBoundsSwitch->setObjectName(QStringLiteral("rememberBoundsSwitch"));
    _rememberBoundsSwitch->setOnChanged([this](bool value) { _setRememberBounds(value); });
    card->content()->addWidget(switchRow(QStringLiteral("记住窗口大小与位置"),
                                         QStringLiteral("移动或缩放后自动保存，下次启动回到原位。"),
                                         _rememberBoundsSwitch));
    QPushButton* reset = outlinedButton(KitIcon::Refresh, QStringLiteral("重置窗口位置"),
                                        QStringLiteral("resetBoundsButton"));
    connect(reset, &QPushButton::clicked, this, [this] { _resetBounds(); });
    card->content()->addWidget(reset, 0, Qt::AlignLeft);
    return card;
}

QWidget* SettingsPage::_buildStartupSection() {
    auto* card =
        new SectionCard(KitIcon::Power, QStringLiteral("启动"), QStringLiteral("startupSection"));
    // Unlike the two window switches, this one gets no handler here: _redraw supplies it once the
    // current setting is known and takes it away during a write.
    _autoStartSwitch = new MiniSwitch;
    _autoStartSwitch->setObjectName(QStringLiteral("autoStartSwitch"));
    card->content()->addWidget(switchRow(
        QStringLiteral("开机自动启动"),
        QStringLiteral("登录 Windows 后自动在托盘运行（写入当前用户注册表，不需要管理员）。"),
        _autoStartSwitch));
    return card;
}

QWidget* SettingsPage::_buildRealtimeSection() {
    auto* card = new SectionCard(KitIcon::Bolt, QStringLiteral("实时通道"),
                                 QStringLiteral("realtimeSection"));
    auto* state = new QHBoxLayout;
    state->setSpacing(8);
    _rtDot = new StatusDot;
    _rtDot->setObjectName(QStringLiteral("realtimeDot"));
    state->addWidget(_rtDot, 0, Qt::AlignVCenter);
    _rtLabel = plainLabel(QString(), 12.5, AppTheme::textSecondary());
    _rtLabel->setObjectName(QStringLiteral("realtimeState"));
    state->addWidget(_rtLabel, 1);
    card->content()->addLayout(state);
    _wsCurrent = monoLabel(QString());
    _wsCurrent->setObjectName(QStringLiteral("wsCurrent"));
    card->content()->addWidget(_wsCurrent);
    card->content()->addWidget(plainLabel(
        QStringLiteral("连不上时自动降级为轮询，不影响监控墙与告警。"), 12, AppTheme::muted()));
    QPushButton* reconnect = outlinedButton(KitIcon::Refresh, QStringLiteral("重新连接"),
                                            QStringLiteral("reconnectButton"));
    connect(reconnect, &QPushButton::clicked, this, [this] { _reconnectRealtime(); });
    card->content()->addWidget(reconnect, 0, Qt::AlignLeft);
    return card;
}

QWidget* SettingsPage::_buildUpdateSection() {
    auto* card =
        new SectionCard(KitIcon::Download, QStringLiteral("更新"), QStringLiteral("updateSection"));
    card->content()->addWidget(
        plainLabel(QStringLiteral("当前版本 v%1，点击检查服务器上的新版本。").arg(appVersion()),
                   12.5, AppTheme::textSecondary()));
    QLabel* source = plainLabel(QStringLiteral("更新源地址（留空则使用官方源 ") +
                                    UpdateService::defaultBaseUrl() + QStringLiteral("）"),
                                12.5, AppTheme::textSecondary());
    source->setWordWrap(true);
    card->content()->addWidget(source);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    // Shows the stored address, which may be empty; _updateCurrent shows the address in effect,
    // taken from resolveBaseUrl().
    _updateCtrl = new QLineEdit(ApiConfig::updateBaseUrl);
    _updateCtrl->setObjectName(QStringLiteral("updateField"));
    _updateCtrl->setPlaceholderText(QStringLiteral("https://panel.example.com/downloads"));
    connect(_updateCtrl, &QLineEdit::returnPressed, this, [this] { _saveUpdate(); });
    row->addWidget(_updateCtrl, 1);
    _saveUpdateButton = filledButton(QStringLiteral("保存"), QStringLiteral("saveUpdateButton"));
    connect(_saveUpdateButton, &QPushButton::clicked, this, [this] { _saveUpdate(); });
    row->addWidget(_saveUpdateButton);
    card->content()->addLayout(row);
    _updateCurrent = monoLabel(QString());
    _updateCurrent->setObjectName(QStringLiteral("updateCurrent"));
    card->content()->addWidget(_updateCurrent);

    _checkButton = filledButton(QStringLiteral("检查更新"), QStringLiteral("checkUpdateButton"));
    // This size must agree with the spinner's 14 px and with the blank pixmap in _redraw;
    // otherwise the caption would shift or the spinner miss the icon's place when a check starts.
    _checkButton->setIconSize(QSize(14, 14));
    _checkSpinner = new KitSpinner(14, 2, AppTheme::teal(), _checkButton);
    _checkSpinner->setObjectName(QStringLiteral("checkUpdateSpinner"));
    _checkSpinner->hide();
    new SpinnerPlacer(_checkButton, _checkSpinner);
    connect(_checkButton, &QPushButton::clicked, this, [this] { spawn(_checkUpdate()); });
    card->content()->addWidget(_checkButton, 0, Qt::AlignLeft);
    return card;
}

QWidget* SettingsPage::_buildAboutSection() {
    auto* card =
        new SectionCard(KitIcon::Info, QStringLiteral("关于"), QStringLiteral("aboutSection"));
    card->content()->addWidget(
        infoRow(QStringLiteral("产品"), QStringLiteral("Corvane 桌面客户端")));
    card->content()->addWidget(
        infoRow(QStringLiteral("版本"), QStringLiteral("v%1 (native)").arg(appVersion())));
    card->content()->addWidget(infoRow(QStringLiteral("框架"), QStringLiteral("Qt Windows")));
    card->content()->addWidget(
        infoRow(QStringLiteral("工作区"), QStringLiteral("服务器监控 · 告警 · 运维中台")));
    return card;
}

QWidget* SettingsPage::_buildSessionSection() {
    auto* card =
        new SectionCard(KitIcon::Logout, QStringLiteral("会话"), QStringLiteral("sessionSection"));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    QLabel* note =
        plainLabel(QStringLiteral("退出登录将清除本地令牌，重新输入账号密码后继续使用。"), 12.5,
                   AppTheme::textSecondary());
    note->setWordWrap(true);
    row->addWidget(note, 1);
    QPushButton* logout = outlinedButton(KitIcon::Logout, QStringLiteral("退出登录"),
                                         QStringLiteral("logoutButton"), AppTheme::rose());
    logout->setStyleSheet(QStringLiteral("QPushButton { color: %1; border-color: %2; }")
                              .arg(AppTheme::css(AppTheme::rose()),
                                   AppTheme::css(AppTheme::alpha(AppTheme::rose(), 0.5))));
    connect(logout, &QPushButton::clicked, this, [this] {
        if (!_onLogout) return;
        // The action may destroy this page, and _onLogout with it, while it is still running. The
        // local copy keeps the callable alive until it returns, and nothing after the call may use
        // a member.
        const std::function<void()> logoutAction = _onLogout;
        logoutAction();
    });
    row->addWidget(logout, 0, Qt::AlignVCenter);
    card->content()->addLayout(row);
    return card;
}

// Writes the whole state to the widgets at once, so a handler need not know which of them its
// change affects. It changes no setting itself and can be called as often as needed, but only
// after the sections are built.
void SettingsPage::_redraw() {
    _saveApiButton->setText(_savingApi ? QStringLiteral("保存中…") : QStringLiteral("保存"));
    _saveApiButton->setEnabled(!_savingApi);
    _apiCurrent->setText(QStringLiteral("当前：") + ApiConfig::baseUrl);

    _closeToTraySwitch->setValue(_closeToTray);
    _rememberBoundsSwitch->setValue(_rememberBounds);

    _autoStartSwitch->setValue(_autoStart.value_or(false));
    // Only a known setting with no write under way may be switched. Otherwise an empty handler
    // replaces the old one, so a click cannot start a second registry write or one made before the
    // current value was read.
    if (_autoStart && !_togglingAutoStart) {
        _autoStartSwitch->setOnChanged([this](bool value) { spawn(_toggleAutoStart(value)); });
    } else {
        _autoStartSwitch->setOnChanged({});
    }

    _rtDot->setColor(realtimeColor(_rtState));
    _rtLabel->setText(realtimeLabel(_rtState));
    // The dot tells the state by colour alone, so the label's text serves as its accessible name.
    _rtDot->setAccessibleName(_rtLabel->text());
    _wsCurrent->setText(QStringLiteral("地址：") + ApiConfig::wsUrl);

    _saveUpdateButton->setText(_savingUpdate ? QStringLiteral("保存中…") : QStringLiteral("保存"));
    _saveUpdateButton->setEnabled(!_savingUpdate);
    _updateCurrent->setText(QStringLiteral("当前生效：") + UpdateService::resolveBaseUrl());

    if (_checking) {
        _checkButton->setText(QStringLiteral("检查中..."));
        // A blank symbol keeps the room the spinner turns in.
        QPixmap blank(14, 14);
        // A new QPixmap has undefined contents, so it has to be cleared before use.
        blank.fill(Qt::transparent);
        _checkButton->setIcon(QIcon(blank));
    } else {
        _checkButton->setText(QStringLiteral("检查更新"));
        _checkButton->setIcon(kitQIcon(KitIcon::Download, AppTheme::inkOnTeal(), 14));
    }
    _checkButton->setEnabled(!_checking);
    _checkSpinner->setVisible(_checking);
    // Needed besides SpinnerPlacer: the new caption can have another width, which moves the
    // centred content even when the button keeps its size and gets no resize event.
    if (_checking) placeSpinner(_checkButton, _checkSpinner);
}

QCoro::Task<> SettingsPage::_loadAutoStart() {
    const auto alive = _life.watch();
    auto asking = StartupRegistry::isEnabled();
    const bool enabled = co_await std::move(asking);
    // The page may have been closed during the wait; past this point its members are used, so it
    // must still exist.
    if (!alive) co_return;
    _autoStart = enabled;
    _redraw();
}

void SettingsPage::_onRealtimeState(RealtimeState state) {
    if (_life.ended()) return;
    _rtState = state;
    _redraw();
}

void SettingsPage::_saveApi() {
    // Blanks around the address are cut off; if nothing remains, the call ends without a message
    // and the stored address stays.
    const QString text = _apiCtrl->text().trimmed();
    if (text.isEmpty() || _savingApi) return;
    _savingApi = true;
    _redraw();
    SessionStore::instance().saveApiUrl(text);
    _savingApi = false;
    _redraw();
    showSnack(this, QStringLiteral("API 地址已保存，下次启动生效"), 2000);
}

void SettingsPage::_setCloseToTray(bool value) {
    WindowPrefs::instance().setCloseToTray(value);
    // The copy is needed because _redraw sets the switch from _closeToTray; without it the switch
    // would jump back to the old value.
    _closeToTray = value;
    _redraw();
}

void SettingsPage::_setRememberBounds(bool value) {
    WindowPrefs::instance().setRememberBounds(value);
    _rememberBounds = value;
    _redraw();
}

void SettingsPage::_resetBounds() {
    // Only the saved bounds are cleared; the switch for remembering them keeps its value, so no
    // _redraw is needed.
    WindowPrefs::instance().clearBounds();
    showSnack(this, QStringLiteral("已清除窗口位置记忆，下次启动回到居中默认尺寸"), 3000);
}

QCoro::Task<> SettingsPage::_toggleAutoStart(bool value) {
    // Refuses a second change during a write and a change before _loadAutoStart has answered, the
    // same two cases in which _redraw takes the handler away.
    if (_togglingAutoStart || !_autoStart) co_return;
    const auto alive = _life.watch();
    _togglingAutoStart = true;
    // While the write runs _autoStart still has the old value, so the switch shows that until the
    // registry write has succeeded.
    _redraw();
    auto writing = StartupRegistry::setEnabled(value);
    const bool ok = co_await std::move(writing);
    if (!alive) co_return;
    _togglingAutoStart = false;
    // With _autoStart false and value true, success makes it true; a failure leaves it false, and
    // the following _redraw shows the switch as off.
    if (ok) _autoStart = value;
    _redraw();
    if (!ok) {
        showSnack(this, QStringLiteral("写入注册表失败，请检查权限"), 2000);
    } else if (value) {
        showSnack(this, QStringLiteral("已设置开机自启动"), 2000);
    } else {
        showSnack(this, QStringLiteral("已取消开机自启动"), 2000);
    }
}

void SettingsPage::_reconnectRealtime() {
    RealtimeService& realtime = RealtimeService::instance();
    // Copied before stop(), so the restart does not depend on what stop() leaves in the service.
    // With an empty id there is no workspace to start for, and the channel stays stopped.
    const QString workspaceId = realtime.workspaceId();
    realtime.stop();
    if (!workspaceId.isEmpty()) realtime.start(workspaceId);
    // Read directly, so the display does not depend on a listener call having come during stop()
    // and start().
    _rtState = realtime.state();
    _redraw();
}

void SettingsPage::_saveUpdate() {
    if (_savingUpdate) return;
    _savingUpdate = true;
    _redraw();
    // Unlike the API address, an empty text is passed on: the page tells the user to leave the
    // field empty for the default source.
    SessionStore::instance().saveUpdateBaseUrl(_updateCtrl->text());
    _savingUpdate = false;
    _redraw();
    // Read back from ApiConfig, so the message names the address held there and not the typed
    // text; when it is empty no message is shown.
    const QString stored = ApiConfig::updateBaseUrl;
    if (!stored.isEmpty()) showSnack(this, QStringLiteral("更新源已保存：") + stored, 3000);
}

QCoro::Task<> SettingsPage::_checkUpdate() {
    if (_checking) co_return;
    const auto alive = _life.watch();
    // Stays set until checkAndPromptUpdate has finished, which keeps the button disabled and the
    // spinner visible; the test at the top turns away a second check started meanwhile.
    _checking = true;
    _redraw();
    auto checking = checkAndPromptUpdate(this);
    co_await std::move(checking);
    if (!alive) co_return;
    _checking = false;
    _redraw();
}
