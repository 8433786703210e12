#pragma once
// What screen readers get of a NameField: an editable text whose value and text are the
// drawn form, each direction control written as its escape, so what is read aloud is what is
// seen, in stored order.

// Installs the accessible kind of NameField; once per process, later calls do nothing.
void installNameFieldAccessible();
