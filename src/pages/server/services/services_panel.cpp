/*
 * Shows a server's systemd units as a searchable list with one row per unit. _load fetches the
 * units and stores them or an error text; _render then picks the loading, error or content view,
 * and _renderRows hands the filtered units to the lazy list, which gets its widgets from _unitRow.
 * Typing in the search field reruns only _renderRows, without asking the server again. Each load
 * takes a serial, and its answer is used only if the panel still lives and no later load has
 * begun.
 */
#include "pages/server/services/services_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/server/services/services_detail_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"

namespace {

QColor stateColor(const ServiceUnit& unit) {
    // The whole word must match, so a unit that is "activating" is not green; unless isFailed()
    // holds, it ends up muted.
    if (unit.activeState == QLatin1String("active")) return AppTheme::green();
    if (unit.isFailed()) return AppTheme::rose();
    return AppTheme::muted();
}

// A small dot with a soft glow of its own colour; its accessible name is the state word.
class StateDot : public QWidget {
public:
    StateDot(const QColor& color, const QString& state) : _color(color) {
        setFixedSize(18, 18);
        setAccessibleName(state);
    }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // QRectF gives the true middle: for 18 x 18 that is (9, 9), while QRect::center() would
        // round to (8, 8). The glow of radius 8 then leaves 1 px free on each side.
        const QPointF centre = QRectF(rect()).center();
        QRadialGradient glow(centre, 8);
        glow.setColorAt(0, AppTheme::alpha(_color, 0.45));
        glow.setColorAt(1, AppTheme::alpha(_color, 0));
        p.setBrush(glow);
        p.drawEllipse(centre, 8, 8);
        p.setBrush(_color);
        p.drawEllipse(centre, 4, 4);
    }

private:
    QColor _color;
};

// The surface box of one unit row.
class UnitRow : public QWidget {
public:
    UnitRow() { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::outline(), 1));
        p.setBrush(AppTheme::surface());
        // A 1 px pen straddles its path, so the path runs half a pixel inside the edge; without
        // the inset, half of the stroke would be cut off at the widget's border.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QString hintFor(qsizetype count) {
    return QStringLiteral("搜索服务…（共 ") + QString::number(count) + QStringLiteral(" 个）");
}

}  // namespace

ServicesPanel::ServicesPanel(QString workspaceId, QString serverId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _systemdService(ApiClient::instance()) {
    setObjectName(QStringLiteral("servicesPanel"));
    setAccessibleName(QStringLiteral("系统服务"));  // the name of its tab
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _views = new QStackedWidget(this);
    column->addWidget(_views);

    _loadingView = new KitLoading(QStringLiteral("正在读取 systemd 服务…"));
    _loadingView->setObjectName(QStringLiteral("servicesLoading"));
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("servicesErrorHost"));
    (new QVBoxLayout(_errorHost))->setContentsMargins(0, 0, 0, 0);

    _content = new QWidget;
    _content->setObjectName(QStringLiteral("servicesContent"));
    auto* contentColumn = new QVBoxLayout(_content);
    contentColumn->setContentsMargins(16, 14, 16, 12);
    contentColumn->setSpacing(12);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    _search = new KitSearch(hintFor(0), 320, [this](const QString&) { _renderRows(); });
    _search->setObjectName(QStringLiteral("servicesSearch"));
    bar->addWidget(_search);
    bar->addStretch(1);
    auto* refresh = new QToolButton(_content);
    refresh->setObjectName(QStringLiteral("servicesRefresh"));
    refresh->setIcon(kitQIcon(KitIcon::Refresh, AppTheme::textSecondary(), 18));
    refresh->setIconSize(QSize(18, 18));
    refresh->setToolTip(QStringLiteral("刷新"));
    refresh->setAccessibleName(QStringLiteral("刷新"));
    refresh->setAutoRaise(true);
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QToolButton::clicked, this, [this] { _reload(); });
    bar->addWidget(refresh);
    contentColumn->addLayout(bar);

    // A second stack inside the content view keeps the search field in reach when nothing matches.
    // _renderRows selects by index, so the no-match label must be added first (0) and the list
    // second (1).
    _listViews = new QStackedWidget(_content);
    _noMatch = centredLabel(QStringLiteral("没有匹配的服务"), 13, AppTheme::muted());
    _noMatch->setObjectName(QStringLiteral("servicesNoMatch"));
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("servicesList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _rowsHost = new QWidget;
    _rows = new QVBoxLayout(_rowsHost);
    _rows->setContentsMargins(0, 0, 4, 0);
    _rows->setSpacing(0);
    // The rows are built as they scroll into view; a reload keeps the rows of units unchanged.
    _unitList = new LazyCards<ServiceUnit>([](const ServiceUnit& u) { return u.name; },
                                           [](const ServiceUnit& a, const ServiceUnit& b) {
                                               // A row whose unit compares equal is kept as it
                                               // stands, so each field that _unitRow displays has
                                               // to be compared here; one left out could show an
                                               // old value after a reload.
                                               return a.name == b.name &&
                                                      a.activeState == b.activeState &&
                                                      a.subState == b.subState &&
                                                      a.description == b.description;
                                           },
                                           [this](const ServiceUnit& u) { return _unitRow(u); });
    _unitList->setSpacing(8);
    _rows->addWidget(_unitList);
    _rows->addStretch(1);
    scroll->setWidget(_rowsHost);
    _listViews->addWidget(_noMatch);
    _listViews->addWidget(scroll);
    contentColumn->addWidget(_listViews, 1);

    _views->addWidget(_loadingView);
    _views->addWidget(_errorHost);
    _views->addWidget(_content);
    _render();
    _reload();
}

