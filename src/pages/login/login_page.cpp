#include "pages/login/login_page.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QThreadPool>
#include <QVBoxLayout>
#include <memory>

#include "core/api_client.h"
#include "core/api_config.h"
#include "core/session_store.h"
#include "models/errors.h"
#include "services/auth_service.h"
#include "theme/app_theme.h"
#include "widgets/snack_bar.h"
#include "widgets/app_pages.h"
#include "widgets/dialogs.h"
#include "widgets/kit_states.h"
#include "widgets/page_stack.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_label.h"

// ---- backdrop --------------------------------------------------------------------------------

namespace {

// `fineGrid`: the grid lines with antialiasing, for a painter scaled far down, where a line
// one pixel wide covers a fraction of a pixel and must add that fraction, not all or nothing.
void paintBackdrop(QPainter& p, QSizeF size, bool fineGrid) {
    const qreal w = size.width();
    const qreal h = size.height();
    const QRectF all(QPointF(0, 0), size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(all, AppTheme::scaffold());

    const auto glow = [&](const QColor& color, qreal opacity, QPointF centre, qreal radius) {
        if (radius <= 0) return;
        QRadialGradient g(centre, radius);
        g.setColorAt(0, AppTheme::alpha(color, opacity));
        g.setColorAt(1, AppTheme::alpha(color, 0));
        // Past its rim the glow is fully transparent: only its square needs filling.
        const QRectF square(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
        p.fillRect(all & square, g);
    };
    glow(AppTheme::teal(), 0.16, {0.16 * w, 0.12 * h}, 0.42 * w);
    glow(AppTheme::blue(), 0.14, {0.86 * w, 0.90 * h}, 0.5 * w);

    p.setRenderHint(QPainter::Antialiasing, fineGrid);
    const QColor grid = AppTheme::alpha(AppTheme::outline(), 0.16);
    // A column is filled in short pieces: Qt shares out a fill of 96 rows or more to its
    // painting threads, and for a line one pixel wide the hand-over costs many times the fill.
    constexpr qreal rowsPerFill = 64;
    for (qreal x = 0; x < w; x += 44)
        for (qreal y = 0; y < h; y += rowsPerFill)
            p.fillRect(QRectF(x, y, 1, qMin(rowsPerFill, h - y)), grid);
    for (qreal y = 0; y < h; y += 44) p.fillRect(QRectF(0, y, w, 1), grid);

    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::alpha(AppTheme::white(), 0.035));
    // A fresh generator on every paint: the dots stay put however often the page repaints.
    QRandomGenerator random(42);
    for (int i = 0; i < 160; ++i) {
        const qreal x = random.generateDouble() * w;
        const qreal y = random.generateDouble() * h;
        p.drawEllipse(QPointF(x, y), 0.7, 0.7);
    }
    p.restore();
}

}  // namespace

void paintLoginBackdrop(QPainter& p, QSizeF size) {
    paintBackdrop(p, size, false);
}

namespace {

constexpr int kBlurFactor = 8;

// A soft blur of the whole backdrop at an eighth of its size, for the card to draw scaled up
// with smoothing: painted small, then box-blurred three times each way, which is
// indistinguishable from a Gaussian here and costs a few kilobytes instead of a full-window
// image.
QImage renderBlurredBackdrop(QSize size) {
    if (size.isEmpty()) return {};
    const int w = qMax(1, size.width() / kBlurFactor);
    const int h = qMax(1, size.height() / kBlurFactor);
    QImage small(w, h, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&small);
        p.scale(qreal(w) / size.width(), qreal(h) / size.height());
        paintBackdrop(p, QSizeF(size), true);
    }
    QImage tmp(small.size(), small.format());
    for (int pass = 0; pass < 3; ++pass) {
        // Across into tmp, then down back into small: each pass starts from the last result.
        for (int horizontal = 1; horizontal >= 0; --horizontal) {
            const QImage& from = horizontal ? small : tmp;
            QImage& to = horizontal ? tmp : small;
            // Rows are looked up once a pass: a row lookup checks whether the image is shared.
            const auto* fromBits = reinterpret_cast<const QRgb*>(from.constBits());
            auto* toBits = reinterpret_cast<QRgb*>(to.bits());
            const qsizetype stride = from.bytesPerLine() / qsizetype(sizeof(QRgb));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    int sum[4] = {0, 0, 0, 0};
                    constexpr int n = 5;
                    for (int d = -2; d <= 2; ++d) {
                        const int sx = horizontal ? qBound(0, x + d, w - 1) : x;
                        const int sy = horizontal ? y : qBound(0, y + d, h - 1);
                        const QRgb px = fromBits[sy * stride + sx];
                        sum[0] += qRed(px);
                        sum[1] += qGreen(px);
                        sum[2] += qBlue(px);
                        sum[3] += qAlpha(px);
                    }
                    toBits[y * stride + x] = qRgba(sum[0] / n, sum[1] / n, sum[2] / n, sum[3] / n);
                }
            }
        }
    }
    return small;
}

