/*
 * Maps the status, level and risk strings of inspection records to display words and theme
 * colours, reads optional JSON fields as text, and builds the widgets the inspection dialogs and
 * tool bars share. The mapping functions keep no state and answer for unknown or missing input
 * too, so callers pass values on unchecked. ServerFilter keeps its choice as item data in the
 * combo box, and its callback reads that choice back through selected(). serverName gives the
 * filter its label for a server that the list lacks.
 */
#include "pages/inspection/inspection_vocab.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "models/json_readers.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/plain_widgets.h"

namespace inspection {

// A status outside these four comes back unchanged, so a new one shows as its raw word, while
// statusColor paints it muted. "Success" with a capital is such a case.
QString statusText(const QString& status) {
    if (status == u"success") return QStringLiteral("已完成");
    if (status == u"running") return QStringLiteral("进行中");
    if (status == u"queued") return QStringLiteral("排队中");
    if (status == u"failed") return QStringLiteral("失败");
    return status;
}

QColor statusColor(const QString& status) {
    if (status == u"success") return AppTheme::green();
    if (status == u"running") return AppTheme::teal();
    if (status == u"queued") return AppTheme::amber();
    if (status == u"failed") return AppTheme::rose();
    return AppTheme::muted();
}

// Unlike statusText, this has a catch-all: an empty or unknown level reads as the mildest one, and
// levelColor falls back to blue to match.
QString levelText(const QString& level) {
    if (level == u"error") return QStringLiteral("严重");
    if (level == u"warning") return QStringLiteral("警告");
    return QStringLiteral("提示");
}

QColor levelColor(const QString& level) {
    if (level == u"error") return AppTheme::rose();
    if (level == u"warning") return AppTheme::amber();
    return AppTheme::blue();
}

// An unknown risk keeps its raw text and gets the muted colour from riskColor.
QString riskText(const QString& risk) {
    if (risk == u"low") return QStringLiteral("低风险");
    if (risk == u"medium") return QStringLiteral("中风险");
    if (risk == u"high") return QStringLiteral("高风险");
    return risk;
}

QColor riskColor(const QString& risk) {
    if (risk == u"low") return AppTheme::green();
    if (risk == u"medium") return AppTheme::amber();
    if (risk == u"high") return AppTheme::rose();
    return AppTheme::muted();
}

// The empty case must come first, since the comparisons read the value. 85 is green, 84 and 60 are
// amber, 59 is rose. The range is not checked, so 120 is green and -5 is rose.
QColor healthColor(std::optional<qint64> score) {
    if (!score) return AppTheme::muted();
    if (*score >= 85) return AppTheme::green();
    if (*score >= 60) return AppTheme::amber();
    return AppTheme::rose();
}

// The test is for presence, not for the value: a score of 0 shows "0", not the dash.
QString healthText(std::optional<qint64> score) {
    return score ? QString::number(*score) : QStringLiteral("—");
}

QString serverName(const std::optional<QString>& serverId, const QList<Server>& servers) {
    if (!serverId) return QStringLiteral("—");
    for (const Server& s : servers) {
        if (s.id == *serverId) return s.name;
    }
    // An id of 8 characters stays whole; one of 9 becomes its first 8 plus "…".
    if (serverId->size() <= 8) return *serverId;
    return serverId->left(8) + QStringLiteral("…");
}

bool hasField(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

QString fieldText(const Json& object, const char* key) {
    if (!hasField(object, key)) return QString();
    // hasField has already shown that the key exists, so at() cannot fail on a missing one.
    return textForm(object.at(key));
}

// ---- dialog parts ----------------------------------------------------------------------------

void useTitleRow(AppDialog* dialog, QWidget* row) {
    // The title label is hidden, not deleted, so titleLabel() stays usable. Index 0 puts the row
    // above everything already in the dialog's column.
    auto* column = qobject_cast<QVBoxLayout*>(dialog->layout());
    dialog->titleLabel()->hide();
    if (column) column->insertWidget(0, row);
}

QScrollArea* scrollingContent(int width, int height, QVBoxLayout** column) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, which lets wrapped labels break there; with the
    // horizontal bar off, wider content would be cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedSize(width, height);
    // The dialog's own surface shows through.
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea#dialogScroll, QWidget#qt_scrollarea_viewport, QWidget#dialogBody"
        " { background: transparent; }"));
    auto* body = new QWidget;
    // The style sheet above selects the body by this name, so the two must change together.
    body->setObjectName(QStringLiteral("dialogBody"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(10);
    // The body already has its layout here; Qt wants that done before setWidget, or the contents
    // may not show. The scroll area now owns the body, and the caller must give the scroll area
    // itself a parent.
    scroll->setWidget(body);
    *column = layout;
    return scroll;
}

QLabel* heading(const QString& text) {
    auto* label = plainLabel(text, 14, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    label->setObjectName(QStringLiteral("sectionHeading"));
    // Adds to the column's own spacing: with 10 between items, a heading stands 18 below the
    // section before it and 10 above its own content.
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

QLabel* wrappedText(const QString& text, qreal px, const QColor& color) {
    auto* label = plainLabel(text, px, color);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// ---- ServerFilter ----------------------------------------------------------------------------

ServerFilter::ServerFilter(std::function<void(std::optional<QString>)> onChosen, QWidget* parent)
    : KitChooser(parent), _onChosen(std::move(onChosen)) {
    setObjectName(QStringLiteral("serverFilter"));
    setAccessibleName(QStringLiteral("服务器"));
    setMinimumWidth(170);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setCursor(Qt::PointingHandCursor);
    // As tall as the tool bar's buttons, in their type size.
    setFont(AppTheme::font(12.5));
    setFixedHeight(32);
    setStyleSheet(
        QStringLiteral("QComboBox { padding: 2px 10px; } QComboBox:focus { padding: 1px 9px; }"));
    // Gives the box its "全部服务器" item at once, so it is never empty while the servers are still
    // loading.
    setServers({}, std::nullopt);
    // activated fires for a user's pick only, not for setCurrentIndex, and the index has already
    // moved by then, so selected() gives the new choice.
    connect(this, &QComboBox::activated, this, [this](int) {
        if (_onChosen) _onChosen(selected());
    });
}

void ServerFilter::setServers(const QList<Server>& servers,
                              const std::optional<QString>& selectedId) {
    // Clearing and refilling moves the current index several times; listeners hear none of it
    // until this goes out of scope.
    const QSignalBlocker quiet(this);
    clear();
    // Added without data, which is how selected() tells "all servers" from a real id.
    addItem(QStringLiteral("全部服务器"));
    int current = 0;
    for (const Server& s : servers) {
        addShownItem(s.name, s.id);
        // Index 0 is the "all" item, so current == 0 also means "not found yet" and the first
        // match wins: for ids a, b, b and a filter on b, the result is 2, not 3.
        if (selectedId && s.id == *selectedId && current == 0) current = count() - 1;
    }
    if (selectedId && current == 0) {
        // The empty list makes serverName fall through to the shortened id: "0123456789" is
        // labelled "01234567…", while the full id is handed over beside it.
        addShownItem(serverName(selectedId, {}), *selectedId);
        current = count() - 1;
    }
    setCurrentIndex(current);
}

std::optional<QString> ServerFilter::selected() const {
    const QVariant data = currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toString();
}

}  // namespace inspection
