#pragma once
// Scroll-area viewports painted without the style sheet's per-widget cache.
//
// When a style sheet rule draws a scroll area (a text area, a scroll area with a transparent
// background), Qt turns the viewport's own fill off and marks it to paint its background through
// the style instead. The viewport is a widget the style sheet does not style, so that paint finds
// no rule; but each one leaves an entry keyed by the viewport in the style's cache that nothing
// removes when the viewport is deleted. A page with text areas, opened and closed all day, leaves
// a few hundred bytes each time, scattered over the heap, where they keep whole pages resident.
//
// Every rule this client gives a scroll area sets its background, and the area paints that
// background itself; the viewport's styled paint draws nothing over it. So the mark is taken off
// the viewport again once its area has been polished: the same pixels, no cache entry.
class QCoreApplication;

void paintViewportsWithoutStyleCache(QCoreApplication& app);
