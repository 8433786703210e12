#pragma once
// The icon set of the kit and the pages: outlined glyphs drawn as vector paths in any colour
// and size, so an icon always takes the colour of its context (an active tool button, a tinted
// tile) without a separate image per colour. A new glyph is one enum entry and one case in
// paintKitIcon().
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QWidget>

class QPainter;

enum class KitIcon {
    None,
    Search,
    Refresh,
    CloudOff,
    Cloud,
    Add,
    Edit,
    Delete,
    Close,
    Check,
    CheckCircle,
    Error,
    Warning,
    Info,
    At,
    Key,
    Lock,
    Eye,
    EyeOff,
    Tune,
    Hub,
    Desktop,
    Server,
    Terminal,
    Folder,
    File,
    Download,
    Upload,
    Play,
    Stop,
    Pause,
    Settings,
    Shield,
    Clock,
    Copy,
    Link,
    Chart,
    Bolt,
    Memory,
    Storage,
    Network,
    Logout,
    Back,
    Forward,
    More,
    Filter,
    Globe,
    Bell,
    List,
    Grid,
    Power,
    Inbox,
    History,
    Calendar,
    Tag,
    Swap,
    Broadcast,
    Help,
    Apps,
    ArrowUp,
};

// Paints `icon` inside `rect` (a square works best) in `color`.
void paintKitIcon(QPainter& painter, const QRectF& rect, KitIcon icon, const QColor& color);

// The glyph as a QIcon at `size` logical pixels (rendered for 1x and 2x screens), for actions
// and standard buttons. Disabled modes fade the colour.
QIcon kitQIcon(KitIcon icon, const QColor& color, int size = 16);

// A widget showing one glyph; its accessible name is given by its owner when it carries meaning.
class KitIconView : public QWidget {
    Q_OBJECT
public:
    KitIconView(KitIcon icon, const QColor& color, int size, QWidget* parent = nullptr);
    void setIcon(KitIcon icon);
    void setColor(const QColor& color);
    KitIcon icon() const { return _icon; }
    QColor color() const { return _color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    QColor _color;
    int _size;
};
