#include "ui/windows/main/model_combo_dlg.h"

#include <climits>

#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include "shell/log.h"
#include "ui/windows/main/model_combo.h"
#include "ui/toolkit/control_events.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/list_ui.h"

CModelComboDlg::CModelComboDlg(CModelCombo* combo) : CBaseDlg(QString(), nullptr, true), m_pCombo(combo) {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_WINDOWINIT), QString(), this, &CModelComboDlg::OnWindowInit);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TEXTCHANGED), QStringLiteral("edit_filter_search"), this,
                   &CModelComboDlg::OnSearchChanged);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_ITEMSELECT), QStringLiteral("list_model"), this,
                   &CModelComboDlg::OnListSelect);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_ITEMCLICK), QString(), this, &CModelComboDlg::OnItemClick);
}

QString CModelComboDlg::GetSkinFile() { return QStringLiteral("ModelSelectDlg.ui"); }

bool CModelComboDlg::Open() {
    if (!m_pCombo) return false;
    CModelCombo* combo = m_pCombo;
    if (!Create(combo->window(), QString(), UI_WND_POPUP, false)) {
        LogError(L"%s: cannot make the drop-down", L"CModelComboDlg::Open");
        return false;
    }
    // A combo that names no drop-box size gets the height of the drop-down's own layout.
    QSize box = combo->GetDropBoxSize();
    if (GetCustomAttribute(combo, QStringLiteral("dropboxsize")).isEmpty()) box.setHeight(GetHWND()->height());

    const QPoint topLeft = combo->mapToGlobal(QPoint(0, 0));
    const DROP_RECT_T comboRect{topLeft.x(), topLeft.y(), combo->width(), combo->height()};
    // The screen the combo is on: near the bottom of a second monitor the
    // drop-down must open above the combo just the same.
    QScreen* screen = combo->screen() ? combo->screen() : QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 0, INT_MAX / 2);
    const DROP_RECT_T place =
        PlaceDropDown(comboRect, combo->GetDropBoxSpacing(), box.width(), box.height(), work.y() + work.height());

    if (combo->GetDropBoxShadowSize() > 0) {
        AttachShadow(combo->GetDropBoxShadowSize(), combo->GetDropBoxShadowDarkness(), combo->GetDropBoxShadowColor(),
                     0, 0);
    }
    SetContentGeometry(QRect(place.left, place.top, place.width, place.height));
    // Another program taking the user's attention closes the drop-down, as a
    // click elsewhere in this one does.
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, GetHWND(), [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) Close(2);
    });
    ShowWindow(true, true);
    return true;
}

void CModelComboDlg::InitWindow() {
    m_pSearch = m_pm.FindControl<QLineEdit>(QStringLiteral("edit_filter_search"));
    m_pList = m_pm.FindControl<CListUI>(QStringLiteral("list_model"));
    if (!m_pList || !m_pCombo) return;

    // The entries look as the combo's own do.
    m_pList->setFont(m_pCombo->font());
    m_pCombo->ReloadEntries();
    m_entries.clear();
    for (int i = 0; i < m_pCombo->GetCount(); ++i) {
        MODEL_ENTRY_T entry{m_pCombo->GetItemText(i).toStdWString(), m_pCombo->GetItemValue(i).toStdWString()};
        auto* element = new CListLabelElementUI(QString::fromStdWString(entry.text));
        SetAttribute(element, QStringLiteral("value"), QString::fromStdWString(entry.value));
        element->setAccessibleName(QString::fromStdWString(entry.text));
        m_pList->Add(element);
        m_entries.push_back(std::move(entry));
    }
    m_pList->SelectItem(m_pCombo->GetCurSel(), false, false);
    // Up and Down move the highlight; Enter or a click chooses.
    const auto move = [this](int key) {
        if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
        MoveHighlight(key == Qt::Key_Down ? 1 : -1);
        return true;
    };
    OnKey(m_pSearch, move);
    OnKey(m_pList, move);
}

void CModelComboDlg::MoveHighlight(int step) {
    if (!m_pList) return;
    int index = m_pList->GetCurSel();
    do {
        index += step;
    } while (index >= 0 && index < m_pList->GetCount() && m_pList->GetItemAt(index)->isHidden());
    if (index < 0 || index >= m_pList->GetCount()) return;
    m_pList->SelectItem(index, false, false);
    m_pList->EnsureVisible(index);
}

bool CModelComboDlg::ResponseDefaultKeyEvent(int key) {
    if (key == Qt::Key_Escape) Close(2);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) OnEnter();
    return CBaseDlg::ResponseDefaultKeyEvent(key);
}

void CModelComboDlg::OnEnter() {
    if (!m_pList) return;
    // The chosen entry while the search shows it, else the first one shown.
    const CListElementUI* chosen = m_pList->GetItemAt(m_pList->GetCurSel());
    if (chosen && !chosen->isHidden()) {
        // The highlighted entry, which the arrow keys may have moved.
        const QPointer<QWidget> alive(GetHWND());
        if (m_pCombo) m_pCombo->SelectItem(m_pList->GetCurSel(), false, true);
        if (alive) Close(1);
        return;
    }
    for (int i = 0; i < m_pList->GetCount(); ++i) {
        if (!m_pList->GetItemAt(i)->isHidden()) {
            m_pList->SelectItem(i, false, true);  // chosen as a click would
            return;
        }
    }
}

void CModelComboDlg::OnActivate(bool active) {
    QWidget* window = GetHWND();
    if (!active && window && window->isVisible()) Close(2);
}

void CModelComboDlg::OnFinalMessage() {
    if (m_pCombo) m_pCombo->OnDropDownClosed(this);
    delete this;
}

void CModelComboDlg::OnWindowInit(TNotifyUI&) {
    if (m_pSearch) m_pSearch->setFocus();
    if (m_pList) m_pList->EnsureVisible(m_pList->GetCurSel());
}

void CModelComboDlg::OnSearchChanged(TNotifyUI&) {
    if (!m_pList || !m_pSearch) return;
    const std::vector<bool> shown = NarrowModelEntries(m_entries, m_pSearch->text().toStdWString());
    for (int i = 0; i < m_pList->GetCount() && i < static_cast<int>(shown.size()); ++i) {
        m_pList->GetItemAt(i)->setVisible(shown[static_cast<size_t>(i)]);
    }
}

void CModelComboDlg::OnListSelect(TNotifyUI&) {
    if (!m_pList || !m_pCombo) return;
    // The list's position, not the row among the visible ones: positions
    // are the combo's whatever the search hides.
    const int selection = m_pList->GetCurSel();
    if (!m_pList->GetItemAt(selection)) return;
    const QPointer<QWidget> alive(GetHWND());
    m_pCombo->SelectItem(selection, false, true);
    if (alive) Close(1);
}

void CModelComboDlg::OnItemClick(TNotifyUI& msg) {
    // A click on the entry that is already chosen selects nothing new; it
    // closes the drop-down all the same.
    auto* element = qobject_cast<CListElementUI*>(msg.pSender);
    if (m_pList && element && element->GetOwner() == m_pList) Close(1);
}
