#include "widgets/kit_table.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "theme/app_theme.h"
#include "widgets/kit_display.h"

QList<qreal> kitColumnWidths(const QList<KitColumnSpec>& columns, qreal available) {
    qreal fixed = 0;
    int flexTotal = 0;
    for (const auto& c : columns) {
        if (c.width) {
            fixed += *c.width;
        } else {
            flexTotal += qMax(0, c.flex);
        }
    }
    const qreal free = qMax<qreal>(0, available - fixed);
    QList<qreal> widths;
    widths.reserve(columns.size());
    for (const auto& c : columns) {
        if (c.width) {
            widths.append(*c.width);
        } else {
            widths.append(flexTotal > 0 ? free * qMax(0, c.flex) / flexTotal : 0);
        }
    }
    return widths;
}

std::optional<QColor> kitToneColor(const std::optional<QString>& tone) {
    if (!tone) return std::nullopt;
    if (*tone == u"ok") return AppTheme::green();
    if (*tone == u"warn") return AppTheme::amber();
    if (*tone == u"bad") return AppTheme::rose();
    return AppTheme::blue();
}

namespace {

QFont headerFont() {
    return AppTheme::font(11.5, QFont::DemiBold);
}

QFont cellFont(bool numeric) {
    if (!numeric) return AppTheme::font(12.5);
    // The family of the monospaced style only: the figures need not be tabular here.
    QFont f = AppTheme::font(12.5);
    f.setFamilies(AppTheme::monoFamilies());
    return f;
}

Qt::Alignment slotAlignment(bool numeric) {
    return (numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

// Places one slot's content: text fills the slot; a cell widget keeps its natural size
// (unless it asks to expand), vertically centred and pushed to the slot's aligned edge.
void placeInSlot(QWidget* content, qreal x, qreal slotWidth, int bandHeight, bool numeric,
                 bool isText) {
    const int slotW = qMax(0, int(std::floor(slotWidth)) - KitTableBase::slotGap);
    if (isText) {
        content->setGeometry(int(std::round(x)), 0, slotW, bandHeight);
        return;
    }
    // A widget without a size hint of its own (a plain fixed-size widget) keeps the size it was
    // given; either way the hint stays within the widget's own minimum and maximum.
    QSize hint = content->sizeHint().isValid() ? content->sizeHint() : content->size();
    hint = hint.expandedTo(content->minimumSize()).boundedTo(content->maximumSize());
    const bool expands = content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
    const int w = expands ? slotW : qMin(hint.width(), slotW);
    const int h = qMin(hint.height(), bandHeight);
    const int left = int(std::round(x)) + (numeric ? slotW - w : 0);
    content->setGeometry(left, (bandHeight - h) / 2, w, h);
}

}  // namespace

// ---- header ----------------------------------------------------------------------------------

class KitTableHeader : public QWidget {
public:
    explicit KitTableHeader(KitTableBase* table) : QWidget(table), _table(table) {
        setFixedHeight(KitTableBase::headerHeight);
    }

    void rebuild() {
        qDeleteAll(labels);
        labels.clear();
        for (const auto& spec : _table->_specs) {
            auto* label = new KitText(spec.label, headerFont(), AppTheme::muted(),
                                      slotAlignment(spec.numeric), this);
            label->show();
            labels.append(label);
        }
        relayout();
    }

    void relayout() {
        const QList<qreal> widths = _table->columnWidths();
        qreal x = KitTableBase::paddingH;
        for (int i = 0; i < labels.size(); ++i) {
            // The band is one pixel taller than its slot: the bottom line.
            placeInSlot(labels[i], x, widths[i], height() - 1, _table->_specs[i].numeric, true);
            x += widths[i];
        }
    }

    QList<KitText*> labels;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppTheme::alpha(AppTheme::raisedSurface(), 0.6));
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::outline());
    }
    void resizeEvent(QResizeEvent*) override { relayout(); }

private:
    KitTableBase* _table;
};

// ---- one row ---------------------------------------------------------------------------------

class KitTableRowView : public QWidget {
    Q_OBJECT
public:
    KitTableRowView(KitTableBase* table, QWidget* parent) : QWidget(parent), _table(table) {}

