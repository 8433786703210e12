#include "platform/font_warmup.h"

// Windows keeps its font list in the system: nothing to read ahead.
void warmFontConfigInBackground() {}
