/*
 * Draws the two custom buttons of the virtualization page and makes the power chip's popup menu
 * reachable for screen readers. Both buttons paint themselves, so their size hints and paint code
 * share the same measures and must change together. The chip has two faces, selected by setBusy:
 * its own drawing, or a child spinner with nothing painted beneath. Its first instance registers
 * an accessibility factory, through which Qt then obtains the interface that lists an open menu as
 * an extra child.
 */
#include "pages/virtualization/virtual_widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "theme/app_theme.h"
#include "widgets/kit_states.h"
#include "widgets/paint_support.h"

// ---- GlyphButton -----------------------------------------------------------------------------

GlyphButton::GlyphButton(KitIcon icon, const QString& tip, int glyph, QWidget* parent)
    : HoverButton(parent), _icon(icon), _glyph(glyph) {
    setToolTip(tip);
    // The button has no text, so the tooltip also serves as the name a screen reader speaks.
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GlyphButton::sizeHint() const {
    // Leaves 7 pixels on each side of the glyph: the default 17 gives a 31 pixel square, and 16
    // gives 30.
    return {_glyph + 14, _glyph + 14};
}

void GlyphButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isEnabled() && isHovered()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(AppTheme::textPrimary(), 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QColor ink = AppTheme::textSecondary();
    if (!isEnabled()) ink = AppTheme::alpha(ink, 0.38);
    const qreal x = (width() - _glyph) / 2.0;
    const qreal y = (height() - _glyph) / 2.0;
    paintKitIcon(p, QRectF(x, y, _glyph, _glyph), _icon, ink);
}

// ---- PowerChip -------------------------------------------------------------------------------

namespace {

// A popup menu is a window of its own that neither the application nor the widget it belongs
// to lists among their children: the chip lists its open menu, so the items can be reached.
class PowerChipAccessible : public QAccessibleWidget {
public:
    explicit PowerChipAccessible(PowerChip* chip)
        : QAccessibleWidget(chip, QAccessible::ButtonMenu) {}

    // Adds the popup flag to whatever the base reports, so the chip is announced as a button that
    // opens a menu.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        return s;
    }
    // The open menu is counted after the widget's own children. With one own child, index 0 goes
    // to the base class and index 1 is the menu. childCount, child and indexOfChild must agree on
    // this position, or a reader walking the tree loses the menu.
    int childCount() const override { return QAccessibleWidget::childCount() + (_menu() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleWidget::childCount();
        if (index < own) return QAccessibleWidget::child(index);
        QMenu* menu = _menu();
        return index == own && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* menu = _menu();
        if (child && menu && child->object() == menu) return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), showMenuAction()} + QAccessibleWidget::actionNames();
    }
    // Press and show-menu both end in a click, since clicking is what opens the menu. A busy chip
    // is disabled and ignores both.
    void doAction(const QString& name) override {
        if (name != pressAction() && name != showMenuAction())
            return QAccessibleWidget::doAction(name);
        if (widget()->isEnabled()) static_cast<PowerChip*>(widget())->click();
    }

private:
    QMenu* _menu() const {
        // Only a direct child that is visible counts. A closed menu that has not been deleted yet
        // is therefore not reported.
        for (QMenu* menu : widget()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
            if (menu->isVisible()) return menu;
        return nullptr;
    }
};

// Qt asks installed factories by class name; returning null leaves the object to the others. The
// name check is what makes the static_cast valid, so renaming PowerChip means changing the string
// too.
QAccessibleInterface* chipAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("PowerChip") && object && object->isWidgetType())
        return new PowerChipAccessible(static_cast<PowerChip*>(object));
    return nullptr;
}

}  // namespace

PowerChip::PowerChip(QWidget* parent)
    : HoverButton(parent), _spinner(new KitSpinner(28, 2.5, AppTheme::teal(), this)) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first chip and not again for later ones.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(chipAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setText(QStringLiteral("电源"));
    setToolTip(QStringLiteral("电源操作"));
    setAccessibleName(QStringLiteral("电源操作"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFont(AppTheme::font(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _spinner->hide();
}

// Disabling the button while busy blocks mouse and keyboard clicks alike; the flag tells
// paintEvent to leave the face to the spinner.
void PowerChip::setBusy(bool busy) {
    _busy = busy;
    setEnabled(!busy);
    _spinner->setVisible(busy);
    update();
}

QSize PowerChip::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // Margin 10, glyph 14, gap 5, text, margin 10: a text 24 pixels wide gives 63. paintEvent
    // draws the text from x = 29, which is 10 + 14 + 5, so a change here has to be repeated there.
    return {std::max(10 + 14 + 5 + textWidth + 10, 28), 28};
}

void PowerChip::resizeEvent(QResizeEvent* event) {
    HoverButton::resizeEvent(event);
    // The spinner is in no layout, so it is centred by hand whenever the chip's size changes.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void PowerChip::paintEvent(QPaintEvent*) {
    if (_busy) return;  // the spinner is the face
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor teal = AppTheme::teal();
    p.setPen(QPen(AppTheme::alpha(teal, isHovered() ? 0.7 : 0.4), 1));
    p.setBrush(AppTheme::alpha(teal, isHovered() ? 0.16 : 0.10));
    p.drawRoundedRect(hairlineRect(rect()), 8, 8);
    const qreal top = (height() - 14) / 2.0;
    paintKitIcon(p, QRectF(10, top, 14, 14), KitIcon::Power, teal);
    p.setPen(teal);
    p.setFont(font());
    p.drawText(QRectF(29, 0, width() - 29, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}
