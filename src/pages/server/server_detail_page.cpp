/*
 * Shows one server: a header with its name and state, a row of tabs, and below them either the
 * telemetry charts or the tool page of the chosen tab. Loads start from the range segments, the
 * refresh button, the error view's retry and a timer; _load() stores points or an error and
 * _buildTelemetry() picks the view that fits. A tab click goes through _selectTab(), which asks
 * the tool on show before dropping it, and _body() then makes the next one from kTabs. Both paths
 * suspend, so each checks after its wait that the page still exists. Buttons, key figures and
 * charts are addressed by index, which ties their order of creation to the code that fills them.
 */
#include "pages/server/server_detail_page.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/figures.h"
#include "pages/server/ai/agent_page.h"
#include "pages/server/files/files_page.h"
#include "pages/server/firewall/firewall_page.h"
#include "pages/server/panels/panel_binding_panel.h"
#include "pages/server/processes/processes_page.h"
#include "pages/server/services/services_panel.h"
#include "pages/server/ai/shell_ai_page.h"
#include "theme/app_theme.h"
#include "widgets/hover_button.h"
#include "widgets/kit_states.h"
#include "widgets/page_stack.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"
#include "widgets/chart_cards.h"
#include "widgets/telemetry_series.h"
#include "widgets/shown_label.h"

// ---- hosted pages --------------------------------------------------------------------------
//
// The one place where the tabs' tool pages and the Shell AI page are made.

namespace {

// One argument type for every factory gives all entries of kTabs the same signature, whichever of
// the fields a page takes.
struct HostArgs {
    QString workspaceId;
    Server server;
};

using MakeHosted = QWidget* (*)(const HostArgs&);

// The position in kTabs is the tab's index: _tabBar() labels button i from entry i, and _body()
// calls make of entry _tab. The lambdas capture nothing, which is what lets them convert to a
// plain function pointer.
struct TabEntry {
    const char16_t* label;
    MakeHosted make;  // null: this page's own telemetry
};

// clang-format off
const std::array<TabEntry, ServerDetailPage::TabCount> kTabs{{
    {u"遥测图表",   nullptr},
    {u"文件",       [](const HostArgs& a) -> QWidget* { return new FilesPage(a.workspaceId, a.server.id, a.server.os.value_or(QString())); }},
    {u"进程与容器", [](const HostArgs& a) -> QWidget* { return new ProcessesPage(a.workspaceId, a.server.id); }},
    {u"防火墙",     [](const HostArgs& a) -> QWidget* { return new FirewallPage(a.workspaceId, a.server.id); }},
    {u"系统服务",   [](const HostArgs& a) -> QWidget* { return new ServicesPanel(a.workspaceId, a.server.id); }},
    {u"AI 运维台",  [](const HostArgs& a) -> QWidget* { return new AgentPage(a.workspaceId, a.server.id, a.server.name); }},
    {u"面板集成",   [](const HostArgs& a) -> QWidget* { return new PanelBindingPanel(a.workspaceId, a.server.id); }},
}};

// Pushed by the header's sparkle button.
QWidget* makeShellAIPage(const HostArgs& a) {
    return new ShellAIPage(a.workspaceId, a.server);
}
// clang-format on

// ---- small pieces ----------------------------------------------------------------------------

// A square icon button of the header: raised surface, outline border, radius 9.
class HeaderIconButton : public HoverButton {
public:
    HeaderIconButton(AnyIcon icon, const QString& tip, QWidget* parent = nullptr)
        : HoverButton(parent), _icon(icon) {
        setToolTip(tip);
        // The button paints an icon and has no text, so the tip also serves as the name that
        // assistive tools read.
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(
            QPen(underMouse() ? AppTheme::alpha(AppTheme::teal(), 0.5) : AppTheme::outline(), 1));
        p.setBrush(AppTheme::raisedSurface());
        p.drawRoundedRect(hairlineRect(rect()), 9, 9);
        const QColor ink = underMouse() ? AppTheme::textPrimary() : AppTheme::textSecondary();
        // 9 + 18 + 9 fills the fixed 36, which centres the icon; a different button size needs a
        // different offset.
        paintAnyIcon(p, QRectF(9, 9, 18, 18), _icon, ink);
    }

private:
    AnyIcon _icon;
};

// What a choice looks like selected; unselected, every choice is bare text in the secondary
// ink. The change between the two is animated.
struct ChoiceLook {
    // The first seven fields are given by position in _rangeBtn() and _tabBtn(). The "off" colours
    // stand last because they have defaults and can then be left out there.
    QColor fillOn, borderOn, textOn;
    QFont font;
    qreal radius;
    int padH;
    int height;
    // Fully transparent teal rather than plain transparent: the fills used here are teal as well,
    // so the fade changes the opacity and not the hue.
    QColor fillOff = AppTheme::alpha(AppTheme::teal(), 0);
    QColor borderOff = AppTheme::alpha(AppTheme::teal(), 0);
    QColor textOff = AppTheme::textSecondary();
};

// A segment of the range selector or a tab of the tab bar. Checkable so that assistive tools
// read which one is selected, but only the page changes the state: a click reports, the page
// decides.
class ChoiceButton : public HoverButton {
public:
    static constexpr int animationMs = 160;

