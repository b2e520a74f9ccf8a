/*
 * Checks that a CBaseView's notify entries receive clicks only from its own controls, plus the
 * window-wide windowinit. A virtualwnd attribute on its panel that names no control of the view
 * stops its handlers, while one naming its sub_panel lets them run again. Deleting the view stops
 * it listening. btn_a is a control outside the view.
 */
#include "ui/windows/common/base_view.h"

#include <QLayout>
#include <QPushButton>

#include "tests/ui/toolkit/toolkit_fixture.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/dialog_builder.h"

namespace {

// A view that logs what its notify map receives.
class CLogView : public CBaseView {
public:
    explicit CLogView(CPaintManagerUI* pm) : CBaseView(pm) {
        CDialogBuilder builder;
        panel = builder.Create(TestDataFile(QStringLiteral("ViewPanel.ui")), nullptr, pm);
        Add(panel);
        // The empty second argument keys the entry on the notification type alone.
        AddNotifyEntry(QStringLiteral("click"), QString(), [this](TNotifyUI& m) { log << m.pSender->objectName(); });
        AddNotifyEntry(QStringLiteral("windowinit"), QString(), [this](TNotifyUI&) { log << "windowinit"; });
    }
    QWidget* panel = nullptr;
    QStringList log;
};

using BaseViewTest = ToolkitFixture;

TEST_F(BaseViewTest, ViewSeesWindowInitAndItsOwnControlsOnly) {
    auto* view = new CLogView(pm);
    pm->GetRoot()->layout()->addWidget(view);
    // Registers the view's controls with the paint manager, so FindControl can reach btn_inside.
    pm->InitControls(view);
    auto* inside = pm->FindControl<QPushButton>(QStringLiteral("btn_inside"));
    ASSERT_NE(inside, nullptr);

    inside->click();
    pm->FindControl<QPushButton>(QStringLiteral("btn_a"))->click();
    pm->SendNotify(pm->GetRoot(), QStringLiteral("windowinit"));
    // A virtual-window name must be one of the view's controls.
    SetAttribute(view->panel, QStringLiteral("virtualwnd"), QStringLiteral("elsewhere"));
    inside->click();
    SetAttribute(view->panel, QStringLiteral("virtualwnd"), QStringLiteral("sub_panel"));
    inside->click();

    // The btn_a click and the click made while virtualwnd named "elsewhere" are both absent.
    EXPECT_EQ(view->log, (QStringList{"btn_inside", "windowinit", "btn_inside"}));
    delete view;  // stops listening
    // A click after deletion must not reach the freed view.
    pm->FindControl<QPushButton>(QStringLiteral("btn_a"))->click();
}

}  // namespace
