#include "pages/server/files/files_page.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>
#include <functional>

#include "core/api_client.h"
#include "core/downloads.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/server/files/files_prompt_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/hover_button.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"
#include "widgets/shown_text.h"
#include "widgets/snack_bar.h"

using files_paths::joinPath;

namespace {

// The failure's text with `prefix` before it unless it is the backend's own message.
QString failureText(const std::exception_ptr& failure, const QString& prefix) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& e) {
        return e.message;
    } catch (const std::exception& e) {
        return prefix + errorText(e);
    } catch (...) {
        return prefix + QStringLiteral("未知错误");
    }
}

QString modifiedText(const FileEntry& entry) {
    const std::optional<QDateTime> when = entry.modified();
    return when ? when->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("—");
}

// A borderless 26-pixel icon button for the table's action column, painted by hand: rows are
// built as they scroll into view, and a style sheet per button would cost more than the row.
class RowButton : public HoverButton {
public:
    RowButton(KitIcon icon, const QString& tip, const QColor& color, const char* name,
              QWidget* parent)
        : HoverButton(parent), _icon(icon), _color(color) {
        setObjectName(QString::fromLatin1(name));
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(26, 26);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::alpha(AppTheme::textSecondary(), 0.12));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        paintKitIcon(p, QRectF(5.5, 5.5, 15, 15), _icon, _color);
    }

private:
    KitIcon _icon;
    QColor _color;
};

// The name column's cell: the folder or file glyph, then the name cut with an ellipsis. Laid
// out by hand, as rows are built while they scroll into view; kept as they change, it shows
// whichever entry its row shows.
class NameCell : public QWidget {
public:
    NameCell() {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The name takes the whole slot and ends in an ellipsis, however long it is.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        _name = new KitText(QString(), QFont(), QColor(), Qt::AlignLeft | Qt::AlignVCenter, this);
        _name->setObjectName(QStringLiteral("entryName"));
    }
    void bind(bool dir, const QString& name, const QFont& font, const QColor& color) {
        if (dir != _dir) {
            _dir = dir;
            update();
        }
        if (_name->font() != font) _name->setFont(font);
        if (_name->color() != color) _name->setColor(color);
        _name->setText(name);
    }
    QSize sizeHint() const override { return {kText + _name->sizeHint().width(), 24}; }

protected:
    void resizeEvent(QResizeEvent*) override {
        _name->setGeometry(kText, 0, qMax(0, width() - kText), height());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintKitIcon(p, QRectF(0, (height() - 16) / 2.0, 16, 16),
                     _dir ? KitIcon::Folder : KitIcon::File,
                     _dir ? AppTheme::amber() : AppTheme::textSecondary());
    }

private:
    static constexpr int kText = 24;
    bool _dir = false;
    KitText* _name;
};

// The action column's cell: download (files only), rename and delete of the entry its row
// shows now. Kept as the rows change, so a press acts on the entry last given.
class ActionsCell : public QWidget {
public:
    using Act = std::function<void(const QString& folder, const FileEntry& entry)>;

    ActionsCell(const Act& download, const Act& rename, const Act& remove) {
        setFixedSize(3 * 26 + 2 * 2, 26);
        _download = button(KitIcon::Download, QStringLiteral("下载到本机"),
                           AppTheme::textSecondary(), "downloadButton", download);
        _rename = button(KitIcon::Edit, QStringLiteral("重命名"), AppTheme::textSecondary(),
                         "renameButton", rename);
        _remove = button(KitIcon::Delete, QStringLiteral("删除"), AppTheme::rose(), "deleteButton",
                         remove);
    }

    void bind(const QString& folder, const FileEntry& entry) {
        _folder = folder;
        _entry = entry;
        _download->setVisible(!entry.isDir);
        int x = 0;
        for (QWidget* b : {static_cast<QWidget*>(_download), static_cast<QWidget*>(_rename),
                           static_cast<QWidget*>(_remove)}) {
            if (b == _download && entry.isDir) continue;
            b->move(x, 0);
            x += 28;
        }
    }

private:
    RowButton* button(KitIcon icon, const QString& tip, const QColor& color, const char* name,
                      const Act& act) {
        auto* b = new RowButton(icon, tip, color, name, this);
        connect(b, &QAbstractButton::clicked, this, [this, act] {
            if (_entry) act(_folder, *_entry);
        });
        return b;
    }

