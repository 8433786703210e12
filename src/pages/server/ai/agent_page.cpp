/*
 * Lets the user pick an agent, send it messages about one server and watch each resulting task
 * until it ends. Sending appends a turn, starts a chat, polls it once and, if the task still runs,
 * gives that turn its own timer. Turns and followings are parallel lists that share an index, and
 * this index is what timers and coroutines carry. State is changed first and drawn after: one
 * redraw covers the agents, the empty view and the composer, a separate one the turns. Coroutines
 * test the page's life after each wait before they touch it.
 */
#include "pages/server/ai/agent_page.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/server/ai/chat_parts.h"
#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/glyph_grid.h"
#include "widgets/hover_button.h"
#include "widgets/kit.h"
#include "widgets/monitor_glyphs.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"
#include "widgets/marked_text.h"

// The polling of one turn's task. It is shared, so a request still under way keeps its record
// after the page has dropped it, and comparing the pointers tells whether that following is still
// the current one. The timer belongs to the page and not to this record.
struct AgentPage::Follow {
    QString taskId;
    QTimer* timer = nullptr;
    // True from the sending of a poll to its answer; timer ticks in between do nothing.
    bool inFlight = false;
};

namespace {

using chat_parts::Box;

constexpr int kScrollMs = 220;

// An agent's glyph: a kit or monitor icon, or none for the robot drawn here.
using AgentGlyph = std::optional<AnyIcon>;

// Maps the icon name that comes with an agent. A name not listed here gives no icon, and
// paintGlyph then draws the robot, so an unknown name still shows something.
AgentGlyph agentIcon(const QString& name) {
    if (name == u"Stethoscope") return AnyIcon(KitIcon::Shield);
    if (name == u"Workflow") return AnyIcon(KitIcon::Hub);
    if (name == u"Terminal") return AnyIcon(KitIcon::Terminal);
    if (name == u"BarChart3") return AnyIcon(KitIcon::Chart);
    if (name == u"Sparkles") return AnyIcon(MonitorGlyph::Sparkle);
    return std::nullopt;
}

// Drawn symmetrically about x = 12: the head is a box from (4, 8) to (20, 20), the antenna rises
// from its top edge to a dot, and the two short lines at x = 2 and x = 22 are the ears.
void paintRobot(QPainter& painter, const QRectF& rect, const QColor& color) {
    paintOnGlyphGrid(painter, rect, color, [&color](QPainter& p) {
        p.drawRoundedRect(QRectF(4, 8, 16, 12), 3, 3);
        p.drawLine(QPointF(12, 8), QPointF(12, 4.5));
        filledDot(p, color, QPointF(12, 3.5), 1.4);
        filledDot(p, color, QPointF(9, 13.5), 1.5);
        filledDot(p, color, QPointF(15, 13.5), 1.5);
        p.drawLine(QPointF(9.5, 17), QPointF(14.5, 17));
        p.drawLine(QPointF(2, 12.5), QPointF(2, 15.5));
        p.drawLine(QPointF(22, 12.5), QPointF(22, 15.5));
    });
}

void paintGlyph(QPainter& p, const QRectF& rect, const AgentGlyph& glyph, const QColor& color) {
    if (glyph) {
        paintAnyIcon(p, rect, *glyph, color);
    } else {
        paintRobot(p, rect, color);
    }
}

// A fixed square that paints one glyph. It lets the mouse through, so a click on it reaches the
// widget below.
class GlyphView : public QWidget {
public:
    GlyphView(AgentGlyph glyph, const QColor& color, int size) : _glyph(glyph), _color(color) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintGlyph(p, QRectF(rect()), _glyph, _color);
    }

private:
    AgentGlyph _glyph;
    QColor _color;
};

// One agent of the left column: its glyph, its name and a bolt for tool agents; tinted in the
// agent's colour while selected.
class AgentRow : public HoverButton {
public:
    AgentRow(const AgentInfo& agent, bool selected) : _agent(agent), _selected(selected) {
        setObjectName(QStringLiteral("agentRow"));
        setText(agent.name);
        setAccessibleName(MarkedText(agent.name).text());
        setCheckable(true);
        setChecked(selected);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(42);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        _color = AgentPage::parseHex(agent.color);
    }

