#pragma once
// Tool bar, tool button and search field of the kit.
#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

#include "widgets/hover_button.h"
#include "widgets/kit_icons.h"

class QHBoxLayout;

// A full-width band (surface at 55 %, outline along the bottom) holding its children in one
// row. Pages put a title, KitToolbar::gap() and their tool buttons in it.
class KitToolbar : public QWidget {
    Q_OBJECT
public:
    explicit KitToolbar(const QList<QWidget*>& children = {}, QWidget* parent = nullptr);

    void addWidget(QWidget* child);
    // A flexible gap that takes the free width of the row.
    static QWidget* gap();
    QHBoxLayout* row() const { return _row; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* _row;
};

// A tool-bar text button: icon and label, tooltip repeating the label. Enabled exactly while it
// has an action; `active` marks the primary action, a selected choice or a toggle that is on.
class KitButton : public HoverButton {
    Q_OBJECT
public:
    KitButton(KitIcon icon, const QString& label, std::function<void()> onPressed = {},
              bool active = false, std::optional<QColor> color = std::nullopt,
              QWidget* parent = nullptr);

    QString label() const { return text(); }
    void setLabel(const QString& label);
    KitIcon icon() const { return _icon; }
    void setIcon(KitIcon icon);
    bool active() const { return _active; }
    void setActive(bool active);
    // No action disables the button (pages pass none while the action runs).
    void setOnPressed(std::function<void()> onPressed);
    // The colour used while active: the given one or teal.
    QColor accent() const;
    void setColor(std::optional<QColor> color);

    // What the button paints with now, for its state.
    QColor foreground() const;
    QColor border() const;
    QColor background() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    std::function<void()> _onPressed;
    bool _active;
    std::optional<QColor> _color;
};

// A dense search field of fixed width with a search glyph in front. `onChanged` gets the
// whole text after every edit by the user; a page that clears the field itself (clear(),
// setText()) is not told. The field is its own controller: pages read and set its text.
class KitSearch : public QLineEdit {
    Q_OBJECT
public:
    KitSearch(const QString& hint, qreal width, std::function<void(const QString&)> onChanged = {},
              QWidget* parent = nullptr);

    void setOnChanged(std::function<void(const QString&)> onChanged);

private:
    std::function<void(const QString&)> _onChanged;
};
