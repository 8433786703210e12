#pragma once
// The dialog that asks for a new uptime monitor: name, probe type, target, interval and
// timeout. The target's hint follows the chosen type.
#include <QString>
#include <optional>

#include "widgets/dialogs.h"

class QComboBox;
class QLineEdit;

// What the dialog hands back once "创建" accepted it.
struct MonitorFormData {
    QString name;  // trimmed
    QString type;
    QString target;  // trimmed
    qint64 intervalSec = 60;
    qint64 timeoutMs = 5000;
};

class CreateMonitorDialog : public AppDialog {
    Q_OBJECT
public:
    explicit CreateMonitorDialog(QWidget* parent = nullptr);

    // The target hint for a monitor type.
    static QString targetHint(const QString& type);

    // Set once "创建" accepted the dialog.
    const std::optional<MonitorFormData>& result() const { return _result; }

    QLineEdit* nameInput() const { return _nameInput; }
    QLineEdit* targetInput() const { return _targetInput; }
    QComboBox* typeBox() const { return _type; }
    QComboBox* intervalBox() const { return _interval; }
    QComboBox* timeoutBox() const { return _timeout; }
    QPushButton* createButton() const { return _create; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    void _submit();

    QLineEdit* _nameInput;
    QLineEdit* _targetInput;
    QComboBox* _type;
    QComboBox* _interval;
    QComboBox* _timeout;
    QPushButton* _create;
    QPushButton* _cancel;
    std::optional<MonitorFormData> _result;
};
