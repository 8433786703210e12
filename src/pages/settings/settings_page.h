#pragma once
// The settings page (rail entry "设置" of the home page): what the client keeps locally. The
// REST endpoint, the window behaviour, start at login, the realtime channel's state with a
// reconnect, the update source with a manual check, what the client is, and sign-out.
//
// Built fresh each time the entry is selected: the fields start from the settings in force,
// the switches from the window preferences, the realtime state from the channel, and start at
// login is asked of the registry again (its switch stays disabled until the answer).
#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "pages/page_support.h"
#include "services/realtime_service.h"
#include "widgets/mini_switch.h"

class QLabel;
class QLineEdit;
class QPushButton;
class KitSpinner;

// An 8 px dot in a status colour; its accessible name is its owner's label.
class StatusDot : public QWidget {
    Q_OBJECT
public:
    explicit StatusDot(QWidget* parent = nullptr);
    QColor color() const { return _color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    // `onLogout` is the home page's sign-out.
    explicit SettingsPage(std::function<void()> onLogout, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // The dot colour and label of a realtime state.
    static QColor realtimeColor(RealtimeState state);
    static QString realtimeLabel(RealtimeState state);

private:
    QWidget* _buildApiSection();
    QWidget* _buildWindowSection();
    QWidget* _buildStartupSection();
    QWidget* _buildRealtimeSection();
    QWidget* _buildUpdateSection();
    QWidget* _buildAboutSection();
    QWidget* _buildSessionSection();

    QCoro::Task<> _loadAutoStart();
    void _onRealtimeState(RealtimeState state);
    void _saveApi();
    void _setCloseToTray(bool value);
    void _setRememberBounds(bool value);
    void _resetBounds();
    QCoro::Task<> _toggleAutoStart(bool value);
    void _reconnectRealtime();
    void _saveUpdate();
    QCoro::Task<> _checkUpdate();
    // Brings every control in line with the state.
    void _redraw();

    std::function<void()> _onLogout;

    QLineEdit* _apiCtrl = nullptr;
    QLineEdit* _updateCtrl = nullptr;
    bool _savingApi = false;
    bool _savingUpdate = false;
    bool _checking = false;
    bool _closeToTray = true;
    bool _rememberBounds = true;
    std::optional<bool> _autoStart;
    bool _togglingAutoStart = false;
    RealtimeState _rtState = RealtimeState::idle;

    QPushButton* _saveApiButton = nullptr;
    QLabel* _apiCurrent = nullptr;
    MiniSwitch* _closeToTraySwitch = nullptr;
    MiniSwitch* _rememberBoundsSwitch = nullptr;
    MiniSwitch* _autoStartSwitch = nullptr;
    StatusDot* _rtDot = nullptr;
    QLabel* _rtLabel = nullptr;
    QLabel* _wsCurrent = nullptr;
    QPushButton* _saveUpdateButton = nullptr;
    QLabel* _updateCurrent = nullptr;
    QPushButton* _checkButton = nullptr;
    KitSpinner* _checkSpinner = nullptr;

    PageLife _life;
};
