/*
 * Shows one finished or unfinished inspection report and exports it in four formats. The
 * constructor builds the whole content once from the stored report: score and summary, finding
 * cards, then the Markdown text if there is any. Only the export buttons change later. A press
 * starts _export, which records the format in _exporting, refreshes the buttons, waits for the
 * file and then releases them. The life watch keeps that coroutine off the dialog once it is
 * destroyed.
 */
#include "pages/inspection/report_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/json_readers.h"
#include "pages/inspection/export_action.h"
#include "pages/inspection/inspection_vocab.h"
#include "pages/inspection/plain_text_view.h"
#include "theme/app_theme.h"
#include "widgets/json_cards.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"

namespace inspection {
namespace {

// `format` goes to the export service and into the button's object name; `label` is what the user
// reads.
struct ExportFormat {
    const char* format;
    const char* label;
    KitIcon icon;
};

// The order here is the order of the buttons, and _updateExportButtons relies on entry i belonging
// to button i.
const ExportFormat kFormats[] = {
    {"pdf", "PDF", KitIcon::File},
    {"docx", "DOCX", KitIcon::File},
    {"markdown", "Markdown", KitIcon::List},
    {"html", "HTML", KitIcon::Globe},
};

// The 72-pixel score circle: a ring in the score's colour over a faint fill of it.
class ScoreCircle : public QWidget {
public:
    // Text and colour are worked out once from the score; painting only reads them. Without a
    // score the circle holds a muted dash.
    explicit ScoreCircle(std::optional<qint64> score)
        : _text(healthText(score)), _color(healthColor(score)) {
        setObjectName(QStringLiteral("scoreCircle"));
        setFixedSize(72, 72);
        setAccessibleName(_text);
    }
    QString text() const { return _text; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(_color, 3));
        p.setBrush(AppTheme::alpha(_color, 0.08));
        // A pen is centred on the outline, so half its width of 3 would fall outside. Inset by 1.5
        // on each side, the ellipse is 69 across and the ring's outer edge reaches exactly 72.
        p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
        p.setFont(monoStyle(24, std::nullopt, QFont::Bold).font);
        p.setPen(_color);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    QColor _color;
};

}  // namespace

// The base class is initialised before the members, so report.title is read before `report` is
// moved away. The body must use _report, as the parameter is empty by then.
ReportDialog::ReportDialog(InspectionService& service, QString workspaceId, InspectionReport report,
                           QWidget* parent)
    : AppDialog(report.title, parent),
      _service(service),
      _workspaceId(std::move(workspaceId)),
      _report(std::move(report)) {
    setObjectName(QStringLiteral("reportDialog"));

    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 14);
    titleLayout->setSpacing(10);
    auto* title =
        new KitText(_report.title, AppTheme::font(18, QFont::DemiBold), AppTheme::textPrimary());
    title->setObjectName(QStringLiteral("reportTitle"));
    titleLayout->addWidget(title, 1);
    auto* status = new KitPill(statusText(_report.status), statusColor(_report.status));
    status->setObjectName(QStringLiteral("reportStatus"));
    titleLayout->addWidget(status);
    useTitleRow(this, titleRow);

    QVBoxLayout* column = nullptr;
    // Creates the scroll area and sets `column`, which is null until this call.
    QScrollArea* scroll = scrollingContent(720, 540, &column);
    column->addWidget(_scoreRow());

    column->addWidget(heading(QStringLiteral("发现项")));
    // Findings that are not an array count as none and lead to the notice. Elements of an array
    // are kept whatever their type; _findingCard copes with those that are no objects.
    const QList<Json> findings = _report.findings.is_array()
                                     ? QList<Json>(_report.findings.begin(), _report.findings.end())
                                     : QList<Json>();
    if (findings.isEmpty()) {
        auto* none = plainLabel(QStringLiteral("未发现明显问题。"), 12.5, AppTheme::muted());
        none->setObjectName(QStringLiteral("noFindings"));
        column->addWidget(none);
    } else {
        column->addWidget(jsonCards(findings, column->spacing(),
                                    [this](const Json& f) { return _findingCard(f); }));
    }

    // An absent text and an empty one both drop the section together with its heading.
    if (_report.markdown && !_report.markdown->isEmpty()) {
        column->addWidget(heading(QStringLiteral("完整报告（Markdown）")));
        auto* text = new PlainTextView(*_report.markdown, monoStyle(11.5).font,
                                       AppTheme::textSecondary(), 1.3);
        text->setObjectName(QStringLiteral("reportMarkdown"));
        column->addWidget(new KitCard(text));
    }
    // Takes up spare height, so a short report stays at the top of the fixed 540-pixel area.
    column->addStretch(1);
    content()->addWidget(scroll);

