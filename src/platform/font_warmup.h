#pragma once
// The platform's font configuration is read on the first use of a font: on Linux, fontconfig
// parses its XML files and maps its caches, a few milliseconds that the first page's layout
// would wait for on the window's thread. Reading it on a thread of its own while the
// application sets itself up leaves the fonts only their faces to load.

// Starts reading the font configuration in the background and returns at once. The library
// keeps what it reads as its current configuration, which is where the toolkit's font
// database looks first; when the toolkit gets there before the thread is done, it reads the
// configuration itself, as it would have anyway.
void warmFontConfigInBackground();
