/*
 * Holds a vertical, scrollable list of element widgets. Their order lives in m_items and is
 * mirrored in the layout of an inner body widget. Elements forward left clicks to the CListUI
 * found among their ancestors. The list selects the element, updates its "selected" property and
 * sends itemselect and itemclick through the paint manager found above it. Arrow keys move the
 * selection past hidden rows.
 */
#include "ui/toolkit/list_ui.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/paint_manager.h"

namespace {

// Style sheet rules keyed on dynamic properties are re-evaluated only when the widget is polished
// again.
void Repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace

CListElementUI::CListElementUI(QWidget* parent) : QFrame(parent) {
    // The property exists from the start so selectors on it also match unselected rows; hover is
    // enabled for :hover rules.
    setProperty("selected", false);
    setAttribute(Qt::WA_Hover);
}

CListUI* CListElementUI::GetOwner() const {
    // The element sits in the body widget inside the scroll area's viewport, not directly in
    // CListUI, so every ancestor is checked.
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* list = qobject_cast<CListUI*>(p)) return list;
    }
    return nullptr;
}

int CListElementUI::GetIndex() const {
    CListUI* owner = GetOwner();
    return owner ? owner->GetItemIndex(this) : -1;
}

void CListElementUI::SetSelectedState(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    setProperty("selected", selected);
    Repolish(this);
}

void CListElementUI::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        if (CListUI* owner = GetOwner()) {
            owner->OnElementClicked(this);
            event->accept();
            return;
        }
    }
    QFrame::mousePressEvent(event);
}

CListContainerElementUI::CListContainerElementUI(QWidget* parent) : CListElementUI(parent) {}

CListLabelElementUI::CListLabelElementUI(QWidget* parent) : CListLabelElementUI(QString(), parent) {}

CListLabelElementUI::CListLabelElementUI(const QString& text, QWidget* parent) : CListElementUI(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(text, this);
    m_label->setObjectName(QStringLiteral("_label"));
    // Clicks pass through the label to the element's mousePressEvent.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_label);
}

QString CListLabelElementUI::GetText() const { return m_label->text(); }

void CListLabelElementUI::SetText(const QString& text) { m_label->setText(text); }

CListUI::CListUI(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("_list_body"));
    m_layout = new QVBoxLayout(m_body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The stretch stays last and keeps rows at the top; any index up to the count lands before it.
    m_layout->addStretch(1);
    setWidget(m_body);
}

CListUI::~CListUI() {
    // Rows learn of their end before Qt deletes them.
    for (CListElementUI* item : m_items) FireDestroyEvents(item);
}

int CListUI::GetCount() const { return static_cast<int>(m_items.size()); }

CListElementUI* CListUI::GetItemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int CListUI::GetItemIndex(const QWidget* item) const {
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i) == item) return i;
    }
    return -1;
}

bool CListUI::Add(CListElementUI* item) { return AddAt(item, GetCount()); }

bool CListUI::AddAt(CListElementUI* item, int index) {
    // Null, an element already in the list, or an index outside 0..count is refused; an index
    // equal to the count appends.
    if (!item || m_items.contains(item) || index < 0 || index > GetCount()) return false;
    m_layout->insertWidget(index, item);
    m_items.insert(index, item);
    // Reparenting into the layout hides the widget, so it is shown again.
    item->show();
    // Binds the new element's controls to the manager found above the list, if there is one.
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) manager->InitControls(item);
    return true;
}

bool CListUI::Remove(CListElementUI* item) {
    const int index = GetItemIndex(item);
    if (index < 0) return false;
    // Removing the selected element clears the selection without an itemselect notification.
    if (m_selected == item) m_selected = nullptr;
    m_items.removeAt(index);
    m_layout->removeWidget(item);
    DestroyControl(item);
    return true;
}

void CListUI::RemoveAll() {
    m_selected = nullptr;
    // The list is emptied before any element is destroyed, so during destruction it already
    // reports no elements.
    const QList<CListElementUI*> items = m_items;
    m_items.clear();
    for (CListElementUI* item : items) {
        m_layout->removeWidget(item);
        DestroyControl(item);
    }
}

int CListUI::GetCurSel() const { return m_selected ? GetItemIndex(m_selected) : -1; }

bool CListUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    // -1 passes the check and clears the selection, since GetItemAt(-1) is nullptr. The indexes
    // travel as quintptr, so -1 arrives as the all-ones value.
    if (index < -1 || index >= GetCount()) return false;
    const int previous = GetCurSel();
    if (index == previous) return true;
    if (m_selected) m_selected->SetSelectedState(false);
    m_selected = GetItemAt(index);
    if (m_selected) {
        m_selected->SetSelectedState(true);
        EnsureVisible(index);
        if (takeFocus) setFocus();
    }
    if (triggerEvent) {
        Notify(DUI_MSGTYPE_ITEMSELECT, this, static_cast<quintptr>(index), static_cast<quintptr>(previous));
    }
    return true;
}

bool CListUI::SortItems(const CompareFunc& compare, void* userData) {
    if (!compare) return false;
    // The sort is stable, so elements that compare equal keep their order. Each element is then
    // moved to the same position in the layout.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [&](CListElementUI* a, CListElementUI* b) { return compare(a, b, userData) < 0; });
    for (int i = 0; i < m_items.size(); ++i) {
        m_layout->removeWidget(m_items.at(i));
        m_layout->insertWidget(i, m_items.at(i));
    }
    return true;
}

QWidget* CListUI::FindSubControl(const QString& name) const {
    for (CListElementUI* item : m_items) {
        if (item->objectName() == name) return item;
        // Each element's own name is checked before its descendants; the first element with a
        // match wins.
        if (QWidget* found = item->findChild<QWidget*>(name)) return found;
    }
    return nullptr;
}

bool CListUI::SetSubControlText(const QString& name, const QString& text) {
    QWidget* control = FindSubControl(name);
    if (!control) return false;
    SetText(control, text);
    return true;
}

void CListUI::EnsureVisible(int index) {
    CListElementUI* item = GetItemAt(index);
    if (!item || item->isHidden()) return;
    // Positions are only known once the layout has run.
    m_layout->activate();
    ensureWidgetVisible(item, 0, 0);
}

void CListUI::OnElementClicked(CListElementUI* element) {
    const int index = GetItemIndex(element);
    if (index < 0) return;
    // A handler of itemselect may destroy the element, so itemclick is raised only if it still
    // exists.
    QPointer<CListElementUI> guard(element);
    SelectItem(index, true, true);
    if (guard) Notify(DUI_MSGTYPE_ITEMCLICK, guard, static_cast<quintptr>(index), 0);
}

void CListUI::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step == 0 || m_items.isEmpty()) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    // Example: with the selection at 2, Down, row 3 hidden and row 4 shown, the loop stops at 4.
    // With nothing selected, Down gives 0, while Up gives -2 and selects nothing. The key is
    // consumed in every case.
    int index = GetCurSel();
    do {
        index += step;
    } while (index >= 0 && index < GetCount() && GetItemAt(index)->isHidden());
    if (index >= 0 && index < GetCount()) SelectItem(index, true, true);
    event->accept();
}

void CListUI::Notify(const char* type, QWidget* sender, quintptr wParam, quintptr lParam) {
    // Without a manager above the list, the notification is dropped.
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) {
        manager->SendNotify(sender, QString::fromLatin1(type), wParam, lParam);
    }
}
