#pragma once
// Asks for the symptom or goal of a new diagnosis ("描述现象 / 目标"). A goal too short to
// start with is refused in place: the dialog stays open with what was typed.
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

    // A goal needs this many characters once trimmed.
    static constexpr int minGoalLength = 4;

    // The text, trimmed of surrounding white space.
    QString goal() const;
    QPlainTextEdit* field() const { return _field; }

private:
    void _start();

    QPlainTextEdit* _field;
};

// The trimmed goal, long enough, after "开始排查"; nothing after "取消", a dismissal or a closed
// parent.
QCoro::Task<std::optional<QString>> askGoal(QWidget* parent);

}  // namespace inspection
