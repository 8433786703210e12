#pragma once
// A section card whose body is a long list of rows, or a text saying there are none.
#include <QList>
#include <QPointer>

#include "widgets/lazy_cards.h"
#include "widgets/section_card.h"

// Puts `items` into `section`: into its list of rows (made by `makeList` the first time there
// are any), or the widget `makeEmpty` gives when there are none. A list kept from the last time
// keeps the rows of the items that did not change; `list` follows which one the section shows.
template <class Item, class MakeEmpty, class MakeList>
void showRowsIn(SectionCard* section, QPointer<LazyCards<Item>>& list, const QList<Item>& items,
                MakeEmpty makeEmpty, MakeList makeList) {
    if (items.isEmpty()) {
        list = nullptr;  // the section deletes it with its old body
        section->setBody(makeEmpty());
        return;
    }
    if (list) {
        list->setItems(items);
        return;
    }
    list = makeList();
    list->setItems(items);
    section->setBody(list);
}
