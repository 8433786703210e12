/*
 * Loads the probe results of one monitor and shows them as a spinner, a message or a list. The
 * constructor builds a fixed header and an empty body, then starts the first load; the refresh
 * button starts later ones through the same reload. _load sets _loading, _error and _results, and
 * _render rebuilds the body from these three, once before the request and once after it. Since a
 * load can outlast the dialog, _load asks _life whether the dialog still exists before it touches
 * a member again.
 */
#include "pages/alerts/monitor_results_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "pages/alerts/alerts_widgets.h"
#include "services/alert_service.h"
#include "theme/app_theme.h"
#include "widgets/lazy_cards.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"
#include "widgets/shown_label.h"

namespace {

// Compares the five fields that _resultRow shows. A field newly shown there belongs here too, or a
// change in it would count as no change.
bool sameResult(const ProbeResult& a, const ProbeResult& b) {
    return a.time == b.time && a.isSuccess == b.isSuccess && a.responseMs == b.responseMs &&
           a.statusCode == b.statusCode && a.errorMsg == b.errorMsg;
}

// A check in a circle for a success, a cross in a circle for a failure.
class OutcomeIcon : public QWidget {
public:
    explicit OutcomeIcon(bool success) : _success(success) {
        setFixedSize(15, 15);
        setAccessibleName(success ? QStringLiteral("成功") : QStringLiteral("失败"));
    }
    QColor color() const { return _success ? AppTheme::green() : AppTheme::rose(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (_success) {
            paintKitIcon(p, QRectF(rect()), KitIcon::CheckCircle, color());
            return;
        }
        // The kit has no crossed circle: the circle of its glyphs with a cross inside.
        const qreal unit = width() / 24.0;
        // The glyph is drawn on a grid of 24 units. At 15 px a unit is 0.625 px, so the pen is 1.8
        // * 0.625 * 1.2 = 1.35 px wide, the circle's centre lies at 7.5 and its radius is 5.625
        // px.
        QPen pen(color(), 1.8 * unit * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12 * unit, 12 * unit), 9 * unit, 9 * unit);
        // The cross runs from 9 to 15 on the grid, centred on 12 like the circle: 5.625 to 9.375
        // px at this size.
        p.drawLine(QPointF(9 * unit, 9 * unit), QPointF(15 * unit, 15 * unit));
        p.drawLine(QPointF(15 * unit, 9 * unit), QPointF(9 * unit, 15 * unit));
    }

private:
    bool _success;
};

// The name is read as Latin-1, so object names passed here should be plain ASCII.
QLabel* monoLabel(const QString& text, qreal size, const QColor& color, const char* name) {
    auto* label = new ShownLabel(text);
    label->setObjectName(QString::fromLatin1(name));
    monoStyle(size, color).applyTo(label);
    return label;
}

}  // namespace

