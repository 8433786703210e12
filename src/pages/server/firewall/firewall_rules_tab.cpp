/*
 * Shows a host's firewall chains as pills with a table of the active chain's rules, and runs the
 * add, delete and sync actions. Data takes one path: _loadRules fetches chains and status, stores
 * them in the fields and calls _render, which redraws the parts from those fields. An action sets
 * _busy, waits for the service, reports the outcome, usually reloads, and clears _busy last. The
 * coroutines can outlive the widget, so they check the _life watch after a wait before touching a
 * member, and _loadSerial decides which of several overlapping loads may store its answer.
 */
#include "pages/server/firewall/firewall_rules_tab.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/server/firewall/add_rule_dialog.h"
#include "pages/server/firewall/delete_rule_dialog.h"
#include "pages/server/firewall/firewall_section.h"
#include "theme/app_theme.h"
#include "widgets/hover_button.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

namespace {

// Position of the bin among the columns listed in _rulesTable, counted from 0. _setBusy finds the
// delete buttons through it, so adding, removing or moving a column there means changing this
// number too.
constexpr int kDeleteColumn = 7;

// A chain pill that can be tapped; the pill paints, the button takes the click and carries
// the pill's text for screen readers.
class ChainPillButton : public QAbstractButton {
public:
    ChainPillButton(const QString& text, const QColor& color) {
        setText(text);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        _pill = new KitPill(text, color, this);
        // The pill covers the whole button, so without this it would receive the clicks in the
        // button's place.
        _pill->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The size is taken once from the text given here; _renderPills makes new buttons instead
        // of changing the text of old ones.
        setFixedSize(_pill->sizeHint());
    }
    KitPill* pill() const { return _pill; }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override has to exist even though the
    // child pill does the drawing.
    void paintEvent(QPaintEvent*) override {}

private:
    KitPill* _pill;
};

// The small rose bin at the end of a rule row.
class DeleteButton : public HoverButton {
public:
    DeleteButton() {
        setToolTip(QStringLiteral("删除该规则"));
        setAccessibleName(QStringLiteral("删除该规则"));
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor rose = AppTheme::rose();
        // While an action runs the button is disabled: the hover ground is left out and the bin is
        // drawn at 0.35 opacity, so it does not look ready to press.
        if (isEnabled() && isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::alpha(rose, 0.12));
            p.drawRoundedRect(QRectF(rect()), 7, 7);
        }
        paintKitIcon(p, QRectF(5, 5, 16, 16), KitIcon::Delete,
                     isEnabled() ? rose : AppTheme::alpha(rose, 0.35));
    }
};

// The managed-rules band: amber with a warning glyph when the rules drifted or some are
// missing, green with a check otherwise.
class StatusBand : public QWidget {
public:
    explicit StatusBand(bool warning) : _warning(warning) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor tone = _warning ? AppTheme::amber() : AppTheme::green();
        p.setPen(QPen(AppTheme::alpha(tone, 0.4), 1));
        p.setBrush(AppTheme::alpha(tone, 0.08));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }

private:
    bool _warning;
};

// The comparison ignores case, so "accept" and "ACCEPT" are both green. Other targets, such as a
// jump to a further chain, get the neutral text colour.
QColor targetColor(const QString& target) {
    const QString t = target.toUpper();
    if (t == u"ACCEPT" || t == u"ALLOW") return AppTheme::green();
    if (t == u"DROP" || t == u"REJECT") return AppTheme::rose();
    return AppTheme::textSecondary();
}

// A cell holding one widget at its start, vertically centred.
QWidget* cellWith(QWidget* child) {
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(child, 0, Qt::AlignVCenter);
    // The stretch takes up the rest of the cell's width, so the child keeps its own size at the
    // start.
    row->addStretch(1);
    return cell;
}

}  // namespace

