#pragma once
// The snack bar of a window: one floating message near the bottom edge.
//
// Every window has exactly one host (the main window and each wall window make theirs). A
// page calls showSnack(this, text, ms, tone); the host of the page's window shows it. A new
// message replaces the one showing, so the latest outcome is what the user reads. The text is
// shown as plain text: it is often the backend's own message. The bar takes no clicks: they
// reach what lies under it.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class ShownLabel;
class QTimer;

enum class SnackTone {
    normal,  // the standard raised-surface bar
    error,   // a rose bar (rose at 92 %): the failure of an action
};

class SnackBarHost : public QWidget {
    Q_OBJECT
public:
    // Lies over `window` (normally the window's central widget) and follows its size.
    explicit SnackBarHost(QWidget* window);

    static constexpr int defaultDurationMs = 4000;

    // `textColor` draws the text in a status colour (green for a passed test, amber for a
    // warning) on either bar; without it the text is primary text.
    void showMessage(const QString& text, int durationMs = defaultDurationMs,
                     SnackTone tone = SnackTone::normal,
                     std::optional<QColor> textColor = std::nullopt);
    void dismiss();

    bool isShowing() const { return isVisible(); }
    QString text() const;
    SnackTone tone() const { return _tone; }
    QColor background() const;
    QColor textColor() const;

    // The host of the window that holds `widget`, or null when that window has none.
    static SnackBarHost* of(const QWidget* widget);
    // Marks `widget` (a request field along a page's bottom edge) as never to be covered:
    // while it shows, the bar sits just above it instead of at its usual place.
    static void keepClear(QWidget* widget);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _place();

    ShownLabel* _label;
    QTimer* _timer;
    // The widgets kept clear of whose moves the host hears.
    QList<QPointer<QWidget>> _watched;
    SnackTone _tone = SnackTone::normal;
    std::optional<QColor> _textColor;
};

// Shows `text` on the snack bar of `from`'s window; does nothing when there is no host.
void showSnack(const QWidget* from, const QString& text,
               int durationMs = SnackBarHost::defaultDurationMs, SnackTone tone = SnackTone::normal,
               std::optional<QColor> textColor = std::nullopt);
