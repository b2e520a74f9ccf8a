#pragma once

#include <QColor>
#include <QComboBox>
#include <QSize>

// A combo whose entries carry a text and a "value". A change of the current
// entry raises "itemselect" (wParam the new index, lParam the previous one)
// unless SelectItem is told not to; opening it raises "dropdown". Classes that
// show their own drop-down override Activate.
//
// Drop-box look from the layout's custom attributes: "dropboxsize" (w,h),
// "dropboxspacing", "dropboxshadowsize", "dropboxshadowdarkness" (0-255),
// "dropboxshadowcolor" (#rrggbb).
class CComboUI : public QComboBox {
    Q_OBJECT
public:
    explicit CComboUI(QWidget* parent = nullptr);

    // Appends an entry; the selection does not change. Returns its index.
    int Add(const QString& text, const QString& value);
    void RemoveAll();
    int GetCount() const { return count(); }
    QString GetItemText(int index) const { return itemText(index); }
    QString GetItemValue(int index) const;
    int GetCurSel() const { return currentIndex(); }
    QString GetText() const { return currentText(); }
    // Selects index (-1 clears); an unchanged selection raises nothing.
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
    // The first entry whose value equals the text exactly, -1 when none.
    int FindValue(const QString& value) const;

    // Opens the drop-down; false when the combo cannot be activated.
    virtual bool Activate();

    QSize GetDropBoxSize() const;
    int GetDropBoxSpacing() const;
    int GetDropBoxShadowSize() const;
    int GetDropBoxShadowDarkness() const;
    QColor GetDropBoxShadowColor() const;

    void showPopup() override;

private:
    void OnCurrentIndexChanged(int index);
    int m_lastIndex = -1;
};

// The combo class that custom combos derive from.
class CComboExUI : public CComboUI {
    Q_OBJECT
public:
    using CComboUI::CComboUI;
};