    ChoiceButton(const QString& label, ChoiceLook look, QWidget* parent = nullptr)
        : HoverButton(parent), _look(std::move(look)), _blend(new QVariantAnimation(this)) {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(_look.font);
        setFocusPolicy(Qt::TabFocus);
        _blend->setDuration(animationMs);
        // Each animation step stores the blend in _on, from which paintEvent() mixes fill, border
        // and ink.
        connect(_blend, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _on = v.toReal();
            update();
        });
    }

    // Moves the button to the given state. The blend starts from the current _on, so a reversal
    // does not jump: deselected at 0.6, it runs from 0.6 down to 0.
    void select(bool selected) {
        // A repeated call must not restart a running blend. The page calls select() on all buttons
        // of a group, and most of them keep their state.
        if (selected == isChecked()) return;
        setChecked(selected);
        _blend->stop();
        _blend->setStartValue(_on);
        _blend->setEndValue(selected ? 1.0 : 0.0);
        if (isVisible()) {
            _blend->start();
        } else {
            // A button that is not on screen takes the end value at once, so it appears in its
            // final look rather than fading in.
            _on = selected ? 1.0 : 0.0;
        }
    }

    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        // The text width is rounded up before the padding is added: 40.3 with a padding of 14
        // gives 41 + 28 = 69.
        return {int(std::ceil(fm.horizontalAdvance(text()))) + 2 * _look.padH, _look.height};
    }
    // The minimum equals the wish, so a layout does not squeeze a label; in a narrow window the
    // tab strip scrolls instead.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QAbstractButton calls this on a click, before clicked is emitted, and would flip the checked
    // state. Left empty, the state waits for select(). With the flip, select(true) would find the
    // button already checked, return early and leave _on at 0, so the new choice would be painted
    // unselected.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = hairlineRect(rect());
        const QColor border = mixColor(_look.borderOff, _look.borderOn, _on);
        // With both border colours at alpha 0, as for the range segments, no outline is drawn at
        // any point of the blend.
        p.setPen(border.alpha() > 0 ? QPen(border, 1) : QPen(Qt::NoPen));
        p.setBrush(mixColor(_look.fillOff, _look.fillOn, _on));
        paintInBands(p, rect(), [&] { p.drawRoundedRect(box, _look.radius, _look.radius); });
        QColor ink = mixColor(_look.textOff, _look.textOn, _on);
        // Hovering lifts the ink halfway to the primary colour, but only in the unselected half of
        // the blend, so a selected choice keeps its own ink.
        if (underMouse() && _on < 0.5) ink = mixColor(ink, AppTheme::textPrimary(), 0.5);
        p.setPen(ink);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    ChoiceLook _look;
    QVariantAnimation* _blend;
    qreal _on = 0;
};

// A choice with its object name, selected or not from the start.
ChoiceButton* choiceButton(const QString& label, const ChoiceLook& look, const QString& name,
                           bool selected) {
    auto* button = new ChoiceButton(label, look);
    button->setObjectName(name);
    // The button has not been shown yet, so select(true) sets the look without animation;
    // select(false) returns at once, since a new button is unchecked with _on at 0.
    button->select(selected);
    return button;
}

// The 40 × 40 tile of the header: a diagonal teal-to-blue gradient with the server glyph.
class ServerBadge : public QWidget {
public:
    explicit ServerBadge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, AppTheme::teal());
        g.setColorAt(1, AppTheme::blue());
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        paintInBands(p, rect(), [&] { p.drawRoundedRect(QRectF(rect()), 11, 11); });
        paintKitIcon(p, QRectF(10, 10, 20, 20), KitIcon::Server, AppTheme::inkOnTeal());
    }
};

// "在线" in green or "离线" in rose: a glowing dot and the word on a faint tint.
class StatusPill : public QWidget {
public:
    // Word and colour are settled here and have no setter, so another state needs another pill.
    StatusPill(bool online, QWidget* parent = nullptr)
        : QWidget(parent),
          _text(online ? QStringLiteral("在线") : QStringLiteral("离线")),
          _color(online ? AppTheme::green() : AppTheme::rose()) {
        setObjectName(QStringLiteral("detailStatus"));
        // Must come before the measuring below, which reads font(); otherwise the fixed size would
        // be that of the default font.
        setFont(AppTheme::font(11, 700));
        setAccessibleName(_text);
        const QFontMetricsF fm(font());
        // Padding, dot, gap, word, padding: 9 + 6 + 6 + word + 9. A word 22.4 wide gives 52.4,
        // rounded up to 53.
        setFixedSize(int(std::ceil(kPadH + 6 + kGap + fm.horizontalAdvance(_text) + kPadH)),
                     int(std::ceil(fm.height())) + 6);
    }
    QString text() const { return _text; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = hairlineRect(rect());
        p.setPen(QPen(AppTheme::alpha(_color, 0.35), 1));
        p.setBrush(AppTheme::alpha(_color, 0.10));
        paintInBands(
            p, rect(), [&] { p.drawRoundedRect(box, box.height() / 2, box.height() / 2); }, 8);
        // The dot is 6 wide and centred at 9 + 3 = 12, so it covers 9 to 15; the word starts 6
        // further on, at 21.
        paintGlowDot(p, QPointF(kPadH + 3, box.center().y()), 6, _color, 0.35, 3);
        p.setPen(_color);
        p.setFont(font());
        // The rectangle is as wide as the whole pill and so runs past its right edge. With left
        // alignment this does no harm and leaves the word room whatever the rounding.
        p.drawText(QRectF(kPadH + 6 + kGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft,
                   _text);
    }

private:
    static constexpr qreal kPadH = 9;
    static constexpr qreal kGap = 6;
    QString _text;
    QColor _color;
};

// A band with a translucent surface and, optionally, a line along its bottom.
class Band : public QWidget {
public:
    Band(qreal opacity, bool bottomLine) : _opacity(opacity), _bottomLine(bottomLine) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::alpha(AppTheme::surface(), _opacity));
        // The line covers the band's lowest pixel row and adds nothing to its height.
        if (_bottomLine)
            p.fillRect(QRect(0, height() - 1, width(), 1),
                       AppTheme::alpha(AppTheme::outline(), 0.6));
    }

