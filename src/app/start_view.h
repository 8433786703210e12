#pragma once
// What the window shows while the session is still being read: the login backdrop with a
// spinner. Reading the tokens may wait on a keyring that asks the user for its password, and
// the window must be there meanwhile.
#include <QWidget>

class StartView : public QWidget {
    Q_OBJECT
public:
    explicit StartView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
