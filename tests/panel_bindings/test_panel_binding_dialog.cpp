// The binding dialog, opened from the bindings tab against the stand-in backend: what create and
// edit send (body and key order as they reach the wire), the key rules, the candidate test and
// what it vouches for, and the dialog's buttons while it tests or saves.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "panel_fixture.h"
#include "support/marked_names.h"
#include "widgets/mini_switch.h"

using namespace panel_test;

namespace {

// The edit tests' record: "bt", enabled, id b7, which is the id their PATCH routes use. The hint
// is Json rather than a string so that a row can pass nullptr for a JSON null, or "" for an empty
// hint.
Json stored(Json hint = "ab…yz") {
    Json b = binding("b7", "旧名", "https://1.1.1.1:8888");
    b["apiKeyHint"] = std::move(hint);
    return b;
}

// Finds a field by its object name, so the names passed here must match those the dialog sets; an
// unknown name gives null.
QLineEdit* lineEdit(QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Which edit of the input a row makes after a passed test.
enum class Edit { adapter, address, key, name, toggle };

}  // namespace

// Lets Edit be a test data column, for addColumn and QFETCH. The macro has to stand at global
// scope, so it comes after the unnamed namespace closes.
Q_DECLARE_METATYPE(Edit)

class TestPanelBindingDialog : public PanelFixture {
    Q_OBJECT

    PanelBindingPanel* _panel = nullptr;

    // Loads an empty list, clicks the create button and waits for the dialog. QVERIFY returns
    // without a value and cannot be used in a function that returns a pointer, so failure comes
    // back as null and each test checks it with QVERIFY.
    PanelBindingDialog* openCreate() {
        _panel = openWith(Json::array());
        if (!_panel) return nullptr;
        QTest::mouseClick(_panel->findChild<QPushButton*>("panelCreate"), Qt::LeftButton);
        PanelBindingDialog* dialog = nullptr;
        // The condition also stores what it finds, so when the wait succeeds the pointer is
        // already set.
        if (!QTest::qWaitFor(
                [&] { return (dialog = openDialog<PanelBindingDialog>()) != nullptr; }))
            return nullptr;
        return dialog;
    }

