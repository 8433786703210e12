/*
 * Fills a LazyCards list with JSON values, handing it each value's serialised text, comparison by
 * value and the caller's card factory.
 */
#include "widgets/json_cards.h"

#include "widgets/lazy_cards.h"

QWidget* jsonCards(const QList<Json>& items, int spacing,
                   std::function<QWidget*(const Json&)> make) {
    auto* list =
        new LazyCards<Json>([](const Json& value) { return QString::fromStdString(value.dump()); },
                            [](const Json& a, const Json& b) { return a == b; }, std::move(make));
    list->setSpacing(spacing);
    list->setItems(items);
    return list;
}
