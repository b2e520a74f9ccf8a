#pragma once

#include <QByteArray>
#include <QString>

class CPaintManagerUI;
class QIODevice;
class QWidget;

// Makes the controls of custom classes that layouts name: the class name in
// the layout decides; nullptr leaves the class to the toolkit.
class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    virtual QWidget* CreateControl(const QString& className, QWidget* parent) = 0;
};

// Builds a control tree from a layout file (Qt Designer .ui) of the skin
// folder. Classes are made, in this order, by the callback, by the toolkit
// (CListUI, CVirtualListUI, CListContainerElementUI, CListLabelElementUI, CComboUI,
// CComboExUI, CContainerUI; QComboBox becomes CComboUI), then by Qt. Dynamic
// properties of the layout become custom attributes; "skin:" in image URLs of
// style sheets names the skin folder.
class CDialogBuilder {
public:
    // The tree is bound to the manager when one is given (its notifications
    // go there). nullptr when the file is missing or not a layout.
    QWidget* Create(const QString& layoutFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                    QWidget* parent = nullptr);
    // The same from a layout already read into memory (a list building many
    // rows from one file reads it once).
    QWidget* CreateFromData(const QByteArray& layout, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                            QWidget* parent = nullptr);
    QString GetLastError() const { return m_lastError; }

private:
    QWidget* CreateFromDevice(QIODevice& device, const QString& path, IDialogBuilderCallback* callback,
                              CPaintManagerUI* manager, QWidget* parent);
    QString m_lastError;
};

// Points the "skin:" file prefix at the skin folder and applies the skin's
// style sheet (skin/style.qss) to the application once.
void InitSkinResources();
