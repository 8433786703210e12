#pragma once
// The dialog that adds a notification channel: type, name and target; the target becomes the
// one key of the channel's configuration that its type reads.
#include <QString>
#include <QStringList>

#include "models/json.h"
#include "widgets/dialogs.h"

class QComboBox;
class QLabel;
class QLineEdit;

struct NotifyDraft {
    QString name;
    QString type;
    Json config;
};

class NotifyDialog : public AppDialog {
    Q_OBJECT
public:
    explicit NotifyDialog(QWidget* parent = nullptr);

    static const QStringList& types();
    // The configuration key of a type's target: "to" for email, "address" for telegram, else
    // "url".
    static QString targetKey(const QString& type);
    static QString targetLabel(const QString& type);

    NotifyDraft result() const { return _result; }
    QString type() const { return _type; }
    QComboBox* typeField() const { return _typeBox; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* targetField() const { return _target; }
    QLabel* targetCaption() const { return _targetCaption; }

private:
    void _submit();

    QString _type = QStringLiteral("webhook");
    QComboBox* _typeBox;
    QLineEdit* _name;
    QLabel* _targetCaption;
    QLineEdit* _target;
    NotifyDraft _result;
};
