#pragma once
// Asks for the symptom or goal of a new diagnosis ("描述现象 / 目标").
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widgets/dialogs.h"

class QPlainTextEdit;

namespace inspection {

class GoalDialog : public AppDialog {
    Q_OBJECT
public:
    explicit GoalDialog(QWidget* parent = nullptr);
    // The text, trimmed of surrounding white space.
    QString goal() const;
    QPlainTextEdit* field() const { return _field; }

private:
    QPlainTextEdit* _field;
};

// The trimmed goal after "开始排查"; nothing after "取消", a dismissal or a closed parent.
QCoro::Task<std::optional<QString>> askGoal(QWidget* parent);

}  // namespace inspection
