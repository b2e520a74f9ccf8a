/*
 * Tests the main window through the fixture. Each test sets the fake registry and other controller
 * state, then drives the window with ticks, clicks and typed keys. It checks the rows, labels,
 * message boxes, written files and service calls that result. The tests cover start-up order,
 * sorting and row marks, search and filter, the device view, inventory rows for missing devices,
 * both exports, accessible names and footer notices.
 */
#include "ui/windows/main/main_wnd.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAbstractButton>
#include <QComboBox>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/main_wnd_fixture.h"
#include "tests/ui/ui_test_support.h"
#include "ui/windows/dialogs/events_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

#include <gtest/gtest.h>

namespace {

using namespace main_wnd_test;

TEST_F(MainWndTest, InitChoosesTheAdapterFirstWhenNeededThenStartsAndMarksItself) {
    struct CASE_T {
        size_t adapters;
        const wchar_t* stored;
        std::vector<std::string> calls;
    };
    // The adapter dialog comes first when there are two adapters or none and no address is stored.
    // A stored address skips it even with two adapters, and one adapter skips it as well. Every
    // case then runs init, discover and mark in that order.
    const CASE_T cases[] = {
        {2, L"", {"netdlg", "init", "discover", "mark"}},
        {0, L"", {"netdlg", "init", "discover", "mark"}},
        {2, L"10.0.0.2", {"init", "discover", "mark"}},
        {1, L"", {"init", "discover", "mark"}},
    };
    for (const CASE_T& c : cases) {
        calls.clear();
        adapters = c.adapters;
        storedIp = c.stored;
        Open();
        EXPECT_EQ(calls, c.calls) << c.adapters << " adapters";
        EXPECT_EQ(window->ExitCode(), 0);
        // Destroying the window between cases lets each Open() build a fresh one from the case's
        // fields.
        window.reset();
    }
    Open();
    // At start the IP column is sorted ascending (tag 1, the inc icon) and the model column is
    // unsorted (tag 0, the normal icon).
    EXPECT_EQ(SortState("btn_ip_sort"), 1u);
    EXPECT_EQ(SortState("btn_model_sort"), 0u);
    EXPECT_EQ(GetBkImage(pm->FindControl(QStringLiteral("lab_ip_sort_icon"))),
              QStringLiteral("file='img/inc.png' dest='11,15,26,32'"));
    EXPECT_EQ(GetBkImage(pm->FindControl(QStringLiteral("lab_model_sort_icon"))),
              QStringLiteral("file='img/normal.png' dest='11,15,26,32'"));
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("0"));
    calls.clear();
    // calls was cleared just before, so exactly one discover proves that the discovery timer sends
    // one request per tick.
    pm->SendNotify(pm->GetRoot(), QStringLiteral("timer"), MAIN_WND_TIMER_DISCOVER);
    EXPECT_EQ(calls, std::vector<std::string>{"discover"});
}

// A core that could not start (the user was told why in initControl) closes
// the window at once, before it sends or marks anything, and the program
// ends with initControl's code.
TEST_F(MainWndTest, ACoreThatCannotStartClosesTheWindowWithItsExitCode) {
    // Any nonzero code from initControl counts as failure here; listReads staying 0 shows the
    // registry is never read.
    initCode = 1;
    CMainWnd failed(Services());
    failed.Run();  // returns without waiting for anyone
    EXPECT_EQ(failed.ExitCode(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"init"});
    EXPECT_EQ(listReads, 0);
}

