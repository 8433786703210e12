#pragma once
// What the five tabs of the ops centre share: the frame of a list tab (tool bar over a body
// that is rebuilt at every redraw), and the filter chip that the tabs and their dialogs use.
#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "pages/page_support.h"
#include "widgets/clamped_text.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_controls.h"

class QFont;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A tab of the ops centre: a tool bar and, below it, the body of its current state. The page
// creates a tab when it is selected and deletes it when another one is; results that arrive
// later find the tab's life ended and change nothing.
class OpsTab : public QWidget {
    Q_OBJECT
public:
    const QString& workspaceId() const { return _workspaceId; }
    KitToolbar* toolbar() const { return _toolbar; }
    QWidget* body() const { return _body; }

protected:
    OpsTab(QString workspaceId, QWidget* parent);

    // Replaces the body. The old one is deleted later: the click that led here may still be
    // running inside one of its buttons.
    void _setBody(QWidget* body);
    // A snack bar on this tab's window; `error` gives it the rose look of a failure.
    void _snack(const QString& text, bool error = false) const;
    // "共 " + count + suffix, the tool bar's count line.
    static QString countText(qsizetype count, const QString& suffix);

    const QString _workspaceId;
    KitToolbar* _toolbar;
    PageLife _life;

private:
    QVBoxLayout* _column;
    QWidget* _body = nullptr;
};

// A vertically scrolling column of cards with 16 px around and 10 px between them.
QScrollArea* opsCardList(const QList<QWidget*>& cards, const QString& objectName);

// A selectable chip with a label: teal while selected.
class FilterChip : public HoverButton {
    Q_OBJECT
public:
    FilterChip(const QString& label, bool selected, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
