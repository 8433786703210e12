#pragma once
// A layout that lines its items up left to right and wraps onto further rows when the width
// runs out, `hSpacing` apart in a row and `vSpacing` between rows. Items keep their size hint
// (never wider than the row) and are centred on the height of their row; `alignRight` pushes
// every row to the right edge. Its size hint is everything on one row; its height follows the
// width it is given.
#include <QLayout>
#include <QList>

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