void paintBrandGradient(QPainter& p, const QRectF& r, qreal radius) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, AppTheme::teal());
    g.setColorAt(1, AppTheme::blue());
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
}

// The logo tile of the brand block.
class BrandTile : public QWidget {
public:
    BrandTile() { setFixedSize(46, 46); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintBrandGradient(p, QRectF(rect()), 12);
        paintKitIcon(p, QRectF(11, 11, 24, 24), KitIcon::Hub, AppTheme::inkOnTeal());
    }
};

QWidget* brand() {
    auto* block = new QWidget;
    auto* row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    row->addWidget(new BrandTile);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(
        plainLabel(QStringLiteral("Corvane"), 24, AppTheme::textPrimary(), nullptr, QFont::Bold));
    column->addWidget(
        plainLabel(QStringLiteral("服务器监控 · 运维中台"), 12.5, AppTheme::textSecondary()));
    row->addLayout(column);
    row->addStretch(1);
    return block;
}

// The dialog that changes the REST server address. Saving happens on the button itself, so
// the address is in force before the dialog has even closed.
class ApiAddressDialog : public AppDialog {
public:
    explicit ApiAddressDialog(QWidget* parent)
        : AppDialog(QStringLiteral("API 服务器地址"), parent) {
        setObjectName(QStringLiteral("apiAddressDialog"));
        _input = new QLineEdit(ApiConfig::baseUrl, this);
        _input->setObjectName(QStringLiteral("apiAddressInput"));
        _input->setPlaceholderText(ApiConfig::defaultBaseUrl());
        _input->setFixedWidth(380);
        monoStyle(13).applyTo(_input);
        content()->addWidget(_input);
        QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
        cancel->setObjectName(QStringLiteral("apiAddressCancel"));
        QPushButton* save = addButton(QStringLiteral("保存"), ButtonKind::filled);
        save->setObjectName(QStringLiteral("apiAddressSave"));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(save, &QPushButton::clicked, this, [this] {
            const QString address = _input->text().trimmed();
            // An empty address would leave no server at all: it closes without saving.
            if (!address.isEmpty()) SessionStore::instance().saveApiUrl(address);
            if (isVisible()) accept();
        });
    }

private:
    QLineEdit* _input;
};

}  // namespace

// The sign-in card: translucent surface over the blurred backdrop.
class LoginCard : public QWidget {
public:
    explicit LoginCard(LoginPage* page) : QWidget(page), _page(page) {
        setObjectName(QStringLiteral("loginCard"));
        setMaximumWidth(400);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        shape.addRoundedRect(box, 18, 18);
        const QImage& behind = _page->blurredBackdrop();
        if (!behind.isNull() && _page->width() > 0 && _page->height() > 0) {
            p.save();
            p.setClipPath(shape);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The part of the small blurred image under the card, scaled up to the card.
            const qreal sx = qreal(behind.width()) / _page->width();
            const qreal sy = qreal(behind.height()) / _page->height();
            const QPoint at = mapTo(_page, QPoint(0, 0));
            p.drawImage(QRectF(rect()), behind,
                        QRectF(at.x() * sx, at.y() * sy, width() * sx, height() * sy));
            p.restore();
        }
        p.setPen(QPen(AppTheme::outline(), 1));
        p.setBrush(AppTheme::alpha(AppTheme::surface(), 0.72));
        p.drawPath(shape);
    }

private:
    LoginPage* _page;
};

