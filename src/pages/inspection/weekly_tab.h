#pragma once
// The "运维周报" tab: the backend sums up 7, 14 or 30 days of diagnoses and alerts, for the
// whole workspace or one server, into key figures and a Markdown text, downloadable as
// Markdown or DOCX. Nothing is asked for until "生成周报".
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/inspection_records.h"
#include "models/workspace_records.h"
#include "pages/page_support.h"
#include "services/inspection_service.h"
#include "services/workspace_service.h"

class KitButton;
class QVBoxLayout;

namespace inspection {

class ServerFilter;

class WeeklyTab : public QWidget {
    Q_OBJECT
public:
    explicit WeeklyTab(QString workspaceId, QWidget* parent = nullptr);
    ~WeeklyTab() override;

    // At most this many statistics become tiles, after the window's own tile.
    static constexpr int maxStatTiles = 6;

    int days() const { return _days; }
    std::optional<QString> serverId() const { return _serverId; }
    const std::optional<WeeklyReport>& report() const { return _report; }
    bool isLoading() const { return _loading; }
    std::optional<QString> exporting() const { return _exporting; }
    std::optional<QString> error() const { return _error; }

private:
    void _choose(int days, std::optional<QString> serverId);
    QCoro::Task<> _loadServers();
    QCoro::Task<> _build();
    QCoro::Task<> _download(QString format);
    QWidget* _content();
    QWidget* _reportView();
    void _render();
    void _renderTools();
    void _renderDownloads();

    const QString _workspaceId;
    ReportService _service;
    ServerService _serverService;
    QList<Server> _servers;
    int _days = 7;
    std::optional<QString> _serverId;
    std::optional<WeeklyReport> _report;
    bool _loading = false;
    std::optional<QString> _exporting;
    std::optional<QString> _error;

    QList<KitButton*> _dayButtons;
    ServerFilter* _filter = nullptr;
    KitButton* _buildButton = nullptr;
    KitButton* _mdButton = nullptr;
    KitButton* _docxButton = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _shown = nullptr;

    PageLife _life;
};

}  // namespace inspection
