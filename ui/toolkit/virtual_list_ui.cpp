/*
 * Implements a virtualized list: items are data objects owned by the list, and a small pool of row
 * widgets built from one layout file is rebound to whichever items are on screen. Item setters map
 * a control name to a field index through FieldOf and call OnItemChanged, which rebinds only a row
 * that shows the item. Adding, removing and sorting bump a rows generation and defer placement
 * through ScheduleLayout, so a batch is laid out once; UpdateLayout then sends one accessibility
 * reset and LayoutRows places the pool under the scroll offset. Clicks, arrow keys and
 * accessibility actions converge on SelectItem and OnRowClicked.
 */
#include "ui/toolkit/virtual_list_ui.h"

#include <malloc.h>

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include "shell/log.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/dialog_builder.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/virtual_list_accessible.h"

namespace {

// List elements track selection themselves; other widgets get a "selected" dynamic property and a
// re-polish so style-sheet selectors on it apply, skipped when the state is unchanged.
void SetRowSelected(QWidget* widget, bool selected) {
    if (auto* element = qobject_cast<CListElementUI*>(widget)) {
        element->SetSelectedState(selected);
        return;
    }
    if (widget->property("selected").toBool() == selected) return;
    widget->setProperty("selected", selected);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

// A null control yields a null string, which reads as "no default".
QString DefaultText(const QWidget* control) { return control ? GetText(control) : QString(); }

// The cell a mark or button of the row layout belongs to ("" for none).
QString CellOf(const QWidget* control) { return control->property("a11y_of").toString(); }

// The label a control is announced by: accessible description first, then accessible name, then
// object name.
QString HeaderOf(const QWidget* control) {
    if (!control->accessibleDescription().isEmpty()) return control->accessibleDescription();
    return control->accessibleName().isEmpty() ? control->objectName() : control->accessibleName();
}

}  // namespace

// Only a change reaches the list, which passes the tag to the row's widgets on rebinding.
void CVirtualListItem::SetTag(quintptr tag) {
    if (m_tag == tag) return;
    m_tag = tag;
    if (m_owner) m_owner->OnItemChanged(this);
}

// FindField, not FieldOf, so reading never creates a field; a null result means the item set
// nothing, which GetItemText turns into the layout's default.
QString CVirtualListItem::GetText(const QString& control) const {
    const int field = m_owner ? m_owner->FindField(control) : -1;
    if (field < 0 || field >= static_cast<int>(m_texts.size())) return {};
    return m_texts[field];
}

// FieldOf may create a field for a control name not seen before; the texts vector grows only as
// far as the highest field set.
void CVirtualListItem::SetText(const QString& control, const QString& text) {
    if (!m_owner) return;
    const int field = m_owner->FieldOf(control);
    if (field >= static_cast<int>(m_texts.size())) m_texts.resize(field + 1);
    // An empty text is still a text set: it replaces the layout's own.
    QString value = text.isNull() ? QString(QLatin1String("")) : text;
    // A fresh slot from resize is null and compares equal to "", so the null check keeps the first
    // setting of an empty text from being skipped.
    if (m_texts[field] == value && !m_texts[field].isNull()) return;
    m_texts[field] = std::move(value);
    m_owner->OnItemChanged(this);
}

// Null means the item has no tooltip of its own for that control.
QString CVirtualListItem::GetToolTip(const QString& control) const {
    const int field = m_owner ? m_owner->FindField(control) : -1;
    if (field < 0 || field >= static_cast<int>(m_tips.size())) return {};
    return m_tips[field];
}

void CVirtualListItem::SetToolTip(const QString& control, const QString& tip) {
    if (!m_owner) return;
    const int field = m_owner->FieldOf(control);
    // Rows without a tooltip of their own cost nothing (a list may hold tens of thousands).
    if (field >= static_cast<int>(m_tips.size())) {
        if (tip.isNull()) return;
        m_tips.resize(field + 1);
    }
    // Null and empty compare equal as strings, so nullness is compared too: setting null again
    // restores the layout's tip in BindRow, which an empty tip would not.
    if (m_tips[field] == tip && m_tips[field].isNull() == tip.isNull()) return;
    m_tips[field] = tip;
    m_owner->OnItemChanged(this);
}

// Checks are stored as -1 (unset), 0 or 1; only an explicit 1 reads as checked here, even where
// the layout's own box starts checked.
bool CVirtualListItem::IsChecked(const QString& control) const {
    const int field = m_owner ? m_owner->FindField(control) : -1;
    if (field < 0 || field >= static_cast<int>(m_checked.size())) return false;
    return m_checked[field] == 1;
}

void CVirtualListItem::SetChecked(const QString& control, bool checked) {
    if (!m_owner) return;
    const int field = m_owner->FieldOf(control);
    // New slots start at -1, so BindRow keeps the layout's check state for every field the item
    // has not set.
    if (field >= static_cast<int>(m_checked.size())) m_checked.resize(field + 1, -1);
    const signed char value = checked ? 1 : 0;
    if (m_checked[field] == value) return;
    m_checked[field] = value;
    m_owner->OnItemChanged(this);
}

void CVirtualListItem::SetGreyed(bool greyed) {
    if (m_greyed == greyed) return;
    m_greyed = greyed;
    if (m_owner) m_owner->OnItemChanged(this);
}

// Unindexing must come before m_key changes, since UnindexKey finds the item under its current
// key.
void CVirtualListItem::SetKey(const QString& key) {
    if (m_key == key) return;
    if (m_owner) m_owner->UnindexKey(this);
    m_key = key;
    if (m_owner) m_owner->IndexKey(this);
}

// One delegate per subscriber: subscribing again replaces the earlier one, while a null delegate
// is ignored and leaves any earlier one in place.
void CVirtualListItem::SubscribeDestroy(const void* subscriber, DestroyDelegate delegate) {
    if (!delegate) return;
    UnsubscribeDestroy(subscriber);
    m_destroy.emplace_back(subscriber, std::move(delegate));
}

void CVirtualListItem::UnsubscribeDestroy(const void* subscriber) {
    m_destroy.erase(std::remove_if(m_destroy.begin(), m_destroy.end(),
                                   [subscriber](const auto& e) { return e.first == subscriber; }),
                    m_destroy.end());
}

// Each entry is removed before it runs, so a delegate may unsubscribe others without breaking the
// loop, and an entry removed that way never runs.
void CVirtualListItem::FireDestroy() {
    while (!m_destroy.empty()) {
        auto entry = m_destroy.front();
        m_destroy.erase(m_destroy.begin());
        entry.second(this);
    }
}

// Rows stack vertically only, so horizontal scrolling is off; installing the accessibility factory
// here has it ready before the list is first queried.
CVirtualListUI::CVirtualListUI(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setObjectName(QStringLiteral("_list_body"));
    viewport()->setAutoFillBackground(false);
    InstallVirtualListAccessibility();
}

// Items are moved out before any destroy delegate runs, and each loses its owner, so setters
// called afterwards return without touching the list.
CVirtualListUI::~CVirtualListUI() {
    // Rows learn of their end before their data goes.
    for (POOL_ROW_T& row : m_pool) BindRow(row, nullptr);
    m_selected = nullptr;
    std::vector<std::unique_ptr<CVirtualListItem>> items = std::move(m_items);
    for (auto& item : items) {
        item->FireDestroy();
        item->m_owner = nullptr;
    }
}

// Relative paths resolve against the skin folder. Replacing the layout destroys the whole pool;
// the first new widget is the probe that fixes the row height and the accessible columns. If the
// build fails, the layout is cleared and LayoutRows then shows nothing.
bool CVirtualListUI::SetItemLayout(const QString& layoutFile, IDialogBuilderCallback* callback) {
    const QString path = QFileInfo(layoutFile).isAbsolute() ? layoutFile : GetSkinFolder() + layoutFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LogError(L"%s: cannot open %s", L"CVirtualListUI::SetItemLayout", path.toStdWString().c_str());
        return false;
    }
    for (POOL_ROW_T& row : m_pool) {
        BindRow(row, nullptr);
        DestroyControl(row.widget);
    }
    m_pool.clear();
    // Kept as raw bytes so every later row widget is built from the same layout.
    m_layout = file.readAll();
    m_layoutPath = path;
    m_callback = callback;
    // The first row widget tells the height of every row.
    QWidget* probe = BuildRowWidget();
    if (!probe) {
        m_layout.clear();
        return false;
    }
    m_pool.push_back(POOL_ROW_T{probe, nullptr, {}, {}});
    ResolveControls(m_pool.back());
    ReadAccessibleColumns(probe);
    // The probe stays in the pool as slot 0; LayoutRows shows it once an item needs it.
    probe->hide();
    UpdateScrollRange();
    LayoutRows();
    return true;
}

