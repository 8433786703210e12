#pragma once
// Small widgets of the virtualization page: the compact glyph button of a machine row and the
// power chip that turns into a spinner while busy.
#include <QWidget>
#include <QString>

#include "widgets/hover_button.h"
#include "widgets/kit_icons.h"

class KitSpinner;

// A compact square button showing one glyph; the tooltip says what it does.
class GlyphButton : public HoverButton {
    Q_OBJECT
public:
    GlyphButton(KitIcon icon, const QString& tip, int glyph = 17, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    int _glyph;
};

// The power control's face: a small teal chip with the power glyph and "电源"; while busy a
// spinner stands in its place and the button is disabled. The menu it opens is to be its
// child: screen readers reach that menu's items through the chip while it is open.
class PowerChip : public HoverButton {
    Q_OBJECT
public:
    explicit PowerChip(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return _busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KitSpinner* _spinner;
    bool _busy = false;
};
