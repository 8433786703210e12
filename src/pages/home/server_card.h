#pragma once
// The server list of the home page: one card per server in a responsive grid, with the
// expiry date as a badge and a small button that sets, changes or clears it.
//
// The grid builds cards only for the rows in view and reuses them while scrolling or when the
// list changes (a search keystroke rebinds a dozen cards, whatever the list's length).
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "widgets/dialogs.h"

class QCalendarWidget;
class QLabel;
class QPushButton;
class QScrollBar;
class QVariantAnimation;
class KitText;
// The card's parts (server_card.cpp).
class CardStatusDot;
class CardStatusPill;
class CardExpiryBadge;
class CardExpiryButton;
class CardChip;
class ChipRow;

// ---- what a card shows, worked out apart from the widgets ------------------------------------

// Columns for the width the grid has: 4 from 1400 px, 3 from 1000 px, else 2.
int serverGridColumns(qreal width);

// "yyyy-MM-dd" with the year padded to four digits.
QString fmtDate(const QDate& date);

// The widths of chips that share a row of `available` pixels with `spacing` between them:
// every chip whose wanted width fits its share keeps it whole, and the chips longer than their
// share split what the others leave, each down to `minimum` at the least.
QList<int> chipWidths(const QList<int>& wanted, int available, int spacing, int minimum);

// The operating-system chip: hostInfo's "platform", else its "os", when that is a non-empty
// text; else the server's os; else "未知系统".
QString serverOsLabel(const Server& server);
// The address chip: the ip when there is one, else the host.
QString serverIpLabel(const Server& server);

// The expiry badge of a server.
struct ExpiryBadgeInfo {
    QString dateText;  // the first 10 characters of expiresAt (a time and zone dropped)
    int days = 0;      // local calendar days from today to that date; negative when past
    QColor color;
    QString status;  // "已过期 3 天", "今天到期", "剩余 7 天"

    // What the badge reads: the status, " · " and the date text.
    QString text() const { return status + QStringLiteral(" · ") + dateText; }
};
// A date text that does not parse counts as today.
ExpiryBadgeInfo expiryBadgeInfo(const QString& expiresAt,
                                const QDate& today = QDate::currentDate());

// The expiry date as a moment in local time, for the dialog; none when absent or unreadable.
std::optional<QDateTime> parseExpiry(const std::optional<QString>& expiresAt);

// ---- the expiry dialogs ----------------------------------------------------------------------

// The day chooser: a calendar between one year before and three years after today.
class ExpiryDatePicker : public AppDialog {
    Q_OBJECT
public:
    ExpiryDatePicker(const QDate& initial, const QDate& first, const QDate& last,
                     QWidget* parent = nullptr);

    QCalendarWidget* calendar() const { return _calendar; }
    QDate picked() const;

    // The selectable range for `today`, and where the picker opens for an expiry date.
    static QDate firstDay(const QDate& today) { return today.addYears(-1); }
    static QDate lastDay(const QDate& today) { return today.addYears(3); }
    static QDate initialDay(const std::optional<QDate>& current, const QDate& today);

private:
    QCalendarWidget* _calendar;
};

// "设置到期时间": shows the current date and offers to clear it, cancel, or pick a day.
// Accepted means cleared() or picked() holds the answer.
class ExpiryDialog : public AppDialog {
    Q_OBJECT
public:
    explicit ExpiryDialog(std::optional<QDateTime> current, QWidget* parent = nullptr);
    ~ExpiryDialog() override;

    bool cleared() const { return _cleared; }
    std::optional<QDate> picked() const { return _picked; }

    QLabel* message() const { return _message; }
    QPushButton* clearButton() const { return _clear; }  // null without a current date
    QPushButton* cancelButton() const { return _cancel; }
    QPushButton* pickButton() const { return _pick; }

private:
    QCoro::Task<> _choose();

    std::optional<QDateTime> _current;
    bool _cleared = false;
    std::optional<QDate> _picked;
    QLabel* _message;
    QPushButton* _clear = nullptr;
    QPushButton* _cancel;
    QPushButton* _pick;
    PageLife _life;
};

