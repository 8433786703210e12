#pragma once
// One virtualization binding in the page's list: its name and status dot, address, provider
// and power pills, and its last error or the hint about its stored credential (never the
// credential itself, which the backend does not send).
#include <QColor>
#include <functional>

#include "models/integration_records.h"

#include <QWidget>

class BindingCard : public QWidget {
    Q_OBJECT
public:
    BindingCard(const VirtualBinding& binding, bool selected,
                std::function<void(const VirtualBinding&)> onTap, QWidget* parent = nullptr);

    const VirtualBinding& binding() const { return _binding; }
    bool selected() const { return _selected; }
    void setSelected(bool selected);
    // The colour of the status dot: green "ok", grey never checked, rose anything else.
    static QColor statusColor(const std::optional<QString>& lastStatus);
    // The name shown for a binding: its name, or its address when it has none.
    static QString displayName(const VirtualBinding& binding);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    VirtualBinding _binding;
    bool _selected;
    bool _pressed = false;
    std::function<void(const VirtualBinding&)> _onTap;
};
