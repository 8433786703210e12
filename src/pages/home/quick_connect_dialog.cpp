/*
 * Covers the window with a dimmed barrier and a search panel, loads the servers of one workspace
 * and opens the chosen one on the page stack. The servers are filtered into _matches, which the
 * painted list and its accessibility rows read straight from the dialog instead of holding a copy.
 * So each change of the matches or the highlight has to be followed by _redraw, which picks the
 * view and refreshes the list. The keyboard focus stays in the query field, and an event filter
 * there turns the arrow keys into moves of the highlight.
 */
#include "pages/home/quick_connect_dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "core/api_client.h"
#include "core/snapshot_cache.h"
#include "pages/home/server_detail_push.h"
#include "services/workspace_service.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/page_stack.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"
#include "widgets/marked_text.h"

namespace {

// Plain black: the page behind is mostly the scaffold colour, which a barrier of that same
// colour would not darken at all.
QColor shade(qreal opacity) {
    return AppTheme::alpha(QColor(Qt::black), opacity);
}

}  // namespace

// ---- QuickConnectList ------------------------------------------------------------------------

// ---- what screen readers see of the list -----------------------------------------------------
//
// The rows are painted, not widgets, so the list tells assistive tools about them itself: one
// list item per row named by its painted text, the highlighted row selected and current.

namespace {

// Holds just the list and a row number and asks the list afresh on each call, so it survives
// changes of the matches. It turns invalid when its number passes the row count, and valid again
// when the matches grow back.
class RowAccessible : public QAccessibleInterface {
public:
    RowAccessible(QuickConnectList* list, int row) : _list(list), _row(row) {}

    bool isValid() const override { return _list && _row < _list->rowCount(); }
    // A row has no QObject behind it, so ListAccessible has to register the interface and find it
    // again by id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _list ? _list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(_list);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? _list->rowText(_row) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = _list->rowRect(_row);
        // rowRect gives viewport coordinates with the scroll offset already taken off; assistive
        // tools need screen coordinates.
        return QRect(_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        // Focus is reported from the highlight, because the list itself takes no keyboard focus.
        const bool current = isValid() && _list->currentRow() == _row;
        s.selected = current;
        s.focused = current;
        s.invisible = !isValid();
        return s;
    }

private:
    QPointer<QuickConnectList> _list;
    int _row;
};

// Creates row interfaces on demand and keeps their ids until it is destroyed, even when the
// matches shrink. Position i in _rows stands for row i.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QuickConnectList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return list()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        // Fills every gap up to the requested row to keep positions and row numbers equal: asking
        // an empty cache for row 4 creates rows 0 to 4.
        while (_rows.size() <= index) {
            auto* row = new RowAccessible(list(), int(_rows.size()));
            QAccessible::registerAccessibleInterface(row);
            _rows.append(QAccessible::uniqueId(row));
        }
        return QAccessible::accessibleInterface(_rows[index]);
    }
    // Finds just the rows that child() has already created; others give -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (qsizetype i = 0; i < _rows.size(); ++i)
            if (QAccessible::accessibleInterface(_rows[i]) == child) return int(i);
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const int row = list()->currentRow();
        return row >= 0 ? child(row) : nullptr;
    }
    ~ListAccessible() override {
        // Registered interfaces stay in Qt's accessibility cache until they are deleted by id, so
        // they have to be released here.
        for (const QAccessible::Id id : _rows) QAccessible::deleteAccessibleInterface(id);
    }

private:
    QuickConnectList* list() const { return static_cast<QuickConnectList*>(widget()); }
    mutable QList<QAccessible::Id> _rows;
};

// The class name check is what makes the cast valid. Null tells Qt to go on looking for another
// factory.
QAccessibleInterface* listAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QuickConnectList") && object && object->isWidgetType())
        return new ListAccessible(static_cast<QuickConnectList*>(object));
    return nullptr;
}

}  // namespace

