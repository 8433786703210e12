#pragma once
// The component kit in one include: the shared building blocks of the list and tool pages.
//
// Colours come from AppTheme only. Actions are callbacks the page passes in; no component
// talks to the backend, keeps timers (the spinner turns only while shown) or changes what the
// page gave it.
#include "widgets/kit_controls.h"
#include "widgets/kit_display.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/kit_table.h"
