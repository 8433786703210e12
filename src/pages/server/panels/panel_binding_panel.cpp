/*
 * Shows the panel bindings of one server as cards and runs the list, test, overview, delete and
 * edit actions behind them as coroutines. A button click spawns a coroutine, which asks the
 * service or opens a dialog and, when the stored data may have changed, awaits _load() for a new
 * list. _load() updates _bindings, _loading and _error, and _render() derives the visible page
 * from those three alone. _busyId is separate state: it locks the buttons of the card whose
 * request is running. The panel can go away during any wait, so each coroutine takes a watch on
 * _life first and tests it before touching members again.
 */
#include "pages/server/panels/panel_binding_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/server/panels/panel_binding_dialog.h"
#include "pages/server/panels/panel_labels.h"
#include "pages/server/panels/panel_overview_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit_display.h"
#include "widgets/kit_icons.h"
#include "widgets/kit_states.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace {

// Rethrows the stored exception just to sort it by type, since an exception_ptr cannot be
// inspected directly. The pointer must not be null, as std::rethrow_exception requires; _load()
// calls this only after it has found a failure.
bool isApiFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The key of a card: the kit's key, struck through when no key is stored.
class KeyGlyph : public QWidget {
public:
    // The state is fixed for the life of the widget. The accessible name says in words what colour
    // and stroke tell the eye.
    explicit KeyGlyph(bool configured) : _configured(configured) {
        setFixedSize(13, 13);
        setAccessibleName(configured ? QStringLiteral("密钥已配置") : QStringLiteral("密钥未配置"));
    }
    QColor color() const { return _configured ? AppTheme::green() : AppTheme::amber(); }
    bool struck() const { return !_configured; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(p, QRectF(rect()), KitIcon::Key, color());
        if (_configured) return;
        // The stroke runs from (1.5, 1.5) to (11.5, 11.5) in the 13-pixel square. Its round caps
        // add half the pen width, 0.8, so the ends stay inside the widget and are not clipped.
        p.setPen(QPen(color(), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(1.5, 1.5), QPointF(width() - 1.5, height() - 1.5));
    }

private:
    bool _configured;
};

// The 34-pixel tile at the left of a card.
class ServerTile : public QWidget {
public:
    ServerTile() { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.12));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        // The 18-pixel icon is centred in the 34-pixel tile: (34 - 18) / 2 = 8 on each side.
        paintKitIcon(p, QRectF(8, 8, 18, 18), KitIcon::Server, AppTheme::teal());
    }
};

// A card's small outlined action: icon and label in the light text colour unless given one.
// Its style sheet is set once it has its parent: moved to another, a widget with a sheet of its
// own reads that sheet again.
QPushButton* actionButton(KitIcon icon, const QString& label, const QString& name, QWidget* parent,
                          std::optional<QColor> color = std::nullopt) {
    const QColor ink = color.value_or(AppTheme::textPrimary());
    auto* button = new QPushButton(kitQIcon(icon, ink, 15), label, parent);
    // The object name is more than a label for tests or styles: _applyBusy() finds the card's
    // buttons by it.
    button->setObjectName(name);
    button->setIconSize(QSize(15, 15));
    button->setCursor(Qt::PointingHandCursor);
    // Inside a dialog an auto-default button would answer the Enter key; this one reacts only when
    // it is activated itself.
    button->setAutoDefault(false);
    // Each arg() call fills the lowest markers still left, so the order of the calls matters: the
    // first takes %1 to %3, the second the font size at %4, the third %5 to %7. %1 stands twice,
    // so the disabled button keeps the normal background and only its text fades.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 8px; padding: 5px 10px; font-size: %4pt;"
                       " font-weight: 500; }"
                       "QPushButton:hover { border-color: %5; }"
                       "QPushButton:pressed { background-color: %6; }"
                       "QPushButton:disabled { background-color: %1; color: %7; }")
            .arg(AppTheme::css(AppTheme::raisedSurface()), AppTheme::css(ink),
                 AppTheme::css(AppTheme::outline()))
            .arg(AppTheme::pointsFromPixels(12.5))
            .arg(AppTheme::css(AppTheme::alpha(ink, 0.45)),
                 AppTheme::css(AppTheme::alpha(ink, 0.10)),
                 AppTheme::css(AppTheme::alpha(ink, 0.35))));
    return button;
}

}  // namespace

// ---- PanelBindingPanel -----------------------------------------------------------------------

