/*
 * Turns Qt Designer layouts, read from the skin folder or from memory, into widget trees. Create
 * and CreateFromData both apply the skin resources, clear the last error and pass a device to
 * CreateFromDevice. CreateFromDevice runs a CSkinLoader over that device and, on success, binds
 * the tree to the paint manager. For each element, CSkinLoader asks the callback first, then the
 * toolkit's own classes, then Qt. A failure leaves its reason in m_lastError and in the log.
 */
#include "ui/toolkit/dialog_builder.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUiLoader>

#include "shell/log.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/elided_label_ui.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

class CSkinLoader : public QUiLoader {
public:
    explicit CSkinLoader(IDialogBuilderCallback* callback) : m_callback(callback) {}

    // QUiLoader calls this for every element of the layout. A factory may ignore the parent it is
    // given, so the parent is set again here. The layout's name is applied here because these
    // widgets bypass QUiLoader::createWidget, and name lookups such as findChild depend on it.
    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
        QWidget* widget = m_callback ? m_callback->CreateControl(className, parent) : nullptr;
        if (!widget) widget = CreateToolkitControl(className, parent);
        if (!widget) return QUiLoader::createWidget(className, parent, name);
        if (widget->parentWidget() != parent) widget->setParent(parent);
        widget->setObjectName(name);
        return widget;
    }

private:
    // Any other class returns nullptr, which passes it on to Qt. Plain QComboBox elements of a
    // layout become CComboUI as well.
    static QWidget* CreateToolkitControl(const QString& className, QWidget* parent) {
        if (className == QLatin1String("CListUI")) return new CListUI(parent);
        if (className == QLatin1String("CListContainerElementUI")) return new CListContainerElementUI(parent);
        if (className == QLatin1String("CListLabelElementUI")) return new CListLabelElementUI(parent);
        if (className == QLatin1String("CComboUI") || className == QLatin1String("QComboBox")) {
            return new CComboUI(parent);
        }
        if (className == QLatin1String("CComboExUI")) return new CComboExUI(parent);
        if (className == QLatin1String("CContainerUI")) return new CContainerUI(parent);
        if (className == QLatin1String("CVirtualListUI")) return new CVirtualListUI(parent);
        if (className == QLatin1String("CElidedLabelUI")) return new CElidedLabelUI(parent);
        return nullptr;
    }

    IDialogBuilderCallback* m_callback;
};

}  // namespace

// The search path is set on every call. The style sheet is read only by the first call made while
// a QApplication exists. The flag is set before the file is opened, so later calls skip the sheet
// whether or not it was read.
void InitSkinResources() {
    QDir::setSearchPaths(QStringLiteral("skin"), {GetSkinFolder()});
    static bool styled = false;
    if (styled || !qApp) return;
    styled = true;
    QFile sheet(GetSkinFolder() + QStringLiteral("style.qss"));
    if (sheet.open(QIODevice::ReadOnly)) qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

QWidget* CDialogBuilder::Create(const QString& layoutFile, IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                QWidget* parent) {
    InitSkinResources();
    m_lastError.clear();
    // A relative name is appended to the skin folder as it stands, e.g. "main.ui" becomes
    // GetSkinFolder() + "main.ui".
    const QString path = QFileInfo(layoutFile).isAbsolute() ? layoutFile : GetSkinFolder() + layoutFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_lastError = QStringLiteral("cannot open ") + path;
        LogError(L"%s: cannot open %s", L"CDialogBuilder::Create", path.toStdWString().c_str());
        return nullptr;
    }
    return CreateFromDevice(file, path, callback, manager, parent);
}

QWidget* CDialogBuilder::CreateFromData(const QByteArray& layout, IDialogBuilderCallback* callback,
                                        CPaintManagerUI* manager, QWidget* parent) {
    InitSkinResources();
    m_lastError.clear();
    QBuffer buffer;
    buffer.setData(layout);
    buffer.open(QIODevice::ReadOnly);
    return CreateFromDevice(buffer, QStringLiteral("(layout in memory)"), callback, manager, parent);
}

QWidget* CDialogBuilder::CreateFromDevice(QIODevice& device, const QString& path, IDialogBuilderCallback* callback,
                                          CPaintManagerUI* manager, QWidget* parent) {
    CSkinLoader loader(callback);
    // Relative paths inside the layout resolve against the skin folder.
    loader.setWorkingDirectory(QDir(GetSkinFolder()));
    QWidget* root = loader.load(&device, parent);
    if (!root) {
        m_lastError = loader.errorString();
        LogError(L"%s: %s is not a layout: %s", L"CDialogBuilder::Create", path.toStdWString().c_str(),
                 m_lastError.toStdWString().c_str());
        return nullptr;
    }
    // Binding runs after the whole tree exists, so InitControls reaches every control the layout
    // made.
    if (manager) manager->InitControls(root);
    return root;
}
