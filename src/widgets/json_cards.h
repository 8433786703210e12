#pragma once
// A lazy list of cards over JSON values that carry no id of their own (a report's findings, a
// run's steps): a value stands for itself.
#include <QList>
#include <QWidget>
#include <functional>

#include "models/json.h"

// The list of `items`, `spacing` apart, each shown in the card `make` returns.
QWidget* jsonCards(const QList<Json>& items, int spacing,
                   std::function<QWidget*(const Json&)> make);