// Lays out the permanent frame: toolbar, status host, pill strip and list host. The hosts start
// empty and are filled by the render methods.
FirewallRulesTab::FirewallRulesTab(FirewallService& service, QString workspaceId, QString serverId,
                                   QWidget* parent)
    : QWidget(parent),
      _service(service),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)) {
    setObjectName(QStringLiteral("firewallRules"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_toolbar());

    _statusHost = new QWidget;
    _statusHost->setObjectName(QStringLiteral("statusHost"));
    auto* statusLayout = new QVBoxLayout(_statusHost);
    statusLayout->setContentsMargins(16, 12, 16, 0);
    column->addWidget(_statusHost);

    auto* pillScroll = new QScrollArea;
    pillScroll->setObjectName(QStringLiteral("chainPillScroll"));
    pillScroll->setFrameShape(QFrame::NoFrame);
    pillScroll->setFixedHeight(40);
    pillScroll->setWidgetResizable(true);
    pillScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pillScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _pillRow = new QWidget;
    _pillRow->setObjectName(QStringLiteral("chainPills"));
    _pills = new QHBoxLayout(_pillRow);
    _pills->setContentsMargins(16, 0, 16, 0);
    _pills->setSpacing(8);
    pillScroll->setWidget(_pillRow);
    // From here on the field means the scroll area, so that hiding it in _renderPills removes the
    // whole 40-pixel strip and not just its contents. The inner row is still reached through
    // _pills.
    _pillRow = pillScroll;
    column->addWidget(pillScroll);

    column->addWidget(horizontalRule(AppTheme::outline()));
    _listHost = new QWidget;
    _listHost->setObjectName(QStringLiteral("rulesList"));
    auto* listLayout = new QVBoxLayout(_listHost);
    listLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_listHost, 1);

    // Must come last: _loadRules renders before its first wait, and that needs the toolbar
    // buttons, both hosts and the pill layout to exist.
    reload();
}

FirewallRulesTab::~FirewallRulesTab() {
    // Ends the life that the coroutines watch, so one that resumes after this returns without
    // using the fields.
    _life.end();
}

// Table and chain joined by a slash, for example "filter/INPUT". The table is part of the key
// because chains in different tables can share a name. The selection, the pills and the table
// reuse in _renderList compare chains by this text.
QString FirewallRulesTab::chainKey(const FirewallChain& chain) {
    return chain.table + QLatin1Char('/') + chain.chain;
}

// The chain whose rules are shown, returned as a copy. A selected key that the latest reading no
// longer contains falls back to the first chain without being cleared, so the selection holds
// again if that chain returns. The result is empty only when there are no chains.
std::optional<FirewallChain> FirewallRulesTab::activeChain() const {
    if (_chains.isEmpty()) return std::nullopt;
    if (_selectedChainKey) {
        for (const FirewallChain& c : _chains)
            if (chainKey(c) == *_selectedChainKey) return c;
    }
    return _chains.first();
}

// True when there is at least one chain and all of them belong to the "windows" table; one chain
// of another table makes it false. The result is handed to AddRuleDialog.
bool FirewallRulesTab::chainNeutral() const {
    if (_chains.isEmpty()) return false;
    for (const FirewallChain& c : _chains)
        if (c.table != u"windows") return false;
    return true;
}

void FirewallRulesTab::reload() {
    spawn(_loadRules());
}

// ---- loading --------------------------------------------------------------------------------

QCoro::Task<> FirewallRulesTab::_loadRules() {
    const auto alive = _life.watch();
    // Loads may overlap (a refresh beside an action's reload); the one started last is the
    // newest reading of the host, so an older answer arriving after it is dropped.
    const quint64 serial = ++_loadSerial;
    _rulesLoading = true;
    _rulesError.reset();
    // Drawn before the wait, so the loading view appears at once when no chains are held yet.
    _render();

    QList<FirewallChain> chains;
    // The exception is kept and dealt with after the catch block, so that the check for a dead
    // widget or a newer load comes before any field is touched.
    std::exception_ptr failure;
    try {
        chains = co_await _service.rules(_workspaceId, _serverId);
    } catch (...) {
        failure = std::current_exception();
    }
    // A load that was overtaken leaves _rulesLoading alone, since the newer load is the one that
    // clears it.
    if (!alive || serial != _loadSerial) co_return;
    if (failure) {
        _rulesLoading = false;
        _rulesError = firewallLoadError(failure);
        _render();
        co_return;
    }
    // Without a status the strip simply goes away; its failure is not the user's concern.
    std::optional<FirewallStatus> status;
    try {
        FirewallStatus fetched = co_await _service.status(_workspaceId, _serverId);
        status.emplace(std::move(fetched));
    } catch (...) {
        status.reset();
    }
    // Checked again because the status request was a second wait. Chains and status are stored
    // together below, so no render shows the chains of one load beside the status of another.
    if (!alive || serial != _loadSerial) co_return;
    _chains = std::move(chains);
    _firewallStatus = std::move(status);
    _rulesLoading = false;
    // Gives the new data its own key in _renderList. Without it a reload of the same chain would
    // count as already shown and the old rows would stay.
    ++_dataSerial;
    // Only the first load that brings chains picks one; later loads leave the user's choice as it
    // is.
    if (!_selectedChainKey && !_chains.isEmpty()) _selectedChainKey = chainKey(_chains.first());
    _render();
}