    for (const ExportFormat& f : kFormats) {
        auto* button = new KitButton(f.icon, QString::fromUtf8(f.label));
        button->setObjectName(QStringLiteral("export-") + QString::fromLatin1(f.format));
        actions()->addWidget(button);
        // Appended in table order, which gives each button the index of its format.
        _exportButtons.append(button);
    }
    QPushButton* close = addButton(QStringLiteral("关闭"), ButtonKind::text);
    close->setObjectName(QStringLiteral("closeReport"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The buttons were made without an action. This first call passes them their handlers, so it
    // has to follow the loop that fills _exportButtons.
    _updateExportButtons();
}

ReportDialog::~ReportDialog() {
    // Ends the watches first, before members and child widgets are destroyed, so an export that
    // resumes later sees that the dialog is gone.
    _life.end();
}

QWidget* ReportDialog::_scoreRow() const {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new ScoreCircle(_report.healthScore), 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(plainLabel(QStringLiteral("健康评分（满分 100）"), 11.5, AppTheme::muted()));
    // An empty summary is treated like a missing one, and both show "暂无结论".
    const bool hasSummary = _report.summary && !_report.summary->isEmpty();
    auto* summary = wrappedText(hasSummary ? *_report.summary : QStringLiteral("暂无结论"), 13,
                                AppTheme::textSecondary());
    summary->setObjectName(QStringLiteral("reportSummary"));
    text->addWidget(summary);
    text->addStretch(1);
    layout->addLayout(text, 1);
    return row;
}

QWidget* ReportDialog::_findingCard(const Json& given) const {
    // A finding that is no object still shows, as the title of an unlabelled hint.
    Json finding = given;
    // Wrapping the value lets the rest of the method read fields the same way for each finding:
    // the string "disk full" becomes {"title": "disk full"}, and its other fields read as empty.
    if (!finding.is_object()) finding = Json{{"title", toStd(textForm(given))}};
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    const QString level = fieldText(finding, "level");
    auto* levelPill = new KitPill(levelText(level), levelColor(level));
    levelPill->setObjectName(QStringLiteral("findingLevel"));
    head->addWidget(levelPill);
    // A title without blanks still wraps at the dialog's width, inside a word if it must.
    auto* title =
        new PlainTextView(fieldText(finding, "title"), AppTheme::font(13, QFont::DemiBold),
                          AppTheme::textPrimary(), 1.0);
    title->setObjectName(QStringLiteral("findingTitle"));
    head->addWidget(title, 1);
    auto* category = new KitPill(fieldText(finding, "category"), AppTheme::textSecondary());
    category->setObjectName(QStringLiteral("findingCategory"));
    head->addWidget(category);
    column->addLayout(head);

    // Detail, suggestion and evidence each get a label only when they have text, so the column's
    // spacing leaves no gaps for missing ones.
    const QString detail = fieldText(finding, "detail");
    if (!detail.isEmpty()) {
        auto* label = wrappedText(detail, 12.5, AppTheme::textSecondary());
        label->setObjectName(QStringLiteral("findingDetail"));
        column->addWidget(label);
    }
    const QString suggestion = fieldText(finding, "suggestion");
    if (!suggestion.isEmpty()) {
        auto* label = wrappedText(QStringLiteral("建议：") + suggestion, 12.5, AppTheme::teal());
        label->setObjectName(QStringLiteral("findingSuggestion"));
        column->addWidget(label);
    }
    const QString evidence = fieldText(finding, "evidence");
    if (!evidence.isEmpty()) {
        auto* label = wrappedText(evidence, 11.5, AppTheme::muted());
        label->setFont(monoStyle(11.5).font);
        label->setObjectName(QStringLiteral("findingEvidence"));
        column->addWidget(label);
    }
    auto* card = new KitCard(body, QMargins(12, 12, 12, 12));
    card->setObjectName(QStringLiteral("findingCard"));
    return card;
}

// Brings all buttons in line with _exporting, which holds the format under way or nothing. It has
// to run after each change of that member.
void ReportDialog::_updateExportButtons() {
    for (int i = 0; i < _exportButtons.size(); ++i) {
        const QString format = QString::fromLatin1(kFormats[i].format);
        // The handler keeps its own copy of `format`, since the loop's variable is gone by the
        // time of a press.
        showExportButton(_exportButtons[i], format, QString::fromUtf8(kFormats[i].label),
                         _exporting, [this, format] { spawn(_export(format)); });
    }
}

QCoro::Task<> ReportDialog::_export(QString format) {
    const auto alive = _life.watch();
    // Set before the refresh, so that the buttons already show the export when the wait begins.
    _exporting = format;
    _updateExportButtons();
    // Copies: the export finishes (and the file is written) even when the dialog has closed.
    InspectionService service(_service.client);
    const ExportOutcome outcome =
        co_await saveFetched(service.exportFile(_workspaceId, _report.id, format, _report.title));
    // Up to here only locals have been used since the wait; what follows needs the dialog.
    if (!alive) co_return;
    tellExportOutcome(this, outcome);
    // Cleared whatever the outcome was, so a failed export can be tried again.
    _exporting.reset();
    _updateExportButtons();
}

}  // namespace inspection
