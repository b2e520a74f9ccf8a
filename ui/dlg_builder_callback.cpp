/*
 * Keeps a table from control class name to factory, so a dialog builder can make registered widget
 * kinds by name; registering an empty factory removes the name.
 */
#include "ui/dlg_builder_callback.h"

CDlgBuilderCallback* CDlgBuilderCallback::GetInstance() {
    // Made on first use and never destroyed, like the program's other singletons.
    static CDlgBuilderCallback* instance = new CDlgBuilderCallback();
    return instance;
}

QWidget* CDlgBuilderCallback::CreateControl(const QString& className, QWidget* parent) {
    auto it = m_factories.find(className);
    // An unregistered name gives null rather than any default widget.
    return it == m_factories.end() ? nullptr : it->second(parent);
}

void CDlgBuilderCallback::RegisterControlClass(const QString& className, Factory factory) {
    if (factory) {
        m_factories[className] = std::move(factory);
    } else {
        m_factories.erase(className);
    }
}
