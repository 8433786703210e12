#pragma once
// What the window shows while the session is still being read: the login backdrop with a
// spinner. Reading the tokens may wait on a keyring that asks the user for its password, and
// the window must be there meanwhile.
#include <QWidget>

#include <qcoro/qcorotask.h>

class MainWindow;

class StartView : public QWidget {
    Q_OBJECT
public:
    explicit StartView(QWidget* parent = nullptr);

    // How long painted() waits for a window that is never exposed (started minimised).
    static inline int paintWaitMs = 200;

    // Finishes once the start view shown in `window` has been painted and its frame handed to
    // the platform, at once when it is not shown there or has been painted already.
    static QCoro::Task<> painted(MainWindow* window);

Q_SIGNALS:
    // After the first frame with this view has been flushed.
    void framePainted();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _painted = false;
};