    // Shows row `index`: text cells take their new text in place, and so do the widget cells
    // of a column that can update them; the others are made afresh (only the row's own code
    // knows what they hold).
    void bind(int index) {
        _index = index;
        key = _table->_key(index);
        _pressed = false;
        const std::optional<QColor> tint = kitToneColor(_table->_tone(index));
        const bool tappable = _table->_tappable();
        const bool repaint = tint != _tint || tappable != _tappable || !_bound;
        _tint = tint;
        if (tappable != _tappable || !_bound) {
            _tappable = tappable;
            if (tappable) {
                setCursor(Qt::PointingHandCursor);
            } else {
                unsetCursor();
            }
            setAttribute(Qt::WA_Hover, tappable);
        }
        _bound = true;
        const int columns = _table->columnCount();
        cells.resize(columns, nullptr);
        bool placed = false;
        for (int c = 0; c < columns; ++c) {
            const bool numeric = _table->_specs[c].numeric;
            if (_table->_hasCell(c) && cells[c] && _table->_updatesCell(c)) {
                _table->_updateCell(index, c, cells[c]);
                placed = true;  // its natural size may differ for this row
            } else if (_table->_hasCell(c)) {
                _dropCell(c);
                QWidget* content = _table->_cell(index, c);
                if (content) {
                    content->setParent(this);
                    content->show();
                }
                cells[c] = content;
                placed = true;
            } else if (auto* text = static_cast<KitText*>(cells[c])) {
                text->setText(_table->_text(index, c));
            } else {
                cells[c] =
                    new KitText(_table->_text(index, c), cellFont(numeric),
                                numeric ? AppTheme::textSecondary() : AppTheme::textPrimary(),
                                slotAlignment(numeric), this);
                cells[c]->show();
                placed = true;
            }
        }
        if (placed) {
            relayout();
            if (QAccessible::isActive()) {
                QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
                QAccessible::updateAccessibility(&reorder);
            }
        }
        if (repaint) update();
    }

    // Off screen, waiting to be bound again: the widget cells that cannot show another row go
    // now, the texts and the others stay.
    void unbind() {
        for (int c = 0; c < cells.size(); ++c) {
            if (_table->_hasCell(c) && !_table->_updatesCell(c)) _dropCell(c);
        }
        _pressed = false;
    }

    void relayout() {
        const QList<qreal> widths = _table->columnWidths();
        qreal x = KitTableBase::paddingH;
        for (int i = 0; i < cells.size(); ++i) {
            if (cells[i]) {
                placeInSlot(cells[i], x, widths[i], height() - 1, _table->_specs[i].numeric,
                            qobject_cast<KitText*>(cells[i]) != nullptr && !_table->_hasCell(i));
            }
            x += widths[i];
        }
    }

    std::optional<QColor> tint() const { return _tint; }
    // One per column; null where a cell widget builder gave nothing.
    QList<QWidget*> cells;
    // The key of the row shown, when the table has keys.
    std::optional<QString> key;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (_tint) p.fillRect(rect(), AppTheme::alpha(*_tint, 0.06));
        if (_tappable && (_pressed || underMouse())) {
            p.fillRect(rect(), AppTheme::alpha(AppTheme::textPrimary(), _pressed ? 0.08 : 0.04));
        }
        p.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::divider());
    }
    void resizeEvent(QResizeEvent*) override { relayout(); }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QWidget::event(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!_tappable || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
        _pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (!_tappable || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
        const bool wasPressed = _pressed;
        _pressed = false;
        update();
        if (wasPressed && rect().contains(e->position().toPoint())) _table->_tap(_index);
    }

private:
    void _dropCell(int c) {
        // Later, not now: the cell may hold the button whose click replaced the rows.
        if (QWidget* old = std::exchange(cells[c], nullptr)) {
            old->hide();
            old->deleteLater();
        }
    }

    KitTableBase* _table;
    int _index = -1;
    std::optional<QColor> _tint;
    bool _tappable = false;
    bool _bound = false;
    bool _pressed = false;
};

// ---- body ------------------------------------------------------------------------------------

