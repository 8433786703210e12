/*
 * Paints the servers of a workspace as a scrolling grid of cards, with a dialog to set or clear a
 * server's expiry date. The grid binds cards to the cells in view and keeps the rest in a pool, so
 * a card is rebound to other servers as the user scrolls or filters. The free functions turn a
 * server record into labels, colours and widths, and the small part widgets paint them. Clicks and
 * saved changes travel up through callbacks held by the grid. Dialogs and saves run as coroutines
 * that check after a wait whether their widget still exists.
 */
#include "pages/home/server_card.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QToolButton>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "core/api_client.h"
#include "models/json_readers.h"
#include "services/workspace_service.h"
#include "theme/app_theme.h"
#include "widgets/hover_button.h"
#include "widgets/kit_display.h"
#include "widgets/kit_icons.h"
#include "widgets/marked_text.h"
#include "widgets/paint_support.h"
#include "widgets/snack_bar.h"
#include "widgets/tinted_pill.h"

namespace {

// The kit has no calendar glyph; drawn on the kit's 24-unit grid so it sits beside its icons.
void paintCalendarGlyph(QPainter& p, const QRectF& rect, const QColor& color) {
    // The painter is moved and scaled below, so its state is saved here and restored at the end
    // for the caller's further drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // The scale applies to the pen as well: the 1.8-unit stroke comes out 0.9 px wide in a 12 px
    // box.
    p.scale(rect.width() / 24.0, rect.height() / 24.0);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
    p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
    p.drawLine(QPointF(8, 3), QPointF(8, 7));
    p.drawLine(QPointF(16, 3), QPointF(16, 7));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (const QPointF c :
         {QPointF(8, 14), QPointF(12, 14), QPointF(16, 14), QPointF(8, 17.5), QPointF(12, 17.5)}) {
        p.drawEllipse(c, 1.1, 1.1);
    }
    p.restore();
}

// Renders the glyph at ratios 1 and 2, so the icon has a sharp pixmap for standard and for
// high-density screens.
QIcon calendarIcon(const QColor& color, int size) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * ratio);
        // Set before the painter opens, so the drawing below works in logical units: a 16 px icon
        // is still drawn into a 16-unit box on the 32-pixel pixmap.
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintCalendarGlyph(p, QRectF(0, 0, size, size), color);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Glyphs drawn once per colour and size: the grid repaints a dozen cards per keystroke, and
// stroking the same small paths with antialiasing every time costs more than the rest of a card.
enum class Glyph { clock, calendar, memory, globe, network };

// Returns the cached pixmap, drawing it on first use. The reference points into the hash, and a
// later insert may move its entries, so use it at once and don't keep it across another call.
const QPixmap& glyphPixmap(Glyph glyph, const QColor& color, qreal size, qreal ratio) {
    static QHash<QString, QPixmap> cache;
    // The key holds what changes the pixels: glyph, colour with alpha, size in tenths and ratio in
    // hundredths. A size of 12.5 at ratio 1.5 gives 125 and 150. A new input to the drawing must
    // go into the key too, or stale pixmaps come back.
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(int(glyph))
                            .arg(color.rgba())
                            .arg(qRound(size * 10))
                            .arg(qRound(ratio * 100));
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    // Rounded up to whole device pixels: 12.5 at ratio 1.5 is 18.75, so the pixmap is 19 pixels
    // wide.
    const int pixels = int(std::ceil(size * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is changed and copied into the cache.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, pixels, pixels);
        switch (glyph) {
            case Glyph::clock:
                paintKitIcon(p, box, KitIcon::Clock, color);
                break;
            case Glyph::calendar:
                paintCalendarGlyph(p, box, color);
                break;
            case Glyph::memory:
                paintKitIcon(p, box, KitIcon::Memory, color);
                break;
            case Glyph::globe:
                paintKitIcon(p, box, KitIcon::Globe, color);
                break;
            case Glyph::network:
                paintKitIcon(p, box, KitIcon::Network, color);
                break;
        }
    }
    // Set after painting, because the box above is measured in device pixels. Set earlier, the
    // ratio would scale the painter and push the glyph past the edge of the pixmap.
    pixmap.setDevicePixelRatio(ratio);
    return *cache.insert(key, pixmap);
}

// Takes the ratio from the widget being painted, so a card moved to a screen of another density
// gets its own pixmap. The glyph is square: the width of `rect` sets its size and the height is
// not read.
void drawGlyph(QPainter& p, const QWidget* on, const QRectF& rect, Glyph glyph,
               const QColor& color) {
    const qreal ratio = on->devicePixelRatioF();
    p.drawPixmap(rect.topLeft(), glyphPixmap(glyph, color, rect.width(), ratio));
}

qreal textWidth(const QFont& font, const QString& text) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

// ---- what a card shows -----------------------------------------------------------------------

int serverGridColumns(qreal width) {
    // The limits belong to the wider layout: 999 gives two columns, 1000 gives three and 1400
    // gives four.
    if (width >= 1400) return 4;
    if (width >= 1000) return 3;
    return 2;
}