private:
    qreal _opacity;
    bool _bottomLine;
};

// The rounded group behind the range segments.
class SegmentGroup : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::outline(), 1));
        p.setBrush(AppTheme::raisedSurface());
        // Unselected segments have a transparent fill, so this surface shows through them and the
        // group reads as one control.
        p.drawRoundedRect(hairlineRect(rect()), 10, 10);
    }
};

// These measures are shared by the tile's size hints and its paintEvent(). Changing one here keeps
// both in step; a number changed in only one of them would let text and ring collide.
constexpr int kKpiPadding = 18;
constexpr int kKpiSquare = 42;
constexpr int kKpiRing = 34;
constexpr int kKpiGap = 14;

// The four key figures side by side, 14 apart and of equal width; in a window too narrow for
// four readable tiles they wrap into two rows of two rather than cut their figures.
class KpiRow : public QWidget {
public:
    static constexpr int spacing = 14;

    KpiRow() {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Tells the surrounding layout that the height follows from the width, since a narrower
        // row wraps and needs twice the tiles' height plus a gap.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Takes the tile as a child but does not place it: positions are set in resizeEvent(). A tile
    // added later therefore stays unplaced until the row next changes its size.
    void add(QWidget* tile) {
        tile->setParent(this);
        _tiles.append(tile);
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Division rounded up: four tiles in four columns give (4 + 3) / 4 = 1 row, in two columns
        // (4 + 1) / 2 = 2 rows. Without tiles the result is 0 rows and a height of 0.
        const int rows = (int(_tiles.size()) + columns(width) - 1) / std::max(1, columns(width));
        return rows * tileHeight() + std::max(0, rows - 1) * spacing;
    }
    QSize sizeHint() const override {
        // The three gaps fit a single row of four tiles; with the tile's preferred width of 260
        // that is 1040 + 42 = 1082.
        const int w = int(_tiles.size()) * tileWidth(false) + spacing * 3;
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override {
        // The narrowest form is two tiles side by side, 2 × 200 + 14 = 414. The height is that of
        // one row; the second row is asked for through heightForWidth().
        const int w = 2 * tileWidth(true) + spacing;
        return {w, tileHeight()};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int cols = columns(width());
        // columns() returns at least 1, so the division holds even without tiles. At a width of
        // 1003 with four columns, (1003 - 42) / 4 gives 240, and the last tile, starting at 762,
        // becomes 241 wide.
        const int w = (width() - (cols - 1) * spacing) / cols;
        for (int i = 0; i < _tiles.size(); ++i) {
            const int c = i % cols;
            const int r = i / cols;
            // The last column takes the pixels the division left over.
            const int x = c * (w + spacing);
            const int right = c == cols - 1 ? width() : x + w;
            _tiles[i]->setGeometry(x, r * (tileHeight() + spacing), right - x, tileHeight());
        }
    }

private:
    int columns(int width) const {
        // The narrowest width for one row: 4 × 200 + 3 × 14 = 842. At 841 the four tiles go into
        // two columns. Fewer than four tiles stay in one row at any width.
        const int four = 4 * tileWidth(true) + 3 * spacing;
        return width >= four || _tiles.size() < 4 ? std::max<int>(1, int(_tiles.size())) : 2;
    }
    // The first tile speaks for all, which holds because the size hints of ServerKpiTile depend on
    // fonts and constants and not on label or value.
    int tileWidth(bool minimum) const {
        if (_tiles.isEmpty()) return 0;
        return minimum ? _tiles.first()->minimumSizeHint().width()
                       : _tiles.first()->sizeHint().width();
    }
    int tileHeight() const { return _tiles.isEmpty() ? 0 : _tiles.first()->sizeHint().height(); }

    QList<QWidget*> _tiles;
};

}  // namespace

// ---- key figure ------------------------------------------------------------------------------

ServerKpiTile::ServerKpiTile(AnyIcon icon, const QString& label, const QColor& color,
                             QWidget* parent)
    : QWidget(parent), _icon(icon), _label(label), _color(color) {
    // The height is fixed to the hint, and the width may grow, so that the row can share out its
    // space.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Gives the tile a unit and an accessible name before any data has arrived.
    setValue(0, QStringLiteral("%"));
}

void ServerKpiTile::setValue(double value, const QString& unit) {
    // A figure out of any range shows as a missing one: 0, with an empty ring.
    _value = formatFigure(value, 1) ? value : 0;
    _unit = unit;
    // The figure is painted and not a child label, so the accessible name has to be rebuilt with
    // each change for assistive tools to read the new value.
    setAccessibleName(_label + QLatin1Char(' ') + valueText() + QLatin1Char(' ') + _unit);
    update();
}

QString ServerKpiTile::valueText() const {
    return formatFigure(_value, 1).value_or(QStringLiteral("0.0"));
}

// The filled share of the ring, with the value read as a percentage: 42.5 gives 0.425, 250 gives 1
// and -5 gives 0. The finite check is needed because clamp() would pass a NaN through.
qreal ServerKpiTile::fraction() const {
    if (!std::isfinite(_value)) return 0;
    return std::clamp(_value / 100.0, 0.0, 1.0);
}

QSize ServerKpiTile::sizeHint() const {
    const QFontMetricsF label(AppTheme::font(12));
    const QFontMetricsF value(monoStyle(26, std::nullopt, 600).font);
    // Label, a gap of 2 and value, stacked exactly as paintEvent() places them; the fonts must
    // match the ones used there.
    const int text = int(std::ceil(label.height() + 2 + value.height()));
    // Across: 36 padding, 42 square, 14 gap, 120 for the text, 14 gap and 34 ring, in all 260. The
    // height is set by the square or the text block, whichever is taller.
    return {kKpiPadding * 2 + kKpiSquare + kKpiGap + 120 + kKpiGap + kKpiRing,
            kKpiPadding * 2 + std::max(kKpiSquare, text)};
}

QSize ServerKpiTile::minimumSizeHint() const {
    // Leaves 60 for the text instead of 120, in all 200. This width decides when KpiRow wraps.
    return {kKpiPadding * 2 + kKpiSquare + kKpiGap + 60 + kKpiGap + kKpiRing, sizeHint().height()};
}

void ServerKpiTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything inside hangs on the vertical centre line cy: the square from the left, the ring
    // from the right, and the text in the space that remains between them.
    const QRectF card = hairlineRect(rect());
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(AppTheme::surface());
    p.drawRoundedRect(card, 14, 14);

