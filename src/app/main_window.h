#pragma once
// The window of a process (the main window, or the window of a wall process): its page stack
// (widgets/page_stack.h), its snack-bar host, and the pages that follow a sign-in and a
// sign-out, which the pages ask of it through AppPages.
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

#include "widgets/app_pages.h"
#include "widgets/page_stack.h"

class SnackBarHost;

// What makes the two kinds of window differ.
struct WindowSpec {
    QString boundsKey;  // preference key of the saved bounds
    QSize defaultSize;
    QSize minimumSize;
    QString title;
};

class MainWindow : public QWidget, public AppPages {
    Q_OBJECT
public:
    explicit MainWindow(WindowSpec spec, QWidget* parent = nullptr);

    QWidget* buildHomePage() const override;
    QWidget* buildLoginPage() const override;

    const WindowSpec& spec() const { return _spec; }
    PageStack* stack() const { return _stack; }
    SnackBarHost* snackBar() const { return _snack; }

    // Asked before the window closes; returning false keeps it open (closing to the tray hides
    // the window instead). Without an interceptor the window closes as usual.
    void setCloseInterceptor(std::function<bool()> interceptor) {
        _closeInterceptor = std::move(interceptor);
    }

Q_SIGNALS:
    // For the listener that saves the window's bounds a while after it comes to rest.
    void moved();
    void resized();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowSpec _spec;
    PageStack* _stack;
    SnackBarHost* _snack;
    std::function<bool()> _closeInterceptor;
};
