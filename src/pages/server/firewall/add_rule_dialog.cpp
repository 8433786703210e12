/*
 * Builds the form for a new firewall rule and turns its fields into a JSON body. The mode given to
 * the constructor settles which fields exist; those of the other form stay null. body() branches
 * on the same flag, so a field added to one form needs its key in the matching branch there. Each
 * drop-down holds a shown text and a separate value, and only the value reaches the body. The
 * buttons merely accept or reject the dialog; sending the rule is left to whoever opened it.
 */
#include "pages/server/firewall/add_rule_dialog.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"

namespace {

constexpr int kDialogWidth = 460;

// Created without a parent; the layout that takes the label in gives it one, and with that an
// owner.
QLabel* fieldLabel(const QString& text) {
    return plainLabel(text, 12, AppTheme::textSecondary());
}

// A labelled text field: the label above, the field under it.
QWidget* labelled(const QString& label, QLineEdit* field) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(fieldLabel(label));
    column->addWidget(field);
    return box;
}

// A label and a drop-down side by side.
QWidget* choiceRow(const QString& label, QComboBox* box) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel* caption = fieldLabel(label);
    // One fixed width for the captions lines up the drop-downs of all rows.
    caption->setFixedWidth(48);
    layout->addWidget(caption);
    layout->addWidget(box, 1);
    return row;
}

QLineEdit* textField(const QString& name, const QString& hint = {}) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    return field;
}

// Shown text and sent value of each choice.
QComboBox* choices(const QString& name, const QList<QPair<QString, QString>>& items,
                   const QString& initial) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    for (const auto& [shown, value] : items) box->addItem(shown, value);
    // findData gives -1 when `initial` is not among the values, and the first choice is then
    // selected instead of none.
    box->setCurrentIndex(std::max(0, box->findData(initial)));
    return box;
}

// A field holding only spaces comes out as "", the same as one left empty.
std::string trimmed(const QLineEdit* field) {
    return field->text().trimmed().toStdString();
}

// Reads the value stored with the choice, not its label: "入站" yields "in". With nothing selected
// it yields "".
std::string value(const QComboBox* box) {
    return box->currentData().toString().toStdString();
}

}  // namespace

