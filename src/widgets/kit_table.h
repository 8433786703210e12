#pragma once
// The kit's generic table: a fixed header over a lazily built, scrolling body.
//
//   auto* table = new KitTable<ProcessInfo>(
//       {{.label = "名称", .flex = 3, .text = [](const ProcessInfo& p) { return p.name; }},
//        {.label = "CPU", .width = 80, .numeric = true, .text = …},
//        {.label = "状态", .width = 90, .cell = [](const ProcessInfo& p) { return new KitPill(…);
//        }}},
//       rows, [this](const ProcessInfo& p) { _open(p); }, [](const ProcessInfo& p) { return p.tone;
//       });
//
// The table fills the height its parent gives it, so the parent must bound that height. Only
// the rows in view exist as widgets: a list of thousands costs what the visible rows cost, and
// `text` and `cell` run only for rows scrolled into view. A column with `cell` shows its widget
// and never calls `text`. Text cells are kept as rows change and scroll, and take their new
// text in place; so are widget cells of a column with `update`, which shows another row in a
// widget `cell` made (others are made afresh for every row they show).
//
// Screen readers see each row in view as a row object with its cells in column order. With a
// key (setKey), a row still in view after new rows keeps its row object wherever it moved.
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollBar;
class KitText;
class KitTableBody;
class KitTableHeader;
class KitTableRowView;

// What the table needs to lay out a column, whatever its row type.
// Every field has a default, so designated initializers may leave any of them out.
struct KitColumnSpec {
    QString label = {};
    std::optional<qreal> width = std::nullopt;
    int flex = 1;
    bool numeric = false;
};

// Slot widths: a column with a width gets exactly it; the others share what is left after all
// fixed columns (never below 0) in proportion to their flex.
QList<qreal> kitColumnWidths(const QList<KitColumnSpec>& columns, qreal available);

// The tint of a row's tone word: "ok" green, "warn" amber, "bad" rose, any other word blue, no
// word none. The words are compared exactly, case included ("OK" is blue).
std::optional<QColor> kitToneColor(const std::optional<QString>& tone);

class KitTableBase : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 32;
    static constexpr int rowHeight = 36;
    static constexpr int paddingH = 12;
    static constexpr int slotGap = 10;  // kept free on the right of every slot

    ~KitTableBase() override;

    int rowCount() const { return _rowCount(); }
    int columnCount() const { return int(_specs.size()); }
    const QList<KitColumnSpec>& columnSpecs() const { return _specs; }
    // Slot widths at the current width.
    QList<qreal> columnWidths() const;

    // The widget of a row while it is built (in view), else null.
    QWidget* rowView(int row) const;
    QList<int> builtRows() const;
    // What a built row shows in a column: a KitText for text cells, else the cell's widget.
    QWidget* cellView(int row, int column) const;
    KitText* headerLabel(int column) const;
    // The tint of a built row, none when untinted.
    std::optional<QColor> rowTint(int row) const;

    QScrollBar* scrollBar() const;
    void scrollToRow(int row);

protected:
    explicit KitTableBase(QWidget* parent);

    void _setColumns(QList<KitColumnSpec> specs);
    // Drops every built row and builds the ones in view from the current rows.
    void _rowsChanged();

    virtual int _rowCount() const = 0;
    virtual bool _hasCell(int column) const = 0;
    virtual QString _text(int row, int column) const = 0;
    virtual QWidget* _cell(int row, int column) const = 0;
    // Whether the column's cell widgets can show another row, and showing it.
    virtual bool _updatesCell(int column) const = 0;
    virtual void _updateCell(int row, int column, QWidget* cell) const = 0;
    virtual std::optional<QString> _tone(int row) const = 0;
    // What a row stands for across new rows; none without a key.
    virtual std::optional<QString> _key(int row) const = 0;
    virtual bool _tappable() const = 0;
    virtual void _tap(int row) = 0;

private:
    friend class KitTableBody;
    friend class KitTableHeader;
    friend class KitTableRowView;

    qreal _contentWidth() const;
    void _layoutColumns();

    QList<KitColumnSpec> _specs;
    KitTableHeader* _header;
    KitTableBody* _body;
};

template <class Row>
struct KitColumn {
    QString label = {};
    std::optional<qreal> width = std::nullopt;
    int flex = 1;
    bool numeric = false;
    std::function<QString(const Row&)> text = nullptr;
    // The table takes ownership of the widget returned.
    std::function<QWidget*(const Row&)> cell = nullptr;
    // Shows a row in a widget that `cell` made for another one.
    std::function<void(QWidget*, const Row&)> update = nullptr;
};

template <class Row>
class KitTable : public KitTableBase {
public:
    using TapFn = std::function<void(const Row&)>;
    using ToneFn = std::function<std::optional<QString>(const Row&)>;
    using KeyFn = std::function<QString(const Row&)>;

    KitTable(QList<KitColumn<Row>> columns, QList<Row> rows, TapFn onTap = {}, ToneFn tone = {},
             QWidget* parent = nullptr)
        : KitTableBase(parent),
          _columns(std::move(columns)),
          _rows(std::move(rows)),
          _onTap(std::move(onTap)),
          _toneFn(std::move(tone)) {
        QList<KitColumnSpec> specs;
        for (const auto& c : _columns) specs.append({c.label, c.width, c.flex, c.numeric});
        _setColumns(std::move(specs));
    }

    const QList<Row>& rows() const { return _rows; }
    void setRows(QList<Row> rows) {
        _rows = std::move(rows);
        _rowsChanged();
    }
    void setOnTap(TapFn onTap) {
        _onTap = std::move(onTap);
        _rowsChanged();
    }
    void setTone(ToneFn tone) {
        _toneFn = std::move(tone);
        _rowsChanged();
    }
    // Names what a row stands for (a process id, a container id).
    void setKey(KeyFn key) {
        _keyFn = std::move(key);
        _rowsChanged();
    }

protected:
    int _rowCount() const override { return int(_rows.size()); }
    bool _hasCell(int column) const override { return bool(_columns[column].cell); }
    QString _text(int row, int column) const override {
        const auto& c = _columns[column];
        return c.text ? c.text(_rows[row]) : QString();
    }
    QWidget* _cell(int row, int column) const override {
        const auto& c = _columns[column];
        return c.cell ? c.cell(_rows[row]) : nullptr;
    }
    bool _updatesCell(int column) const override { return bool(_columns[column].update); }
    void _updateCell(int row, int column, QWidget* cell) const override {
        _columns[column].update(cell, _rows[row]);
    }
    std::optional<QString> _tone(int row) const override {
        if (!_toneFn) return std::nullopt;
        return _toneFn(_rows[row]);
    }
    std::optional<QString> _key(int row) const override {
        if (!_keyFn) return std::nullopt;
        return _keyFn(_rows[row]);
    }
    bool _tappable() const override { return bool(_onTap); }
    void _tap(int row) override {
        if (!_onTap || row < 0 || row >= _rows.size()) return;
        // Delivered after the click has been handled: the action may well replace the rows,
        // and with them the row widget that is still inside its mouse handler.
        QPointer<KitTableBase> self(this);
        auto action = _onTap;
        Row value = _rows[row];
        QMetaObject::invokeMethod(
            this,
            [self, action, value] {
                if (self) action(value);
            },
            Qt::QueuedConnection);
    }

private:
    QList<KitColumn<Row>> _columns;
    QList<Row> _rows;
    TapFn _onTap;
    ToneFn _toneFn;
    KeyFn _keyFn;
};
