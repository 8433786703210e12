/*
 * Shows one systemd unit in a fixed-size dialog: its status output, its recent journal lines, and
 * buttons that start, restart or stop it. Opening the dialog starts a load that asks the service
 * for the status and then the logs; a button sends its action and, when that succeeds, runs the
 * same load again. Both coroutines only change fields and then call _render, which derives the
 * buttons and the visible view from those fields. Because the dialog can be destroyed while an
 * answer is pending, each of them checks a life watch after its awaits before touching any member.
 */
#include "pages/server/services/services_detail_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"
#include "widgets/snack_bar.h"
#include "widgets/shown_label.h"

namespace {

// Height caps in pixels for the status box and the journal box, applied by fitHeight after each
// successful load.
constexpr int kStatusMaxHeight = 180;
constexpr int kJournalMaxHeight = 220;

// Colours are held as functions, not values, so the theme is asked when a button is built and not
// during static initialisation.
struct ActionSpec {
    const char* action;
    const char16_t* label;
    QColor (*color)();
    QColor (*ink)();
};

// The order here is the order of the buttons in the header. The action string is both the lookup
// key and the word sent to the service, while the label is only for display.
const ActionSpec kActions[] = {
    {"start", u"启动", &AppTheme::green, &AppTheme::inkOnTeal},
    {"restart", u"重启", &AppTheme::teal, &AppTheme::inkOnTeal},
    {"stop", u"停止", &AppTheme::rose, &AppTheme::inkOnRose},
};

// An action missing from the table is shown under its own identifier, so the result is empty only
// for an empty action.
QString labelOf(const QString& action) {
    for (const ActionSpec& spec : kActions)
        if (action == QLatin1String(spec.action)) return QString::fromUtf16(spec.label);
    return action;
}

// Plain monospaced text in a box that grows with its text up to `maxHeight`, then scrolls.
QPlainTextEdit* textBox(qreal px, const QColor& color, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Without wrapping, each text block takes exactly one visual line, which is what lets
    // fitHeight compute the height from the block count.
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setFrameShape(QFrame::NoFrame);
    monoStyle(px, color).applyTo(box);
    box->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2;"
                                      " border-radius: 8px; color: %3; padding: 6px; }")
                           .arg(AppTheme::css(AppTheme::scaffold()),
                                AppTheme::css(AppTheme::divider()), AppTheme::css(color)));
    return box;
}

// Must be called after the text is set, since it measures the current document. With a line
// spacing of 15 and a scroll bar hint of 14, 5 lines want 75 + 24 + 14 = 113 pixels and get them
// under a cap of 180; 20 lines want 338 and are held at 180. The scroll bar's height is always
// reserved, so a long line that brings it up does not cover the last row.
void fitHeight(QPlainTextEdit* box, int maxHeight) {
    const int lines = qMax(1, box->document()->blockCount());
    const int wanted = lines * box->fontMetrics().lineSpacing() + 24 +
                       box->horizontalScrollBar()->sizeHint().height();
    box->setFixedHeight(qMin(maxHeight, wanted));
}

QString failureText(const std::exception_ptr& failure) {
    return errorText(failure);
}

}  // namespace