    const QRectF inner =
        QRectF(rect()).adjusted(kKpiPadding, kKpiPadding, -kKpiPadding, -kKpiPadding);
    const qreal cy = inner.center().y();
    const QRectF square(inner.left(), cy - kKpiSquare / 2.0, kKpiSquare, kKpiSquare);
    p.setPen(QPen(AppTheme::alpha(_color, 0.30), 1));
    p.setBrush(AppTheme::alpha(_color, 0.10));
    paintInBands(p, square.adjusted(-1, -1, 1, 1),
                 [&] { p.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), 11, 11); });
    paintAnyIcon(p, QRectF(square.center() - QPointF(10.5, 10.5), QSizeF(21, 21)), _icon, _color);

    // The ring: track in the raised surface, the arc clockwise from the top.
    const qreal stroke = 3.5;
    // Qt centres a pen on its path, so the box is inset by half the stroke: 30.5 plus the stroke
    // of 3.5 gives exactly the 34 reserved for the ring.
    const QRectF ring(inner.right() - kKpiRing + stroke / 2, cy - kKpiRing / 2.0 + stroke / 2,
                      kKpiRing - stroke, kKpiRing - stroke);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(AppTheme::raisedSurface(), stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(ring);
    // At 0 the arc is left out altogether, so no round cap shows on an empty ring.
    if (fraction() > 0) {
        p.setPen(QPen(_color, stroke, Qt::SolidLine, Qt::RoundCap));
        // Qt counts angles in sixteenths of a degree, from three o'clock and counterclockwise. 90
        // × 16 is therefore the top and a negative span runs clockwise: a fraction of 0.25 gives
        // -1440, a quarter turn ending at three o'clock.
        p.drawArc(ring, 90 * 16, -int(std::round(fraction() * 360 * 16)));
    }

    // Label over value and unit, which share a baseline.
    const qreal textLeft = square.right() + kKpiGap;
    const qreal textRight = inner.right() - kKpiRing - kKpiGap;
    const QFont labelFont = AppTheme::font(12);
    const QFont valueFont = monoStyle(26, std::nullopt, 600).font;
    const QFont unitFont = AppTheme::font(12.5);
    const QFontMetricsF lm(labelFont);
    const QFontMetricsF vm(valueFont);
    const QFontMetricsF um(unitFont);
    // Half the height of the whole text block above cy, which centres label and value together.
    const qreal blockTop = cy - (lm.height() + 2 + vm.height()) / 2;
    p.save();
    // The label is elided, but value and unit are not, so the clip keeps a long figure out of the
    // ring. Vertically it covers the full tile. The lower bound of 0 handles a tile too narrow for
    // any text.
    p.setClipRect(QRectF(textLeft, inner.top() - kKpiPadding,
                         std::max<qreal>(0, textRight - textLeft), height()));
    p.setFont(labelFont);
    p.setPen(AppTheme::textSecondary());
    p.drawText(QPointF(textLeft, blockTop + lm.ascent()),
               lm.elidedText(_label, Qt::ElideRight, std::max<qreal>(0, textRight - textLeft)));
    const qreal baseline = blockTop + lm.height() + 2 + vm.ascent();
    p.setFont(valueFont);
    p.setPen(_color);
    const QString value = valueText();
    p.drawText(QPointF(textLeft, baseline), value);
    p.setFont(unitFont);
    p.setPen(AppTheme::muted());
    // The unit starts 5 after the measured end of the value, so it moves along as the figure gains
    // digits.
    p.drawText(QPointF(textLeft + vm.horizontalAdvance(value) + 5, baseline), _unit);
    p.restore();
}

