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

class QLabel;
class QLineEdit;
class QPushButton;
class KitSpinner;

// An on/off switch that shows a value it is given and reports the value the user asks for;
// the page decides whether the value really changes (a failed registry write leaves it). It is
// a checkable button, so assistive tools read its state, but a click never flips it by itself.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget* parent = nullptr);

    bool value() const { return isChecked(); }
    void setValue(bool value);
    // Called with the requested value on a click; without one the switch is disabled.
    void setOnChanged(std::function<void(bool)> onChanged);

    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    std::function<void(bool)> _onChanged;
};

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
    SettingsSwitch* _closeToTraySwitch = nullptr;
    SettingsSwitch* _rememberBoundsSwitch = nullptr;
    SettingsSwitch* _autoStartSwitch = nullptr;
    StatusDot* _rtDot = nullptr;
    QLabel* _rtLabel = nullptr;
    QLabel* _wsCurrent = nullptr;
    QPushButton* _saveUpdateButton = nullptr;
    QLabel* _updateCurrent = nullptr;
    QPushButton* _checkButton = nullptr;
    KitSpinner* _checkSpinner = nullptr;

    PageLife _life;
};
