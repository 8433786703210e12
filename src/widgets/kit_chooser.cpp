/*
 * Paints combo box entries whose text carries marks, in the popup list and in the closed box.
 * addShownItem() stores the display text as the item's normal text and the source text under
 * textRole, from which shownOf() rebuilds the marks. The delegate and paintEvent() let the style
 * draw everything but the text, then draw the marked text on top; entries without marks go through
 * Qt's own painting.
 */
#include "widgets/kit_chooser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "widgets/plain_widgets.h"

namespace {

// An item without textRole, such as one added by plain addItem(), gives an empty MarkedText and is
// left to the style.
MarkedText shownOf(const QModelIndex& index) {
    const QVariant text = index.data(KitChooser::textRole);
    return text.isValid() ? MarkedText(singleLine(text.toString())) : MarkedText();
}

// Items with marks: the style draws the item without its text, then the text is drawn with its
// marks where the style would have put it. Other items are the style's alone.
class MarkedItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const MarkedText shown = shownOf(index);
        if (!shown.hasMarks()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // The same side margin that Qt's common style leaves around item text, so marked and
        // unmarked items line up.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                                   .adjusted(margin, 0, -margin, 0);
        // Cleared only after the text rectangle was taken, because the style lays the item out
        // from its text.
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        painter->save();
        painter->setFont(opt.font);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(QPalette::Normal,
                                          selected ? QPalette::HighlightedText : QPalette::Text));
        shown.elided(QFontMetricsF(opt.font), textRect.width())
            .draw(*painter, QRectF(textRect), int(opt.displayAlignment));
        painter->restore();
    }
};

}  // namespace

KitChooser::KitChooser(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new MarkedItemDelegate(this));
}

void KitChooser::addShownItem(const QString& text, const QVariant& value, const QIcon& icon) {
    const MarkedText shown(singleLine(text));
    addItem(icon, shown.text(), value);
    // addItem() appends, so the new item is the last one. The source text is kept because marks
    // cannot be rebuilt from the already escaped form.
    setItemData(count() - 1, text, textRole);
}

MarkedText KitChooser::shownItem(int index) const {
    return shownOf(model()->index(index, modelColumn(), rootModelIndex()));
}

void KitChooser::paintEvent(QPaintEvent* event) {
    // With nothing selected the index is -1, and Qt paints the box as usual.
    const MarkedText shown = currentIndex() >= 0 ? shownItem(currentIndex()) : MarkedText();
    if (!shown.hasMarks()) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    // The style draws the icon; the text follows where it would have put it.
    QRect textRect =
        style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // Icon width plus the gap of 4 that Qt's common style leaves between icon and text.
    if (!opt.currentIcon.isNull()) textRect.setLeft(textRect.left() + opt.iconSize.width() + 4);
    // With the text emptied, the label call draws only the icon; otherwise the text would appear
    // twice.
    opt.currentText.clear();
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
    painter.setFont(font());
    shown.elided(QFontMetricsF(font()), textRect.width())
        .draw(painter, QRectF(textRect), Qt::AlignLeft | Qt::AlignVCenter);
}