// Row height is the larger of the widget's height and minimum height, at least 1, taken only when
// the pool is empty; every later row is forced to it, because LayoutRows places rows at index *
// m_rowHeight. E.g. with 28 px rows, row 10 sits at y = 280 minus the scroll offset.
QWidget* CVirtualListUI::BuildRowWidget() {
    if (m_layout.isEmpty()) return nullptr;
    CDialogBuilder builder;
    QWidget* widget = builder.CreateFromData(m_layout, m_callback, nullptr, viewport());
    if (!widget) return nullptr;
    const int height = std::max({widget->height(), widget->minimumHeight(), 1});
    if (m_pool.empty()) m_rowHeight = height;
    widget->setFixedHeight(m_rowHeight);
    // The list filters each row's mouse presses to turn them into row clicks.
    widget->installEventFilter(this);
    // Binding to the window's manager lets the row's controls raise notifications like any other
    // control.
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) manager->InitControls(widget);
    return widget;
}

CVirtualListItem* CVirtualListUI::GetItemAt(int index) const {
    return index >= 0 && index < GetCount() ? m_items[index].get() : nullptr;
}

// The new item's index is its place at the end; it has no key yet, so nothing is indexed.
CVirtualListItem* CVirtualListUI::AddItem() {
    auto item = std::unique_ptr<CVirtualListItem>(new CVirtualListItem(this));
    item->m_index = GetCount();
    m_items.push_back(std::move(item));
    OnRowsChanged();
    ScheduleLayout();
    return m_items.back().get();
}