TEST_F(MainWndTest, TicksListDevicesInIpOrderNumberedAndSortButtonsReorderThem) {
    Open();
    // The device with an empty MAC is not listed, which leaves three rows and a count of 3.
    registry = {Device(L"10.0.0.10", L"cc", L"B2"), Device(L"10.0.0.9", L"aa", L"a1"),
                Device(L"10.0.0.200", L"bb", L"C3"), Device(L"", L"", L"no mac")};
    Tick();
    // The IP order is numeric by octet: 9 < 10 < 200 gives aa, cc, bb. Plain text order would put
    // .10 before .200 before .9.
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"cc", L"bb"}));
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("3"));
    // The index column numbers rows from 1 in display order, not registry order.
    EXPECT_EQ(list->GetItemAt(2)->GetText(QStringLiteral("lab_index")), QStringLiteral("3"));
    EXPECT_EQ(list->GetItemAt(0)->GetText(QStringLiteral("lab_room_num")), QStringLiteral("101"));
    const int reads = listReads;
    Tick();  // nothing changed: the registry is not copied again
    EXPECT_EQ(listReads, reads);

    // A second click on the active column flips it to descending (tag 2) and renumbers the rows
    // from 1.
    Click("btn_ip_sort");
    EXPECT_EQ(SortState("btn_ip_sort"), 2u);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"bb", L"cc", L"aa"}));
    EXPECT_EQ(list->GetItemAt(0)->GetText(QStringLiteral("lab_index")), QStringLiteral("1"));
    Click("btn_ip_sort");
    EXPECT_EQ(SortState("btn_ip_sort"), 1u);

    // Choosing the model column resets the IP column's tag and icon. The model order is
    // case-blind: a plain ordinal compare would put B2 and C3 before a1.
    Click("btn_model_sort");
    EXPECT_EQ(SortState("btn_ip_sort"), 0u);
    EXPECT_EQ(SortState("btn_model_sort"), 1u);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"cc", L"bb"}));  // a1, B2, C3
    EXPECT_EQ(GetBkImage(pm->FindControl(QStringLiteral("lab_ip_sort_icon"))),
              QStringLiteral("file='img/normal.png' dest='11,15,26,32'"));

    // A changed device keeps its row until the next sort puts it in place.
    registry[1].Model = L"Z9";
    Tick();
    // Under model order, Z9 sorts after B2 and C3, so aa's row ends up last and keeps the new
    // model text.
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"cc", L"bb", L"aa"}));
    EXPECT_EQ(list->GetItemAt(2)->GetText(QStringLiteral("lab_model")), QStringLiteral("Z9"));
}

TEST_F(MainWndTest, RowsOfDevicesSharingAnAddressAreMarked) {
    Open();
    // aa and cc share an address, and the IP sort places them next to each other ahead of bb.
    registry = {Device(L"10.0.0.7", L"aa", L"A1"), Device(L"10.0.0.8", L"bb", L"B1"),
                Device(L"10.0.0.7", L"cc", L"C1")};
    Tick();
    auto mark = [&](int row) { return list->GetItemAt(row)->GetText(QStringLiteral("lab_ip_shared")); };
    ASSERT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"cc", L"bb"}));
    EXPECT_FALSE(mark(0).isEmpty());
    EXPECT_FALSE(mark(1).isEmpty());
    EXPECT_TRUE(mark(2).isEmpty());
    // The mark goes when the address is no longer shared.
    registry[2].IP = L"10.0.0.9";
    Tick();
    for (int row = 0; row < list->GetCount(); ++row) EXPECT_TRUE(mark(row).isEmpty()) << row;
}

// The Events button opens one Events window (a second click raises it); the
// rounds of the window's discovery list what the watch reports, newest last.
TEST_F(MainWndTest, EventsButtonOpensTheEventsWindowListingWhatTheWatchReports) {
    Open();
    registry = {Device(L"192.168.1.100", L"aa", L"A1"), Device(L"10.0.0.8", L"bb", L"B1")};
    Click("btn_events");
    CEventsWnd* events = window->GetEventsWnd();
    ASSERT_NE(events, nullptr);
    EXPECT_TRUE(events->isVisible());
    EXPECT_EQ(events->windowTitle(), QStringLiteral("Events"));
    // Its layout comes from the skin.
    EXPECT_NE(events->findChild<QWidget*>(QStringLiteral("lab_events_intro")), nullptr);
    // It sends nothing itself: each round of the window's discovery feeds it.
    const size_t discoveries = std::count(calls.begin(), calls.end(), "discover");
    EndRound();
    events->OnTick();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "discover"), static_cast<long>(discoveries));
    // The first round flags aa because it sits on the address that factoryAddresses returns.
    EXPECT_TRUE(events->Text().contains(QStringLiteral("aa (A1")) &&
                events->Text().contains(QStringLiteral("is on the factory-default address 192.168.1.100")))
        << events->Text().toStdString();
    // Moving bb onto the same address makes the second round report both the move and the shared
    // address, bringing the text to four lines.
    registry[1].IP = L"192.168.1.100";
    EndRound();
    events->OnTick();
    const QStringList lines = events->Text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << events->Text().toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("moved from 10.0.0.8 to 192.168.1.100")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("address 192.168.1.100 shared by 2 devices")));
    // A second click returns the same window rather than creating another.
    Click("btn_events");
    EXPECT_EQ(window->GetEventsWnd(), events);
}

