#pragma once
// A template's compose file, shown as read-only text that can be selected and copied; it is
// never interpreted.
#include <QString>

#include "widgets/dialogs.h"

class QPlainTextEdit;

class ComposeDialog : public AppDialog {
    Q_OBJECT
public:
    ComposeDialog(const QString& name, const QString& composeYaml, QWidget* parent = nullptr);
    QPlainTextEdit* text() const { return _text; }

private:
    QPlainTextEdit* _text;
};