ServiceDetailDialog::ServiceDetailDialog(QString workspaceId, QString serverId, ServiceUnit unit,
                                         QWidget* parent)
    : QDialog(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _unit(std::move(unit)),
      _systemdService(ApiClient::instance()) {
    setObjectName(QStringLiteral("serviceDetailDialog"));
    setWindowTitle(shownName(_unit.name));
    setFixedSize(760, 560);
    // The object name in the selector keeps this background on the dialog itself; a bare QDialog
    // or QWidget rule could also reach child widgets.
    setStyleSheet(QStringLiteral("QDialog#serviceDetailDialog { background-color: %1; }")
                      .arg(AppTheme::css(AppTheme::surface())));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const TextStyle nameStyle = monoStyle(16, AppTheme::textPrimary(), QFont::DemiBold);
    auto* name = new KitText(_unit.name, nameStyle.font, AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("unitTitle"));
    // The ignored width hint lets a long unit name take just the space the buttons leave, instead
    // of pushing them out of the fixed-width dialog.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    header->addWidget(name, 1);
    for (const ActionSpec& spec : kActions) {
        header->addWidget(
            _actionBtn(QString::fromUtf16(spec.label), QLatin1String(spec.action), spec.color()));
    }
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("closeDialog"));
    close->setIcon(kitQIcon(KitIcon::Close, AppTheme::textSecondary(), 18));
    close->setIconSize(QSize(18, 18));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAccessibleName(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    _views = new QStackedWidget(this);
    _loadingView = new QWidget;
    auto* spin = new QVBoxLayout(_loadingView);
    spin->addStretch(1);
    spin->addWidget(new KitSpinner(30), 0, Qt::AlignHCenter);
    spin->addStretch(1);
    _loadingView->setObjectName(QStringLiteral("detailLoading"));
    _errorView = centredLabel(QString(), 13.5, AppTheme::textSecondary());
    _errorView->setObjectName(QStringLiteral("detailError"));
    _errorView->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("detailContent"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Wide output scrolls inside the two unwrapped text boxes, so the surrounding area only needs
    // to scroll vertically.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    // The content lies on the dialog's own surface.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    auto* content = new QVBoxLayout(inner);
    content->setContentsMargins(0, 0, 4, 0);
    content->setSpacing(8);
    content->addWidget(
        plainLabel(QStringLiteral("状态"), 13, AppTheme::textPrimary(), inner, QFont::DemiBold));
    _status = textBox(12, AppTheme::textPrimary(), inner);
    _status->setObjectName(QStringLiteral("statusOutput"));
    content->addWidget(_status);
    content->addSpacing(8);
    content->addWidget(plainLabel(QStringLiteral("最近日志（journalctl 100 行）"), 13,
                                  AppTheme::textPrimary(), inner, QFont::DemiBold));
    // This label and the journal box share one place in the column; _render shows exactly one of
    // them, depending on whether there are journal lines.
    _noJournal = plainLabel(QStringLiteral("暂无日志"), 12, AppTheme::muted(), inner);
    _noJournal->setObjectName(QStringLiteral("noJournal"));
    content->addWidget(_noJournal);
    _journal = textBox(11, AppTheme::muted(), inner);
    _journal->setObjectName(QStringLiteral("journalLines"));
    content->addWidget(_journal);
    content->addStretch(1);
    scroll->setWidget(inner);
    _content = scroll;

    _views->addWidget(_loadingView);
    _views->addWidget(_errorView);
    _views->addWidget(_content);
    column->addWidget(_views, 1);

    // Comes last because _render uses the buttons, the stack and the journal widgets, all of which
    // have to exist by now.
    _render();
    spawn(_load());
}

ServiceDetailDialog::~ServiceDetailDialog() {
    // Ends the life that suspended coroutines watch, so that a _load or _control resumed later
    // returns without using the destroyed dialog.
    _life.end();
}

// A missing timestamp becomes an empty string but the separator stays: "10:00" and "started" give
// "10:00 started", while no timestamp gives " started" with a leading space.
QString ServiceDetailDialog::journalLine(const LogEntry& entry) {
    return entry.timestamp.value_or(QString()) + u' ' + entry.message;
}

// Returns null for an action that has no button, so callers must check when the name is not one
// from the table.
QPushButton* ServiceDetailDialog::actionButton(const QString& action) const {
    for (const auto& [name, button] : _actions)
        if (name == action) return button;
    return nullptr;
}

// Builds one header button and registers it in _actions, which is where _render and actionButton
// find it. Every registered button owns a KitSpinner child, and _render relies on that.
QPushButton* ServiceDetailDialog::_actionBtn(const QString& label, const QString& action,
                                             const QColor& color) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(QStringLiteral("action-") + action);
    button->setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default unless told otherwise, so pressing Enter could
    // trigger a service action such as a stop.
    button->setAutoDefault(false);
    button->setFixedHeight(32);
    // _render empties the label while the action runs; the minimum keeps the button from shrinking
    // to almost nothing around the spinner.
    button->setMinimumWidth(68);
    QColor ink = AppTheme::inkOnTeal();
    for (const ActionSpec& spec : kActions)
        if (action == QLatin1String(spec.action)) ink = spec.ink();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                       " padding: 0 14px; font-weight: 600; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:disabled { background: %4; color: %2; }")
            .arg(AppTheme::css(color), AppTheme::css(ink), AppTheme::css(color.lighter(112)),
                 AppTheme::css(AppTheme::alpha(color, 0.55))));
    auto* spinner = new KitSpinner(14, 2, ink, button);
    spinner->setObjectName(QStringLiteral("actionSpinner"));
    spinner->hide();
    // The action is captured by value because the parameter is a reference that is gone long
    // before the click.
    connect(button, &QPushButton::clicked, this, [this, action] { spawn(_control(action)); });
    _actions.append({action, button});
    return button;
}

