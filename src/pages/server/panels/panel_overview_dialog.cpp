/*
 * Builds a scrolling dialog from one panel overview: system figures, sites, certificates and the
 * time they were fetched. The constructor asks one method per section for a finished box and
 * stacks the boxes in a column. Each of those methods starts with sectionBox, then adds an error
 * line, an empty note or the content, so a failed section does not stop the next. Site and
 * certificate lists go through addRows, which measures one sample row and leaves the rest to a
 * lazy list. All the content is laid out during construction, and the close button accepts the
 * dialog.
 */
#include "pages/server/panels/panel_overview_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>

#include "models/figures.h"
#include "models/json_readers.h"
#include "pages/server/panels/panel_labels.h"
#include "theme/app_theme.h"
#include "widgets/kit_display.h"
#include "widgets/kit_icons.h"
#include "widgets/lazy_cards.h"
#include "widgets/plain_widgets.h"

namespace {

// Makes the frame of a section, a column with its heading already in place. The box has no parent
// yet; the layout the caller puts it in takes it over. What follows is appended below the heading
// through columnOf.
QWidget* sectionBox(KitIcon icon, const QString& title, const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(7);
    heading->addWidget(new KitIconView(icon, AppTheme::teal(), 15, box));
    auto* label = plainLabel(title, 13.5, AppTheme::textPrimary(), box, QFont::DemiBold);
    label->setObjectName(QStringLiteral("sectionTitle"));
    heading->addWidget(label);
    heading->addStretch(1);
    column->addLayout(heading);
    return box;
}

// The cast is unchecked and holds only for boxes from sectionBox, which install a QVBoxLayout. A
// box with another kind of layout must not be passed here.
QVBoxLayout* columnOf(QWidget* box) {
    return static_cast<QVBoxLayout*>(box->layout());
}

template <class T>
bool sectionFailed(const PanelSection<T>& section) {
    // A section marked ok but without data counts as failed too. The section methods rely on this:
    // once it returns false they read section.data without another check.
    return !section.ok || !section.data;
}

template <class T>
void addSectionError(QWidget* box, const PanelSection<T>& section) {
    // The panel's own message is preferred; an absent or empty one gives way to a fixed text, so a
    // failed section never shows a blank line.
    const QString text = section.error && !section.error->isEmpty()
                             ? *section.error
                             : QStringLiteral("这一段没取到");
    auto* label = plainLabel(text, 12, AppTheme::rose(), box);
    label->setObjectName(QStringLiteral("sectionError"));
    label->setWordWrap(true);
    columnOf(box)->addWidget(label);
}

void addEmpty(QWidget* box, const QString& text) {
    auto* label = plainLabel(text, 12, AppTheme::muted(), box);
    label->setObjectName(QStringLiteral("sectionEmpty"));
    columnOf(box)->addWidget(label);
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Adds `items`, at least one, to the section as rows, 8 apart, built as they scroll into view:
// a panel may host thousands of sites.
template <class Item>
void addRows(QWidget* box, const QList<Item>& items, typename LazyCards<Item>::KeyFn key,
             typename LazyCards<Item>::SameFn same, typename LazyCards<Item>::MakeFn make) {
    // A row is one line: the first one tells how tall the rows not built yet are, so the dialog
    // lays out at its length from the start. Reckoned at the list's usual guess instead, a large
    // panel's sites laid the dialog out three times too long, its sections far from where they
    // came to lie once the rows were built.
    QWidget* sample = make(items.first());
    // Polishing applies fonts and style sheet before the size is asked for; a widget that was
    // never shown may otherwise report a height from unstyled settings.
    sample->ensurePolished();
    const int rowHeight = sample->sizeHint().height();
    delete sample;
    // The sample has to be made before this line, since make is moved into the list here and must
    // not be called through this parameter again.
    auto* rows = new LazyCards<Item>(std::move(key), std::move(same), std::move(make));
    // Set ahead of the items, so the list already has the measured height when it first reckons
    // its length. With rows 20 high and 8 apart, 1000 sites come to 1000 * 20 + 999 * 8 = 27992.
    rows->setEstimatedHeight(rowHeight);
    rows->setSpacing(8);
    rows->setItems(items);
    columnOf(box)->addWidget(rows);
}

// One line per site: state icon, name, root path. It serves both as the sample addRows measures
// and as the maker of the real rows, so its height should not depend on the site.
QWidget* siteRow(const PanelSite& site) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("siteRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new KitIconView(site.enabled ? KitIcon::CheckCircle : KitIcon::Pause,
                                 site.enabled ? AppTheme::green() : AppTheme::muted(), 14, row);
    icon->setObjectName(QStringLiteral("siteIcon"));
    // The state is otherwise told by icon and colour alone; the accessible name puts it into words
    // for a screen reader.
    icon->setAccessibleName(site.enabled ? QStringLiteral("已启用") : QStringLiteral("已停用"));
    line->addWidget(icon);
    auto* name = new KitText(site.name, AppTheme::font(12.5), AppTheme::textPrimary(),
                             Qt::AlignLeft | Qt::AlignVCenter, row);
    name->setObjectName(QStringLiteral("siteName"));
    // Ignored width together with stretch 1 lets the name take whatever the path leaves. A long
    // name therefore cannot widen the row beyond the dialog, where no horizontal scroll bar would
    // reach it.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    line->addWidget(name, 1);
    const TextStyle mono = monoStyle(11, AppTheme::muted());
    auto* path = new KitText(site.rootPath, mono.font, AppTheme::muted(),
                             Qt::AlignRight | Qt::AlignVCenter, row);
    path->setObjectName(QStringLiteral("sitePath"));
    path->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    line->addWidget(path);
    return row;
}

QWidget* certRow(const PanelCert& cert) {
    // One colour for the lock and the days text, taken once so that the two cannot disagree.
    const QColor color = certColor(cert.daysLeft);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("certRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* icon = new KitIconView(KitIcon::Lock, color, 14, row);
    icon->setObjectName(QStringLiteral("certIcon"));
    line->addWidget(icon);
    // A certificate without domains is named by its issuer, so the row still has something to tell
    // it apart. Several domains share the line, as in "a.example / b.example".
    const QString label =
        cert.domains.isEmpty() ? cert.issuer : cert.domains.join(QStringLiteral(" / "));
    auto* name = new KitText(label, AppTheme::font(12.5), AppTheme::textPrimary(),
                             Qt::AlignLeft | Qt::AlignVCenter, row);
    name->setObjectName(QStringLiteral("certLabel"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    line->addWidget(name, 1);
    auto* days = new KitText(certDaysText(cert.daysLeft), AppTheme::font(11.5, QFont::DemiBold),
                             color, Qt::AlignRight | Qt::AlignVCenter, row);
    days->setObjectName(QStringLiteral("certDays"));
    days->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    line->addWidget(days);
    return row;
}

}  // namespace

QString certDaysText(std::optional<qint64> daysLeft) {
    if (!daysLeft) return QStringLiteral("到期时间未知");
    // The sign is dropped because the wording already says expired: -3 reads "已过期 3 天". Zero is
    // not expired and reads "剩 0 天".
    if (*daysLeft < 0)
        return QStringLiteral("已过期 ") + QString::number(-*daysLeft) + QStringLiteral(" 天");
    return QStringLiteral("剩 ") + QString::number(*daysLeft) + QStringLiteral(" 天");
}

QColor certColor(std::optional<qint64> daysLeft) {
    if (!daysLeft) return AppTheme::muted();
    if (*daysLeft < 0) return AppTheme::rose();
    // Reached only for zero or more, so amber covers 0 to 14 inclusive and 15 is the first green
    // value. The bound at zero matches the one in certDaysText, which keeps colour and wording in
    // step.
    if (*daysLeft <= 14) return AppTheme::amber();
    return AppTheme::green();
}

QString panelCpuText(std::optional<double> percent) {
    // There are two ways to the dash: no percentage was reported, or formatFigure gave no text for
    // the number it got.
    const std::optional<QString> figure = percent ? formatFigure(*percent, 1) : std::nullopt;
    return figure ? *figure + QLatin1Char('%') : QStringLiteral("—");
}

QString panelMemText(std::optional<qint64> used, std::optional<qint64> total) {
    // Half a pair says little, so one missing figure hides both. A reported zero is a known value
    // and is still shown.
    if (!used || !total) return QStringLiteral("—");
    return formatBytes(double(*used)) + QStringLiteral(" / ") + formatBytes(double(*total));
}

PanelOverviewDialog::PanelOverviewDialog(const PanelBinding& binding, const PanelOverview& overview,
                                         QWidget* parent)
    : AppDialog(QStringLiteral("面板概览 · ") + panelDisplayName(binding), parent) {
    setObjectName(QStringLiteral("panelOverviewDialog"));
    setStyleSheet(QStringLiteral("QDialog#panelOverviewDialog { background-color: %1; }")
                      .arg(AppTheme::css(AppTheme::raisedSurface())));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("overviewScroll"));
    scroll->setFixedSize(620, 480);
    // The body follows the width of the viewport, which lets labels wrap instead of running off to
    // the right; the horizontal bar can therefore stay off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("overviewBody"));
    auto* column = new QVBoxLayout(body);
    // The 12 on the right keeps the text clear of the vertical scroll bar.
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(14);
    column->addWidget(_systemSection(overview.system));
    column->addWidget(_sitesSection(overview.sites));
    column->addWidget(_certsSection(overview.certificates));
    auto* checked = plainLabel(
        QStringLiteral("拉取时间 ") + formatStamp(Json(overview.checkedAt.toStdString())), 11,
        AppTheme::muted(), body);
    checked->setObjectName(QStringLiteral("overviewCheckedAt"));
    column->addWidget(checked);
    // Takes up the spare height when the sections are short, so they stay at the top instead of
    // spreading over the 480 pixels.
    column->addStretch(1);
    scroll->setWidget(body);
    // The column lies on the dialog's own surface.
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, because QScrollArea switches the background fill of its widget on
    // when it adopts it. Done earlier, this would be undone and the body would cover the dialog's
    // surface.
    body->setAutoFillBackground(false);
    content()->addWidget(scroll);

    QPushButton* close = addButton(QStringLiteral("关闭"), ButtonKind::filled);
    close->setObjectName(QStringLiteral("overviewClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QWidget* PanelOverviewDialog::_systemSection(const PanelSection<PanelSystemStats>& section) {
    QWidget* box =
        sectionBox(KitIcon::Memory, QStringLiteral("系统"), QStringLiteral("systemSection"));
    if (sectionFailed(section)) {
        addSectionError(box, section);
        return box;
    }
    // The reference is valid because sectionFailed has ruled out a section without data.
    const PanelSystemStats& s = *section.data;
    // Every row is listed even when its figure is unknown; a dash stands in, so the section keeps
    // the same six lines for every panel.
    const QList<QPair<QString, QString>> rows{
        {QStringLiteral("主机名"), orDash(s.hostname)},
        {QStringLiteral("系统"), orDash(s.os)},
        {QStringLiteral("面板版本"), orDash(s.panelVersion)},
        {QStringLiteral("CPU"), panelCpuText(s.cpuPercent)},
        {QStringLiteral("内存"), panelMemText(s.memUsedBytes, s.memTotalBytes)},
        {QStringLiteral("磁盘"),
         s.diskTotalBytes ? formatBytes(double(*s.diskTotalBytes)) : QStringLiteral("—")},
    };
    for (const auto& [label, value] : rows) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto* key = plainLabel(label, 12, AppTheme::muted(), box);
        key->setObjectName(QStringLiteral("kvLabel"));
        // A fixed label width lines the values up in a column, although each row is a layout of
        // its own.
        key->setFixedWidth(96);
        row->addWidget(key);
        auto* shown = plainLabel(value, 12.5, AppTheme::textPrimary(), box);
        shown->setObjectName(QStringLiteral("kvValue"));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(shown, 1);
        columnOf(box)->addLayout(row);
    }
    return box;
}

QWidget* PanelOverviewDialog::_sitesSection(const PanelSection<QList<PanelSite>>& section) {
    QWidget* box =
        sectionBox(KitIcon::Globe, QStringLiteral("站点"), QStringLiteral("sitesSection"));
    if (sectionFailed(section)) {
        addSectionError(box, section);
        return box;
    }
    // An empty list is a successful answer, not a failure, and gets a muted note. Returning here
    // also keeps the promise addRows needs: it builds its sample from the first item, which an
    // empty list does not have.
    if (section.data->isEmpty()) {
        addEmpty(box, QStringLiteral("这个面板上没有站点"));
        return box;
    }
    addRows<PanelSite>(
        box, *section.data,
        [](const PanelSite& s) { return s.name + QLatin1Char('\n') + s.rootPath; },
        [](const PanelSite& a, const PanelSite& b) {
            // Compares each field siteRow draws. A field added to the row belongs here as well, or
            // two sites that look different would count as the same.
            return a.name == b.name && a.rootPath == b.rootPath && a.enabled == b.enabled;
        },
        siteRow);
    return box;
}

QWidget* PanelOverviewDialog::_certsSection(const PanelSection<QList<PanelCert>>& section) {
    QWidget* box =
        sectionBox(KitIcon::Shield, QStringLiteral("证书"), QStringLiteral("certsSection"));
    if (sectionFailed(section)) {
        addSectionError(box, section);
        return box;
    }
    if (section.data->isEmpty()) {
        addEmpty(box, QStringLiteral("没有证书记录"));
        return box;
    }
    addRows<PanelCert>(
        box, *section.data,
        [](const PanelCert& c) { return c.domains.join(QLatin1Char('\n')) + u'\n' + c.issuer; },
        [](const PanelCert& a, const PanelCert& b) {
            // The days left do count here, since certRow draws them and takes its colour from
            // them.
            return a.domains == b.domains && a.issuer == b.issuer && a.daysLeft == b.daysLeft;
        },
        certRow);
    return box;
}
