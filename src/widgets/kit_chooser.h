#pragma once
// A drop-down of backend texts (workspaces, servers). Each item shows its text as MarkedText
// does, in the open list and in the closed box, and stands for a value kept as its data (an
// id): a choice is read by its data, never by its text, so what is sent stays as the backend
// gave it. The items' texts (itemText, currentText, and what a screen reader reads) are the
// texts as shown.
#include <QComboBox>
#include <QIcon>
#include <QVariant>

#include "widgets/marked_text.h"

class KitChooser : public QComboBox {
    Q_OBJECT
public:
    explicit KitChooser(QWidget* parent = nullptr);

    // Appends an item showing `text` (its line breaks as blanks) and standing for `value`.
    void addShownItem(const QString& text, const QVariant& value, const QIcon& icon = QIcon());
    // Item `index` as drawn, with its marks.
    MarkedText shownItem(int index) const;

    // Where an item keeps the text it was given.
    static constexpr int textRole = Qt::UserRole + 1;

protected:
    void paintEvent(QPaintEvent* event) override;
};
