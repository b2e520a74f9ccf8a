#pragma once

#include <functional>
#include <map>

#include <QString>

#include "ui/toolkit/dialog_builder.h"

// The program's control factory: the custom classes that layouts name, made
// by the factory registered for the class name. One for the whole program.
class CDlgBuilderCallback : public IDialogBuilderCallback {
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    static CDlgBuilderCallback* GetInstance();

    // A new control of the class, or nullptr for a class without a factory.
    QWidget* CreateControl(const QString& className, QWidget* parent) override;

    // Adds or replaces the factory of a class; an empty factory removes it.
    void RegisterControlClass(const QString& className, Factory factory);

private:
    CDlgBuilderCallback() = default;

    std::map<QString, Factory> m_factories;
};