    const QString& agentId() const { return _agent.id; }
    QColor tint() const { return _selected ? _color : AppTheme::textPrimary(); }

protected:
    // Keeps a click from toggling the checked state. The row's look is fixed when it is made, and
    // a new choice replaces the row, so a toggle here would make the two disagree.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = hairlineRect(rect());
        if (_selected) {
            p.setPen(QPen(AppTheme::alpha(_color, 0.55), 1));
            p.setBrush(AppTheme::alpha(_color, 0.14));
            p.drawRoundedRect(box, 10, 10);
        } else if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::alpha(AppTheme::textPrimary(), 0.05));
            p.drawRoundedRect(box, 10, 10);
        }
        const QColor iconInk = _selected ? _color : AppTheme::muted();
        paintGlyph(p, QRectF(12, (height() - 18) / 2.0, 18, 18), agentIcon(_agent.icon), iconInk);
        const bool tool = _agent.kind == u"tool";
        // Keeps the name clear of the bolt. In a tool agent's row 200 px wide the name runs from
        // 40 to 166 and the bolt from 172 to 187; without a bolt the name may run to 188.
        const qreal right = width() - (tool ? 34 : 12);
        QFont f = AppTheme::font(13, QFont::DemiBold);
        p.setFont(f);
        p.setPen(_selected ? _color : AppTheme::textPrimary());
        const QRectF textRect(40, 0, right - 40, height());
        MarkedText(_agent.name)
            .elided(QFontMetricsF(f), textRect.width())
            .draw(p, textRect, Qt::AlignLeft | Qt::AlignVCenter);
        if (tool) {
            paintKitIcon(p, QRectF(width() - 28, (height() - 15) / 2.0, 15, 15), KitIcon::Bolt,
                         AppTheme::amber());
        }
    }

private:
    AgentInfo _agent;
    bool _selected;
    QColor _color;
};

// The answer: selectable plain text at a line height of 1.6 that grows with its text. It is
// never read as HTML or Markdown, and it fetches nothing.
class AnswerText : public QTextEdit {
public:
    explicit AnswerText(const QString& text) {
        setObjectName(QStringLiteral("answerText"));
        setReadOnly(true);
        setAcceptRichText(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(AppTheme::font(13.5));
        setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                     " border-radius: 10px; padding: 8px; }")
                          .arg(AppTheme::css(AppTheme::scaffold()),
                               AppTheme::css(AppTheme::textPrimary()),
                               AppTheme::css(AppTheme::outline())));
        setPlainText(text);
        // Follows setPlainText because the line height is a format of the blocks that the text
        // creates; the selection spans the document so that every paragraph gets it.
        QTextCursor cursor(document());
        cursor.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        spacing.setLineHeight(160, QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(spacing);
        setAccessibleName(text);
        // Refits when the laid-out text changes its size without a resize of the widget.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this](const QSizeF&) { _fit(); });
    }

    // Answers each request for a resource with nothing, so a name or address inside the text is
    // never looked up.
    QVariant loadResource(int, const QUrl&) override { return {}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        _fit();
    }

private:
    // Sets the height from the text as wrapped at the current width. The 18 px are the style
    // sheet's padding and border, 8 + 1 above and below: a text 200.3 px high gives 201 + 18 =
    // 219. With both scroll bars off, a height that is too small would cut the text.
    void _fit() {
        document()->setTextWidth(viewport()->width());
        const int h = int(std::ceil(document()->size().height())) + 18;
        // Setting the height causes another resize event and so another call; the comparison ends
        // that cycle once the height fits.
        if (h != height()) setFixedHeight(h);
    }
};

// Shortens long output for display while the accessible name keeps the full text. Lines are
// counted by line breaks: with a limit of 2, three lines a, b and c become a and "b…".
QLabel* monoLabel(const QString& text, qreal px, const QColor& color, int maxLines,
                  const QString& name) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    monoStyle(px, color).applyTo(label);
    // At most `maxLines` lines, the last one cut with an ellipsis.
    QStringList lines = text.split(QLatin1Char('\n'));
    QString shown = text;
    if (lines.size() > maxLines) {
        lines = lines.mid(0, maxLines);
        shown = lines.join(QLatin1Char('\n')) + QStringLiteral("…");
    }
    label->setText(shown);
    label->setAccessibleName(text);
    label->setToolTip(QString());
    // Covers what the count above misses: a single long line that wraps into many rows is cut at
    // this height, without an ellipsis. Twelve lines at a spacing of 15 px allow 182 px. The style
    // is applied earlier because the spacing comes from the label's font.
    label->setMaximumHeight(int(maxLines * label->fontMetrics().lineSpacing()) + 2);
    // The width hint is ignored, so one long unbroken word cannot widen the card.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A status other than the two named here, an unknown one included, gets the teal of work under