// Full-width sign-in button on the teal-to-blue gradient; a spinner replaces the label while
// a sign-in runs, and the button takes no clicks then.
class LoginButton : public QAbstractButton {
public:
    explicit LoginButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("loginButton"));
        setText(QStringLiteral("登 录"));
        setFont(AppTheme::font(15, QFont::Bold));
        setFixedHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        _spinner = new KitSpinner(20, 2.2, AppTheme::inkOnTeal(), this);
        _spinner->hide();
    }

    void setBusy(bool busy) {
        _busy = busy;
        setEnabled(!busy);
        _spinner->setVisible(busy);
        setAccessibleName(busy ? QStringLiteral("正在登录") : text());
        update();
    }
    bool busy() const { return _busy; }
    QSize sizeHint() const override { return {200, 46}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        _spinner->move((width() - 20) / 2, (height() - 20) / 2);
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QAbstractButton::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        paintBrandGradient(p, box, 10);
        // The ripple of a tap, reduced to a hover and a press shade.
        if (isDown() || (underMouse() && isEnabled())) {
            p.setBrush(AppTheme::alpha(AppTheme::white(), isDown() ? 0.16 : 0.08));
            p.drawRoundedRect(box, 10, 10);
        }
        if (hasFocus()) {
            p.setPen(QPen(AppTheme::alpha(AppTheme::white(), 0.6), 1.4));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 9, 9);
        }
        if (_busy) return;
        p.setPen(AppTheme::inkOnTeal());
        p.setFont(font());
        p.drawText(box, Qt::AlignCenter, text());
    }

private:
    KitSpinner* _spinner;
    bool _busy = false;
};

// ---- the page --------------------------------------------------------------------------------

LoginPage::LoginPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("LoginPage"));
    // The backdrop covers every pixel with opaque ground: the window's background under it
    // would be painted for nothing.
    setAttribute(Qt::WA_OpaquePaintEvent);

    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* centre = new QVBoxLayout(holder);
    centre->setContentsMargins(24, 24, 24, 24);
    centre->addStretch(1);

    _card = new LoginCard(this);
    auto* column = new QVBoxLayout(_card);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(14);

    column->addWidget(brand());
    column->addSpacing(14);

    _emailCtrl = _field(QStringLiteral("邮箱"), KitIcon::At, false);
    _emailCtrl->setObjectName(QStringLiteral("email"));
    _emailCtrl->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_emailCtrl);

    _passwordCtrl = _field(QStringLiteral("密码"), KitIcon::Key, true);
    _passwordCtrl->setObjectName(QStringLiteral("password"));
    _passwordCtrl->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                       Qt::ImhNoPredictiveText);
    // Dots as "•", whatever the style would pick.
    _passwordCtrl->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    _eye = _passwordCtrl->addAction(QIcon(), QLineEdit::TrailingPosition);
    _eye->setObjectName(QStringLiteral("togglePassword"));
    connect(_eye, &QAction::triggered, this, [this] { _setObscure(!_obscure); });
    _setObscure(true);
    column->addWidget(_passwordCtrl);

    _errorBox = new QWidget;
    _errorBox->setObjectName(QStringLiteral("loginError"));
    _errorBox->setAttribute(Qt::WA_StyledBackground);
    _errorBox->setStyleSheet(
        QStringLiteral("#loginError { background-color: %1; border: 1px solid %2;"
                       " border-radius: 10px; }")
            .arg(AppTheme::css(AppTheme::alpha(AppTheme::rose(), 0.10)),
                 AppTheme::css(AppTheme::alpha(AppTheme::rose(), 0.45))));
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    errorRow->setSpacing(8);
    errorRow->addWidget(new KitIconView(KitIcon::Error, AppTheme::rose(), 18), 0, Qt::AlignTop);
    _errorText = plainLabel(QString(), 13, AppTheme::rose());
    _errorText->setWordWrap(true);
    errorRow->addWidget(_errorText, 1);
    _errorBox->hide();
    column->addWidget(_errorBox);

    column->addSpacing(4);
    _button = new LoginButton(_card);
    connect(_button, &QAbstractButton::clicked, this, [this] { spawn(_login()); });
    column->addWidget(_button);

    _settingsButton = new QPushButton(kitQIcon(KitIcon::Tune, AppTheme::teal(), 18),
                                      QStringLiteral("API 服务器设置"));
    _settingsButton->setObjectName(QStringLiteral("apiSettingsButton"));
    _settingsButton->setProperty("kind", QStringLiteral("text"));
    _settingsButton->setCursor(Qt::PointingHandCursor);
    connect(_settingsButton, &QPushButton::clicked, this, [this] { spawn(_showSettings()); });
    column->addWidget(_settingsButton, 0, Qt::AlignHCenter);

    auto* footer =
        plainLabel(QStringLiteral("Corvane Desktop v" CORVANE_VERSION), 12, AppTheme::muted());
    footer->setObjectName(QStringLiteral("loginFooter"));
    footer->setAlignment(Qt::AlignHCenter);
    column->addWidget(footer);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(_card, 100);
    row->addStretch(1);
    centre->addLayout(row);
    centre->addStretch(1);
    _scroll->setWidget(holder);
    // setWidget() makes the content opaque; the backdrop must show through it.
    holder->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_scroll);

    setTabOrder(_emailCtrl, _passwordCtrl);
    setTabOrder(_passwordCtrl, _button);
    _emailCtrl->setFocus();
}