QuickConnectList::QuickConnectList(QuickConnectDialog* owner, QWidget* parent)
    : QAbstractScrollArea(parent), _owner(owner), _scroll(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("quickConnectList"));
    // The static initialiser runs on the first construction alone, so later dialogs do not install
    // the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(listAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on the list must not take the focus from the query field, whose event filter handles
    // the arrow keys.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    _scroll->setDuration(120);
    _scroll->setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives the scroll bar, whose value is the one scroll offset that painting,
    // rowRect and rowAt use.
    connect(_scroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { verticalScrollBar()->setValue(v.toInt()); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
            [this] { viewport()->update(); });
}

// The range is the part of the content that does not fit: 500 px of rows and padding in a 400 px
// viewport give 0 to 100, and shorter content gives 0 to 0. setRange also pulls the current value
// back when a search shortens the list. It depends on the match count and the viewport height, so
// it runs on refresh and on resize.
void QuickConnectList::_updateRange() {
    const int rows = int(_owner->_matches.size());
    const int content = rows * QuickConnectDialog::rowHeight + 2 * QuickConnectDialog::listPadding;
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(QuickConnectDialog::rowHeight);
}

int QuickConnectList::rowCount() const {
    return int(_owner->_matches.size());
}

int QuickConnectList::currentRow() const {
    const std::optional<int> h = _owner->highlighted();
    return h ? *h : -1;
}

// Gives the painted name and address before eliding, with the host standing in when there is no
// IP. The row must lie within _matches; there is no check here.
QString QuickConnectList::rowText(int row) const {
    const Server& server = _owner->_matches[row];
    return MarkedText(server.name).text() + QStringLiteral(" ") +
           MarkedText(server.ip.value_or(server.host)).text();
}

