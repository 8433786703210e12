#pragma once
// Shell AI: a request in words becomes one shell command for one server, shown with its
// explanation, copied on demand, and run on the server after a confirmation that shows the
// command exactly as it will run. Pushed over the server detail page; the conversation lives
// as long as the page.
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/integration_records.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/server_tool_services.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class BusyButton;
namespace chat_parts {
class ScrollToEnd;
}

class ShellAIPage : public QWidget {
    Q_OBJECT
public:
    ShellAIPage(QString workspaceId, Server server, QWidget* parent = nullptr);
    ~ShellAIPage() override;

    // One entry of the conversation: "user" (prompt), "ai" (command, explanation) or "exec"
    // (result; none while the command runs).
    struct ChatItem {
        QString kind;
        std::optional<QString> prompt;
        std::optional<QString> command;
        std::optional<QString> explanation;
        std::optional<ShellAIExecResult> result;
    };

    // What stands for the settings until they have loaded, and after they failed to.
    static ShellAIConfig defaultConfig();
    // The command cut into runs of text as typed and of escapes standing for characters that
    // would not show as themselves (controls, tabs, line breaks, bidirectional and other
    // invisible format characters, odd spaces): true marks an escape such as "\u202E".
    static QList<QPair<QString, bool>> commandRuns(const QString& command);
    // The runs joined: what the confirmation shows.
    static QString visibleCommand(const QString& command);

    const QString& workspaceId() const { return _workspaceId; }
    const Server& server() const { return _server; }
    const QList<ChatItem>& items() const { return _items; }
    const std::optional<ShellAIConfig>& config() const { return _config; }
    bool isGenerating() const { return _generating; }
    bool isExecuting() const { return _executing; }
    const std::optional<QString>& error() const { return _error; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> _loadConfig();
    QCoro::Task<> _generate();
    QCoro::Task<> _execute(QString command);
    QCoro::Task<> _showSettings();
    void _copy(const QString& text);
    void _scrollToBottom();

    QWidget* _header();
    QWidget* _welcome();
    QWidget* _inputBar();
    QWidget* _itemCard(const ChatItem& item);
    QWidget* _commandCard(const ChatItem& item);
    QWidget* _execCard(const ChatItem& item);
    QWidget* _errorCard(const QString& text);

    void _append(ChatItem item);
    void _refreshItem(int index);
    void _renderHeader();
    void _renderState();

    const QString _workspaceId;
    const Server _server;
    ShellAIService _service;

    QList<ChatItem> _items;
    std::optional<ShellAIConfig> _config;
    bool _generating = false;
    bool _executing = false;
    std::optional<QString> _error;

    QLabel* _headerLine = nullptr;
    QStackedWidget* _conversation = nullptr;
    QWidget* _welcomeView = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _list = nullptr;
    QList<QWidget*> _itemViews;
    QWidget* _progressRow = nullptr;
    QWidget* _errorHost = nullptr;
    QPlainTextEdit* _input = nullptr;
    QWidget* _clear = nullptr;
    BusyButton* _generateButton = nullptr;
    chat_parts::ScrollToEnd* _scroller = nullptr;

    PageLife _life;
};
