#include "core/window_bounds_saver.h"

#include <QTimer>

#include "core/window_prefs.h"

WindowBoundsSaver::WindowBoundsSaver(QString boundsKey, BoundsReader reader, QObject* parent)
    : QObject(parent),
      _boundsKey(std::move(boundsKey)),
      _reader(std::move(reader)),
      _saveTimer(new QTimer(this)) {
    _saveTimer->setSingleShot(true);
    connect(_saveTimer, &QTimer::timeout, this, [this] { _saveBounds(); });
}

void WindowBoundsSaver::schedule() {
    if (!WindowPrefs::instance().rememberBounds) return;
    _saveTimer->start(debounceMs);
}

void WindowBoundsSaver::persistNow() {
    _saveTimer->stop();
    if (WindowPrefs::instance().rememberBounds) _saveBounds();
}

bool WindowBoundsSaver::isPending() const {
    return _saveTimer->isActive();
}

void WindowBoundsSaver::_saveBounds() {
    // Runs from a timer and from the exit path: nothing may escape, and a failed save only
    // means the previous bounds stay.
    try {
        if (!_reader) return;
        const std::optional<QRectF> bounds = _reader();
        if (!bounds) return;
        WindowPrefs::instance().saveBounds(*bounds, _boundsKey);
    } catch (...) {
    }
}