PanelBindingPanel::PanelBindingPanel(QString workspaceId, QString serverId, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _service(ApiClient::instance()) {
    // The header must be built before the content: _buildContent() ends with _render(), which
    // already uses the _refresh button made in _header(). The first load comes last because it
    // renders too and needs both.
    setObjectName(QStringLiteral("panelBindingPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header());
    _buildContent();
    column->addWidget(_views, 1);
    spawn(_load());
}

// Ends the life that the coroutines watch, so one that resumes after this returns without reaching
// into the destroyed panel.
PanelBindingPanel::~PanelBindingPanel() {
    _life.end();
}

QWidget* PanelBindingPanel::_header() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("panelHeader"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(10);
    row->addWidget(new KitIconView(KitIcon::Hub, AppTheme::teal(), 18, bar));
    auto* intro = plainLabel(
        QStringLiteral("把这台机器上的宝塔 / aaPanel 只读接进来：先测后存，密钥不回传明文。"), 12.5,
        AppTheme::textSecondary(), bar);
    intro->setObjectName(QStringLiteral("panelIntro"));
    intro->setWordWrap(true);
    // The intro takes all spare width, which pushes the two buttons to the right edge and lets the
    // text wrap in a narrow tab.
    row->addWidget(intro, 1);

    _refresh =
        new QPushButton(kitQIcon(KitIcon::Refresh, AppTheme::textSecondary(), 18), QString(), bar);
    _refresh->setObjectName(QStringLiteral("panelRefresh"));
    _refresh->setProperty("kind", QStringLiteral("text"));
    _refresh->setIconSize(QSize(18, 18));
    _refresh->setToolTip(QStringLiteral("刷新"));
    _refresh->setAccessibleName(QStringLiteral("刷新"));
    _refresh->setCursor(Qt::PointingHandCursor);
    _refresh->setAutoDefault(false);
    // _render() disables this button while a load runs, so a click cannot start a second one. The
    // card actions call _load() themselves, though, so loads can still overlap.
    connect(_refresh, &QPushButton::clicked, this, [this] { spawn(_load()); });
    row->addWidget(_refresh);

    auto* create = new QPushButton(kitQIcon(KitIcon::Add, AppTheme::inkOnTeal(), 16),
                                   QStringLiteral("新建绑定"), bar);
    create->setObjectName(QStringLiteral("panelCreate"));
    create->setIconSize(QSize(16, 16));
    create->setCursor(Qt::PointingHandCursor);
    create->setAutoDefault(false);
    // Passing no binding makes the dialog create one instead of editing.
    connect(create, &QPushButton::clicked, this, [this] { spawn(_edit(std::nullopt)); });
    row->addWidget(create);
    return bar;
}

// Builds the four pages, of which _render() shows one at a time: loading, error, empty and list.
// The pages are made without a parent because the stacked widget takes them over when they are
// added. The error page starts as an empty host, since its view depends on a message not known
// yet.
void PanelBindingPanel::_buildContent() {
    _views = new QStackedWidget(this);

    _loadingView = new QWidget;
    _loadingView->setObjectName(QStringLiteral("panelLoading"));
    auto* spinColumn = new QVBoxLayout(_loadingView);
    spinColumn->addStretch(1);
    spinColumn->addWidget(new KitSpinner(28, 2.5, AppTheme::teal(), _loadingView), 0,
                          Qt::AlignHCenter);
    spinColumn->addStretch(1);
    _views->addWidget(_loadingView);

    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("panelErrorHost"));
    auto* errorColumn = new QVBoxLayout(_errorHost);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    _views->addWidget(_errorHost);

    _emptyView =
        new KitEmpty(KitIcon::Hub, QStringLiteral("还没有绑定面板"),
                     QStringLiteral("宝塔 / aaPanel 需要在面板里开启「API 接口」并放行 IP"));
    _emptyView->setObjectName(QStringLiteral("panelEmpty"));
    _views->addWidget(_emptyView);

    _listView = new QScrollArea;
    _listView->setObjectName(QStringLiteral("panelList"));
    // The card column follows the width of the viewport. With the horizontal scroll bar off,
    // anything wider would be cut off with no way to reach it.
    _listView->setWidgetResizable(true);
    _listView->setFrameShape(QFrame::NoFrame);
    _listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("panelCards"));
    auto* cardColumn = new QVBoxLayout(list);
    cardColumn->setContentsMargins(18, 0, 18, 18);
    cardColumn->setSpacing(0);
    // The three functions give a binding's identity, tell whether two records are equal, and build
    // the card. Identity and equality are separate so that an edited binding, with the same id but
    // other content, can be told from a new one.
    _cardList = new LazyCards<PanelBinding>(
        [](const PanelBinding& b) { return b.id; },
        [](const PanelBinding& a, const PanelBinding& b) { return a == b; },
        [this](const PanelBinding& b) { return _bindingCard(b); });
    _cardList->setSpacing(12);
    // The busy state is not part of the binding record, so comparing records cannot notice a
    // change in it; this hook lets the list bring a card up to date with _busyId.
    _cardList->setRefresh([this](QWidget* card, const PanelBinding& b) { _applyBusy(card, b); });
    cardColumn->addWidget(_cardList);
    // Keeps a short list at the top instead of spreading the cards over the height.
    cardColumn->addStretch(1);
    _listView->setWidget(list);
    _views->addWidget(_listView);

    // _loading starts true and _bindings empty, so this first call selects the loading page.
    _render();
}

// Picks the page in order of priority. Existing cards win over everything, so a reload or a failed
// one does not take them off the screen; the spinner and the error page appear only while there
// are no bindings. The empty page therefore means a load that succeeded with nothing in it.
void PanelBindingPanel::_render() {
    _refresh->setEnabled(!_loading);
    if (!_bindings.isEmpty()) {
        _views->setCurrentWidget(_listView);
    } else if (_loading) {
        _views->setCurrentWidget(_loadingView);
    } else if (_error) {
        // Made anew for each failure: the kit's error view shows one message for its life.
        if (!_errorView || static_cast<KitError*>(_errorView)->message() != *_error) {
            // Deletion waits for the event loop, because the retry callback belongs to this view
            // and may still be on the call stack.
            if (_errorView) _errorView->deleteLater();
            auto* view = new KitError(
                *_error, [this] { spawn(_load()); }, _errorHost);
            view->setObjectName(QStringLiteral("panelError"));
            _errorHost->layout()->addWidget(view);
            _errorView = view;
        }
        _views->setCurrentWidget(_errorHost);
    } else {
        _views->setCurrentWidget(_emptyView);
    }
}

// Only cards already built are visited; one built later gets its state at the end of
// _bindingCard(). Items and cards share the same index, so each card is matched with its own
// record.
void PanelBindingPanel::_applyBusy() {
    const QList<PanelBinding>& shown = _cardList->items();
    for (int index : _cardList->builtIndexes()) _applyBusy(_cardList->cardAt(index), shown[index]);
}

// Expects a card from _bindingCard(): the children are looked up by object name and used without a
// null check, so renaming one there means renaming it here as well.
void PanelBindingPanel::_applyBusy(QWidget* card, const PanelBinding& binding) const {
    // With no busy id the comparison is false for every binding, which leaves all cards enabled.
    const bool busy = _busyId == binding.id;
    card->findChild<QWidget*>(QStringLiteral("bindingSpinner"))->setVisible(busy);
    for (const char* action : {"bindingTest", "bindingOverview", "bindingEdit", "bindingDelete"})
        card->findChild<QWidget*>(QLatin1String(action))->setEnabled(!busy);
}

// Pass nullopt to release the card. The cards are updated at once, without a reload or a new page
// choice.
void PanelBindingPanel::_setBusy(std::optional<QString> id) {
    _busyId = std::move(id);
    _applyBusy();
}

QWidget* PanelBindingPanel::_bindingCard(const PanelBinding& binding) {
    // Made from the frame inwards, each layout in place before its widgets: a widget moved
    // into a parent has the theme's style sheet matched anew, with all its children, so a
    // card put together from loose parts paid for that once per level.
    auto* frame = new KitCard(nullptr);
    auto* body = new QWidget(frame);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    top->addWidget(new ServerTile, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    top->addLayout(lines, 1);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* first = new QHBoxLayout;
    lines->addLayout(first);
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(8);
    auto* name = new KitText(panelDisplayName(binding), AppTheme::font(14.5, QFont::DemiBold),
                             AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("bindingName"));
    // The name keeps its natural width and the stretch at the end of the row takes the rest, so
    // the pills sit right beside the name.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    first->addWidget(name, 0);
    auto* adapter = new KitPill(panelAdapterLabel(binding.adapter), AppTheme::blue());
    adapter->setObjectName(QStringLiteral("bindingAdapter"));
    first->addWidget(adapter);
    if (!binding.enabled) {
        auto* off = new KitPill(QStringLiteral("已停用"), AppTheme::muted());
        off->setObjectName(QStringLiteral("bindingDisabled"));
        first->addWidget(off);
    }
    first->addStretch(1);
    const TextStyle mono = monoStyle(11.5, AppTheme::muted());
    auto* url = new KitText(binding.panelUrl, mono.font, AppTheme::muted());
    url->setObjectName(QStringLiteral("bindingUrl"));
    // Ignoring the size hint keeps a long address from setting the minimum width of the card; the
    // text gets whatever width the column has.
    url->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    lines->addWidget(url);

    auto* status =
        new KitPill(panelStatusText(binding.lastStatus), panelStatusColor(binding.lastStatus));
    status->setObjectName(QStringLiteral("bindingStatus"));
    top->addWidget(status, 0, Qt::AlignTop);
    auto* spinner = new KitSpinner(15, 2, AppTheme::teal());
    spinner->setObjectName(QStringLiteral("bindingSpinner"));
    spinner->setFixedSize(15, 15);
    // Hidden explicitly, because otherwise showing the card would show the spinner along with its
    // other children.
    spinner->hide();
    top->addWidget(spinner, 0, Qt::AlignTop);

    auto* keyRow = new QHBoxLayout;
    outer->addLayout(keyRow);
    keyRow->setContentsMargins(0, 0, 0, 0);
    keyRow->setSpacing(6);
    auto* glyph = new KeyGlyph(binding.apiKeyConfigured);
    glyph->setObjectName(QStringLiteral("bindingKeyIcon"));
    keyRow->addWidget(glyph);
    auto* key = plainLabel(keyText(binding), 11.5, AppTheme::textSecondary(), body);
    key->setObjectName(QStringLiteral("bindingKey"));
    keyRow->addWidget(key);
    if (binding.lastCheckedAt) {
        keyRow->addSpacing(10);
        auto* checked = plainLabel(
            QStringLiteral("上次检查 ") + formatStamp(Json(binding.lastCheckedAt->toStdString())),
            11, AppTheme::muted(), body);
        checked->setObjectName(QStringLiteral("bindingChecked"));
        keyRow->addWidget(checked);
    }
    keyRow->addStretch(1);

    // A missing message and an empty one are treated alike, so neither leaves a blank row in the
    // card.
    if (binding.errorMsg && !binding.errorMsg->isEmpty()) {
        auto* error = plainLabel(*binding.errorMsg, 11.5, AppTheme::rose(), body);
        error->setObjectName(QStringLiteral("bindingError"));
        error->setWordWrap(true);
        outer->addWidget(error);
    }

    auto* actions = new QHBoxLayout;
    outer->addLayout(actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    QPushButton* test =
        actionButton(KitIcon::Bolt, QStringLiteral("重测"), QStringLiteral("bindingTest"), body);
    QPushButton* overview = actionButton(KitIcon::Chart, QStringLiteral("概览"),
                                         QStringLiteral("bindingOverview"), body);
    QPushButton* edit =
        actionButton(KitIcon::Edit, QStringLiteral("编辑"), QStringLiteral("bindingEdit"), body);
    QPushButton* remove = actionButton(KitIcon::Delete, QStringLiteral("删除"),
                                       QStringLiteral("bindingDelete"), body, AppTheme::rose());
    // Each handler holds its own copy of the binding, and the coroutines take theirs by value.
    // This matters because a reload may delete the card, and the handler with it, while the
    // coroutine still needs the record.
    connect(test, &QPushButton::clicked, this, [this, binding] { spawn(_test(binding)); });
    connect(overview, &QPushButton::clicked, this, [this, binding] { spawn(_overview(binding)); });
    connect(edit, &QPushButton::clicked, this, [this, binding] { spawn(_edit(binding)); });
    connect(remove, &QPushButton::clicked, this, [this, binding] { spawn(_remove(binding)); });
    actions->addWidget(test);
    actions->addWidget(overview);
    actions->addWidget(edit);
    actions->addStretch(1);
    actions->addWidget(remove);

    frame->setChild(body);
    frame->setObjectName(QStringLiteral("bindingCard"));
    frame->setAccessibleName(panelDisplayName(binding));
    // A card can be built while its binding's request is running, for instance when scrolled into
    // view, so it must start in the right state. This has to follow the creation of the spinner
    // and all four buttons, which it looks up.
    _applyBusy(frame, binding);
    return frame;
}

void PanelBindingPanel::_toast(const QString& text) {
    showSnack(this, text, toastMs, SnackTone::normal);
}

// ---- requests --------------------------------------------------------------------------------

QCoro::Task<> PanelBindingPanel::_load() {
    // Takes its number before the first wait, so a later call makes this one outdated. A failed
    // load sets _error but leaves _bindings as they were.
    const auto alive = _life.watch();
    const quint64 serial = ++_loadSerial;
    _loading = true;
    _error.reset();
    _render();
    QList<PanelBinding> received;
    std::exception_ptr failure;
    try {
        auto list = _service.list(_workspaceId, _serverId);
        received = co_await std::move(list);
    } catch (...) {
        // The exception is kept instead of handled here, so that one check below guards success
        // and failure alike before the panel is touched.
        failure = std::current_exception();
    }
    // The life test must come first, as _loadSerial belongs to the panel. For example, load 1 is
    // waiting when a delete starts load 2: answer 1 finds 1 != 2 and leaves, not even clearing
    // _loading, because load 2 is still under way.
    if (!alive || serial != _loadSerial) co_return;
    _loading = false;
    if (failure) {
        // An API failure is shown with its own text; any other exception gets a prefix saying that
        // loading failed.
        _error = isApiFailure(failure) ? errorText(failure)
                                       : QStringLiteral("加载失败：") + errorText(failure);
    } else {
        _bindings = std::move(received);
        // The card list gets the same list that _render() checks for emptiness, so page and cards
        // agree.
        _cardList->setItems(_bindings);
    }
    _render();
}

QCoro::Task<> PanelBindingPanel::_test(PanelBinding binding) {
    // Retests the stored connection. The card stays busy through the reload as well, so its
    // buttons come back only once the new list has been handled.
    const auto alive = _life.watch();
    _setBusy(binding.id);
    std::optional<PanelTestResult> result;
    std::exception_ptr failure;
    try {
        auto test = _service.testStored(_workspaceId, _serverId, binding.id);
        PanelTestResult answer = co_await std::move(test);
        result.emplace(std::move(answer));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _toast(QStringLiteral("测试失败：") + errorText(failure));
    } else {
        // Without a failure the result has been set, so reading it is valid. This branch means the
        // request was answered; what the test found is in the text made from the result.
        _toast(panelStoredTestText(*result));
        co_await _load();
        // Tested again because the reload was another wait. _load() returns quietly when the panel
        // is gone, so its return alone says nothing about that.
        if (!alive) co_return;
    }
    _setBusy(std::nullopt);
}

QCoro::Task<> PanelBindingPanel::_overview(PanelBinding binding) {
    // Fetches first and opens the dialog only with an answer in hand; a failure ends in a message
    // and no dialog. The card stays busy while the dialog is open and during the reload after it.
    const auto alive = _life.watch();
    _setBusy(binding.id);
    std::optional<PanelOverview> overview;
    std::exception_ptr failure;
    try {
        auto fetch = _service.overview(_workspaceId, _serverId, binding.id);
        PanelOverview answer = co_await std::move(fetch);
        overview.emplace(std::move(answer));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _toast(QStringLiteral("取概览失败：") + errorText(failure));
    } else {
        auto shown = showDialog(new PanelOverviewDialog(binding, *overview, this));
        co_await std::move(shown);
        if (!alive) co_return;
        co_await _load();
        if (!alive) co_return;
    }
    _setBusy(std::nullopt);
}

QCoro::Task<> PanelBindingPanel::_remove(PanelBinding binding) {
    const auto alive = _life.watch();
    const QString question = QStringLiteral("确定删除「") + panelDisplayName(binding) +
                             QStringLiteral("」吗？只是解除 Corvane 这边的绑定，不会动面板本身。");
    auto ask =
        confirmAction(this, QStringLiteral("删除绑定"), question, QStringLiteral("删除"), true);
    const bool confirmed = co_await std::move(ask);
    // The card is marked busy only after the user agrees, so a refusal has nothing to undo.
    if (!alive || !confirmed) co_return;
    _setBusy(binding.id);
    std::exception_ptr failure;
    try {
        auto remove = _service.remove(_workspaceId, _serverId, binding.id);
        co_await std::move(remove);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _toast(QStringLiteral("删除失败：") + errorText(failure));
    } else {
        _toast(QStringLiteral("已删除"));
        // The card goes by way of the new list, not by removing it here. If it was the last one,
        // the list comes back empty and _render() switches to the empty page.
        co_await _load();
        if (!alive) co_return;
    }
    _setBusy(std::nullopt);
}

QCoro::Task<> PanelBindingPanel::_edit(std::optional<PanelBinding> binding) {
    // Serves both creating and editing, depending on whether a binding is given. No card is marked
    // busy, since the dialog sends the requests itself.
    const auto alive = _life.watch();
    auto* dialog = new PanelBindingDialog(_workspaceId, _serverId, std::move(binding), this);
    auto shown = showDialog(dialog);
    co_await std::move(shown);
    // The dialog has the panel as its parent, so its answer may be read only once the panel is
    // known to be alive.
    if (!alive) co_return;
    // An empty answer and false both differ from true, so closing or cancelling skips the reload
    // and only a successful save fetches the list again.
    if (dialog->answer() != true) co_return;
    co_await _load();
}
