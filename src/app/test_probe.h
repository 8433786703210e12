#pragma once
// Hooks for watching and driving the application from another process; off unless their
// environment variable is set, and then nothing but these few lines of behaviour.
//
// CORVANE_TEST_PROBE=<file>: every 50 ms the window's state is written to <file> when it has
// changed, as one JSON object: {"window": title, "visible": bool, "minimized": bool, "geometry":
// [x, y, width, height] (frame position, client size), "page": object name of the top page,
// "texts": the visible labels, buttons, field hints and accessible names, in tree order}. Commands
// appended to <file>.cmd, one JSON object a line, run in order:
//   {"op":"type","target":<object name>,"text":…}   key events, one per character
//   {"op":"key","target":<object name>,"key":"Return"|"Enter"|"Escape"|"Tab"}
//   {"op":"click","target":<object name>}            a left click in the widget's centre
//   {"op":"clickText","text":…}                      a click on the visible button with that text
//   {"op":"close"}                                   asks the window to close
//   {"op":"minimize"}                                minimises the window
// Targets are looked up in the window and in its open dialogs. A password field's text is
// never written out.
//
// CORVANE_BENCH_FIRST_FRAME=1: for the start-up benchmark, prints on standard output
// "first_frame_ns=<CLOCK_REALTIME nanoseconds>" once the window's content (the start view or
// the first page) has been painted, and "page_frame_ns=…" once the first page has, then quits;
// when the first page is the home page, it prints "cards_frame_ns=…" once its first server card
// has been painted, and quits then.
class MainWindow;

namespace TestProbe {

void install(MainWindow* window);

}  // namespace TestProbe