// An item of another list, or one already removed, gives false. The item is unbound from any row,
// erased, unindexed and the later items renumbered before its destroy delegates run, so they see a
// list without it.
bool CVirtualListUI::Remove(CVirtualListItem* item) {
    if (!item || item->m_owner != this) return false;
    const int index = item->m_index;
    if (m_selected == item) m_selected = nullptr;
    for (POOL_ROW_T& row : m_pool) {
        if (row.item == item) BindRow(row, nullptr);
    }
    std::unique_ptr<CVirtualListItem> owned = std::move(m_items[index]);
    m_items.erase(m_items.begin() + index);
    UnindexKey(item);
    Renumber(index);
    owned->FireDestroy();
    owned->m_owner = nullptr;
    owned.reset();
    OnRowsChanged();
    ScheduleLayout();
    return true;
}

void CVirtualListUI::RemoveAll() {
    m_selected = nullptr;
    for (POOL_ROW_T& row : m_pool) BindRow(row, nullptr);
    std::vector<std::unique_ptr<CVirtualListItem>> items = std::move(m_items);
    m_items.clear();
    m_keys.clear();
    for (auto& item : items) {
        item->FireDestroy();
        item->m_owner = nullptr;
    }
    // Counted before the vector is emptied on the next line.
    const bool large = items.size() > 1024;
    items.clear();
    // The allocator keeps freed memory for reuse; after a large list (a flood
    // of made-up devices), it goes back to the system, so the window shrinks again.
    if (large) malloc_trim(0);
    OnRowsChanged();
    ScheduleLayout();
}

// Items sharing a key sit in the order they were indexed, not in list order, which a sort changes;
// hence the search for the lowest index.
CVirtualListItem* CVirtualListUI::FindItemByKey(const QString& key) const {
    auto it = m_keys.constFind(key);
    if (it == m_keys.cend() || it->empty()) return nullptr;
    // Several items may share a key; the first in list order counts.
    return *std::min_element(it->begin(), it->end(), [](const CVirtualListItem* a, const CVirtualListItem* b) {
        return a->m_index < b->m_index;
    });
}

// The selection is held as an item pointer, so it follows its item through sorts and through
// removals of other items.
int CVirtualListUI::GetCurSel() const { return m_selected ? m_selected->m_index : -1; }

// -1 clears the selection. Selecting the current index again returns true with no notification.
// itemselect carries the new index in wParam and the previous one in lParam, where -1 arrives as a
// quintptr with all bits set.
bool CVirtualListUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    if (index < -1 || index >= GetCount()) return false;
    const int previous = GetCurSel();
    if (index == previous) return true;
    m_selected = GetItemAt(index);
    for (POOL_ROW_T& row : m_pool) {
        if (row.item) SetRowSelected(row.widget, row.item == m_selected);
    }
    if (m_selected) {
        EnsureVisible(index);
        if (takeFocus) setFocus();
    }
    OnSelectionChanged();
    if (triggerEvent) {
        Notify(DUI_MSGTYPE_ITEMSELECT, this, static_cast<quintptr>(index), static_cast<quintptr>(previous));
    }
    return true;
}