TEST_F(MainWndTest, RowsOfContestedDevicesAreMarkedWithTheirClaimants) {
    Open();
    registry = {Device(L"10.0.0.7", L"aa", L"A1"), Device(L"10.0.0.8", L"bb", L"B1")};
    // bb is claimed twice: by another MAC at a second address and by itself at its own address.
    contested = {{L"bb", {{L"02EE00000066", L"10.0.0.66"}, {L"bb", L"10.0.0.8"}}}};
    Tick();
    ASSERT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"bb"}));
    auto mark = [&](int row) { return list->GetItemAt(row)->GetText(QStringLiteral("lab_mac_contested")); };
    auto tip = [&](int row) { return list->GetItemAt(row)->GetToolTip(QStringLiteral("lab_mac_contested")); };
    EXPECT_TRUE(mark(0).isEmpty());
    EXPECT_TRUE(tip(0).isNull());
    EXPECT_EQ(mark(1), QStringLiteral("\u26A0"));
    // The tooltip lists each claim as "MAC at address".
    EXPECT_TRUE(tip(1).contains(QStringLiteral("02EE00000066 at 10.0.0.66")));
    EXPECT_TRUE(tip(1).contains(QStringLiteral("bb at 10.0.0.8")));
    // The mark goes with the contest.
    contested.clear();
    registry[0].Model = L"A2";
    Tick();
    EXPECT_TRUE(mark(1).isEmpty());
    EXPECT_TRUE(tip(1).isNull());
}

TEST_F(MainWndTest, SearchAppliesOnClickOnlyAndFilterNarrowsCaseBlind) {
    Open();
    registry = {Device(L"10.0.0.1", L"01", L"xAB-1"), Device(L"10.0.0.2", L"02", L"M", L"1", L"fw-Ab"),
                Device(L"10.0.0.3", L"03", L"X1"), Device(L"10.0.0.4", L"04", L"X10")};
    Tick();
    auto* edit = pm->FindControl<QLineEdit>(QStringLiteral("edit_search"));
    ASSERT_NE(edit, nullptr);
    // Typing alone does nothing: four rows remain until the search button is clicked.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    Tick();
    EXPECT_EQ(list->GetCount(), 4);
    Click("btn_search");
    // The search is case-blind across fields. "ab" matches the model xAB-1 and the firmware fw-Ab,
    // but not X1 or X10; the window keeps the search text upper-cased.
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"01", L"02"}));
    EXPECT_EQ(window->GetSearchText(), QStringLiteral("AB"));

    edit->clear();
    Click("btn_search");
    CComboUI* filter = Filter();
    ASSERT_NE(filter, nullptr);
    // Adds an All entry with an empty value if the combo lacks one, so that refresh has an entry
    // to return to.
    if (filter->FindValue(QString()) < 0) filter->Add(QStringLiteral("All"), QString());
    filter->SelectItem(filter->Add(QStringLiteral("x1"), QStringLiteral("x1")));
    // The filter matches the whole model, case-blind: x1 selects X1 but neither X10 nor xAB-1.
    EXPECT_EQ(Shown(), std::vector<std::wstring>{L"03"});

    // The refresh button: back to All, search emptied, registry cleared, a
    // discovery sent, and the list empty until the next tick.
    edit->setText(QStringLiteral("zz"));
    calls.clear();
    Click("btn_refresh");
    EXPECT_EQ(filter->GetItemValue(filter->GetCurSel()), QString());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(calls, (std::vector<std::string>{"clear", "discover"}));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("0"));
}

