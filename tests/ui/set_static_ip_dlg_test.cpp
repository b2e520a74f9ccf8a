/*
 * Tests the device-selection dialog over the controller's device registry, with no transport
 * behind it. Devices enter the registry through AddDevice, the dialog runs modally with a script,
 * and the refresh timer is fired by sending its notification directly. Rows are read from the
 * widgets actually on screen. The tests check that ticks survive a refresh, that newcomers take
 * select-all's state and that the refresh button empties the registry. They also check that OK
 * needs at least one tick and hands over the ticked devices in on-screen order.
 */
#include "ui/windows/static_ip/set_static_ip_dlg.h"

#include <deque>
#include <functional>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>

#include "controller/core/control.h"
#include "shell/text_helpers.h"
#include "tests/support/device_node.h"
#include "tests/ui/static_ip_dialog_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/static_ip/set_static_ip_item.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

namespace {

// The MAC fills both the MAC and the third field, and the last two fields are left empty. Adding
// an existing MAC again replaces that device's entry, which the refresh test uses to renew an
// address.
void AddDevice(const wchar_t* ip, const wchar_t* mac, const wchar_t* model = L"DoorUnit") {
    CControl::GetInstance()->UpdateDevice(ToDeviceNode({ip, mac, mac, model, L"", L""}));
}

// A row as the user sees it.
struct SHOWN_ROW_T {
    QString ip;
    QString mac;
    bool ticked;
};

// The selection dialog over the controller's registry (no transport: a
// discovery request goes nowhere). Message boxes are noted and answered OK.
class SetStaticIPDlgTest : public ::testing::Test {
protected:
    // The registry is a process-wide singleton, so it is emptied before and after each test.
    void SetUp() override {
        TestApp();
        CControl::GetInstance()->ClearDevices();
    }
    void TearDown() override {
        SetModalAnswerHook(nullptr);
        CControl::GetInstance()->ClearDevices();
    }

    int Run(CSetStaticIPDlg& dialog, const std::function<void(CSetStaticIPDlg&)>& script) {
        return RunModalScript<CSetStaticIPDlg>(dialog, m_boxes, script);
    }

    // Fires one refresh tick synchronously instead of waiting for the real timer.
    static void Tick(CSetStaticIPDlg& dialog) {
        CPaintManagerUI* pm = dialog.GetPaintManager();
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDlg::TIMER_REFRESH);
    }
    static void Click(CSetStaticIPDlg& dialog, const char* name) {
        auto* button = dialog.GetPaintManager()->FindControl<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static CVirtualListUI* List(CSetStaticIPDlg& dialog) {
        return dialog.GetPaintManager()->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
    }
    static QAbstractButton* SelectAll(CSetStaticIPDlg& dialog) {
        return dialog.GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("checkbox_all"));
    }
    static std::vector<SHOWN_ROW_T> Rows(CSetStaticIPDlg& dialog) {
        std::vector<SHOWN_ROW_T> rows;
        CVirtualListUI* list = List(dialog);
        list->UpdateLayout();
        for (int i = 0; i < list->GetCount(); ++i) {
            // What the row widget on screen shows.
            QWidget* widget = list->GetItemWidget(i);
            EXPECT_NE(widget, nullptr) << i;
            if (!widget) continue;
            // A row without its check box counts as unticked.
            auto* box = widget->findChild<QAbstractButton*>(QStringLiteral("checkbox_item"));
            rows.push_back({widget->findChild<QLabel*>(QStringLiteral("lab_ip"))->text(),
                            widget->findChild<QLabel*>(QStringLiteral("lab_mac"))->text(), box && box->isChecked()});
        }
        return rows;
    }
    // Clicks the row's check box as a user does.
    static void ClickRow(CSetStaticIPDlg& dialog, int index) {
        // Laid out first so the row's widget exists before its check box is clicked.
        List(dialog)->UpdateLayout();
        List(dialog)->GetItemWidget(index)->findChild<QAbstractButton*>(QStringLiteral("checkbox_item"))->click();
    }

    std::vector<QString> m_boxes;
};

}  // namespace

