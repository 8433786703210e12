/*
 * Turns a typed request into a shell command through a service call, shows the exchange as a list
 * of cards, and runs a command on one server after a confirmation. The constructor builds header,
 * welcome view, conversation list and input bar, then starts loading the settings; after that the
 * coroutines do the work and change _items, _error, _config and the two busy flags. _append and
 * _refreshItem build the cards, while _renderState brings the rest of the view in line with flags
 * and error. Each coroutine takes a watch on _life first and tests it after each wait, since the
 * page may be gone when a reply arrives.
 */
#include "pages/server/ai/shell_ai_page.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/visible_marks.h"
#include "pages/server/ai/chat_parts.h"
#include "pages/server/ai/shell_ai_settings_dialog.h"
#include "theme/app_theme.h"
#include "widgets/busy_button.h"
#include "widgets/dialogs.h"
#include "widgets/hover_button.h"
#include "widgets/kit.h"
#include "widgets/mark_style.h"
#include "widgets/monitor_glyphs.h"
#include "widgets/page_stack.h"
#include "widgets/paint_support.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"
#include "widgets/shown_label.h"

// ---- small pieces ---------------------------------------------------------------------------

namespace {

constexpr int kScrollMs = 260;

// Takes a stored exception because the coroutines keep it from their catch block and put it into
// words only after testing that the page still exists.
QString failureText(const std::exception_ptr& failure) {
    return errorText(failure);
}

using chat_parts::Box;

// Selectable monospaced text that never reads HTML, wraps anywhere, and grows with its text
// up to `maxHeight`, scrolling inside itself beyond.
class PlainBlock : public QPlainTextEdit {
public:
    // A maxHeight of 0 means no limit, so the vertical bar stays off; a positive value caps the
    // block and lets the bar appear when needed.
    PlainBlock(const QColor& color, qreal px, int maxHeight = 0) : _maxHeight(maxHeight) {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // A long path or token has no word boundary to break at; with the horizontal bar off, its
        // end would otherwise be out of sight.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFrameShape(QFrame::NoFrame);
        setFont(monoStyle(px).font);
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px "
                                     "solid %3; border-radius: 10px; padding: 6px; }")
                          .arg(AppTheme::css(AppTheme::scaffold()), AppTheme::css(color),
                               AppTheme::css(AppTheme::outline())));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(_maxHeight > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Text inserted straight into the document, as insertRuns does, goes past setContent, so
        // the height also follows the layout's own size signal.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
                this, [this] { _fit(); });
    }

    void setContent(const QString& text) {
        setPlainText(text);
        setAccessibleName(text);
        _fit();
    }

    QString content() const { return toPlainText(); }

protected:
    // A new width wraps the lines differently and so changes the height needed; the base class
    // goes first so that the viewport is up to date when _fit measures.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        _fit();
    }

private:
    // Adds up the block heights in pixels, because the layout of a QPlainTextEdit reports the
    // document's height in lines.
    void _fit() {
        // The blocks as laid out at this width, plus what lies around the viewport (border,
        // padding) and the document's own margin.
        qreal blocks = 0;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            blocks += blockBoundingRect(b).height();
        }
        const int chrome = height() - viewport()->height();
        // With 20 lines of 16 px, a document margin of 4 and a chrome of 14, this gives 320 + 8 +
        // 14 + 1 = 343; under a cap of 220 the block becomes 220 high and scrolls.
        const int wanted =
            int(std::ceil(blocks + 2 * document()->documentMargin())) + qMax(0, chrome) + 1;
        const int height = _maxHeight > 0 ? qMin(wanted, _maxHeight) : wanted;
        // Setting the height causes another resizeEvent and so another _fit; skipping an unchanged
        // height is what ends that cycle.
        if (height != this->height()) setFixedHeight(height);
    }

    // Limit in pixels for the whole widget, border and padding included.
    int _maxHeight;
};