    // Like openCreate, but with one stored binding, whose edit button is clicked. The record is
    // the only card, so first() is surely the right one.
    PanelBindingDialog* openEdit(const Json& record) {
        // The record must be wrapped in an array: openWith compares the JSON's size with the
        // number of cards. A one-element array has size 1, while the bare object would count its 8
        // keys.
        _panel = openWith(Json::array({record}));
        if (!_panel) return nullptr;
        QTest::mouseClick(action(cards(_panel).first(), "bindingEdit"), Qt::LeftButton);
        PanelBindingDialog* dialog = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (dialog = openDialog<PanelBindingDialog>()) != nullptr; }))
            return nullptr;
        return dialog;
    }

    static QString shownError(PanelBindingDialog* dialog) {
        auto* label = dialog->findChild<QLabel*>("panelDialogError");
        return label->isVisibleTo(dialog) ? label->text() : QStringLiteral("<none>");
    }

    // What the user sees of a passed test: the label must be visible and carry the exact wording.
    // The dialog's own state is testedOk(), and the tests that care compare both.
    static bool testedShown(PanelBindingDialog* dialog) {
        auto* label = dialog->findChild<QLabel*>("panelTested");
        return label->isVisibleTo(dialog) &&
               label->text() == QStringLiteral("已测通，可以直接保存");
    }

    // The JSON body of the first (or, with -1, the last) request to that route, keys in the
    // order they came off the wire.
    std::string wire(const QByteArray& method, const QString& path, int index = 0) const {
        // The body is parsed and dumped again, so spacing on the wire does not matter, but key
        // order does: comparing two dumps checks values and order at once.
        const QList<StubRequest> sent = _backend->requestsTo(method, path);
        // With no request there is no first or last element to read; the marker makes the
        // comparison fail with a readable text instead.
        if (sent.isEmpty()) return "<nothing sent>";
        return (index < 0 ? sent.last() : sent.at(index)).json().dump();
    }

    // Fills a new binding's address and key and passes a candidate test.
    void passATest(PanelBindingDialog* dialog) {
        // Scripts the answer before the click that needs it. A test may script this route again
        // afterwards, and later clicks are then expected to get the newer answer.
        _backend->on("POST", kCandidate,
                     StubReply::json({{"ok", true}, {"latencyMs", 33}, {"panelVersion", "9.0"}}));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://10.9.8.7:8888"));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("key-1"));
        click(dialog->findChild<QPushButton*>("panelTest"));
        // If this fails, it returns only from this helper. The test is marked as failed, but its
        // body carries on after the call.
        QTRY_VERIFY(testedShown(dialog));
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    // Qt Test calls init and cleanup around every test function and every data row, so each row
    // gets its own window. The request counts below rely on starting from zero each time.
    void init() { initWindow(); }
    void cleanup() {
        // The panel was pushed onto the window's page stack, so the pointer is dropped before the
        // window is stopped.
        _panel = nullptr;
        stopWindow();
    }

    // Follows a new binding the whole way: typed input, POST body, closed dialog, and the card
    // that appears once the list has been fetched again.
    void createSendsEveryFieldTrimmedInOrder() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        _backend->on("POST", kRoot, StubReply::json(binding("new")));
        // Scripted only after openCreate has loaded the empty list. The fetch that follows the
        // save gets this list, and that is where the one card at the end comes from.
        _backend->on("GET", kRoot, StubReply::json(Json::array({binding("new")})));
        auto* kind = dialog->findChild<QComboBox*>("panelAdapter");
        QCOMPARE(kind->currentText(), QStringLiteral("宝塔 BT"));
        QCOMPARE(kind->count(), 2);
        kind->setCurrentIndex(1);
        QCOMPARE(kind->currentText(), QStringLiteral("aaPanel"));
        // Only the outer spaces go: "  生产 面板 " is expected on the wire as "生产 面板", with the inner
        // space kept.
        typeText(lineEdit(dialog, "panelName"), QStringLiteral("  生产 面板 "));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral(" https://10.1.2.3:8888  "));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral(" s3cr3t-KEY "));
        auto* enabled = dialog->findChild<MiniSwitch*>("panelEnabled");
        // A new binding starts enabled, so a single click has to turn the switch off and send
        // false.
        QVERIFY(enabled->value());
        click(enabled);
        QVERIFY(!enabled->value());
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTRY_COMPARE(_backend->count("POST", kRoot), 1);
        // Key order is part of the check. Creating sends address and key before the name, whereas
        // editing sends the name before the address.
        const Json sent = {{"adapter", "aapanel"},
                           {"panelUrl", "https://10.1.2.3:8888"},
                           {"apiKey", "s3cr3t-KEY"},
                           {"name", "生产 面板"},
                           {"enabled", false}};
        QCOMPARE(wire("POST", kRoot), sent.dump());
        QTRY_VERIFY(!openDialog<PanelBindingDialog>());
        QTRY_COMPARE(cards(_panel).size(), 1);
    }

    // A name of nothing but spaces counts as no name, and the key is left out of the body
    // altogether. Editing differs: there a cleared name is sent as "".
    void createWithoutANameSendsNone() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        _backend->on("POST", kRoot, StubReply::json(Json::object()));
        typeText(lineEdit(dialog, "panelName"), QStringLiteral("   "));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://a:1"));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("k"));
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTRY_COMPARE(_backend->count("POST", kRoot), 1);
        const Json sent = {
            {"adapter", "bt"}, {"panelUrl", "https://a:1"}, {"apiKey", "k"}, {"enabled", true}};
        QCOMPARE(wire("POST", kRoot), sent.dump());
    }

    // Each row gives the error expected from the save button and from the test button. "<sent>" in
    // the last column means that the test request does go out: saving a new binding needs a key,
    // testing needs only an address.
    void missingInputIsCaughtBeforeSending_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("saveError");
        QTest::addColumn<QString>("testError");
        QTest::newRow("no address") << ""
                                    << "k"
                                    << "先填面板地址"
                                    << "先填面板地址";
        QTest::newRow("blank address") << "   "
                                       << "k"
                                       << "先填面板地址"
                                       << "先填面板地址";
        QTest::newRow("no key") << "https://a:1"
                                << ""
                                << "先填 API 密钥"
                                << "<sent>";
        QTest::newRow("blank key") << "https://a:1"
                                   << "  "
                                   << "先填 API 密钥"
                                   << "<sent>";
    }

    void missingInputIsCaughtBeforeSending() {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QFETCH(QString, saveError);
        QFETCH(QString, testError);
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        _backend->on("POST", kCandidate, StubReply::json({{"ok", false}, {"error", "密钥为空"}}));
        typeText(lineEdit(dialog, "panelAddress"), address);
        typeText(lineEdit(dialog, "panelKey"), key);
        click(dialog->findChild<QPushButton*>("panelSave"));
        // Compared straight after the click, without waiting, because the check runs inside the
        // click, before any request could be answered.
        QCOMPARE(shownError(dialog), saveError);
        QVERIFY(!dialog->isSaving());
        // The same dialog is used again, so the save error from above is still on screen and has
        // to give way to the result of the test.
        click(dialog->findChild<QPushButton*>("panelTest"));
        if (testError == u"<sent>") {
            // A test sends the key as typed, also when it is empty.
            QTRY_COMPARE(_backend->count("POST", kCandidate), 1);
            // Both key rows expect "" here, so the two spaces of the "blank key" row are trimmed
            // away before sending.
            const Json sent = {{"adapter", "bt"}, {"panelUrl", "https://a:1"}, {"apiKey", ""}};
            QCOMPARE(wire("POST", kCandidate), sent.dump());
            QTRY_COMPARE(shownError(dialog), QStringLiteral("连接失败：密钥为空"));
        } else {
            QCOMPARE(shownError(dialog), testError);
            QVERIFY(!dialog->isTesting());
        }
        // A count of zero proves nothing if it is read too early, so a stray save request gets
        // some time to show up first.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kRoot), 0);
        QVERIFY(openDialog<PanelBindingDialog>());
    }

    void editStartsFromTheStoredBinding_data() {
        QTest::addColumn<Json>("record");
        QTest::addColumn<QString>("kindShown");
        QTest::addColumn<QString>("hintLine");
        // Combines the cases a normal record lacks: null hint, null name, the second kind, and
        // disabled. Name and hint are present as null, not missing.
        Json unnamed = stored(nullptr);
        unnamed["name"] = nullptr;
        unnamed["adapter"] = "aapanel";
        unnamed["enabled"] = false;
        QTest::newRow("with a hint") << stored() << "宝塔 BT"
                                     << "当前密钥 ab…yz";
        QTest::newRow("no hint, no name, disabled") << unnamed << "aaPanel"
                                                    << "<none>";
        // An empty hint hides the line just as a null one does, rather than showing the label with
        // nothing after it.
        QTest::newRow("empty hint") << stored("") << "宝塔 BT"
                                    << "<none>";
    }

    void editStartsFromTheStoredBinding() {
        QFETCH(Json, record);
        QFETCH(QString, kindShown);
        QFETCH(QString, hintLine);
        PanelBindingDialog* dialog = openEdit(record);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("编辑面板绑定"));
        QCOMPARE(dialog->findChild<QComboBox*>("panelAdapter")->currentText(), kindShown);
        // A null name has to appear as an empty field; get<std::string>() would throw on null,
        // hence the check first.
        QCOMPARE(lineEdit(dialog, "panelName")->text(),
                 record["name"].is_null()
                     ? QString()
                     : QString::fromStdString(record["name"].get<std::string>()));
        QCOMPARE(lineEdit(dialog, "panelAddress")->text(), QStringLiteral("https://1.1.1.1:8888"));
        QLineEdit* key = lineEdit(dialog, "panelKey");
        // The stored key is never filled in. The field starts empty, and the placeholder tells the
        // user that leaving it so keeps the old key.
        QCOMPARE(key->text(), QString());
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QCOMPARE(key->placeholderText(), QStringLiteral("留空 = 保留原密钥"));
        QCOMPARE(text(dialog, "panelKeyHint"), hintLine);
        QCOMPARE(dialog->findChild<MiniSwitch*>("panelEnabled")->value(),
                 record["enabled"].get<bool>());
        auto* box = dialog->findChild<QCheckBox*>("panelClearKey");
        QVERIFY(box && box->isVisible() && !box->isChecked());
        QCOMPARE(box->text(), QStringLiteral("清空已保存的密钥"));
    }

    void createHasNoStoredKeyParts() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        QCOMPARE(lineEdit(dialog, "panelKey")->placeholderText(),
                 QStringLiteral("面板 → 设置 → API 接口"));
        QCOMPARE(lineEdit(dialog, "panelKey")->echoMode(), QLineEdit::Password);
        QVERIFY(!dialog->findChild<QCheckBox*>("panelClearKey"));
        QCOMPARE(text(dialog, "panelKeyHint"), QStringLiteral("<none>"));
        QCOMPARE(lineEdit(dialog, "panelAddress")->placeholderText(),
                 QStringLiteral("https://192.168.1.10:8888"));
        QCOMPARE(lineEdit(dialog, "panelName")->placeholderText(), QStringLiteral("留空就用地址"));
        QCOMPARE(dialog->width(), 460);
    }

    // Each row types a key, perhaps ticks the box, types again and saves. The body then has to say
    // one of three things: nothing about the key (keep it), "apiKey" (replace it) or "clearApiKey"
    // (remove it), and never two at once.
    void editSendsWhatTheKeyRulesSay_data() {
        QTest::addColumn<QString>("typedKey");      // before the box
        QTest::addColumn<bool>("tick");             // tick "清空已保存的密钥"
        QTest::addColumn<QString>("keyAfterTick");  // typed after ticking
        QTest::addColumn<bool>("boxAfter");
        QTest::addColumn<QByteArray>("body");
        // The part shared by all rows, as raw text ending in a comma so that each row can append
        // its own tail. Being literal, it also pins the key order.
        const QByteArray head =
            R"({"adapter":"bt","name":"旧名","panelUrl":"https://1.1.1.1:8888",)";
        QTest::newRow("key left empty keeps the stored one")
            << "" << false << "" << false << head + R"("enabled":true})";
        QTest::newRow("a typed key replaces it, trimmed")
            << "  n3w-key " << false << "" << false
            << head + R"("apiKey":"n3w-key","enabled":true})";
        // The key typed before the tick must not survive it: the body carries clearApiKey and no
        // apiKey.
        QTest::newRow("ticking empties the field and clears")
            << "typed-before" << true << "" << true
            << head + R"("clearApiKey":true,"enabled":true})";
        QTest::newRow("a key typed after ticking unticks")
            << "" << true << "k2" << false << head + R"("apiKey":"k2","enabled":true})";
        // Spaces trim to nothing, so they do not count as a new key and must not undo the tick.
        QTest::newRow("spaces after ticking leave it ticked")
            << "" << true << "   " << true << head + R"("clearApiKey":true,"enabled":true})";
    }

    void editSendsWhatTheKeyRulesSay() {
        QFETCH(QString, typedKey);
        QFETCH(bool, tick);
        QFETCH(QString, keyAfterTick);
        QFETCH(bool, boxAfter);
        QFETCH(QByteArray, body);
        PanelBindingDialog* dialog = openEdit(stored());
        QVERIFY(dialog);
        _backend->on("PATCH", bindingPath("b7"), StubReply::json(Json::object()));
        QLineEdit* key = lineEdit(dialog, "panelKey");
        auto* box = dialog->findChild<QCheckBox*>("panelClearKey");
        // An empty string sends no key events and only moves the focus, so rows without a typed
        // key pass through here unchanged.
        typeText(key, typedKey);
        if (tick) {
            // On its box, at the left: the widget is as wide as the dialog.
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
            QVERIFY(box->isChecked());
            QCOMPARE(key->text(), QString());
        }
        typeText(key, keyAfterTick);
        QCOMPARE(box->isChecked(), boxAfter);
        // The box is what the user sees and clearKey() is what the dialog reports; the two must
        // agree after each sequence.
        QCOMPARE(dialog->clearKey(), boxAfter);
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTRY_COMPARE(_backend->count("PATCH", bindingPath("b7")), 1);
        QCOMPARE(QByteArray::fromStdString(wire("PATCH", bindingPath("b7"))), body);
        QTRY_VERIFY(!openDialog<PanelBindingDialog>());
    }

    // Two saves in one test: the first changes nothing, the second changes every field.
    void editSendsEveryChangedField() {
        Json record = stored();
        record["adapter"] = "cpanel";  // a kind the client does not know
        PanelBindingDialog* dialog = openEdit(record);
        QVERIFY(dialog);
        _backend->on("PATCH", bindingPath("b7"), StubReply::json(Json::object()));
        auto* kind = dialog->findChild<QComboBox*>("panelAdapter");
        // A kind the dialog has no label for is shown by its raw value instead of falling back to
        // one of the known kinds.
        QCOMPARE(kind->currentText(), QStringLiteral("cpanel"));

        // Untouched, the unknown kind goes back as it came.
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTRY_COMPARE(_backend->count("PATCH", bindingPath("b7")), 1);
        QCOMPARE(_backend->requestsTo("PATCH", bindingPath("b7")).first().json()["adapter"],
                 Json("cpanel"));
        // The first dialog has to be gone before the card is clicked again, or the wait for the
        // second one could find the old one still open.
        QTRY_VERIFY(!openDialog<PanelBindingDialog>());

        // The list answer is never scripted anew, so the card still stands for the original record
        // and the second dialog starts from that.
        QTest::mouseClick(action(cards(_panel).first(), "bindingEdit"), Qt::LeftButton);
        QTRY_VERIFY((dialog = openDialog<PanelBindingDialog>()));
        dialog->findChild<QComboBox*>("panelAdapter")->setCurrentIndex(1);
        // The name can be removed when editing: the cleared field is sent as "" so that the
        // backend hears of the change.
        clearField(lineEdit(dialog, "panelName"));
        clearField(lineEdit(dialog, "panelAddress"));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://2.2.2.2:9999 "));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("K2"));
        click(dialog->findChild<MiniSwitch*>("panelEnabled"));
        click(dialog->findChild<QPushButton*>("panelSave"));
        // The count runs over the whole test, so the second save makes it 2, and -1 below picks
        // that later request.
        QTRY_COMPARE(_backend->count("PATCH", bindingPath("b7")), 2);
        const Json sent = {{"adapter", "aapanel"},
                           {"name", ""},
                           {"panelUrl", "https://2.2.2.2:9999"},
                           {"apiKey", "K2"},
                           {"enabled", false}};
        QCOMPARE(wire("PATCH", bindingPath("b7"), -1), sent.dump());
    }

    // The stored name and address draw their direction controls as marks and read out so; a
    // character typed at the end of the name is the only change sent, byte for byte.
    void editKeepsTheDirectionControlsOfNameAndAddress() {
        // U+202E and U+2067 change the direction in which text is drawn without being visible
        // themselves, so a name can look different from what it holds.
        const QString name = QStringLiteral("面板\u202Egnp.exe");
        const QString address = QStringLiteral("https://1.1.1.1:8888/\u2067x");
        Json record = stored();
        record["name"] = name.toStdString();
        record["panelUrl"] = address.toStdString();
        PanelBindingDialog* dialog = openEdit(record);
        QVERIFY(dialog);
        _backend->on("PATCH", bindingPath("b7"), StubReply::json(Json::object()));
        QLineEdit* nameField = lineEdit(dialog, "panelName");
        QLineEdit* addressField = lineEdit(dialog, "panelAddress");
        QCOMPARE(marked_names::accessibleValue(nameField), QStringLiteral("面板\\u202Egnp.exe"));
        QCOMPARE(marked_names::accessibleValue(addressField),
                 QStringLiteral("https://1.1.1.1:8888/\\u2067x"));
        QVERIFY(marked_names::markPixels(nameField) > 0);
        QVERIFY(marked_names::markPixels(addressField) > 0);
        // End puts the caret after the last character and drops any selection, so the X is
        // appended and cannot replace existing text.
        QTest::keyClick(nameField, Qt::Key_End);
        QTest::keyClicks(nameField, QStringLiteral("X"));
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTRY_COMPARE(_backend->count("PATCH", bindingPath("b7")), 1);
        // The controls go back untouched within name and address, and no apiKey appears because
        // the key field was left alone.
        const Json sent = {{"adapter", "bt"},
                           {"name", (name + "X").toStdString()},
                           {"panelUrl", address.toStdString()},
                           {"enabled", true}};
        QCOMPARE(wire("PATCH", bindingPath("b7"), -1), sent.dump());
    }

    // Adapter, address and key are what the candidate request carries, so changing one of them
    // voids the result. Name and switch are not part of that request and leave it standing.
    void aPassedTestLastsUntilTheInputChanges_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("stillTested");
        QTest::newRow("adapter") << Edit::adapter << false;
        QTest::newRow("address") << Edit::address << false;
        QTest::newRow("key") << Edit::key << false;
        QTest::newRow("name") << Edit::name << true;
        QTest::newRow("switch") << Edit::toggle << true;
    }

    void aPassedTestLastsUntilTheInputChanges() {
        QFETCH(Edit, edit);
        QFETCH(bool, stillTested);
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        passATest(dialog);
        const Json sent = {
            {"adapter", "bt"}, {"panelUrl", "https://10.9.8.7:8888"}, {"apiKey", "key-1"}};
        QCOMPARE(wire("POST", kCandidate), sent.dump());
        // The message is built from the scripted answer: panelVersion "9.0" and latencyMs 33.
        QCOMPARE(snackText(_panel), QStringLiteral("连接正常 · 面板版本 9.0 · 33ms"));
        QCOMPARE(shownError(dialog), QStringLiteral("<none>"));
        switch (edit) {
            case Edit::adapter:
                dialog->findChild<QComboBox*>("panelAdapter")->setCurrentIndex(1);
                break;
            case Edit::address:
                // One more character is enough, since the address then differs from the one
                // tested.
                typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("0"));
                break;
            case Edit::key:
                typeText(lineEdit(dialog, "panelKey"), QStringLiteral("x"));
                break;
            case Edit::name:
                typeText(lineEdit(dialog, "panelName"), QStringLiteral("名"));
                break;
            case Edit::toggle:
                click(dialog->findChild<MiniSwitch*>("panelEnabled"));
                break;
        }
        // Checked without waiting: the result has to lapse with the edit itself, both on screen
        // and in the dialog's state.
        QCOMPARE(testedShown(dialog), stillTested);
        QCOMPARE(dialog->testedOk(), stillTested);
    }

    void aTestAnsweredOkWithoutVersionSaysSo() {
        PanelBindingDialog* dialog = openEdit(stored());
        QVERIFY(dialog);
        // There is no panelVersion in this answer, so the message has to fall back to 未知 while the
        // test still counts as passed.
        _backend->on("POST", kCandidate, StubReply::json({{"ok", true}, {"latencyMs", 5}}));
        click(dialog->findChild<QPushButton*>("panelTest"));
        QTRY_VERIFY(testedShown(dialog));
        QCOMPARE(snackText(_panel), QStringLiteral("连接正常 · 面板版本 未知 · 5ms"));
        // Editing sends the key field as it is: empty.
        const Json sent = {{"adapter", "bt"}, {"panelUrl", "https://1.1.1.1:8888"}, {"apiKey", ""}};
        QCOMPARE(wire("POST", kCandidate), sent.dump());
    }

    // Separates two kinds of failure. If the request itself fails, nothing new is known about the
    // panel and the earlier pass stands; if the panel answers ok: false, the pass is withdrawn.
    void aFailedTestAfterAPassedOne_data() {
        QTest::addColumn<StubReply>("answer");
        QTest::addColumn<QString>("error");  // the whole text, or a prefix ending in "："
        QTest::addColumn<bool>("stillTested");
        QTest::newRow("backend message without prefix")
            << StubReply::json({{"message", "地址格式不对"}}, 400) << "地址格式不对" << true;
        QTest::newRow("transport failure") << StubReply::dropped() << "测试失败：" << true;
        QTest::newRow("panel said no") << StubReply::json({{"ok", false}, {"error", "签名错误"}})
                                       << "连接失败：签名错误" << false;
        QTest::newRow("panel said no without a reason")
            << StubReply::json({{"ok", false}}) << "连接失败：未知错误" << false;
    }

    void aFailedTestAfterAPassedOne() {
        QFETCH(StubReply, answer);
        QFETCH(QString, error);
        QFETCH(bool, stillTested);
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        passATest(dialog);
        _backend->on("POST", kCandidate, answer);
        click(dialog->findChild<QPushButton*>("panelTest"));
        QTRY_VERIFY(!dialog->isTesting());
        // The wording of a transport error is not fixed here, so only the prefix is compared,
        // along with the fact that some reason follows it.
        if (error.endsWith(QStringLiteral("："))) {
            QVERIFY2(shownError(dialog).startsWith(error) && shownError(dialog) != error,
                     qPrintable(shownError(dialog)));
        } else {
            QCOMPARE(shownError(dialog), error);
        }
        QCOMPARE(testedShown(dialog), stillTested);
        QVERIFY(dialog->findChild<QPushButton*>("panelTest")->isEnabled());
        QCOMPARE(lineEdit(dialog, "panelAddress")->text(), QStringLiteral("https://10.9.8.7:8888"));
    }

    void aTestAnsweredAfterAnEditVouchesForNothing() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        // The delay leaves time to edit the address while the test is still under way.
        _backend->on("POST", kCandidate,
                     StubReply::json({{"ok", true}, {"latencyMs", 9}}).after(300));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://10.0.0.1:8888"));
        click(dialog->findChild<QPushButton*>("panelTest"));
        QVERIFY(dialog->isTesting());
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("0"));  // not what was tested
        QTRY_VERIFY(!dialog->isTesting());
        // The answer was ok, but for the old address. It must set neither the tested mark nor an
        // error.
        QVERIFY(!dialog->testedOk());
        QVERIFY(!testedShown(dialog));
        QCOMPARE(shownError(dialog), QStringLiteral("<none>"));
    }

    // Walks through the overlap of a test and a save, checking the buttons in each phase: testing
    // only, both, saving only.
    void buttonsWhileTestingAndSaving() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        _backend->on("POST", kCandidate, StubReply::json({{"ok", true}}).after(300));
        // The save must take longer than the test. With 300 and 700 ms the test's answer arrives
        // while the save is still waiting, which is the phase the middle checks need.
        _backend->on("POST", kRoot, StubReply::json(Json::object()).after(700));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://a:1"));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("k"));
        auto* test = dialog->findChild<QPushButton*>("panelTest");
        auto* save = dialog->findChild<QPushButton*>("panelSave");
        auto* cancel = dialog->findChild<QPushButton*>("panelCancel");
        auto* spinner = dialog->findChild<QWidget*>("panelTestSpinner");
        QVERIFY(!spinner->isVisible());
        click(test);
        // The spinner takes the place of the test button, which is hidden rather than merely
        // disabled.
        QVERIFY(!test->isVisible());
        QVERIFY(spinner->isVisible());
        // Saving never waits for a test.
        QVERIFY(save->isEnabled());
        click(save);
        QCOMPARE(save->text(), QStringLiteral("保存中…"));
        QVERIFY(!save->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QTRY_VERIFY(!dialog->isTesting());
        QVERIFY(test->isVisible());
        // The end of the test brings the button back, but it stays disabled until the save is
        // answered too.
        QVERIFY(!test->isEnabled());  // still saving
        QVERIFY(dialog->isSaving());
        QTRY_VERIFY(!openDialog<PanelBindingDialog>());
        // One fetch when the tab opened and one after the successful save.
        QTRY_COMPARE(_backend->count("GET", kRoot), 2);
    }

    void aFailedSaveKeepsTheInput_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("error");
        // Save errors keep their prefix even when the backend supplies a message, unlike the
        // test's 400 answer above, which is shown bare.
        QTest::newRow("backend message")
            << StubReply::json({{"message", "地址已绑定"}}, 409) << "保存失败：地址已绑定";
        QTest::newRow("transport failure") << StubReply::dropped() << "保存失败：";
    }

    void aFailedSaveKeepsTheInput() {
        QFETCH(StubReply, failure);
        QFETCH(QString, error);
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        _backend->on("POST", kRoot, failure);
        typeText(lineEdit(dialog, "panelName"), QStringLiteral("主面板"));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://a:1"));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("k"));
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTRY_VERIFY(!dialog->isSaving());
        QVERIFY2(shownError(dialog).startsWith(error), qPrintable(shownError(dialog)));
        // In the transport row the expected text is only the prefix, so the length check is what
        // ensures that a reason comes after it.
        QVERIFY(shownError(dialog).size() > QStringLiteral("保存失败：").size());
        QVERIFY(openDialog<PanelBindingDialog>());
        QCOMPARE(lineEdit(dialog, "panelName")->text(), QStringLiteral("主面板"));
        QCOMPARE(lineEdit(dialog, "panelAddress")->text(), QStringLiteral("https://a:1"));
        QCOMPARE(lineEdit(dialog, "panelKey")->text(), QStringLiteral("k"));
        QCOMPARE(dialog->findChild<QPushButton*>("panelSave")->text(), QStringLiteral("保存"));
        QVERIFY(dialog->findChild<QPushButton*>("panelSave")->isEnabled());
        QVERIFY(dialog->findChild<QPushButton*>("panelTest")->isEnabled());
        QVERIFY(dialog->findChild<QPushButton*>("panelCancel")->isEnabled());
        // A failed save must not reload the list: the only fetch is the one from opening the tab.
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }

    void escapeDuringASaveWaitsForItsAnswer() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        // The delayed answer keeps the save pending when Escape is pressed below. The dialog has
        // to ignore the key then and close only once the answer is in.
        _backend->on("POST", kRoot, StubReply::json(binding("n")).after(300));
        _backend->on("GET", kRoot, StubReply::json(Json::array({binding("n")})));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://a:1"));
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("k"));
        click(dialog->findChild<QPushButton*>("panelSave"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        // The saved binding reaches the list.
        QTRY_VERIFY(!openDialog<PanelBindingDialog>());
        QTRY_COMPARE(cards(_panel).size(), 1);
    }

    void theKeyGoesWhenTheDialogCloses() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        // The QPointer turns null once the dialog is deleted, so the test can wait for the
        // deletion without touching a dead object.
        QPointer<PanelBindingDialog> guard(dialog);
        typeText(lineEdit(dialog, "panelKey"), QStringLiteral("top-secret"));
        for (QLabel* label : dialog->findChildren<QLabel*>())
            QVERIFY(!label->text().contains(QStringLiteral("top-secret")));
        click(dialog->findChild<QPushButton*>("panelCancel"));
        QVERIFY(!dialog->isVisible());
        // Read between hiding and deletion. The dialog still exists here, as nothing has waited on
        // the event loop since the click; after the QTRY_VERIFY below the pointer would dangle.
        QCOMPARE(lineEdit(dialog, "panelKey")->text(), QString());
        QTRY_VERIFY(guard.isNull());
    }

    // Escape closes the dialog during a test, in contrast to a save, where it has to wait.
    void aTestAnsweredAfterClosingIsDropped() {
        PanelBindingDialog* dialog = openCreate();
        QVERIFY(dialog);
        QPointer<PanelBindingDialog> guard(dialog);
        _backend->on("POST", kCandidate,
                     StubReply::json({{"ok", true}, {"latencyMs", 1}}).after(250));
        typeText(lineEdit(dialog, "panelAddress"), QStringLiteral("https://a:1"));
        click(dialog->findChild<QPushButton*>("panelTest"));
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
        // Longer than the 250 ms delay, so the answer has had its chance to arrive after the
        // dialog is gone. It must bring up no message and cause no second fetch.
        letAnswersArrive(350);
        QCOMPARE(snackText(_panel), QString());
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }
};

// Provides main() with a QApplication and runs the private slots as tests. The .moc include after
// it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPanelBindingDialog)
#include "test_panel_binding_dialog.moc"
