#pragma once
// The dialog that asks for a new alert rule: name, metric, comparison, threshold, severity and
// how long the condition must hold.
#include <QString>
#include <optional>

#include "widgets/dialogs.h"

class QComboBox;
class QLineEdit;

// What the dialog hands back once "创建" accepted it.
struct RuleFormData {
    QString name;  // trimmed
    QString metric;
    QString op;
    double threshold = 0;
    qint64 durationSec = 0;
    QString severity;
};

class CreateRuleDialog : public AppDialog {
    Q_OBJECT
public:
    explicit CreateRuleDialog(QWidget* parent = nullptr);

    // The threshold as typed, blanks around it ignored; only a finite number counts (letters,
    // "nan", "inf" and numbers too large for a double give none).
    static std::optional<double> parseThreshold(const QString& text);

    // Set once "创建" accepted the dialog.
    const std::optional<RuleFormData>& result() const { return _result; }

    QLineEdit* nameInput() const { return _nameInput; }
    QLineEdit* thresholdInput() const { return _thresholdInput; }
    QComboBox* metricBox() const { return _metric; }
    QComboBox* operatorBox() const { return _operator; }
    QComboBox* severityBox() const { return _severity; }
    QComboBox* durationBox() const { return _duration; }
    QPushButton* createButton() const { return _create; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    void _submit();

    QLineEdit* _nameInput;
    QLineEdit* _thresholdInput;
    QComboBox* _metric;
    QComboBox* _operator;
    QComboBox* _severity;
    QComboBox* _duration;
    QPushButton* _create;
    QPushButton* _cancel;
    std::optional<RuleFormData> _result;
};