// way.
QColor stepColor(const QString& status) {
    if (status == u"done") return AppTheme::green();
    if (status == u"error") return AppTheme::rose();
    return AppTheme::teal();
}

QWidget* stepCard(const AgentChatStep& step) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* pill = new KitPill(step.status, stepColor(step.status));
    pill->setObjectName(QStringLiteral("stepStatus"));
    row->addWidget(pill);
    auto* tool = new KitText(step.tool, monoStyle(12.5).font, AppTheme::textPrimary());
    tool->setObjectName(QStringLiteral("stepTool"));
    // Lets a long tool name give way to the status pill and the exit code instead of pushing them
    // out.
    tool->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(tool, 1);
    // Tests whether there is a code, not its value, so a success shows as "exit 0" and only a
    // missing code hides the label.
    if (step.exitCode) {
        auto* exit = new QLabel(QStringLiteral("exit ") + QString::number(*step.exitCode));
        exit->setObjectName(QStringLiteral("stepExit"));
        exit->setTextFormat(Qt::PlainText);
        monoStyle(11.5, AppTheme::muted()).applyTo(exit);
        row->addWidget(exit);
    }
    column->addLayout(row);
    // Missing and empty text are treated alike here and for the output: no label, and so no blank
    // gap in the card.
    if (step.args && !step.args->isEmpty()) {
        column->addWidget(
            monoLabel(*step.args, 11.5, AppTheme::muted(), 2, QStringLiteral("stepArgs")));
    }
    if (step.output && !step.output->isEmpty()) {
        column->addWidget(monoLabel(*step.output, 11.5, AppTheme::textSecondary(), 12,
                                    QStringLiteral("stepOutput")));
    }
    auto* card = new KitCard(body, QMargins(12, 10, 12, 10));
    card->setObjectName(QStringLiteral("stepCard"));
    return card;
}

QString failureText(const std::exception_ptr& failure) {
    return errorText(failure);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

QColor AgentPage::parseHex(const QString& text) {
    // Accepts exactly six hex digits once the # signs and outer spaces are gone: "#1a2B3c" becomes
    // 0xFF1A2B3C, fully opaque. Text of another length, such as "#fff", falls back to teal.
    const QString digits = QString(text).remove(QLatin1Char('#')).trimmed();
    if (digits.size() != 6) return AppTheme::teal();
    // Each character is tested because the number conversion is more lenient: "0x12ab" also has
    // six characters, and base 16 would take its prefix.
    for (QChar c : digits) {
        const bool hex =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex) return AppTheme::teal();
    }
    return QColor::fromRgb(QRgb(0xFF000000u | digits.toUInt(nullptr, 16)));
}

QList<Json> AgentPage::history(const QList<Turn>& turns) {
    QList<Json> entries;
    for (const Turn& turn : turns) {
        // Only turns with answer text count. This leaves out failed starts and also the turn that
        // _send has just appended, whose message is sent separately. A task that still runs is
        // included with the text it has so far.
        if (!turn.task || turn.task->text.isEmpty()) continue;
        entries.append(Json{{"role", "user"}, {"content", toStd(turn.message)}});
        entries.append(Json{{"role", "assistant"}, {"content", toStd(turn.task->text)}});
    }
    // The limit counts entries, two to a turn, and the oldest go first. Were it 4, three answered
    // turns would give 6 entries, and mid(2) would keep the last two turns.
    if (entries.size() > historyLimit) entries = entries.mid(entries.size() - historyLimit);
    return entries;
}

// Counts the turns with a timer; a slot is null for a turn that is not followed, or no longer.
int AgentPage::followedTasks() const {
    int n = 0;
    for (const auto& f : _follows)
        if (f) ++n;
    return n;
}

// Looks the choice up anew at each call and returns null when no agent has that id. The pointer
// leads into the list and is void once a load replaces it, so it must not be kept across a
// co_await.
const AgentInfo* AgentPage::_agent() const {
    for (const AgentInfo& a : _agents)
        if (a.id == _selectedAgentId) return &a;
    return nullptr;
}

