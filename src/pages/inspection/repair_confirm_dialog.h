#pragma once
// The confirmation of one repair option ("执行修复"): its risk, title and command, and a
// field where the user types the option's target; "执行" is enabled only while the typed
// text, trimmed, equals the target exactly. An option without a target has no such field and
// needs no typing.
#include <QString>

#include <qcoro/qcorotask.h>

#include "models/json.h"
#include "widgets/dialogs.h"

class QLineEdit;
class QPushButton;

namespace inspection {

class RepairConfirmDialog : public AppDialog {
    Q_OBJECT
public:
    RepairConfirmDialog(const Json& option, QWidget* parent = nullptr);

    // Whether `typed` confirms `target`: trimmed, the same text, letter case included.
    static bool confirms(const QString& typed, const QString& target);

    QString target() const { return _target; }
    // The target field; null for an option without a target.
    QLineEdit* input() const { return _input; }
    QPushButton* executeButton() const { return _execute; }

private:
    QString _typed() const;

    QString _target;
    QLineEdit* _input = nullptr;
    QPushButton* _execute;
};

// True once the user confirmed with "执行"; false for "取消", a dismissal or a closed parent.
QCoro::Task<bool> confirmRepair(QWidget* parent, Json option);

}  // namespace inspection
