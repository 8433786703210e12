#pragma once
// The remote file manager of one server, the detail page's "文件" tab: one remote folder at a
// time as a table (folders first, filter by name), up and into folders, and a preview beside
// the table where a text file can be edited and saved. Upload, download, new folder, rename
// and delete start from here.
//
// The page shows the folder whose entries it holds: a listing of another folder replaces path
// and entries together when it arrives, and a failed one leaves both as they were, so a row
// always acts on the folder that listed it. An edit that is not saved is never dropped without
// asking.
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/server_tool_records.h"
#include "pages/page_support.h"
#include "pages/server/files/files_paths.h"
#include "services/server_tool_services.h"

class KitButton;
class KitSearch;
class KitSpinner;
class KitText;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;
template <class Row>
class KitTable;

class FilesPage : public QWidget {
    Q_OBJECT
public:
    explicit FilesPage(QString workspaceId, QString serverId, QString os,
                       QWidget* parent = nullptr);
    ~FilesPage() override;

    // The folder shown, and the entries it listed (in the order received).
    const QString& path() const { return _path; }
    const QList<FileEntry>& entries() const { return _listing.received(); }
    // The entries on screen now: filtered and in shown order.
    QList<FileEntry> shownEntries() const;
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    bool isBusy() const { return _busy; }
    bool isEditing() const { return _editing; }
    std::optional<QString> openName() const { return _openName; }
    const std::optional<FilePreview>& preview() const { return _preview; }
    // The open file's remote path, no value when none is open.
    std::optional<QString> openPath() const;
    // An edit of the open file that differs from what was last read or saved.
    bool hasUnsavedEdit() const;

private:
    // Lists `folder`; on success it becomes the folder shown. Asks first when that would drop
    // an unsaved edit; `consented` skips the question when the user has just agreed.
    QCoro::Task<> _list(QString folder);
    void _load() { spawn(_list(_path)); }
    void _go(const QString& folder) { spawn(_list(folder)); }
    QCoro::Task<> _open(QString folder, FileEntry entry);
    QCoro::Task<> _save();
    QCoro::Task<> _upload();
    QCoro::Task<> _download(QString folder, FileEntry entry);
    QCoro::Task<> _mkdir();
    QCoro::Task<> _rename(QString folder, FileEntry entry);
    QCoro::Task<> _delete(QString folder, FileEntry entry);
    // True when nothing unsaved would be lost, or the user agreed to drop it.
    QCoro::Task<bool> _confirmDiscard();
    // The unsaved edit is one the user has already agreed to drop.
    bool _discardAgreed() const;
    // Refuses an entry whose name cannot be one path segment, with a message.
    bool _refused(const FileEntry& entry);
    void _notice(const QString& text, bool failure = false);

    void _setBusy(bool busy);
    void _closePreview();
    void _showPreview();
    void _render();
    void _renderList(bool rowsChanged);
    void _renderPreview();
    QWidget* _nameCell(const FileEntry& entry) const;
    QWidget* _actionsCell(const FileEntry& entry);
    QString _editorText() const;

    const QString _workspaceId;
    const QString _serverId;
    const std::optional<QString> _osText;
    FileService _service;
    const QFont _nameFont;
    const QFont _openNameFont;

    QString _path;
    files_paths::SortedListing _listing;
    bool _loading = true;
    std::optional<QString> _error;
    quint64 _listSerial = 0;  // the listing asked for last; older answers are dropped

    std::optional<QString> _openName;
    QString _openFolder;
    std::optional<FilePreview> _preview;
    QString _openLineBreak = QStringLiteral("\n");
    quint64 _openSerial = 0;  // the file read asked for last
    bool _editing = false;
    bool _busy = false;
    std::optional<QString> _agreedDiscard;  // editor text the user agreed to drop

    KitButton* _upButton = nullptr;
    KitButton* _refreshButton = nullptr;
    KitButton* _mkdirButton = nullptr;
    KitButton* _uploadButton = nullptr;
    KitSpinner* _busySpinner = nullptr;
    KitSearch* _filter = nullptr;
    KitText* _pathLine = nullptr;
    QStackedWidget* _listViews = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _errorHost = nullptr;
    QWidget* _emptyHost = nullptr;
    KitTable<FileEntry>* _table = nullptr;
    QWidget* _previewDivider = nullptr;
    QWidget* _previewArea = nullptr;
    KitText* _previewName = nullptr;
    KitButton* _editButton = nullptr;
    KitButton* _saveButton = nullptr;
    QLabel* _previewInfo = nullptr;
    QStackedWidget* _previewBody = nullptr;
    QWidget* _binaryView = nullptr;
    QWidget* _textBox = nullptr;
    QStackedWidget* _textViews = nullptr;
    QPlainTextEdit* _viewer = nullptr;
    QPlainTextEdit* _editor = nullptr;

    PageLife _life;
};