TEST_F(MainWndTest, ShowButtonsHandTheRowsDeviceToTheViewAndCopyButtonsCopyTheirRow) {
    Open();
    registry = {Device(L"10.0.0.2", L"bb", L"M"), Device(L"10.0.0.1", L"aa", L"M")};
    Tick();
    // The view is hidden until a device is chosen.
    EXPECT_FALSE(IsControlVisible(View()));
    Click("btn_show_device_info");
    // With no row selected, Show selects the first row. IP order puts aa (.1) there, so aa is the
    // device handed to the view.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_TRUE(IsControlVisible(View()));
    EXPECT_EQ(GetShownDevice(View()).MAC, L"aa");

    QWidget* second = list->GetItemWidget(1);
    ASSERT_NE(second, nullptr);
    // Clicking another row's widget hands that row's device to the already open view.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(GetShownDevice(View()).MAC, L"bb");

    // Each row's copy buttons put that row's own IP or MAC on the clipboard.
    second->findChild<QAbstractButton*>(QStringLiteral("btn_ip_copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.2"));
    second->findChild<QAbstractButton*>(QStringLiteral("btn_mac_copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bb"));

    // A new search hides the view.
    Click("btn_search");
    EXPECT_FALSE(IsControlVisible(View()));
}

// "Show missing": devices the inventory knows that do not answer now get
// greyed rows with their last-seen time, copy buttons that work, and no
// device view (nothing is sent to them); the count is of answering devices;
// a device that answers again is an ordinary row once more.
TEST_F(MainWndTest, ShowMissingListsGreyedRowsThatOpenNoDeviceView) {
    Open();
    registry = {Device(L"10.0.0.1", L"AA0000000001", L"M")};
    INVENTORY_DEVICE_T gone;
    gone.mac = "AA0000000002";
    gone.ip = "10.0.0.2";
    gone.model = "M";
    gone.lastSeen = "2026-12-13T09:15:00.000Z";
    gone.missing = true;
    missing = {gone};
    missingRevision = 1;
    Tick();
    EXPECT_EQ(list->GetCount(), 1);  // off by default

    auto* toggle = pm->FindControl<QAbstractButton>(QStringLiteral("checkbox_show_missing"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), QStringLiteral("Show missing"));
    toggle->click();
    ASSERT_EQ(list->GetCount(), 2);
    // Rows are found by MAC key, so the inventory device gets its own row beside the answering
    // one.
    CVirtualListItem* greyed = list->FindItemByKey(QStringLiteral("AA0000000002"));
    ASSERT_NE(greyed, nullptr);
    EXPECT_TRUE(greyed->IsGreyed());
    EXPECT_FALSE(list->FindItemByKey(QStringLiteral("AA0000000001"))->IsGreyed());
    EXPECT_EQ(greyed->GetText(QStringLiteral("lab_last_seen")), QStringLiteral("last seen 2026-12-13 09:15 UTC"));
    // The count covers answering devices only, so the greyed row adds nothing to it.
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("1"));

    QWidget* row = list->GetItemWidget(greyed->GetIndex());
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->property("greyed").toBool());
    // Neither clicking the greyed row nor selecting it and pressing Show opens the view, yet its
    // copy button still works.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(IsControlVisible(View()));
    list->SelectItem(greyed->GetIndex(), false, false);
    Click("btn_show_device_info");
    EXPECT_FALSE(IsControlVisible(View()));
    row->findChild<QAbstractButton*>(QStringLiteral("btn_ip_copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.2"));

    // A device this session heard that stopped answering: its own row greys.
    INVENTORY_DEVICE_T silent = gone;
    silent.mac = "AA0000000001";
    // silent has the MAC of a registry device, so that device's existing row greys instead of a
    // second row appearing, and the count drops to 0.
    missing = {gone, silent};
    missingRevision = 2;
    Tick();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_TRUE(list->FindItemByKey(QStringLiteral("AA0000000001"))->IsGreyed());
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("0"));

    // Both answer again: ordinary rows, one per device.
    registry.push_back(Device(L"10.0.0.2", L"AA0000000002", L"M"));
    missing.clear();
    missingRevision = 3;
    Tick();
    ASSERT_EQ(list->GetCount(), 2);
    EXPECT_FALSE(list->FindItemByKey(QStringLiteral("AA0000000002"))->IsGreyed());
    EXPECT_FALSE(list->FindItemByKey(QStringLiteral("AA0000000001"))->IsGreyed());
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("2"));

    // Off: the inventory's rows go, the registry's stay as they were.
    INVENTORY_DEVICE_T other = gone;
    other.mac = "AA0000000003";
    missing = {other, silent};
    missingRevision = 4;
    Tick();
    // Three rows: AA…01 greyed, AA…02 from the registry, and AA…03 from the inventory.
    EXPECT_EQ(list->GetCount(), 3);
    toggle->click();
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"AA0000000001", L"AA0000000002"}));
    EXPECT_FALSE(list->FindItemByKey(QStringLiteral("AA0000000001"))->IsGreyed());
}

