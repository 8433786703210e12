#pragma once
// The compact on/off switch of settings rows and list rows.
#include <QAbstractButton>
#include <functional>

// An on/off switch that shows a value it is given and reports the value the user asks for;
// its owner decides whether the value really changes (a failed write leaves it). It is
// a checkable button, so assistive tools read its state, but a click never flips it by itself.
class MiniSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MiniSwitch(QWidget* parent = nullptr);
    // A list row's switch: shows `value`; without `onChanged` it is disabled.
    MiniSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    bool value() const { return isChecked(); }
    void setValue(bool value);
    // Called with the requested value on a click; without one the switch is disabled.
    void setOnChanged(std::function<void(bool)> onChanged);

    QSize sizeHint() const override { return {40, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    std::function<void(bool)> _onChanged;
};