TEST_F(SetStaticIPDlgTest, RefreshKeepsTicksAndAddsRowsWithSelectAllsState) {
    AddDevice(L"192.0.2.10", L"02AA00000001");
    AddDevice(L"192.0.2.9", L"02AA00000002");
    CSetStaticIPDlg dialog(nullptr);
    std::vector<SHOWN_ROW_T> opened, refreshed, afterSelectAll, afterRefreshButton, arrived;
    bool allAfterUntick = true, allAfterTickingEach = false;
    const int code = Run(dialog, [&](CSetStaticIPDlg& dlg) {
        opened = Rows(dlg);  // ticked by the layout's select-all, in IP order
        ClickRow(dlg, 0);    // untick 192.0.2.9
        allAfterUntick = SelectAll(dlg)->isChecked();
        // The registry changes behind the dialog: a renewed address and a newcomer.
        AddDevice(L"192.0.2.30", L"02AA00000001");
        AddDevice(L"192.0.2.20", L"02AA00000003");
        Tick(dlg);
        refreshed = Rows(dlg);
        // Ticking the first two rows leaves all three ticked, and select-all checks itself.
        ClickRow(dlg, 0);
        ClickRow(dlg, 1);
        allAfterTickingEach = SelectAll(dlg)->isChecked();
        SelectAll(dlg)->click();  // untick all
        afterSelectAll = Rows(dlg);
        // The refresh button empties both the list and the registry, and ticks select-all again.
        Click(dlg, "btn_refresh");
        afterRefreshButton = Rows(dlg);
        // The newcomer arrives ticked because select-all is ticked again.
        AddDevice(L"192.0.2.40", L"02AA00000004");
        Tick(dlg);
        arrived = Rows(dlg);
        Click(dlg, "btn_cancel");
    });
    EXPECT_EQ(code, IDCANCEL);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].ip, QStringLiteral("192.0.2.9"));
    EXPECT_TRUE(opened[0].ticked && opened[1].ticked);
    EXPECT_FALSE(allAfterUntick);
    ASSERT_EQ(refreshed.size(), 3u);
    // 192.0.2.9 keeps its cleared tick; the renewed device keeps its tick under
    // its new address; the newcomer takes select-all's (cleared) state.
    EXPECT_EQ(refreshed[0].ip, QStringLiteral("192.0.2.9"));
    EXPECT_FALSE(refreshed[0].ticked);
    EXPECT_EQ(refreshed[1].ip, QStringLiteral("192.0.2.20"));
    EXPECT_FALSE(refreshed[1].ticked);
    EXPECT_EQ(refreshed[2].ip, QStringLiteral("192.0.2.30"));
    EXPECT_EQ(refreshed[2].mac, QStringLiteral("02AA00000001"));
    EXPECT_TRUE(refreshed[2].ticked);
    EXPECT_TRUE(allAfterTickingEach);
    for (const SHOWN_ROW_T& row : afterSelectAll) EXPECT_FALSE(row.ticked) << row.ip.toStdString();
    EXPECT_TRUE(afterRefreshButton.empty());
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_TRUE(arrived[0].ticked);  // the refresh button ticked select-all
    std::vector<DEVICE_ITEM_T> registry;
    CControl::GetInstance()->GetDeviceList(registry);
    EXPECT_EQ(registry.size(), 1u);  // the refresh button cleared the registry
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SetStaticIPDlgTest, OkNeedsATickAndHandsOnTheTickedDevicesInOnScreenOrder) {
    AddDevice(L"192.0.2.10", L"02AA00000001", L"Indoor");
    AddDevice(L"192.0.2.11", L"02AA00000002", L"Door");
    AddDevice(L"192.0.2.12", L"02AA00000003", L"Villa");
    CSetStaticIPDlg dialog(nullptr);
    bool openAfterEmptyOk = false;
    QStringList unnamed;
    const int code = Run(dialog, [&](CSetStaticIPDlg& dlg) {
        // The rows open ticked, so this click clears them all; OK with nothing ticked then shows
        // one box and leaves the dialog open.
        SelectAll(dlg)->click();
        Click(dlg, "btn_ok");
        openAfterEmptyOk = dlg.IsModalRunning() && dlg.GetHWND()->isVisible();
        // After sorting by model, rows 0 and 2 are Door and Villa, and GetChosenDevices returns
        // them in that order.
        Click(dlg, "btn_model_sort");  // Door, Indoor, Villa
        ClickRow(dlg, 0);
        ClickRow(dlg, 2);
        QWidget* host = dlg.GetHWND();
        // Every visible label, button and list element must expose a non-empty accessible name.
        for (QWidget* control : host->findChildren<QWidget*>()) {
            const bool operable = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control) ||
                                  qobject_cast<CListElementUI*>(control);
            if (!operable || !control->isVisibleTo(host)) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            if (!accessible || accessible->text(QAccessible::Name).isEmpty()) unnamed << control->objectName();
        }
        Click(dlg, "btn_ok");
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_TRUE(openAfterEmptyOk);
    EXPECT_EQ(m_boxes,
              std::vector<QString>{QStringLiteral("Confirmation|Please select the devices to set as static IP.")});
    const std::vector<DEVICE_ITEM_T> chosen = dialog.GetChosenDevices();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0].Model, L"Door");
    EXPECT_EQ(chosen[1].Model, L"Villa");
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u',').toStdString();
}