// stable_sort keeps equal items in their order, and compare < 0 puts a first. The selection
// pointer is untouched, so the same item stays selected at its new index.
bool CVirtualListUI::SortItems(const CompareFunc& compare, void* userData) {
    if (!compare) return false;
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&](const std::unique_ptr<CVirtualListItem>& a, const std::unique_ptr<CVirtualListItem>& b) {
                         return compare(a.get(), b.get(), userData) < 0;
                     });
    Renumber(0);
    OnRowsChanged();
    ScheduleLayout();
    return true;
}

// Flushes a pending layout first so the scroll range covers the row. E.g. 30 px rows, a 300 px
// viewport and the bar at 0: row 12 spans 360 to 390, so the bar moves to 90.
void CVirtualListUI::EnsureVisible(int index) {
    if (index < 0 || index >= GetCount()) return;
    UpdateLayout();
    QScrollBar* bar = verticalScrollBar();
    const int top = index * m_rowHeight;
    const int bottom = top + m_rowHeight;
    const int height = viewport()->height();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + height) {
        bar->setValue(bottom - height);
    }
    LayoutRows();
}

// Only rows bound to a pooled widget have one; any other index gives nullptr.
QWidget* CVirtualListUI::GetItemWidget(int index) {
    UpdateLayout();
    for (const POOL_ROW_T& row : m_pool) {
        if (row.item && row.item->m_index == index) return row.widget;
    }
    return nullptr;
}

// Fields are numbered in order of first use and never removed; a new one is resolved in every
// pooled row at once, so BindRow can reach its control.
int CVirtualListUI::FieldOf(const QString& control) {
    auto it = m_fields.constFind(control);
    if (it != m_fields.cend()) return *it;
    const int field = static_cast<int>(m_fieldNames.size());
    m_fields.insert(control, field);
    m_fieldNames.append(control);
    for (POOL_ROW_T& row : m_pool) ResolveControls(row);
    return field;
}

int CVirtualListUI::FindField(const QString& control) const { return m_fields.value(control, -1); }

void CVirtualListUI::OnItemChanged(CVirtualListItem* item) {
    // Only a row on screen has a widget to bring up to date.
    for (POOL_ROW_T& row : m_pool) {
        if (row.item == item) {
            BindRow(row, item);
            return;
        }
    }
}

// Sets the pending flag so the scroll range and the rows are redone for the new size straight
// away.
void CVirtualListUI::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    m_layoutPending = true;
    UpdateLayout();
}

// LayoutRows places rows absolutely from the scroll value, so the deltas are not needed.
void CVirtualListUI::scrollContentsBy(int, int) { LayoutRows(); }

void CVirtualListUI::enterEvent(QEnterEvent* event) {
    QAbstractScrollArea::enterEvent(event);
    Notify(DUI_MSGTYPE_MOUSEENTER, this, 0, 0);
}

void CVirtualListUI::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    Notify(DUI_MSGTYPE_MOUSELEAVE, this, 0, 0);
}

// The new generation makes every accessible cell made before stale.
void CVirtualListUI::OnRowsChanged() {
    ++m_generation;
    // One event for a whole refresh, sent when the rows are placed.
    if (QAccessible::isActive()) m_rowsEventPending = true;
}

