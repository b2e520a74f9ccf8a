/*
 * Checks that the dialog builder callback makes layout controls through factories registered by
 * class name. GaugeClass opens a dialog over a test layout, and a modal hook reads the class and
 * scale property of gauge_main before closing it. Each test can then register or clear a factory
 * and see which class the layout produced.
 */
#include "ui/windows/common/dlg_builder_callback.h"

#include <QPushButton>

#include "tests/ui/ui_test_support.h"
#include "ui/windows/common/base_dlg.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

// Q_OBJECT gives the class its own meta object, so className() reports it instead of QWidget.
class CTestGauge : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace {

class CFactoryDlg : public CBaseDlg {
public:
    CFactoryDlg() : CBaseDlg(QString(), nullptr, false) {}
    QString GetSkinFile() override { return TestDataFile(QStringLiteral("FactoryDlg.ui")); }
};

// Builds the factory layout in a dialog and reports the class made for gauge_main.
QString GaugeClass(QString* scale = nullptr) {
    QString made;
    // Runs when the dialog goes modal; made stays empty if gauge_main is missing, and returning 1
    // gives DoModal its answer without user input.
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        QWidget* gauge = window.GetPaintManager()->FindControl(QStringLiteral("gauge_main"));
        made = gauge ? QString::fromLatin1(gauge->metaObject()->className()) : QString();
        if (scale && gauge) *scale = gauge->property("scale").toString();
        return 1;
    });
    CFactoryDlg dialog;
    dialog.DoModal();
    // Cleared so that later modal windows are not answered by a hook whose captures are about to
    // go out of scope.
    SetModalAnswerHook(nullptr);
    return made;
}

TEST(DlgBuilderCallbackTest, TheClassNamedByTheLayoutIsMadeByItsFactory) {
    TestApp();
    CDlgBuilderCallback* callback = CDlgBuilderCallback::GetInstance();
    callback->RegisterControlClass(QStringLiteral("TestGauge"), [](QWidget* parent) { return new CTestGauge(parent); });
    QString scale;
    EXPECT_EQ(GaugeClass(&scale), QStringLiteral("CTestGauge"));
    EXPECT_EQ(scale, QStringLiteral("10"));  // the layout's attributes reach the made control

    // Registering nullptr removes the factory, so CreateControl returns null for that class.
    callback->RegisterControlClass(QStringLiteral("TestGauge"), nullptr);
    EXPECT_EQ(callback->CreateControl(QStringLiteral("TestGauge"), nullptr), nullptr);
    EXPECT_EQ(GaugeClass(), QStringLiteral("QWidget"));  // without a factory, the class it extends
}

}  // namespace

#include "dlg_builder_callback_test.moc"