TEST_F(MainWndTest, ColumnHeadsLineUpWithTheirCellsWithAndWithoutTheDeviceView) {
    Open();
    // A fixed size gives the layout a known width before columns are compared.
    window->GetHWND()->resize(1180, 720);
    registry = {Device(L"10.0.0.1", L"aa", L"Door")};
    Tick();
    auto columnsLineUp = [&] {
        QWidget* row = list->GetItemWidget(0);
        if (!row) return testing::AssertionFailure() << "no row widget";
        // Pending events are processed so the layout settles before any positions are read.
        QCoreApplication::processEvents();
        const QWidget* top = window->GetHWND();
        for (const auto& [head, cell] : {std::pair{"btn_ip_sort", "lab_ip"},
                                         {"label_head_mac", "lab_mac"},
                                         {"btn_model_sort", "lab_model"},
                                         {"label_head_room", "lab_room_num"}}) {
            // Heads and cells are compared in the top-level window's coordinates, so different
            // parent layouts do not matter.
            const int headX = pm->FindControl(QString::fromLatin1(head))->mapTo(top, QPoint()).x();
            const int cellX = row->findChild<QWidget*>(QString::fromLatin1(cell))->mapTo(top, QPoint()).x();
            if (headX != cellX)
                return testing::AssertionFailure() << head << " at " << headX << ", " << cell << " at " << cellX;
        }
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(columnsLineUp());
    list->SelectItem(0);
    Click("btn_show_device_info");
    ASSERT_TRUE(IsControlVisible(View()));
    EXPECT_TRUE(columnsLineUp());
}

TEST_F(MainWndTest, ExportWritesTheShownRowsAndAsksBeforeCoveringAFile) {
    Open();
    Click("btn_export");
    // With no rows, export shows an error and never asks for a file.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Export Error"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("No online devices."));
    EXPECT_EQ(prompt.asked, 0);

    registry = {Device(L"10.0.0.3", L"cc", L"Door \"S\""), Device(L"10.0.0.1", L"aa", L"In"),
                Device(L"10.0.0.2", L"bb", L"In")};
    Tick();
    // The answer has no extension, and the file is written as report.csv.
    prompt.answer = QString::fromStdString((folder / "report").string());
    boxes.clear();
    Click("btn_export");
    EXPECT_EQ(prompt.lastTitle, QStringLiteral("CSV File"));
    EXPECT_EQ(prompt.lastFilter, QStringLiteral("CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||"));
    std::ifstream in(folder / "report.csv", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Rows follow IP order and are numbered from 1. Every field except the ID is quoted, inner
    // quotes are doubled (Door "S" becomes "Door ""S"""), and lines end with CRLF.
    EXPECT_EQ(written,
              "ID,\"IP\",\"MAC\",\"MODEL\",\"ROOM\",\"FIRMWARE\"\r\n"
              "1,\"10.0.0.1\",\"aa\",\"In\",\"101\",\"V1.0\"\r\n"
              "2,\"10.0.0.2\",\"bb\",\"In\",\"101\",\"V1.0\"\r\n"
              "3,\"10.0.0.3\",\"cc\",\"Door \"\"S\"\"\",\"101\",\"V1.0\"\r\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exporting succeeded."));

    // Refused overwrite: the file stays as it was, nothing more is shown.
    std::ofstream(folder / "keep.CSV") << "mine";
    prompt.answer = QString::fromStdString((folder / "keep.CSV").string());
    boxes.clear();
    // The confirmation is answered with 7, which the test treats as a refusal. The upper-case .CSV
    // name is used as given, since the prompt is about that very file.
    answers = {7};
    Click("btn_export");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Confirmation"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("This file already exists, are you sure you want to cover it?"));
    std::ifstream kept(folder / "keep.CSV");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "mine");

    // A path under a folder that does not exist makes opening fail, and an error box follows.
    prompt.answer = QString::fromStdString((folder / "no-such-folder" / "x.csv").string());
    boxes.clear();
    Click("btn_export");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Export Error"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Opening file failed."));

    prompt.answer.clear();  // cancelled: nothing happens
    boxes.clear();
    Click("btn_export");
    EXPECT_TRUE(boxes.empty());
}