// The title must be chosen from the parameter, because _windowsMode is not set until the base
// class is built. `target` is moved from here, so the body below reads _target.
AddRuleDialog::AddRuleDialog(bool windowsMode, std::optional<RuleTarget> target, QWidget* parent)
    : AppDialog(windowsMode ? QStringLiteral("新增防火墙规则（方向 / 动作）")
                            : QStringLiteral("新增防火墙规则"),
                parent),
      _windowsMode(windowsMode),
      _target(std::move(target)) {
    setObjectName(QStringLiteral("addRuleDialog"));

    // The form scrolls when the window is too low for it.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The form takes the width of the view, which is why the horizontal scroll bar can be switched
    // off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(kDialogWidth);
    // The form lies on the dialog's own surface.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    if (_windowsMode) {
        _direction = choices(QStringLiteral("ruleDirection"),
                             {{QStringLiteral("入站"), QStringLiteral("in")},
                              {QStringLiteral("出站"), QStringLiteral("out")}},
                             QStringLiteral("in"));
        column->addWidget(choiceRow(QStringLiteral("方向"), _direction));
    } else {
        // Shows where the rule will go, for example "nat/PREROUTING" for chain PREROUTING of table
        // nat, or "-" when no target was given.
        const QString key =
            _target ? _target->table + QLatin1Char('/') + _target->chain : QStringLiteral("-");
        auto* chain = new QLabel(QStringLiteral("链：") + key);
        chain->setObjectName(QStringLiteral("ruleChain"));
        // Keeps Qt from reading markup into a table or chain name.
        chain->setTextFormat(Qt::PlainText);
        monoStyle(12.5, AppTheme::teal()).applyTo(chain);
        column->addWidget(chain);
    }

    _src = textField(QStringLiteral("ruleSource"), QStringLiteral("0.0.0.0/0"));
    column->addWidget(labelled(QStringLiteral("来源地址（可留空）"), _src));
    _dst = textField(QStringLiteral("ruleDestination"));
    column->addWidget(labelled(QStringLiteral("目标地址（可留空）"), _dst));
    auto* ports = new QHBoxLayout;
    ports->setSpacing(12);
    _srcPort = textField(QStringLiteral("ruleSourcePort"));
    _dstPort = textField(QStringLiteral("ruleDestinationPort"));
    ports->addWidget(labelled(QStringLiteral("来源端口"), _srcPort), 1);
    ports->addWidget(labelled(QStringLiteral("目标端口"), _dstPort), 1);
    column->addLayout(ports);

    // "任意" carries an empty value, so leaving it selected sends "protocol" as "".
    _protocol = choices(QStringLiteral("ruleProtocol"),
                        {{QStringLiteral("任意"), QString()},
                         {QStringLiteral("tcp"), QStringLiteral("tcp")},
                         {QStringLiteral("udp"), QStringLiteral("udp")},
                         {QStringLiteral("icmp"), QStringLiteral("icmp")}},
                        QString());
    column->addWidget(choiceRow(QStringLiteral("协议"), _protocol));

    if (_windowsMode) {
        // The two forms start from opposite actions: this one from "deny", the iptables one from
        // "ACCEPT". The values also differ in case and are sent exactly as written here.
        _action = choices(QStringLiteral("ruleAction"),
                          {{QStringLiteral("允许"), QStringLiteral("allow")},
                           {QStringLiteral("拒绝"), QStringLiteral("deny")}},
                          QStringLiteral("deny"));
    } else {
        _action = choices(QStringLiteral("ruleAction"),
                          {{QStringLiteral("ACCEPT"), QStringLiteral("ACCEPT")},
                           {QStringLiteral("DROP"), QStringLiteral("DROP")},
                           {QStringLiteral("REJECT"), QStringLiteral("REJECT")}},
                          QStringLiteral("ACCEPT"));
    }
    column->addWidget(choiceRow(QStringLiteral("动作"), _action));

    // _extra stays null in the Windows form, so code that serves both forms must test the mode or
    // the pointer before using it.
    if (!_windowsMode) {
        _extra = textField(QStringLiteral("ruleExtra"),
                           QStringLiteral("例如 -m comment --comment corvane"));
        column->addWidget(labelled(QStringLiteral("附加参数（可留空）"), _extra));
    }
    // Takes up spare height when the view is taller than the form, so the rows stay together at
    // the top.
    column->addStretch(1);
    form->setAutoFillBackground(false);
    scroll->setWidget(form);
    // As tall as the form, unless the window is lower: then the form scrolls. The room left
    // for it is the window less the title, the buttons and a margin.
    const int formHeight = form->sizeHint().height();
    // For a form 420 high, a window of 700 leaves 480 and the minimum is the full 420; a window of
    // 500 leaves 280, which becomes the minimum; a window of 300 leaves 80, which is raised to
    // 160. Without a parent the form gets its full height.
    const int room = parent && parent->window() ? parent->window()->height() - 220 : formHeight;
    scroll->setMinimumHeight(std::min(formHeight, std::max(160, room)));
    scroll->setMaximumHeight(formHeight);
    content()->addWidget(scroll, 1);

    _cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _cancel->setObjectName(QStringLiteral("ruleCancel"));
    _add = addButton(QStringLiteral("添加"), ButtonKind::filled);
    _add->setObjectName(QStringLiteral("ruleAdd"));
    connect(_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_add, &QPushButton::clicked, this, &QDialog::accept);
    _src->setFocus();
}

Json AddRuleDialog::body() const {
    Json body = Json::object();
    // All values go out as strings, ports included: " 443 " is sent as "443", and whatever else
    // was typed there passes unchanged apart from the trimming.
    body["protocol"] = value(_protocol);
    body["src_ip"] = trimmed(_src);
    body["dst_ip"] = trimmed(_dst);
    body["src_port"] = trimmed(_srcPort);
    body["dst_port"] = trimmed(_dstPort);
    if (_windowsMode) {
        body["direction"] = value(_direction);
        body["action"] = value(_action);
    } else {
        // Table and chain come from the target given at opening, not from a field; without one the
        // rule goes to chain INPUT of table filter.
        body["table"] = _target ? _target->table.toStdString() : std::string("filter");
        body["chain"] = _target ? _target->chain.toStdString() : std::string("INPUT");
        // The same drop-down feeds "action" in the Windows form and "target" here.
        body["target"] = value(_action);
        body["extra"] = trimmed(_extra);
    }
    return body;
}