// ---- actions ----------------------------------------------------------------------------------

void FirewallRulesTab::_notice(const QString& text) {
    if (_life.ended()) return;
    showSnack(this, text);
}

// Locks or frees the actions. Only rows whose widgets exist can be reached here; a delete button
// built later reads _busy for itself in _rulesTable.
void FirewallRulesTab::_setBusy(bool busy) {
    _busy = busy;
    _renderToolbar();
    if (!_table) return;
    for (int row : _table->builtRows()) {
        if (QWidget* cell = _table->cellView(row, kDeleteColumn)) {
            for (auto* button : cell->findChildren<QAbstractButton*>()) button->setEnabled(!busy);
        }
    }
}

// Asks for a rule aimed at the active chain and sends it. Cancelling ends the method before _busy
// is set. After a success, _busy stays set until the reload is through, so the next action starts
// from the new rows. A failed add leaves the rows alone, as nothing new was confirmed.
QCoro::Task<> FirewallRulesTab::_addRule() {
    const auto alive = _life.watch();
    const std::optional<FirewallChain> chain = activeChain();
    if (!chain || _busy) co_return;
    std::optional<RuleTarget> target;
    if (chain) target = RuleTarget{chain->table, chain->chain};
    auto* dialog = new AddRuleDialog(chainNeutral(), target, this);
    const int answer = co_await showDialog(dialog);
    if (!alive || answer != QDialog::Accepted) co_return;
    Json body = dialog->body();

    _setBusy(true);
    std::exception_ptr failure;
    try {
        Json reply = co_await _service.addRule(_workspaceId, _serverId, std::move(body));
        (void)reply;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
        _notice(QStringLiteral("规则已添加"));
        auto reloading = _loadRules();
        co_await std::move(reloading);
        if (!alive) co_return;
    } else if (isBackendRefusal(failure)) {
        _notice(errorText(failure));
    } else {
        // No answer at all: say so, or the user cannot tell a lost request from a slow one.
        _notice(QStringLiteral("添加失败：") + errorText(failure));
    }
    _setBusy(false);
}