// ---- the page -----------------------------------------------------------------------------

AgentPage::AgentPage(QString workspaceId, QString serverId, QString serverName, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _serverName(std::move(serverName)),
      _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("agentPage"));
    setAccessibleName(QStringLiteral("AI 运维台"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _views = new QStackedWidget(this);
    _loadingView = new KitLoading(QStringLiteral("加载智能体…"));
    _loadingView->setObjectName(QStringLiteral("agentsLoading"));
    _views->addWidget(_loadingView);
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("agentsErrorHost"));
    new QVBoxLayout(_errorHost);
    _errorHost->layout()->setContentsMargins(0, 0, 0, 0);
    _views->addWidget(_errorHost);

    _chatView = new QWidget;
    _chatView->setObjectName(QStringLiteral("agentsChat"));
    auto* columns = new QHBoxLayout(_chatView);
    columns->setContentsMargins(16, 16, 16, 16);
    columns->setSpacing(16);
    columns->addWidget(_agentColumn());
    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    _conversation = new QStackedWidget;
    _emptyHost = new QWidget;
    _emptyHost->setObjectName(QStringLiteral("agentsEmpty"));
    new QVBoxLayout(_emptyHost);
    _conversation->addWidget(_emptyHost);
    _scroll = chat_parts::conversationScroll(QStringLiteral("agentsConversation"));
    auto* listHost = new QWidget;
    auto* turnColumn = new QVBoxLayout(listHost);
    turnColumn->setContentsMargins(4, 4, 12, 4);
    turnColumn->setSpacing(0);
    // Takes a key, a sameness test and a builder. The index can serve as the key because turns are
    // only appended, so a turn never changes its number; the test keeps the views of turns that
    // did not change.
    _turnList = new LazyCards<NumberedTurn>(
        [](const NumberedTurn& t) { return QString::number(t.index); },
        [](const NumberedTurn& a, const NumberedTurn& b) { return a == b; },
        [this](const NumberedTurn& t) { return _turnView(t.turn); });
    _turnList->setSpacing(18);
    turnColumn->addWidget(_turnList);
    turnColumn->addStretch(1);
    _scroll->setWidget(listHost);
    _conversation->addWidget(_scroll);
    right->addWidget(_conversation, 1);
    right->addWidget(_composer());
    columns->addLayout(right, 1);
    _views->addWidget(_chatView);
    column->addWidget(_views);

    _scroller = new chat_parts::ScrollToEnd(_scroll, _conversation, kScrollMs, this);

    // Has to come last: the task runs at once up to its first wait and redraws on the way, which
    // needs the views built above.
    spawn(_loadAgents());
}

AgentPage::~AgentPage() {
    _life.end();
    // The timers are children and go with the page; nothing polls after this.
}

QWidget* AgentPage::_agentColumn() {
    auto* host = new Box(AppTheme::surface(), AppTheme::outline(), 16);
    host->setObjectName(QStringLiteral("agentsColumn"));
    host->setFixedWidth(240);
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(10, 12, 10, 12);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(4, 0, 4, 6);
    head->setSpacing(8);
    head->addWidget(new GlyphView(std::nullopt, AppTheme::teal(), 18));
    head->addWidget(plainLabel(QStringLiteral("智能体"), 13.5, AppTheme::textPrimary(), nullptr,
                               QFont::DemiBold));
    auto* server = new KitText(_serverName, AppTheme::font(12), AppTheme::muted(),
                               Qt::AlignRight | Qt::AlignVCenter);
    server->setObjectName(QStringLiteral("agentsServerName"));
    // The server name takes only the width left over by the heading, however long it is.
    server->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(server, 1);
    column->addLayout(head);
    _agentList = new LazyCards<AgentInfo>(
        [](const AgentInfo& a) { return a.id; },
        [this](const AgentInfo& a, const AgentInfo& b) {
            // A row also depends on the choice, which is not part of the agent's data. _choiceRows
            // names the rows whose look is out of date, so these are rebuilt although the agent
            // itself is equal.
            return a == b && !_choiceRows.contains(a.id);
        },
        [this](const AgentInfo& a) { return _agentRow(a, a.id == _selectedAgentId); });
    _agentList->setSpacing(4);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->addWidget(_agentList);
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    // The column's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return host;
}

