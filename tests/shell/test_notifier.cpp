// Desktop notifications: the session-bus backend against a stand-in notification service of
// our own on the test's bus (what it is sent, how the body is escaped, the click), and the
// document a Windows toast is built from.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QtTest>

#include "platform/notifier_backend.h"
#include "platform/toast_xml.h"
#include "services/notifier_service.h"

namespace {

// One Notify call as the service saw it.
struct Notified {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
};

// The notification service, answering on a private bus name so it never meets the desktop's
// own service or another test's.
class StandInNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Read when GetCapabilities is called, so a case that wants a plain-text service has to change
    // this before it creates a backend. The default includes body-markup, which makes the backend
    // escape the body.
    QStringList capabilities{"actions", "body", "body-markup"};
    // While set, Notify answers with an error and records nothing.
    bool refuse = false;
    QList<Notified> notified;
    int capabilityQueries = 0;

public Q_SLOTS:
    // Qt exports slots under their C++ names and derives the D-Bus signature from the parameter
    // types, so neither may be tidied up. The unused parameters of Notify stay for the same
    // reason: together they give susssasa{sv}i, and a call with that signature finds no slot if
    // one is missing.
    QStringList GetCapabilities() {
        ++capabilityQueries;
        return capabilities;
    }
    uint Notify(const QString& appName, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        if (refuse) {
            // Once an error reply has been sent, Qt ignores the slot's return value, so the 0
            // below never reaches the caller. This works only inside a call that came over D-Bus.
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return 0;
        }
        notified.append({appName, summary, body, actions});
        // The id is the length of the list after the append: 1 for the first notification, 2 for
        // the second, never 0. Each case gets a new service, so counting starts again at 1, and
        // the click test relies on that.
        return uint(notified.size());
    }
};

}  // namespace

class TestNotifier : public QObject {
    Q_OBJECT

    QString _name;
    std::unique_ptr<QDBusConnection> _serviceBus;
    std::unique_ptr<StandInNotifications> _service;

