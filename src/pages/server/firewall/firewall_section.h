#pragma once
// The two building blocks the firewall's traffic and threats tabs share: a titled section card
// and the centred hint line that stands in a section in place of an empty table.
#include <QString>
#include <QWidget>
#include <exception>

#include "widgets/kit_icons.h"

class QLabel;
class QVBoxLayout;

// A KitCard holding a header row (the icon at 15 in teal, 8 of space, the title at 13.5
// semi-bold), 10 of space and the content. The content can be swapped when a refresh turns a
// table into a hint or back.
class FirewallSection : public QWidget {
    Q_OBJECT
public:
    FirewallSection(const QString& title, KitIcon icon, QWidget* content,
                    QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QWidget* content() const { return _content; }
    // Replaces the content; the previous one is deleted.
    void setContent(QWidget* content);

private:
    QLabel* _title;
    QVBoxLayout* _column;
    QWidget* _content = nullptr;
};

// The text centred in dim grey at 12.5 with 18 of space above and below.
QLabel* firewallHint(const QString& text);

// A table's box height when every row shows: the header and 36 per row.
int firewallTableHeight(int rows);

// What a failed load shows: the backend's message, or "加载失败：" and the failure's text.
QString firewallLoadError(const std::exception_ptr& failure);
// True when the failure is the backend's own answer (an ApiException).
bool isBackendRefusal(const std::exception_ptr& failure);
