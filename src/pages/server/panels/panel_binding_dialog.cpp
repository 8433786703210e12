/*
 * Lets the operator create or edit a panel binding, try the connection first, and send the result
 * to the service. Input handlers keep members such as _adapter, _clearKey and _enabled current,
 * and _render() brings the buttons, messages and spinner in line with them. _test() and _save()
 * are coroutines that read the text fields before they wait, and check afterwards that the dialog
 * still exists and is open before touching it. _edits ties a test answer to the input it was asked
 * for. done() marks the dialog closed, which makes a late answer fall away.
 */
#include "pages/server/panels/panel_binding_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/server/panels/panel_labels.h"
#include "theme/app_theme.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/mini_switch.h"
#include "widgets/name_field.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"
#include "widgets/shown_label.h"

namespace {

// Tells an ApiException from other failures by rethrowing it, the way to inspect an exception_ptr
// by type. The pointer must not be null, as rethrowing a null one is undefined; _test() asks only
// after checking that there is a failure.
bool isApiFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        return true;
    } catch (...) {
        return false;
    }
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    return plainLabel(text, 12, AppTheme::textSecondary(), parent);
}

// A label above its field.
QVBoxLayout* labelled(const QString& label, QWidget* field, QWidget* parent) {
    // Made without a parent: the layout it is added to with addLayout() takes ownership. The
    // caller may still append to the returned column, as is done for the key hint.
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(fieldLabel(label, parent));
    column->addWidget(field);
    return column;
}

}  // namespace