// Fetches status first and logs second, keeping both in locals until all checks pass, so the view
// never mixes a new status with an old journal. A status failure skips the logs and becomes the
// dialog's error; a logs failure just leaves the list empty.
QCoro::Task<> ServiceDetailDialog::_load() {
    const auto alive = _life.watch();
    // Numbers this load so that a newer one supersedes it. If load 1 is still waiting when load 2
    // starts, _loadSerial is 2, and load 1 finds its serial of 1 outdated and drops its result.
    const quint64 serial = ++_loadSerial;
    _dialogLoading = true;
    _dialogError.reset();
    _render();
    std::optional<QString> output;
    QList<LogEntry> lines;
    std::exception_ptr failure;
    try {
        ServiceStatusResult status =
            co_await _systemdService.status(_workspaceId, _serverId, _unit.name);
        output = status.output;
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing before this check may touch a member, since the dialog may have been destroyed
    // during the await; output, lines and failure live in the coroutine's own frame.
    if (!alive) co_return;
    if (!failure) {
        try {
            QList<LogEntry> read =
                co_await _systemdService.logs(_workspaceId, _serverId, _unit.name);
            lines = std::move(read);
        } catch (...) {
            // The journal is a courtesy: without it the dialog says "暂无日志".
        }
        if (!alive) co_return;
    }
    // A superseded load leaves _dialogLoading set, so the loading view stays until the newest load
    // finishes.
    if (serial != _loadSerial) co_return;
    _dialogLoading = false;
    if (failure) {
        // The previous status and journal fields are left as they were; the error view covers them
        // until a load succeeds.
        _dialogError = failureText(failure);
    } else {
        _statusOutput = output;
        _journalLines = std::move(lines);
        _status->setPlainText(_statusOutput.value_or(QString()));
        QStringList shown;
        shown.reserve(_journalLines.size());
        for (const LogEntry& entry : _journalLines) shown.append(journalLine(entry));
        _journal->setPlainText(shown.join(u'\n'));
        // Both boxes are resized only now that their new text is in place, because the height
        // follows the line count.
        fitHeight(_status, kStatusMaxHeight);
        fitHeight(_journal, kJournalMaxHeight);
    }
    _render();
}

// The action is taken by value so that it lives in the coroutine frame across the awaits; a
// reference could dangle once the caller returned.
QCoro::Task<> ServiceDetailDialog::_control(QString action) {
    const auto alive = _life.watch();
    _runningAction = action;
    _render();
    std::exception_ptr failure;
    try {
        co_await _systemdService.control(_workspaceId, _serverId, action, _unit.name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        showSnack(this, QStringLiteral("操作失败：") + failureText(failure), 3000,
                  SnackTone::error);
    } else {
        // The running mark stays set during the reload, so the button keeps its spinner until the
        // new status has arrived or failed.
        co_await _load();
        // _load also returns normally when the dialog has gone, so the watch has to be read again
        // before the message is shown.
        if (!alive) co_return;
        showSnack(this, labelOf(action) + QStringLiteral(" 成功"), 2000);
    }
    _runningAction.reset();
    _render();
}

// Brings the widgets in line with the fields and may be called at any time after construction. It
// does not write the text boxes; _load fills those when new data is accepted.
void ServiceDetailDialog::_render() {
    for (const auto& [action, button] : _actions) {
        // An empty optional equals no string, so with nothing running every button is enabled and
        // shows its label.
        const bool running = _runningAction == action;
        button->setEnabled(!running);
        button->setText(running ? QString() : labelOf(action));
        auto* spinner = button->findChild<KitSpinner*>();
        // The spinner is in no layout, so it is centred by hand from the button's current size on
        // each pass: a 14-pixel spinner in a button 68 by 32 goes to (27, 9).
        spinner->move((button->width() - spinner->width()) / 2,
                      (button->height() - spinner->height()) / 2);
        spinner->setVisible(running);
    }
    // Loading takes precedence over an error, and an error over content, so old content is not
    // shown while a reload is under way.
    if (_dialogLoading) {
        _views->setCurrentWidget(_loadingView);
    } else if (_dialogError) {
        setShownText(_errorView, *_dialogError);
        _views->setCurrentWidget(_errorView);
    } else {
        const bool none = _journalLines.isEmpty();
        _noJournal->setVisible(none);
        _journal->setVisible(!none);
        _views->setCurrentWidget(_content);
    }
}
