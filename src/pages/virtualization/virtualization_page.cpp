/*
 * Runs the virtualization page: a list of platform bindings on the left, and the selected
 * binding's inventory or audit trail on the right. Coroutines fetch the data, store it in members
 * and call the render functions, which rebuild widgets from those members; callbacks from the
 * widgets start the next coroutine. Since the page can be closed or the selection changed during
 * any await, each coroutine checks a life watch before touching members again, and the loads
 * compare serial numbers to drop outdated answers. Power and adoption go through a confirming
 * dialog and, on success, reload the list and the detail.
 */
#include "pages/virtualization/virtualization_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/virtualization/adopt_dialog.h"
#include "pages/virtualization/audit_view.h"
#include "pages/virtualization/binding_card.h"
#include "pages/virtualization/inventory_view.h"
#include "pages/virtualization/power_result_dialog.h"
#include "pages/virtualization/virtual_labels.h"
#include "pages/virtualization/virtual_widgets.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/dialogs.h"
#include "widgets/kit_controls.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"
#include "widgets/snack_bar.h"

namespace {

// The header's mark: a rounded teal-to-blue square with the cloud glyph.
class CloudMark : public QWidget {
public:
    CloudMark() { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, AppTheme::teal());
        fill.setColorAt(1, AppTheme::blue());
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // A 16 pixel glyph with 7 pixels on each side fills the fixed 30 pixel square.
        paintKitIcon(p, QRectF(7, 7, 16, 16), KitIcon::Cloud, AppTheme::inkOnTeal());
    }
};

// Takes a replaced view out of sight at once and deletes it later: it may be the very widget
// whose click is being handled.
void retire(QWidget* widget) {
    if (!widget) return;
    // Hiding comes first so that the widget does not linger on screen as a window of its own once
    // it has no parent. Detaching also takes it out of its layout and out of reach of findChild,
    // so the replacement can use the same object name at once.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Puts the scroll position back once the new content has been laid out.
void restoreScroll(QScrollArea* area, int value) {
    if (!area || value <= 0) return;
    // Before layout the scroll bar has no range yet and would clamp the value to 0, so the call
    // waits for the event loop. With the area as context object, the callback is dropped if the
    // area is deleted first.
    QTimer::singleShot(0, area, [area, value] { area->verticalScrollBar()->setValue(value); });
}

}  // namespace

VirtualizationPage::VirtualizationPage(QString workspaceId, QWidget* parent)
    : QWidget(parent), _workspaceId(std::move(workspaceId)), _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("VirtualizationPage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("bindingList"));
    list->setFixedWidth(292);
    fillBackground(list, AppTheme::scaffold());
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    // The toolbar gets a slot of its own because it is rebuilt on each list render, even when the
    // cards below are kept.
    _listToolbarSlot = new QWidget;
    auto* slotLayout = new QVBoxLayout(_listToolbarSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(_listToolbarSlot);
    _listBody = new QVBoxLayout;
    _listBody->setContentsMargins(0, 0, 0, 0);
    listColumn->addLayout(_listBody, 1);
    row->addWidget(list);

    auto* divider = new QWidget;
    divider->setFixedWidth(1);
    fillBackground(divider, AppTheme::outline());
    row->addWidget(divider);

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detailPane"));
    _detailLayout = new QVBoxLayout(detail);
    _detailLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detail, 1);

    // The first render works on empty members and gives both panes their content; the load then
    // redraws the list with its waiting view before it suspends.
    _render();
    spawn(_loadBindings());
}

VirtualizationPage::~VirtualizationPage() {
    // Coroutines may still be suspended when the page goes away. Ending the watch makes their
    // check after resuming fail, so they return without using the destroyed members.
    _life.end();
}

bool VirtualizationPage::isBusy(const QString& bindingId, const QString& platformId) const {
    return _busy.contains(_busyKey(bindingId, platformId));
}