PanelBindingDialog::PanelBindingDialog(QString workspaceId, QString serverId,
                                       std::optional<PanelBinding> binding, QWidget* parent)
    : AppDialog(binding ? QStringLiteral("编辑面板绑定") : QStringLiteral("新建面板绑定"), parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _binding(std::move(binding)),
      _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("panelBindingDialog"));
    // The selector names this dialog by its object name, so the background does not cascade to the
    // child widgets.
    setStyleSheet(QStringLiteral("QDialog#panelBindingDialog { background-color: %1; }")
                      .arg(AppTheme::css(AppTheme::raisedSurface())));
    setFixedWidth(460);
    // For a stored binding, kind and switch state are taken over before the widgets are built,
    // because the combo box and the switch below start from these members.
    if (_binding) {
        _adapter = _binding->adapter;
        _enabled = _binding->enabled;
    }

    // Kind and name side by side, of equal width.
    _adapterBox = new QComboBox(this);
    _adapterBox->setObjectName(QStringLiteral("panelAdapter"));
    _adapterBox->addItem(QStringLiteral("宝塔 BT"), QStringLiteral("bt"));
    _adapterBox->addItem(QStringLiteral("aaPanel"), QStringLiteral("aapanel"));
    // A stored kind the client does not know stays choosable, so saving keeps it unchanged.
    if (_adapterBox->findData(_adapter) < 0)
        _adapterBox->addItem(panelAdapterLabel(_adapter), _adapter);
    _adapterBox->setCurrentIndex(_adapterBox->findData(_adapter));
    // The stored name and address are drawn with their direction controls marked and kept as
    // they are where the operator leaves them.
    _nameField = new NameField(this);
    _nameField->setObjectName(QStringLiteral("panelName"));
    _nameField->setPlaceholderText(QStringLiteral("留空就用地址"));
    if (_binding) _nameField->setText(_binding->name.value_or(QString()));
    auto* firstRow = new QHBoxLayout;
    firstRow->setContentsMargins(0, 0, 0, 0);
    firstRow->setSpacing(12);
    firstRow->addLayout(labelled(QStringLiteral("面板类型"), _adapterBox, this), 1);
    firstRow->addLayout(labelled(QStringLiteral("备注名（可选）"), _nameField, this), 1);
    content()->addLayout(firstRow);

    _addressField = new NameField(this);
    _addressField->setObjectName(QStringLiteral("panelAddress"));
    _addressField->setPlaceholderText(QStringLiteral("https://192.168.1.10:8888"));
    if (_binding) _addressField->setText(_binding->panelUrl);
    content()->addLayout(labelled(QStringLiteral("面板地址"), _addressField, this));

    _keyField = new QLineEdit(this);
    _keyField->setObjectName(QStringLiteral("panelKey"));
    _keyField->setEchoMode(QLineEdit::Password);
    // Prediction or automatic capitals would alter a key as it is typed, and the sensitive-data
    // hint asks the input method not to store it.
    _keyField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    _keyField->setPlaceholderText(_binding ? QStringLiteral("留空 = 保留原密钥")
                                           : QStringLiteral("面板 → 设置 → API 接口"));
    QVBoxLayout* keyColumn = labelled(QStringLiteral("API 密钥"), _keyField, this);
    if (_binding && _binding->apiKeyHint && !_binding->apiKeyHint->isEmpty()) {
        auto* hint = plainLabel(QStringLiteral("当前密钥 ") + *_binding->apiKeyHint, 11.5,
                                AppTheme::muted(), this);
        hint->setObjectName(QStringLiteral("panelKeyHint"));
        keyColumn->addWidget(hint);
    }
    content()->addLayout(keyColumn);

    // The clear box exists only when editing, so _clearBox must be checked for null wherever a new
    // binding can get to, as _render() does.
    if (_binding) {
        _clearBox = new QCheckBox(QStringLiteral("清空已保存的密钥"), this);
        _clearBox->setObjectName(QStringLiteral("panelClearKey"));
        _clearBox->setFont(AppTheme::font(13));
        AppTheme::setTextColor(_clearBox, AppTheme::textPrimary());
        _clearBox->setCursor(Qt::PointingHandCursor);
        _clearBox->setStyleSheet(
            QStringLiteral(
                "QCheckBox { spacing: 8px; }"
                "QCheckBox::indicator { width: 14px; height: 14px; border-radius: 4px;"
                " border: 1px solid %1; background-color: transparent; }"
                "QCheckBox::indicator:checked { border-color: %2; background-color: %2; }")
                .arg(AppTheme::css(AppTheme::textSecondary()), AppTheme::css(AppTheme::rose())));
        content()->addWidget(_clearBox);
        connect(_clearBox, &QCheckBox::toggled, this, [this](bool on) {
            // Must be set before the field is cleared. Clearing a filled field runs _inputEdited()
            // and _render() at once, and _render() would untick the box again if _clearKey were
            // still false.
            _clearKey = on;
            if (on) _keyField->clear();
            _render();
        });
    }

    auto* switchRow = new QHBoxLayout;
    switchRow->setContentsMargins(0, 4, 0, 4);
    switchRow->setSpacing(12);
    auto* switchText = new QVBoxLayout;
    switchText->setSpacing(2);
    switchText->addWidget(plainLabel(QStringLiteral("启用"), 13.5, AppTheme::textPrimary(), this));
    switchText->addWidget(plainLabel(QStringLiteral("停用后 Corvane 不再拉取这个面板的数据"), 11.5,
                                     AppTheme::muted(), this));
    switchRow->addLayout(switchText, 1);
    // The switch does not go through _inputEdited(): the enabled state is not part of what
    // testCandidate() is given, so a passed test still holds after it is flipped.
    _enabledSwitch = new MiniSwitch(_enabled, [this](bool on) {
        _enabled = on;
        _enabledSwitch->setValue(on);
        _render();
    });
    _enabledSwitch->setObjectName(QStringLiteral("panelEnabled"));
    _enabledSwitch->setAccessibleName(QStringLiteral("启用"));
    switchRow->addWidget(_enabledSwitch, 0, Qt::AlignVCenter);
    content()->addLayout(switchRow);

    _errorLabel = plainLabel(QString(), 12.5, AppTheme::rose(), this);
    _errorLabel->setObjectName(QStringLiteral("panelDialogError"));
    _errorLabel->setWordWrap(true);
    content()->addWidget(_errorLabel);
    _testedLabel =
        plainLabel(QStringLiteral("已测通，可以直接保存"), 12.5, AppTheme::green(), this);
    _testedLabel->setObjectName(QStringLiteral("panelTested"));
    content()->addWidget(_testedLabel);

    _cancelButton = addButton(QStringLiteral("取消"), ButtonKind::text);
    _cancelButton->setObjectName(QStringLiteral("panelCancel"));
    _testButton = addButton(QStringLiteral("先测一下"), ButtonKind::text);
    _testButton->setObjectName(QStringLiteral("panelTest"));
    _testButton->setIcon(kitQIcon(KitIcon::Bolt, AppTheme::teal(), 16));
    _testButton->setIconSize(QSize(16, 16));
    // The spinner takes the test button's place in the action row while a test runs.
    _testSpinner = new KitSpinner(14, 2, AppTheme::teal(), this);
    _testSpinner->setObjectName(QStringLiteral("panelTestSpinner"));
    _testSpinner->setFixedSize(14, 14);
    // The action row is reached by searching the dialog's layouts for the one that holds the test
    // button; indexOf() gives -1 for the others. With the button at index 1 the spinner goes in at
    // 2, and as one of the two is hidden at a time, they appear to share a place.
    for (QHBoxLayout* row : findChildren<QHBoxLayout*>()) {
        const int at = row->indexOf(_testButton);
        if (at < 0) continue;
        row->insertWidget(at + 1, _testSpinner, 0, Qt::AlignVCenter);
        break;
    }
    _saveButton = addButton(QStringLiteral("保存"), ButtonKind::filled);
    _saveButton->setObjectName(QStringLiteral("panelSave"));

    connect(_cancelButton, &QPushButton::clicked, this, [this] {
        _answer = false;
        reject();
    });
    connect(_testButton, &QPushButton::clicked, this, [this] { spawn(_test()); });
    connect(_saveButton, &QPushButton::clicked, this, [this] { spawn(_save()); });
    // The input signals are connected after the stored values were filled in, so opening a binding
    // does not count as an edit, and _render() is not run before the widgets it uses exist. The
    // name field has no such connection because the name plays no part in a test.
    connect(_adapterBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when nothing is selected; taking that over would replace the kind
        // with an empty string.
        if (index < 0) return;
        _adapter = _adapterBox->itemData(index).toString();
        _inputEdited();
    });
    connect(_addressField, &QLineEdit::textChanged, this, [this] { _inputEdited(); });
    connect(_keyField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Typing a key and clearing the stored one exclude each other, and the latest action wins:
        // a typed key unticks the box, as ticking the box empties the field. Blanks alone do not
        // count, since the key is trimmed before it is sent.
        if (!text.trimmed().isEmpty() && _clearKey) {
            _clearKey = false;
            // Keeps the toggled handler from running in the middle of this one; _inputEdited()
            // below renders once for both changes.
            const QSignalBlocker quiet(_clearBox);
            _clearBox->setChecked(false);
        }
        _inputEdited();
    });

    _render();
    _addressField->setFocus();
}