    QString _folder;
    std::optional<FileEntry> _entry;
    RowButton* _download;
    RowButton* _rename;
    RowButton* _remove;
};

QPlainTextEdit* textArea(bool editable, const QColor& color, QWidget* parent) {
    auto* area = new QPlainTextEdit(parent);
    area->setReadOnly(!editable);
    if (!editable)
        area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setFrameShape(QFrame::NoFrame);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    monoStyle(11.5, color).applyTo(area);
    area->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none;"
                                       " color: %1; padding: 6px; }")
                            .arg(AppTheme::css(color)));
    return area;
}

}  // namespace

FilesPage::FilesPage(QString workspaceId, QString serverId, QString os, QWidget* parent)
    : QWidget(parent),
      _workspaceId(std::move(workspaceId)),
      _serverId(std::move(serverId)),
      _osText(os.isNull() ? std::nullopt : std::optional<QString>(os)),
      _service(ApiClient::instance()),
      _nameFont(AppTheme::font(12.5)),
      _openNameFont(AppTheme::font(12.5, QFont::Bold)),
      _path(files_paths::startPath(_osText.value_or(QString()))) {
    setObjectName(QStringLiteral("filesPage"));
    setAccessibleName(QStringLiteral("文件"));  // the name of its tab
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Tool bar.
    _upButton = new KitButton(KitIcon::ArrowUp, QStringLiteral("上级目录"));
    _upButton->setObjectName(QStringLiteral("filesUp"));
    _refreshButton = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"), [this] { _load(); });
    _refreshButton->setObjectName(QStringLiteral("filesRefresh"));
    _mkdirButton = new KitButton(KitIcon::Add, QStringLiteral("新建文件夹"));
    _mkdirButton->setObjectName(QStringLiteral("filesMkdir"));
    _uploadButton = new KitButton(KitIcon::Upload, QStringLiteral("上传"));
    _uploadButton->setObjectName(QStringLiteral("filesUpload"));
    _busySpinner = new KitSpinner(14, 2);
    _busySpinner->setObjectName(QStringLiteral("filesBusy"));
    _filter = new KitSearch(QStringLiteral("按名称过滤…"), 220,
                            [this](const QString&) { _renderList(true); });
    _filter->setObjectName(QStringLiteral("filesFilter"));
    auto* toolbar = new KitToolbar({_upButton, _refreshButton, _mkdirButton, _uploadButton,
                                    KitToolbar::gap(), _busySpinner, _filter},
                                   this);
    column->addWidget(toolbar);

    // Path line.
    const TextStyle mono = monoStyle(12, AppTheme::textSecondary());
    _pathLine = new KitText(_path, mono.font, AppTheme::textSecondary());
    _pathLine->setObjectName(QStringLiteral("filesPath"));
    _pathLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* pathRow = new QWidget(this);
    auto* pathLayout = new QHBoxLayout(pathRow);
    pathLayout->setContentsMargins(16, 8, 16, 8);
    pathLayout->addWidget(_pathLine);
    column->addWidget(pathRow);
    column->addWidget(horizontalRule(AppTheme::divider(), this));

    // List area and preview side by side.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _listViews = new QStackedWidget(this);
    _listViews->setObjectName(QStringLiteral("filesList"));
    _loadingView = new KitLoading(QStringLiteral("正在读取目录…"));
    _loadingView->setObjectName(QStringLiteral("filesLoading"));
    _errorHost = new QWidget;
    _errorHost->setObjectName(QStringLiteral("filesErrorHost"));
    (new QVBoxLayout(_errorHost))->setContentsMargins(0, 0, 0, 0);
    _emptyHost = new QWidget;
    _emptyHost->setObjectName(QStringLiteral("filesEmptyHost"));
    (new QVBoxLayout(_emptyHost))->setContentsMargins(0, 0, 0, 0);
    _table = new KitTable<FileEntry>(
        {{.label = QStringLiteral("名称"),
          .flex = 3,
          .cell = [this](const FileEntry& e) { return _nameCell(e); },
          .update = [this](QWidget* cell, const FileEntry& e) { _showName(cell, e); }},
         {.label = QStringLiteral("大小"),
          .width = 90,
          .numeric = true,
          .text = [](const FileEntry& e) { return e.sizeText(); }},
         {.label = QStringLiteral("权限"),
          .width = 110,
          .text = [](const FileEntry& e) { return e.permissions; }},
         {.label = QStringLiteral("修改时间"), .width = 150, .text = modifiedText},
         {.label = QString(),
          .width = 96,
          .cell = [this](const FileEntry& e) { return _actionsCell(e); },
          .update = [this](QWidget* cell, const FileEntry& e) { _showActions(cell, e); }}},
        {});
    _table->setObjectName(QStringLiteral("filesTable"));
    for (QWidget* view : {_loadingView, _errorHost, _emptyHost, static_cast<QWidget*>(_table)})
        _listViews->addWidget(view);
    body->addWidget(_listViews, 3);

    _previewDivider = new QWidget(this);
    _previewDivider->setFixedWidth(1);
    fillBackground(_previewDivider, AppTheme::divider());
    body->addWidget(_previewDivider);

    _previewArea = new QWidget(this);
    _previewArea->setObjectName(QStringLiteral("filesPreview"));
    auto* previewColumn = new QVBoxLayout(_previewArea);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->setSpacing(0);
    _previewName =
        new KitText(QString(), AppTheme::font(13, QFont::DemiBold), AppTheme::textPrimary());
    _previewName->setObjectName(QStringLiteral("previewName"));
    _previewName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _editButton = new KitButton(KitIcon::Edit, QStringLiteral("编辑"));
    _editButton->setObjectName(QStringLiteral("previewEdit"));
    _saveButton = new KitButton(KitIcon::Check, QStringLiteral("保存"));
    _saveButton->setObjectName(QStringLiteral("previewSave"));
    auto* previewBar = new KitToolbar({}, _previewArea);
    previewBar->row()->addWidget(_previewName, 1);
    previewBar->addWidget(_editButton);
    previewBar->addWidget(_saveButton);
    previewColumn->addWidget(previewBar);
    _previewInfo = plainLabel(QString(), 11.5, AppTheme::muted(), _previewArea);
    _previewInfo->setObjectName(QStringLiteral("previewInfo"));
    _previewInfo->setContentsMargins(14, 8, 14, 6);
    previewColumn->addWidget(_previewInfo);

    _previewBody = new QStackedWidget(_previewArea);
    _binaryView = new KitEmpty(KitIcon::File, QStringLiteral("二进制文件不预览"),
                               QStringLiteral("可以下载到本机查看"));
    _binaryView->setObjectName(QStringLiteral("previewBinary"));
    _previewBody->addWidget(_binaryView);
    auto* boxHost = new QWidget;
    auto* boxMargins = new QVBoxLayout(boxHost);
    boxMargins->setContentsMargins(12, 4, 12, 12);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("previewBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#previewBox { background: %1; border: 1px solid %2;"
                       " border-radius: 10px; }")
            .arg(AppTheme::css(AppTheme::scaffold()), AppTheme::css(AppTheme::divider())));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    _textViews = new QStackedWidget(box);
    _viewer = textArea(false, AppTheme::textSecondary(), _textViews);
    _viewer->setObjectName(QStringLiteral("previewText"));
    _editor = textArea(true, AppTheme::textPrimary(), _textViews);
    _editor->setObjectName(QStringLiteral("previewEditor"));
    _textViews->addWidget(_viewer);
    _textViews->addWidget(_editor);
    boxLayout->addWidget(_textViews);
    boxMargins->addWidget(box);
    _textBox = boxHost;
    _previewBody->addWidget(_textBox);
    previewColumn->addWidget(_previewBody, 1);
    body->addWidget(_previewArea, 2);
    column->addLayout(body, 1);

    const QString start = _path;
    _table->setOnTap([this, start](const FileEntry& e) { spawn(_open(start, e)); });
    _render();
    _load();
}

