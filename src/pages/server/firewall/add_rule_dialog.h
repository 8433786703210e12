#pragma once
// The dialog that asks for a new firewall rule. It has two forms, chosen when it opens: the
// Windows form (direction and allow / deny) when every chain of the host is a Windows one,
// the iptables form (target and extra parameters, into one chain) otherwise.
//
// Nothing is checked here: what the user typed goes to the backend (trimmed), which validates
// it and answers with its own message.
#include <QString>
#include <optional>

#include "models/json.h"
#include "widgets/dialogs.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The chain an iptables rule goes to.
struct RuleTarget {
    QString table;
    QString chain;
};

class AddRuleDialog : public AppDialog {
    Q_OBJECT
public:
    AddRuleDialog(bool windowsMode, std::optional<RuleTarget> target, QWidget* parent = nullptr);

    bool windowsMode() const { return _windowsMode; }

    // The request body, keys in the order the backend reads them: "protocol", "src_ip",
    // "dst_ip", "src_port", "dst_port", then "direction" and "action" (Windows) or "table",
    // "chain", "target" and "extra" (iptables). Every key is present; empty fields are "".
    Json body() const;

    QLineEdit* sourceField() const { return _src; }
    QLineEdit* destinationField() const { return _dst; }
    QLineEdit* sourcePortField() const { return _srcPort; }
    QLineEdit* destinationPortField() const { return _dstPort; }
    QLineEdit* extraField() const { return _extra; }        // null in the Windows form
    QComboBox* directionBox() const { return _direction; }  // null in the iptables form
    QComboBox* protocolBox() const { return _protocol; }
    QComboBox* actionBox() const { return _action; }
    QPushButton* addRuleButton() const { return _add; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    bool _windowsMode;
    std::optional<RuleTarget> _target;
    QComboBox* _direction = nullptr;
    QLineEdit* _src = nullptr;
    QLineEdit* _dst = nullptr;
    QLineEdit* _srcPort = nullptr;
    QLineEdit* _dstPort = nullptr;
    QComboBox* _protocol = nullptr;
    QComboBox* _action = nullptr;
    QLineEdit* _extra = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _cancel = nullptr;
};
