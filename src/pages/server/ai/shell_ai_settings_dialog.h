#pragma once
// The Shell AI settings of one server: provider, model, API address and API key. The dialog
// edits a working copy only; the page saves what it returns.
#include <QList>
#include <QPair>
#include <QString>

#include "models/integration_records.h"
#include "widgets/dialogs.h"

// A key in the backend's masked form ("sk-****abcd") is never sent back.
inline bool isMaskedKey(const QString& key) {
    return key.contains(QLatin1Char('*'));
}

class QComboBox;
class QLineEdit;
class QPushButton;

class ShellAISettingsDialog : public AppDialog {
    Q_OBJECT
public:
    explicit ShellAISettingsDialog(const ShellAIConfig& config, QWidget* parent = nullptr);

    // Stored value and shown label of every provider, in the order of the choice list.
    static const QList<QPair<QString, QString>>& providers();

    // The chosen provider: the stored one, unchanged, until another is chosen.
    QString provider() const { return _provider; }
    // The inputs with leading and trailing blanks removed.
    QString model() const;
    QString apiUrl() const;
    QString apiKey() const;

    QComboBox* providerBox() const { return _providerBox; }
    QLineEdit* modelInput() const { return _model; }
    QLineEdit* urlInput() const { return _url; }
    QLineEdit* keyInput() const { return _key; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* cancelButton() const { return _cancel; }

private:
    QString _provider;
    QComboBox* _providerBox;
    QLineEdit* _model;
    QLineEdit* _url;
    QLineEdit* _key;
    QPushButton* _save;
    QPushButton* _cancel;
};