// The separator also keeps the two parts distinct: ids "ab" and "c" give another key than "a" and
// "bc", which plain joining would confuse.
QString VirtualizationPage::_busyKey(const QString& bindingId, const QString& platformId) {
    // Two platforms may well use the same machine ids.
    return bindingId + QChar(0x1F) + platformId;
}

// The pointer leads into _bindings and is valid only until a load replaces that list. Coroutines
// therefore copy the id out of it before their first await.
const VirtualBinding* VirtualizationPage::_selected() const {
    if (!_selectedId) return nullptr;
    for (const VirtualBinding& b : _bindings)
        if (b.id == *_selectedId) return &b;
    return nullptr;
}

void VirtualizationPage::_snack(const QString& text, const QColor& color) {
    showSnack(this, text, SnackBarHost::defaultDurationMs, SnackTone::normal, color);
}

void VirtualizationPage::_setSelection(const std::optional<QString>& id) {
    // Selecting the same binding again keeps its inventory and audit records, so a reload can
    // leave them on view until fresh ones arrive.
    if (id == _selectedId) return;
    _selectedId = id;
    _inventory.reset();
    _auditRecords.clear();
    _detailError.reset();
    // A load still under way belongs to the binding selected before.
    _loadingDetail = false;
    // Raising the serial makes a running _loadDetail fail its own check when it resumes, so it
    // stores nothing for the new selection.
    ++_detailSerial;
}

// ---- loading ---------------------------------------------------------------------------------