// The body's viewport, where the row views live; a class of its own so that screen readers
// get its rows in painted order.
class KitTableViewport : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class KitTableBody : public QAbstractScrollArea {
public:
    explicit KitTableBody(KitTableBase* table) : QAbstractScrollArea(table), _table(table) {
        setViewport(new KitTableViewport);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(KitTableBase::rowHeight);
    }

    void dropRows() {
        // Deleted later: a row may be the sender of the click that replaced the rows.
        for (KitTableRowView* row : std::as_const(rows)) {
            row->hide();
            row->deleteLater();
        }
        rows.clear();
        for (KitTableRowView* row : std::as_const(spare)) row->deleteLater();
        spare.clear();
    }

    // New columns: every row widget goes.
    void rebuild() {
        dropRows();
        updateRange();
        layoutRows(false);
    }

    // New rows under the same columns: the row widgets stay and show the new rows.
    void rebind() {
        updateRange();
        layoutRows(true);
    }

    void updateRange() {
        const int content = _table->rowCount() * KitTableBase::rowHeight;
        QScrollBar* bar = verticalScrollBar();
        bar->setPageStep(viewport()->height());
        _settingRange = true;
        bar->setRange(0, qMax(0, content - viewport()->height()));
        _settingRange = false;
    }

    // Builds the rows in view; with `rebindAll` the rows already built show their index anew.
    void layoutRows(bool rebindAll) {
        const int count = _table->rowCount();
        const int offset = verticalScrollBar()->value();
        const int h = viewport()->height();
        const int w = viewport()->width();
        int first = offset / KitTableBase::rowHeight;
        int last =
            count == 0 || h <= 0 ? -1 : qMin(count - 1, (offset + h - 1) / KitTableBase::rowHeight);
        if (rebindAll) _followKeys(first, last);
        for (auto it = rows.begin(); it != rows.end();) {
            if (it.key() < first || it.key() > last) {
                it.value()->hide();
                it.value()->unbind();
                spare.append(it.value());
                it = rows.erase(it);
            } else {
                if (rebindAll) it.value()->bind(it.key());
                ++it;
            }
        }
        for (int i = first; i <= last; ++i) {
            KitTableRowView*& row = rows[i];
            const QRect place(0, i * KitTableBase::rowHeight - offset, w, KitTableBase::rowHeight);
            if (!row) {
                if (!spare.isEmpty()) {
                    row = spare.takeLast();
                } else {
                    row = new KitTableRowView(_table, viewport());
                }
                row->setGeometry(place);
                row->bind(i);
                row->show();
            } else {
                row->setGeometry(place);
            }
        }
    }

    void relayoutContents() {
        for (KitTableRowView* row : std::as_const(rows)) row->relayout();
    }

    QHash<int, KitTableRowView*> rows;
    // Row widgets scrolled out of view, hidden, for the next rows that come into it.
    QList<KitTableRowView*> spare;

    // The built rows in painted order.
    QList<KitTableRowView*> rowsInOrder() const {
        QList<KitTableRowView*> out;
        out.reserve(rows.size());
        for (const int index : _table->builtRows()) out.append(rows.value(index));
        return out;
    }

protected:
    void scrollContentsBy(int, int) override {
        // While new rows set the range, the rows are laid out right after.
        if (!_settingRange) layoutRows(false);
    }
    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        updateRange();
        layoutRows(false);
        _table->_layoutColumns();
    }

private:
    // New rows of a keyed table: a row view whose row is still within first..last goes to that
    // row's new index, so what assistive tools hold of it stays; the others take the indices
    // left, their own first.
    void _followKeys(int first, int last) {
        if (rows.isEmpty() || last < first || !_table->_key(first)) return;
        QHash<QString, KitTableRowView*> byKey;
        for (KitTableRowView* view : std::as_const(rows)) {
            if (view->key) byKey.insert(*view->key, view);
        }
        QHash<int, KitTableRowView*> placed;
        QSet<KitTableRowView*> taken;
        for (int i = first; i <= last; ++i) {
            const std::optional<QString> key = _table->_key(i);
            KitTableRowView* view = key ? byKey.take(*key) : nullptr;
            if (!view) continue;
            placed.insert(i, view);
            taken.insert(view);
        }
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            if (taken.contains(it.value())) continue;
            if (!placed.contains(it.key())) {
                placed.insert(it.key(), it.value());
                continue;
            }
            // Its place went to a row that moved: it waits for another.
            it.value()->hide();
            it.value()->unbind();
            spare.append(it.value());
        }
        rows = std::move(placed);
    }

    KitTableBase* _table;
    bool _settingRange = false;
};