// ---- page ------------------------------------------------------------------------------------

ServerDetailPage::ServerDetailPage(QString workspaceId, Server server, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _server(std::move(server)),
      _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("serverDetailPage"));
    fillBackground(this, AppTheme::scaffold());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header());
    column->addWidget(horizontalRule(AppTheme::divider()));
    column->addWidget(_tabBar());
    column->addWidget(horizontalRule(AppTheme::divider()));
    _content = new QStackedWidget(this);
    _content->addWidget(_telemetryView());
    _toolHost = new QWidget(_content);
    _toolHost->setObjectName(QStringLiteral("detailToolHost"));
    auto* hostLayout = new QVBoxLayout(_toolHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    _content->addWidget(_toolHost);
    column->addWidget(_content, 1);
    _body();

    // Has to follow the building of the views: a load that is not silent calls _buildTelemetry()
    // before its first wait, and that already needs the telemetry stack and the loading view.
    _startLoad(false);
    _refreshTimer = new QTimer(this);
    // Periodic loads are silent, so what is on show stays until the answer is in. The timer is not
    // stopped for a tool tab, so the telemetry behind it keeps up to date.
    connect(_refreshTimer, &QTimer::timeout, this, [this] { _startLoad(true); });
    _refreshTimer->start(refreshIntervalMs);
}

ServerDetailPage::~ServerDetailPage() {
    // A load or a tab question may still be waiting. Ending the life here makes its alive check
    // fail on resuming, so it returns without touching members that are gone.
    _life.end();
}

// ---- loading ---------------------------------------------------------------------------------

void ServerDetailPage::_startLoad(bool silent) {
    // Nothing waits for the task; its result reaches the page through _buildTelemetry().
    spawn(_load(silent));
}

QCoro::Task<> ServerDetailPage::_load(bool silent) {
    const auto alive = _life.watch();
    // Numbers the loads so that a late answer cannot overwrite a newer one. With loads 4 and 5 out
    // and 5 answering first, 4 is dropped; if 4 answers first it is shown and then replaced by 5.
    const quint64 serial = ++_loadSerial;
    // Kept in a local because _range may change during the wait; comparing the two afterwards
    // reveals an answer for a range no longer chosen.
    const qint64 range = _range;
    // Only a load that is not silent swaps the charts for the loading view.
    if (!silent) {
        _loading = true;
        _buildTelemetry();
    }
    const QDateTime from = QDateTime::currentDateTime().addSecs(-range);
    QList<MetricPoint> reply;
    std::exception_ptr failure;
    try {
        reply = co_await _service.metrics(_workspaceId, _server.id, from);
    } catch (...) {
        // The failure is kept rather than handled here, so that it passes the same checks as a
        // good answer: an outdated error must not replace newer charts.
        failure = std::current_exception();
    }
    // Must be the first step after the wait, since the next line already reads members. The locals
    // live in the coroutine's own frame and outlast the page.
    if (!alive) co_return;
    // Superseded: a later load has been applied, or the range was changed meanwhile.
    if (serial <= _appliedSerial || range != _range) co_return;
    // Reached by good and failed answers alike. A dropped answer leaves _loading alone: either a
    // newer one has already cleared it, or the load started by the range change will.
    _appliedSerial = serial;
    _loading = false;
    if (failure) {
        _error = errorText(failure);
    } else {
        // Turned round because _showCharts() takes its key figures from the last point.
        std::reverse(reply.begin(), reply.end());
        _points = std::move(reply);
        _error.reset();
    }
    _buildTelemetry();
}

void ServerDetailPage::_setRange(qint64 seconds) {
    // Choosing the current range again does not start a load; the refresh button is there for
    // that.
    if (seconds == _range) return;
    // Set before _startLoad(), which reads it, and at the same time this makes loads still out for
    // the old range count as outdated.
    _range = seconds;
    for (int i = 0; i < _rangeButtons.size(); ++i) {
        // Button i belongs to rangeSeconds[i], as _header() makes them in that order. The cast
        // holds because _rangeBtn() fills the list with ChoiceButtons.
        static_cast<ChoiceButton*>(_rangeButtons[i])->select(rangeSeconds[i] == _range);
    }
    _startLoad(false);
}

// ---- tabs ------------------------------------------------------------------------------------