QCoro::Task<> VirtualizationPage::_loadBindings(std::optional<QString> preferId) {
    // Fetches the list, settles the selection and then loads the detail of whatever is selected.
    // Callers that await it also wait for that detail, which the actions rely on to show fresh
    // data before they finish.
    const auto alive = _life.watch();
    const quint64 serial = ++_bindingsStarted;
    // Loads can overlap, so a count is kept where a flag would be cleared by the first one to
    // finish.
    ++_bindingLoads;
    _bindingsError.reset();
    _renderList();
    QList<VirtualBinding> list;
    std::exception_ptr failure;
    try {
        auto fetch = _service.bindings(_workspaceId);
        list = co_await std::move(fetch);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    --_bindingLoads;
    // A list asked for later has already been shown: this older one must not replace it.
    if (serial < _bindingsApplied) {
        _renderList();
        co_return;
    }
    // The bindings already held and the selection survive a failed load; _renderList shows the
    // error view only when there are no cards.
    if (failure) {
        _bindingsError = QStringLiteral("加载虚拟化平台失败：") + errorText(failure);
        _renderList();
        co_return;
    }
    _bindingsApplied = serial;
    // The preferred id comes first, then the current selection. If that one is missing from the
    // new list, the first entry is taken: with A and B listed, a preferred C leads to A. An empty
    // list leaves nothing selected.
    std::optional<QString> candidate = preferId ? preferId : _selectedId;
    if (candidate) {
        bool listed = false;
        for (const VirtualBinding& b : list) listed = listed || b.id == *candidate;
        if (!listed) candidate.reset();
    }
    if (!candidate && !list.isEmpty()) candidate = list.first().id;
    // The list must be in place before rendering, because _selected looks the chosen id up in it.
    // The dirty flag tells _renderList to pass the new records to the cards and not merely re-mark
    // them.
    _bindings = std::move(list);
    _listDirty = true;
    _setSelection(candidate);
    _render();
    if (candidate) {
        auto detail = _loadDetail(*candidate);
        co_await std::move(detail);
    }
}

// Loads inventory and audit trail one after the other and publishes them together. The id is taken
// by value because the record it came from may be replaced while the request is under way.
QCoro::Task<> VirtualizationPage::_loadDetail(QString id) {
    const auto alive = _life.watch();
    const quint64 serial = ++_detailSerial;
    _loadingDetail = true;
    _detailError.reset();
    _renderDetail();
    std::optional<VirtualInventory> inventory;
    std::exception_ptr failure;
    try {
        auto fetch = _service.inventory(_workspaceId, id);
        VirtualInventory got = co_await std::move(fetch);
        inventory.emplace(std::move(got));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // The answer counts only if no later load or change of selection has happened since. An
    // outdated failure is dropped just as silently as an outdated success.
    const auto current = [&] { return serial == _detailSerial && _selectedId == id; };
    if (failure) {
        if (!current()) co_return;
        _loadingDetail = false;
        _detailError = QStringLiteral("读取平台清单失败：") + errorText(failure);
        _renderDetail();
        co_return;
    }
    // Without the audit trail the inventory still shows; the audit tab shows its empty view.
    QList<VirtualActionRecord> records;
    try {
        auto fetch = _service.actions(_workspaceId, id);
        records = co_await std::move(fetch);
    } catch (...) {
        records.clear();
    }
    // The life check has to stand first: current() reads members of the page, which must not be
    // touched once it is gone.
    if (!alive || !current()) co_return;
    _inventory = std::move(inventory);
    _auditRecords = std::move(records);
    _loadingDetail = false;
    _renderDetail();
}

void VirtualizationPage::_select(const VirtualBinding& binding) {
    // A click on the card already selected does nothing; the refresh button is the way to reload
    // it.
    if (_selectedId && binding.id == *_selectedId) return;
    // The selection is changed and drawn before the load starts, so the old binding's inventory
    // disappears at once and not only when the new answer arrives.
    _setSelection(binding.id);
    _render();
    spawn(_loadDetail(binding.id));
}

// ---- actions ---------------------------------------------------------------------------------

QCoro::Task<> VirtualizationPage::_test() {
    const VirtualBinding* selected = _selected();
    // One test at a time for the whole page, not per binding: _testing also changes the button's
    // text and removes its handler.
    if (!selected || _testing) co_return;
    const QString id = selected->id;
    const auto alive = _life.watch();
    _testing = true;
    _renderDetail();
    bool passed = false;
    std::exception_ptr failure;
    try {
        auto asking = _service.test(_workspaceId, id);
        passed = co_await std::move(asking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // An exception means the test gave no answer; false is an answer, namely that the platform did
    // not pass. Both answers are followed by a reload, since the binding's record may have changed
    // with the test, while an exception leaves the shown data alone.
    if (failure) {
        _snack(QStringLiteral("连接测试失败：") + errorText(failure), AppTheme::rose());
    } else {
        _snack(passed ? QStringLiteral("连接测试通过") : QStringLiteral("连接测试未通过"),
               passed ? AppTheme::green() : AppTheme::amber());
        auto reload = _loadBindings(id);
        co_await std::move(reload);
        if (!alive) co_return;
    }
    // Cleared only after the reload, so the button stays inert until the new state is on screen.
    _testing = false;
    _renderDetail();
}

QCoro::Task<> VirtualizationPage::_confirmPower(VirtualGuest guest, QString action) {
    // Guest and action are held by value: the inventory view that supplied them can be replaced
    // while the dialog is open or the request is running.
    const VirtualBinding* selected = _selected();
    if (!selected) co_return;
    const QString bindingId = selected->id;
    const QString key = _busyKey(bindingId, guest.platformId);
    // One action per machine at a time: the backend would see two contradicting orders.
    if (_busy.contains(key)) co_return;
    const auto alive = _life.watch();
    const QString label = virt::actionLabel(action);

    auto* dialog = new TypedNameDialog(label + QStringLiteral(" · ") + guest.name,
                                       QStringLiteral("为避免误操作，请输入虚拟机名称确认："),
                                       guest.name, label, this);
    dialog->setObjectName(QStringLiteral("powerConfirmDialog"));
    const int result = co_await showDialog(dialog);
    if (!alive || result != QDialog::Accepted) co_return;
    // The check is repeated because the page keeps running while the dialog waits; another action
    // on the same machine may have begun in the meantime.
    if (_busy.contains(key)) co_return;

    _busy.insert(key);
    // The view is null while another tab or a waiting view is shown. A view built later asks
    // isBusy itself, so the mark is not lost.
    if (_inventoryView) _inventoryView->refreshBusy();
    std::optional<VirtualPowerResult> outcome;
    std::exception_ptr failure;
    try {
        // The typed name, trimmed, equals the machine's name: that is the confirmation sent.
        auto sending =
            _service.power(_workspaceId, bindingId, guest.platformId, action, guest.name);
        VirtualPowerResult got = co_await std::move(sending);
        outcome.emplace(std::move(got));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _snack(QStringLiteral("电源操作失败：") + errorText(failure), AppTheme::rose());
    } else {
        // The result dialog is started without being awaited, so the reload runs behind it and
        // does not wait for the user to close it.
        spawn(showDialog(new PowerResultDialog(*outcome, this)));
        auto reload = _loadBindings(bindingId);
        co_await std::move(reload);
        if (!alive) co_return;
    }
    // On success the machine stays locked until list and detail have been reloaded, so no second
    // action is chosen from its old state. A failure skips the reload and arrives here directly;
    // without this removal the machine would stay locked as long as the page lives.
    _busy.remove(key);
    if (_inventoryView) _inventoryView->refreshBusy();
}

QCoro::Task<> VirtualizationPage::_adopt(VirtualGuest guest) {
    const VirtualBinding* selected = _selected();
    if (!selected) co_return;
    const QString bindingId = selected->id;
    const auto alive = _life.watch();
    auto* dialog = new AdoptDialog(guest.name,
                                   AdoptDialog::proposedOs(guest.osName.value_or(QString())), this);
    const int result = co_await showDialog(dialog);
    if (!alive || result != QDialog::Accepted) co_return;
    const QString os = dialog->os();

    std::exception_ptr failure;
    try {
        auto adopting = _service.adopt(_workspaceId, bindingId, guest.platformId, os);
        co_await std::move(adopting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _snack(QStringLiteral("纳管失败：") + errorText(failure), AppTheme::rose());
        co_return;
    }
    _snack(QStringLiteral("已纳管 ") + guest.name, AppTheme::green());
    // The inventory is fetched again so that the adopted machine's row comes from the backend's
    // own record and not from a local guess.
    auto reload = _loadBindings(bindingId);
    co_await std::move(reload);
}

// ---- the list --------------------------------------------------------------------------------

void VirtualizationPage::_render() {
    _renderList();
    _renderDetail();
}

void VirtualizationPage::_renderListToolbar() {
    // The old bar is found by its object name, so that name must match the one set on the new bar
    // below. The search has to come before the new bar is added, or it could find the wrong one.
    QWidget* old = _listToolbarSlot->findChild<QWidget*>(QStringLiteral("bindingToolbar"),
                                                         Qt::FindDirectChildrenOnly);
    retire(old);
    auto* bar = new KitToolbar;
    bar->setObjectName(QStringLiteral("bindingToolbar"));
    bar->addWidget(new KitIconView(KitIcon::Hub, AppTheme::teal(), 18));
    bar->addWidget(plainLabel(QStringLiteral("虚拟化平台"), 14, AppTheme::textPrimary(), nullptr,
                              QFont::DemiBold));
    bar->addWidget(KitToolbar::gap());
    // While a load runs, the spinner takes the refresh button's place, so it cannot be used to
    // start another one.
    if (loadingBindings()) {
        auto* spinner = new KitSpinner(16, 2);
        spinner->setObjectName(QStringLiteral("bindingsSpinner"));
        bar->addWidget(spinner);
    } else {
        auto* refresh = new GlyphButton(KitIcon::Refresh, QStringLiteral("刷新"), 16);
        refresh->setObjectName(QStringLiteral("bindingsRefresh"));
        connect(refresh, &QAbstractButton::clicked, this, [this] { spawn(_loadBindings()); });
        bar->addWidget(refresh);
    }
    _listToolbarSlot->layout()->addWidget(bar);
}

void VirtualizationPage::_renderList() {
    _renderListToolbar();
    enum class Shown { loading, error, empty, cards };
    // Cards win over everything else: a reload or a failure with bindings in hand leaves them on
    // view. Loading comes before error, so a retry replaces the error view with the waiting view.
    const Shown shown = !_bindings.isEmpty() ? Shown::cards
                        : loadingBindings()  ? Shown::loading
                        : _bindingsError     ? Shown::error
                                             : Shown::empty;
    // An existing card list is updated in place, which keeps its scroll position. Without new data
    // only the selection marks need correcting, and only on cards that have been built.
    if (shown == Shown::cards && _listScroll) {
        if (_listDirty) {
            // Kept cards are marked through the list's refresh.
            _cardList->setItems(_bindings);
            _listDirty = false;
        } else {
            for (QWidget* card : _cardList->builtCards())
                _markSelected(static_cast<BindingCard*>(card));
        }
        return;
    }
    const int scrolled = _listScroll ? _listScroll->verticalScrollBar()->value() : 0;
    retire(_listContent);
    // The old widgets are about to be deleted, so all three pointers are cleared together. A
    // non-null _listScroll is also the sign, tested above, that cards are on display.
    _listContent = nullptr;
    _listScroll = nullptr;
    _cardList = nullptr;
    switch (shown) {
        case Shown::loading:
            _listContent = new KitLoading(QStringLiteral("读取虚拟化绑定…"));
            _listContent->setObjectName(QStringLiteral("bindingsLoading"));
            break;
        case Shown::error: {
            auto* error = new KitError(*_bindingsError, [this] { spawn(_loadBindings()); });
            error->setObjectName(QStringLiteral("bindingsError"));
            _listContent = error;
            break;
        }
        case Shown::empty:
            _listContent =
                new KitEmpty(KitIcon::CloudOff, QStringLiteral("还没有绑定虚拟化平台"),
                             QStringLiteral("在面板的虚拟化页添加 vCenter / ESXi / Proxmox / "
                                            "公有云凭据后，这里就能看到清单与电源操作。"));
            _listContent->setObjectName(QStringLiteral("bindingsEmpty"));
            break;
        case Shown::cards: {
            _listScroll = new QScrollArea;
            _listScroll->setObjectName(QStringLiteral("bindingCards"));
            _listScroll->setFrameShape(QFrame::NoFrame);
            _listScroll->setWidgetResizable(true);
            _listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            column->setContentsMargins(10, 10, 10, 10);
            column->setSpacing(0);
            _cardList = new LazyCards<VirtualBinding>(
                [](const VirtualBinding& b) { return b.id; },
                [](const VirtualBinding& a, const VirtualBinding& b) { return a == b; },
                [this](const VirtualBinding& b) -> QWidget* {
                    return new BindingCard(
                        b, _selectedId && b.id == *_selectedId,
                        [this](const VirtualBinding& tapped) { _select(tapped); });
                });
            _cardList->setSpacing(8);
            // Selection is not part of a VirtualBinding, so comparing two records cannot reveal
            // that it changed. This callback brings the mark up to date on cards that are kept.
            _cardList->setRefresh([this](QWidget* card, const VirtualBinding&) {
                _markSelected(static_cast<BindingCard*>(card));
            });
            column->addWidget(_cardList);
            column->addStretch(1);
            _listScroll->setWidget(content);
            _listContent = _listScroll;
            _cardList->setItems(_bindings);
            _listDirty = false;
            restoreScroll(_listScroll, scrolled);
            break;
        }
    }
    _listBody->addWidget(_listContent);
}

void VirtualizationPage::_markSelected(BindingCard* card) const {
    card->setSelected(_selectedId && card->binding().id == *_selectedId);
}

// ---- the detail ------------------------------------------------------------------------------

void VirtualizationPage::_setDetail(QWidget* content) {
    // The detail pane holds one content widget at a time; the old one leaves the layout before the
    // new one enters.
    retire(_detailContent);
    _detailContent = content;
    _detailLayout->addWidget(content);
}

void VirtualizationPage::_renderDetail() {
    const VirtualBinding* binding = _selected();
    // The position is read before the old view is retired, and kept only if that view showed the
    // binding still selected. Another binding, or a return from the audit tab, starts at the top.
    const int scrolled = _inventoryView && _inventoryShownFor == (_selectedId.value_or(QString()))
                             ? _inventoryView->verticalScrollBar()->value()
                             : 0;
    // The old view goes away with the old content, so the pointer must not outlive it. _detailBody
    // sets it again only when it builds an inventory, which is what the check at the end tests.
    _inventoryView = nullptr;
    if (!binding) {
        _inventoryShownFor.clear();
        auto* hint = new KitEmpty(KitIcon::Cloud, QStringLiteral("选择左侧一个虚拟化平台"),
                                  QStringLiteral("选中后显示平台清单、虚拟机电源操作与审计流水。"));
        hint->setObjectName(QStringLiteral("detailHint"));
        _setDetail(hint);
        return;
    }
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("bindingDetail"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header(*binding));
    column->addWidget(_subTabs(*binding));
    if (binding->errorMsg && !binding->errorMsg->isEmpty())
        column->addWidget(_errorBanner(*binding->errorMsg));
    column->addWidget(_detailBody(*binding), 1);
    _setDetail(content);
    if (_inventoryView) {
        _inventoryShownFor = binding->id;
        restoreScroll(_inventoryView, scrolled);
    }
}

QWidget* VirtualizationPage::_header(const VirtualBinding& b) {
    auto* bar = new KitToolbar;
    bar->setObjectName(QStringLiteral("detailHeader"));
    bar->addWidget(new CloudMark);
    auto* titles = new QWidget;
    auto* column = new QVBoxLayout(titles);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* name = new KitText(BindingCard::displayName(b), AppTheme::font(14, QFont::DemiBold),
                             AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("detailName"));
    top->addWidget(name, 0);
    top->addWidget(new KitPill(virt::providerLabel(b.adapter), AppTheme::blue()));
    if (!b.allowPower) {
        auto* readOnly = new KitPill(QStringLiteral("只读"), AppTheme::muted());
        readOnly->setObjectName(QStringLiteral("detailReadOnly"));
        top->addWidget(readOnly);
    }
    top->addStretch(1);
    column->addLayout(top);
    QStringList parts{b.baseUrl, b.username};
    if (b.region && !b.region->isEmpty()) parts << *b.region;
    auto* sub =
        new KitText(parts.join(QStringLiteral(" · ")), monoStyle(11).font, AppTheme::muted());
    sub->setObjectName(QStringLiteral("detailAddress"));
    column->addWidget(sub);
    bar->row()->addWidget(titles, 1);

    auto* test = new KitButton(KitIcon::Network,
                               _testing ? QStringLiteral("测试中…") : QStringLiteral("重新测试"));
    test->setObjectName(QStringLiteral("testButton"));
    // Without a handler the button does nothing when pressed, which prevents a second test while
    // one is running. The refresh button below follows the same rule during a detail load.
    if (!_testing) test->setOnPressed([this] { spawn(_test()); });
    bar->addWidget(test);
    auto* refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"));
    refresh->setObjectName(QStringLiteral("detailRefresh"));
    if (!_loadingDetail) {
        // The id is copied for the callback because b refers to an entry of _bindings, which a
        // reload replaces.
        const QString id = b.id;
        refresh->setOnPressed([this, id] { spawn(_loadDetail(id)); });
    }
    bar->addWidget(refresh);
    return bar;
}

QWidget* VirtualizationPage::_subTabs(const VirtualBinding& b) {
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("detailTabs"));
    auto* outer = new QVBoxLayout(band);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    auto* inventory = new KitButton(KitIcon::List, QStringLiteral("清单"), {}, _tab == 0);
    inventory->setObjectName(QStringLiteral("tabInventory"));
    // Switching tabs only redraws from the data already held; it starts no request. _tab belongs
    // to the page, so the chosen tab also stays when another binding is selected.
    inventory->setOnPressed([this] {
        _tab = 0;
        _renderDetail();
    });
    auto* audit = new KitButton(KitIcon::Clock, QStringLiteral("审计"), {}, _tab == 1);
    audit->setObjectName(QStringLiteral("tabAudit"));
    audit->setOnPressed([this] {
        _tab = 1;
        _renderDetail();
    });
    row->addWidget(inventory);
    row->addWidget(audit);
    row->addStretch(1);
    QString info = QStringLiteral("指标源：") + virt::sourceLabel(b.source);
    // A delay of 0 is left out; 30 adds "约 30s" to the source.
    if (b.latencySec > 0) info += QStringLiteral(" · 约 %1s").arg(b.latencySec);
    auto* source = plainLabel(info, 11, AppTheme::muted());
    source->setObjectName(QStringLiteral("metricsSource"));
    row->addWidget(source);
    if (b.lastCheckedAt && !b.lastCheckedAt->isEmpty()) {
        auto* checked = plainLabel(
            QStringLiteral("上次检查 ") + formatStamp(Json(b.lastCheckedAt->toStdString())), 11,
            AppTheme::muted());
        checked->setObjectName(QStringLiteral("lastChecked"));
        row->addSpacing(10);
        row->addWidget(checked);
    }
    outer->addLayout(row);
    outer->addWidget(horizontalRule(AppTheme::outline()));
    return band;
}

QWidget* VirtualizationPage::_errorBanner(const QString& message) {
    auto* banner = new QWidget;
    banner->setObjectName(QStringLiteral("errorBanner"));
    fillBackground(banner, AppTheme::alpha(AppTheme::rose(), 0.10));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);
    row->addWidget(new KitIconView(KitIcon::Error, AppTheme::rose(), 16), 0, Qt::AlignTop);
    // The message is cut to two lines so that a long one cannot push the inventory down; the
    // tooltip carries the full text.
    auto* text = new ClampedText(message, AppTheme::font(12), AppTheme::rose(), 2);
    text->setFullTextTip();
    text->setObjectName(QStringLiteral("errorBannerText"));
    row->addWidget(text, 1);
    return banner;
}

QWidget* VirtualizationPage::_detailBody(const VirtualBinding& b) {
    // The audit tab is decided first and shows whatever records are held, even during a load. For
    // the inventory, data in hand wins over both waiting and error, so the waiting view appears
    // only when there is nothing to show yet.
    if (_tab == 1) return new AuditView(_auditRecords);
    if (_loadingDetail && !_inventory) {
        auto* loading = new KitLoading(QStringLiteral("读取平台清单…"));
        loading->setObjectName(QStringLiteral("inventoryLoading"));
        return loading;
    }
    if (_inventory) {
        const QString bindingId = b.id;
        _inventoryView = new InventoryView(
            b, *_inventory,
            [this, bindingId](const QString& platformId) { return isBusy(bindingId, platformId); },
            [this](const VirtualGuest& guest, const QString& action) {
                spawn(_confirmPower(guest, action));
            },
            [this](const VirtualGuest& guest) { spawn(_adopt(guest)); });
        return _inventoryView;
    }
    // This happens briefly when a selection has just changed: _setSelection has cleared everything
    // and the page is drawn before the new load sets its flag.
    if (!_detailError) {
        // Nothing held and nothing failed: the view shows its own waiting line.
        auto* loading = new KitLoading(QStringLiteral("读取平台清单…"));
        loading->setObjectName(QStringLiteral("inventoryLoading"));
        return loading;
    }
    const QString id = b.id;
    // Reached only with an error set, so reading it is valid. Retrying loads just this binding's
    // detail and leaves the list alone.
    auto* error = new KitError(*_detailError, [this, id] { spawn(_loadDetail(id)); });
    error->setObjectName(QStringLiteral("inventoryError"));
    return error;
}
