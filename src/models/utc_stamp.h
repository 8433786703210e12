#pragma once
// The sample stamps of a metrics answer, read without detours. A day of samples is 8,640
// stamps, and the general reader turns each into a QString and then into a local time, which
// asks the C library about the zone once per sample. The backend writes one canonical UTC
// form; that form is read straight from the JSON text into an instant.
#include <QDateTime>
#include <optional>
#include <string_view>

#include "models/json.h"
#include "models/json_readers.h"
#include "models/json_view.h"

// Milliseconds since the epoch of "yyyy-MM-ddTHH:mm:ss[.fraction]Z" (digits of the fraction
// past the third are dropped, as QDateTime keeps milliseconds only). No value for any other
// form, and for dates or times that do not exist; the general reader decides about those.
std::optional<qint64> parseUtcStampMs(std::string_view text);

// The time of `key` in `o` as field::time reads it (unreadable or absent: the moment of
// reading), except that the canonical UTC form comes back as a UTC date-time, no zone lookup.
// Either way the instant is the same.
QDateTime readStampTime(JsonView o, const field::Key& key);