// Chain and rule are taken by value because the coroutine keeps using them across its waits, while
// a reload may replace the row they came from. The request therefore names the same number and
// signature that the dialog showed.
QCoro::Task<> FirewallRulesTab::_deleteRule(FirewallChain chain, FirewallRule rule) {
    const auto alive = _life.watch();
    if (_busy) co_return;
    auto* dialog = new DeleteRuleDialog(chainKey(chain), rule, this);
    const int answer = co_await showDialog(dialog);
    if (!alive || answer != QDialog::Accepted) co_return;

    _setBusy(true);
    // The signature of the row the user saw goes along; when the rules moved meanwhile the
    // backend refuses, and the table reloads to show them as they now are. Never retried with
    // a fresh number: that could delete a rule the user never saw.
    std::exception_ptr failure;
    try {
        co_await _service.deleteRule(_workspaceId, _serverId, chain.table, chain.chain, rule.num,
                                     rule.signature);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    const bool refused = isBackendRefusal(failure);
    if (!failure) {
        _notice(QStringLiteral("已删除第 ") + rule.num + QStringLiteral(" 条规则"));
    } else if (refused) {
        _notice(errorText(failure));
    } else {
        _notice(QStringLiteral("删除失败：") + errorText(failure));
    }
    // A success has changed the rows and a refusal suggests that they are out of date, so both
    // reload. After other failures the table stays as it was.
    if (!failure || refused) {
        auto reloading = _loadRules();
        co_await std::move(reloading);
        if (!alive) co_return;
    }
    _setBusy(false);
}

// Asks the backend to bring the rules back in line with its snapshot and turns the reply into one
// notice. The reply is read inside the try, so a malformed one is reported like a failed request
// and no reload follows.
QCoro::Task<> FirewallRulesTab::_sync() {
    const auto alive = _life.watch();
    if (_busy) co_return;
    _setBusy(true);
    std::exception_ptr failure;
    QString message;
    try {
        Json reply = co_await _service.sync(_workspaceId, _serverId);
        QStringList failures;
        const Json& listed = models::member(reply, "failures");
        // A null list counts as no failures, but any other value that is not an array is an error,
        // so that a partial failure cannot pass for a success.
        if (!listed.is_null()) {
            if (!listed.is_array()) throw DecodeError(QStringLiteral("failures 不是列表"));
            for (const Json& entry : listed) failures.append(textForm(entry));
        }
        const qint64 restored = asInt(models::member(reply, "restored")).value_or(0);
        // Failures outrank the count: 3 restored with one failure reports the failure, 3 restored
        // with none reports "已恢复 3 条", and a restored value of 0 or one that is not there reports
        // that nothing differed.
        if (!failures.isEmpty()) {
            message = QStringLiteral("同步部分失败：") + failures.join(QStringLiteral("; "));
        } else if (restored < 1) {
            message = QStringLiteral("同步完成：规则与快照一致");
        } else {
            message = QStringLiteral("已恢复 ") + QString::number(restored) +
                      QStringLiteral(" 条被改动的规则");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
        _notice(message);
        auto reloading = _loadRules();
        co_await std::move(reloading);
        if (!alive) co_return;
    } else if (isBackendRefusal(failure)) {
        _notice(errorText(failure));
    } else {
        _notice(QStringLiteral("同步失败：") + errorText(failure));
    }
    _setBusy(false);
}

// ---- drawing ---------------------------------------------------------------------------------

void FirewallRulesTab::_render() {
    _renderToolbar();
    _renderStatus();
    _renderPills();
    _renderList();
}

// Builds the toolbar once. The sync and add buttons get no action here; _renderToolbar gives or
// takes it according to _busy. Refresh keeps its action throughout, as overlapping loads are
// sorted out by _loadSerial.
QWidget* FirewallRulesTab::_toolbar() {
    auto* bar = new KitToolbar;
    bar->setObjectName(QStringLiteral("rulesToolbar"));
    auto* refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"), [this] { reload(); });
    refresh->setObjectName(QStringLiteral("rulesRefresh"));
    bar->addWidget(refresh);
    _syncButton = new KitButton(KitIcon::Refresh, QStringLiteral("同步规则"));
    _syncButton->setObjectName(QStringLiteral("rulesSync"));
    bar->addWidget(_syncButton);
    _addButton = new KitButton(KitIcon::Add, QStringLiteral("新增规则"));
    _addButton->setObjectName(QStringLiteral("rulesAdd"));
    bar->addWidget(_addButton);
    bar->addWidget(KitToolbar::gap());
    _spinner = new KitSpinner(16, 2);
    _spinner->setObjectName(QStringLiteral("rulesBusy"));
    _spinner->hide();
    bar->addWidget(_spinner);
    _backendPill = new KitPill(QString(), AppTheme::blue());
    _backendPill->setObjectName(QStringLiteral("rulesBackend"));
    _backendPill->hide();
    bar->addWidget(_backendPill);
    return bar;
}

void FirewallRulesTab::_renderToolbar() {
    if (_busy) {
        _syncButton->setOnPressed({});
        _addButton->setOnPressed({});
    } else {
        _syncButton->setOnPressed([this] { spawn(_sync()); });
        // Adding needs a chain to aim at, so the button has no action until a load has brought
        // one.
        if (activeChain()) {
            _addButton->setOnPressed([this] { spawn(_addRule()); });
        } else {
            _addButton->setOnPressed({});
        }
    }
    // The spinner follows the actions alone; a plain refresh does not turn it on.
    _spinner->setVisible(_busy);
    const bool showBackend = _firewallStatus && !_firewallStatus->backend.isEmpty();
    if (showBackend) _backendPill->setText(_firewallStatus->backend);
    _backendPill->setVisible(showBackend);
}

void FirewallRulesTab::_renderStatus() {
    QLayout* layout = _statusHost->layout();
    // takeAt removes the layout item but leaves its widget alive under the host, so both have to
    // be deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _statusHost->setVisible(bool(_firewallStatus));
    if (_firewallStatus) {
        QWidget* strip = _statusStrip(*_firewallStatus);
        layout->addWidget(strip);
        strip->show();
    }
}

QWidget* FirewallRulesTab::_statusStrip(const FirewallStatus& status) {
    // Either sign is enough: with drifted false and 2 rules missing the band is amber and also
    // shows "缺失 2 条".
    const bool warning = status.drifted || !status.missingRules.isEmpty();
    auto* band = new StatusBand(warning);
    band->setObjectName(QStringLiteral("statusStrip"));
    band->setProperty("warning", warning);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    const QColor tone = warning ? AppTheme::amber() : AppTheme::green();
    row->addWidget(new KitIconView(warning ? KitIcon::Warning : KitIcon::CheckCircle, tone, 16));
    QString managed = QStringLiteral("Corvane 托管规则 ") + QString::number(status.managedRules) +
                      QStringLiteral(" 条");
    if (status.snapshotSavedAt)
        managed +=
            QStringLiteral(" · 快照 ") + formatStamp(Json(status.snapshotSavedAt->toStdString()));
    QLabel* managedLabel = plainLabel(managed, 12.5, AppTheme::textSecondary());
    managedLabel->setObjectName(QStringLiteral("statusManaged"));
    row->addWidget(managedLabel);
    if (!status.missingRules.isEmpty()) {
        auto* missing =
            new KitText(QStringLiteral("缺失 ") + QString::number(status.missingRules.size()) +
                            QStringLiteral(" 条"),
                        AppTheme::font(12.5), AppTheme::amber());
        missing->setObjectName(QStringLiteral("statusMissing"));
        missing->setAccessibleName(missing->text());
        row->addWidget(missing, 1);
    }
    if (!status.supported) {
        QLabel* unsupported =
            plainLabel(QStringLiteral("此主机不支持托管规则"), 12.5, AppTheme::muted());
        unsupported->setObjectName(QStringLiteral("statusUnsupported"));
        row->addWidget(unsupported);
    }
    // The free width goes to one place: to the missing-rules text when there is one, otherwise to
    // this stretch, which keeps the labels at the start.
    row->addStretch(status.missingRules.isEmpty() ? 1 : 0);
    return band;
}

void FirewallRulesTab::_renderPills() {
    while (QLayoutItem* item = _pills->takeAt(0)) {
        // The trailing stretch is an item without a widget, so this deletes null for it, which
        // does nothing.
        delete item->widget();
        delete item;
    }
    _pillRow->setVisible(!_chains.isEmpty());
    for (const FirewallChain& chain : _chains) {
        const QString key = chainKey(chain);
        const bool selected = _selectedChainKey && *_selectedChainKey == key;
        QString text = key;
        // A chain with a policy reads like "filter/INPUT · DROP"; one without shows just its key.
        if (!chain.policy.isEmpty()) text += QStringLiteral(" · ") + chain.policy;
        auto* pill =
            new ChainPillButton(text, selected ? AppTheme::teal() : AppTheme::textSecondary());
        pill->setObjectName(QStringLiteral("chainPill"));
        pill->setProperty("chainKey", key);
        pill->setProperty("selected", selected);
        connect(pill, &QAbstractButton::clicked, this, [this, key] {
            _selectedChainKey = key;
            _render();
        });
        _pills->addWidget(pill, 0, Qt::AlignVCenter);
        pill->show();
    }
    _pills->addStretch(1);
}

// Puts a view into the list host under the key that describes it. It takes ownership of the view:
// one whose key is already shown is deleted, otherwise it replaces the old view.
void FirewallRulesTab::_showList(const QString& shows, QWidget* view) {
    if (shows == _listShows && _listView) {
        delete view;
        return;
    }
    _listShows = shows;
    delete _listView;
    // The table was the view just deleted, so the pointer is cleared before anything can use it.
    // The cast at the end sets it again for a table and leaves it null for a loading, error or
    // empty view.
    _table = nullptr;
    _listView = view;
    _listHost->layout()->addWidget(view);
    // Shown now, not at the next turn of the event loop: what the user sees is the state.
    view->show();
    _table = qobject_cast<KitTableBase*>(view);
}

// Chooses what the list area shows and names it with a key: "loading", "error:" plus the text,
// "empty", or one for a chain. Loading is tested before the error. An unchanged key returns
// without building anything.
void FirewallRulesTab::_renderList() {
    // While chains are held, a load under way or a failed one leaves the table as it is.
    if (_chains.isEmpty()) {
        if (_rulesLoading) {
            if (_listShows != u"loading") {
                auto* view = new KitLoading(QStringLiteral("正在读取防火墙规则…"));
                view->setObjectName(QStringLiteral("rulesLoading"));
                _showList(QStringLiteral("loading"), view);
            }
            return;
        }
        if (_rulesError) {
            const QString shows = QStringLiteral("error:") + *_rulesError;
            if (_listShows != shows) {
                auto* view = new KitError(*_rulesError, [this] { reload(); });
                view->setObjectName(QStringLiteral("rulesError"));
                _showList(shows, view);
            }
            return;
        }
        if (_listShows != u"empty") {
            auto* view = new KitEmpty(KitIcon::Shield, QStringLiteral("没有读到规则"),
                                      QStringLiteral("这台主机没有返回任何链；需要 agent "
                                                     "具备防火墙读取能力"));
            view->setObjectName(QStringLiteral("rulesEmpty"));
            _showList(QStringLiteral("empty"), view);
        }
        return;
    }
    // With at least one chain held, activeChain has a value, so it can be dereferenced without a
    // check.
    const FirewallChain chain = *activeChain();
    // For example "chain:3:filter/INPUT". Choosing another pill changes the last part and a
    // finished load the number; a render caused by the start of a load changes neither and leaves
    // the table untouched.
    const QString shows = QStringLiteral("chain:%1:%2").arg(_dataSerial).arg(chainKey(chain));
    if (_listShows == shows) return;
    if (chain.rules.isEmpty()) {
        auto* view = new KitEmpty(KitIcon::Shield, QStringLiteral("该链没有规则"),
                                  QStringLiteral("链：") + chainKey(chain));
        view->setObjectName(QStringLiteral("rulesChainEmpty"));
        // This leaves _table null, so when the chain has rules again a new table is made.
        _showList(shows, view);
        return;
    }
    // A reload of the chain shown hands its rules to the table's row widgets, as the other
    // tables do: making the table anew cost more than reading the whole answer. The view
    // starts at the top, as a new table would.
    if (auto* table = dynamic_cast<KitTable<FirewallRule>*>(_table);
        table && _tableChain == chainKey(chain)) {
        _listShows = shows;
        table->setRows(chain.rules);
        table->scrollToRow(0);
        return;
    }
    _tableChain = chainKey(chain);
    _showList(shows, _rulesTable(chain));
}

// Describes the columns and makes the table for one chain. Plain columns give a text, while the
// target pill and the bin build a widget for their cell.
QWidget* FirewallRulesTab::_rulesTable(const FirewallChain& chain) {
    using Col = KitColumn<FirewallRule>;
    // What a delete names: the chain, not the rules it held when the table was made (the
    // table outlives reloads of its chain).
    FirewallChain target = chain;
    target.rules.clear();
    QList<Col> columns{
        {.label = QStringLiteral("#"),
         .width = 44,
         .text = [](const FirewallRule& r) { return r.num; }},
        {.label = QStringLiteral("目标"),
         .width = 96,
         .cell = [](const FirewallRule& r) -> QWidget* {
             auto* pill = new KitPill(r.target, targetColor(r.target));
             pill->setObjectName(QStringLiteral("ruleTarget"));
             return cellWith(pill);
         }},
        {.label = QStringLiteral("协议"),
         .width = 70,
         .text = [](const FirewallRule& r) { return r.prot; }},
        {.label = QStringLiteral("来源"),
         .flex = 2,
         .text = [](const FirewallRule& r) { return r.source; }},
        {.label = QStringLiteral("目标地址"),
         .flex = 2,
         .text = [](const FirewallRule& r) { return r.destination; }},
        {.label = QStringLiteral("附加"),
         .flex = 2,
         .text = [](const FirewallRule& r) { return r.extra; }},
        {.label = QStringLiteral("包 / 字节"),
         .width = 150,
         .numeric = true,
         .text = [](const FirewallRule& r) { return r.pkts + QStringLiteral(" / ") + r.bytes; }},
        {.label = QString(),
         .width = 46,
         .cell = [this, target](const FirewallRule& r) -> QWidget* {
             auto* button = new DeleteButton;
             button->setObjectName(QStringLiteral("deleteRule"));
             // Read when the cell is built, so a row that is first scrolled into view during an
             // action also starts out disabled.
             button->setEnabled(!_busy);
             connect(button, &QAbstractButton::clicked, this,
                     [this, target, r] { spawn(_deleteRule(target, r)); });
             return cellWith(button);
         }},
    };
    auto* table = new KitTable<FirewallRule>(std::move(columns), chain.rules);
    table->setObjectName(QStringLiteral("rulesTable"));
    return table;
}