// The range is updated first, so that the repaint and the accessible rectangles use a scroll
// offset that fits the new rows. The list's own accessible name follows the highlighted server and
// is empty when there is none.
void QuickConnectList::refresh() {
    _updateRange();
    const int current = currentRow();
    setAccessibleName(current >= 0 ? MarkedText(_owner->_matches[current].name).text() : QString());
    viewport()->update();
    // The rows may have changed all at once; the current one is announced as focused.
    if (QAccessible::isActive()) {
        QAccessibleEvent reset(this, QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&reset);
        if (current >= 0) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(current);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

// Clamps the target, so with a maximum of 100 an offset of 900 ends at 100. The running animation
// is stopped and started again from the present value, so repeated arrow keys carry on from where
// the list stands instead of jumping.
void QuickConnectList::scrollToOffset(int offset) {
    _target = std::clamp(offset, 0, verticalScrollBar()->maximum());
    _scroll->stop();
    _scroll->setStartValue(verticalScrollBar()->value());
    _scroll->setEndValue(_target);
    _scroll->start();
}

// The inverse of rowAt, in viewport coordinates. The 16 is the 8 px margin on both sides, which
// rowAt repeats in its hit test, so the two must change together.
QRect QuickConnectList::rowRect(int index) const {
    const int top = QuickConnectDialog::listPadding + index * QuickConnectDialog::rowHeight -
                    verticalScrollBar()->value();
    return {8, top, viewport()->width() - 16, QuickConnectDialog::rowHeight};
}

int QuickConnectList::rowAt(const QPoint& point) const {
    const int y = point.y() + verticalScrollBar()->value() - QuickConnectDialog::listPadding;
    // Tested before the division because integer division rounds towards zero: a y of -1 would
    // give index 0, and the top padding would count as the first row.
    if (y < 0) return -1;
    const int index = y / QuickConnectDialog::rowHeight;
    if (index >= _owner->_matches.size()) return -1;
    if (point.x() < 8 || point.x() >= viewport()->width() - 8) return -1;
    return index;
}

void QuickConnectList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _updateRange();
}

void QuickConnectList::mouseMoveEvent(QMouseEvent* event) {
    viewport()->setCursor(rowAt(event->position().toPoint()) >= 0 ? Qt::PointingHandCursor
                                                                  : Qt::ArrowCursor);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void QuickConnectList::mouseReleaseEvent(QMouseEvent* event) {
    // Other buttons count as no row and go to the base class, as do releases on the padding or the
    // side margins.
    const int row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    if (row < 0) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    // A copy, so nothing refers into _matches once _open closes the dialog that owns it.
    const Server server = _owner->_matches[row];
    _owner->_open(server);
}

void QuickConnectList::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QList<Server>& rows = _owner->_matches;
    const std::optional<int> highlighted = _owner->highlighted();
    const int scroll = verticalScrollBar()->value();
    // Skips the rows scrolled off the top. If rows were 40 px high with a padding of 8, a scroll
    // of 100 would give (100 - 8) / 40 = 2, since rows 0 and 1 end above the viewport. The max
    // covers a scroll smaller than the padding.
    const int first =
        std::max(0, (scroll - QuickConnectDialog::listPadding) / QuickConnectDialog::rowHeight);
    const QFont nameFont = AppTheme::font(13.5);
    const TextStyle mono = monoStyle(11.5, AppTheme::muted());
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF monoMetrics(mono.font);
    for (int i = first; i < rows.size(); ++i) {
        const QRect row = rowRect(i);
        // Rows run downwards, so the first one below the dirty area ends the loop; the next test
        // passes over those above it.
        if (row.top() > event->rect().bottom()) break;
        if (!row.intersects(event->rect())) continue;
        const Server& server = rows[i];
        if (highlighted && *highlighted == i) {
            p.setPen(QPen(AppTheme::alpha(AppTheme::teal(), 0.45), 1));
            p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.12));
            // The half-pixel inset centres the 1 px outline on whole pixels, so it is not smeared
            // across two.
            p.drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        }
        const QRectF inner = QRectF(row).adjusted(10, 0, -10, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(server.online ? AppTheme::green() : AppTheme::rose());
        p.drawEllipse(QPointF(inner.left() + 4, inner.center().y()), 4, 4);

        const MarkedText address(server.ip.value_or(server.host));
        // The address is sized first and takes at most half the row; the name gets the rest. With
        // an inner width of 400 and an address 250 wide, the address gets 200 and the name 400 -
        // 200 - 12 - 18 = 170.
        const qreal addressWidth =
            std::min(monoMetrics.horizontalAdvance(address.text()), inner.width() / 2);
        p.setFont(mono.font);
        p.setPen(AppTheme::muted());
        const QRectF addressRect(inner.right() - addressWidth, inner.top(), addressWidth,
                                 inner.height());
        // Eliding on the left keeps the end of the address readable.
        address.elided(monoMetrics, addressWidth, Qt::ElideLeft)
            .draw(p, addressRect, Qt::AlignRight | Qt::AlignVCenter);

        const QRectF nameRect(inner.left() + 18, inner.top(),
                              std::max<qreal>(0, addressRect.left() - 12 - inner.left() - 18),
                              inner.height());
        p.setFont(nameFont);
        p.setPen(AppTheme::textPrimary());
        MarkedText(server.name)
            .elided(nameMetrics, nameRect.width())
            .draw(p, nameRect, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// ---- QuickConnectDialog ----------------------------------------------------------------------

QCoro::Task<> showQuickConnectDialog(QWidget* context, QString workspaceId) {
    if (!context) co_return;
    if (auto* open = context->window()->findChild<QuickConnectDialog*>(QString(),
                                                                       Qt::FindDirectChildrenOnly);
        open && open->isVisible()) {
        open->raise();
        open->queryField()->setFocus();
        co_return;
    }
    co_await showDialog(new QuickConnectDialog(context, std::move(workspaceId)));
}

// Needs a context that is not null. The widgets are all built before _redraw and _load run, since
// both write to them.
QuickConnectDialog::QuickConnectDialog(QWidget* context, QString workspaceId)
    : QDialog(context->window()), _workspaceId(std::move(workspaceId)), _host(context->window()) {
    // A part of the window rather than a window of its own: the barrier dims exactly the
    // window it belongs to, on every platform and without a compositor.
    setWindowFlags(Qt::Widget);
    setObjectName(QStringLiteral("quickConnectDialog"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral("QDialog#quickConnectDialog { background: transparent; border: none; }"));
    _stack = PageStack::of(context);
    // Falls back to a stack found anywhere in the window. It may still be null, in which case
    // _open just closes the dialog.
    if (!_stack) _stack = _host->findChild<PageStack*>();

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("quickConnectPanel"));
    auto* column = new QVBoxLayout(_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* search = new QHBoxLayout;
    search->setContentsMargins(18, 14, 18, 14);
    search->setSpacing(10);
    search->addWidget(new KitIconView(KitIcon::Bolt, AppTheme::teal(), 18, _panel));
    _queryCtrl = new QLineEdit(_panel);
    _queryCtrl->setObjectName(QStringLiteral("quickConnectQuery"));
    _queryCtrl->setFrame(false);
    _queryCtrl->setPlaceholderText(QStringLiteral("输入服务器名称或 IP，回车打开…"));
    _queryCtrl->setFont(AppTheme::font(14));
    _queryCtrl->setStyleSheet(
        QStringLiteral("QLineEdit, QLineEdit:focus { background: transparent; border: none;"
                       " padding: 4px 0; }"));
    // The filter sees the arrow and Tab keys before the line edit or the focus chain can use them.
    _queryCtrl->installEventFilter(this);
    search->addWidget(_queryCtrl, 1);
    column->addLayout(search);
    column->addWidget(horizontalRule(AppTheme::alpha(AppTheme::outline(), 0.8), _panel));

    auto* body = new QWidget(_panel);
    _views = new QStackedLayout(body);
    _spinnerView = new QWidget(body);
    auto* spinnerBox = new QVBoxLayout(_spinnerView);
    spinnerBox->addStretch(1);
    spinnerBox->addWidget(new KitSpinner(24, 2.5, AppTheme::teal(), _spinnerView), 0,
                          Qt::AlignHCenter);
    spinnerBox->addStretch(1);
    _views->addWidget(_spinnerView);
    _emptyView =
        plainLabel(QStringLiteral("没有匹配的服务器"), 13, AppTheme::textSecondary(), body);
    _emptyView->setObjectName(QStringLiteral("quickConnectEmpty"));
    static_cast<QLabel*>(_emptyView)->setAlignment(Qt::AlignCenter);
    _views->addWidget(_emptyView);
    _list = new QuickConnectList(this, body);
    _views->addWidget(_list);
    column->addWidget(body, 1);
    column->addWidget(horizontalRule(AppTheme::alpha(AppTheme::outline(), 0.8), _panel));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(18, 10, 18, 10);
    footer->setSpacing(0);
    _count = plainLabel(QString(), 11.5, AppTheme::muted(), _panel);
    _count->setObjectName(QStringLiteral("quickConnectCount"));
    footer->addWidget(_count);
    footer->addSpacing(8);
    _offlineMark = plainLabel(QStringLiteral("离线快照"), 11.5, AppTheme::amber(), _panel);
    _offlineMark->setObjectName(QStringLiteral("quickConnectOffline"));
    footer->addWidget(_offlineMark);
    footer->addStretch(1);
    footer->addWidget(plainLabel(QStringLiteral("↑↓ 选择 · Enter 打开 · Esc 关闭"), 11.5,
                                 AppTheme::muted(), _panel));
    column->addLayout(footer);

    // Each edit moves the highlight back to the first match, so Enter after typing opens the top
    // row.
    connect(_queryCtrl, &QLineEdit::textChanged, this, [this] {
        _selected = 0;
        _computeMatches();
        _redraw();
    });
    // Enter does nothing while loading or without matches, as highlighted() is then empty.
    connect(_queryCtrl, &QLineEdit::returnPressed, this, [this] {
        if (const std::optional<int> h = highlighted()) _open(_matches[*h]);
    });

    // A child widget is not resized with its parent, so the dialog watches the window to keep
    // covering it.
    _host->installEventFilter(this);
    _place();
    _redraw();
    spawn(_load());
}

// Ending the life first makes a _load still waiting for its answer stop before it touches a
// member. The window may already be gone, hence the check.
QuickConnectDialog::~QuickConnectDialog() {
    _life.end();
    if (_host) _host->removeEventFilter(this);
}

// Ignores case and outer spaces in the query, so "  WEB " searches for "web", and a blank query
// matches every server. Host and IP are both tried although a row shows just one of them, so a
// server can match by a host the user does not see.
bool QuickConnectDialog::matchesQuery(const Server& server, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    return searchKey(server.name).contains(q) || searchKey(server.host).contains(q) ||
           searchKey(server.ip.value_or(QString())).contains(q);
}

// Clamps _selected to the matches there are, so callers can use the result as an index: 5 with
// three matches gives 2. Empty when nothing matches.
std::optional<int> QuickConnectDialog::highlighted() const {
    if (_matches.isEmpty()) return std::nullopt;
    return std::clamp(_selected, 0, int(_matches.size()) - 1);
}

QString QuickConnectDialog::footerText() const {
    return _count->text();
}

// Keeps the order of _servers and leaves _selected alone; the caller resets the highlight if
// needed and then calls _redraw.
void QuickConnectDialog::_computeMatches() {
    _matches.clear();
    for (const Server& server : std::as_const(_servers)) {
        if (matchesQuery(server, _queryCtrl->text())) _matches.append(server);
    }
}

// Fetches the servers and falls back to the stored snapshot on failure. The answer stays in locals
// until the dialog is known to be alive, because it may be destroyed during the wait.
QCoro::Task<> QuickConnectDialog::_load() {
    const auto alive = _life.watch();
    const QString ws = _workspaceId;
    QList<Server> servers;
    bool fetched = false;
    try {
        ServerService service(ApiClient::instance());
        servers = co_await service.list(ws);
        fetched = true;
    } catch (...) {
        // Never shown: the stored list stands in, or the empty view does.
    }
    // Must come before any use of a member after the wait, on the failed path as well as the
    // fetched one.
    if (!alive) co_return;
    if (fetched) {
        _servers = std::move(servers);
        _offline = false;
    } else {
        std::optional<CacheEntry<QList<Server>>> stored;
        try {
            stored = SnapshotCache::instance().loadServers(ws);
        } catch (...) {
        }
        _servers = stored ? stored->value : QList<Server>{};
        // The offline mark needs a snapshot that was really found. If reading it fails or there is
        // none, the list is empty and unmarked.
        _offline = stored.has_value();
    }
    _loading = false;
    // Applies whatever the user typed during loading, when there were no servers to filter yet.
    _computeMatches();
    _redraw();
}

// Loading takes precedence over the other views. Afterwards the footer shows matches over all
// servers, so 3 of 12 reads "3 / 12 台". The list is refreshed even when hidden, so its range and
// accessible rows never lag behind _matches.
void QuickConnectDialog::_redraw() {
    if (_loading) {
        _views->setCurrentWidget(_spinnerView);
        _count->setText(QStringLiteral("正在加载服务器…"));
    } else {
        _views->setCurrentWidget(_matches.isEmpty() ? _emptyView : static_cast<QWidget*>(_list));
        _count->setText(QStringLiteral("%1 / %2 台").arg(_matches.size()).arg(_servers.size()));
    }
    _offlineMark->setVisible(!_loading && _offline);
    _list->refresh();
}

void QuickConnectDialog::_move(int delta) {
    const int count = int(_matches.size());
    if (count == 0) return;
    // Wraps at both ends. With five matches, 4 and +1 give 0; from 0, -1 % 5 is -1 in C++, and
    // adding the count before the second remainder turns it into 4.
    _selected = ((_selected + delta) % count + count) % count;
    // Redrawing first brings the scroll range up to date, which scrollToOffset clamps against.
    _redraw();
    _ensureVisible();
}

// Scrolls the highlighted row to just below the top padding, even if it was already in view. Near
// the end of the list the clamp stops the scroll earlier.
void QuickConnectDialog::_ensureVisible() {
    if (_views->currentWidget() != _list) return;
    _list->scrollToOffset(_selected * rowHeight);
}

void QuickConnectDialog::_open(const Server& server) {
    // The stack and the workspace are this dialog's, whatever the home page shows meanwhile.
    const QPointer<PageStack> stack = _stack;
    const QString ws = _workspaceId;
    // The Enter path passes a reference into _matches, so the server is copied before accept()
    // closes the dialog. Nothing below that call uses a member.
    const Server chosen = server;
    accept();
    if (stack) pushServerDetail(stack, ws, chosen, PageTransition::fade(220));
}

// Covers the whole window and centres the panel in it, with margins that give way to a minimum
// size: a window 240 px high leaves 240 - 48 = 192, which is raised to 200. raise() puts the
// dialog back above its sibling widgets.
void QuickConnectDialog::_place() {
    if (!_host) return;
    setGeometry(_host->rect());
    const int height = std::min(panelMaxHeight, std::max(200, this->height() - 48));
    const int width = std::min(panelWidth, std::max(280, this->width() - 32));
    _panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
    raise();
}

// Repeats the arithmetic of _place for size changes that come by another way; keep the two in
// step.
void QuickConnectDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int height = std::min(panelMaxHeight, std::max(200, this->height() - 48));
    const int width = std::min(panelWidth, std::max(280, this->width() - 32));
    _panel->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

// Placing comes after the base class's own handling, so this geometry has the last word.
void QuickConnectDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    _place();
    _queryCtrl->setFocus(Qt::PopupFocusReason);
}

// Returning true keeps a key from the line edit. Enter and Esc pass through: Enter reaches
// returnPressed, and Esc goes on to QDialog, which rejects. The window's resize is only observed
// and still reaches the window.
bool QuickConnectDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        _place();
    } else if (watched == _queryCtrl && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down:
                _move(1);
                return true;
            case Qt::Key_Up:
                _move(-1);
                return true;
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
                // The focus stays here: nothing beneath the barrier is reachable.
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The dialog covers the window, so a press beside the panel lands here and dismisses it instead of
// reaching the page behind.
void QuickConnectDialog::mousePressEvent(QMouseEvent* event) {
    if (!_panel->geometry().contains(event->position().toPoint())) {
        event->accept();
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

// Paints the barrier, the shadow and the panel's surface itself, all from the geometry of _panel,
// whose children then appear on top.
void QuickConnectDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), shade(0.5));
    // The panel's shadow: 14 px down, a 32 px blur, built from fading rounded rects.
    const QRectF panel = QRectF(_panel->geometry());
    constexpr int layers = 12;
    p.setPen(Qt::NoPen);
    // Twelve overlapping rects, the largest first, reach from 16 px beyond the panel's edge down
    // to about 1.3 px. Each has an opacity of 0.45 / 12 = 0.0375, and they add up inwards to about
    // 0.37 where all overlap. The radius grows with the rect to keep the corners concentric.
    for (int i = layers; i >= 1; --i) {
        const qreal grow = 16.0 * i / layers;
        p.setBrush(shade(0.45 / layers));
        p.drawRoundedRect(panel.translated(0, 14).adjusted(-grow, -grow, grow, grow), 16 + grow,
                          16 + grow);
    }
    p.setPen(QPen(AppTheme::outline(), 1));
    p.setBrush(AppTheme::raisedSurface());
    // Drawn last, so the surface lies over the middle of the shadow.
    p.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