// Announces column 0 of the new row, the cell the table reports as focused; nothing is sent when
// the selection is cleared.
void CVirtualListUI::OnSelectionChanged() {
    if (!QAccessible::isActive() || !m_selected) return;
    QAccessibleInterface* cell = VirtualListCell(this, m_selected->m_index, 0);
    if (!cell) return;
    QAccessibleEvent selection(cell, QAccessible::Selection);
    QAccessible::updateAccessibility(&selection);
    if (hasFocus()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// Two passes over the probe row. The first makes a column of every label or check-box control not
// attached to a cell, keeping its layout text as the default. The second attaches controls
// carrying "a11y_of" to the column of that field: buttons as actions, other controls as marks.
// Attachments naming no column are ignored.
void CVirtualListUI::ReadAccessibleColumns(QWidget* row) {
    m_columns.clear();
    m_defaultTexts.clear();
    ++m_generation;
    QList<QWidget*> controls = row->findChildren<QWidget*>();
    for (QWidget* control : controls) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        const bool checkable = button && button->isCheckable();
        if (!CellOf(control).isEmpty() || (!qobject_cast<QLabel*>(control) && !checkable)) continue;
        m_columns.push_back(ACCESSIBLE_COLUMN_T{HeaderOf(control), control->objectName(), checkable, {}, {}, {}});
        m_defaultTexts.insert(control->objectName(), DefaultText(control));
    }
    for (QWidget* control : controls) {
        const QString cell = CellOf(control);
        if (cell.isEmpty()) continue;
        auto column = std::find_if(m_columns.begin(), m_columns.end(),
                                   [&](const ACCESSIBLE_COLUMN_T& c) { return c.field == cell; });
        if (column == m_columns.end()) continue;
        if (qobject_cast<QAbstractButton*>(control)) {
            column->buttons.append(control->objectName());
            column->buttonNames.append(HeaderOf(control));
        } else {
            column->marks.push_back(ACCESSIBLE_MARK_T{control->objectName(), HeaderOf(control), control->toolTip()});
            // A mark is a field of every row, so a row that sets no text hides it too.
            FieldOf(control->objectName());
        }
    }
}

// The item's own text if it set one, otherwise the layout's text stored when the columns were
// read.
QString CVirtualListUI::GetItemText(const CVirtualListItem* item, const QString& control) const {
    if (!item) return {};
    const QString own = item->GetText(control);
    return own.isNull() ? m_defaultTexts.value(control) : own;
}

// Scrolls the row into view so that it gets a widget, then acts as a left click on it; without a
// widget (e.g. no layout), it only selects.
bool CVirtualListUI::ActivateItem(int index) {
    if (index < 0 || index >= GetCount()) return false;
    EnsureVisible(index);
    if (QWidget* widget = GetItemWidget(index)) {
        OnRowClicked(widget);
    } else {
        SelectItem(index, false, true);
    }
    return true;
}

// Only a button that is found by object name in the row's widget and is enabled gets clicked, and
// the click runs its usual handlers.
bool CVirtualListUI::ClickItemButton(int index, const QString& name) {
    if (index < 0 || index >= GetCount()) return false;
    EnsureVisible(index);
    QWidget* widget = GetItemWidget(index);
    auto* button = widget ? widget->findChild<QAbstractButton*>(name) : nullptr;
    if (!button || !button->isEnabled()) return false;
    button->click();
    return true;
}

// In global coordinates, as accessibility expects; empty for a row off screen or an unknown
// control name.
QRect CVirtualListUI::GetCellScreenRect(int index, const QString& name) {
    QWidget* widget = GetItemWidget(index);
    if (!widget) return {};
    QWidget* control = widget->objectName() == name ? widget : widget->findChild<QWidget*>(name);
    if (!control) return {};
    return QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

// Returns (row, column), (row, -1) for a point in a row but on no column's control, or (-1, -1)
// outside every row.
std::pair<int, int> CVirtualListUI::CellAt(const QPoint& viewportPoint) {
    UpdateLayout();
    for (const POOL_ROW_T& row : m_pool) {
        if (!row.item || !row.widget->isVisible() || !row.widget->geometry().contains(viewportPoint)) continue;
        const QPoint inRow = row.widget->mapFrom(viewport(), viewportPoint);
        for (int column = 0; column < static_cast<int>(m_columns.size()); ++column) {
            QWidget* control = row.widget->findChild<QWidget*>(m_columns[column].field);
            if (control && QRect(control->mapTo(row.widget, QPoint(0, 0)), control->size()).contains(inRow)) {
                return {row.item->m_index, column};
            }
        }
        return {row.item->m_index, -1};
    }
    return {-1, -1};
}

// Up with no selection clamps -2 to 0, Down from none gives 0, and neither key moves past the
// ends; other keys go to the scroll area.
void CVirtualListUI::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step == 0 || m_items.empty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int index = std::clamp(GetCurSel() + step, 0, GetCount() - 1);
    SelectItem(index, true, true);
    event->accept();
}

// Installed on each row widget; a left press that reaches an enabled row is consumed as a row
// click, while rows without an item are disabled and let it pass.
bool CVirtualListUI::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && widget && widget->isEnabled()) {
            OnRowClicked(widget);
            return true;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CVirtualListUI::ScheduleLayout() {
    // Many rows come or go in one go (a refresh, a sort): the rows on screen
    // are placed once, when the event loop runs next or someone asks.
    if (m_layoutPending) return;
    m_layoutPending = true;
    // Queued, so it runs only after the current call chain returns; UpdateLayout clears the flag.
    QMetaObject::invokeMethod(this, &CVirtualListUI::UpdateLayout, Qt::QueuedConnection);
}

// The pending reset is sent even when no layout is pending, so callers such as EnsureVisible and
// CellAt flush it too.
void CVirtualListUI::UpdateLayout() {
    if (m_rowsEventPending) {
        m_rowsEventPending = false;
        QAccessibleTableModelChangeEvent reset(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
    }
    if (!m_layoutPending) return;
    m_layoutPending = false;
    UpdateScrollRange();
    LayoutRows();
}

// E.g. 100 rows of 30 px in a 300 px viewport: range 0 to 2700, page step 300.
void CVirtualListUI::UpdateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int total = GetCount() * m_rowHeight;
    const int height = viewport()->height();
    bar->setRange(0, std::max(0, total - height));
    bar->setPageStep(std::max(1, height));
    bar->setSingleStep(m_rowHeight);
}

// The first visible index is offset / rowHeight, and two spare slots cover rows cut off at the top
// and bottom. E.g. offset 95, 30 px rows and a 300 px viewport: first is 3 and 12 slots are
// wanted, fewer near the end. The pool only grows; slots beyond the wanted ones are unbound and
// hidden. m_inLayout stops reentry.
void CVirtualListUI::LayoutRows() {
    if (m_layout.isEmpty() || m_inLayout) return;
    m_inLayout = true;
    const int offset = verticalScrollBar()->value();
    const int first = offset / m_rowHeight;
    const int visible = viewport()->height() / m_rowHeight + 2;
    const int wanted = std::max(0, std::min(visible, GetCount() - first));
    while (static_cast<int>(m_pool.size()) < wanted) {
        QWidget* widget = BuildRowWidget();
        if (!widget) break;
        m_pool.push_back(POOL_ROW_T{widget, nullptr, {}, {}});
        ResolveControls(m_pool.back());
    }
    const int width = viewport()->width();
    for (int slot = 0; slot < static_cast<int>(m_pool.size()); ++slot) {
        POOL_ROW_T& row = m_pool[slot];
        CVirtualListItem* item = slot < wanted ? GetItemAt(first + slot) : nullptr;
        if (!item) {
            if (row.item) BindRow(row, nullptr);
            row.widget->hide();
            continue;
        }
        if (row.item != item) BindRow(row, item);
        // Row y is its absolute position minus the scroll offset, so slot order follows item order
        // from first.
        row.widget->setGeometry(0, (first + slot) * m_rowHeight - offset, width, m_rowHeight);
        row.widget->show();
    }
    m_inLayout = false;
}

// Only fields not yet resolved are looked up, so a call after FieldOf adds a field costs just the
// new ones, and the row widget may itself be the named control. Each control's default text,
// tooltip and check state are stored as dynamic properties when it is first resolved, before any
// item is bound, and BindRow restores them.
void CVirtualListUI::ResolveControls(POOL_ROW_T& row) {
    row.controls.resize(m_fieldNames.size(), nullptr);
    for (int field = 0; field < static_cast<int>(m_fieldNames.size()); ++field) {
        if (!row.controls[field]) {
            const QString& name = m_fieldNames[field];
            row.controls[field] = row.widget->objectName() == name ? row.widget : row.widget->findChild<QWidget*>(name);
            // The layout's own text and state come back when an item sets none.
            if (row.controls[field]) {
                row.controls[field]->setProperty("_fennick_default_text", DefaultText(row.controls[field]));
                row.controls[field]->setProperty("_fennick_default_tip", row.controls[field]->toolTip());
                if (auto* button = qobject_cast<QAbstractButton*>(row.controls[field])) {
                    row.controls[field]->setProperty("_fennick_default_checked", button->isChecked());
                }
                // A mark keeps its place while hidden, so the columns stay in line.
                if (!CellOf(row.controls[field]).isEmpty()) {
                    QSizePolicy policy = row.controls[field]->sizePolicy();
                    policy.setRetainSizeWhenHidden(true);
                    row.controls[field]->setSizePolicy(policy);
                }
            }
        }
    }
    // Collected once per row widget; BindRow gives each of them the row's tag.
    if (row.buttons.empty()) {
        const QList<QAbstractButton*> buttons = row.widget->findChildren<QAbstractButton*>();
        row.buttons.assign(buttons.begin(), buttons.end());
    }
}

// Writes the item's values into each resolved control, or the stored defaults where the item is
// null or set none, skipping writes that change nothing. The row's accessible name joins only the
// item's own non-empty texts, never defaults.
void CVirtualListUI::BindRow(POOL_ROW_T& row, CVirtualListItem* item) {
    row.item = item;
    const quintptr tag = item ? item->m_tag : 0;
    ::SetTag(row.widget, tag);
    for (QWidget* button : row.buttons) ::SetTag(button, tag);
    QStringList spoken;
    for (int field = 0; field < static_cast<int>(row.controls.size()); ++field) {
        QWidget* control = row.controls[field];
        if (!control) continue;
        const bool hasText = item && field < static_cast<int>(item->m_texts.size()) && !item->m_texts[field].isNull();
        const QString text = hasText ? item->m_texts[field] : control->property("_fennick_default_text").toString();
        if (GetText(control) != text) ::SetText(control, text);
        const bool hasTip = item && field < static_cast<int>(item->m_tips.size()) && !item->m_tips[field].isNull();
        const QString tip = hasTip ? item->m_tips[field] : control->property("_fennick_default_tip").toString();
        if (control->toolTip() != tip) control->setToolTip(tip);
        if (hasText && !text.isEmpty()) spoken.append(text);
        // A mark without a text is no mark: nothing to see, nothing announced.
        if (qobject_cast<QLabel*>(control) && !CellOf(control).isEmpty()) control->setVisible(!text.isEmpty());
        if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
            const bool hasCheck =
                item && field < static_cast<int>(item->m_checked.size()) && item->m_checked[field] >= 0;
            const bool checked =
                hasCheck ? item->m_checked[field] == 1 : control->property("_fennick_default_checked").toBool();
            ::SetSelected(button, checked, false);
        }
    }
    row.widget->setAccessibleName(spoken.join(QStringLiteral(", ")));
    // The style sheet's rule for greyed rows reaches the labels once they are polished again.
    const bool greyed = item && item->m_greyed;
    if (row.widget->property("greyed").toBool() != greyed) {
        row.widget->setProperty("greyed", greyed);
        for (QWidget* child : row.widget->findChildren<QWidget*>()) {
            child->style()->unpolish(child);
            child->style()->polish(child);
        }
    }
    SetRowSelected(row.widget, item && item == m_selected);
    // A widget without an item shows nothing and takes no clicks.
    row.widget->setEnabled(item != nullptr);
    if (!item) row.widget->hide();
}

