#pragma once
// Asks which operating system a virtual machine runs before it becomes a server record.
#include <QString>

#include "widgets/dialogs.h"

class QPushButton;

class AdoptDialog : public AppDialog {
    Q_OBJECT
public:
    // `os` is the proposed value, "linux" or "windows".
    AdoptDialog(const QString& vmName, const QString& os, QWidget* parent = nullptr);

    // "linux" or "windows": the chip selected now.
    QString os() const { return _os; }
    QPushButton* chip(const QString& os) const;
    QPushButton* confirmButton() const { return _confirm; }

    // "windows" when the machine's system name says Windows (any letter case), else "linux".
    static QString proposedOs(const QString& osName);

private:
    void _choose(const QString& os);

    QString _os;
    QPushButton* _linux;
    QPushButton* _windows;
    QPushButton* _confirm;
};
