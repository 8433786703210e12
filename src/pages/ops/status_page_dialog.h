#pragma once
// The dialog that creates a status page from a name and a slug. It tests nothing: the slug's
// rule is the backend's to enforce.
#include "widgets/dialogs.h"

class QLineEdit;

class StatusPageDialog : public AppDialog {
    Q_OBJECT
public:
    explicit StatusPageDialog(QWidget* parent = nullptr);
    QLineEdit* nameField() const { return _name; }
    QLineEdit* slugField() const { return _slug; }

private:
    QLineEdit* _name;
    QLineEdit* _slug;
};