// A small square icon button of the page: header back and settings, copy and execute.
class IconButton : public HoverButton {
public:
    IconButton(AnyIcon icon, const QString& tip, int size = 34, int glyph = 18)
        : _icon(icon), _glyph(glyph) {
        setToolTip(tip);
        // The button has no text of its own, so the tip also serves as its name for screen
        // readers.
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(size, size);
        // Reachable by Tab, but a mouse click does not move the keyboard focus onto the button.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(
            QPen(isHovered() ? AppTheme::alpha(AppTheme::teal(), 0.5) : AppTheme::outline(), 1));
        p.setBrush(AppTheme::raisedSurface());
        p.drawRoundedRect(hairlineRect(rect()), 9, 9);
        const QColor ink = isHovered() ? AppTheme::textPrimary() : AppTheme::textSecondary();
        // Centres the glyph on both axes, which works from the width alone because the button is
        // square: 34 with a glyph of 18 gives 8, and 24 with 13 gives 5.5.
        const qreal inset = (width() - _glyph) / 2.0;
        paintAnyIcon(p, QRectF(inset, inset, _glyph, _glyph), _icon, ink);
    }

private:
    AnyIcon _icon;
    int _glyph;
};

// A tinted square with one glyph.
class GlyphTile : public QWidget {
public:
    GlyphTile(AnyIcon icon, int size, int glyph) : _icon(icon), _glyph(glyph) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::alpha(AppTheme::teal(), 0.35), 1));
        p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.12));
        // The corner radius grows with the tile: 8.5 for the 34 px one in the header, 16 for the
        // 64 px one in the welcome view.
        p.drawRoundedRect(hairlineRect(rect()), width() / 4.0, width() / 4.0);
        const qreal inset = (width() - _glyph) / 2.0;
        paintAnyIcon(p, QRectF(inset, inset, _glyph, _glyph), _icon, AppTheme::teal());
    }

private:
    AnyIcon _icon;
    int _glyph;
};

// The request field; its text keeps clear of the clear button in its corner.
class PromptField : public QPlainTextEdit {
public:
    using QPlainTextEdit::setViewportMargins;
};

// A filled run of escapes in the confirmation, so "\u202E" typed as text and an override
// made visible never look alike.
void insertRuns(QPlainTextEdit* edit, const QList<QPair<QString, bool>>& runs) {
    // The cursor starts at position 0 and moves behind each insertion, so the runs keep their
    // order; the document is expected to be empty.
    QTextCursor cursor(edit->document());
    QTextCharFormat plain;
    plain.setForeground(AppTheme::teal());
    const QTextCharFormat escape = mark_style::format();
    // Each run is inserted with a format of its own, so the look of an escape does not carry over
    // into the text after it.
    for (const auto& [text, isEscape] : runs) cursor.insertText(text, isEscape ? escape : plain);
}

}  // namespace

// ---- helpers ------------------------------------------------------------------------------

ShellAIConfig ShellAIPage::defaultConfig() {
    // Key and address stay empty, which _generate passes on as absent. The model name also appears
    // as the fallback in _showSettings and as the hint in the settings dialog, so a change
    // concerns those places too.
    return ShellAIConfig{QStringLiteral("corvane"), QStringLiteral("corvane-coder"), QString(),
                         QString()};
}

// Passes the same kind of marking as visibleCommand, so the confirmation, built from runs, and the
// card, built from the joined string, escape the same characters. Change both together.
QList<QPair<QString, bool>> ShellAIPage::commandRuns(const QString& command) {
    return visible_marks::runs(command, visible_marks::Marked::invisible);
}

QString ShellAIPage::visibleCommand(const QString& command) {
    return visible_marks::marked(command, visible_marks::Marked::invisible);
}

// ---- the page -----------------------------------------------------------------------------