FilesPage::~FilesPage() {
    _life.end();
}

QList<FileEntry> FilesPage::shownEntries() const {
    return _listing.shown(_filter->text());
}

std::optional<QString> FilesPage::openPath() const {
    if (!_openName) return std::nullopt;
    return joinPath(_openFolder, *_openName);
}

QString FilesPage::_editorText() const {
    // The raw text keeps non-breaking spaces that toPlainText() would turn into blanks; only
    // the block separators become the "\n" they stand for.
    QString text = _editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

bool FilesPage::hasUnsavedEdit() const {
    if (!_preview || !_openName || _preview->isBinary) return false;
    return _editorText() != files_paths::withUnixBreaks(_preview->content);
}

bool FilesPage::_discardAgreed() const {
    return _agreedDiscard && *_agreedDiscard == _editorText();
}

QCoro::Task<bool> FilesPage::_confirmDiscard() {
    const auto alive = _life.watch();
    if (!hasUnsavedEdit() || _discardAgreed()) co_return true;
    const QString name = *_openName;
    const bool yes =
        co_await confirmAction(this, QStringLiteral("放弃未保存的修改？"),
                               QStringLiteral("「") + shownPart(name) +
                                   QStringLiteral("」的修改还没有保存，继续会丢失这些修改。"),
                               QStringLiteral("放弃修改"), true);
    if (!alive) co_return false;
    if (yes) _agreedDiscard = _editorText();
    co_return yes;
}

bool FilesPage::_refused(const QString& folder, const FileEntry& entry) {
    const std::optional<QString> problem =
        files_paths::nameProblem(entry.name, files_paths::styleOf(folder));
    if (!problem) return false;
    _notice(QStringLiteral("无法操作该项目：") + *problem, true);
    return true;
}

void FilesPage::_notice(const QString& text, bool failure) {
    if (_life.ended()) return;
    showSnack(this, text, SnackBarHost::defaultDurationMs,
              failure ? SnackTone::error : SnackTone::normal);
}

void FilesPage::_setBusy(bool busy) {
    _busy = busy;
    _render();
}

// ---- listing ------------------------------------------------------------------------------

QCoro::Task<> FilesPage::_list(QString folder) {
    const auto alive = _life.watch();
    if (!co_await _confirmDiscard()) co_return;
    if (!alive) co_return;
    const quint64 serial = ++_listSerial;
    const bool sameFolder = folder == _path;
    _loading = true;
    if (sameFolder) _error.reset();
    _render();

    QList<FileEntry> result;
    std::exception_ptr failure;
    try {
        result = co_await _service.list(_workspaceId, _serverId, folder);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive || serial != _listSerial) co_return;
    _loading = false;
    if (failure) {
        // The page stays at the folder whose entries it shows; the error view takes the text
        // only while it has nothing else to show, a snack bar otherwise.
        const QString text = failureText(failure, QStringLiteral("加载失败："));
        if (sameFolder) _error = text;
        if (!sameFolder || _listing.size() > 0) _notice(text, true);
        _render();
        co_return;
    }
    const bool moved = folder != _path;
    _path = folder;
    _listing = files_paths::SortedListing(result);
    _error.reset();
    if (moved) {
        _filter->clear();
        // Rows capture the folder that listed them; hand the table a tap that does the same.
        _table->setOnTap([this, folder](const FileEntry& e) { spawn(_open(folder, e)); });
    }
    // An edit typed after the user agreed to drop it (while this listing was on its way) keeps
    // the preview open; the open file's own folder is kept with it, so nothing goes astray.
    if (!hasUnsavedEdit() || _discardAgreed()) _closePreview();
    _render();
    _renderList(true);
}

// ---- preview ------------------------------------------------------------------------------

QCoro::Task<> FilesPage::_open(QString folder, FileEntry entry) {
    const auto alive = _life.watch();
    if (_refused(folder, entry)) co_return;
    if (entry.isDir) {
        co_await _list(joinPath(folder, entry.name));
        co_return;
    }
    if (!co_await _confirmDiscard()) co_return;
    if (!alive) co_return;
    const quint64 serial = ++_openSerial;
    _setBusy(true);
    std::optional<FilePreview> result;
    std::exception_ptr failure;
    try {
        FilePreview read =
            co_await _service.read(_workspaceId, _serverId, joinPath(folder, entry.name));
        result = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _setBusy(false);
    // A later open, or a move to another folder, supersedes this one.
    if (serial != _openSerial || folder != _path) co_return;
    if (failure) {
        _notice(failureText(failure, QStringLiteral("读取失败：")), true);
        co_return;
    }
    // Typing went on in the old editor while the file was read.
    if (hasUnsavedEdit() && !_discardAgreed()) {
        if (!co_await _confirmDiscard()) co_return;
        if (!alive || serial != _openSerial) co_return;
    }
    _openName = entry.name;
    _openFolder = folder;
    _preview = std::move(result);
    _showPreview();
}

void FilesPage::_showPreview() {
    _openLineBreak = files_paths::lineBreakOf(_preview->content);
    _viewer->setPlainText(_preview->content);
    _editor->setPlainText(_preview->content);
    _editing = false;
    _agreedDiscard.reset();
    _render();
    _renderList(true);
}

void FilesPage::_closePreview() {
    const bool wasOpen = _preview.has_value();
    _openName.reset();
    _preview.reset();
    _editing = false;
    _agreedDiscard.reset();
    if (wasOpen) {
        _viewer->clear();
        _editor->clear();
    }
}

QCoro::Task<> FilesPage::_save() {
    const auto alive = _life.watch();
    if (!_openName || !_preview || _preview->isBinary) co_return;
    const QString name = *_openName;
    const QString folder = _openFolder;
    const quint64 serial = _openSerial;
    // Qt's editors hand back "\n" only; the file keeps the breaks it was read with.
    const QString text = files_paths::withBreaks(_editorText(), _openLineBreak);
    _setBusy(true);
    std::exception_ptr failure;
    try {
        co_await _service.write(_workspaceId, _serverId, joinPath(folder, name), text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _setBusy(false);
    if (failure) {
        _notice(failureText(failure, QStringLiteral("保存失败：")), true);
        co_return;
    }
    if (serial == _openSerial && _openName == name && _openFolder == folder) {
        _preview = FilePreview(text, text.toUtf8().size(), false);
        _viewer->setPlainText(text);
        _editing = false;
        _agreedDiscard.reset();
        _render();
    }
    _notice(QStringLiteral("已保存 ") + shownPart(name));
}

// ---- operations ---------------------------------------------------------------------------

QCoro::Task<> FilesPage::_upload() {
    const auto alive = _life.watch();
    const QString folder = _path;
    const std::optional<QString> typed = co_await promptText(
        this, QStringLiteral("上传文件"), QStringLiteral("本机文件的完整路径"), QString(), true);
    if (!alive || !typed || typed->trimmed().isEmpty()) co_return;
    const QString local = typed->trimmed();
    const QFileInfo info(local);
    if (!info.isFile()) {
        _notice(QStringLiteral("本机找不到该文件：") + local, true);
        co_return;
    }
    // The reload after the upload closes the preview.
    if (!co_await _confirmDiscard()) co_return;
    if (!alive) co_return;
    const QString name = files_paths::uploadName(local);
    const qint64 size = info.size();
    _setBusy(true);
    std::exception_ptr failure;
    try {
        co_await _service.upload(_workspaceId, _serverId, folder, name, local);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _setBusy(false);
    if (failure) {
        _notice(failureText(failure, QStringLiteral("上传失败：")), true);
        co_return;
    }
    _notice(QStringLiteral("已上传 ") + shownPart(name) + QStringLiteral("（") +
            formatBytes(double(size)) + QStringLiteral("）"));
    _load();
}

QCoro::Task<> FilesPage::_download(QString folder, FileEntry entry) {
    const auto alive = _life.watch();
    if (_refused(folder, entry)) co_return;
    _setBusy(true);
    std::exception_ptr failure;
    QString saved;
    try {
        RemoteFile file =
            co_await _service.download(_workspaceId, _serverId, joinPath(folder, entry.name));
        // Written even when the page has closed meanwhile: the bytes have arrived.
        saved = saveToDownloads(file);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    _setBusy(false);
    if (failure) {
        _notice(failureText(failure, QStringLiteral("下载失败：")), true);
        co_return;
    }
    _notice(QStringLiteral("已保存到 ") + saved);
}

QCoro::Task<> FilesPage::_mkdir() {
    const auto alive = _life.watch();
    const QString folder = _path;
    const std::optional<QString> typed = co_await promptText(
        this, QStringLiteral("新建文件夹"), QStringLiteral("文件夹名称"), QString());
    if (!alive || !typed) co_return;
    const QString name = typed->trimmed();
    if (name.isEmpty()) co_return;
    if (const auto problem = files_paths::nameProblem(name, files_paths::styleOf(folder))) {
        _notice(QStringLiteral("名称无效：") + *problem, true);
        co_return;
    }
    if (!co_await _confirmDiscard()) co_return;
    if (!alive) co_return;
    std::exception_ptr failure;
    try {
        co_await _service.mkdir(_workspaceId, _serverId, joinPath(folder, name));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _notice(failureText(failure, QStringLiteral("新建文件夹失败：")), true);
        co_return;
    }
    _notice(QStringLiteral("已创建 ") + shownPart(name));
    _load();
}

QCoro::Task<> FilesPage::_rename(QString folder, FileEntry entry) {
    const auto alive = _life.watch();
    if (_refused(folder, entry)) co_return;
    // The field edits the name itself (its direction controls only drawn as marks), so what
    // the operator left alone is sent as listed; left as it is, nothing is renamed.
    const QString initial = entry.name;
    const std::optional<QString> typed =
        co_await promptText(this, QStringLiteral("重命名"), QStringLiteral("新名称"), initial);
    if (!alive || !typed) co_return;
    const QString name = typed->trimmed();
    if (name.isEmpty() || name == entry.name || *typed == initial) co_return;
    if (const auto problem = files_paths::nameProblem(name, files_paths::styleOf(folder))) {
        _notice(QStringLiteral("名称无效：") + *problem, true);
        co_return;
    }
    if (!co_await _confirmDiscard()) co_return;
    if (!alive) co_return;
    std::exception_ptr failure;
    try {
        co_await _service.rename(_workspaceId, _serverId, joinPath(folder, entry.name), name);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _notice(failureText(failure, QStringLiteral("重命名失败：")), true);
        co_return;
    }
    _notice(QStringLiteral("已重命名为 ") + shownPart(name));
    _load();
}

QCoro::Task<> FilesPage::_delete(QString folder, FileEntry entry) {
    const auto alive = _life.watch();
    if (_refused(folder, entry)) co_return;
    QString message = QStringLiteral("确定删除「") + shownPart(entry.name) + QStringLiteral("」？");
    if (entry.isDir) message += QStringLiteral("目录及其内容会一起删除。");
    const bool yes = co_await confirmAction(this, QStringLiteral("删除确认"), message,
                                            QStringLiteral("删除"), true);
    if (!alive || !yes) co_return;
    if (!co_await _confirmDiscard()) co_return;
    if (!alive) co_return;
    std::exception_ptr failure;
    try {
        co_await _service.remove(_workspaceId, _serverId, joinPath(folder, entry.name));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (failure) {
        _notice(failureText(failure, QStringLiteral("删除失败：")), true);
        co_return;
    }
    _notice(QStringLiteral("已删除 ") + shownPart(entry.name));
    _load();
}

// ---- drawing ------------------------------------------------------------------------------

void FilesPage::_render() {
    _upButton->setOnPressed(_path == QLatin1String("/") ? std::function<void()>() : [this] {
        _go(files_paths::parentOf(_path));
    });
    _mkdirButton->setOnPressed(_busy ? std::function<void()>() : [this] { spawn(_mkdir()); });
    _uploadButton->setOnPressed(_busy ? std::function<void()>() : [this] { spawn(_upload()); });
    _busySpinner->setVisible(_busy);
    _pathLine->setText(_path);
    _renderList(false);
    _renderPreview();
}

void FilesPage::_renderList(bool rowsChanged) {
    const bool none = _listing.size() == 0;
    if (_loading && none) {
        _listViews->setCurrentWidget(_loadingView);
        return;
    }
    if (_error && none) {
        QLayout* layout = _errorHost->layout();
        auto* current = _errorHost->findChild<KitError*>();
        if (!current || current->message() != *_error) {
            delete current;
            auto* view = new KitError(*_error, [this] { _load(); });
            view->setObjectName(QStringLiteral("filesError"));
            layout->addWidget(view);
            view->show();
        }
        _listViews->setCurrentWidget(_errorHost);
        return;
    }
    const QList<FileEntry> shown = _listing.shown(_filter->text());
    if (!shown.isEmpty()) {
        if (rowsChanged || _listViews->currentWidget() != _table) _table->setRows(shown);
        _listViews->setCurrentWidget(_table);
        return;
    }
    const bool filtered = !_filter->text().trimmed().isEmpty();
    delete _emptyHost->findChild<KitEmpty*>();
    auto* empty =
        new KitEmpty(KitIcon::Folder,
                     filtered ? QStringLiteral("没有匹配的项目") : QStringLiteral("这个目录是空的"),
                     QStringLiteral("路径：") + shownPart(_path));
    empty->setObjectName(QStringLiteral("filesEmpty"));
    _emptyHost->layout()->addWidget(empty);
    empty->show();
    _listViews->setCurrentWidget(_emptyHost);
}

void FilesPage::_renderPreview() {
    const bool open = _preview && _openName;
    _previewArea->setVisible(open);
    _previewDivider->setVisible(open);
    if (!open) return;
    const bool binary = _preview->isBinary;
    _previewName->setText(*_openName);
    _editButton->setLabel(_editing ? QStringLiteral("取消编辑") : QStringLiteral("编辑"));
    _editButton->setActive(_editing);
    _editButton->setOnPressed(binary ? std::function<void()>() : [this] {
        _editing = !_editing;
        _render();
        if (_editing) _editor->setFocus();
    });
    _saveButton->setOnPressed(_editing && !_busy && !binary ? [this] { spawn(_save()); }
                                                            : std::function<void()>());
    _previewInfo->setText(binary ? QStringLiteral("二进制文件 · ") + formatBytes(_preview->size)
                                 : formatBytes(_preview->size) + QStringLiteral(" · 文本"));
    _previewBody->setCurrentWidget(binary ? _binaryView : _textBox);
    _textViews->setCurrentWidget(_editing ? static_cast<QWidget*>(_editor) : _viewer);
}

QWidget* FilesPage::_nameCell(const FileEntry& entry) const {
    auto* cell = new NameCell;
    _showName(cell, entry);
    return cell;
}

void FilesPage::_showName(QWidget* cell, const FileEntry& entry) const {
    const bool open = _openName && *_openName == entry.name && _openFolder == _path;
    static_cast<NameCell*>(cell)->bind(entry.isDir, entry.name, open ? _openNameFont : _nameFont,
                                       open ? AppTheme::teal() : AppTheme::textPrimary());
}

QWidget* FilesPage::_actionsCell(const FileEntry& entry) {
    auto* cell = new ActionsCell(
        [this](const QString& folder, const FileEntry& e) { spawn(_download(folder, e)); },
        [this](const QString& folder, const FileEntry& e) { spawn(_rename(folder, e)); },
        [this](const QString& folder, const FileEntry& e) { spawn(_delete(folder, e)); });
    _showActions(cell, entry);
    return cell;
}

void FilesPage::_showActions(QWidget* cell, const FileEntry& entry) const {
    // The folder shown is the one whose listing the rows hold: both change together.
    static_cast<ActionsCell*>(cell)->bind(_path, entry);
}
