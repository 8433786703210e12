/*
 * Builds the form for a new notification channel and turns it into a NotifyDraft. Picking a type
 * updates _type and the caption above the target field, while name and target are read only when
 * the save button runs _submit(). There the target goes into the configuration under the key that
 * targetKey() gives for the type. The draft is set before accept(), so a caller can read result()
 * after an accepted close.
 */
#include "pages/ops/notify_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"
#include "widgets/snack_bar.h"

NotifyDialog::NotifyDialog(QWidget* parent) : AppDialog(QStringLiteral("新增通知渠道"), parent) {
    setObjectName(QStringLiteral("notifyDialog"));
    setFixedWidth(460);
    content()->addWidget(plainLabel(QStringLiteral("类型"), 12, AppTheme::textSecondary()));
    _typeBox = new QComboBox(this);
    _typeBox->setObjectName(QStringLiteral("notifyType"));
    _typeBox->addItems(types());
    // Selects the entry that matches the default "webhook"; the entries must already be in the
    // box.
    _typeBox->setCurrentText(_type);
    content()->addWidget(_typeBox);
    content()->addWidget(plainLabel(QStringLiteral("名称"), 12, AppTheme::textSecondary()));
    _name = new QLineEdit(this);
    _name->setObjectName(QStringLiteral("notifyName"));
    content()->addWidget(_name);
    _targetCaption = plainLabel(targetLabel(_type), 12, AppTheme::textSecondary());
    _targetCaption->setObjectName(QStringLiteral("notifyTargetLabel"));
    content()->addWidget(_targetCaption);
    _target = new QLineEdit(this);
    _target->setObjectName(QStringLiteral("notifyTarget"));
    _target->setFont(monoStyle(12.5).font);
    content()->addWidget(_target);
    // The target's text stays when the type changes; only its label follows.
    connect(_typeBox, &QComboBox::activated, this, [this](int index) {
        const QString type = _typeBox->itemText(index);
        // itemText() is empty for an index outside the list, which must not replace a valid type.
        if (type.isEmpty()) return;
        _type = type;
        _targetCaption->setText(targetLabel(_type));
    });

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    QPushButton* save = addButton(QStringLiteral("保存"), ButtonKind::filled);
    save->setObjectName(QStringLiteral("notifySave"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, [this] { _submit(); });
    _name->setFocus();
}

// Each entry is both the text shown and the type put into the draft, so changing a spelling here
// changes what is sent.
const QStringList& NotifyDialog::types() {
    static const QStringList all{"webhook", "email",    "dingtalk", "feishu",
                                 "wecom",   "telegram", "slack",    "discord"};
    return all;
}

QString NotifyDialog::targetKey(const QString& type) {
    if (type == u"email") return QStringLiteral("to");
    if (type == u"telegram") return QStringLiteral("address");
    return QStringLiteral("url");
}

QString NotifyDialog::targetLabel(const QString& type) {
    // Telegram shares this caption with the webhook types although targetKey() gives it a key of
    // its own.
    return type == u"email" ? QStringLiteral("收件邮箱") : QStringLiteral("Webhook / 机器人地址");
}

void NotifyDialog::_submit() {
    const QString name = _name->text().trimmed();
    const QString target = _target->text().trimmed();
    if (name.isEmpty() || target.isEmpty()) {
        showSnack(this, QStringLiteral("名称与目标地址都不能为空"), SnackBarHost::defaultDurationMs,
                  SnackTone::error);
        return;
    }
    Json config = Json::object();
    // Type "telegram" with target "123" gives {"address": "123"}; the same text under "slack"
    // gives {"url": "123"}.
    config[targetKey(_type).toStdString()] = target.toStdString();
    _result = {name, _type, std::move(config)};
    accept();
}