// The hand-over export writes the chosen format for the rows listed; the
// report asks the devices for their settings and the journal for its runs.
TEST_F(MainWndTest, HandOverWritesTheChosenFormatForTheListedRows) {
    Open();
    auto* formats = pm->FindControl<QComboBox>(QStringLiteral("combo_handover"));
    ASSERT_NE(formats, nullptr);
    Click("btn_handover");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("No online devices."));

    registry = {Device(L"192.0.2.11", L"02AA00000002", L"DS-1", L"Tür 1"),
                Device(L"192.0.2.10", L"02AA00000001", L"DS-1", L"Tür 1"),
                Device(L"0.0.0.0", L"02AA00000003", L"DS-1", L"Keller")};
    Tick();
    // Picks the dhcp-host format by its visible text.
    formats->setCurrentIndex(formats->findText(QStringLiteral("dnsmasq dhcp-host lines")));
    prompt.answer = QString::fromStdString((folder / "site").string());
    boxes.clear();
    Click("btn_handover");
    EXPECT_EQ(prompt.lastTitle, QStringLiteral("dnsmasq dhcp-host lines"));
    EXPECT_EQ(prompt.lastFilter, QStringLiteral("Hand-over File(*.conf)|*.conf|All Files(*.*)|*.*||"));
    std::ifstream in(folder / "site.conf");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "dhcp-host=02:aa:00:00:00:01,192.0.2.10,tuer-1\n"
              "dhcp-host=02:aa:00:00:00:02,192.0.2.11,tuer-1-2\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exporting succeeded: 2 devices written, 1 left out (no valid IPv4 "
                                            "address or MAC, an address shared with another device, or no known "
                                            "subnet mask)."));

    // The report: the settings the devices report, the runs the journal has for them.
    window.reset();
    // Services() has no readSettings or journalRuns, so a fresh window is built with both set.
    MAIN_WND_SERVICES_T services = Services();
    std::vector<DEVICE_ITEM_T> asked;
    // The fake reports settings for the first device asked about only; the others get no report.
    services.readSettings = [&asked](const std::vector<DEVICE_ITEM_T>& devices) {
        asked = devices;
        std::vector<std::optional<std::map<std::wstring, std::wstring>>> reports(devices.size());
        reports[0] =
            std::map<std::wstring, std::wstring>{{KEY_LAN_TYPE, TYPE_STATIC}, {KEY_STATUS_NETMASK, L"255.255.255.0"}};
        return reports;
    };
    services.journalRuns = [](const std::vector<HANDOVER_DEVICE_T>& devices) {
        HANDOVER_RUN_T run;
        run.run.id = 42;
        run.run.kind = "apply";
        run.run.devices = static_cast<int64_t>(devices.size());
        return std::vector<HANDOVER_RUN_T>{run};
    };
    window = std::make_unique<CMainWnd>(services);
    ASSERT_TRUE(window->Create(nullptr, QStringLiteral("Fennick"), UI_WND_MAIN, true));
    pm = window->GetPaintManager();
    list = window->GetDeviceList();
    Tick();
    formats = pm->FindControl<QComboBox>(QStringLiteral("combo_handover"));
    formats->setCurrentIndex(formats->findText(QStringLiteral("As-built report (HTML)")));
    prompt.answer = QString::fromStdString((folder / "site.HTML").string());
    boxes.clear();
    Click("btn_handover");
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].IP, L"0.0.0.0");
    std::ifstream html(folder / "site.HTML");
    const std::string report((std::istreambuf_iterator<char>(html)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("<td>Keller</td><td>DS-1</td><td>V1.0</td><td class=\"mono\">02AA00000003</td><td>static</td>"
                          "<td class=\"mono\">0.0.0.0</td><td class=\"mono\">255.255.255.0</td>"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("<h3>Run 42: apply</h3>"), std::string::npos);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Exporting succeeded."));
}

TEST_F(MainWndTest, EveryControlAUserCanReadOrOperateHasAnAccessibleName) {
    Open();
    registry = {Device(L"10.0.0.1", L"aa", L"M")};
    Tick();
    QWidget* host = window->GetHWND();
    // Only controls visible within the window are checked. A control needs a name if it can be
    // operated (button, edit, combo or the list) or read (a label with text or an image).
    for (QWidget* control : host->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(host)) continue;
        const bool operable = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                              qobject_cast<QComboBox*>(control) || qobject_cast<CVirtualListUI*>(control);
        auto* label = qobject_cast<QLabel*>(control);
        const bool readable = label && (!label->text().isEmpty() || !GetBkImage(label).isEmpty());
        if (!operable && !readable) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << control->objectName().toStdString();
    }
    // A row reads as its texts.
    EXPECT_TRUE(list->GetItemWidget(0)->accessibleName().contains(QStringLiteral("10.0.0.1")));
}