// ---- what screen readers see ----------------------------------------------------------------

namespace {

// The rows in view, in the order they are painted (the spare row views are not rows).
class ViewportAccessible : public QAccessibleWidget {
public:
    explicit ViewportAccessible(QWidget* viewport) : QAccessibleWidget(viewport) {}

    int childCount() const override { return int(_rows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<KitTableRowView*> rows = _rows();
        if (index < 0 || index >= rows.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(rows[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(_rows().indexOf(qobject_cast<KitTableRowView*>(child->object())));
    }

private:
    QList<KitTableRowView*> _rows() const {
        auto* body = dynamic_cast<KitTableBody*>(widget()->parentWidget());
        return body ? body->rowsInOrder() : QList<KitTableRowView*>();
    }
};

// A row: its cells in column order (cell widgets on their way out are not cells).
class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(KitTableRowView* row) : QAccessibleWidget(row, QAccessible::Row) {}

    int childCount() const override { return int(_cells().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> cells = _cells();
        if (index < 0 || index >= cells.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(cells[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
        return int(_cells().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    QList<QWidget*> _cells() const {
        QList<QWidget*> out;
        for (QWidget* cell : static_cast<KitTableRowView*>(widget())->cells) {
            if (cell) out.append(cell);
        }
        return out;
    }
};

QAccessibleInterface* tableAccessibleFactory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    if (className == QLatin1String("KitTableRowView"))
        return new RowAccessible(static_cast<KitTableRowView*>(object));
    if (className == QLatin1String("KitTableViewport"))
        return new ViewportAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

// ---- the table -------------------------------------------------------------------------------

KitTableBase::KitTableBase(QWidget* parent) : QWidget(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tableAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new KitTableHeader(this);
    _body = new KitTableBody(this);
    column->addWidget(_header);
    column->addWidget(_body, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

KitTableBase::~KitTableBase() = default;

void KitTableBase::_setColumns(QList<KitColumnSpec> specs) {
    _specs = std::move(specs);
    _header->rebuild();
    _body->rebuild();
}

void KitTableBase::_rowsChanged() {
    _body->rebind();
}

qreal KitTableBase::_contentWidth() const {
    // Header and rows lay out over the rows' width, so the columns line up whether or not the
    // scroll bar is showing.
    return qMax<qreal>(0, _body->viewport()->width() - 2 * paddingH);
}

QList<qreal> KitTableBase::columnWidths() const {
    return kitColumnWidths(_specs, _contentWidth());
}

void KitTableBase::_layoutColumns() {
    _header->relayout();
    _body->relayoutContents();
}

QWidget* KitTableBase::rowView(int row) const {
    return _body->rows.value(row, nullptr);
}

QList<int> KitTableBase::builtRows() const {
    QList<int> out = _body->rows.keys();
    std::sort(out.begin(), out.end());
    return out;
}

QWidget* KitTableBase::cellView(int row, int column) const {
    const KitTableRowView* view = _body->rows.value(row, nullptr);
    if (!view || column < 0 || column >= view->cells.size()) return nullptr;
    return view->cells[column];
}

KitText* KitTableBase::headerLabel(int column) const {
    if (column < 0 || column >= _header->labels.size()) return nullptr;
    return _header->labels[column];
}

std::optional<QColor> KitTableBase::rowTint(int row) const {
    const KitTableRowView* view = _body->rows.value(row, nullptr);
    return view ? view->tint() : std::nullopt;
}

QScrollBar* KitTableBase::scrollBar() const {
    return _body->verticalScrollBar();
}

void KitTableBase::scrollToRow(int row) {
    scrollBar()->setValue(row * rowHeight);
}

#include "kit_table.moc"
