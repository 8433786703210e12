#pragma once
// What the chart library is made of: the makers of its cards.
#include "widgets/chart_cards.h"

const ChartMakers* chartCardMakers();
