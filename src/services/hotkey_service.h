#pragma once
// The system-wide hotkeys of the main process: Control+Shift with P (show or hide the window),
// M (monitor wall), A (alerts), K (quick connect) and 1 to 9 (open the first to ninth server).
//
// They are registered one by one in that order; a combination the system refuses (another
// application holds it) is simply missing and the others still work. The keys go through a
// HotkeyBackend, the platform's by default, so tests can see what was asked and press keys.
#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <memory>

class HotkeyBackend;

class HotkeyService {
public:
    static HotkeyService& instance();
    ~HotkeyService();

    // What the hotkeys do. Each may be empty (that hotkey then does nothing).
    struct Actions {
        std::function<void(int index)> onOpenServer;  // Control+Shift+1 … 9: index 0 … 8
        std::function<void()> onShowAlerts;
        std::function<void()> onQuickConnect;
        std::function<void()> onShowWall;
        std::function<void()> onToggleWindow;
    };

    // One row of the hotkey table.
    struct Binding {
        QString id;
        Qt::Key key;
    };
    // The thirteen hotkeys in the order they are registered: "toggle-window" (P),
    // "monitor-wall" (M), "alerts" (A), "quick-connect" (K), "connect-0" … "connect-8" (1 … 9).
    static QList<Binding> bindings();
    static constexpr Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::ShiftModifier;

    // Replaces the backend (null: none, every registration fails). Only while not initialised.
    void setBackend(std::unique_ptr<HotkeyBackend> backend);
    HotkeyBackend* backend() const { return _backend.get(); }

    // Registers every hotkey; does nothing while already initialised.
    void init(Actions actions);
    // Releases every hotkey (failures ignored); init() would then register them again.
    void dispose();

    bool isInitialised() const { return _initialised; }
    // The ids that were registered, in order.
    QStringList registeredIds() const;

private:
    HotkeyService() = default;

    struct HotKey {
        QString id;
        int handle;
    };

    bool _register(const QString& id, Qt::Key key, std::function<void()> action);

    std::unique_ptr<HotkeyBackend> _backend;
    QList<HotKey> _hotKeys;
    bool _initialised = false;
    int _nextHandle = 1;
};
