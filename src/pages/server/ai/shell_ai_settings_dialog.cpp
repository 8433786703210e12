/*
 * Shows a form for the provider, model, address and key with which commands are generated. The
 * constructor fills it from a ShellAIConfig; saving and cancelling merely close the dialog with a
 * result, and nothing is stored here. After an accepted result the caller reads the values through
 * the accessors. The provider is held in _provider instead of being read from the box, which may
 * have no entry chosen.
 */
#include "pages/server/ai/shell_ai_settings_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/name_field.h"
#include "widgets/plain_widgets.h"

namespace {

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, 12.5, AppTheme::textSecondary(), parent, QFont::DemiBold);
    // Adds to the column's spacing of 6, so a label's text stands 12 px below the previous field
    // but 6 px above its own.
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

// The backend's model and address go in name fields, which draw their direction controls
// marked and keep them where the operator leaves them; the key in a plain masked field.
QLineEdit* lineInput(QLineEdit* input, const QString& hint) {
    input->setPlaceholderText(hint);
    input->setFont(AppTheme::font(13));
    return input;
}

}  // namespace

const QList<QPair<QString, QString>>& ShellAISettingsDialog::providers() {
    static const QList<QPair<QString, QString>> list{
        {QStringLiteral("corvane"), QStringLiteral("Corvane（本机 Ollama）")},
        {QStringLiteral("custom"), QStringLiteral("自定义 OpenAI 兼容")},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek")},
        {QStringLiteral("claude"), QStringLiteral("Claude")},
    };
    return list;
}

ShellAISettingsDialog::ShellAISettingsDialog(const ShellAIConfig& config, QWidget* parent)
    : AppDialog(QStringLiteral("Shell AI 设置"), parent), _provider(config.provider) {
    setObjectName(QStringLiteral("shellAISettingsDialog"));
    setFixedWidth(420);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 4, 0);
    column->setSpacing(6);

    column->addWidget(fieldLabel(QStringLiteral("服务商"), body));
    _providerBox = new QComboBox(body);
    _providerBox->setObjectName(QStringLiteral("shellAIProvider"));
    _providerBox->setFont(AppTheme::font(13));
    int chosen = -1;
    for (int i = 0; i < providers().size(); ++i) {
        // The id travels as item data, so the handler below can read it by index: entry 2 yields
        // "deepseek".
        _providerBox->addItem(providers()[i].second, providers()[i].first);
        if (providers()[i].first == config.provider) chosen = i;
    }
    // A provider the list does not know shows no entry and is saved back unchanged.
    _providerBox->setCurrentIndex(chosen);
    // Connected after the box is filled: QComboBox selects the first entry added to an empty box,
    // and a handler already in place would overwrite an unknown provider with "corvane".
    connect(_providerBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) _provider = _providerBox->itemData(index).toString();
    });
    column->addWidget(_providerBox);

    column->addWidget(fieldLabel(QStringLiteral("模型"), body));
    _model = lineInput(new NameField(config.model, body), QStringLiteral("corvane-coder"));
    _model->setObjectName(QStringLiteral("shellAIModel"));
    column->addWidget(_model);

    column->addWidget(fieldLabel(QStringLiteral("API 地址"), body));
    _url =
        lineInput(new NameField(config.apiUrl, body), QStringLiteral("http://127.0.0.1:11434/v1"));
    _url->setObjectName(QStringLiteral("shellAIUrl"));
    column->addWidget(_url);

    column->addWidget(fieldLabel(QStringLiteral("API Key（Corvane 本地模型可留空）"), body));
    // A masked key from the backend is never put back in the field: saving it would replace
    // the real key with its mask.
    const QString key = isMaskedKey(config.apiKey) ? QString() : config.apiKey;
    _key = lineInput(new QLineEdit(key, body), QStringLiteral("sk-..."));
    _key->setObjectName(QStringLiteral("shellAIKey"));
    _key->setEchoMode(QLineEdit::Password);
    // Asks input methods not to store, predict or capitalise what is typed.
    _key->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                              Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    _key->setContextMenuPolicy(Qt::NoContextMenu);
    column->addWidget(_key);
    column->addStretch(1);

    scroll->setWidget(body);
    // The dialog's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which switches this property on for the widget it is given.
    body->setAutoFillBackground(false);
    content()->addWidget(scroll);

    _cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _save = addButton(QStringLiteral("保存"), ButtonKind::filled);
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_save, &QPushButton::clicked, this, &QDialog::accept);
}

// Blanks alone give an empty string, which _showSettings replaces with the default name in the
// page's own copy.
QString ShellAISettingsDialog::model() const {
    return _model->text().trimmed();
}

QString ShellAISettingsDialog::apiUrl() const {
    return _url->text().trimmed();
}

// Trimming drops a space caught while pasting; a field left untouched after a masked key gives an
// empty string.
QString ShellAISettingsDialog::apiKey() const {
    return _key->text().trimmed();
}