MonitorResultsDialog::MonitorResultsDialog(QString workspaceId, MonitorTask task, QWidget* parent)
    : QDialog(parent), _workspaceId(std::move(workspaceId)), _task(std::move(task)) {
    setObjectName(QStringLiteral("monitorResultsDialog"));
    setWindowTitle(shownName(_task.name) + QStringLiteral(" · 最近探测"));
    setFixedSize(640, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 12, 12, 12);
    headerRow->setSpacing(6);
    auto* title = new KitText(_task.name + QStringLiteral(" · 最近探测"), AppTheme::font(14.5, 600),
                              AppTheme::textPrimary());
    title->setObjectName(QStringLiteral("resultsTitle"));
    headerRow->addWidget(title, 1);
    auto* refresh =
        new IconButton(KitIcon::Refresh, QStringLiteral("刷新"), AppTheme::textSecondary(), 30);
    refresh->setObjectName(QStringLiteral("resultsRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { reload(); });
    headerRow->addWidget(refresh);
    auto* close =
        new IconButton(KitIcon::Close, QStringLiteral("关闭"), AppTheme::textSecondary(), 30);
    close->setObjectName(QStringLiteral("resultsClose"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    column->addWidget(header);
    column->addWidget(horizontalRule(AppTheme::divider()));

    _body = new QWidget;
    _body->setObjectName(QStringLiteral("resultsBody"));
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_body, 1);

    // Comes last because _load renders at once, before its first wait, and _render needs
    // _bodyLayout.
    reload();
}

MonitorResultsDialog::~MonitorResultsDialog() {
    // Ends the watches while the members still exist. A load that is waiting for the service then
    // finds alive false and leaves without using the destroyed dialog.
    _life.end();
}

QString MonitorResultsDialog::fmtProbeTime(const QDateTime& time) {
    const QDateTime local = time.toLocalTime();
    // Month and day are plain numbers without a leading zero, while the time keeps two digits in
    // each part.
    return QStringLiteral("%1/%2 %3")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.toString(QStringLiteral("HH:mm:ss")));
}

void MonitorResultsDialog::reload() {
    spawn(_load());
}

// Clears the old error and shows the spinner, waits for the service, then shows the outcome. A
// failure is stored in _error and does not leave the coroutine, so reload need not handle it.
QCoro::Task<> MonitorResultsDialog::_load() {
    const auto alive = _life.watch();
    _loading = true;
    _error.reset();
    _render();
    MonitorService service(ApiClient::instance());
    QList<ProbeResult> results;
    // Holds the failure until alive has been checked; a handler that wrote _error directly could
    // write into a destroyed dialog.
    std::exception_ptr failure;
    try {
        results = co_await service.results(_workspaceId, _task.id);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of the dialog may be used between the wait and this line. The results and the
    // failure are locals of the coroutine, so they are still valid here.
    if (!alive) co_return;
    _loading = false;
    if (failure) {
        // _results keeps the list of the last good load, but _render looks at _error first and
        // shows the message in its place.
        _error = errorText(failure);
    } else {
        _results = std::move(results);
    }
    _render();
}

void MonitorResultsDialog::_render() {
    // takeAt hands over the layout item only; the widget stays a child of _body and has to be
    // deleted as well. The refresh button sits in the header, outside _body, so a click on it
    // never deletes the button being clicked.
    while (QLayoutItem* item = _bodyLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (_loading) {
        auto* spinner = new KitSpinner(22, 2);
        spinner->setObjectName(QStringLiteral("resultsSpinner"));
        _bodyLayout->addWidget(spinner, 0, Qt::AlignCenter);
        return;
    }
    // An error wins over an empty list, so "暂无探测结果" appears only after a load that succeeded and
    // brought nothing.
    if (_error || _results.isEmpty()) {
        auto* label = _error ? centredLabel(*_error, 13, AppTheme::textSecondary())
                             : centredLabel(QStringLiteral("暂无探测结果"), 13, AppTheme::muted());
        label->setObjectName(_error ? QStringLiteral("resultsError")
                                    : QStringLiteral("resultsEmpty"));
        label->setContentsMargins(24, 0, 24, 0);
        _bodyLayout->addWidget(label, 1);
        return;
    }
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("resultsList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list take the width of the viewport, which fits with the horizontal bar being
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(0);
    // A probe has no id of its own: its time stands for it.
    auto* cards = new LazyCards<ProbeResult>(
        [](const ProbeResult& r) { return r.time.toString(Qt::ISODateWithMs); }, sameResult,
        [this](const ProbeResult& r) { return _resultRow(r); });
    cards->setSpacing(1);
    cards->setDividerColor(AppTheme::divider());
    cards->setItems(_results);
    rows->addWidget(cards);
    rows->addStretch(1);
    scroll->setWidget(list);
    _bodyLayout->addWidget(scroll, 1);
}

QWidget* MonitorResultsDialog::_resultRow(const ProbeResult& result) const {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("resultRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(10);
    layout->addWidget(new OutcomeIcon(result.isSuccess), 0, Qt::AlignVCenter);
    // A message from the probe is shown even for a success. A missing or empty one falls back to
    // the plain outcome word, so the row is not left without text.
    const QString text = result.errorMsg && !result.errorMsg->isEmpty()
                             ? *result.errorMsg
                             : (result.isSuccess ? QStringLiteral("成功") : QStringLiteral("失败"));
    auto* message =
        new ClampedText(text, AppTheme::font(12.5),
                        result.isSuccess ? AppTheme::textPrimary() : AppTheme::textSecondary(), 2);
    message->setObjectName(QStringLiteral("resultText"));
    layout->addWidget(message, 1);
    // Response time and status code are optional. An absent one adds no label, so the message
    // takes the space; a present zero still shows, as "0ms".
    if (result.responseMs) {
        layout->addWidget(monoLabel(QString::number(*result.responseMs) + QStringLiteral("ms"),
                                    11.5, result.isSuccess ? AppTheme::green() : AppTheme::muted(),
                                    "resultMs"));
    }
    if (result.statusCode) {
        layout->addWidget(monoLabel(QStringLiteral("HTTP ") + QString::number(*result.statusCode),
                                    11.5, AppTheme::muted(), "resultStatus"));
    }
    layout->addWidget(monoLabel(fmtProbeTime(result.time), 10.5, AppTheme::muted(), "resultTime"));
    return row;
}