QWidget* AgentPage::_composer() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("agentsComposer"));
    SnackBarHost::keepClear(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    _input = new QPlainTextEdit;
    _input->setObjectName(QStringLiteral("agentInput"));
    _input->setFont(AppTheme::font(13.5));
    // Tab moves on to the send button instead of writing a tab into the message.
    _input->setTabChangesFocus(true);
    _input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One to five lines tall; Enter starts a new line.
    chat_parts::fitLines(_input, 5);
    row->addWidget(_input, 1);
    _sendButton =
        new BusyButton(KitIcon::Forward, QStringLiteral("发送"), QStringLiteral("执行中…"));
    _sendButton->setObjectName(QStringLiteral("agentSend"));
    connect(_sendButton, &QPushButton::clicked, this, [this] { spawn(_send()); });
    row->addWidget(_sendButton, 0, Qt::AlignBottom);
    return bar;
}

// ---- drawing ------------------------------------------------------------------------------

void AgentPage::_render() {
    // Loading is tested before the error, and both leave early, so the chat view keeps its widgets
    // until there is a catalogue to show. A press on retry only switches views here; the error
    // view that holds the pressed button is cleared at a later redraw.
    if (_loading) {
        _views->setCurrentWidget(_loadingView);
        return;
    }
    if (_loadError) {
        auto* layout = _errorHost->layout();
        chat_parts::clearLayout(layout);
        auto* error = new KitError(*_loadError, [this] { spawn(_loadAgents()); });
        error->setObjectName(QStringLiteral("agentsError"));
        layout->addWidget(error);
        _views->setCurrentWidget(_errorHost);
        return;
    }
    _renderAgents();
    _renderEmpty();
    _renderComposer();
    _views->setCurrentWidget(_chatView);
}

void AgentPage::_renderAgents() {
    // When the choice moves from a to b, just these two rows are marked, one to lose its tint and
    // one to gain it. Without a change the set stays empty. It is cleared after setItems so that
    // the next redraw can keep all rows that are equal.
    if (_shownChoice != _selectedAgentId) _choiceRows = {_shownChoice, _selectedAgentId};
    _agentList->setItems(_agents);
    _choiceRows.clear();
    _shownChoice = _selectedAgentId;
}

QWidget* AgentPage::_agentRow(const AgentInfo& agent, bool selected) {
    auto* row = new AgentRow(agent, selected);
    // A copy of the id for the handlers, which run long after the reference passed in may have
    // ended.
    const QString id = agent.id;
    connect(row, &QAbstractButton::clicked, this, [this, id] {
        // Redrawn after the click has been handled: the row is replaced.
        QTimer::singleShot(0, this, [this, id] {
            _selectedAgentId = id;
            _render();
        });
    });
    return row;
}

