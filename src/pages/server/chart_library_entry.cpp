// The chart library's entry point, looked up by name when the first card is made.
#include <QtGlobal>

#include "pages/server/chart_library.h"

extern "C" Q_DECL_EXPORT const ChartMakers* corvaneChartMakers() {
    return chartCardMakers();
}
