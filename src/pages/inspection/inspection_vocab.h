#pragma once
// What the three inspection tabs share: the words and colours of statuses, finding levels and
// repair risks, the colour of a health score, how a server id reads as a name, the server
// filter of their tool bars, and the pieces of backend JSON they show field by field.
#include <QColor>
#include <QComboBox>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "models/json.h"
#include "models/workspace_records.h"
#include "widgets/kit_chooser.h"

class AppDialog;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace inspection {

// Of a report or a diagnosis run; compared exactly, letter case included.
QString statusText(const QString& status);
QColor statusColor(const QString& status);
// Of a finding; no level counts as "info".
QString levelText(const QString& level);
QColor levelColor(const QString& level);
// Of a repair option; no risk is the empty text.
QString riskText(const QString& risk);
QColor riskColor(const QString& risk);

// Green from 85, amber from 60, rose below; muted without a score.
QColor healthColor(std::optional<qint64> score);
// The score as digits, "—" without one.
QString healthText(std::optional<qint64> score);

// "—" without an id; the name of the first server with that id; else the id, cut to its
// first 8 characters and "…" when longer.
QString serverName(const std::optional<QString>& serverId, const QList<Server>& servers);

// The text form of `key` in a JSON object; the empty text when it is absent or null, or when
// `object` is no object.
QString fieldText(const Json& object, const char* key);
// Whether `key` holds a value (present and not null) in a JSON object.
bool hasField(const Json& object, const char* key);

// Puts `row` where the dialog's title stands (a title with a pill or a spinner beside it).
void useTitleRow(AppDialog* dialog, QWidget* row);
// The scrolling content of the report and diagnosis dialogs, `width` by `height`, with the
// column its sections go into.
QScrollArea* scrollingContent(int width, int height, QVBoxLayout** column);
// A section heading of the dialogs ("发现项", "取证过程" …).
QLabel* heading(const QString& text);
// Wrapping plain text of the dialogs' sections.
QLabel* wrappedText(const QString& text, qreal px, const QColor& color);

// The server drop-down of the tool bars: "全部服务器" and one item per server. A filter that
// names a server missing from the list still shows, by its cut id, so the filter in force is
// never hidden. `onChosen` hears only what the user picks.
class ServerFilter : public KitChooser {
    Q_OBJECT
public:
    explicit ServerFilter(std::function<void(std::optional<QString>)> onChosen,
                          QWidget* parent = nullptr);
    void setServers(const QList<Server>& servers, const std::optional<QString>& selected);
    std::optional<QString> selected() const;

private:
    std::function<void(std::optional<QString>)> _onChosen;
};

}  // namespace inspection
