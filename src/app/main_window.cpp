/*
 * Lays the page stack out edge to edge as the window's only child in the layout, and turns Qt's
 * move and resize events into signals for listeners outside. The stack is made before the
 * snack-bar host, which takes it as its argument.
 */
#include "app/main_window.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "pages/home/home_page.h"
#include "pages/login/login_page.h"
#include "widgets/snack_bar.h"

// ---- MainWindow ------------------------------------------------------------------------------

MainWindow::MainWindow(WindowSpec spec, QWidget* parent) : QWidget(parent), _spec(std::move(spec)) {
    setWindowTitle(_spec.title);
    setMinimumSize(_spec.minimumSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _stack = new PageStack(this);
    layout->addWidget(_stack);
    _snack = new SnackBarHost(_stack);
}

QWidget* MainWindow::buildHomePage() const {
    return new HomePage;
}

QWidget* MainWindow::buildLoginPage() const {
    return new LoginPage;
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    emit moved();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emit resized();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With no interceptor set the test is skipped and the event goes on to QWidget, which closes
    // the window.
    if (_closeInterceptor && !_closeInterceptor()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
