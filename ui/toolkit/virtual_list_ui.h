#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class CPaintManagerUI;
class CVirtualListUI;
class IDialogBuilderCallback;

// One row of a CVirtualListUI: its data only, no widgets. The list owns it;
// removing it (Remove, RemoveAll, the list going away) runs its destroy
// delegates first, so an object kept in its tag can delete itself then.
class CVirtualListItem {
public:
    CVirtualListItem(const CVirtualListItem&) = delete;
    CVirtualListItem& operator=(const CVirtualListItem&) = delete;

    CVirtualListUI* GetOwner() const { return m_owner; }
    // Position in the list.
    int GetIndex() const { return m_index; }

    // Copied to the row widget showing the item and to every button inside it.
    quintptr GetTag() const { return m_tag; }
    void SetTag(quintptr tag);
    template <class T>
    T* GetTagPointer() const {
        return reinterpret_cast<T*>(m_tag);
    }

    // Texts and check states of the row's controls, by control name; a
    // control without a value set keeps what its layout gives it.
    QString GetText(const QString& control) const;
    void SetText(const QString& control, const QString& text);
    bool IsChecked(const QString& control) const;
    void SetChecked(const QString& control, bool checked);
    // A control's tooltip for this item; a null text gives the layout's own back.
    QString GetToolTip(const QString& control) const;
    void SetToolTip(const QString& control, const QString& tip);

    // A greyed row (a device that does not answer now): its row widget
    // carries the dynamic property "greyed", which the style sheet greys.
    bool IsGreyed() const { return m_greyed; }
    void SetGreyed(bool greyed);

    // Lookup key (FindItemByKey); empty keys are not indexed.
    QString GetKey() const { return m_key; }
    void SetKey(const QString& key);

    using DestroyDelegate = std::function<void(CVirtualListItem* item)>;
    void SubscribeDestroy(const void* subscriber, DestroyDelegate delegate);
    void UnsubscribeDestroy(const void* subscriber);

private:
    friend class CVirtualListUI;
    explicit CVirtualListItem(CVirtualListUI* owner) : m_owner(owner) {}
    void FireDestroy();

    CVirtualListUI* m_owner;
    int m_index = -1;
    quintptr m_tag = 0;
    bool m_greyed = false;
    QString m_key;
    // Indexed by the list's field number of each control name.
    std::vector<QString> m_texts;
    std::vector<signed char> m_checked;  // -1 unset
    std::vector<QString> m_tips;         // null: the layout's own
    std::vector<std::pair<const void*, DestroyDelegate>> m_destroy;
};

// A list for thousands of rows: rows are CVirtualListItem data, and only the
// rows on screen have widgets. Those widgets come from a pool built from the
// row layout file (read once), and are rebound to other items as the list
// scrolls. A pool of real widgets, rather than a painted delegate, keeps the
// toolkit's row semantics: the row widget and the buttons inside it raise
// "click" and "itemclick" through the window's paint manager with the item's
// tag, and screen readers find real labels and buttons.
//
// Notifications: "itemclick" from the row widget (wParam the item's index),
// "itemselect" from the list (wParam the new index, lParam the previous one),
// "mouseenter" and "mouseleave" from the list as the pointer comes and goes.
//
// Screen readers see the list as a table (virtual_list_accessible.h): every
// item a row, whether on screen or not, and the selection its selected row.
class CVirtualListUI : public QAbstractScrollArea {
    Q_OBJECT
public:
    using CompareFunc = std::function<int(CVirtualListItem* a, CVirtualListItem* b, void* userData)>;

    // A column as screen readers see it: a label or check box of the row
    // layout, headed by its accessible description (or name). A control whose
    // "a11y_of" attribute names a column's control belongs to that cell: a
    // label (a warning mark) describes the cell while it shows a text, and is
    // hidden while it shows none; a button is an action of the cell.
    struct ACCESSIBLE_MARK_T {
        QString field;
        QString name;
        QString tip;
    };
    struct ACCESSIBLE_COLUMN_T {
        QString header;
        QString field;
        bool checkable = false;
        std::vector<ACCESSIBLE_MARK_T> marks;
        QStringList buttons;      // by name
        QStringList buttonNames;  // what each is called
    };