ServicesPanel::~ServicesPanel() {
    // Lets a _load still waiting for the server see that the panel is gone, so that it returns
    // without touching members.
    _life.end();
}

QList<ServiceUnit> ServicesPanel::filtered(const QList<ServiceUnit>& units, const QString& search) {
    // " SSH " becomes "ssh" and finds "sshd.service"; a query of blanks alone becomes empty and
    // returns the whole list.
    const QString query = search.trimmed().toLower();
    if (query.isEmpty()) return units;
    QList<ServiceUnit> out;
    for (const ServiceUnit& unit : units) {
        if (searchKey(unit.name).contains(query) || searchKey(unit.description).contains(query))
            out.append(unit);
    }
    return out;
}

QCoro::Task<> ServicesPanel::_load() {
    const auto alive = _life.watch();
    // With two quick reloads the serials are 1 and 2; when answer 1 arrives _loadSerial is 2, so
    // it is dropped and the second load alone clears _unitsLoading.
    const quint64 serial = ++_loadSerial;
    _unitsLoading = true;
    _unitsError.reset();
    _render();
    QList<ServiceUnit> result;
    std::exception_ptr failure;
    try {
        result = co_await _systemdService.list(_workspaceId, _serverId);
    } catch (...) {
        failure = std::current_exception();
    }
    // alive is tested first, because once the panel is destroyed _loadSerial may no longer be
    // read. The check comes before the failure is handled, so an outdated error is dropped as
    // well.
    if (!alive || serial != _loadSerial) co_return;
    _unitsLoading = false;
    if (failure) {
        try {
            // Rethrown to tell the types apart: an ApiException supplies its own message, while
            // anything else gets a general prefix and errorText.
            std::rethrow_exception(failure);
        } catch (const ApiException& e) {
            _unitsError = e.message;
        } catch (...) {
            _unitsError = QStringLiteral("加载失败：") + errorText(failure);
        }
        _render();
        co_return;
    }
    _units = std::move(result);
    // _render fills the rows itself only when it switches to the content view; on a reload with
    // the list already visible, the _renderRows call after it is what brings in the new units.
    _render();
    _renderRows();
}

void ServicesPanel::_render() {
    // The loading and error views appear only while there is no list; a reload with units present,
    // even one that fails, leaves the earlier rows on screen.
    const bool none = _units.isEmpty();
    if (_unitsLoading && none) {
        _views->setCurrentWidget(_loadingView);
        return;
    }
    if (_unitsError && none) {
        // Removes the view of an earlier failure, so the host holds one at a time; on the first
        // failure findChild returns null and delete does nothing.
        delete _errorHost->findChild<KitError*>();
        auto* view = new KitError(*_unitsError, [this] { _reload(); });
        view->setObjectName(QStringLiteral("servicesError"));
        _errorHost->layout()->addWidget(view);
        view->show();
        _views->setCurrentWidget(_errorHost);
        return;
    }
    _search->setPlaceholderText(hintFor(_units.size()));
    if (_views->currentWidget() != _content) _renderRows();
    _views->setCurrentWidget(_content);
}

void ServicesPanel::_renderRows() {
    const QList<ServiceUnit> shown = filtered(_units, _search->text());
    _unitList->setItems(shown);
    _listViews->setCurrentIndex(shown.isEmpty() ? 0 : 1);
}

QWidget* ServicesPanel::_unitRow(const ServiceUnit& unit) {
    auto* row = new UnitRow;
    row->setObjectName(QStringLiteral("unitRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 8, 8);
    line->setSpacing(10);
    const QColor color = stateColor(unit);
    // An active unit shows its finer sub-state, such as "RUNNING"; one that is not active shows
    // its main state, such as "FAILED".
    const QString state = (unit.isActive() ? unit.subState : unit.activeState).toUpper();
    auto* dot = new StateDot(color, state);
    dot->setObjectName(QStringLiteral("unitDot"));
    line->addWidget(dot);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const TextStyle mono = monoStyle(13, AppTheme::textPrimary());
    auto* name = new KitText(unit.name, mono.font, AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("unitName"));
    // Ignored drops the text's own width from the layout, so a long name cannot push the state
    // word and the button out of the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(name);
    if (!unit.description.isEmpty()) {
        auto* description = new KitText(unit.description, AppTheme::font(11.5), AppTheme::muted());
        description->setObjectName(QStringLiteral("unitDescription"));
        description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        texts->addWidget(description);
    }
    line->addLayout(texts, 1);

    QFont stateFont = AppTheme::font(10.5, QFont::Bold);
    stateFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    auto* word = new KitText(state, stateFont, color, Qt::AlignRight | Qt::AlignVCenter);
    word->setObjectName(QStringLiteral("unitState"));
    line->addWidget(word);

    auto* detail = new QToolButton(row);
    detail->setObjectName(QStringLiteral("unitDetail"));
    detail->setIcon(kitQIcon(KitIcon::Forward, AppTheme::textSecondary(), 16));
    detail->setIconSize(QSize(16, 16));
    detail->setToolTip(QStringLiteral("详情 / 控制 / 日志"));
    detail->setAccessibleName(QStringLiteral("详情 / 控制 / 日志"));
    detail->setAutoRaise(true);
    detail->setCursor(Qt::PointingHandCursor);
    // unit is captured by value, since the click comes at a time when the reference passed in may
    // no longer be valid.
    connect(detail, &QToolButton::clicked, this, [this, unit] { _showDetail(unit); });
    line->addWidget(detail);
    return row;
}

void ServicesPanel::_showDetail(const ServiceUnit& unit) {
    // Not awaited: the panel keeps no result of the dialog.
    spawn(showDialog(new ServiceDetailDialog(_workspaceId, _serverId, unit, this)));
}
