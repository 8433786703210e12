/*
 * Asks for one line of text and hands it back through a coroutine. promptText creates the dialog,
 * waits until it closes and reads the field only after it was accepted. With browsing on, an extra
 * button runs _pickFile, which awaits the replaceable chooser and puts the picked path into the
 * field, where it can still be edited. Widgets can be destroyed while a coroutine waits, so each
 * one tests a guard after resuming and before touching them.
 */
#include "pages/server/files/files_prompt_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/name_field.h"
#include "widgets/plain_widgets.h"

namespace {

QCoro::Task<std::optional<QString>> pickWithFileDialog(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("选择要上传的文件"),
                                   QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog is a child of `parent` and can go with it during the wait; the guard then turns
    // null and the result counts as cancelled.
    QPointer<QFileDialog> guard(dialog);
    const int result = co_await showDialog(dialog);
    if (!guard || result != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = guard->selectedFiles();
    if (files.isEmpty()) co_return std::nullopt;
    // Qt reports paths with "/"; the field shows them the way the local system writes them, with
    // "\" on Windows.
    co_return QDir::toNativeSeparators(files.first());
}

}  // namespace

// The real picker is the default; assigning another function changes it for every prompt, since
// the member is static.
FilesPromptDialog::LocalFileChooser FilesPromptDialog::chooseLocalFile = pickWithFileDialog;

FilesPromptDialog::FilesPromptDialog(const QString& title, const QString& label,
                                     const QString& initial, bool browse, QWidget* parent)
    : AppDialog(title, parent) {
    setObjectName(QStringLiteral("filesPrompt"));
    QLabel* caption = plainLabel(label, 12.5, AppTheme::textSecondary(), this);
    content()->addWidget(caption);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    _field = new NameField(initial, this);
    _field->setObjectName(QStringLiteral("promptField"));
    _field->setFixedWidth(380);
    _field->setAccessibleName(label);
    caption->setBuddy(_field);
    row->addWidget(_field);
    if (browse) {
        _browse = new QPushButton(QStringLiteral("浏览…"), this);
        _browse->setObjectName(QStringLiteral("promptBrowse"));
        _browse->setProperty("kind", QStringLiteral("text"));
        // Push buttons in a dialog are auto-default unless told otherwise, and this one could then
        // take the Enter meant for "确定".
        _browse->setAutoDefault(false);
        connect(_browse, &QPushButton::clicked, this, [this] { spawn(_pickFile()); });
        row->addWidget(_browse);
    }
    content()->addLayout(row);

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    _confirm = addButton(QStringLiteral("确定"), ButtonKind::filled);
    _confirm->setObjectName(QStringLiteral("promptConfirm"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
    // Enter in the field presses "确定", the default button.
    _field->setFocus();
}

FilesPromptDialog::~FilesPromptDialog() {
    _life.end();
}

QString FilesPromptDialog::text() const {
    return _field->text();
}

QCoro::Task<> FilesPromptDialog::_pickFile() {
    // The watch is taken before the wait. The destructor ends _life, so a chooser that answers
    // after the prompt is gone finds `alive` false and _field is left alone.
    const auto alive = _life.watch();
    // Calling an empty std::function would throw, so without a chooser the button does nothing.
    if (!chooseLocalFile) co_return;
    std::optional<QString> picked = co_await chooseLocalFile(this);
    if (!alive || !picked) co_return;
    _field->setText(*picked);
    _field->setFocus();
}

QCoro::Task<std::optional<QString>> promptText(QWidget* parent, QString title, QString label,
                                               QString initial, bool browse) {
    auto* dialog = new FilesPromptDialog(title, label, initial, browse, parent);
    QPointer<FilesPromptDialog> guard(dialog);
    const int result = co_await showDialog(dialog);
    if (!guard || result != QDialog::Accepted) co_return std::nullopt;
    // An empty field accepted with "确定" gives an empty string, which is not the same as no value
    // for a cancelled prompt.
    co_return guard->text();
}