PanelBindingDialog::~PanelBindingDialog() {
    // From here on, the watches held by waiting coroutines report that the dialog is gone, so a
    // late answer returns without touching its members.
    _life.end();
}

// QDialog sends accept() and reject() alike through done(), so the flag and the emptied key field
// hold for saving and cancelling.
void PanelBindingDialog::done(int result) {
    _closed = true;
    // The typed key lives no longer than the dialog is open.
    {
        // Without the blocker, clearing the field would run _inputEdited() and lay out a dialog
        // that is about to close.
        const QSignalBlocker quiet(_keyField);
        _keyField->clear();
    }
    AppDialog::done(result);
}

// While a save is under way the dialog stays open, so that its outcome can still be shown. This
// also covers Escape, which QDialog turns into reject(). A running test does not hold the dialog
// open; its answer is dropped through _closed.
void PanelBindingDialog::reject() {
    if (_saving) return;
    AppDialog::reject();
}

// Called when the kind, address or key changes. It withdraws the "tested" message and raises the
// count, by which a test still running can tell that its answer belongs to older input.
void PanelBindingDialog::_inputEdited() {
    ++_edits;
    _testedOk = false;
    _render();
}

// Rebuilds the visible state from the members, so a method changes its flags first and calls this
// afterwards. It can be called repeatedly without side effects on the input.
void PanelBindingDialog::_render() {
    _errorLabel->setVisible(_errorText.has_value());
    setShownText(_errorLabel, _errorText.value_or(QString()));
    _testedLabel->setVisible(_testedOk);
    _cancelButton->setEnabled(!_saving);
    _testButton->setVisible(!_testing);
    _testButton->setEnabled(!_testing && !_saving);
    _testSpinner->setVisible(_testing);
    _saveButton->setEnabled(!_saving);
    _saveButton->setText(_saving ? QStringLiteral("保存中…") : QStringLiteral("保存"));
    if (_clearBox && _clearBox->isChecked() != _clearKey) {
        // An unblocked setChecked() would run the toggled handler, which can clear the key field
        // and calls _render() again from within itself.
        const QSignalBlocker quiet(_clearBox);
        _clearBox->setChecked(_clearKey);
    }
    // Messages appear and vanish above, so the height has to be fitted again; the width is fixed
    // in the constructor.
    adjustSize();
}