// ---- the card and the grid -------------------------------------------------------------------

class ServerCard : public QWidget {
    Q_OBJECT
public:
    explicit ServerCard(QWidget* parent = nullptr);
    ~ServerCard() override;

    // Shows another server (the grid reuses cards); cheap when little changed.
    void setServer(const Server& server, const QString& workspaceId);
    const Server& server() const { return *_server; }
    QString workspaceId() const { return _workspaceId; }

    // Run after the expiry date was saved or cleared, and on a click on the card.
    void setOnChanged(std::function<void()> onChanged) { _onChanged = std::move(onChanged); }
    void setOnOpen(std::function<void(const Server&)> onOpen) { _onOpen = std::move(onOpen); }

    // 0 at rest, 1 while the pointer is over the card; in between while it animates.
    qreal hoverProgress() const { return _hoverValue; }
    bool isHovered() const { return _hover; }
    // Forgets the hover when the grid takes the card off screen.
    void resetHover();

    QWidget* expiryButton() const;

    static constexpr int radius = 14;
    static constexpr int padding = 18;

Q_SIGNALS:
    // The hover look changed; the grid repaints the glow under the card.
    void hoverChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _setHover(bool hover);
    QCoro::Task<> _setExpiry();

    std::optional<Server> _server;
    QString _workspaceId;
    std::function<void()> _onChanged;
    std::function<void(const Server&)> _onOpen;

    bool _hover = false;
    bool _pressed = false;
    qreal _hoverValue = 0;
    QVariantAnimation* _hoverAnim;

    CardStatusDot* _dot;
    KitText* _name;
    CardStatusPill* _pill;
    KitText* _host;
    CardExpiryBadge* _badge;
    CardExpiryButton* _expiry;
    ChipRow* _chips;
    CardChip* _osChip;
    CardChip* _regionChip;
    CardChip* _ipChip;

    PageLife _life;
};

// The grid of cards. Only the rows in view hold cards; the rest exists as geometry.
class ServerGrid : public QWidget {
    Q_OBJECT
public:
    explicit ServerGrid(QWidget* parent = nullptr);

    // Shows `servers`, or only those at the positions in `shown` (in that order). The list is
    // shared, not copied, so a filter costs a list of positions; the same list and positions
    // again change nothing.
    void setServers(QList<Server> servers, QString workspaceId,
                    std::optional<QList<int>> shown = std::nullopt);
    int count() const { return _shown ? int(_shown->size()) : int(_servers.size()); }
    // The server of cell `index`.
    const Server& serverAt(int index) const { return _servers[_shown ? (*_shown)[index] : index]; }

    void setOnChanged(std::function<void()> onChanged);
    void setOnOpen(std::function<void(const Server&)> onOpen);

    int columns() const { return serverGridColumns(width()); }
    QSizeF cellSize() const;
    // Where cell `index` lies in the scrolled content.
    QRectF cellRect(int index) const;
    qreal contentHeight() const;

    // The cards on screen, in list order, and the one showing `index` (null when off screen).
    QList<ServerCard*> visibleCards() const;
    ServerCard* cardAt(int index) const { return _bound.value(index, nullptr); }
    // Cards made so far; stays near the number of cells in view.
    int cardPoolSize() const { return _poolSize; }

    QScrollBar* scrollBar() const { return _bar; }
    void scrollToIndex(int index);

    static constexpr int spacing = 16;
    static constexpr int margin = 20;
    static constexpr qreal aspect = 1.9;

Q_SIGNALS:
    // The grid is painting a frame (its cards follow in the same frame).
    void painted();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _layout();
    // The position in the list of the server in cell `index`.
    int _positionOf(int index) const;
    void _updateRange();
    ServerCard* _takeCard();

    QList<Server> _servers;
    std::optional<QList<int>> _shown;
    QString _workspaceId;
    std::function<void()> _onChanged;
    std::function<void(const Server&)> _onOpen;
    QHash<int, ServerCard*> _bound;
    QList<ServerCard*> _free;
    int _poolSize = 0;
    QScrollBar* _bar;
};