    explicit CVirtualListUI(QWidget* parent = nullptr);
    ~CVirtualListUI() override;

    // The row layout (a file of the skin folder, or an absolute path) and the
    // factory of its custom classes. Every row has the layout's height.
    bool SetItemLayout(const QString& layoutFile, IDialogBuilderCallback* callback = nullptr);

    int GetCount() const { return static_cast<int>(m_items.size()); }
    CVirtualListItem* GetItemAt(int index) const;
    // Appends a new item and returns it.
    CVirtualListItem* AddItem();
    bool Remove(CVirtualListItem* item);
    void RemoveAll();

    // The first item in list order whose key equals `key`; nullptr when none.
    CVirtualListItem* FindItemByKey(const QString& key) const;

    int GetCurSel() const;
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
    bool SortItems(const CompareFunc& compare, void* userData);
    void EnsureVisible(int index);

    // The row widget showing the item at index, nullptr when it is off screen.
    QWidget* GetItemWidget(int index);
    // Row widgets built so far (what rows on screen cost).
    int GetPoolSize() {
        UpdateLayout();
        return static_cast<int>(m_pool.size());
    }
    // Places the rows on screen now rather than when the event loop runs next.
    void UpdateLayout();
    int GetRowHeight() const { return m_rowHeight; }

    const std::vector<ACCESSIBLE_COLUMN_T>& GetAccessibleColumns() const { return m_columns; }
    // Grows whenever rows come, go or change places: a cell a screen reader
    // holds stands for a position, which then shows another item.
    quint64 GetRowsGeneration() const { return m_generation; }
    // A control's text for an item: the item's own, or the layout's.
    QString GetItemText(const CVirtualListItem* item, const QString& control) const;
    // Brings the item on screen, selects it and raises "itemclick" from its
    // row, as a click on the row does. False for an index out of range.
    bool ActivateItem(int index);
    // Brings the item on screen and clicks the button of that name in its row.
    bool ClickItemButton(int index, const QString& button);
    // Where a control of the item's row is on the screen; empty while the row
    // is off screen or the layout lacks the control.
    QRect GetCellScreenRect(int index, const QString& control);
    // The item and the column (GetAccessibleColumns) at a point of the
    // viewport; -1 for none.
    std::pair<int, int> CellAt(const QPoint& viewportPoint);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CVirtualListItem;
    int FieldOf(const QString& control);
    int FindField(const QString& control) const;
    void OnItemChanged(CVirtualListItem* item);
    void OnRowsChanged();
    void OnSelectionChanged();
    void ReadAccessibleColumns(QWidget* row);

    struct POOL_ROW_T {
        QWidget* widget = nullptr;
        CVirtualListItem* item = nullptr;
        // Field number -> control in this widget (nullptr when the layout lacks it).
        std::vector<QWidget*> controls;
        std::vector<QWidget*> buttons;
    };

    QWidget* BuildRowWidget();
    void ScheduleLayout();
    void UpdateScrollRange();
    void LayoutRows();
    void BindRow(POOL_ROW_T& row, CVirtualListItem* item);
    void ResolveControls(POOL_ROW_T& row);
    void Renumber(int from);
    void IndexKey(CVirtualListItem* item);
    void UnindexKey(CVirtualListItem* item);
    void OnRowClicked(QWidget* widget);
    void Notify(const char* type, QWidget* sender, quintptr wParam, quintptr lParam);

    QByteArray m_layout;
    QString m_layoutPath;
    IDialogBuilderCallback* m_callback = nullptr;
    int m_rowHeight = 32;
    std::vector<std::unique_ptr<CVirtualListItem>> m_items;
    std::vector<POOL_ROW_T> m_pool;
    QHash<QString, int> m_fields;
    QStringList m_fieldNames;
    // Key -> items with that key (usually one).
    QHash<QString, std::vector<CVirtualListItem*>> m_keys;
    CVirtualListItem* m_selected = nullptr;
    bool m_inLayout = false;
    bool m_layoutPending = false;
    std::vector<ACCESSIBLE_COLUMN_T> m_columns;
    QHash<QString, QString> m_defaultTexts;  // of the columns' controls
    quint64 m_generation = 0;
    bool m_rowsEventPending = false;
};