// Builds the zero-padded form from the numbers, independent of the locale: 7 March 2025 gives
// "2025-03-07". This is also the form in which a new expiry is sent to the backend.
QString fmtDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// Splits `available` among the chips and returns one width per entry of `wanted`, in the same
// order. Widths 100, 60 and 200 with 316 available and a spacing of 8 leave 300 to share: the
// first two fit the share of 100 and keep their width, and the third gets the remaining 140.
QList<int> chipWidths(const QList<int>& wanted, int available, int spacing, int minimum) {
    QList<int> widths = wanted;
    const qsizetype n = wanted.size();
    if (n == 0) return widths;
    // The gaps come off first, and a row narrower than its gaps counts as no room, not as a
    // negative share.
    int room = std::max(0, available - spacing * int(n - 1));
    // Hand out fair shares: a chip that wants no more than its share is settled whole, which
    // leaves more for the others; the rest split the room left equally.
    QList<qsizetype> open;
    for (qsizetype i = 0; i < n; ++i) open.append(i);
    bool settled = true;
    // Goes round again as long as a pass settled something, since the room a small chip leaves
    // raises the share of the others. Each further pass has fewer open chips, so the loop ends.
    while (settled && !open.isEmpty()) {
        settled = false;
        // The share stays fixed during a pass while `room` shrinks. The new share is worked out at
        // the start of the next pass.
        const int share = room / int(open.size());
        for (qsizetype k = 0; k < open.size(); ++k) {
            const qsizetype i = open[k];
            if (wanted[i] <= share) {
                room -= wanted[i];
                // The step back after removal makes the loop's increment land on the entry that
                // moved into this place; without it that entry would be passed over.
                open.removeAt(k--);
                settled = true;
            }
        }
    }
    if (open.isEmpty()) return widths;
    const int share = room / int(open.size());
    // The minimum wins over the share, so in a very narrow row the widths can add up to more than
    // `available`.
    for (const qsizetype i : open) widths[i] = std::max(minimum, share);
    return widths;
}

// Tries the host info first, then the stored `os`, then a fixed text for an unknown system. Host
// info that is absent or not an object is passed over.
QString serverOsLabel(const Server& server) {
    if (server.hostInfo && server.hostInfo->is_object()) {
        const auto valueOf = [&](const char* key) -> Json {
            const auto it = server.hostInfo->find(key);
            return it == server.hostInfo->end() ? Json() : *it;
        };
        // A missing key and a null mean the same; an empty "platform" still wins over "os".
        const Json platform = valueOf("platform");
        const Json chosen = platform.is_null() ? valueOf("os") : platform;
        if (!chosen.is_null()) {
            const QString label = textForm(chosen);
            // An empty label falls through to `server.os`, not to the "os" key of the host info.
            if (!label.isEmpty()) return label;
        }
    }
    return server.os.value_or(QStringLiteral("未知系统"));
}

QString serverIpLabel(const Server& server) {
    return server.ip.value_or(server.host);
}

// Works out the badge from the date text and `today`, which is passed in so that the result
// depends on the arguments alone. On 27 February 2025, "2025-03-01T23:30:00Z" is cut to
// "2025-03-01" and gives 2 days left.
ExpiryBadgeInfo expiryBadgeInfo(const QString& expiresAt, const QDate& today) {
    ExpiryBadgeInfo info;
    // The day alone decides: a time of day or a zone would move it across midnight.
    info.dateText = expiresAt.size() >= 10 ? expiresAt.left(10) : expiresAt;
    // Starting from today means a text that can't be read as a date ends up with 0 days and gets
    // the badge of one due today.
    QDate target = today;
    if (const std::optional<QDateTime> parsed = parseIsoDateTime(info.dateText);
        parsed && parsed->isValid()) {
        target = parsed->date();
    }
    // Calendar days, never seconds / 86400: a daylight-saving day has 23 or 25 hours.
    info.days = int(today.daysTo(target));
    // Negative days are in the past and are shown without their sign: -3 reads as expired for 3
    // days.
    if (info.days < 0) {
        info.color = AppTheme::rose();
        info.status = QStringLiteral("已过期 %1 天").arg(-info.days);
    } else if (info.days == 0) {
        info.color = AppTheme::amber();
        info.status = QStringLiteral("今天到期");
    } else {
        // Amber covers days 1 to 7; from day 8 the badge is muted.
        info.color = info.days <= 7 ? AppTheme::amber() : AppTheme::muted();
        info.status = QStringLiteral("剩余 %1 天").arg(info.days);
    }
    return info;
}

// A missing expiry and an unreadable one both come back as nullopt, so the dialog treats them
// alike, as no date set.
std::optional<QDateTime> parseExpiry(const std::optional<QString>& expiresAt) {
    if (!expiresAt) return std::nullopt;
    const std::optional<QDateTime> parsed = parseIsoDateTime(*expiresAt);
    if (!parsed || !parsed->isValid()) return std::nullopt;
    return parsed->toLocalTime();
}

// ---- the card's parts ------------------------------------------------------------------------