TEST_F(MainWndTest, LostAnswersShowANoticeInTheFooterUntilNoneAreLostForAWhile) {
    Open();
    auto* notice = pm->FindControl<QLabel>(QStringLiteral("lab_lost_notice"));
    ASSERT_NE(notice, nullptr);
    Tick();
    EXPECT_TRUE(notice->isHidden());
    // The counts are cumulative: 1200 frames dropped by the capture and 3 answers refused by the
    // queue.
    lostAnswers = {1200, 3};
    Tick();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("1200 frames dropped by the capture (answers possibly among them) and 3 "
                                             "answers refused by the full queue: the list may be incomplete"));
    EXPECT_EQ(notice->accessibleName(), notice->text());
    // The longer text wraps in the footer rather than widening the window past its least width.
    EXPECT_LE(notice->minimumSizeHint().width(), 300);
    // After HOLD_TICKS ticks with no new losses, the notice hides.
    for (int i = 0; i < CLostAnswersNotice::HOLD_TICKS; ++i) Tick();
    EXPECT_TRUE(notice->isHidden());

    // A full list says so in the same footer, beside lost answers when both happen.
    refusedDevices = 7;
    // The notice reports increases since the last reading. Frames rose by one, so it says "1
    // frame" in the singular. Refused answers stayed at 3, so that part is left out. The full-list
    // part shows the registry cap.
    lostAnswers = {1201, 3};
    Tick();
    EXPECT_EQ(notice->text(), QStringLiteral("1 frame dropped by the capture (answers possibly among them): the list "
                                             "may be incomplete; 7 answers from further devices refused: the list is "
                                             "full (65536 devices)"));
    // The long notice takes a line of its own: no button beside it is narrowed below its text.
    QWidget* top = window->GetHWND();
    ASSERT_NE(top, nullptr);
    top->show();
    QCoreApplication::processEvents();
    // Each button must have at least its preferred width, which shows the wrapped notice did not
    // squeeze it.
    for (const char* name : {"btn_handover", "btn_events", "btn_history", "btn_show_device_info"}) {
        auto* button = pm->FindControl<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_GE(button->width(), button->sizeHint().width()) << name;
    }
    // The full-list part has its own hold, after which the whole notice hides.
    for (int i = 0; i < CRegistryFullNotice::HOLD_TICKS; ++i) Tick();
    EXPECT_TRUE(notice->isHidden());
}

}  // namespace