    // Broadcasts a signal from the connection that owns _name, so it comes from the notification
    // service as far as a listener can tell. Ids must be passed as uint: a plain int would be
    // marshalled as a signed type and change the signal's signature.
    void sendSignal(const QString& name, const QVariantList& args) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(args);
        QVERIFY(_serviceBus->send(signal));
    }

    std::unique_ptr<NotifierBackend> backend() {
        auto b = makeDbusNotifierBackend(_name);
        // QVERIFY expands to a bare return, which does not compile in a function that returns a
        // value. The lambda gives it a void function to return from.
        [&] {
            QVERIFY(b);
            QVERIFY(b->init(QStringLiteral("Corvane")));
        }();
        return b;
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips every case in the class.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (scripts/test runs the tests inside one)");
        // The process id keeps parallel runs apart. It is joined to the last word because an
        // element of a bus name may not begin with a digit: process 4242 gets
        // org.corvane.test.Notifications4242.
        _name = QStringLiteral("org.corvane.test.Notifications%1")
                    .arg(QCoreApplication::applicationPid());
    }

    void init() {
        // A second connection, so calls travel through the bus like those of another program.
        _serviceBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in")));
        QVERIFY(_serviceBus->isConnected());
        _service = std::make_unique<StandInNotifications>();
        // The object is registered before the name, so whoever sees the name on the bus also finds
        // the object behind it.
        QVERIFY(_serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                            _service.get(), QDBusConnection::ExportAllSlots));
        QVERIFY(_serviceBus->registerService(_name));
    }

    void cleanup() {
        NotifierService::instance().reset();
        // Also runs after an init() that failed part way, when there may be no connection.
        if (_serviceBus) {
            _serviceBus->unregisterService(_name);
            _serviceBus->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        _service.reset();
        _serviceBus.reset();
        // QDBusConnection is only a handle, so deleting it leaves the named connection open.
        // Without this line the next init() would be given the same connection again instead of a
        // new one.
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in"));
    }

    void bodyIsEscapedWhereTheServiceReadsMarkup_data() {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sent");
        const QString alert = QStringLiteral("<b>db-1</b> 磁盘 > 90% & \"告警\"");
        QTest::newRow("markup service")
            << true << alert
            << QStringLiteral("&lt;b&gt;db-1&lt;/b&gt; 磁盘 &gt; 90% &amp; &quot;告警&quot;");
        QTest::newRow("plain service") << false << alert << alert;
    }
    void bodyIsEscapedWhereTheServiceReadsMarkup() {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        QFETCH(QString, sent);
        if (!markup) _service->capabilities = {"actions", "body"};
        auto notifier = backend();
        // Sent at once, before the service has said what it reads: held until it has.
        QVERIFY(notifier->show(QStringLiteral("告警：<CPU>"), body, {}, {}));
        // The service and the notifier share this thread, so calls and replies move only while the
        // event loop runs. The QTRY macros run it while they wait.
        QTRY_COMPARE(_service->notified.size(), 1);
        // The notification that was held back must not cause a second query.
        QCOMPARE(_service->capabilityQueries, 1);
        const Notified& n = _service->notified.first();
        QCOMPARE(n.appName, QStringLiteral("Corvane"));
        QCOMPARE(n.summary, QStringLiteral("告警：<CPU>"));  // plain text by definition
        QCOMPARE(n.body, sent);
        // Actions come as pairs of key and label, so two entries are one action. The key "default"
        // stands for a click on the notification itself.
        QVERIFY(n.actions.size() == 2 && n.actions.first() == QStringLiteral("default"));
    }

    void aClickRunsItsOwnActionOnce() {
        auto notifier = backend();
        QStringList clicked;
        QVERIFY(notifier->show("a", "1", [&] { clicked.append("a"); }, {}));
        QVERIFY(notifier->show("b", "2", [&] { clicked.append("b"); }, {}));
        QTRY_COMPARE(_service->notified.size(), 2);
        // The ids the service answered with (1 and 2) must have reached the notifier.
        QCoreApplication::processEvents();
        sendSignal("ActionInvoked", {uint(2), QStringLiteral("default")});
        QTRY_COMPARE(clicked, QStringList{"b"});
        // None of these four may run anything: the action of 2 has been used, "other" is not the
        // click key, and 1 is closed before its own click comes. A leak would show up below as an
        // extra "a" or "b".
        sendSignal("ActionInvoked", {uint(2), QStringLiteral("default")});
        sendSignal("ActionInvoked", {uint(1), QStringLiteral("other")});
        sendSignal("NotificationClosed", {uint(1), uint(2)});
        sendSignal("ActionInvoked", {uint(1), QStringLiteral("default")});
        // A last, real click proves the ones before it have all been delivered.
        QVERIFY(notifier->show("c", "3", [&] { clicked.append("c"); }, {}));
        QTRY_COMPARE(_service->notified.size(), 3);
        QCoreApplication::processEvents();
        // The bus keeps the order of messages from one sender, so once "c" has run, the signals
        // sent earlier have been handled too.
        sendSignal("ActionInvoked", {uint(3), QStringLiteral("default")});
        QTRY_COMPARE(clicked, (QStringList{"b", "c"}));
    }

    void aRefusedNotificationGoesToTheFallback() {
        _service->refuse = true;
        int fallbacks = 0;
        class Fallback : public NotifierBackend {
        public:
            // The count lives in the test because the service takes ownership of the fallback.
            explicit Fallback(int& count) : _count(count) {}
            bool init(const QString&) override { return true; }
            bool show(const QString&, const QString&, std::function<void()>,
                      std::function<void()>) override {
                ++_count;
                return true;
            }

        private:
            int& _count;
        };
        NotifierService& service = NotifierService::instance();
        service.setBackend(makeDbusNotifierBackend(_name));
        service.init();
        QVERIFY(service.isReady());
        service.setFallback(std::make_unique<Fallback>(fallbacks));
        service.toast("告警：CPU", "web-1", {});
        // The refusal comes back as a reply over the bus, after toast() has returned, so the
        // fallback has to be waited for.
        QTRY_COMPARE(fallbacks, 1);
    }

    // A title or body longer than a notification shows is cut there, before any escaping.
    void longTextsAreCutToWhatANotificationShows_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sentTitle");
        QTest::addColumn<QString>("sentBody");
        const QString ellipsis = QStringLiteral("…");
        // Exactly at the limits, 256 for the title and 1024 for the body, nothing is cut.
        QTest::newRow("fits") << QString(256, u't') << QString(1024, u'b') << QString(256, u't')
                              << QString(1024, u'b');
        // The ellipsis counts towards the limit: 257 becomes 255 plus one, 1025 becomes 1023 plus
        // one.
        QTest::newRow("one over") << QString(257, u't') << QString(1025, u'b')
                                  << QString(255, u't') + ellipsis
                                  << QString(1023, u'b') + ellipsis;
        QTest::newRow("20 MB message")
            << QStringLiteral("告警：CPU") << QString(20'000'000, u'x')
            << QStringLiteral("告警：CPU") << QString(1023, u'x') + ellipsis;
        // The markup service gets the cut text escaped: whole entities only.
        QTest::newRow("escaped after the cut")
            << QStringLiteral("t") << QString(2000, u'&') << QStringLiteral("t")
            << QStringLiteral("&amp;").repeated(1023) + ellipsis;
        // A pair across the cut goes whole.
        const QString face = QStringLiteral("\U0001F600");
        // The face takes two UTF-16 units, so the title has 254 + 2 + 1 = 257 and must be cut.
        // Keeping 255 units would leave half of the pair, so only 254 stay before the ellipsis.
        QTest::newRow("surrogate pair at the cut")
            << QString(254, u't') + face + u't' << QStringLiteral("b")
            << QString(254, u't') + ellipsis << QStringLiteral("b");
    }
    void longTextsAreCutToWhatANotificationShows() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, sentTitle);
        QFETCH(QString, sentBody);
        NotifierService& service = NotifierService::instance();
        service.setBackend(makeDbusNotifierBackend(_name));
        service.init();
        QVERIFY(service.isReady());
        service.toast(title, body, {});
        QTRY_COMPARE(_service->notified.size(), 1);
        QCOMPARE(_service->notified.first().summary, sentTitle);
        // The limit applies to the text before escaping. In the ampersand row 1023 entities of
        // five characters and the ellipsis arrive, 5116 in all.
        QCOMPARE(_service->notified.first().body, sentBody);
    }

    void noServiceMeansNotReadyAndNothingShown() {
        NotifierService& service = NotifierService::instance();
        service.setBackend(makeDbusNotifierBackend(_name + QStringLiteral("Missing")));
        service.init();
        QVERIFY(!service.isReady());
        service.toast("x", "y", {});
        QCoreApplication::processEvents();
        QVERIFY(_service->notified.isEmpty());
    }

    void toastDocumentHoldsPlainText_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("xml");
        const QString head =
            QStringLiteral("<toast><visual><binding template=\"ToastGeneric\"><text>");
        const QString mid = QStringLiteral("</text><text>");
        const QString tail = QStringLiteral("</text></binding></visual></toast>");
        QTest::newRow("plain") << "告警：CPU"
                               << "web-1" << head + "告警：CPU" + mid + "web-1" + tail;
        // Inserted as it is, this body would close its element and open a third one.
        QTest::newRow("markup characters")
            << "a<b>&c"
            << "\"x\" 'y' </text><text>z"
            << head + "a&lt;b&gt;&amp;c" + mid +
                   "&quot;x&quot; &apos;y&apos; &lt;/text&gt;&lt;text&gt;z" + tail;
        // XML 1.0 allows tab and newline but not the other control characters here, nor U+FFFF,
        // not even as character references. Escaping cannot save them, so they have to go.
        QTest::newRow("characters XML cannot hold are dropped")
            << QString::fromUtf16(u"a\u0001b\u001Fc")
            << QString::fromUtf16(u"line\nnext\ttab\uFFFF")
            << head + "abc" + mid + "line\nnext\ttab" + tail;
        // In UTF-16 this character is a surrogate pair, which a filter looking at single units
        // could take for something invalid.
        QTest::newRow("characters beyond the basic plane stay")
            << QString::fromUtf16(u"\U0001F525 火") << "ok"
            << head + QString::fromUtf16(u"\U0001F525 火") + mid + "ok" + tail;
    }
    void toastDocumentHoldsPlainText() {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, xml);
        // wchar_t has 16 bits on Windows and usually 32 elsewhere, so the same character reaches
        // toastXml as two units there and as one here.
        QCOMPARE(QString::fromStdWString(
                     corvane_toast::toastXml(title.toStdWString(), body.toStdWString())),
                 xml);
    }
};

QTEST_GUILESS_MAIN(TestNotifier)
#include "test_notifier.moc"