void AgentPage::_renderEmpty() {
    // The cast gives both branches one common pointer type. Once there is a turn, the empty view
    // is neither shown nor rebuilt.
    _conversation->setCurrentWidget(_turns.isEmpty() ? _emptyHost : static_cast<QWidget*>(_scroll));
    if (!_turns.isEmpty()) return;
    auto* layout = static_cast<QVBoxLayout*>(_emptyHost->layout());
    chat_parts::clearLayout(layout);
    // May be null when the catalogue is empty; the robot, a muted colour and a general prompt then
    // stand in for the agent.
    const AgentInfo* agent = _agent();
    layout->addStretch(1);
    layout->addWidget(new GlyphView(agent ? agentIcon(agent->icon) : std::nullopt,
                                    agent ? parseHex(agent->color) : AppTheme::muted(), 44),
                      0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto* title = centredLabel(agent ? agent->name : QStringLiteral("选择一个智能体"), 16,
                               AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    title->setObjectName(QStringLiteral("emptyTitle"));
    layout->addWidget(title);
    if (agent) {
        layout->addSpacing(6);
        auto* sub = centredLabel(agent->desc, 13, AppTheme::textSecondary());
        sub->setObjectName(QStringLiteral("emptySubtitle"));
        layout->addWidget(sub);
    }
    layout->addStretch(1);
}

void AgentPage::_renderComposer() {
    const AgentInfo* agent = _agent();
    setFieldHint(_input, agent
                             ? QStringLiteral("向「") + agent->name + QStringLiteral("」描述问题…")
                             : QStringLiteral("选择左侧智能体后开始对话…"));
    // Follows _sending alone, so the button is free again while earlier tasks are still being
    // polled.
    _sendButton->setBusy(_sending);
}

QWidget* AgentPage::_turnView(const Turn& turn) {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("turnView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* bubbleRow = new QHBoxLayout;
    bubbleRow->addStretch(1);
    bubbleRow->addWidget(
        chat_parts::messageBubble(turn.message, QStringLiteral("turnMessage"), 560));
    column->addLayout(bubbleRow);

    // An error and a task can stand together: when a later poll fails, the turn keeps the last
    // state it received and the error card appears above it.
    if (turn.error) {
        auto* text = plainLabel(*turn.error, 13, AppTheme::rose());
        text->setObjectName(QStringLiteral("turnError"));
        text->setWordWrap(true);
        auto* card = new KitCard(text, QMargins(14, 10, 14, 10));
        card->setObjectName(QStringLiteral("turnErrorCard"));
        column->addWidget(card);
    }
    if (turn.task) {
        const AgentChatTask& task = *turn.task;
        // Steps come before the answer, in the order the task lists them. The whole view is
        // rebuilt from the task's latest state, so nothing has to be merged into existing widgets.
        for (const AgentChatStep& step : task.steps) column->addWidget(stepCard(step));
        if (!task.text.isEmpty()) column->addWidget(new AnswerText(task.text));
        if (task.running()) {
            column->addWidget(chat_parts::progressRow(QStringLiteral("执行中…"),
                                                      QStringLiteral("taskRunning"), 2));
        }
        if (task.linkHref && !task.linkHref->isEmpty()) {
            auto* pill = new KitPill(QStringLiteral("已生成：") + *task.linkHref, AppTheme::blue());
            pill->setObjectName(QStringLiteral("taskLink"));
            auto* row = new QHBoxLayout;
            row->addWidget(pill);
            row->addStretch(1);
            column->addLayout(row);
        }
        if (task.error && !task.error->isEmpty()) {
            auto* text = plainLabel(*task.error, 13, AppTheme::rose());
            text->setObjectName(QStringLiteral("taskError"));
            text->setWordWrap(true);
            column->addWidget(text);
        }
    }
    return view;
}

void AgentPage::_showTurns() {
    QList<NumberedTurn> turns;
    turns.reserve(_turns.size());
    // The size is read before the append, so it equals the turn's position: 0 for the first, 1 for
    // the second. as_const keeps the loop from detaching the shared list.
    for (const Turn& turn : std::as_const(_turns)) turns.append({int(turns.size()), turn});
    _turnList->setItems(std::move(turns));
}

void AgentPage::_scrollToEnd() {
    _scroller->start();
}

// ---- requests -----------------------------------------------------------------------------

QCoro::Task<> AgentPage::_loadAgents() {
    const auto alive = _life.watch();
    // Flag and error are set before the first redraw, so a retry shows the loading view and not
    // the old error.
    _loading = true;
    _loadError.reset();
    _render();
    std::optional<QList<AgentInfo>> agents;
    std::exception_ptr failure;
    try {
        QList<AgentInfo> list = co_await _service.catalog();
        agents.emplace(std::move(list));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _loading = false;
    if (agents) {
        _agents = std::move(*agents);
        // A choice that is still in the new list survives a reload; otherwise the first agent is
        // taken. With an empty list the old id stays and matches nothing.
        if (!_agent() && !_agents.isEmpty()) _selectedAgentId = _agents.first().id;
    } else {
        _loadError = QStringLiteral("加载智能体目录失败：") + failureText(failure);
    }
    _render();
}

QCoro::Task<> AgentPage::_send() {
    const auto alive = _life.watch();
    const QString message = _input->toPlainText().trimmed();
    // Leaves before the field is cleared, so text typed while a message is being sent is not lost.
    if (message.isEmpty() || _sending) co_return;
    _input->clear();
    _turns.append(Turn{message, std::nullopt, std::nullopt});
    // Grows in step with _turns. The polling methods index this list by turn number without a
    // range check, so every turn needs its slot, even if it is never followed.
    _follows.append(nullptr);
    // An index and not a reference, because the list may move its storage while this coroutine
    // waits.
    const int index = int(_turns.size()) - 1;
    // Set before the redraws, which read it for the button, and before the first wait, so that a
    // second click finds it true.
    _sending = true;
    _showTurns();
    _render();
    _scrollToEnd();

    // Copied before the wait, so choosing another agent meanwhile does not affect this request.
    const QString agent = _selectedAgentId;
    const QList<Json> past = history(_turns);
    QString taskId;
    std::optional<AgentChatTask> first;
    std::exception_ptr failure;
    try {
        taskId = co_await _service.startChat(_workspaceId, _serverId, agent, message, past);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // A reply without an id raises no exception but leaves nothing to poll, so it ends the turn
    // like a failure.
    if (!failure && taskId.isEmpty()) {
        _turns[index].error = QStringLiteral("服务端没有返回任务 ID");
        _sending = false;
        _showTurns();
        _render();
        co_return;
    }
    if (!failure) {
        try {
            // The first state is fetched at once, not after a timer interval. A task that has
            // already finished never gets a timer.
            AgentChatTask task = co_await _service.pollChat(_workspaceId, taskId);
            first.emplace(std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) co_return;
    }
    if (failure) {
        // Both requests end here when they fail. The field was cleared earlier, but the message
        // stays readable in its bubble above the error.
        _turns[index].error = failureText(failure);
        _sending = false;
        _showTurns();
        _render();
        co_return;
    }
    // `first` holds a value here: every path that did not fill it has returned above.
    _turns[index].task = std::move(*first);
    // Cleared before the redraw, which frees the button. The next message can then be sent while
    // this task still runs, so several turns may be followed at the same time.
    _sending = false;
    _showTurns();
    _render();
    _scrollToEnd();
    if (_turns[index].task->running()) _ensurePolling(taskId, index);
}

void AgentPage::_ensurePolling(QString taskId, int turn) {
    // One timer for each turn: a turn that is already followed keeps the one it has.
    if (_follows[turn]) return;
    auto follow = std::make_shared<Follow>();
    follow->taskId = std::move(taskId);
    follow->timer = new QTimer(this);
    connect(follow->timer, &QTimer::timeout, this, [this, turn] {
        const auto& f = _follows[turn];
        // One poll of a task at a time: a slow answer is waited for, never overtaken.
        if (!f || f->inFlight) return;
        spawn(_poll(turn));
    });
    follow->timer->start(pollIntervalMs);
    // Filled after the start without harm to the first tick: a timer fires only from the event
    // loop, so the slot is set by the time the handler looks at it.
    _follows[turn] = std::move(follow);
}

void AgentPage::_stopPolling(int turn) {
    if (const auto& f = _follows[turn]) {
        f->timer->stop();
        // Deleted later and not at once, since this can be reached from a poll that the timer's
        // own signal started.
        f->timer->deleteLater();
    }
    // Gives up the page's hold only. A poll under way still has its own pointer and will find that
    // the slot no longer matches it.
    _follows[turn].reset();
}

QCoro::Task<> AgentPage::_poll(int turn) {
    const auto alive = _life.watch();
    // A copy of the pointer, so the record and its task id outlive a _stopPolling during the wait.
    const std::shared_ptr<Follow> follow = _follows[turn];
    if (!follow) co_return;
    follow->inFlight = true;
    std::optional<AgentChatTask> answer;
    std::exception_ptr failure;
    try {
        AgentChatTask task = co_await _service.pollChat(_workspaceId, follow->taskId);
        answer.emplace(std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // Reset before the answer is judged, so the next tick may poll again whatever becomes of this
    // one.
    follow->inFlight = false;
    // A following that ended meanwhile takes no answer: a finished task stays finished.
    if (_follows[turn] != follow || !_turns[turn].task || !_turns[turn].task->running()) {
        co_return;
    }
    // A single failed poll ends the following; there is no retry. The task's last known state is
    // left as it is.
    if (failure) {
        _stopPolling(turn);
        _turns[turn].error = failureText(failure);
        _showTurns();
        co_return;
    }
    _turns[turn].task = std::move(*answer);
    // The last answer is stored before the timer stops, so the final text and steps are drawn
    // below like those of any other poll.
    if (!_turns[turn].task->running()) _stopPolling(turn);
    _showTurns();
    _scrollToEnd();
}
