/*
 * Exposes each CVirtualListUI to Qt accessibility as a table whose cells are small interfaces made
 * on demand. The factory, installed once, builds a CListAccessible for a list widget. That table
 * creates CCellAccessible objects lazily in cellAt, registers them with QAccessible and caches
 * their ids under row * columns + column. Every cell remembers the list's rows generation from
 * when it was made; once the list bumps it (rows added, removed or sorted), the cell reports
 * invalid and the table drops its whole cache on the next cellAt. A cell reads its data from the
 * list on each call rather than storing it.
 */
#include "ui/toolkit/virtual_list_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "ui/toolkit/virtual_list_ui.h"

namespace {

// One cell of the table: a position (row, column), valid until the rows come,
// go or change places.
class CCellAccessible : public QAccessibleInterface,
                        public QAccessibleTableCellInterface,
                        public QAccessibleActionInterface {
public:
    // Snapshots the rows generation, so a later change makes this cell stale even if its (row,
    // column) is still in range.
    CCellAccessible(CVirtualListUI* list, int row, int column)
        : m_list(list), m_row(row), m_column(column), m_generation(list->GetRowsGeneration()) {}

    // Stale when the list is gone, its rows generation has moved on, or the row or column now lies
    // past the end; e.g. a cell for row 5 after the list shrinks to 5 rows.
    bool isValid() const override {
        return m_list && m_list->GetRowsGeneration() == m_generation && m_row < m_list->GetCount() &&
               m_column < static_cast<int>(m_list->GetAccessibleColumns().size());
    }
    // No QObject stands behind a cell; it exists only as an interface registered with QAccessible
    // under an id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // The list's accessible interface is both this cell's parent and its table.
    QAccessibleInterface* parent() const override {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Cell; }

    // Name is the item's text for the column's field, with the layout's default filled in by
    // GetItemText; a check-box column gives its header instead. Description joins the marks, and
    // other text kinds are empty.
    QString text(QAccessible::Text t) const override {
        const CVirtualListUI::ACCESSIBLE_COLUMN_T* column = Column();
        CVirtualListItem* item = Item();
        if (!column || !item) return {};
        if (t == QAccessible::Name) {
            return column->checkable ? column->header : m_list->GetItemText(item, column->field);
        }
        if (t != QAccessible::Description) return {};
        // The marks this row shows beside the cell, each with what it means.
        QStringList marks;
        for (const CVirtualListUI::ACCESSIBLE_MARK_T& mark : column->marks) {
            // A mark with empty text is hidden in the row, so it is not announced either.
            if (m_list->GetItemText(item, mark.field).isEmpty()) continue;
            const QString own = item->GetToolTip(mark.field);
            // A null tooltip means the item set none, so the layout's tip applies; an empty one
            // set by the item leaves only the mark's name. E.g. name "Warning" with tip "Low
            // battery" reads "Warning: Low battery".
            const QString tip = own.isNull() ? mark.tip : own;
            marks.append(tip.isEmpty() ? mark.name : mark.name + QStringLiteral(": ") + tip);
        }
        return marks.join(QStringLiteral("; "));
    }

    // Only rows bound to a pooled widget have an on-screen rectangle; any other row gives an empty
    // one.
    QRect rect() const override {
        const CVirtualListUI::ACCESSIBLE_COLUMN_T* column = Column();
        return column && isValid() ? m_list->GetCellScreenRect(m_row, column->field) : QRect();
    }

    QAccessible::State state() const override {
        QAccessible::State state;
        const CVirtualListUI::ACCESSIBLE_COLUMN_T* column = Column();
        CVirtualListItem* item = Item();
        if (!column || !item) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        // Only column 0 of the selected row reports focus, which matches focusChild and the focus
        // event the list sends, so a reader lands on one cell per row.
        state.focused = state.selected && m_column == 0 && m_list->hasFocus();
        // Rows off screen have no widgets; they are there all the same.
        state.offscreen = rect().isEmpty();
        if (column->checkable) {
            state.checkable = true;
            state.checked = item->IsChecked(column->field);
        }
        return state;
    }

    // Only the table-cell and action interfaces are offered; any other type yields nullptr.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // Selection is by row: every cell of the current row reports selected.
    bool isSelected() const override { return isValid() && m_list->GetCurSel() == m_row; }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Press always comes first, then toggle for a check-box column, then the column's buttons by
    // header; buttonNames and buttons share indexes, which doAction relies on.
    QStringList actionNames() const override {
        const CVirtualListUI::ACCESSIBLE_COLUMN_T* column = Column();
        if (!column || !isValid()) return {};
        QStringList names{pressAction()};
        if (column->checkable) names.append(toggleAction());
        return names + column->buttonNames;
    }

    // Press goes through ActivateItem like a click on the row; toggle and the button actions click
    // the real button in the row widget, which ClickItemButton first scrolls into view so that the
    // widget exists. An unknown name does nothing.
    void doAction(const QString& name) override {
        const CVirtualListUI::ACCESSIBLE_COLUMN_T* column = Column();
        if (!column || !isValid()) return;
        if (name == pressAction()) {
            m_list->ActivateItem(m_row);
        } else if (name == toggleAction() && column->checkable) {
            m_list->ClickItemButton(m_row, column->field);
        } else if (const qsizetype i = column->buttonNames.indexOf(name); i >= 0) {
            m_list->ClickItemButton(m_row, column->buttons.at(i));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // Bounds-checked; the pointer goes into the list's column vector and holds only until the
    // columns are read again.
    const CVirtualListUI::ACCESSIBLE_COLUMN_T* Column() const {
        if (!m_list || m_column < 0 || m_column >= static_cast<int>(m_list->GetAccessibleColumns().size())) {
            return nullptr;
        }
        return &m_list->GetAccessibleColumns()[static_cast<size_t>(m_column)];
    }
    // Once the cell is stale, it has no item and every reader returns empty.
    CVirtualListItem* Item() const { return isValid() ? m_list->GetItemAt(m_row) : nullptr; }

    // Becomes null when the list is destroyed, which each accessor checks.
    QPointer<CVirtualListUI> m_list;
    int m_row;
    int m_column;
    quint64 m_generation;
};

// The list itself: a table of cells in row order, with its selected row.
class CListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    // The list widget itself stays the QObject behind the table interface.
    explicit CListAccessible(CVirtualListUI* list) : QAccessibleWidget(list, QAccessible::Table) {}
    // Unregisters every cached cell, so none outlives its table.
    ~CListAccessible() override { Drop(); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // Children are numbered row by row: index = row * columns + column. E.g. with 3 columns, child
    // 7 is row 2, column 1.
    int childCount() const override { return rowCount() * columnCount(); }
    QAccessibleInterface* child(int index) const override {
        const int columns = columnCount();
        if (columns == 0 || index < 0) return nullptr;
        return cellAt(index / columns, index % columns);
    }
    // The inverse of child(); only valid cells whose table is this one map back to an index.
    int indexOfChild(const QAccessibleInterface* child) const override {
        auto* cell = child ? const_cast<QAccessibleInterface*>(child)->tableCellInterface() : nullptr;
        if (!cell || !child->isValid() || cell->table() != this) return -1;
        return cell->rowIndex() * columnCount() + cell->columnIndex();
    }
    // Global coordinates are mapped into the viewport; a point in a row but on no column's control
    // (column -1) yields nullptr.
    QAccessibleInterface* childAt(int x, int y) const override {
        const auto [row, column] = List()->CellAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row >= 0 && column >= 0 ? cellAt(row, column) : nullptr;
    }
    // The first cell of the selected row, and only while the list has keyboard focus.
    QAccessibleInterface* focusChild() const override {
        if (!List()->hasFocus() || List()->GetCurSel() < 0) return nullptr;
        return cellAt(List()->GetCurSel(), 0);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Cells are cached by child index and reused while the rows generation holds; when it changes,
    // the whole cache is dropped first, so a key never returns a cell from before a sort or
    // removal.
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
        if (m_generation != List()->GetRowsGeneration()) {
            Drop();
            m_generation = List()->GetRowsGeneration();
        }
        const int key = row * columnCount() + column;
        if (auto it = m_cells.constFind(key); it != m_cells.cend()) return QAccessible::accessibleInterface(*it);
        auto* cell = new CCellAccessible(List(), row, column);
        // Registering hands the cell to QAccessible, which keeps it until Drop deletes it by id.
        m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }
    // At most one row is ever selected, so this is 0 or the column count.
    int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows()) {
            for (int column = 0; column < columnCount(); ++column) cells.append(cellAt(row, column));
        }
        return cells;
    }
    QString columnDescription(int column) const override {
        const auto& columns = List()->GetAccessibleColumns();
        return column >= 0 && column < columnCount() ? columns[static_cast<size_t>(column)].header : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return List()->GetCurSel() >= 0 ? 1 : 0; }
    int columnCount() const override { return static_cast<int>(List()->GetAccessibleColumns().size()); }
    int rowCount() const override { return List()->GetCount(); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        const int selected = List()->GetCurSel();
        return selected >= 0 ? QList<int>{selected} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return row >= 0 && List()->GetCurSel() == row; }
    // Selecting is what the keyboard does: the window hears of it.
    bool selectRow(int row) override { return row >= 0 && List()->SelectItem(row, false, true); }
    bool selectColumn(int) override { return false; }
    // Clearing goes through SelectItem(-1) and notifies the window as well.
    bool unselectRow(int row) override {
        if (!isRowSelected(row)) return false;
        return List()->SelectItem(-1, false, true);
    }
    bool unselectColumn(int) override { return false; }
    // Any model change the table is told of invalidates the cached cells.
    void modelChange(QAccessibleTableModelChangeEvent*) override { Drop(); }

private:
    // The factory builds this class only for objects whose class name is CVirtualListUI, so the
    // widget is that list.
    CVirtualListUI* List() const { return static_cast<CVirtualListUI*>(widget()); }
    // Const because the const cellAt calls it; hence the mutable cache and generation.
    void Drop() const {
        for (QAccessible::Id id : std::as_const(m_cells)) QAccessible::deleteAccessibleInterface(id);
        m_cells.clear();
    }

    mutable QHash<int, QAccessible::Id> m_cells;
    mutable quint64 m_generation = 0;
};

// Matched by class name; nullptr for anything else lets Qt go on to its other factories.
QAccessibleInterface* ListFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("CVirtualListUI") && object && object->isWidgetType()) {
        return new CListAccessible(static_cast<CVirtualListUI*>(object));
    }
    return nullptr;
}

}  // namespace

// The static's initializer runs once per process, so however many lists are built, the factory is
// installed a single time.
void InstallVirtualListAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(ListFactory);
        return true;
    }();
    (void)installed;
}

// Goes through the table interface, so the cell comes from the table's cache; nullptr if the list
// has no table interface or (row, column) is out of range.
QAccessibleInterface* VirtualListCell(CVirtualListUI* list, int row, int column) {
    QAccessibleInterface* accessible = list ? QAccessible::queryAccessibleInterface(list) : nullptr;
    QAccessibleTableInterface* table = accessible ? accessible->tableInterface() : nullptr;
    return table ? table->cellAt(row, column) : nullptr;
}
