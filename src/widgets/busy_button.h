#pragma once
// A filled action button that shows its work: an icon and a label, or a spinner and another
// label while busy, when it also takes no clicks.
#include <QPushButton>
#include <QString>

#include "widgets/monitor_glyphs.h"

class AnyIconView;
class KitSpinner;
class QLabel;

class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(AnyIcon icon, QString idleText, QString busyText, QWidget* parent = nullptr);

    void setBusy(bool busy);
    QString label() const;
    bool spinning() const;
    QSize sizeHint() const override;

private:
    const QString _idleText;
    const QString _busyText;
    AnyIconView* _icon;
    KitSpinner* _spinner;
    QLabel* _label;
};
