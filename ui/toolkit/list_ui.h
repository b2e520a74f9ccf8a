#pragma once

#include <functional>

#include <QFrame>
#include <QPointer>
#include <QScrollArea>

class CListUI;
class QLabel;
class QVBoxLayout;

// An element of a list: selectable, clickable ("itemclick" from the element).
// The "selected" dynamic property mirrors the state for the skin's style sheet.
class CListElementUI : public QFrame {
    Q_OBJECT
public:
    explicit CListElementUI(QWidget* parent = nullptr);

    CListUI* GetOwner() const;
    bool IsSelected() const { return m_selected; }
    // Position in its list, -1 outside one.
    int GetIndex() const;

    // Visual state only; CListUI::SelectItem changes the selection.
    void SetSelectedState(bool selected);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_selected = false;
};

// An element whose content is built from a layout file of its own.
class CListContainerElementUI : public CListElementUI {
    Q_OBJECT
public:
    explicit CListContainerElementUI(QWidget* parent = nullptr);
};

// An element showing one text; "value" and other custom attributes are set
// with SetAttribute.
class CListLabelElementUI : public CListElementUI {
    Q_OBJECT
public:
    explicit CListLabelElementUI(QWidget* parent = nullptr);
    explicit CListLabelElementUI(const QString& text, QWidget* parent = nullptr);

    QString GetText() const;
    void SetText(const QString& text);

private:
    QLabel* m_label = nullptr;
};

// A vertical list of elements that owns them: removing an element destroys
// it (its destroy events fire first). Selection raises "itemselect" from the
// list (wParam the new index, lParam the previous one).
class CListUI : public QScrollArea {
    Q_OBJECT
public:
    // Comparison for SortItems: negative when a goes first.
    using CompareFunc = std::function<int(CListElementUI* a, CListElementUI* b, void* userData)>;

    explicit CListUI(QWidget* parent = nullptr);
    ~CListUI() override;

    int GetCount() const;
    CListElementUI* GetItemAt(int index) const;
    int GetItemIndex(const QWidget* item) const;

    bool Add(CListElementUI* item);
    bool AddAt(CListElementUI* item, int index);
    bool Remove(CListElementUI* item);
    void RemoveAll();

    int GetCurSel() const;
    // Selects the element at index (-1 clears the selection); an unchanged
    // selection raises nothing. False for an index out of range.
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
    // Orders the elements by the comparison; the selection stays with its element.
    bool SortItems(const CompareFunc& compare, void* userData);

    // A control of that name inside the list's elements.
    QWidget* FindSubControl(const QString& name) const;
    bool SetSubControlText(const QString& name, const QString& text);

    // Scrolls so that the element at index is fully visible.
    void EnsureVisible(int index);

    // Called by elements.
    void OnElementClicked(CListElementUI* element);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Notify(const char* type, QWidget* sender, quintptr wParam, quintptr lParam);

    QWidget* m_body = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QList<CListElementUI*> m_items;
    QPointer<CListElementUI> m_selected;
};
