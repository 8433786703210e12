#pragma once
// The dialog that adds a mirror source: kind, name, URL template and priority.
#include <QString>

#include "widgets/dialogs.h"

class QComboBox;
class QLineEdit;

struct MirrorDraft {
    QString kind;
    QString name;
    QString urlTemplate;
    qint64 priority = 100;
};

class MirrorDialog : public AppDialog {
    Q_OBJECT
public:
    explicit MirrorDialog(QWidget* parent = nullptr);

    // The priority typed: a whole number with an optional sign, else 100.
    static qint64 priorityOf(const QString& text);

    MirrorDraft result() const { return _result; }
    QString kind() const { return _kind; }
    QComboBox* kindField() const { return _kindBox; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* urlField() const { return _url; }
    QLineEdit* priorityField() const { return _priority; }

private:
    void _submit();

    QString _kind = QStringLiteral("package");
    QComboBox* _kindBox;
    QLineEdit* _name;
    QLineEdit* _url;
    QLineEdit* _priority;
    MirrorDraft _result;
};
