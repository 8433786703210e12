#pragma once
// The "AI 运维台" tab of a server: the backend's AI agents, a conversation with the chosen one
// about this server, and every chat task followed by polling until it ends. The conversation
// lives as long as the tab.
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/integration_records.h"
#include "models/json.h"
#include "pages/page_support.h"
#include "services/integration_services.h"
#include "widgets/lazy_cards.h"

class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class BusyButton;
namespace chat_parts {
class ScrollToEnd;
}

class AgentPage : public QWidget {
    Q_OBJECT
public:
    explicit AgentPage(QString workspaceId, QString serverId, QString serverName,
                       QWidget* parent = nullptr);
    ~AgentPage() override;

    // Period of a running task's poll; tests shorten it before they open a page.
    static inline int pollIntervalMs = 1500;
    // Entries of the history sent with a message (ten exchanges).
    static constexpr int historyLimit = 20;

    // One exchange: the message, the latest answer of the task it started, and why starting
    // or following that task failed.
    struct Turn {
        QString message;
        std::optional<AgentChatTask> task;
        std::optional<QString> error;

        bool operator==(const Turn&) const = default;
    };

    // Six hexadecimal digits, "#" and surrounding blanks ignored; the teal accent otherwise.
    static QColor parseHex(const QString& text);
    // {"role", "content"} entries of the answered turns, oldest first, at most the last 20.
    static QList<Json> history(const QList<Turn>& turns);

    const QList<AgentInfo>& agents() const { return _agents; }
    const QString& selectedAgentId() const { return _selectedAgentId; }
    const QList<Turn>& turns() const { return _turns; }
    bool isLoading() const { return _loading; }
    const std::optional<QString>& loadError() const { return _loadError; }
    bool isSending() const { return _sending; }
    // How many tasks are being followed now.
    int followedTasks() const;

private:
    struct Follow;
    // A turn with its place in the conversation, which stands for it.
    struct NumberedTurn {
        int index;
        Turn turn;

        bool operator==(const NumberedTurn&) const = default;
    };

    QCoro::Task<> _loadAgents();
    QCoro::Task<> _send();
    QCoro::Task<> _poll(int turn);
    void _ensurePolling(QString taskId, int turn);
    void _stopPolling(int turn);
    void _scrollToEnd();
    const AgentInfo* _agent() const;

    void _render();
    void _renderAgents();
    void _renderEmpty();
    void _renderComposer();
    // Shows the turns as they are now: a changed turn's view is built again.
    void _showTurns();
    QWidget* _agentColumn();
    QWidget* _composer();
    QWidget* _agentRow(const AgentInfo& agent, bool selected);
    QWidget* _turnView(const Turn& turn);

    const QString _workspaceId;
    const QString _serverId;
    const QString _serverName;
    AgentService _service;

    QList<AgentInfo> _agents;
    QString _selectedAgentId = QStringLiteral("assistant");
    QList<Turn> _turns;
    bool _loading = true;
    std::optional<QString> _loadError;
    bool _sending = false;
    // Per turn, the following of its task; null when not followed.
    QList<std::shared_ptr<Follow>> _follows;

    QStackedWidget* _views = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    QWidget* _chatView = nullptr;
    // Both built as they scroll into view; a redraw keeps the views of unchanged items.
    // The column shares the agents' list itself (a list of choices beside it would copy every
    // agent), so the rows of the agent chosen before and now are built anew on a change of
    // choice: their ids while the list takes the agents again.
    LazyCards<AgentInfo>* _agentList = nullptr;
    QString _shownChoice;
    QStringList _choiceRows;
    QStackedWidget* _conversation = nullptr;
    QWidget* _emptyHost = nullptr;
    QScrollArea* _scroll = nullptr;
    LazyCards<NumberedTurn>* _turnList = nullptr;
    QPlainTextEdit* _input = nullptr;
    BusyButton* _sendButton = nullptr;
    chat_parts::ScrollToEnd* _scroller = nullptr;

    PageLife _life;
};
