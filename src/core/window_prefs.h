#pragma once
// Window preferences: the two flags and the saved bounds of both kinds of window.
//
// A bounds text is "left,top,width,height" in the coordinates the window reports and accepts:
// left and top of the frame (QWidget::pos / move), width and height of the client area
// (QWidget::size / resize), which is what reads back to the same place on every platform.
//
// Start-up reads from here (load, loadBoundsRaw, decodeWindowBounds, resolveStartupBounds);
// the listener that saves bounds 700 ms after the window comes to rest, the close-to-tray
// handling and the orderly exit build on the same store and keys.
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

class WindowPrefs {
public:
    static WindowPrefs& instance();

    // Preference keys.
    static inline const QString closeToTrayKey = QStringLiteral("window_close_to_tray");
    static inline const QString rememberBoundsKey = QStringLiteral("window_remember_bounds");
    static inline const QString mainBoundsKey = QStringLiteral("window_bounds");
    static inline const QString wallBoundsKey = QStringLiteral("wall_window_bounds");

    // Opens the preferences store and reads both flags (each on when absent). Until then both
    // flags are on and every read gives none.
    void load();
    bool isOpen() const { return _settings != nullptr; }
    // The saved bounds text under `key`, or none (absent, or the store not open).
    std::optional<QString> loadBoundsRaw(const QString& key) const;

    // Closing the main window hides it instead of ending the application.
    bool closeToTray = true;
    // Window bounds are saved and restored.
    bool rememberBounds = true;

    // Drops the store handle and resets the flags (tests start over with a fresh profile).
    void close();

    // The writers (window_prefs_writers.cpp). A flag changes in memory at once and is then
    // written; before load() only memory changes and bounds go nowhere. Writes are flushed at
    // once: the orderly exit saves the bounds right before the process ends.
    void saveBounds(const QRectF& rect, const QString& key);
    // Forgets the main window's bounds only; a wall window's stay.
    void clearBounds();
    // Switching it off deletes nothing: the saved texts are used again once it is back on.
    void setRememberBounds(bool flag);
    void setCloseToTray(bool flag);

private:
    std::unique_ptr<QSettings> _settings;
};

// The smallest main window.
inline constexpr QSizeF kMainMinimumSize{1080, 680};

// The bounds text of `rect`: each number in the shortest decimal form that reads back to the
// same value, whole numbers with ".0" (twelve is "12.0").
QString encodeWindowBounds(const QRectF& rect);

// Reads a bounds text: exactly four comma-separated decimal numbers (blanks around each
// allowed, all finite); width and height are raised to `minSize`. None otherwise.
std::optional<QRectF> decodeWindowBounds(const std::optional<QString>& text,
                                         QSizeF minSize = kMainMinimumSize);

// Pulls bounds back into reach without consulting the screens: size raised to the minimum,
// a non-finite left or top becomes 0, a window with less than 160 of its width right of x = 0
// moves to left 0, and one above the top edge moves to top 0.
QRectF sanitizeWindowBounds(QRectF rect, QSizeF minSize);

// The rectangle a window starts with: the sanitised saved bounds when the text decodes, else
// the default size at 0, 0 (the window is then centred).
QRectF resolveStartupBounds(QSizeF defaultSize, QSizeF minSize, const std::optional<QString>& text);