ShellAIPage::ShellAIPage(QString workspaceId, Server server, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _server(std::move(server)),
      _service(ApiClient::instance()) {
    setObjectName(QStringLiteral("shellAIPage"));
    setAccessibleName(QStringLiteral("Shell AI 助手"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header());
    column->addWidget(horizontalRule(AppTheme::divider()));

    _conversation = new QStackedWidget;
    _welcomeView = _welcome();
    _conversation->addWidget(_welcomeView);
    _scroll = chat_parts::conversationScroll(QStringLiteral("shellAIConversation"));
    auto* listHost = new QWidget;
    listHost->setObjectName(QStringLiteral("shellAIList"));
    _list = new QVBoxLayout(listHost);
    _list->setContentsMargins(24, 18, 24, 18);
    _list->setSpacing(14);
    // The progress row and the error host are made once and stay in the list; _renderState shows
    // and hides them and rebuilds only the card inside the host.
    _progressRow = chat_parts::progressRow(QStringLiteral("AI 正在生成命令…"),
                                           QStringLiteral("shellAIGenerating"), 4);
    _list->addWidget(_progressRow);
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("shellAIErrorHost"));
    auto* errorLayout = new QVBoxLayout(_errorHost);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    _list->addWidget(_errorHost);
    _list->addStretch(1);
    _scroll->setWidget(listHost);
    _conversation->addWidget(_scroll);
    column->addWidget(_conversation, 1);
    column->addWidget(_inputBar());

    // Takes both the scroll area and the stack, so it can be made only once they exist.
    _scroller = new chat_parts::ScrollToEnd(_scroll, _conversation, kScrollMs, this);

    // _config is still empty here, so the header starts with the defaults and is rendered again
    // when _loadConfig finishes.
    _renderHeader();
    _renderState();
    // Comes last because _loadConfig writes to the header line, which must exist by then.
    spawn(_loadConfig());
}

ShellAIPage::~ShellAIPage() {
    // Lets a coroutine that resumes later find its watch ended and return before it touches a
    // member of the destroyed page.
    _life.end();
}

void ShellAIPage::paintEvent(QPaintEvent*) {
    // A pushed page covers the page under it.
    QPainter(this).fillRect(rect(), AppTheme::scaffold());
}

bool ShellAIPage::eventFilter(QObject* watched, QEvent* event) {
    // Enter starts a new line; Ctrl+Enter is the field's submit.
    if (watched == _input && event->type() == QEvent::Resize) {
        // The clear button is in no layout, so each resize of the field places it 8 px from the
        // top and right edges: with a field 600 wide and a button 24 wide, x is 568.
        _clear->move(_input->width() - _clear->width() - 8, 8);
    }
    if (watched == _input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Key_Return is the main key and Key_Enter the one on the keypad. Only the control bit is
        // tested, since a keypad press carries a modifier flag of its own and a comparison for
        // equality would miss it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ControlModifier)) {
            spawn(_generate());
            // Consumes the key press so that the field does not handle it as well, even when
            // _generate turned the request down.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* ShellAIPage::_header() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("shellAIHeader"));
    bar->setFixedHeight(64);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 20, 0);
    row->setSpacing(12);
    auto* back = new IconButton(KitIcon::Back, QStringLiteral("返回"));
    back->setObjectName(QStringLiteral("shellAIBack"));
    connect(back, &QAbstractButton::clicked, this, [this] {
        // The stack is looked up at the click, not while the page is being built; without one the
        // button does nothing.
        if (PageStack* stack = PageStack::of(this)) stack->pop();
    });
    row->addWidget(back);
    row->addWidget(new GlyphTile(MonitorGlyph::Sparkle, 34, 18));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addStretch(1);
    titles->addWidget(plainLabel(QStringLiteral("Shell AI 助手"), 15.5, AppTheme::textPrimary(),
                                 nullptr, QFont::DemiBold));
    // Stays empty until _renderHeader fills it at the end of the constructor.
    _headerLine = new ShownLabel;
    _headerLine->setObjectName(QStringLiteral("shellAIHeaderLine"));
    monoStyle(11.5, AppTheme::muted()).applyTo(_headerLine);
    titles->addWidget(_headerLine);
    titles->addStretch(1);
    row->addLayout(titles, 1);
    auto* settings = new IconButton(KitIcon::Settings, QStringLiteral("AI 设置"));
    settings->setObjectName(QStringLiteral("shellAISettings"));
    connect(settings, &QAbstractButton::clicked, this, [this] { spawn(_showSettings()); });
    row->addWidget(settings);
    return bar;
}

QWidget* ShellAIPage::_welcome() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("shellAIWelcome"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(new GlyphTile(KitIcon::Terminal, 64, 30), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(centredLabel(QStringLiteral("Shell AI 助手"), 18, AppTheme::textPrimary(),
                                   nullptr, QFont::DemiBold));
    column->addSpacing(8);
    // The name is put in once; _server is const, so the line cannot go out of date.
    auto* line =
        centredLabel(QStringLiteral("用中文描述需求，AI 生成安全的 shell 命令，可直接在 ") +
                         _server.name + QStringLiteral(" 上执行"),
                     13, AppTheme::textSecondary());
    line->setObjectName(QStringLiteral("shellAIWelcomeLine"));
    column->addWidget(line);
    column->addSpacing(18);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    chips->addStretch(1);
    for (const QString& text :
         {QStringLiteral("查看磁盘空间占用"), QStringLiteral("查一下 80 端口谁在监听"),
          QStringLiteral("看 Nginx 服务状态"), QStringLiteral("清理 3 天前的临时文件")}) {
        // Examples only: they show what can be asked and do nothing when clicked.
        auto* chip = new KitPill(text, AppTheme::textSecondary());
        chip->setObjectName(QStringLiteral("shellAISuggestion"));
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    column->addLayout(chips);
    column->addStretch(1);
    return view;
}

QWidget* ShellAIPage::_inputBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("shellAIInputBar"));
    SnackBarHost::keepClear(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 16);
    row->setSpacing(12);

    auto* field = new QWidget;
    auto* fieldLayout = new QHBoxLayout(field);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(0);
    // Held under its own type as well as in _input, because setViewportMargins is protected in the
    // Qt base class and reachable only through PromptField.
    auto* input = new PromptField;
    _input = input;
    _input->setObjectName(QStringLiteral("shellAIInput"));
    setFieldHint(_input, QStringLiteral("描述你要做的事，例如：看看磁盘还剩多少空间"));
    _input->setFont(AppTheme::font(13.5));
    // Otherwise Tab would type a tab character, and the keyboard could not move from the field to
    // the buttons with it.
    _input->setTabChangesFocus(true);
    _input->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Brings the field's resizes and key presses to eventFilter, on which both the place of the
    // clear button and Ctrl+Enter depend.
    _input->installEventFilter(this);
    // One to four lines tall.
    chat_parts::fitLines(_input, 4);
    fieldLayout->addWidget(_input, 1);
    // Inside the field at its top right; the text keeps clear of it.
    auto* clear = new IconButton(KitIcon::Close, QStringLiteral("清空"), 24, 13);
    _clear = clear;
    _clear->setObjectName(QStringLiteral("shellAIClear"));
    // As a child of the field the button lies over the text area and is deleted together with the
    // field.
    _clear->setParent(_input);
    connect(clear, &QAbstractButton::clicked, this, [this] { _input->clear(); });
    input->setViewportMargins(0, 0, 28, 0);
    row->addWidget(field, 1);

    _generateButton =
        new BusyButton(MonitorGlyph::Sparkle, QStringLiteral("生成命令"), QStringLiteral("生成中"));
    _generateButton->setObjectName(QStringLiteral("shellAIGenerate"));
    connect(_generateButton, &QPushButton::clicked, this, [this] { spawn(_generate()); });
    // Keeps the button at the lower edge while the field beside it grows to several lines.
    row->addWidget(_generateButton, 0, Qt::AlignBottom);
    return bar;
}

// ---- conversation -------------------------------------------------------------------------

QWidget* ShellAIPage::_itemCard(const ChatItem& item) {
    if (item.kind == u"user") {
        auto* holder = new QWidget;
        holder->setObjectName(QStringLiteral("userItem"));
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch in front pushes the user's own words to the right side.
        row->addStretch(1);
        row->addWidget(chat_parts::messageBubble(item.prompt.value_or(QString()),
                                                 QStringLiteral("userPrompt"), 620));
        return holder;
    }
    if (item.kind == u"ai") return _commandCard(item);
    if (item.kind == u"exec") return _execCard(item);
    // An unknown kind still yields a widget, of no height, because _itemViews runs in step with
    // _items and an index into one is used for the other.
    auto* nothing = new QWidget;
    nothing->setFixedHeight(0);
    return nothing;
}

QWidget* ShellAIPage::_commandCard(const ChatItem& item) {
    const QString command = item.command.value_or(QString());
    auto* card = new Box(AppTheme::surface(), AppTheme::outline(), 14);
    card->setObjectName(QStringLiteral("commandCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new KitIconView(KitIcon::Terminal, AppTheme::teal(), 16));
    title->addWidget(plainLabel(QStringLiteral("生成命令"), 13, AppTheme::textPrimary(), nullptr,
                                QFont::DemiBold));
    title->addStretch(1);
    auto* copy = new IconButton(KitIcon::Copy, QStringLiteral("复制"), 30, 15);
    copy->setObjectName(QStringLiteral("copyButton"));
    // The handler keeps its own copy of the command: `item` refers to an element of _items, which
    // can move in memory as the list grows while the card lives on.
    connect(copy, &QAbstractButton::clicked, this, [this, command] { _copy(command); });
    title->addWidget(copy);
    auto* run = new IconButton(KitIcon::Play, QStringLiteral("执行"), 30, 15);
    run->setObjectName(QStringLiteral("executeButton"));
    connect(run, &QAbstractButton::clicked, this, [this, command] { spawn(_execute(command)); });
    title->addWidget(run);
    column->addLayout(title);
    // No height limit here, so the card shows the entire command without a scroll bar of its own.
    auto* box = new PlainBlock(AppTheme::teal(), 13);
    box->setObjectName(QStringLiteral("commandText"));
    // What is read here is what runs: hidden characters show as escapes.
    box->setContent(visibleCommand(command));
    column->addWidget(box);
    // A missing and an empty explanation are treated alike: the card then ends with the command.
    const QString explanation = item.explanation.value_or(QString());
    if (!explanation.isEmpty()) {
        auto* text = plainLabel(explanation, 12.5, AppTheme::textSecondary());
        text->setObjectName(QStringLiteral("commandExplanation"));
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
    }
    return card;
}

QWidget* ShellAIPage::_execCard(const ChatItem& item) {
    // This row stands until _execute stores a result and calls _refreshItem, which comes through
    // here again and then reaches the card below.
    if (!item.result) {
        return chat_parts::progressRow(QStringLiteral("正在远程执行…"),
                                       QStringLiteral("execRunning"), 4);
    }
    const ShellAIExecResult& r = *item.result;
    // Any code but 0 counts as failure, so 127 gives a rose card reading "exit 127". The -1 that
    // _execute stores for a failed request falls in the same branch.
    const bool ok = r.exitCode == 0;
    const QColor tone = ok ? AppTheme::green() : AppTheme::rose();
    auto* card = new Box(AppTheme::surface(), AppTheme::alpha(tone, 0.55), 14);
    card->setObjectName(QStringLiteral("execCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 14);
    column->setSpacing(10);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new KitIconView(ok ? KitIcon::CheckCircle : KitIcon::Error, tone, 16));
    auto* status = plainLabel(ok ? QStringLiteral("执行成功") : QStringLiteral("执行失败"), 13,
                              tone, nullptr, QFont::DemiBold);
    status->setObjectName(QStringLiteral("execStatus"));
    head->addWidget(status);
    head->addStretch(1);
    auto* exit = new QLabel(QStringLiteral("exit ") + QString::number(r.exitCode));
    exit->setObjectName(QStringLiteral("execExit"));
    exit->setTextFormat(Qt::PlainText);
    monoStyle(12, tone).applyTo(exit);
    head->addWidget(exit);
    column->addLayout(head);
    // Adds a caption and a text block to the card for one output stream; the cap of 220 px keeps
    // long output from filling the conversation.
    auto block = [column](const QString& label, const QString& text, const QColor& color,
                          const QString& name) {
        auto* caption = plainLabel(label, AppTheme::font(10.5, QFont::Bold), color);
        QFont f = caption->font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        caption->setFont(f);
        column->addWidget(caption);
        auto* box = new PlainBlock(color, 12, 220);
        box->setObjectName(name);
        box->setContent(text);
        column->addWidget(box);
    };
    // A stream gets a block only if it has text, whatever the exit code: a successful command may
    // show STDERR, and a silent one leaves just the status line.
    if (!r.stdOut.isEmpty()) {
        block(QStringLiteral("STDOUT"), r.stdOut, AppTheme::textPrimary(),
              QStringLiteral("stdoutBlock"));
    }
    if (!r.stdErr.isEmpty()) {
        block(QStringLiteral("STDERR"), r.stdErr, AppTheme::rose(), QStringLiteral("stderrBlock"));
    }
    return card;
}

QWidget* ShellAIPage::_errorCard(const QString& text) {
    auto* card = new Box(AppTheme::alpha(AppTheme::rose(), 0.10),
                         AppTheme::alpha(AppTheme::rose(), 0.45), 12);
    card->setObjectName(QStringLiteral("errorCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    // Keeps the icon beside the first line when a long message wraps.
    row->addWidget(new KitIconView(KitIcon::Error, AppTheme::rose(), 16), 0, Qt::AlignTop);
    auto* label = plainLabel(text, 13, AppTheme::rose());
    label->setObjectName(QStringLiteral("errorText"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    return card;
}

// Does not call _renderState, so the caller has to, or the welcome view would stay in front after
// the first item.
void ShellAIPage::_append(ChatItem item) {
    _items.append(std::move(item));
    // The number of views so far is the new item's position: with two on show, the third goes to
    // index 2, its place in _items as well.
    chat_parts::putView(_list, _itemViews, int(_itemViews.size()), _itemCard(_items.last()));
}

// Builds a fresh view instead of updating the old one in place. The index must belong to an item
// that has already been appended.
void ShellAIPage::_refreshItem(int index) {
    chat_parts::putView(_list, _itemViews, index, _itemCard(_items[index]));
}

void ShellAIPage::_renderHeader() {
    const ShellAIConfig shown = _config.value_or(defaultConfig());
    // For a server named web-1 and the default settings, this reads "web-1 · corvane /
    // corvane-coder".
    setShownText(_headerLine, _server.name + QStringLiteral(" · ") + shown.provider +
                                  QStringLiteral(" / ") + shown.model);
}

// Has to be called after a change to _generating or _error, or when _items gets its first entry,
// since nothing else carries these over to the widgets.
void ShellAIPage::_renderState() {
    _conversation->setCurrentWidget(_items.isEmpty() && !_error ? _welcomeView
                                                                : static_cast<QWidget*>(_scroll));
    _progressRow->setVisible(_generating);
    auto* errorLayout = _errorHost->layout();
    // The error card is made anew on each call, so the previous one must go first or the cards
    // would pile up.
    chat_parts::clearLayout(errorLayout);
    if (_error) errorLayout->addWidget(_errorCard(*_error));
    // A hidden host takes no room, so the list's spacing around it disappears too.
    _errorHost->setVisible(bool(_error));
    // Follows _generating alone: a command that is still running does not keep the user from
    // asking for another.
    _generateButton->setBusy(_generating);
}

void ShellAIPage::_scrollToBottom() {
    _scroller->start();
}

// Receives the command as generated, so pasting yields the real characters and not the escapes
// seen on the card.
void ShellAIPage::_copy(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
    showSnack(this, QStringLiteral("已复制到剪贴板"), 2000);
}

// ---- requests -----------------------------------------------------------------------------

QCoro::Task<> ShellAIPage::_loadConfig() {
    const auto alive = _life.watch();
    std::optional<ShellAIConfig> loaded;
    try {
        ShellAIConfig fetched = co_await _service.config(_workspaceId, _server.id);
        loaded.emplace(std::move(fetched));
    } catch (...) {
        // Silently: the defaults apply.
    }
    if (!alive) co_return;
    // Holds a value from here on, even after a failed request.
    _config = loaded.value_or(defaultConfig());
    _renderHeader();
}

QCoro::Task<> ShellAIPage::_generate() {
    const auto alive = _life.watch();
    const QString prompt = _input->toPlainText().trimmed();
    // Blank input ends here before anything is shown or sent. The flag is tested as well because
    // Ctrl+Enter does not go through the button, whose busy state alone would not stop a second
    // request.
    if (prompt.isEmpty() || _generating) co_return;
    // A copy, because _config may be replaced while the reply is awaited; this request keeps the
    // values it began with.
    const ShellAIConfig settings = _config.value_or(defaultConfig());
    ChatItem user;
    user.kind = QStringLiteral("user");
    user.prompt = prompt;
    _append(std::move(user));
    // Set before the wait, so that a second call meanwhile returns at the test above.
    _generating = true;
    _error.reset();
    _renderState();
    // The text lives on in `prompt` and in the user item; if the generation fails, the field is
    // not filled again.
    _input->clear();
    _scrollToBottom();

    std::optional<QString> model;
    // Empty settings go out as absent values rather than as empty strings.
    if (!settings.model.isEmpty()) model = settings.model;
    std::optional<QString> key;
    if (!settings.apiKey.isEmpty() && !isMaskedKey(settings.apiKey)) key = settings.apiKey;
    std::optional<QString> url;
    if (!settings.apiUrl.isEmpty()) url = settings.apiUrl;

    // After the try block one of these two is set: the answer on success, the exception otherwise.
    std::optional<ShellAIResult> answer;
    std::exception_ptr failure;
    try {
        ShellAIResult r = co_await _service.generate(_workspaceId, _server.id, prompt,
                                                     settings.provider, model, key, url);
        answer.emplace(std::move(r));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (answer) {
        ChatItem ai;
        ai.kind = QStringLiteral("ai");
        ai.command = answer->command;
        ai.explanation = answer->explanation;
        _append(std::move(ai));
    } else {
        // An error is not an item of the conversation; it stays in _error until the next request
        // resets it.
        _error = QStringLiteral("生成失败：") + failureText(failure);
    }
    // Reached after success and failure alike; if it stayed set, later requests would be turned
    // down at the top.
    _generating = false;
    _renderState();
    _scrollToBottom();
}

// Takes the command by value so that the coroutine owns the text across its waits, whatever
// happens to the card that started it.
QCoro::Task<> ShellAIPage::_execute(QString command) {
    const auto alive = _life.watch();
    if (_executing) co_return;

    auto* dialog = new AppDialog(QStringLiteral("确认执行"), this);
    dialog->setObjectName(QStringLiteral("shellAIConfirm"));
    dialog->setMinimumWidth(480);
    auto* intro = plainLabel(QStringLiteral("将在目标服务器上执行以下命令："), 13.5,
                             AppTheme::textPrimary(), dialog);
    dialog->content()->addWidget(intro);
    // The cap makes a long command scroll inside the box instead of stretching the dialog.
    auto* box = new PlainBlock(AppTheme::teal(), 13, 260);
    box->setObjectName(QStringLiteral("confirmCommand"));
    box->setParent(dialog);
    const auto runs = commandRuns(command);
    insertRuns(box, runs);
    // The runs go in without setContent, which would lose their formats, so the accessible name it
    // normally sets is given here.
    box->setAccessibleName(visibleCommand(command));
    dialog->content()->addWidget(box);
    bool hidden = false;
    // One escape is enough. Line breaks and tabs are escaped too, so a command of several lines
    // also brings up the note.
    for (const auto& run : runs) hidden = hidden || run.second;
    if (hidden) {
        auto* note =
            plainLabel(QStringLiteral("命令含有不可见或控制字符，已以转义形式（如 \\u202E）标出。"),
                       12.5, AppTheme::amber(), dialog);
        note->setObjectName(QStringLiteral("confirmHiddenNote"));
        note->setWordWrap(true);
        dialog->content()->addWidget(note);
    }
    auto* warning = plainLabel(QStringLiteral("命令将在远程服务器上真实运行，请确认命令安全。"),
                               12.5, AppTheme::amber(), dialog);
    warning->setWordWrap(true);
    dialog->content()->addWidget(warning);
    QPushButton* cancel = dialog->addButton(QStringLiteral("取消"), AppDialog::ButtonKind::text);
    QPushButton* confirm = dialog->addButton(QStringLiteral("执行"), AppDialog::ButtonKind::danger);
    // The command is run only by a deliberate press, never by a stray Enter.
    confirm->setDefault(false);
    confirm->setAutoDefault(false);
    // Enter presses the default button, hence cancel. Auto-default is off for the other one
    // because QDialog would otherwise make it the default once it had the focus.
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    const int result = co_await showDialog(dialog);
    // Any result but acceptance, such as closing with Escape, ends here with nothing added to the
    // conversation.
    if (!alive || result != QDialog::Accepted) co_return;
    // A second confirmation may have finished while this one was open.
    if (_executing) co_return;

    ChatItem exec;
    exec.kind = QStringLiteral("exec");
    _append(std::move(exec));
    // An index and not a reference, because _generate may append during the wait and make the list
    // reallocate. It stays right since entries are only added at the end: item 3 remains 3 when a
    // reply becomes item 4.
    const int index = int(_items.size()) - 1;
    // No wait lies between the test of this flag and its setting, so two confirmations cannot both
    // get past it.
    _executing = true;
    _renderState();
    _scrollToBottom();

    std::optional<ShellAIExecResult> outcome;
    std::exception_ptr failure;
    try {
        // Exactly the text shown above, not its escaped form.
        ShellAIExecResult r = co_await _service.execute(_workspaceId, _server.id, command);
        outcome.emplace(std::move(r));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // A request that failed is stored as a result too, with the error's wording and code -1, so
    // _execCard shows it like a failed command.
    _items[index].result =
        outcome ? *outcome : ShellAIExecResult(QString(), failureText(failure), -1);
    // Comes after the result is stored, since its presence decides whether the running row or the
    // finished card is built.
    _refreshItem(index);
    _executing = false;
    _renderState();
    _scrollToBottom();
}

QCoro::Task<> ShellAIPage::_showSettings() {
    const auto alive = _life.watch();
    auto* dialog = new ShellAISettingsDialog(_config.value_or(defaultConfig()), this);
    const int result = co_await showDialog(dialog);
    if (!alive || result != QDialog::Accepted) co_return;
    // The values are copied out before the next wait, so the dialog is not needed after it.
    const QString provider = dialog->provider();
    const QString model = dialog->model();
    const QString key = dialog->apiKey();
    const QString url = dialog->apiUrl();

    std::exception_ptr failure;
    try {
        co_await _service.saveConfig(_workspaceId, _server.id, provider, model, key, url);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // On failure _config and the header keep the previous settings, and what was entered is not
    // kept.
    if (failure) {
        showSnack(this, QStringLiteral("保存失败：") + failureText(failure), 3000,
                  SnackTone::error);
        co_return;
    }
    // The service was sent the model as entered, even if empty; the page's own copy falls back to
    // a name, so that the header and the next _generate have one.
    _config = ShellAIConfig{provider, model.isEmpty() ? QStringLiteral("corvane-coder") : model,
                            key, url};
    _renderHeader();
    showSnack(this, QStringLiteral("配置已保存到目标服务器"), 2000);
}
