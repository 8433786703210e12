#pragma once
// Creates a hosting-panel binding for a server or edits one, with an optional test of the
// typed connection before saving.
//
// The API key is the user's secret: the field hides it, a stored key is never shown (only the
// hint the backend sends with the binding), nothing writes it anywhere, and the field is
// emptied as soon as the dialog closes.
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/integration_records.h"
#include "pages/page_support.h"
#include "services/integration_services.h"
#include "widgets/dialogs.h"

class KitSpinner;
class MiniSwitch;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PanelBindingDialog : public AppDialog {
    Q_OBJECT
public:
    // Without a binding the dialog creates one.
    PanelBindingDialog(QString workspaceId, QString serverId, std::optional<PanelBinding> binding,
                       QWidget* parent = nullptr);
    ~PanelBindingDialog() override;

    // True after a successful save, false after "取消", none when closed any other way.
    std::optional<bool> answer() const { return _answer; }

    bool editing() const { return _binding.has_value(); }
    QString adapter() const { return _adapter; }
    bool enabledValue() const { return _enabled; }
    bool testedOk() const { return _testedOk; }
    bool clearKey() const { return _clearKey; }
    bool isTesting() const { return _testing; }
    bool isSaving() const { return _saving; }
    const std::optional<QString>& errorMessage() const { return _errorText; }

    static constexpr int toastMs = 3000;

public Q_SLOTS:
    void done(int result) override;
    // Ignored while a save is under way: the answer of a save must reach the list.
    void reject() override;

private:
    QCoro::Task<> _test();
    QCoro::Task<> _save();
    void _render();
    // An edit of adapter, address or key: a passed test no longer speaks for the input.
    void _inputEdited();

    const QString _workspaceId;
    const QString _serverId;
    const std::optional<PanelBinding> _binding;
    PanelBindingService _service;

    QString _adapter = QStringLiteral("bt");
    bool _enabled = true;
    bool _testedOk = false;
    bool _clearKey = false;
    bool _testing = false;
    bool _saving = false;
    bool _closed = false;
    std::optional<QString> _errorText;
    std::optional<bool> _answer;
    // Counts edits of adapter, address and key, so a test answered after an edit does not
    // vouch for input it never saw.
    quint64 _edits = 0;

    QComboBox* _adapterBox = nullptr;
    QLineEdit* _nameField = nullptr;
    QLineEdit* _addressField = nullptr;
    QLineEdit* _keyField = nullptr;
    QCheckBox* _clearBox = nullptr;
    MiniSwitch* _enabledSwitch = nullptr;
    QLabel* _errorLabel = nullptr;
    QLabel* _testedLabel = nullptr;
    QPushButton* _cancelButton = nullptr;
    QPushButton* _testButton = nullptr;
    KitSpinner* _testSpinner = nullptr;
    QPushButton* _saveButton = nullptr;

    PageLife _life;
};
