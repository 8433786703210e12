#pragma once
// The file manager's one-line prompt: a title, a labelled text field and "取消" / "确定".
// The upload's prompt also offers "浏览…", which fills the field from a local file picker.
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "pages/page_support.h"
#include "widgets/dialogs.h"

class NameField;
class QPushButton;

class FilesPromptDialog : public AppDialog {
    Q_OBJECT
public:
    // Picks one local file and gives its full path, no value when the user gave up. Tests
    // replace it: a native picker cannot be clicked from a test.
    using LocalFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)>;
    static LocalFileChooser chooseLocalFile;

    FilesPromptDialog(const QString& title, const QString& label, const QString& initial,
                      bool browse = false, QWidget* parent = nullptr);
    ~FilesPromptDialog() override;

    NameField* field() const { return _field; }
    QPushButton* confirmButton() const { return _confirm; }
    QPushButton* browseButton() const { return _browse; }
    // The field's text as typed (not trimmed): a name put in and left alone comes back as it
    // was, direction controls included.
    QString text() const;

private:
    QCoro::Task<> _pickFile();

    NameField* _field;
    QPushButton* _confirm;
    QPushButton* _browse = nullptr;
    PageLife _life;
};

// Opens the prompt; the text when "确定" or Enter closed it, no value otherwise.
QCoro::Task<std::optional<QString>> promptText(QWidget* parent, QString title, QString label,
                                               QString initial, bool browse = false);