// A 10-pixel status light with a soft glow of its colour; the widget leaves room for the glow.
class CardStatusDot : public QWidget {
public:
    explicit CardStatusDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOnline(bool online) {
        // `_set` lets the first call through even when it says offline, which is already the
        // default of `_online`. Without it an offline dot would never get its accessible name.
        if (online == _online && _set) return;
        _online = online;
        _set = true;
        setAccessibleName(online ? QStringLiteral("在线") : QStringLiteral("离线"));
        update();
    }
    QColor color() const { return _online ? AppTheme::green() : AppTheme::rose(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        QRadialGradient glow(c, 9);
        // The glow starts at half of its radius of 9, so at 4.5 px, just inside the edge of the
        // solid dot of radius 5. No gap shows between the two.
        glow.setColorAt(0.5, AppTheme::alpha(color(), 0.55));
        glow.setColorAt(1.0, AppTheme::alpha(color(), 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(c, 9, 9);
        p.setBrush(color());
        p.drawEllipse(c, 5, 5);
    }

private:
    bool _online = false;
    bool _set = false;
};

// "ONLINE" in green or "OFFLINE" in rose, in a fully rounded capsule.
class CardStatusPill : public TintedPill {
public:
    explicit CardStatusPill(QWidget* parent) : TintedPill(statusFont(), QColor(), 18, parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOnline(bool online) {
        setColor(online ? AppTheme::green() : AppTheme::rose());
        setText(online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    }

private:
    // Static because it is called for the base class's constructor argument, before this object's
    // own part exists.
    static QFont statusFont() {
        QFont f = AppTheme::font(10.5, 700);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        return f;
    }
};

// The days left (or past) and the date, tinted by urgency.
class CardExpiryBadge : public QWidget {
public:
    explicit CardExpiryBadge(QWidget* parent) : QWidget(parent) {
        setFont(AppTheme::font(11, QFont::DemiBold));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void setInfo(const ExpiryBadgeInfo& info) {
        const QString text = info.text();
        // The colour is compared as well as the text, so a change in either one gets through. An
        // unchanged badge causes no new layout and no repaint.
        if (text == _text && info.color == _color) return;
        _text = text;
        _color = info.color;
        setAccessibleName(_text);
        // The size hint depends on the text, so the layout has to ask for it again.
        updateGeometry();
        update();
    }
    QString text() const { return _text; }
    QColor color() const { return _color; }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // 8 px of padding on each side, the 12 px clock and a gap of 4, the same numbers that
        // place the text in paintEvent. Change them together. The extra pixel keeps rounding from
        // cutting a text that fits.
        return {int(std::ceil(16 + 12 + 4 + fm.horizontalAdvance(_text))) + 1,
                int(std::ceil(fm.height())) + 8};
    }
    // Leaves the text out, so a narrow row may squeeze the badge and paintEvent then shortens the
    // text with an ellipsis.
    QSize minimumSizeHint() const override { return {16 + 12 + 4, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::alpha(_color, 0.35), 1));
        p.setBrush(AppTheme::alpha(_color, 0.12));
        p.drawRoundedRect(hairlineRect(rect()), 7, 7);
        const qreal mid = height() / 2.0;
        drawGlyph(p, this, QRectF(8, std::round(mid - 6), 12, 12), Glyph::clock, _color);
        p.setPen(_color);
        p.setFont(font());
        const QRectF textRect(24, 0, width() - 24 - 8, height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font()).elidedText(_text, Qt::ElideRight, textRect.width()));
    }

private:
    QString _text;
    QColor _color;
};

// "设置到期" or "修改到期" with a calendar glyph.
class CardExpiryButton : public HoverButton {
public:
    explicit CardExpiryButton(QWidget* parent) : HoverButton(parent) {
        setFont(AppTheme::font(11.5));
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("设置到期时间"));
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setHasDate(bool hasDate) {
        const QString label = hasDate ? QStringLiteral("修改到期") : QStringLiteral("设置到期");
        if (label == text()) return;
        setText(label);
        setAccessibleName(label);
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // Matches paintEvent, where the text starts at 8 + 12.5 + 4 = 24.5; the other 8 is the
        // right padding.
        return {int(std::ceil(16 + 12.5 + 4 + fm.horizontalAdvance(text()))) + 1,
                int(std::ceil(fm.height())) + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor border = isHovered() || hasFocus() ? AppTheme::alpha(AppTheme::teal(), 0.45)
                                                        : AppTheme::outline();
        p.setPen(QPen(border, 1));
        p.setBrush(AppTheme::alpha(AppTheme::raisedSurface(), 0.8));
        p.drawRoundedRect(hairlineRect(rect()), 7, 7);
        const qreal mid = height() / 2.0;
        drawGlyph(p, this, QRectF(8, std::round(mid - 6.25), 12.5, 12.5), Glyph::calendar,
                  AppTheme::muted());
        p.setPen(AppTheme::textSecondary());
        p.setFont(font());
        p.drawText(QRectF(24.5, 0, width() - 24.5, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }

private:
};

// A small symbol and a text on a raised tile; shrinks to its share of the row, cutting the text.
class CardChip : public QWidget {
public:
    CardChip(Glyph icon, QWidget* parent) : QWidget(parent), _icon(icon) {
        setFont(AppTheme::font(11.5));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    void setText(const QString& text) {
        if (text == _text) return;
        _text = text;
        // The given text is kept for the comparison above, while the hint, the accessible name and
        // the painting use the `MarkedText` made from it.
        _shown = MarkedText(text);
        setAccessibleName(_shown.text());
        updateGeometry();
        update();
    }
    QString text() const { return _text; }
    // The text as painted at the current width, with its marks.
    MarkedText shownLine() const {
        // Cut to the same rectangle that paintEvent draws into, so what this returns is what
        // stands on screen.
        return _shown.elided(QFontMetricsF(font()), _textRect().width());
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {int(std::ceil(8 + 12.5 + 5 + textWidth(font(), _shown.text()) + 8)) + 1,
                int(std::ceil(fm.height())) + 8};
    }
    // Room for the glyph, the padding and one ellipsis. ChipRow uses this width as the floor for
    // chips that have to give way.
    QSize minimumSizeHint() const override {
        return {int(8 + 12.5 + 5 + textWidth(font(), QStringLiteral("…")) + 8) + 1,
                sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(AppTheme::raisedSurface(), 0.8));
        p.drawRoundedRect(QRectF(rect()), 7, 7);
        const qreal mid = height() / 2.0;
        drawGlyph(p, this, QRectF(8, std::round(mid - 6.25), 12.5, 12.5), _icon, AppTheme::muted());
        p.setPen(AppTheme::textSecondary());
        p.setFont(font());
        shownLine().draw(p, _textRect(), Qt::AlignLeft | Qt::AlignVCenter);
    }

private:
    QRectF _textRect() const {
        return QRectF(8 + 12.5 + 5, 0, width() - (8 + 12.5 + 5) - 8, height());
    }

    Glyph _icon;
    QString _text;
    MarkedText _shown;
};

// The row of chips: each chip keeps its whole text while it fits its share of the row; only
// the longer ones give way (a box layout would shrink them all alike).
class ChipRow : public QWidget {
public:
    explicit ChipRow(QWidget* parent) : QWidget(parent) {
        // The ignored width keeps long chips from widening the card: the row takes the width it is
        // given and divides it itself.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void add(CardChip* chip) {
        chip->setParent(this);
        _chips.append(chip);
    }
    // Places the visible chips from left to right at the widths from `chipWidths`. The row has no
    // layout object, so this must be called after a chip's text or visibility changes; a resize
    // calls it by itself.
    void relayout() {
        QList<CardChip*> shown;
        QList<int> wanted;
        for (CardChip* chip : _chips) {
            // Asks whether the chip would show if the row did. A card is filled while it is still
            // hidden, and plain `isVisible` would then be false for each chip and leave the row
            // unplaced.
            if (!chip->isVisibleTo(this)) continue;
            shown.append(chip);
            wanted.append(chip->sizeHint().width());
        }
        // The minimum width depends on the font and fixed sizes, which the chips share, so the
        // first one can speak for the rest.
        const int minimum = shown.isEmpty() ? 0 : shown.first()->minimumSizeHint().width();
        const QList<int> widths = chipWidths(wanted, width(), kSpacing, minimum);
        int x = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            shown[i]->setGeometry(x, 0, widths[i], height());
            x += widths[i] + kSpacing;
        }
    }
    QSize sizeHint() const override {
        const int h = _chips.isEmpty() ? 0 : _chips.first()->sizeHint().height();
        return {0, h};
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    static constexpr int kSpacing = 8;
    QList<CardChip*> _chips;
};

// ---- the expiry dialogs ----------------------------------------------------------------------

QDate ExpiryDatePicker::initialDay(const std::optional<QDate>& current, const QDate& today) {
    // Opens on today without a current date, and on the nearest allowed day when the current one
    // lies outside the range. std::clamp returns a reference to one of these temporaries, so the
    // result has to be returned by value, as here.
    return std::clamp(current.value_or(today), firstDay(today), lastDay(today));
}

ExpiryDatePicker::ExpiryDatePicker(const QDate& initial, const QDate& first, const QDate& last,
                                   QWidget* parent)
    : AppDialog(QStringLiteral("选择日期"), parent) {
    setObjectName(QStringLiteral("expiryDatePicker"));
    _calendar = new QCalendarWidget(this);
    _calendar->setObjectName(QStringLiteral("expiryCalendar"));
    _calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    _calendar->setFirstDayOfWeek(Qt::Monday);
    _calendar->setGridVisible(false);
    _calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    _calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    _calendar->setDateRange(first, last);
    _calendar->setSelectedDate(initial);
    _calendar->setMinimumSize(340, 260);
    // Weekends in the ordinary text colour: the red default reads as an alarm on this theme.
    QTextCharFormat weekend;
    weekend.setForeground(AppTheme::textPrimary());
    _calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    _calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // The month arrows in the theme's colour, not the platform's bright default icons.
    const std::pair<const char*, KitIcon> arrows[] = {{"qt_calendar_prevmonth", KitIcon::Back},
                                                      {"qt_calendar_nextmonth", KitIcon::Forward}};
    // The buttons are found by the object names Qt gives them inside the calendar. If a name isn't
    // found, that arrow just keeps its default icon.
    for (const auto& [name, icon] : arrows) {
        if (auto* button = _calendar->findChild<QToolButton*>(QLatin1String(name)))
            button->setIcon(kitQIcon(icon, AppTheme::textSecondary(), 18));
    }
    content()->addWidget(_calendar);

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    QPushButton* ok = addButton(QStringLiteral("确定"), ButtonKind::filled);
    ok->setObjectName(QStringLiteral("pickerOk"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // A double click (or Enter) on a day picks it at once.
    connect(_calendar, &QCalendarWidget::activated, this, [this] { accept(); });
    _calendar->setFocus();
}

// Reads the calendar itself, so it needs the picker to be still alive.
QDate ExpiryDatePicker::picked() const {
    return _calendar->selectedDate();
}

// Ends in one of three ways: rejected means no change, accepted with `_cleared` means remove the
// date, and accepted with `_picked` means use that day. `_current` sets the message and decides
// whether there is a clear button.
ExpiryDialog::ExpiryDialog(std::optional<QDateTime> current, QWidget* parent)
    : AppDialog(QStringLiteral("设置到期时间"), parent), _current(std::move(current)) {
    setObjectName(QStringLiteral("expiryDialog"));
    // The selector names this dialog, so the background is not passed on to the widgets inside it.
    setStyleSheet(QStringLiteral("QDialog#expiryDialog { background-color: %1; }")
                      .arg(AppTheme::css(AppTheme::raisedSurface())));
    _message = new QLabel(_current ? QStringLiteral("当前到期：") + fmtDate(_current->date())
                                   : QStringLiteral("当前未设置到期时间"),
                          this);
    _message->setObjectName(QStringLiteral("expiryCurrent"));
    _message->setTextFormat(Qt::PlainText);
    _message->setFont(AppTheme::font(13.5));
    _message->setMinimumWidth(300);
    AppTheme::setTextColor(_message, AppTheme::textSecondary());
    content()->addWidget(_message);

    if (_current) {
        _clear = addButton(QStringLiteral("清除到期"), ButtonKind::text);
        _clear->setObjectName(QStringLiteral("clearExpiry"));
        _clear->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; }").arg(AppTheme::css(AppTheme::rose())));
        connect(_clear, &QPushButton::clicked, this, [this] {
            // Set before `accept`, so that the flag is in place when the code waiting for the
            // result reads it.
            _cleared = true;
            accept();
        });
    }
    _cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _cancel->setObjectName(QStringLiteral("cancelExpiry"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    _pick = addButton(QStringLiteral("选择日期…"), ButtonKind::filled);
    _pick->setObjectName(QStringLiteral("pickExpiry"));
    _pick->setIcon(calendarIcon(AppTheme::inkOnTeal(), 16));
    connect(_pick, &QPushButton::clicked, this, [this] { spawn(_choose()); });
}

ExpiryDialog::~ExpiryDialog() {
    // Makes the watch held by a suspended `_choose` read as ended, so it returns without touching
    // the destroyed dialog.
    _life.end();
}

// Opens the day picker on top of this dialog and, when a day is chosen, stores it and accepts this
// dialog too.
QCoro::Task<> ExpiryDialog::_choose() {
    // Taken before the first wait: once the coroutine is suspended, this dialog may be destroyed,
    // and the local watch is what can still be asked.
    const auto alive = _life.watch();
    const QDate today = QDate::currentDate();
    const std::optional<QDate> current =
        _current ? std::optional<QDate>(_current->date()) : std::nullopt;
    auto* picker = new ExpiryDatePicker(ExpiryDatePicker::initialDay(current, today),
                                        ExpiryDatePicker::firstDay(today),
                                        ExpiryDatePicker::lastDay(today), this);
    const int result = co_await showDialog(picker);
    // Dismissing the picker leaves this dialog open for another choice.
    if (!alive || result != QDialog::Accepted) co_return;
    _picked = picker->picked();
    // This dialog may have been closed while the picker was open; its result then stands and is
    // not turned into an accept.
    if (isVisible()) accept();
}

// ---- ServerCard ------------------------------------------------------------------------------

ServerCard::ServerCard(QWidget* parent) : QWidget(parent), _hoverAnim(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("serverCard"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    _hoverAnim->setDuration(160);
    _hoverAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_hoverAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _hoverValue = v.toReal();
        update();
        // The glow lies outside the card's own rectangle, so the grid has to be told to repaint
        // around it at each step.
        emit hoverChanged();
    });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(0);
    head->setContentsMargins(0, 0, 0, 0);
    _dot = new CardStatusDot(this);
    _dot->setObjectName(QStringLiteral("statusDot"));
    head->addWidget(_dot);
    // The dot's widget carries 4 px of glow on each side: 6 + 4 makes the 10 px gap.
    head->addSpacing(6);
    _name = new KitText(QString(), AppTheme::font(15.5, QFont::DemiBold), AppTheme::textPrimary(),
                        Qt::AlignLeft | Qt::AlignVCenter, this);
    _name->setObjectName(QStringLiteral("serverName"));
    // With an ignored width the name takes what the dot and the pill leave, and a long one can't
    // push the pill out of the card.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    head->addWidget(_name, 1);
    head->addSpacing(8);
    _pill = new CardStatusPill(this);
    _pill->setObjectName(QStringLiteral("statusPill"));
    head->addWidget(_pill);
    column->addLayout(head);

    column->addSpacing(6);
    const TextStyle mono = monoStyle(12.5, AppTheme::textSecondary());
    _host = new KitText(QString(), mono.font, AppTheme::textSecondary(),
                        Qt::AlignLeft | Qt::AlignVCenter, this);
    _host->setObjectName(QStringLiteral("serverHost"));
    _host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    column->addWidget(_host);

    column->addSpacing(8);
    auto* expiryRow = new QHBoxLayout;
    expiryRow->setContentsMargins(0, 0, 0, 0);
    expiryRow->setSpacing(6);
    _badge = new CardExpiryBadge(this);
    _badge->setObjectName(QStringLiteral("expiryBadge"));
    expiryRow->addWidget(_badge);
    _expiry = new CardExpiryButton(this);
    _expiry->setObjectName(QStringLiteral("expiryButton"));
    connect(_expiry, &QAbstractButton::clicked, this, [this] { spawn(_setExpiry()); });
    expiryRow->addWidget(_expiry);
    expiryRow->addStretch(1);
    column->addLayout(expiryRow);

    // The stretch takes up the spare height and holds the chips at the bottom edge, whether or not
    // the badge is shown.
    column->addStretch(1);
    _chips = new ChipRow(this);
    _osChip = new CardChip(Glyph::memory, this);
    _osChip->setObjectName(QStringLiteral("osChip"));
    _chips->add(_osChip);
    _regionChip = new CardChip(Glyph::globe, this);
    _regionChip->setObjectName(QStringLiteral("regionChip"));
    _chips->add(_regionChip);
    _ipChip = new CardChip(Glyph::network, this);
    _ipChip->setObjectName(QStringLiteral("ipChip"));
    _chips->add(_ipChip);
    column->addWidget(_chips);
}

ServerCard::~ServerCard() {
    // Lets a suspended `_setExpiry` see that the card is gone when it resumes.
    _life.end();
}

QWidget* ServerCard::expiryButton() const {
    return _expiry;
}

// Binds the card to a server, again and again over its life. Each part must be set for both
// outcomes, present and absent, or a reused card would keep showing something from the server
// before.
void ServerCard::setServer(const Server& server, const QString& workspaceId) {
    _server = server;
    _workspaceId = workspaceId;
    _dot->setOnline(server.online);
    _name->setText(server.name);
    _pill->setOnline(server.online);
    _host->setText(server.host);
    if (server.expiresAt) {
        _badge->setInfo(expiryBadgeInfo(*server.expiresAt));
        _badge->show();
    } else {
        _badge->hide();
    }
    _expiry->setHasDate(server.expiresAt.has_value());
    _osChip->setText(serverOsLabel(server));
    _regionChip->setText(server.region.value_or(QString()));
    _regionChip->setVisible(server.region.has_value());
    _ipChip->setText(serverIpLabel(server));
    // Must come after the chips' texts and visibility are set. The row's width usually stays the
    // same on a rebind, so no resize would place them anew.
    _chips->relayout();
    setAccessibleName(_name->accessibleName());
}

// Clears the hover at once, for a card that is put back into the pool. It emits no `hoverChanged`,
// so repainting the glow around the card is up to the caller.
void ServerCard::resetHover() {
    _hover = false;
    _pressed = false;
    _hoverAnim->stop();
    // Stopping the animation leaves the value where it was, so it is set back by hand.
    _hoverValue = 0;
    update();
}

void ServerCard::_setHover(bool hover) {
    if (hover == _hover) return;
    _hover = hover;
    _hoverAnim->stop();
    // Starts from the value now on screen, so a change of direction halfway doesn't jump: leaving
    // at 0.6 fades from 0.6 to 0.
    _hoverAnim->setStartValue(_hoverValue);
    _hoverAnim->setEndValue(hover ? 1.0 : 0.0);
    _hoverAnim->start();
}

void ServerCard::enterEvent(QEnterEvent* event) {
    _setHover(true);
    QWidget::enterEvent(event);
}

void ServerCard::leaveEvent(QEvent* event) {
    _setHover(false);
    _pressed = false;
    QWidget::leaveEvent(event);
}

void ServerCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _pressed = true;
        // Accepting the press makes this card the one that gets the matching release.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void ServerCard::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs a left press on this card and a left release inside it, so sliding off before
    // letting go cancels it.
    const bool click = _pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    _pressed = false;
    if (!click || !_server) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // Copies: opening may push a page and rebind this card before the call returns.
    const auto open = _onOpen;
    const Server server = *_server;
    if (open) open(server);
}

void ServerCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal t = _hoverValue;
    // At 0 the border and the fill have their resting colours, at 1 their hover colours, and in
    // between a blend of the two.
    p.setPen(QPen(mixColor(AppTheme::outline(), AppTheme::alpha(AppTheme::teal(), 0.45), t), 1));
    p.setBrush(mixColor(AppTheme::surface(), AppTheme::raisedSurface(), t));
    p.drawRoundedRect(hairlineRect(rect()), radius, radius);
}

// Asks for a new date, saves it, reports the outcome and then calls the change callback. The
// card's own server record is not edited here; a new value shows once `setServer` is called with
// it.
QCoro::Task<> ServerCard::_setExpiry() {
    if (!_server) co_return;
    const auto alive = _life.watch();
    // By value: the grid may hand this card another server while the dialog is open.
    const Server server = *_server;
    const QString workspaceId = _workspaceId;
    const std::optional<QDateTime> current = parseExpiry(server.expiresAt);

    auto* dialog = new ExpiryDialog(current, this);
    const int result = co_await showDialog(dialog);
    // Checked before the dialog is read: it is a child of this card and does not outlive it.
    if (!alive || result != QDialog::Accepted) co_return;
    const bool cleared = dialog->cleared();
    const std::optional<QDate> picked = dialog->picked();

    // An empty value asks the backend to remove the expiry; otherwise it holds the day as
    // "yyyy-MM-dd".
    std::optional<QString> value;
    if (!cleared) {
        // The picked day comes first. An accept without a pick or a clear keeps the current day,
        // or takes today when there is none.
        value = fmtDate(picked ? *picked : current ? current->date() : QDate::currentDate());
    }

    std::exception_ptr failure;
    try {
        ServerService service(ApiClient::instance());
        co_await service.setExpiry(workspaceId, server.id, value);
    } catch (...) {
        // The exception is only kept here, so that the single `alive` check below covers success
        // and failure before the card is used again.
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        // Not only the backend's refusals: an unreachable backend must not look like a save.
        showSnack(this, QStringLiteral("保存失败：") + errorText(failure));
        co_return;
    }
    showSnack(
        this,
        value ? QStringLiteral("已保存到期时间：") + *value : QStringLiteral("已清除到期时间"),
        2000);
    // Run from a copy, so the function stays whole even if the callback leads to this card getting
    // another one.
    const auto changed = _onChanged;
    if (changed) changed();
}

// ---- ServerGrid ------------------------------------------------------------------------------

ServerGrid::ServerGrid(QWidget* parent)
    : QWidget(parent), _bar(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("serverGrid"));
    _bar->setObjectName(QStringLiteral("serverGridScroll"));
    _bar->setSingleStep(60);
    _bar->hide();
    // The bar's value is the scroll offset in pixels. The layout moves the cards, and the grid's
    // own repaint moves the glow painted beneath them.
    connect(_bar, &QScrollBar::valueChanged, this, [this] {
        _layout();
        update();
    });
}

void ServerGrid::setServers(QList<Server> servers, QString workspaceId,
                            std::optional<QList<int>> shown) {
    // A redraw for another reason hands over the very same list: nothing to rebind.
    if (servers.constData() == _servers.constData() && servers.size() == _servers.size() &&
        shown == _shown && workspaceId == _workspaceId) {
        return;
    }
    // Within the same list (a search keystroke) a cell whose server stays is left alone: its
    // card neither changes nor repaints. Cards stay with their cells, so a hover stays put.
    const bool sameList = servers.constData() == _servers.constData() &&
                          servers.size() == _servers.size() && workspaceId == _workspaceId;
    // Has to be filled before the members are replaced, since `_positionOf` reads the old
    // `_shown`. Going from positions 0, 1, 2, 3 to 0, 1, 3, cells 0 and 1 are left alone, cell 2
    // is rebound to server 3 and cell 3 is released.
    QHash<int, int> shownBefore;  // cell -> position of its server
    if (sameList) {
        shownBefore.reserve(_bound.size());
        for (auto it = _bound.cbegin(); it != _bound.cend(); ++it)
            shownBefore.insert(it.key(), _positionOf(it.key()));
    }
    _servers = std::move(servers);
    _shown = std::move(shown);
    _workspaceId = std::move(workspaceId);
    // Every card on screen shows whatever now stands at its index.
    for (auto it = _bound.begin(); it != _bound.end();) {
        // The count is checked first because `_positionOf` and `serverAt` need an index inside the
        // new list.
        if (it.key() < count()) {
            if (!sameList || shownBefore.value(it.key(), -1) != _positionOf(it.key()))
                it.value()->setServer(serverAt(it.key()), _workspaceId);
            ++it;
        } else {
            // The glow of a hovered card reaches past it; its place is the grid's to repaint.
            if (it.value()->hoverProgress() > 0)
                update(it.value()->geometry().adjusted(-24, -24, 24, 32));
            it.value()->hide();
            // Comes after the glow test above, which needs the hover value that this sets to 0.
            it.value()->resetHover();
            _free.append(it.value());
            it = _bound.erase(it);
        }
    }
    // A smaller range can pull the scroll offset back, and the bar then runs `_layout` from within
    // this call. The new lists and the rebinding therefore have to be finished first.
    _updateRange();
    _layout();
    // A new list repaints the grid (its frame lets the snapshot be written); a filter leaves
    // the repainting to the cards that changed.
    if (!sameList) update();
}

// Turns a cell index into a position in `_servers`. Without a filter the two are the same. The
// index is not checked and must lie between 0 and `count()` - 1.
int ServerGrid::_positionOf(int index) const {
    return _shown ? (*_shown)[index] : index;
}

void ServerGrid::setOnChanged(std::function<void()> onChanged) {
    _onChanged = std::move(onChanged);
}

void ServerGrid::setOnOpen(std::function<void(const Server&)> onOpen) {
    _onOpen = std::move(onOpen);
}

QSizeF ServerGrid::cellSize() const {
    const int cols = columns();
    // What remains after the two side margins and the gaps between columns, divided evenly. It may
    // be a fraction, and it stops at 0 when the grid is narrower than its margins and gaps.
    const qreal w = std::max<qreal>(0, (width() - 2.0 * margin - spacing * (cols - 1)) / cols);
    return {w, w / aspect};
}

// Gives the cell's place in the whole content; `_layout` takes off the scroll offset. With 3
// columns, index 7 stands in row 2, column 1, both counted from 0.
QRectF ServerGrid::cellRect(int index) const {
    const int cols = columns();
    const QSizeF cell = cellSize();
    const int row = index / cols;
    const int col = index % cols;
    return {margin + col * (cell.width() + spacing), margin + row * (cell.height() + spacing),
            cell.width(), cell.height()};
}

qreal ServerGrid::contentHeight() const {
    // Without this, zero rows would still count the margins and a gap of minus one.
    if (count() == 0) return 0;
    // Rounds up, so a part-filled row counts in full: 7 servers in 3 columns make (7 + 2) / 3 = 3
    // rows.
    const int rows = (count() + columns() - 1) / columns();
    return 2.0 * margin + rows * cellSize().height() + (rows - 1) * spacing;
}

QList<ServerCard*> ServerGrid::visibleCards() const {
    // The hash has no order of its own; sorting the indices gives the cards in reading order.
    QList<int> indices = _bound.keys();
    std::sort(indices.begin(), indices.end());
    QList<ServerCard*> cards;
    for (int i : indices) cards.append(_bound.value(i));
    return cards;
}

void ServerGrid::scrollToIndex(int index) {
    if (index < 0 || index >= count()) return;
    const QRectF cell = cellRect(index);
    // Brings the row to the top with its margin above it. The bar limits the value to its range,
    // so for the last rows the view stops at the end of the content.
    _bar->setValue(int(cell.top() - margin));
}

// Reuses a released card or makes a new one when the pool is empty. Either way the card comes back
// hidden and unplaced: the caller has to bind it, set its geometry and show it.
ServerCard* ServerGrid::_takeCard() {
    if (!_free.isEmpty()) return _free.takeLast();
    auto* card = new ServerCard(this);
    ++_poolSize;
    // Callbacks go through the grid, so a reused card always runs the current ones.
    card->setOnChanged([this] {
        const auto changed = _onChanged;
        if (changed) changed();
    });
    card->setOnOpen([this](const Server& server) {
        const auto open = _onOpen;
        if (open) open(server);
    });
    connect(card, &ServerCard::hoverChanged, this,
            [this, card] { update(card->geometry().adjusted(-24, -24, 24, 32)); });
    return card;
}

// Has to run before `_layout` whenever the size or the number of servers changes, because the
// layout reads the offset that this may correct.
void ServerGrid::_updateRange() {
    // Rounded up so that the last fraction of a pixel can still be reached, and 0 when the content
    // fits.
    const int max = std::max(0, int(std::ceil(contentHeight() - height())));
    _bar->setRange(0, max);
    _bar->setPageStep(std::max(1, height()));
    _bar->setVisible(max > 0);
    // Inside the right margin, over the cards' gutter rather than beside them.
    _bar->setGeometry(width() - 12, 2, 10, std::max(0, height() - 4));
    _bar->raise();
}

// Makes the bound cards match the rows in view. With a margin of 20, a row step of 200, a height
// of 600 and an offset of 450, rows 2 to 5 are in view; in 3 columns these are cells 6 to 17, or
// fewer when the list ends sooner.
void ServerGrid::_layout() {
    const int n = count();
    const int cols = columns();
    const qreal rowStep = cellSize().height() + spacing;
    const int scroll = _bar->value();
    int first = 0;
    // This start makes an empty range: with no servers the first loop releases every card and the
    // second does nothing.
    int last = -1;
    if (n > 0 && rowStep > 0) {
        const int rows = (n + cols - 1) / cols;
        // At the very top the offset less the margin is negative and the floor gives -1; the clamp
        // brings it back to row 0.
        const int firstRow = std::clamp(int(std::floor((scroll - margin) / rowStep)), 0, rows - 1);
        const int lastRow =
            std::clamp(int(std::floor((scroll + height() - margin) / rowStep)), 0, rows - 1);
        first = firstRow * cols;
        last = std::min(n - 1, (lastRow + 1) * cols - 1);
    }
    // Cards that left the view are released before new ones are taken, so scrolling by a row can
    // reuse them in the same pass.
    for (auto it = _bound.begin(); it != _bound.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            it.value()->resetHover();
            _free.append(it.value());
            it = _bound.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        ServerCard* card = _bound.value(i, nullptr);
        if (!card) {
            card = _takeCard();
            card->setServer(serverAt(i), _workspaceId);
            _bound.insert(i, card);
        }
        const QRectF r = cellRect(i).translated(0, -scroll);
        const int x = qRound(r.left());
        const int y = qRound(r.top());
        // The edges are rounded, not the size, so errors don't add up from column to column: a
        // cell from 266.67 to 523.33 is placed at 267 with a width of 256.
        card->setGeometry(x, y, qRound(r.right()) - x, qRound(r.bottom()) - y);
        if (!card->isVisible()) card->show();
    }
    // A card made in this pass is stacked above its older siblings, the bar included, so the bar
    // is raised again.
    _bar->raise();
}

void ServerGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides the number of columns and the cell height, so the content height has to be
    // worked out afresh before the cards are placed.
    _updateRange();
    _layout();
}

void ServerGrid::wheelEvent(QWheelEvent* event) {
    // With nothing to scroll, the event goes to the base class, which leaves it for a parent to
    // handle.
    if (_bar->maximum() > 0) {
        QCoreApplication::sendEvent(_bar, event);
    } else {
        QWidget::wheelEvent(event);
    }
}

void ServerGrid::paintEvent(QPaintEvent*) {
    emit painted();
    // The teal glow under a hovered card: stacked rounded rects fading outwards stand in for a
    // 20 px blur, 8 px below the card.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    constexpr int layers = 10;
    constexpr qreal blur = 20;
    // Children are painted after their parent, so a card covers the middle of its glow and just
    // the part beyond its edges is seen.
    for (ServerCard* card : std::as_const(_bound)) {
        const qreal t = card->hoverProgress();
        if (t <= 0 || !card->isVisible()) continue;
        const QRectF base = QRectF(card->geometry()).translated(0, 8);
        // The layers grow from 1 px to 10 px around the card. Near the card all ten overlap and
        // further out fewer do, which makes the fade.
        for (int i = layers; i >= 1; --i) {
            const qreal grow = blur * i / layers / 2;
            // At full hover each layer has an alpha of 0.08 * 1.6 / 10 = 0.0128, and ten on top of
            // one another come to about 0.12. Dividing by `layers` keeps the strength much the
            // same if their number changes.
            p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.08 * t / layers * 1.6));
            const qreal r = ServerCard::radius + grow;
            p.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), r, r);
        }
    }
}