LoginPage::~LoginPage() {
    _life.end();
}

QAbstractButton* LoginPage::loginButton() const {
    return _button;
}

QLineEdit* LoginPage::_field(const QString& hint, KitIcon prefix, bool obscure) {
    auto* input = new QLineEdit;
    input->setPlaceholderText(hint);
    input->addAction(kitQIcon(prefix, AppTheme::textSecondary(), 18), QLineEdit::LeadingPosition);
    if (obscure) input->setEchoMode(QLineEdit::Password);
    connect(input, &QLineEdit::returnPressed, this, [this] { spawn(_login()); });
    return input;
}

void LoginPage::_setObscure(bool obscure) {
    _obscure = obscure;
    _passwordCtrl->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(
        kitQIcon(obscure ? KitIcon::EyeOff : KitIcon::Eye, AppTheme::textSecondary(), 18));
    _eye->setText(obscure ? QStringLiteral("显示密码") : QStringLiteral("隐藏密码"));
    _eye->setToolTip(_eye->text());
}

void LoginPage::_setLoading(bool loading) {
    _loading = loading;
    _button->setBusy(loading);
}

void LoginPage::_setError(std::optional<QString> error) {
    _error = std::move(error);
    setShownText(_errorText, _error.value_or(QString()));
    _errorBox->setVisible(_error.has_value());
}

QString LoginPage::unsavedSessionText(const QString& error) {
    return QStringLiteral("登录状态未能保存到系统钥匙串：%1，下次启动需要重新登录").arg(error);
}

QCoro::Task<> LoginPage::_login() {
    // Enter in either field while a sign-in runs must not start a second one.
    if (_loading) co_return;
    const QString email = _emailCtrl->text().trimmed();
    const QString password = _passwordCtrl->text();
    if (email.isEmpty() || password.isEmpty()) {
        _setError(QStringLiteral("请输入邮箱和密码"));
        co_return;
    }
    _setLoading(true);
    _setError(std::nullopt);

    const auto alive = _life.watch();
    std::exception_ptr failure;
    try {
        AuthService auth(ApiClient::instance());
        co_await auth.login(email, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;

    if (!failure) {
        _setLoading(false);
        emit signedIn();
        // The snack bar belongs to the window, so it outlives this page's replacement.
        const std::optional<QString> unsaved = SessionStore::instance().lastSaveError();
        PageStack* stack = PageStack::of(this);
        if (const AppPages* pages = AppPages::of(this); stack && pages) {
            stack->replaceAll(pages->buildHomePage(), PageTransition::fade(260));
            if (unsaved) showSnack(stack, unsavedSessionText(*unsaved), 8000, SnackTone::error);
        }
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        _setError(e.statusCode == 500 ? QStringLiteral("服务器暂时不可用（HTTP 500），请稍后重试")
                                      : e.message);
    } catch (...) {
        _setError(QStringLiteral("无法连接服务器：") + errorText(std::current_exception()));
    }
    _setLoading(false);
}

QCoro::Task<> LoginPage::_showSettings() {
    co_await showDialog(new ApiAddressDialog(this));
}

const QImage& LoginPage::blurredBackdrop() const {
    if (_blurredFor != size()) {
        if (_blurringFor == size()) {
            _blurred = _blurring.result();
        } else {
            _blurred = renderBlurredBackdrop(size());
        }
        _blurring = {};
        _blurringFor = {};
        _blurredFor = size();
    }
    return _blurred;
}

void LoginPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (size() == _blurredFor || size() == _blurringFor || size().isEmpty()) return;
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    _blurring = promise->future();
    _blurringFor = size();
    QThreadPool::globalInstance()->start([promise, at = size()] {
        promise->addResult(renderBlurredBackdrop(at));
        promise->finish();
    });
}

// Painted directly: two gradients, a grid and 160 dots cost less than keeping a window-sized
// image, and a repaint only touches the part that changed.
void LoginPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintLoginBackdrop(p, QSizeF(size()));
}
