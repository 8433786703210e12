#pragma once
// The confirmation before a firewall rule is deleted: the chain, the rule as the user saw it,
// and the note that its signature goes along, so the backend refuses when the rule at that
// number has changed meanwhile.
#include <QString>

#include "models/firewall_records.h"
#include "widgets/dialogs.h"

class QPushButton;

class DeleteRuleDialog : public AppDialog {
    Q_OBJECT
public:
    DeleteRuleDialog(const QString& chainKey, const FirewallRule& rule, QWidget* parent = nullptr);

    QPushButton* deleteButton() const { return _delete; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    QPushButton* _delete;
    QPushButton* _cancel;
};
