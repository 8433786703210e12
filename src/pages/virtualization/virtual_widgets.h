#pragma once
// Small widgets of the virtualization page: a wrapping row for pills and tiles, the compact
// glyph button of a machine row and the power chip that turns into a spinner while busy.
#include <QColor>
#include <QFont>
#include <QLayout>
#include <QStringList>
#include <QWidget>
#include <QList>
#include <QString>

#include "widgets/hover_button.h"
#include "widgets/kit_icons.h"

class KitSpinner;

// Lays its items out left to right and wraps them onto further lines when the width runs
// out; `alignRight` pushes every line to the right edge.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 6, int vSpacing = 6,
                        bool alignRight = false);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int _arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _hSpacing;
    int _vSpacing;
    bool _alignRight;
};

// A compact square button showing one glyph; the tooltip says what it does.
class GlyphButton : public HoverButton {
    Q_OBJECT
public:
    GlyphButton(KitIcon icon, const QString& tip, int glyph = 17, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    int _glyph;
};

// The power control's face: a small teal chip with the power glyph and "电源"; while busy a
// spinner stands in its place and the button is disabled.
class PowerChip : public HoverButton {
    Q_OBJECT
public:
    explicit PowerChip(QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return _busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KitSpinner* _spinner;
    bool _busy = false;
};

// Text that wraps onto at most `maxLines` lines; when there is more, the last line shown ends
// in "…". Line breaks in the text are kept. Plain text only; the accessible name and the
// tooltip carry the whole text.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                QWidget* parent = nullptr);

    QString text() const { return _text; }
    // The lines as painted at `width` (the last one with "…" when cut).
    QStringList shownLines(int width) const;
    QStringList shownLines() const { return shownLines(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    QColor _color;
    int _maxLines;
};
