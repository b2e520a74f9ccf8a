/*
 * Implements the model filter combo. Its entries come from an IModelNameSource, which is the
 * controller unless another source has been set. The constructor fills the combo from the
 * catalogue file. Opening the drop-down reloads the entries from the controller's catalogue and
 * keeps the previous choice where it can. The combo owns at most one CModelComboDlg through
 * m_pDropDown. The drop-down clears that pointer through OnDropDownClosed when its window goes.
 * The combo's destructor detaches a drop-down that is still open and deletes it.
 */
#include "ui/windows/main/model_combo.h"

#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "controller/core/control.h"
#include "ui/windows/main/model_combo_dlg.h"
#include "ui/windows/main/model_filter.h"
#include "ui/toolkit/paint_manager.h"

namespace {

class CControlModelNames : public IModelNameSource {
public:
    std::map<std::wstring, std::wstring> ReadModelNameMap() override {
        return CControl::GetInstance()->ReadModelNameMap();
    }
    std::map<std::wstring, std::wstring> GetModelNameMap() override {
        return CControl::GetInstance()->GetModelNameMap();
    }
};

// Not owned; nullptr means the controller's names are used.
IModelNameSource* g_modelNameSource = nullptr;

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// Clears the combo, then adds the entries in order, so combo positions equal indices into entries.
void Fill(CModelCombo& combo, const std::vector<MODEL_ENTRY_T>& entries) {
    combo.RemoveAll();
    for (const MODEL_ENTRY_T& entry : entries) combo.Add(FromWide(entry.text), FromWide(entry.value));
}

}  // namespace

IModelNameSource* GetModelNameSource() {
    // A function-local static, so the default source exists from the first call to the program's
    // end.
    static CControlModelNames control;
    return g_modelNameSource ? g_modelNameSource : &control;
}

void SetModelNameSource(IModelNameSource* source) { g_modelNameSource = source; }

CModelCombo::CModelCombo(QWidget* parent) : CComboExUI(parent) {
    setAccessibleName(QStringLiteral("Model filter"));
    Fill(*this, BuildModelEntries(GetModelNameSource()->ReadModelNameMap()));
    SelectItem(0, false, true);
}

CModelCombo::~CModelCombo() {
    // The drop-down goes first: it refers to its combo until its window is gone.
    if (CModelComboDlg* dropDown = m_pDropDown) {
        m_pDropDown = nullptr;
        dropDown->DetachCombo();
        delete dropDown;
    }
}

std::wstring CModelCombo::GetSelectedValue() const {
    const int selection = GetCurSel();
    return selection < 0 ? std::wstring() : GetItemValue(selection).toStdWString();
}

void CModelCombo::SelectItemByValue(const std::wstring& value, bool triggerEvent) {
    const int index = FindValue(FromWide(value));
    if (index >= 0) SelectItem(index, false, triggerEvent);
}

void CModelCombo::ReloadEntries() {
    // Read before Fill, which empties the combo and would lose the current selection.
    const std::wstring previous = GetSelectedValue();
    const std::vector<MODEL_ENTRY_T> entries = BuildModelEntries(GetModelNameSource()->GetModelNameMap());
    const int selection = ReloadSelection(entries, previous);
    Fill(*this, entries);
    // Names are only ever added, so the filter normally stays as it was; only
    // a real change is announced (each announcement empties the device list
    // and hides the device view).
    const bool changed = entries[selection].value != previous;
    // For example, if "X" was selected and the reload still has "X", the same entry is selected
    // again silently.
    SelectItem(selection, false, changed);
}

void CModelCombo::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        Activate();
        event->accept();
        return;
    default:
        break;
    }
    // A typed letter would choose the first name starting with it: it starts
    // the drop-down's search instead.
    const QString text = event->text();
    // Spaces and Ctrl or Alt combinations fail this test and go to the base combo unchanged.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        Activate();
        if (m_pDropDown && m_pDropDown->GetSearchBox()) {
            // The letter is re-sent as a new key press to the search box, so it becomes the first
            // character of the search. This happens only if Activate actually opened a drop-down.
            QKeyEvent typed(QEvent::KeyPress, event->key(), event->modifiers(), text);
            QCoreApplication::sendEvent(m_pDropDown->GetSearchBox(), &typed);
        }
        event->accept();
        return;
    }
    CComboExUI::keyPressEvent(event);
}

// Ignoring the event lets it pass to the parent widget, for example to scroll it.
void CModelCombo::wheelEvent(QWheelEvent* event) { event->ignore(); }

bool CModelCombo::Activate() {
    if (!isEnabled() || !isVisible()) return false;
    if (m_pDropDown) return true;
    auto* dropDown = new CModelComboDlg(this);
    // Registered before Open. If the window's teardown already ran OnFinalMessage, the drop-down
    // deleted itself and cleared this pointer.
    m_pDropDown = dropDown;
    if (!dropDown->Open()) {
        // A drop-down whose window could not be made is of no use.
        if (m_pDropDown == dropDown) {
            m_pDropDown = nullptr;
            dropDown->DetachCombo();
            delete dropDown;
        }
        return false;
    }
    if (CPaintManagerUI* manager = CPaintManagerUI::GetManager(this)) {
        manager->SendNotify(this, QString::fromLatin1(DUI_MSGTYPE_DROPDOWN));
    }
    update();
    return true;
}

void CModelCombo::OnDropDownClosed(CModelComboDlg* dropDown) {
    // A drop-down other than the current one closing leaves the pointer alone.
    if (m_pDropDown == dropDown) m_pDropDown = nullptr;
}
