/*
 * Builds a modal-style question with two chips and a cancel/confirm pair, and keeps the answer in
 * _os. Both the constructor and a click on a chip go through _choose, which is the one place that
 * writes _os, the checked marks and the chip colours, so the three stay in step. The buttons only
 * accept or reject the dialog; whoever opened it reads os() afterwards.
 */
#include "pages/virtualization/adopt_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_theme.h"
#include "widgets/plain_widgets.h"

namespace {

QPushButton* makeChip(const QString& text, QWidget* parent) {
    auto* chip = new QPushButton(text, parent);
    chip->setCheckable(true);
    // Push buttons inside a QDialog are auto-default unless told otherwise, so Enter on a focused
    // chip would press it.
    chip->setAutoDefault(false);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setProperty("kind", QStringLiteral("outlined"));
    return chip;
}

}  // namespace

AdoptDialog::AdoptDialog(const QString& vmName, const QString& os, QWidget* parent)
    : AppDialog(QStringLiteral("纳管 ") + vmName, parent) {
    setObjectName(QStringLiteral("adoptDialog"));
    auto* text = plainLabel(
        QStringLiteral("把平台上的虚拟机纳管成一条服务器记录（之后可升级为 Agent 直连）。"), 13,
        AppTheme::textSecondary(), this);
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    content()->addWidget(text);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    _linux = makeChip(QStringLiteral("Linux"), this);
    _linux->setObjectName(QStringLiteral("osLinux"));
    _windows = makeChip(QStringLiteral("Windows"), this);
    _windows->setObjectName(QStringLiteral("osWindows"));
    chips->addWidget(_linux);
    chips->addWidget(_windows);
    chips->addStretch(1);
    content()->addLayout(chips);
    connect(_linux, &QPushButton::clicked, this, [this] { _choose(QStringLiteral("linux")); });
    connect(_windows, &QPushButton::clicked, this, [this] { _choose(QStringLiteral("windows")); });
    // Needs both chips to exist, since _choose dereferences them. The match is exact: "windows"
    // selects Windows, while "Windows" or an empty string selects Linux.
    _choose(os == u"windows" ? QStringLiteral("windows") : QStringLiteral("linux"));

    QPushButton* cancel = addButton(QStringLiteral("取消"), ButtonKind::text);
    _confirm = addButton(QStringLiteral("纳管"), ButtonKind::filled);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_confirm, &QPushButton::clicked, this, &QDialog::accept);
}

QPushButton* AdoptDialog::chip(const QString& os) const {
    return os == u"windows" ? _windows : _linux;
}

QString AdoptDialog::proposedOs(const QString& osName) {
    return osName.toLower().contains(QStringLiteral("windows")) ? QStringLiteral("windows")
                                                                : QStringLiteral("linux");
}

// A click has already toggled the checkable chip when this runs, so both marks are set again from
// os. setChecked does not emit clicked, so this cannot call itself.
void AdoptDialog::_choose(const QString& os) {
    _os = os;
    // Choosing the selected chip again keeps it selected.
    _linux->setChecked(os == u"linux");
    _windows->setChecked(os == u"windows");
    // Reads isChecked, so it has to run after both marks are set.
    const auto look = [](QPushButton* chip) {
        const bool on = chip->isChecked();
        chip->setStyleSheet(
            on ? QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid "
                                "%3; }")
                     .arg(AppTheme::css(AppTheme::teal()),
                          AppTheme::css(AppTheme::alpha(AppTheme::teal(), 0.14)),
                          AppTheme::css(AppTheme::alpha(AppTheme::teal(), 0.6)))
               : QStringLiteral("QPushButton { color: %1; }")
                     .arg(AppTheme::css(AppTheme::textSecondary())));
    };
    look(_linux);
    look(_windows);
}
