/*
 * Keeps one map of factories keyed by layout class name. The dialog builder asks CreateControl for
 * each custom class; a name without a factory yields nullptr.
 */
#include "ui/windows/common/dlg_builder_callback.h"

#include "ui/windows/main/model_combo.h"

CDlgBuilderCallback* CDlgBuilderCallback::GetInstance() {
    // Made on first use and never destroyed, like the program's other singletons.
    static CDlgBuilderCallback* instance = [] {
        auto* callback = new CDlgBuilderCallback();
        // The program's own custom controls.
        callback->RegisterControlClass(QStringLiteral("ModelCombo"),
                                       [](QWidget* parent) { return new CModelCombo(parent); });
        return callback;
    }();
    return instance;
}

QWidget* CDlgBuilderCallback::CreateControl(const QString& className, QWidget* parent) {
    auto it = m_factories.find(className);
    return it == m_factories.end() ? nullptr : it->second(parent);
}

void CDlgBuilderCallback::RegisterControlClass(const QString& className, Factory factory) {
    if (factory) {
        // Assigning replaces an earlier factory of the same name.
        m_factories[className] = std::move(factory);
    } else {
        m_factories.erase(className);
    }
}
