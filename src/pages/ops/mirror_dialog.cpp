/*
 * Builds the form for a new mirror source and turns it into a MirrorDraft. The kind box keeps
 * _kind current as the user picks, while the text fields are read only when the save button runs
 * _submit(). That method checks name and URL, fills _result and accepts. A caller should read
 * result() only after an accepted close, as the draft holds just its defaults until then.
 */
#include "pages/ops/mirror_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QRegularExpression>

#include "pages/ops/mirror_kinds.h"
#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

MirrorDialog::MirrorDialog(QWidget* parent) : AppDialog(QStringLiteral("新增镜像源"), parent) {
    setObjectName(QStringLiteral("mirrorDialog"));
    setFixedWidth(480);
    const auto caption = [this](const QString& text) {
        content()->addWidget(plainLabel(text, 12, AppTheme::textSecondary()));
    };
    caption(QStringLiteral("类型"));
    _kindBox = new QComboBox(this);
    _kindBox->setObjectName(QStringLiteral("mirrorKind"));
    for (const auto& [kind, label] : mirrorKinds()) _kindBox->addItem(label, kind);
    // The entries must be in the box first, or findData() finds nothing. _kind starts as
    // "package", the second pair, so index 1 is selected.
    _kindBox->setCurrentIndex(_kindBox->findData(_kind));
    // activated comes from a user's pick only; an index set in code would leave _kind unchanged.
    connect(_kindBox, &QComboBox::activated, this, [this](int index) {
        const QString kind = _kindBox->itemData(index).toString();
        if (!kind.isEmpty()) _kind = kind;
    });
    content()->addWidget(_kindBox);
    caption(QStringLiteral("名称"));
    _name = new QLineEdit(this);
    _name->setObjectName(QStringLiteral("mirrorName"));
    content()->addWidget(_name);
    caption(QStringLiteral("URL 模板 / 地址"));
    _url = new QLineEdit(this);
    _url->setObjectName(QStringLiteral("mirrorUrl"));
    _url->setPlaceholderText(QStringLiteral("package 填根 URL；github 用 {owner}/{repo} 占位"));
    _url->setFont(monoStyle(12.5).font);
    content()->addWidget(_url);
    caption(QStringLiteral("优先级（越小越优先）"));
    _priority = new QLineEdit(QStringLiteral("100"), this);
    _priority->setObjectName(QStringLiteral("mirrorPriority"));
    _priority->setFont(monoStyle(12.5).font);
    content()->addWidget(_priority);

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    QPushButton* save = addButton(QStringLiteral("保存"), ButtonKind::filled);
    save->setObjectName(QStringLiteral("mirrorSave"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { _submit(); });
    _name->setFocus();
}

qint64 MirrorDialog::priorityOf(const QString& text) {
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = text.trimmed();
    // " 20 " gives 20 and "-5" gives -5, while "", "1.5" and "5 s" stop here.
    if (!whole.match(t).hasMatch()) return 100;
    bool ok = false;
    // Base 10 always: "010" is ten, not eight.
    const qint64 value = t.toLongLong(&ok, 10);
    // Digits can still overflow 64 bits: "9223372036854775808" passes the pattern, fails the
    // conversion and gives 100.
    return ok ? value : 100;
}

void MirrorDialog::_submit() {
    const QString name = _name->text().trimmed();
    const QString url = _url->text().trimmed();
    // Both are trimmed, so blanks alone count as empty. The dialog stays open with its input.
    if (name.isEmpty() || url.isEmpty()) {
        showSnack(this, QStringLiteral("名称与 URL 模板都不能为空"),
                  SnackBarHost::defaultDurationMs, SnackTone::error);
        return;
    }
    // Filled before accept(), since the waiting caller reads it once the dialog closes.
    _result = {_kind, name, url, priorityOf(_priority->text())};
    accept();
}
