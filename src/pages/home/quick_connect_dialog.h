#pragma once
// Quick connect: a keyboard-driven chooser over the servers of one workspace. Type part of a
// name, host or IP address, move with the arrow keys, open with Enter, leave with Esc.
//
// The dialog lies inside the window it was opened from, over a dimmed barrier: a click on the
// barrier closes it, and nothing beneath can be reached while it is open. It keeps nothing
// between openings; each one loads the list again, and falls back to the offline snapshot
// silently when the backend cannot be reached.
#include <QAbstractScrollArea>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/workspace_records.h"
#include "pages/page_support.h"

class QLabel;
class QLineEdit;
class QStackedLayout;
class PageStack;
class QVariantAnimation;
class QuickConnectDialog;

// Opens quick connect for `workspaceId` over the window of `context`; ends when it closes.
// While one is open in that window, another call only gives it the focus back.
QCoro::Task<> showQuickConnectDialog(QWidget* context, QString workspaceId);

// The rows of the matches, painted: a workspace may hold thousands of servers, and only the
// rows in view cost anything.
class QuickConnectList : public QAbstractScrollArea {
    Q_OBJECT
public:
    QuickConnectList(QuickConnectDialog* owner, QWidget* parent);

    // The matches or the highlight changed.
    void refresh();
    // Scrolls to `offset` (limited to the range) in 120 ms; the offset it is heading for.
    void scrollToOffset(int offset);
    int scrollTarget() const { return _target; }
    // Row `index` in viewport coordinates, and the row under a viewport point (-1: none).
    QRect rowRect(int index) const;
    int rowAt(const QPoint& point) const;
    // For assistive tools: the rows, the highlighted one (-1: none) and a row's painted text.
    int rowCount() const;
    int currentRow() const;
    QString rowText(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _updateRange();

    QuickConnectDialog* _owner;
    QVariantAnimation* _scroll;
    int _target = 0;
};

class QuickConnectDialog : public QDialog {
    Q_OBJECT
public:
    // `context` is the page it was opened from: its window hosts the dialog and its page stack
    // receives the server page.
    QuickConnectDialog(QWidget* context, QString workspaceId);
    ~QuickConnectDialog() override;

    QString workspaceId() const { return _workspaceId; }
    bool isLoading() const { return _loading; }
    bool isOffline() const { return _offline; }
    const QList<Server>& servers() const { return _servers; }
    // The servers matching the query, in the order received.
    const QList<Server>& matches() const { return _matches; }
    // The highlighted match: none without a match, else the selection kept inside the matches.
    std::optional<int> highlighted() const;

    QLineEdit* queryField() const { return _queryCtrl; }
    QuickConnectList* list() const { return _list; }
    QString footerText() const;
    QLabel* offlineMark() const { return _offlineMark; }
    QWidget* panel() const { return _panel; }

    // Whether `server` matches `query` (trimmed, any case) by name, host or IP address.
    static bool matchesQuery(const Server& server, const QString& query);

    static constexpr int panelWidth = 520;
    static constexpr int panelMaxHeight = 470;
    static constexpr int rowHeight = 46;
    static constexpr int listPadding = 6;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class QuickConnectList;

    QCoro::Task<> _load();
    void _computeMatches();
    void _move(int delta);
    void _ensureVisible();
    void _open(const Server& server);
    void _redraw();
    void _place();

    QString _workspaceId;
    QPointer<QWidget> _host;
    QPointer<PageStack> _stack;
    QList<Server> _servers;
    QList<Server> _matches;
    bool _loading = true;
    bool _offline = false;
    int _selected = 0;

    QWidget* _panel;
    QLineEdit* _queryCtrl;
    QStackedLayout* _views;
    QWidget* _spinnerView;
    QWidget* _emptyView;
    QuickConnectList* _list;
    QLabel* _count;
    QLabel* _offlineMark;

    PageLife _life;
};
