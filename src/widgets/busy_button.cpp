/*
 * Puts an icon, a spinner and a label inside a push button and swaps them as work starts and ends.
 * The constructor builds the children, then calls setBusy, which sets the idle look.
 */
#include "widgets/busy_button.h"

#include <QHBoxLayout>
#include <QLabel>

#include "theme/app_theme.h"
#include "widgets/kit_states.h"
#include "widgets/plain_widgets.h"

namespace {
constexpr int kHeight = 42;
}

BusyButton::BusyButton(AnyIcon icon, QString idleText, QString busyText, QWidget* parent)
    : QPushButton(parent), _idleText(std::move(idleText)), _busyText(std::move(busyText)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 18, 0);
    row->setSpacing(8);
    _icon = new AnyIconView(icon, AppTheme::inkOnTeal(), 16);
    // The children let the mouse through, so a press on them reaches the button.
    _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner = new KitSpinner(16, 2, AppTheme::alpha(AppTheme::textPrimary(), 0.6));
    _spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    _spinner->hide();
    _label = plainLabel(QString(), AppTheme::font(13.5, QFont::DemiBold), AppTheme::inkOnTeal());
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_icon);
    row->addWidget(_spinner);
    row->addWidget(_label);
    setBusy(false);
}

void BusyButton::setBusy(bool busy) {
    const QString& text = busy ? _busyText : _idleText;
    _label->setText(text);
    // The button's own text stays empty, so assistive tools need the name set here.
    setAccessibleName(text);
    AppTheme::setTextColor(
        _label, busy ? AppTheme::alpha(AppTheme::textPrimary(), 0.38) : AppTheme::inkOnTeal());
    _icon->setVisible(!busy);
    _spinner->setVisible(busy);
    setEnabled(!busy);
    // Measured last: the layout skips hidden children, so the width follows the text and icon or
    // spinner now showing.
    setMinimumSize(layout()->sizeHint().width(), kHeight);
}

QString BusyButton::label() const {
    return _label->text();
}

bool BusyButton::spinning() const {
    // Also false while busy if the button itself is not on screen.
    return _spinner->isVisible();
}

QSize BusyButton::sizeHint() const {
    return {layout()->sizeHint().width(), kHeight};
}
