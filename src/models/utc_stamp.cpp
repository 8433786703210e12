/*
 * Reads a fixed-form UTC stamp into an instant by arithmetic on its characters, with no locale or
 * zone involved. readStampTime offers a string value to parseUtcStampMs first; whatever that
 * refuses goes on to field::time, so a refusal only selects the slower reader. The helpers check
 * little themselves and rely on the order of the checks in parseUtcStampMs.
 */
#include "models/utc_stamp.h"

#include <QDate>

#include "models/json_readers.h"

namespace {

// Days from 1970-01-01 to the given civil date of the proleptic Gregorian calendar.
constexpr qint64 daysFromCivil(int y, int m, int d) {
    // Years are counted from March, which puts the leap day last: 2024-02-29 becomes day 365 of
    // year 2023.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 1970-01-01 the first two terms give 584388 + 135080
    // = 719468, hence day 0.
    return era * 146097 + doe - 719468;
}

bool twoDigits(std::string_view s, size_t at, int& out) {
    const char a = s[at];
    const char b = s[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    out = (a - '0') * 10 + (b - '0');
    return true;
}

}  // namespace

std::optional<qint64> parseUtcStampMs(std::string_view s) {
    // 0123456789012345678 9
    // yyyy-MM-ddTHH:mm:ss[.f…]Z
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
        s[16] != ':' || s.back() != 'Z')
        return std::nullopt;
    int hi = 0, lo = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!twoDigits(s, 0, hi) || !twoDigits(s, 2, lo) || !twoDigits(s, 5, month) ||
        !twoDigits(s, 8, day) || !twoDigits(s, 11, hour) || !twoDigits(s, 14, minute) ||
        !twoDigits(s, 17, second))
        return std::nullopt;
    const int year = hi * 100 + lo;
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    int ms = 0;
    const size_t end = s.size() - 1;  // the "Z"
    if (end > 19) {
        if (s[19] != '.' || end == 20) return std::nullopt;
        // ".5" gives 500 and ".1239" gives 123: the scale is 0 from the fourth digit on, though
        // later characters must still be digits.
        int scale = 100;
        for (size_t i = 20; i < end; ++i) {
            const char c = s[i];
            if (c < '0' || c > '9') return std::nullopt;
            ms += scale * (c - '0');
            scale /= 10;
        }
    }
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000 + ms;
}

QDateTime readStampTime(JsonView o, const field::Key& key) {
    const JsonView v = field::pick(o, {key});
    if (v.is_string()) {
        if (const std::optional<qint64> ms = parseUtcStampMs(v.text()))
            return QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    }
    return field::time(o, {key});
}