QCoro::Task<bool> ServerDetailPage::mayLeave() {
    // Passes the question to the tool on show. On the telemetry tab _hosted is null.
    return askMayLeave({_hosted.data()});
}

QCoro::Task<> ServerDetailPage::_selectTab(int index) {
    // While the tool is being asked, further tab clicks are ignored; otherwise two switches could
    // run at once and ask twice.
    if (index == _tab || _askingToSwitch) co_return;
    const auto alive = _life.watch();
    _askingToSwitch = true;
    const bool agreed = co_await mayLeave();
    if (!alive) co_return;
    // Cleared before the answer is looked at, since a refusal would otherwise block the tabs for
    // good.
    _askingToSwitch = false;
    if (!agreed) co_return;
    // Set only after consent, so on a refusal page and highlighted tab both stay as they were.
    _tab = index;
    for (int i = 0; i < _tabButtons.size(); ++i) {
        static_cast<ChoiceButton*>(_tabButtons[i])->select(i == _tab);
    }
    // The tool that was shown goes with its state; a tool tab always starts afresh.
    if (_hosted) {
        _hosted->hide();
        // Deletion waits for the event loop, so the tool may still be finishing an event of its
        // own. It is hidden first so that it does not show beside its successor.
        _hosted->deleteLater();
        // The old tool still exists at this point; unless the pointer is cleared, _body() would
        // take it for the new tab's tool and make none.
        _hosted.clear();
    }
    _body();
}

void ServerDetailPage::_body() {
    // The bounds are tested before kTabs is indexed. An entry without a factory counts as
    // telemetry.
    const bool tool = _tab > Telemetry && _tab < TabCount && kTabs[_tab].make;
    if (!tool) {
        _content->setCurrentWidget(_telemetry);
        return;
    }
    // A tool is made when its tab is first shown, not with the page, so unopened tabs cost
    // nothing.
    if (!_hosted) {
        _hosted = kTabs[_tab].make(HostArgs{_workspaceId, _server});
        _hosted->setParent(_toolHost);
        _toolHost->layout()->addWidget(_hosted);
        // setParent() leaves a widget hidden, so it has to be shown explicitly.
        _hosted->show();
    }
    _content->setCurrentWidget(_toolHost);
}

void ServerDetailPage::_openShellAI() {
    // Without a surrounding stack no page is made, so none is left without a place to go.
    if (PageStack* stack = PageStack::of(this)) {
        stack->push(makeShellAIPage(HostArgs{_workspaceId, _server}), PageTransition::slide());
    }
}

// ---- header and tab bar ----------------------------------------------------------------------

QWidget* ServerDetailPage::_header() {
    auto* bar = new Band(0.6, true);
    bar->setObjectName(QStringLiteral("detailHeader"));
    bar->setFixedHeight(68);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 20, 0);
    row->setSpacing(0);

    auto* back = new HeaderIconButton(KitIcon::Back, QStringLiteral("返回"), bar);
    back->setObjectName(QStringLiteral("detailBack"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        if (PageStack* stack = PageStack::of(this)) stack->pop();
    });
    row->addWidget(back);
    row->addSpacing(14);
    row->addWidget(new ServerBadge(bar));
    row->addSpacing(12);

    auto* identity = new QVBoxLayout;
    identity->setSpacing(2);
    identity->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    nameRow->setContentsMargins(0, 0, 0, 0);
    auto* name =
        plainLabel(singleLine(_server.name), AppTheme::font(18, 600), AppTheme::textPrimary(), bar);
    name->setObjectName(QStringLiteral("detailName"));
    nameRow->addWidget(name);
    nameRow->addWidget(new StatusPill(_server.online, bar), 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    auto* host = new ShownLabel(singleLine(_server.host), bar);
    host->setObjectName(QStringLiteral("detailHost"));
    monoStyle(12, AppTheme::textSecondary()).applyTo(host);
    identity->addWidget(host);
    // The identity block takes all spare width, which pushes the range group and the two buttons
    // to the right edge.
    row->addLayout(identity, 1);
    row->addSpacing(16);

    auto* group = new SegmentGroup;
    auto* segments = new QHBoxLayout(group);
    segments->setContentsMargins(3, 3, 3, 3);
    segments->setSpacing(2);
    // Matched to rangeSeconds by index, so both lists need the same length and order.
    const QStringList labels{QStringLiteral("1H"), QStringLiteral("6H"), QStringLiteral("24H")};
    for (int i = 0; i < int(rangeSeconds.size()); ++i) {
        segments->addWidget(_rangeBtn(rangeSeconds[i], labels[i]));
    }
    row->addWidget(group, 0, Qt::AlignVCenter);
    row->addSpacing(12);

    auto* shell = new HeaderIconButton(MonitorGlyph::Sparkle, QStringLiteral("Shell AI 助手"), bar);
    shell->setObjectName(QStringLiteral("detailShellAI"));
    connect(shell, &QAbstractButton::clicked, this, [this] { _openShellAI(); });
    row->addWidget(shell);
    row->addSpacing(8);
    auto* refresh = new HeaderIconButton(KitIcon::Refresh, QStringLiteral("刷新"), bar);
    refresh->setObjectName(QStringLiteral("detailRefresh"));
    // Not silent: the loading view appears, so a click has a visible effect even if the data turns
    // out the same.
    connect(refresh, &QAbstractButton::clicked, this, [this] { _startLoad(false); });
    row->addWidget(refresh);
    return bar;
}

