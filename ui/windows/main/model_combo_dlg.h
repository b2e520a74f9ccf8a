#pragma once

#include <vector>

#include <QString>

#include "ui/windows/common/base_dlg.h"
#include "ui/windows/main/model_filter.h"

class CListUI;
class CModelCombo;
class QLineEdit;

// The drop-down of the model filter: a search box over the combo's entries.
// Typing narrows the entries; Up and Down move a highlight; choosing one (a
// click, or Enter for the highlighted one, else the first one shown) selects the same entry in the combo and closes the
// drop-down; a click elsewhere, Escape or the program losing the user's attention closes it without a choice. It
// deletes itself once its window is gone.
class CModelComboDlg : public CBaseDlg {
public:
    explicit CModelComboDlg(CModelCombo* combo);

    // Places the drop-down under its combo (above it near the bottom of the
    // screen) and shows it. False when the window cannot be made.
    bool Open();
    // The combo is going away: the drop-down no longer refers to it.
    void DetachCombo() { m_pCombo = nullptr; }

    CListUI* GetList() const { return m_pList; }
    QLineEdit* GetSearchBox() const { return m_pSearch; }

    QString GetSkinFile() override;
    void InitWindow() override;
    // Escape closes without a choice; Enter chooses the entry the search
    // shows first (or keeps the chosen one while it is shown); Pause is swallowed.
    bool ResponseDefaultKeyEvent(int key) override;
    void OnActivate(bool active) override;
    void OnFinalMessage() override;

private:
    void OnWindowInit(TNotifyUI& msg);
    void OnSearchChanged(TNotifyUI& msg);
    void OnListSelect(TNotifyUI& msg);
    void OnItemClick(TNotifyUI& msg);
    void OnEnter();
    // Moves the list's highlight to the next entry shown; chooses nothing.
    void MoveHighlight(int step);

    CListUI* m_pList = nullptr;
    QLineEdit* m_pSearch = nullptr;
    CModelCombo* m_pCombo;
    std::vector<MODEL_ENTRY_T> m_entries;  // list positions equal combo positions
};
