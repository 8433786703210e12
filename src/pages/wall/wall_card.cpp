/*
 * Draws one server as a card of status dot, name, address, three meters and a footer, and holds
 * the pill and icon button widgets painted in the same style. New server records and samples are
 * first turned into texts; the card repaints only when something it shows has changed. Painting
 * works from those stored texts and from two eased levels, highlight and offline, and the same
 * routine also produces the picture carried during a drag. Mouse events become drag or click
 * signals, so moving cards and opening servers is left to whoever listens.
 */
#include "pages/wall/wall_card.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

#include "models/figures.h"
#include "models/json_readers.h"
#include "theme/app_theme.h"
#include "widgets/paint_support.h"
#include "widgets/shown_text.h"

namespace {

// These sizes feed _paint as well as dotRect and meterTrackRect, which work out the same positions
// separately. kValueColumn is a minimum, since _valueColumn may widen it.
constexpr int kPad = 14;
constexpr qreal kRadius = 14;
constexpr int kDot = 9;
constexpr int kLabelColumn = 30;
constexpr int kValueColumn = 104;
constexpr int kMinBar = 48;
constexpr int kBarHeight = 5;
constexpr int kRowGap = 3;
const QString kDash = QStringLiteral("—");

// Fonts are built once: a card repaints on every push, and building a QFont resolves the
// family list each time.
struct CardFonts {
    // Members are initialised in declaration order, so the fonts must stay above the heights
    // measured from them.
    QFont name = AppTheme::font(14.5, 600);
    QFont noData = AppTheme::font(11);
    QFont address = monoStyle(11.5).font;
    QFont label = AppTheme::font(11.5);
    QFont value = monoStyle(11).font;
    QFont footer = monoStyle(11).font;
    qreal nameHeight = QFontMetricsF(name).height();
    qreal addressHeight = QFontMetricsF(address).height();
    qreal rowHeight = qMax(QFontMetricsF(label).height(), QFontMetricsF(value).height());
    qreal footerHeight = QFontMetricsF(footer).height();
};

// Being local to the function, the set is built at the first call instead of at program load, when
// no application object exists yet for fonts to resolve against. The reference stays valid for the
// rest of the run.
const CardFonts& fonts() {
    static const CardFonts f;
    return f;
}

// One figure without the other shows a dash, never half a pair.
QString bytesPair(std::optional<double> used, std::optional<double> total) {
    if (!used || !total) return kDash;
    return formatBytes(*used) + QStringLiteral(" / ") + formatBytes(*total);
}

// Whether two backend texts show alike: only the part a line can show is compared, so a
// reload of a 50,000,000-character name does not compare it whole on the UI thread.
bool showsSame(const QString& a, const QString& b) {
    // A text exactly at the limit and a longer one can share the whole compared prefix, yet only
    // the longer one is cut, so differing on this test already counts as a visible change. Two
    // over-long texts that differ only past the limit count as the same.
    if ((a.size() > kMaxLineChars) != (b.size() > kMaxLineChars)) return false;
    return QStringView(a).left(kMaxLineChars) == QStringView(b).left(kMaxLineChars);
}

bool sameValue(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// The time is compared too, so a later sample with equal figures counts as different here.
// setMetric then stores it and decides by the texts whether to repaint.
bool sameMetric(const std::optional<MetricPoint>& a, const std::optional<MetricPoint>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->time == b->time && sameValue(a->cpuPercent, b->cpuPercent) &&
           sameValue(a->memUsed, b->memUsed) && sameValue(a->memTotal, b->memTotal) &&
           sameValue(a->diskUsed, b->diskUsed) && sameValue(a->diskTotal, b->diskTotal) &&
           sameValue(a->netInBytes, b->netInBytes) && sameValue(a->netOutBytes, b->netOutBytes) &&
           sameValue(a->load1, b->load1);
}

// A missing figure is written as null, which keeps it distinct from a measured 0.
Json optNumber(const std::optional<double>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Milliseconds always; QDateTime holds no microseconds, so there are never three more digits.
QString isoTime(const QDateTime& t) {
    // Local times are written without a zone suffix; every other kind is converted to UTC and
    // marked Z. For example, 12:00 at an offset of +02:00 becomes 10:00:00.000Z.
    if (t.timeSpec() == Qt::LocalTime)
        return t.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

// `text` elided to `width`. Cut to what a line can show first: elision lays out the whole text
// it is given.
QString elided(const QFont& font, const QString& text, qreal width) {
    // On a narrow card the space left for a text can come out negative, so the width is held at
    // zero or more.
    return QFontMetricsF(font).elidedText(shownPart(text), Qt::ElideRight, qMax<qreal>(0, width));
}

// Expects text already fitted to the rectangle. It leaves its own pen on the painter, so shapes
// drawn afterwards must set theirs again.
void drawShown(QPainter& p, const QRectF& r, const QFont& font, const QColor& color,
               const QString& shown, Qt::Alignment align) {
    p.setFont(font);
    p.setPen(color);
    p.drawText(r, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void drawShown(QPainter& p, const QRectF& r, const QFont& font, const QColor& color,
               const MarkedText& shown, Qt::Alignment align) {
    p.setFont(font);
    p.setPen(color);
    shown.draw(p, r, int(align | Qt::AlignVCenter));
}

void drawText(QPainter& p, const QRectF& r, const QFont& font, const QColor& color,
              const QString& text, Qt::Alignment align) {
    drawShown(p, r, font, color, elided(font, text, r.width()), align);
}

}  // namespace

// ---- value texts -----------------------------------------------------------------------------

std::optional<double> wallPercent(std::optional<double> used, std::optional<double> total) {
    // Writing the test as !(total > 0) rejects NaN along with zero and negative totals, so the
    // division never sees them. 512 of 2048 gives 25, and 3 of 2 is held at 100.
    if (!used || !total || !(*total > 0)) return std::nullopt;
    return qBound(0.0, *used / *total * 100.0, 100.0);
}

// Limits are tested from the top down and belong to the higher band: 90 is rose, 89.9 and 70 are
// amber, 69.9 is teal. With no percentage the colour is muted.
QColor wallMeterColor(std::optional<double> percent) {
    if (!percent) return AppTheme::muted();
    if (*percent >= 90) return AppTheme::rose();
    if (*percent >= 70) return AppTheme::amber();
    return AppTheme::teal();
}

// Returns three rows in a fixed order whether or not there is a sample, so the layout does not
// shift when data arrives and the index passed to meterTrackRect keeps its meaning.
QList<WallMeterRow> wallMeterRows(const std::optional<MetricPoint>& m) {
    if (!m) {
        return {{QStringLiteral("CPU"), std::nullopt, kDash},
                {QStringLiteral("内存"), std::nullopt, kDash},
                {QStringLiteral("磁盘"), std::nullopt, kDash}};
    }
    // A figure out of any range shows as a missing one, meter included.
    const std::optional<QString> cpuFigure =
        m->cpuPercent ? formatFigure(*m->cpuPercent, 0) : std::nullopt;
    // Unlike memory and disk, the CPU percentage is not bounded here. A reading of 150 keeps its
    // value in the row, and _paint limits only the length of the bar.
    const QString cpu = cpuFigure ? *cpuFigure + QLatin1Char('%') : kDash;
    return {{QStringLiteral("CPU"), cpuFigure ? m->cpuPercent : std::nullopt, cpu},
            {QStringLiteral("内存"), wallPercent(m->memUsed, m->memTotal),
             bytesPair(m->memUsed, m->memTotal)},
            {QStringLiteral("磁盘"), wallPercent(m->diskUsed, m->diskTotal),
             bytesPair(m->diskUsed, m->diskTotal)}};
}

QString wallLoadText(const std::optional<MetricPoint>& m) {
    const std::optional<QString> load = m && m->load1 ? formatFigure(*m->load1, 2) : std::nullopt;
    return QStringLiteral("负载 ") + load.value_or(kDash);
}

// A missing counter reads as 0, not as a dash, so this text alone cannot tell an absent sample
// from an idle server.
QString wallTrafficText(const std::optional<MetricPoint>& m) {
    const double in = m && m->netInBytes ? *m->netInBytes : 0;
    const double out = m && m->netOutBytes ? *m->netOutBytes : 0;
    return QStringLiteral("↓ ") + formatBytes(in) + QStringLiteral("  ↑ ") + formatBytes(out);
}

Json wallMetricToMap(const MetricPoint& m) {
    Json o = Json::object();
    o["time"] = toStd(isoTime(m.time));
    o["cpuPercent"] = optNumber(m.cpuPercent);
    o["memUsed"] = optNumber(m.memUsed);
    o["memTotal"] = optNumber(m.memTotal);
    o["diskUsed"] = optNumber(m.diskUsed);
    o["diskTotal"] = optNumber(m.diskTotal);
    o["netInBytes"] = optNumber(m.netInBytes);
    o["netOutBytes"] = optNumber(m.netOutBytes);
    o["load1"] = optNumber(m.load1);
    return o;
}

// ---- glyphs ----------------------------------------------------------------------------------

void paintWallGlyph(QPainter& p, const QRectF& rect, WallGlyph glyph, KitIcon icon,
                    const QColor& color) {
    // The icon argument matters only for Kit. The other glyphs are drawn by hand below and ignore
    // it.
    if (glyph == WallGlyph::Kit) {
        paintKitIcon(p, rect, icon, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is drawn in the largest centred square, so a non-square rectangle does not distort
    // it. The pen scales with that square down to a floor: 18 pixels give about 1.64, while 13
    // would give 1.18 and is raised to 1.2.
    const qreal s = qMin(rect.width(), rect.height());
    const QRectF r(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    QPen pen(color, qMax<qreal>(1.2, s / 11), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Maps fractions of the square to painter coordinates, so the shapes below hold at any size.
    // In an 18 pixel square, at(0.5, 0.6) lies 9 right of and 10.8 below its top left corner.
    const auto at = [&r](qreal x, qreal y) {
        return QPointF(r.left() + x * r.width(), r.top() + y * r.height());
    };
    switch (glyph) {
        case WallGlyph::OpenInNew: {
            QPainterPath box;
            box.moveTo(at(0.45, 0.18));
            box.lineTo(at(0.18, 0.18));
            box.lineTo(at(0.18, 0.82));
            box.lineTo(at(0.82, 0.82));
            box.lineTo(at(0.82, 0.55));
            p.drawPath(box);
            p.drawLine(at(0.45, 0.55), at(0.84, 0.16));
            p.drawPolyline(QList<QPointF>{at(0.58, 0.16), at(0.84, 0.16), at(0.84, 0.42)});
            break;
        }
        case WallGlyph::FullScreen:
        case WallGlyph::FullScreenExit: {
            // Four corner brackets, pointing out to enter and in to leave.
            const bool out = glyph == WallGlyph::FullScreen;
            const qreal a = 0.18, b = 0.40, c = 0.60, d = 0.82;
            if (out) {
                p.drawPolyline(QList<QPointF>{at(a, b), at(a, a), at(b, a)});
                p.drawPolyline(QList<QPointF>{at(c, a), at(d, a), at(d, b)});
                p.drawPolyline(QList<QPointF>{at(d, c), at(d, d), at(c, d)});
                p.drawPolyline(QList<QPointF>{at(b, d), at(a, d), at(a, c)});
            } else {
                p.drawPolyline(QList<QPointF>{at(a, b), at(b, b), at(b, a)});
                p.drawPolyline(QList<QPointF>{at(c, a), at(c, b), at(d, b)});
                p.drawPolyline(QList<QPointF>{at(d, c), at(c, c), at(c, d)});
                p.drawPolyline(QList<QPointF>{at(b, d), at(b, c), at(a, c)});
            }
            break;
        }
        case WallGlyph::Speed: {
            // The rectangle makes a circle centred on (0.5, 0.6) with radius 0.38, and the needle
            // starts at that centre. Angles are in sixteenths of a degree, so 180 * 16 draws the
            // upper half.
            const QRectF dial(at(0.12, 0.22), at(0.88, 0.98));
            p.drawArc(dial, 0, 180 * 16);
            p.drawLine(at(0.5, 0.6), at(0.7, 0.38));
            p.setBrush(color);
            p.drawEllipse(at(0.5, 0.6), s * 0.07, s * 0.07);
            break;
        }
        case WallGlyph::Kit:
            break;
    }
    p.restore();
}

// ---- WallCard --------------------------------------------------------------------------------

WallCard::WallCard(Server server, std::optional<MetricPoint> metric, QWidget* parent)
    : QWidget(parent), _server(std::move(server)), _metric(std::move(metric)) {
    setObjectName(QStringLiteral("WallCard"));
    setCursor(Qt::PointingHandCursor);
    // The rounded corners leave pixels unpainted, so the card must not claim to cover its whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A new card takes its status look at once. Only a later change through setServer eases.
    _offlineLevel = _server.online ? 0 : 1;
    _refreshTexts();
}

namespace {

QString addressTextOf(const Server& server) {
    return server.ip && !server.ip->isEmpty() ? *server.ip : server.host;
}

}  // namespace

QString WallCard::addressText() const {
    return addressTextOf(_server);
}

// Keeps the last fitted text so that repaints at the same width skip the elision. The font is not
// part of the key, so each FittedLine has to be used with a single font, as _paint does for the
// name and the address. The returned reference is overwritten by the next call with another width
// or text.
const MarkedText& WallCard::FittedLine::at(const QFont& font, const MarkedText& text, qreal width) {
    if (width != _width || text.text() != _text) {
        _text = text.text();
        _width = width;
        _shown = text.elided(QFontMetricsF(font), qMax<qreal>(0, width));
    }
    return _shown;
}

QColor WallCard::dotColor() const {
    return _server.online ? AppTheme::green() : AppTheme::rose();
}

// This is the settled look. _paint does not call it but mixes the same colours by the current
// levels, so a change here has to be made there as well.
QColor WallCard::borderColor() const {
    if (_highlighted) return AppTheme::teal();
    return _server.online ? AppTheme::outline() : AppTheme::alpha(AppTheme::rose(), 0.45);
}

// Matches the width _paint reaches when its easing ends: 1.0 + 0.4 * 1 = 1.4.
qreal WallCard::borderWidth() const {
    return _highlighted ? 1.4 : 1.0;
}

void WallCard::setServer(const Server& server) {
    const bool wasOnline = _server.online;
    // Both comparisons must run before _server is replaced, because addressText() reads the stored
    // record. The address is compared as displayed, so a change of host behind a filled-in ip
    // causes no repaint.
    const bool shown = showsSame(server.name, _server.name) && server.online == _server.online &&
                       showsSame(addressTextOf(server), addressText());
    // The record is stored even when nothing visible changed, so fields the card does not draw
    // stay current.
    _server = server;
    if (shown) return;
    if (wasOnline != _server.online)
        _animateTo(_offlineLevel, _offlineAnimation, _server.online ? 0 : 1);
    _refreshTexts();
    update();
}

void WallCard::setMetric(std::optional<MetricPoint> metric) {
    if (sameMetric(metric, _metric)) return;
    const bool hadData = _metric.has_value();
    _metric = std::move(metric);
    // A new sample that reads the same (a later time, the same figures) repaints nothing.
    QList<WallMeterRow> rows = wallMeterRows(_metric);
    QString load = wallLoadText(_metric);
    QString traffic = wallTrafficText(_metric);
    // The presence of a sample is compared separately because a sample with every figure missing
    // yields the same rows, load and traffic texts as no sample at all, while only the latter
    // shows "无数据".
    if (hadData == _metric.has_value() && rows == _rows && load == _loadText &&
        traffic == _trafficText)
        return;
    _rows = std::move(rows);
    _loadText = std::move(load);
    _trafficText = std::move(traffic);
    // The three texts were just assigned, so false skips building them again and refreshes what
    // depends on them: the measured width and the accessible name.
    _refreshTexts(false);
    update();
}

void WallCard::setHighlighted(bool highlighted) {
    if (highlighted == _highlighted) return;
    _highlighted = highlighted;
    // No update() is needed here, as both paths through _animateTo request the repaint.
    _animateTo(_highlightLevel, _highlightAnimation, highlighted ? 1 : 0);
    _refreshTexts();
}

void WallCard::setDragSource(bool source) {
    if (source == _dragSource) return;
    _dragSource = source;
    update();
}

// The animation is created on first use and remembers the address of the value given then, so each
// animation must always be paired with the same member. Stopping first lets a reversal continue
// from the level reached: a highlight dropped at 0.4 eases from 0.4 to 0. Only the highlight level
// also emits highlightChanged, on every step.
void WallCard::_animateTo(qreal& value, QVariantAnimation*& animation, qreal target) {
    if (!animation) {
        animation = new QVariantAnimation(this);
        animation->setDuration(animationMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        qreal* slot = &value;
        connect(animation, &QVariantAnimation::valueChanged, this, [this, slot](const QVariant& v) {
            *slot = v.toReal();
            update();
            if (slot == &_highlightLevel) emit highlightChanged();
        });
    }
    animation->stop();
    if (!isVisible()) {
        // Nobody sees a hidden card ease; it simply takes the new look.
        value = target;
        update();
        if (&value == &_highlightLevel) emit highlightChanged();
        return;
    }
    animation->setStartValue(value);
    animation->setEndValue(target);
    animation->start();
}

qreal WallCard::_valueColumn(qreal contentWidth) const {
    // 104 holds "512 MB / 2.00 GB" in the intended monospaced face; a wider fallback face
    // takes room from the bar rather than cutting the figures, as long as the bar stays usable.
    const qreal wanted = qMax<qreal>(kValueColumn, _valueTextWidth());
    // The limit leaves kMinBar for the bar, but the column never falls below kValueColumn. For
    // texts needing 130, a content width of 372 gives the full 130. At 200 the limit is 200 - 30 -
    // 8 - 48 = 114, leaving a bar of 48. At 150 the limit would be 64, so 104 wins and the bar
    // shrinks to 8.
    return qMax<qreal>(kValueColumn, qMin(wanted, contentWidth - kLabelColumn - 8 - kMinBar));
}

qreal WallCard::_valueTextWidth() const {
    // Measured when first painted: most cards of a big wall are out of view at a reload.
    if (!_valueWidth) {
        const QFontMetricsF valueMetrics(fonts().value);
        qreal widest = 0;
        for (const WallMeterRow& row : std::as_const(_rows))
            widest = qMax(widest, std::ceil(valueMetrics.horizontalAdvance(row.valueText)) + 1);
        _valueWidth = widest;
    }
    return *_valueWidth;
}

void WallCard::_refreshTexts(bool values) {
    if (values) {
        _rows = wallMeterRows(_metric);
        _loadText = wallLoadText(_metric);
        _trafficText = wallTrafficText(_metric);
    }
    // The measured width belongs to the old row texts. Clearing it makes the next paint measure
    // again.
    _valueWidth.reset();
    _name = MarkedText(_server.name);
    _address = MarkedText(addressText());
    // A screen reader gets the whole card as one line, in the order shown: name, status, "无数据" if
    // there is no sample, address, meters, load and traffic. The drop hint comes last, which is
    // why setHighlighted refreshes the texts too.
    QStringList parts{_name.text(),
                      _server.online ? QStringLiteral("在线") : QStringLiteral("离线")};
    if (!_metric) parts << QStringLiteral("无数据");
    parts << _address.text();
    for (const WallMeterRow& row : std::as_const(_rows)) parts << row.label + u' ' + row.valueText;
    parts << _loadText << _trafficText;
    if (_highlighted) parts << QStringLiteral("可放下");
    setAccessibleName(parts.join(QStringLiteral(" · ")));
}

// Repeats the placement of the dot in _paint, for a card whose box starts at the origin. Change
// the two together.
QRectF WallCard::dotRect() const {
    const qreal rowH = qMax<qreal>(fonts().nameHeight, kDot);
    return QRectF(kPad, kPad + (rowH - kDot) / 2, kDot, kDot);
}

QRectF WallCard::meterTrackRect(int index) const {
    const CardFonts& f = fonts();
    // The same sum _paint builds up step by step: padding, first row, gap of 5, address, gap of
    // 10. Each meter row then takes its text height plus kRowGap above and below, so rows lie
    // rowHeight + 6 apart. The index is not checked against the number of rows.
    const qreal top = kPad + qMax<qreal>(f.nameHeight, kDot) + 5 + f.addressHeight + 10;
    const qreal rowTop = top + index * (f.rowHeight + 2 * kRowGap) + kRowGap;
    const qreal left = kPad + kLabelColumn;
    const qreal right = width() - kPad - _valueColumn(width() - 2 * kPad) - 8;
    return QRectF(left, rowTop + (f.rowHeight - kBarHeight) / 2, qMax<qreal>(0, right - left),
                  kBarHeight);
}

// Box and levels are parameters instead of widget state, so the card on screen and the drag image
// share this code while differing in size and look.
void WallCard::_paint(QPainter& p, QRect box, qreal highlight, qreal offline) const {
    const CardFonts& f = fonts();
    p.setRenderHint(QPainter::Antialiasing);

    // Box and border.
    const QColor base =
        mixColor(AppTheme::outline(), AppTheme::alpha(AppTheme::rose(), 0.45), offline);
    const QColor border = mixColor(base, AppTheme::teal(), highlight);
    const qreal bw = 1.0 + 0.4 * highlight;
    // A stroke is centred on its path, so the frame is pulled in by half the border width to keep
    // the line inside the box while it thickens.
    const QRectF frame = QRectF(box).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.setPen(QPen(border, bw));
    p.setBrush(AppTheme::surface());
    p.drawRoundedRect(frame, kRadius, kRadius);

    const qreal left = box.left() + kPad;
    // QRect::right() is one less than left plus width, hence the + 1. A box 400 wide starting at 0
    // has right() 399, and the content ends at 386.
    const qreal right = box.right() + 1 - kPad;
    qreal y = box.top() + kPad;

    // First row: dot, name, "无数据".
    const qreal rowH = qMax<qreal>(f.nameHeight, kDot);
    // The dot switches colour at once; only the border follows the offline level.
    const QColor dot = _server.online ? AppTheme::green() : AppTheme::rose();
    const QPointF dotCentre(left + kDot / 2.0, y + rowH / 2);
    {
        QRadialGradient glow(dotCentre, kDot / 2.0 + 1 + 6);
        // The glow has a radius of 4.5 + 1 + 6 = 11.5. It stays at half strength out to 5.5, which
        // is a stop at about 0.48, and fades to nothing at the edge.
        const qreal inner = (kDot / 2.0 + 1) / (kDot / 2.0 + 1 + 6);
        glow.setColorAt(0, AppTheme::alpha(dot, 0.5));
        glow.setColorAt(inner, AppTheme::alpha(dot, 0.5));
        glow.setColorAt(1, AppTheme::alpha(dot, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(dotCentre, kDot / 2.0 + 7, kDot / 2.0 + 7);
        p.setBrush(dot);
        p.drawEllipse(dotCentre, kDot / 2.0, kDot / 2.0);
    }
    qreal nameRight = right;
    if (!_metric) {
        const QString noData = QStringLiteral("无数据");
        const qreal w = QFontMetricsF(f.noData).horizontalAdvance(noData) + 1;
        drawText(p, QRectF(right - w, y, w, rowH), f.noData, AppTheme::muted(), noData,
                 Qt::AlignRight);
        // The name gives up the width of the label plus a gap of 8, so a long name is elided
        // before it runs into "无数据".
        nameRight = right - w - 8;
    }
    const qreal nameLeft = left + kDot + 9;
    drawShown(p, QRectF(nameLeft, y, nameRight - nameLeft, rowH), f.name, AppTheme::textPrimary(),
              _nameLine.at(f.name, _name, nameRight - nameLeft), Qt::AlignLeft);
    y += rowH + 5;

    // Address.
    drawShown(p, QRectF(left, y, right - left, f.addressHeight), f.address, AppTheme::muted(),
              _addressLine.at(f.address, _address, right - left), Qt::AlignLeft);
    y += f.addressHeight + 10;

    // Meters.
    const qreal valueColumn = _valueColumn(right - left);
    for (const WallMeterRow& row : _rows) {
        const qreal top = y + kRowGap;
        drawText(p, QRectF(left, top, kLabelColumn, f.rowHeight), f.label, AppTheme::muted(),
                 row.label, Qt::AlignLeft);
        const qreal barLeft = left + kLabelColumn;
        const qreal barRight = right - valueColumn - 8;
        const QRectF track(barLeft, top + (f.rowHeight - kBarHeight) / 2,
                           qMax<qreal>(0, barRight - barLeft), kBarHeight);
        // drawText has just left a coloured pen on the painter; without this reset the bars of
        // every row would get an outline.
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::divider());
        p.drawRoundedRect(track, 3, 3);
        if (row.percent && *row.percent > 0) {
            // Caps a CPU reading above 100 so that the fill cannot run past its track; the text
            // beside it still shows the figure itself.
            const qreal share = qMin(*row.percent, 100.0) / 100.0;
            p.setBrush(wallMeterColor(row.percent));
            p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, kBarHeight),
                              3, 3);
        }
        drawText(p, QRectF(right - valueColumn, top, valueColumn, f.rowHeight), f.value,
                 AppTheme::textSecondary(), row.valueText, Qt::AlignRight);
        y = top + f.rowHeight + kRowGap;
    }

    // Last row, at the bottom: load on the left, traffic counters on the right.
    const qreal footTop = box.bottom() + 1 - kPad - f.footerHeight;
    const QFontMetricsF fm(f.footer);
    // The traffic text may take at most 60 percent of the content width, so that the load keeps
    // some room. With 372 of content that is 223.2, which leaves 122.8 for the load after the icon
    // and gaps. Whatever does not fit is elided.
    const qreal trafficW = qMin(fm.horizontalAdvance(_trafficText) + 1, (right - left) * 0.6);
    drawText(p, QRectF(right - trafficW, footTop, trafficW, f.footerHeight), f.footer,
             AppTheme::muted(), _trafficText, Qt::AlignRight);
    const qreal iconSize = 13;
    paintWallGlyph(p, QRectF(left, footTop + (f.footerHeight - iconSize) / 2, iconSize, iconSize),
                   WallGlyph::Speed, KitIcon::None, AppTheme::muted());
    const qreal loadLeft = left + iconSize + 5;
    drawText(p, QRectF(loadLeft, footTop, right - trafficW - 8 - loadLeft, f.footerHeight),
             f.footer, AppTheme::textSecondary(), _loadText, Qt::AlignLeft);
}

void WallCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Set before _paint, the opacity fades the whole card left in place. The drag image has its
    // own painter and stays at full strength.
    if (_dragSource) p.setOpacity(0.3);
    _paint(p, rect(), _highlightLevel, _offlineLevel);
}

void WallCard::paintGlow(QPainter& p, const QRectF& r, qreal level) {
    if (level <= 0) return;
    // A box shadow of blur 18 6 below: rings whose opacity falls off like a Gaussian.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QRectF shadow = r.translated(0, 6);
    constexpr int steps = 18;
    const qreal sigma = 18.0 / 2;
    // Adding half the steps back to spread gives i, so the weight is exp(-i² / 162): 1 at the
    // shadow's edge, about 0.61 nine pixels out and 0.14 at eighteen. The rings reach 18 pixels
    // beyond the shifted shadow, so the painter needs room outside the card's rectangle.
    for (int i = steps; i >= 0; --i) {
        const qreal spread = i - steps / 2.0;
        const qreal weight =
            std::exp(-(spread + steps / 2.0) * (spread + steps / 2.0) / (2 * sigma * sigma));
        const QColor c = AppTheme::alpha(AppTheme::teal(), 0.18 * level * weight);
        p.setPen(QPen(c, 1.6));
        const QRectF ring = shadow.adjusted(-i, -i, i, i);
        p.drawRoundedRect(ring, kRadius + i, kRadius + i);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.18 * level));
    p.drawRoundedRect(shadow, kRadius, kRadius);
    p.restore();
}

QPixmap WallCard::dragImage() const {
    const qreal dpr = devicePixelRatioF();
    // The pixmap is allocated in device pixels and then told its ratio, so _paint keeps using
    // logical sizes and the picture stays sharp: at a ratio of 2 it holds twice the pixels each
    // way. It must be cleared first, since a new pixmap has undefined content that would show at
    // the rounded corners.
    QPixmap pixmap(dragImageSize * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Passes settled levels, not the animated ones, so a picture taken in the middle of a fade
    // still shows the final status, and without a highlight.
    _paint(p, QRect(QPoint(0, 0), dragImageSize), 0, _server.online ? 0 : 1);
    return pixmap;
}

void WallCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _dragging = false;
    _pressPos = event->position().toPoint();
    event->accept();
}

void WallCard::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!_dragging) {
        // Small movements during a press still count as a click. With a start distance of 10,
        // moving 6 right and 3 down adds up to 9 and starts nothing.
        if ((pos - _pressPos).manhattanLength() < QApplication::startDragDistance()) return;
        _dragging = true;
        // Reports where the button went down, not where the pointer is now, so the grabbed point
        // is the one the user picked. The first dragMoved follows within the same event.
        emit dragStarted(this, _pressPos);
    }
    emit dragMoved(this, event->globalPosition().toPoint());
}

void WallCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The press state is cleared before any signal goes out, so a handler finds the card at rest.
    // Nothing here touches the card after the signal.
    const bool dragged = _dragging;
    _pressed = false;
    _dragging = false;
    if (dragged) {
        emit dragEnded(this, event->globalPosition().toPoint());
    } else if (rect().contains(event->position().toPoint())) {
        // A release outside the card without a drag emits nothing, which lets the user back out of
        // a click.
        emit clicked(this);
    }
}

// ---- WallPill --------------------------------------------------------------------------------

namespace {

QFont pillFont(int weight) {
    static const QFont normal = AppTheme::font(11.5);
    static const QFont bold = AppTheme::font(11.5, 600);
    // There are just two faces: weights from 600 up get the bold one and any lower weight the
    // normal one.
    return weight >= 600 ? bold : normal;
}

constexpr int kPillPadH = 10;
constexpr int kPillPadV = 4;
constexpr int kPillGap = 6;
constexpr int kPillDot = 6;
constexpr int kPillIcon = 13;

}  // namespace

WallPill::WallPill(const QString& text, const QColor& color, KitIcon icon, int weight,
                   QWidget* parent)
    : QWidget(parent), _text(text), _color(color), _icon(icon), _weight(weight) {
    setFont(pillFont(weight));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void WallPill::set(const QString& text, const QColor& color) {
    if (text == _text && color == _color) return;
    const bool resized = text != _text;
    _text = text;
    _color = color;
    setAccessibleName(text);
    // Only the text affects the size hint, so a mere colour change repaints without a new layout.
    if (resized) updateGeometry();
    update();
}

QSize WallPill::sizeHint() const {
    const QFontMetricsF fm(font());
    const int lead = _icon == KitIcon::None ? kPillDot : kPillIcon;
    // Must add up to what paintEvent consumes. With a dot and a text 40.2 wide this is 20 + 6 + 6
    // + 41 = 73; painting starts the text at 22 and gives it 42, one pixel to spare.
    const int w = kPillPadH * 2 + lead + kPillGap + int(std::ceil(fm.horizontalAdvance(_text)));
    const int h = kPillPadV * 2 + qMax(int(std::ceil(fm.height())), lead);
    return {w, h};
}

void WallPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = hairlineRect(rect());
    // A radius of half the height makes the ends full semicircles.
    const qreal r = box.height() / 2;
    p.setPen(QPen(AppTheme::alpha(_color, 0.40), 1));
    p.setBrush(AppTheme::alpha(_color, 0.12));
    p.drawRoundedRect(box, r, r);
    qreal x = kPillPadH;
    const qreal cy = height() / 2.0;
    if (_icon == KitIcon::None) {
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QPointF(x + kPillDot / 2.0, cy), kPillDot / 2.0, kPillDot / 2.0);
        x += kPillDot;
    } else {
        paintKitIcon(p, QRectF(x, cy - kPillIcon / 2.0, kPillIcon, kPillIcon), _icon, _color);
        x += kPillIcon;
    }
    x += kPillGap;
    p.setFont(font());
    p.setPen(_color);
    p.drawText(QRectF(x, 0, width() - x - kPillPadH + 1, height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, _text);
}

// ---- WallIconButton --------------------------------------------------------------------------

WallIconButton::WallIconButton(WallGlyph glyph, KitIcon icon, const QString& tooltip,
                               QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _icon(icon) {
    setCursor(Qt::PointingHandCursor);
    // The wall keeps the keyboard focus, so Escape always reaches it.
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // The size is fixed once, so setGlyph can swap the picture with a repaint and no layout
    // change.
    setFixedSize(sizeHint());
}

void WallIconButton::setGlyph(WallGlyph glyph, KitIcon icon, const QString& tooltip) {
    if (glyph == _glyph && icon == _icon && tooltip == toolTip()) return;
    _glyph = glyph;
    _icon = icon;
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    update();
}

void WallIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = hairlineRect(rect());
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(isDown() ? AppTheme::outline() : AppTheme::raisedSurface());
    p.drawRoundedRect(box, 9, 9);
    const QRectF glyph(QPointF(0, 0), QSizeF(18, 18));
    // The centre is taken from a QRectF because QRect rounds it down: for a side of 34 it would
    // give 16 instead of 17, and the glyph would sit off centre.
    paintWallGlyph(p, glyph.translated(QRectF(rect()).center() - glyph.center()), _glyph, _icon,
                   AppTheme::textPrimary());
}