void CVirtualListUI::Renumber(int from) {
    for (int i = from; i < GetCount(); ++i) m_items[i]->m_index = i;
}

// Items without a key stay out of the index.
void CVirtualListUI::IndexKey(CVirtualListItem* item) {
    if (!item->m_key.isEmpty()) m_keys[item->m_key].push_back(item);
}

// A key's entry goes away with its last item, so FindItemByKey never meets an empty vector left
// from here.
void CVirtualListUI::UnindexKey(CVirtualListItem* item) {
    if (item->m_key.isEmpty()) return;
    auto it = m_keys.find(item->m_key);
    if (it == m_keys.end()) return;
    std::vector<CVirtualListItem*>& list = *it;
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
    if (list.empty()) m_keys.erase(it);
}

// Finds the item the pooled widget shows; a widget with no item does nothing. itemclick names the
// row widget as sender, not the list, with the index in wParam.
void CVirtualListUI::OnRowClicked(QWidget* widget) {
    CVirtualListItem* item = nullptr;
    for (const POOL_ROW_T& row : m_pool) {
        if (row.widget == widget) item = row.item;
    }
    if (!item) return;
    const int index = item->m_index;
    QPointer<QWidget> guard(widget);
    SelectItem(index, true, true);
    // The selection handler may have emptied the list.
    if (!guard || GetItemAt(index) != item) return;
    Notify(DUI_MSGTYPE_ITEMCLICK, widget, static_cast<quintptr>(index), 0);
}

// Dropped when the list belongs to no manager's tree; otherwise sent synchronously.
void CVirtualListUI::Notify(const char* type, QWidget* sender, quintptr wParam, quintptr lParam) {
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) {
        manager->SendNotify(sender, QString::fromLatin1(type), wParam, lParam);
    }
}