QAbstractButton* ServerDetailPage::_rangeBtn(qint64 seconds, const QString& label) {
    // By position: fill, border and ink when selected, font, corner radius, horizontal padding,
    // height. The border is transparent, as the group already draws one.
    const ChoiceLook look{AppTheme::teal(),
                          AppTheme::alpha(AppTheme::teal(), 0),
                          AppTheme::inkOnTeal(),
                          AppTheme::font(11.5, 700),
                          7,
                          12,
                          26};
    auto* button =
        choiceButton(label, look, QStringLiteral("range-%1").arg(seconds), seconds == _range);
    connect(button, &QAbstractButton::clicked, this, [this, seconds] { _setRange(seconds); });
    // _setRange() relies on the order of this list, so segments must be made in the order of
    // rangeSeconds.
    _rangeButtons.append(button);
    return button;
}

QWidget* ServerDetailPage::_tabBar() {
    auto* band = new Band(0.6, false);
    band->setFixedHeight(42);
    auto* outer = new QHBoxLayout(band);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(band);
    scroll->setObjectName(QStringLiteral("detailTabs"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip fills the band while there is room and keeps its minimum width when there is not;
    // then it scrolls.
    scroll->setWidgetResizable(true);
    // The scroll bar takes its height out of the band's fixed 42, hence so thin.
    scroll->horizontalScrollBar()->setFixedHeight(4);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    // 6 + 30 + 6: the margins and the button height from _tabBtn() add up to the band's 42.
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(6);
    for (int i = 0; i < TabCount; ++i) {
        row->addWidget(_tabBtn(QString::fromUtf16(kTabs[i].label), i));
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    outer->addWidget(scroll);
    return band;
}

QAbstractButton* ServerDetailPage::_tabBtn(const QString& label, int index) {
    const ChoiceLook look{AppTheme::alpha(AppTheme::teal(), 0.12),
                          AppTheme::alpha(AppTheme::teal(), 0.5),
                          AppTheme::teal(),
                          AppTheme::font(12.5, 600),
                          8,
                          14,
                          30};
    auto* button = choiceButton(label, look, QStringLiteral("tab-%1").arg(index), index == _tab);
    // A slot cannot wait for the coroutine, so the switch runs on its own after the click has
    // returned.
    connect(button, &QAbstractButton::clicked, this, [this, index] { spawn(_selectTab(index)); });
    // _selectTab() takes the position in this list for the tab index, so buttons must be added in
    // the order of kTabs.
    _tabButtons.append(button);
    return button;
}

// ---- telemetry -------------------------------------------------------------------------------

QWidget* ServerDetailPage::_telemetryView() {
    // Holds the four states of the telemetry tab, loading, error, empty and charts, of which
    // _buildTelemetry() shows one at a time.
    _telemetry = new QStackedWidget;
    _telemetry->setObjectName(QStringLiteral("telemetry"));

    _loadingView = new KitLoading(QStringLiteral("读取遥测数据…"));
    _loadingView->setObjectName(QStringLiteral("telemetryLoading"));
    _telemetry->addWidget(_loadingView);

    // A lasting host for the error view, which is made anew for each different message; the
    // stack's own pages stay the same.
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("telemetryErrorHost"));
    auto* errorLayout = new QVBoxLayout(_errorHost);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    _telemetry->addWidget(_errorHost);

    _emptyView =
        plainLabel(QStringLiteral("暂无监控数据"), AppTheme::font(14), AppTheme::textSecondary());
    _emptyView->setObjectName(QStringLiteral("telemetryEmpty"));
    _emptyView->setAlignment(Qt::AlignCenter);
    _telemetry->addWidget(_emptyView);

    _chartsView = new QScrollArea;
    _chartsView->setObjectName(QStringLiteral("telemetryCharts"));
    _chartsView->setFrameShape(QFrame::NoFrame);
    _chartsView->setWidgetResizable(true);
    // The content has to fit the width: the charts shrink with their rows, and the key figures
    // wrap into two rows.
    _chartsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(20, 18, 20, 24);
    rows->setSpacing(16);
    rows->addWidget(_kpiRow());
    const auto pair = [&](TelemetryChart* left, TelemetryChart* right) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        // Equal stretch gives both charts of a row the same width.
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        rows->addLayout(row);
    };
    // Made one statement at a time: the cards are numbered in the order they are made, and
    // the arguments of one call are made in no fixed order.
    TelemetryChart* cpu =
        _chartCard(QStringLiteral("CPU 使用率"), AppTheme::teal(), QStringLiteral("%"));
    TelemetryChart* mem =
        _chartCard(QStringLiteral("内存使用"), AppTheme::blue(), QStringLiteral("GB"));
    TelemetryChart* disk =
        _chartCard(QStringLiteral("磁盘使用率"), AppTheme::amber(), QStringLiteral("%"));
    TelemetryChart* load =
        _chartCard(QStringLiteral("系统负载 1min"), AppTheme::blue(), QStringLiteral("load"));
    TelemetryChart* net =
        _chartCard(QStringLiteral("网络流入速率"), AppTheme::amber(), QStringLiteral("KB/s"));
    pair(cpu, mem);
    pair(disk, load);
    rows->addWidget(net);
    // Collects spare height below the last row instead of spreading the rows apart.
    rows->addStretch(1);
    _chartsView->setWidget(column);
    _telemetry->addWidget(_chartsView);
    return _telemetry;
}

QWidget* ServerDetailPage::_kpiRow() {
    auto* row = new KpiRow;
    // A braced list is evaluated from left to right, so the tiles are made and appended in this
    // order, which _showCharts() relies on when it fills _kpis[0] to _kpis[3].
    for (ServerKpiTile* tile :
         {_kpi(MonitorGlyph::Speedometer, QStringLiteral("CPU 负载"), AppTheme::teal()),
          _kpi(KitIcon::Memory, QStringLiteral("内存占用"), AppTheme::blue()),
          _kpi(KitIcon::Storage, QStringLiteral("磁盘占用"), AppTheme::amber()),
          _kpi(MonitorGlyph::HeartMonitor, QStringLiteral("运行状态"), AppTheme::green())}) {
        // Named before it is appended, so the size of the list is the tile's own index: kpi-0 to
        // kpi-3.
        tile->setObjectName(QStringLiteral("kpi-%1").arg(_kpis.size()));
        _kpis.append(tile);
        row->add(tile);
    }
    return row;
}

ServerKpiTile* ServerDetailPage::_kpi(AnyIcon icon, const QString& label, const QColor& color) {
    return new ServerKpiTile(icon, label, color);
}

TelemetryChart* ServerDetailPage::_chartCard(const QString& title, const QColor& color,
                                             const QString& unit) {
    TelemetryChart* card = makeTelemetryChart(title, {}, color, unit);
    static const char* const names[] = {"chart-cpu", "chart-mem", "chart-disk", "chart-load",
                                        "chart-net"};
    // The number of cards made so far picks the name, so the order of calls must match this list,
    // and a sixth card would need a sixth name.
    card->setObjectName(QString::fromLatin1(names[_charts.size()]));
    _charts.append(card);
    return card;
}

void ServerDetailPage::_buildTelemetry() {
    // The order of the tests is the order of precedence: loading hides an earlier error, and an
    // error hides points still kept from before.
    if (_loading) {
        _telemetry->setCurrentWidget(_loadingView);
        return;
    }
    if (_error) {
        // The same message keeps its view, so a silent refresh that fails again in the same way
        // does not rebuild it every time.
        if (!_errorView || _errorView->message() != *_error) {
            delete _errorView;
            _errorView = new KitError(
                *_error, [this] { _startLoad(false); }, _errorHost);
            _errorView->setObjectName(QStringLiteral("telemetryError"));
            _errorHost->layout()->addWidget(_errorView);
        }
        _telemetry->setCurrentWidget(_errorHost);
        return;
    }
    if (_points.isEmpty()) {
        _telemetry->setCurrentWidget(_emptyView);
        return;
    }
    // The charts are filled before they are brought to the front, so outdated curves do not flash
    // up.
    _showCharts();
    _telemetry->setCurrentWidget(_chartsView);
}

void ServerDetailPage::_showCharts() {
    // Needs at least one point; _buildTelemetry() has turned away the empty list before calling.
    const MetricPoint& last = _points.last();
    const auto share = [](std::optional<double> used, std::optional<double> total) {
        // No total, a total of 0 or less, or a NaN gives 0 instead of a division; the negated
        // comparison is what catches the NaN. Otherwise 6 of 8 gives 75, and a missing used amount
        // counts as 0.
        if (!total || !(*total > 0)) return 0.0;
        return used.value_or(0) / *total * 100;
    };
    _kpis[0]->setValue(last.cpuPercent.value_or(0), QStringLiteral("%"));
    _kpis[1]->setValue(share(last.memUsed, last.memTotal), QStringLiteral("%"));
    _kpis[2]->setValue(share(last.diskUsed, last.diskTotal), QStringLiteral("%"));
    // Uses the ring as a lamp, full when online and empty when offline, with the word in the
    // unit's place. The state comes from _server and not from the points, so a refresh of the
    // metrics does not change it.
    _kpis[3]->setValue(_server.online ? 100 : 0,
                       _server.online ? QStringLiteral("在线") : QStringLiteral("离线"));

    // Worked out once and passed to all five series, so that the charts share one time axis.
    const QList<double> times = telemetry::sampleTimes(_points);
    // The indices follow the order in which _telemetryView() makes the cards: CPU, memory, disk,
    // load, network.
    _charts[0]->setSpots(telemetry::cpuSpots(_points, times));
    _charts[1]->setSpots(telemetry::memSpots(_points, times));
    _charts[2]->setSpots(telemetry::diskSpots(_points, times));
    _charts[3]->setSpots(telemetry::loadSpots(_points, times));
    _charts[4]->setSpots(telemetry::netSpots(_points, times));
}
