// The sign-in page against the stand-in backend: typed into and clicked as a user would, in a
// real window with its page stack, reading back what the page shows.
#include <QDialog>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include "app/main_window.h"
#include "core/api_client.h"
#include "core/api_config.h"
#include "core/session_store.h"
#include "pages/login/login_page.h"
#include "widgets/snack_bar.h"
#include "support/qtest_coro.h"
#include "support/refused_port.h"
#include "support/stub_backend.h"
#include "support/test_helpers.h"
#include "theme/app_theme.h"
#include "widgets/kit_states.h"

// Lets a StubReply travel through a QVariant, which addColumn and QFETCH need for the "reply"
// column.
Q_DECLARE_METATYPE(StubReply)

namespace {

// The one message for a blank e-mail, a blank password or both.
const QString kBlank = QStringLiteral("请输入邮箱和密码");

// A complete sign-in answer with both tokens and a user. An answer without "token" counts as a
// failed sign-in even when the HTTP status is a success, as a row further down shows.
StubReply signedIn() {
    return StubReply::json(
        {{"token", "t-access"}, {"refresh_token", "t-refresh"}, {"user", {{"id", "u1"}}}});
}

}  // namespace

// Every test gets its own profile, backend, window and login page from init(), and cleanup() takes
// them down again. The session store and the API client are singletons that outlive a test, so
// they have to be closed or reset by hand.
class TestLoginPage : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> _profile;
    std::unique_ptr<StubBackend> _backend;
    std::unique_ptr<MainWindow> _window;
    // The page belongs to the window's stack, which deletes it after a sign-in. The QPointer turns
    // null at that moment, and several tests wait for exactly that instead of holding a dangling
    // pointer.
    QPointer<LoginPage> _page;

    // Replaces the field's content through real key events. The explicit Delete matters for an
    // empty text: keyClicks() then sends nothing, and without it the old content would stay.
    void typeInto(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    // Returns as soon as the click is handled, before any answer from the backend. Callers can
    // therefore check the loading state directly, but have to wait for the outcome.
    void signIn(const QString& email, const QString& password) {
        typeInto(_page->emailInput(), email);
        typeInto(_page->passwordInput(), password);
        QTest::mouseClick(_page->loginButton(), Qt::LeftButton);
    }

    QWidget* currentPage() const { return _window->stack()->current(); }

    // Clicks the settings button and waits until the dialog is visible. If it does not appear in
    // time the test is marked as failed, but the caller still gets the pointer, which may be null.
    QDialog* openAddressDialog() {
        QTest::mouseClick(_page->settingsButton(), Qt::LeftButton);
        QDialog* dialog = nullptr;
        // QTRY_VERIFY contains a plain return, which does not compile in a function that returns a
        // pointer. Inside this lambda it only leaves the lambda.
        [&] {
            QTRY_VERIFY((dialog = _page->findChild<QDialog*>(QStringLiteral("apiAddressDialog"))) &&
                        dialog->isVisible());
        }();
        return dialog;
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    // The order matters: the temporary profile has to exist before the session store opens, and
    // the store has to be open before the address is set, because opening it reads an address from
    // the profile.
    void init() {
        _profile = std::make_unique<TempProfile>();
        // Credentials are kept in memory, so the tests do not touch the system keyring. The
        // coroutine finishes through the event loop, hence the wait on done.
        auto ready =
            runTask(SessionStore::instance().init(std::make_unique<MemoryCredentialStore>()));
        QTRY_VERIFY(ready->done);
        _backend = std::make_unique<StubBackend>();
        QVERIFY(_backend->start());
        // Has to follow the store's init(), which would overwrite it with the profile's default
        // address.
        ApiConfig::baseUrl = _backend->baseUrl();
        _window =
            std::make_unique<MainWindow>(WindowSpec{"window_bounds", {1100, 760}, {600, 400}, "t"});
        _window->resize(1100, 760);
        // Handed to the stack on the next line. Without a transition the page is current at once,
        // so the tests need not wait for an animation.
        _page = new LoginPage;
        _window->stack()->push(_page, PageTransition::none());
        _window->show();
        // Focus and key events reach the fields dependably only in a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
    }

    // Takes things down in reverse: the window and its page go while the backend still exists, the
    // store closes before its profile is removed, and the tokens are cleared because a later test
    // expects nobody to be signed in.
    void cleanup() {
        _window.reset();
        _backend.reset();
        SessionStore::instance().close();
        ApiClient::instance().accessToken.reset();
        ApiClient::instance().refreshToken.reset();
        _profile.reset();
    }

    void startsEmptyAndIdle() {
        QCOMPARE(_page->emailInput()->placeholderText(), QStringLiteral("邮箱"));
        QCOMPARE(_page->passwordInput()->placeholderText(), QStringLiteral("密码"));
        QCOMPARE(_page->passwordInput()->echoMode(), QLineEdit::Password);
        QVERIFY(!_page->isLoading() && !_page->error());
        QCOMPARE(_page->loginButton()->text(), QStringLiteral("登 录"));
        QCOMPARE(_page->settingsButton()->text(), QStringLiteral("API 服务器设置"));
        auto* footer = _page->findChild<QLabel*>(QStringLiteral("loginFooter"));
        QVERIFY(footer && footer->isVisible());
        QCOMPARE(footer->text(), QStringLiteral("Corvane Desktop v1.0.9"));
        // The error box exists from the start and is merely hidden, which is why tests look at
        // isVisible() and not at whether it can be found.
        QVERIFY(!_page->findChild<QWidget*>(QStringLiteral("loginError"))->isVisible());
    }

    void passwordShownOnlyOnRequest() {
        typeInto(_page->passwordInput(), "s3cret");
        // QLineEdit shows an added action as a small tool button inside itself. The right one is
        // recognised by the object name of its action, since the button has no name to search for
        // here.
        auto buttons = _page->passwordInput()->findChildren<QToolButton*>();
        QToolButton* eye = nullptr;
        for (QToolButton* b : buttons) {
            if (b->isVisible() && b->defaultAction() &&
                b->defaultAction()->objectName() == "togglePassword")
                eye = b;
        }
        QVERIFY(eye);
        // The text names what the next click does, so it reads "show" while the password is hidden
        // and "hide" while it is visible.
        QCOMPARE(eye->defaultAction()->text(), QStringLiteral("显示密码"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(_page->passwordInput()->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->defaultAction()->text(), QStringLiteral("隐藏密码"));
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(_page->passwordInput()->echoMode(), QLineEdit::Password);
        QCOMPARE(_page->passwordInput()->text(), QStringLiteral("s3cret"));
    }

    void blankFieldsSendNothing_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << ""
                                    << "";
        // Four blanks count as an empty e-mail, because the address is trimmed before it is
        // checked.
        QTest::newRow("e-mail only blanks") << "    "
                                            << "pw";
        QTest::newRow("empty password") << "demo@corvane.local"
                                        << "";
        QTest::newRow("empty e-mail") << ""
                                      << "pw";
    }

    // Proves that nothing was sent without waiting for an absence: a valid sign-in follows, and it
    // must be the first and only request the backend has seen.
    void blankFieldsSendNothing() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        // A request that slipped through would be answered and counted, and its message "nope"
        // would differ from the expected one.
        _backend->on("POST", "/auth/login", StubReply::json({{"message", "nope"}}, 401));
        signIn(email, password);
        // No wait is needed, since the check happens inside the click and involves no request.
        QCOMPARE(_page->error(), std::optional<QString>(kBlank));
        auto* box = _page->findChild<QWidget*>(QStringLiteral("loginError"));
        QVERIFY(box->isVisible());
        QVERIFY(box->findChild<QLabel*>()->text() == kBlank);
        QVERIFY(!_page->isLoading());
        // Enter in the password field is the same action.
        QTest::keyClick(_page->passwordInput(), Qt::Key_Return);
        // A real sign-in afterwards is the first and only request the backend sees.
        signIn("first@real.try", "pw");
        QTRY_COMPARE(_backend->count("POST", "/auth/login"), 1);
        // The count alone could be met for a moment by a blank request sent earlier. The e-mail of
        // the first request rules that out.
        QVERIFY(_backend->requests().first().json()["email"] == "first@real.try");
    }

    void emailTrimmedPasswordAsTyped() {
        _backend->on("POST", "/auth/login", signedIn());
        // Blanks around the e-mail are cut, but a password may really begin or end with blanks, so
        // it has to arrive unchanged.
        signIn("  demo@corvane.local  ", "  pass word ");
        QTRY_COMPARE(currentPage()->objectName(), QStringLiteral("HomePage"));
        const Json body = _backend->requestsTo("POST", "/auth/login").first().json();
        QVERIFY(body["email"] == "demo@corvane.local");
        QVERIFY(body["password"] == "  pass word ");
        QCOMPARE(*ApiClient::instance().accessToken, QStringLiteral("t-access"));
        // Replaced, not stacked: nothing to go back to, and the login page is gone.
        QCOMPARE(_window->stack()->depth(), 1);
        // The replaced page is deleted a little later than the change of page, so this is waited
        // for.
        QTRY_VERIFY(_page.isNull());
    }

    // A keyring that refuses the tokens (its prompt cancelled) keeps this run signed in and
    // says that the next start will not be.
    void tokensTheStoreRefusesAreReported_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("stored") << false;
        QTest::newRow("refused") << true;
    }

    void tokensTheStoreRefusesAreReported() {
        QFETCH(bool, refuse);
        // Behaves like the in-memory store except that each write reports failure, with the reason
        // that should appear in the message to the user.
        struct RefusingStore : MemoryCredentialStore {
            QCoro::Task<bool> write(QString, QString) override { co_return false; }
            QString lastError() const override { return QStringLiteral("用户取消了操作"); }
        };
        // init() has already opened the singleton with a store that accepts writes, so it is
        // closed and opened again with the one this row needs.
        SessionStore::instance().close();
        auto reopened = runTask(
            SessionStore::instance().init(refuse ? std::make_unique<RefusingStore>()
                                                 : std::make_unique<MemoryCredentialStore>()));
        QTRY_VERIFY(reopened->done);
        ApiConfig::baseUrl = _backend->baseUrl();  // init() read the profile's default
        _backend->on("POST", "/auth/login", signedIn());
        signIn("demo@corvane.local", "pw");
        QTRY_COMPARE(currentPage()->objectName(), QStringLiteral("HomePage"));
        // Checked in both rows: a refused write must not cost the user the running session.
        QCOMPARE(*ApiClient::instance().accessToken, QStringLiteral("t-access"));
        // The snack bar belongs to the window and not to the login page, so its message outlives
        // the switch to the home page.
        SnackBarHost* snack = _window->snackBar();
        if (!refuse) {
            QVERIFY(!snack->isShowing());
            return;
        }
        QTRY_VERIFY(snack->isShowing());
        QCOMPARE(
            snack->text(),
            QStringLiteral("登录状态未能保存到系统钥匙串：用户取消了操作，下次启动需要重新登录"));
        QCOMPARE(snack->tone(), SnackTone::error);
    }

    void failuresShowInTheErrorBox_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("expected");
        // A 500 hides the backend's message, which may be internal detail, and shows a fixed
        // sentence with the status.
        QTest::newRow("500 gets the fixed text, not the backend's")
            << StubReply::json({{"message", "stack trace"}}, 500)
            << "服务器暂时不可用（HTTP 500），请稍后重试";
        QTest::newRow("401 shows the backend's message")
            << StubReply::json({{"message", "邮箱或密码错误"}}, 401) << "邮箱或密码错误";
        // Unlike a 500, a 502 keeps a message the backend supplied. The next row shows the general
        // text used when the body is not JSON with a message.
        QTest::newRow("502 with a message")
            << StubReply::json({{"message", "网关错误"}}, 502) << "网关错误";
        QTest::newRow("502 page without one")
            << StubReply::text("<html>bad gateway</html>", 502, "text/html")
            << "请求失败 (HTTP 502)";
        // The HTTP status is a success here, so this failure comes from the missing token alone.
        QTest::newRow("no token in the answer")
            << StubReply::json({{"user", {{"id", "u"}}}}) << "登录失败：未返回令牌";
    }

    void failuresShowInTheErrorBox() {
        QFETCH(StubReply, reply);
        QFETCH(QString, expected);
        _backend->on("POST", "/auth/login", reply);
        signIn("demo@corvane.local", "demo123");
        QTRY_VERIFY(_page->error().has_value());
        QCOMPARE(*_page->error(), expected);
        QVERIFY(!_page->isLoading());
        QVERIFY(_page->loginButton()->isEnabled());
        // A failed sign-in must leave the login page current, with no home page pushed over it.
        QCOMPARE(currentPage(), _page.data());
        // The inputs keep what was typed, for another try.
        QCOMPARE(_page->emailInput()->text(), QStringLiteral("demo@corvane.local"));
        QCOMPARE(_page->passwordInput()->text(), QStringLiteral("demo123"));
        // Matters most for the row without a token, where a successful status must not count as
        // signed in.
        QVERIFY(!ApiClient::instance().isSignedIn());
    }

    void unreachableServer() {
        // Holds a port that refuses connections, so the failure is a refused connection and not a
        // timeout. It has to live until the test ends.
        RefusedPort refused;
        QVERIFY(refused.isBound());
        ApiConfig::baseUrl = refused.url(QStringLiteral("http"), QStringLiteral("/api/v1"));
        signIn("demo@corvane.local", "demo123");
        QTRY_VERIFY(_page->error().has_value());
        const QString prefix = QStringLiteral("无法连接服务器：");
        QVERIFY2(_page->error()->startsWith(prefix), qPrintable(*_page->error()));
        // The detail after the prefix comes from the network layer and varies with the system, so
        // only its presence is checked.
        QVERIFY(_page->error()->size() > prefix.size());
        QVERIFY(!_page->isLoading());
    }

    void enterWhileSigningInSendsNothing() {
        // The first try fails on purpose, so that there is an old error for the second try to
        // clear.
        _backend->on("POST", "/auth/login", StubReply::json({{"message", "稍后再试"}}, 429));
        signIn("demo@corvane.local", "demo123");
        QTRY_VERIFY(_page->error().has_value());

        // The answer is delayed by 400 ms, which leaves time for the repeated attempts below to
        // fall into the running sign-in.
        _backend->on("POST", "/auth/login", signedIn().after(400));
        QTest::keyClick(_page->passwordInput(), Qt::Key_Return);
        // The loading state must be set within the key event itself. If it came later, a quick
        // second Enter could start another request.
        QVERIFY(_page->isLoading());
        QVERIFY(!_page->error());  // a new sign-in clears the old error
        QVERIFY(!_page->loginButton()->isEnabled());
        QVERIFY(_page->loginButton()->findChild<KitSpinner*>()->isVisible());
        // Three rounds of Enter in each field and a click on the button make nine attempts, none
        // of which may reach the backend.
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(_page->passwordInput(), Qt::Key_Return);
            QTest::keyClick(_page->emailInput(), Qt::Key_Enter);
            QTest::mouseClick(_page->loginButton(), Qt::LeftButton);
        }
        QTRY_COMPARE(currentPage()->objectName(), QStringLiteral("HomePage"));
        QCOMPARE(_backend->count("POST", "/auth/login"), 2);  // the failed try and this one
    }

    void addressDialogSavesTrimmedAddress() {
        // A second backend makes the effect of the new address visible: the request must arrive
        // there and not at the one from init().
        StubBackend other;
        QVERIFY(other.start());
        other.on("POST", "/auth/login", signedIn());
        QDialog* dialog = openAddressDialog();
        auto* input = dialog->findChild<QLineEdit*>(QStringLiteral("apiAddressInput"));
        QCOMPARE(input->text(), _backend->baseUrl());
        QCOMPARE(input->placeholderText(), ApiConfig::defaultBaseUrl());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("API 服务器地址"));

        // Wraps the address in blanks and ends it with a slash. What is stored must equal the
        // plain address, so both have to be cut.
        typeInto(input, "  " + other.baseUrl() + "/  ");
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("apiAddressSave")),
                          Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());
        // Saving has to update three things together: the address in use, the web socket address
        // derived from it and the stored setting for the next start.
        QCOMPARE(ApiConfig::baseUrl, other.baseUrl());
        QCOMPARE(ApiConfig::wsUrl, deriveWsUrl(other.baseUrl()));
        QCOMPARE(SessionStore::instance().settings()->value("api_base_url").toString(),
                 other.baseUrl());

        // The next sign-in goes to the new server, without a restart.
        signIn("demo@corvane.local", "demo123");
        QTRY_COMPARE(currentPage()->objectName(), QStringLiteral("HomePage"));
        QCOMPARE(other.count("POST", "/auth/login"), 1);
        QCOMPARE(_backend->count("POST", "/auth/login"), 0);
    }

    void addressDialogRefusesEmptyAndCancel_data() {
        QTest::addColumn<QString>("typed");
        // Object name of the dialog button that ends the row, so the same test covers saving and
        // cancelling.
        QTest::addColumn<QString>("button");
        QTest::newRow("blanks, saved") << "   "
                                       << "apiAddressSave";
        QTest::newRow("new address, cancelled") << "http://elsewhere.example/api/v1"
                                                << "apiAddressCancel";
    }

    void addressDialogRefusesEmptyAndCancel() {
        QFETCH(QString, typed);
        QFETCH(QString, button);
        const QString before = ApiConfig::baseUrl;
        QDialog* dialog = openAddressDialog();
        typeInto(dialog->findChild<QLineEdit*>(QStringLiteral("apiAddressInput")), typed);
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());
        QCOMPARE(ApiConfig::baseUrl, before);
        // Every test starts with a fresh profile, so a key found here could only have been written
        // by this dialog.
        QVERIFY(!SessionStore::instance().settings()->contains("api_base_url"));
        QVERIFY(!_page->error());  // no message either way
    }

    // The card blurs the backdrop behind it: the blur is the backdrop's own colours (opaque
    // ground, the teal glow top left, the blue one bottom right), never an empty image.
    void cardBlursTheBackdropBehindIt() {
        const QImage& blur = _page->blurredBackdrop();
        // The blurred image is kept at an eighth of the page's size with integer division, so a
        // width of 1100 gives 137.
        QCOMPARE(blur.size(), QSize(_page->width() / 8, _page->height() / 8));
        // The same backdrop painted at full size without blur serves as the reference for the
        // colours.
        QImage sharp(_page->size(), QImage::Format_ARGB32_Premultiplied);
        {
            // The painter lives in its own block, so that painting has ended before pixels are
            // read from the image.
            QPainter p(&sharp);
            paintLoginBackdrop(p, QSizeF(_page->size()));
        }
        // Blurring that mixed in transparent surroundings would lower the alpha near the edges, so
        // every pixel is checked and not just a sample.
        for (int y = 0; y < blur.height(); ++y)
            for (int x = 0; x < blur.width(); ++x) QCOMPARE(qAlpha(blur.pixel(x, y)), 255);
        // The points are fractions of the size, so the same spot can be looked up in both images:
        // near the top left, in the middle and near the bottom right.
        for (const QPointF at : {QPointF(0.17, 0.13), QPointF(0.5, 0.5), QPointF(0.86, 0.9)}) {
            const QColor small =
                blur.pixelColor(int(at.x() * blur.width()), int(at.y() * blur.height()));
            const QColor full =
                sharp.pixelColor(int(at.x() * sharp.width()), int(at.y() * sharp.height()));
            // Compares red, green and blue separately. A difference of up to 4 in 255 is allowed,
            // because blurring and scaling shift a smooth gradient slightly.
            for (const auto& [a, b] :
                 {std::pair{small.red(), full.red()}, std::pair{small.green(), full.green()},
                  std::pair{small.blue(), full.blue()}})
                QVERIFY2(std::abs(a - b) <= 4, qPrintable(QStringLiteral("%1 vs %2 at %3,%4")
                                                              .arg(small.name(), full.name())
                                                              .arg(at.x())
                                                              .arg(at.y())));
        }
        const QColor teal = blur.pixelColor(int(0.16 * blur.width()), int(0.12 * blur.height()));
        const QColor middle = blur.pixelColor(blur.width() / 2, blur.height() / 2);
        // Guards against a flat picture: the glow at the top left must really be greener than the
        // centre.
        QVERIFY(teal.green() > middle.green());
    }

    void pageClosedDuringSignIn() {
        // The answer arrives after the page is gone: nothing may touch it.
        _backend->on("POST", "/auth/login", signedIn().after(200));
        signIn("demo@corvane.local", "demo123");
        QVERIFY(_page->isLoading());
        // Removes the login page while the answer is still 200 ms away. The plain QWidget has no
        // object name, which the last check relies on.
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(_page.isNull());
        QTRY_VERIFY(ApiClient::instance().isSignedIn());  // the session itself is kept
        QCOMPARE(_window->stack()->depth(), 1);
        // The late answer stores the session but must not navigate, so the page put in place above
        // stays current.
        QVERIFY(currentPage()->objectName() != QStringLiteral("HomePage"));
    }
};

QTEST_MAIN(TestLoginPage)
#include "test_login_page.moc"
