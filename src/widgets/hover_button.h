#pragma once
// A button painted by hand that repaints as the pointer enters and leaves, for hover looks.
#include <QAbstractButton>

class HoverButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // Whether the pointer is over the button, as last told by an enter or leave event.
    bool isHovered() const { return _hovered; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hovered = false;
};