// Tries the values as typed without saving them. Only an empty address is stopped here; an empty
// key is passed on to the service as it is.
QCoro::Task<> PanelBindingDialog::_test() {
    const auto alive = _life.watch();
    const QString address = _addressField->text().trimmed();
    if (address.isEmpty()) {
        _errorText = QStringLiteral("先填面板地址");
        _render();
        co_return;
    }
    const QString key = _keyField->text().trimmed();
    // If the count is 3 here and the operator changes the address during the wait, it is 4 when
    // the answer comes. The snack bar still reports the good connection, but the "tested" message
    // stays hidden.
    const quint64 edits = _edits;
    _testing = true;
    _errorText.reset();
    _render();
    std::optional<PanelTestResult> result;
    std::exception_ptr failure;
    try {
        // The task is named before it is awaited for the compiler reason given in _save().
        auto test = _service.testCandidate(_workspaceId, _serverId, _adapter, address, key);
        PanelTestResult answer = co_await std::move(test);
        result.emplace(std::move(answer));
    } catch (...) {
        failure = std::current_exception();
    }
    // The watch is tested first because _closed is a member and may be read only while the dialog
    // exists. Failures are kept in a variable rather than handled in the catch block, so this
    // check stands before both outcomes.
    if (!alive || _closed) co_return;
    _testing = false;
    if (failure) {
        // An ApiException's text is shown as it is, while other failures get a prefix that says
        // what failed.
        _errorText = isApiFailure(failure) ? errorText(failure)
                                           : QStringLiteral("测试失败：") + errorText(failure);
    } else if (result->ok) {
        _testedOk = edits == _edits;
        _errorText.reset();
        const QString version = result->panelVersion && !result->panelVersion->isEmpty()
                                    ? *result->panelVersion
                                    : QStringLiteral("未知");
        showSnack(this,
                  QStringLiteral("连接正常 · 面板版本 ") + version + QStringLiteral(" · ") +
                      QString::number(result->latencyMs) + QStringLiteral("ms"),
                  toastMs, SnackTone::normal);
    } else {
        _testedOk = false;
        _errorText = QStringLiteral("连接失败：") + (result->error && !result->error->isEmpty()
                                                         ? *result->error
                                                         : QStringLiteral("未知错误"));
    }
    _render();
}

// Checks the required fields, sends the binding and closes the dialog only on success. After a
// failure the dialog stays open with its input intact, so the operator can try again.
QCoro::Task<> PanelBindingDialog::_save() {
    const auto alive = _life.watch();
    const QString address = _addressField->text().trimmed();
    const QString key = _keyField->text().trimmed();
    const QString name = _nameField->text().trimmed();
    if (address.isEmpty()) {
        _errorText = QStringLiteral("先填面板地址");
        _render();
        co_return;
    }
    // A new binding needs a key. When editing, an empty one is let through, and _clearKey tells
    // update() whether the stored key is to be cleared.
    if (!editing() && key.isEmpty()) {
        _errorText = QStringLiteral("先填 API 密钥");
        _render();
        co_return;
    }
    // Set before the wait: the disabled save button prevents a second request, and reject()
    // refuses to close until the answer is in.
    _saving = true;
    _errorText.reset();
    _render();
    // Every argument is a named value and the task is named before it is awaited: g++ 12 can
    // destroy a temporary argument of an awaited call twice.
    const std::optional<QString> givenName =
        name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    std::exception_ptr failure;
    try {
        // update() gets the name even when it is empty, so a removed name reaches the service;
        // create() gets no value at all in that case.
        if (_binding) {
            auto update = _service.update(_workspaceId, _serverId, _binding->id, _adapter, name,
                                          address, key, _clearKey, _enabled);
            co_await std::move(update);
        } else {
            auto create = _service.create(_workspaceId, _serverId, _adapter, address, key,
                                          givenName, _enabled);
            co_await std::move(create);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || _closed) co_return;
    // Has to be reset before the failure is rendered, otherwise the buttons would stay disabled
    // and reject() would go on refusing.
    _saving = false;
    if (failure) {
        _errorText = QStringLiteral("保存失败：") + errorText(failure);
        _render();
        co_return;
    }
    // Set before accept(), so the answer is in place by the time the dialog finishes.
    _answer = true;
    accept();
}
