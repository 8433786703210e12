#pragma once
// The sign-in page: a translucent card over a painted backdrop. Shown first whenever no
// access token is held, and again after sign-out; a successful sign-in replaces it by the
// home page.
#include <QFuture>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "pages/page_support.h"
#include "widgets/kit_icons.h"

class QAbstractButton;
class QAction;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QScrollArea;
class LoginCard;
class LoginButton;

// Paints the backdrop into `size`: the dark ground, a teal and a blue glow, a 44-pixel grid
// and 160 faint dots from a generator seeded with 42 on every paint, so the same size always
// shows the same dots. Never animates.
void paintLoginBackdrop(QPainter& painter, QSizeF size);

class LoginPage : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage(QWidget* parent = nullptr);
    ~LoginPage() override;

    // The snack bar's text after a sign-in whose tokens the credential store refused.
    static QString unsavedSessionText(const QString& error);

    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }

    QLineEdit* emailInput() const { return _emailCtrl; }
    QLineEdit* passwordInput() const { return _passwordCtrl; }
    QAbstractButton* loginButton() const;
    QPushButton* settingsButton() const { return _settingsButton; }

    // The backdrop blurred for the card behind it, at an eighth of the page's size (the card
    // draws it scaled up).
    const QImage& blurredBackdrop() const;

Q_SIGNALS:
    // After a successful sign-in, just before the page is replaced.
    void signedIn();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _login();
    QCoro::Task<> _showSettings();
    QLineEdit* _field(const QString& hint, KitIcon prefix, bool obscure);
    void _setLoading(bool loading);
    void _setError(std::optional<QString> error);
    void _setObscure(bool obscure);

    QLineEdit* _emailCtrl;
    QLineEdit* _passwordCtrl;
    bool _loading = false;
    bool _obscure = true;
    std::optional<QString> _error;

    QScrollArea* _scroll;
    LoginCard* _card;
    QWidget* _errorBox;
    QLabel* _errorText;
    LoginButton* _button;
    QPushButton* _settingsButton;
    QAction* _eye;
    // Made when first drawn at a size: the page is resized more than once while it is built.
    mutable QImage _blurred;
    mutable QSize _blurredFor;
    // Begun on a worker at each resize, for the size the page paints at next: the card is
    // painted after the page's own backdrop, by when the blur is ready.
    mutable QFuture<QImage> _blurring;
    mutable QSize _blurringFor;

    PageLife _life;
};
