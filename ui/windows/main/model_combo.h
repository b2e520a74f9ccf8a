#pragma once

#include <map>
#include <string>

#include "ui/toolkit/combo_ui.h"

class CModelComboDlg;

// Where the model filter's names come from: the catalogue file as it ships
// when the combo is made, and the controller's catalogue (the file's names
// and those learned from devices since start-up) each time its drop-down opens.
class IModelNameSource {
public:
    virtual ~IModelNameSource() = default;
    virtual std::map<std::wstring, std::wstring> ReadModelNameMap() = 0;
    virtual std::map<std::wstring, std::wstring> GetModelNameMap() = 0;
};

// The source in use: the one set, or the controller. Setting nullptr returns
// to the controller; the caller keeps ownership.
IModelNameSource* GetModelNameSource();
void SetModelNameSource(IModelNameSource* source);

// The model filter: "All" (empty value) and one entry per model name, the
// selected entry's value being the filter. It opens its own drop-down with
// a search box (CModelComboDlg) instead of a plain list. Layouts name it by
// the class "ModelCombo"; a change of the selection raises "itemselect".
class CModelCombo : public CComboExUI {
    Q_OBJECT
public:
    explicit CModelCombo(QWidget* parent = nullptr);
    ~CModelCombo() override;

    // The value of the selected entry; "" for "All", nothing selected or an
    // entry without a value.
    std::wstring GetSelectedValue() const;
    // Selects the first entry whose value equals `value` exactly (no focus);
    // without one the selection stays. "itemselect" is raised when asked and
    // the selection changes.
    void SelectItemByValue(const std::wstring& value, bool triggerEvent = true);
    // Rebuilds the entries from the controller's catalogue and selects the
    // name selected before ("All" when it is gone), raising "itemselect"
    // when that changes the selection.
    void ReloadEntries();

    // Opens the drop-down; true while one is open. False when the combo is
    // disabled or hidden.
    bool Activate() override;
    // The open drop-down, nullptr while closed.
    CModelComboDlg* GetDropDown() const { return m_pDropDown; }

protected:
    // Choosing a model empties and fills the device list again: the keys
    // that would choose the next entry at once open the drop-down instead,
    // where the arrows move a highlight and Enter chooses; the wheel chooses
    // nothing.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    friend class CModelComboDlg;
    // The drop-down's window is gone.
    void OnDropDownClosed(CModelComboDlg* dropDown);

    CModelComboDlg* m_pDropDown = nullptr;
};
