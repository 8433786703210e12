#pragma once
// The root application of a wall process: the monitor wall of one workspace in a window of
// its own, or, without a session, a notice to sign in from the main window first.
#include <QString>

class MainWindow;
class QWidget;

class WallApp {
public:
    static inline const QString title = QStringLiteral("Corvane 监控墙");

    explicit WallApp(QString workspaceId) : workspaceId(std::move(workspaceId)) {}

    // Shows the first page in the window.
    void build(MainWindow& window) const;

    // The page of a wall process that has no session: its button closes the window, which
    // ends the process.
    static QWidget* buildNotLoggedIn();

    const QString workspaceId;
};
