#include "ui/main_wnd.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/message_box_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

DEVICE_ITEM_T Device(const wchar_t* ip, const wchar_t* mac, const wchar_t* model, const wchar_t* room = L"101",
                     const wchar_t* fw = L"V1.0") {
    return DEVICE_ITEM_T{ip, mac, mac, model, room, fw};
}

// Answers the save-file prompt with a path, or cancels.
class CFakePrompt : public IFilePrompt {
public:
    bool PromptSaveFile(QWidget*, const QString& title, const QString& filter, QString& path) override {
        ++asked;
        lastTitle = title;
        lastFilter = filter;
        if (answer.isEmpty()) return false;
        path = answer;
        return true;
    }
    QString answer;
    QString lastTitle, lastFilter;
    int asked = 0;
};

struct BOX_T {
    QString caption;
    QString text;
};

// The main window over a made-up registry: the test says what the controller
// holds and counts what the window asks of it. Message boxes are answered
// from a queue and noted.
class MainWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        char pattern[] = "/tmp/fennick-mainwnd-XXXXXX";
        folder = mkdtemp(pattern);
        SetFilePrompt(&prompt);
        SetModalAnswerHook([this](WindowImplBase& box) -> std::optional<int> {
            if (!dynamic_cast<MessageBoxDlg*>(&box)) return 2;
            CPaintManagerUI* boxPm = box.GetPaintManager();
            boxes.push_back({boxPm->FindControl<QLabel>(QStringLiteral("label_title"))->text(),
                             boxPm->FindControl<QLabel>(QStringLiteral("label_msg"))->text()});
            if (answers.empty()) return 1;
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    void TearDown() override {
        window.reset();
        SetModalAnswerHook(nullptr);
        SetFilePrompt(nullptr);
        fs::remove_all(folder);
    }

    MAIN_WND_SERVICES_T Services() {
        MAIN_WND_SERVICES_T s;
        s.initControl = [this] {
            calls.push_back("init");
            return initCode;
        };
        s.getDeviceList = [this](std::vector<DEVICE_ITEM_T>& out) {
            ++listReads;
            out = registry;
        };
        // A revision that changes exactly when the registry's content does, as
        // the controller's does: a refresh skipped wrongly shows in every test.
        s.getDeviceListRevision = [this] {
            uint64_t revision = registry.size();
            for (const DEVICE_ITEM_T& d : registry) {
                for (const std::wstring* field : {&d.IP, &d.MAC, &d.WorkMAC, &d.Model, &d.DeviceID, &d.FW}) {
                    revision = revision * 1000003u ^ std::hash<std::wstring>{}(*field);
                }
            }
            return revision;
        };
        s.clearDevices = [this] {
            calls.push_back("clear");
            registry.clear();
        };
        s.discover = [this] { calls.push_back("discover"); };
        s.countAdapters = [this] { return adapters; };
        s.countLostAnswers = [this] { return lostAnswers; };
        s.countRefusedDevices = [this] { return refusedDevices; };
        s.registryCap = [] { return size_t{65536}; };
        s.getContested = [this] { return contested; };
        s.readStoredIp = [this] { return storedIp; };
        s.runNetWorkDlg = [this](QWidget* parent) { calls.push_back(parent ? "netdlg-over-main" : "netdlg"); };
        s.markInstance = [this](QWidget*) { calls.push_back("mark"); };
        return s;
    }

    void Open() {
        window = std::make_unique<CMainWnd>(Services());
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("Fennick"), UI_WND_MAIN, true));
        pm = window->GetPaintManager();
        list = window->GetDeviceList();
        ASSERT_NE(list, nullptr);
    }

    void Tick() { pm->SendNotify(pm->GetRoot(), QStringLiteral("timer"), MAIN_WND_TIMER_REFRESH); }
    void Click(const char* name) {
        auto* button = pm->FindControl<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    // The MACs of the rows in list order.
    std::vector<std::wstring> Shown() const {
        std::vector<std::wstring> out;
        for (int i = 0; i < list->GetCount(); ++i) {
            out.push_back(list->GetItemAt(i)->GetText(QStringLiteral("lab_mac")).toStdWString());
        }
        return out;
    }
    QString Text(const char* name) const { return GetText(pm->FindControl(QString::fromLatin1(name))); }
    quintptr SortState(const char* name) const { return GetTag(pm->FindControl(QString::fromLatin1(name))); }
    CComboUI* Filter() const { return pm->FindControl<CComboUI>(QStringLiteral("combo_model")); }
    QWidget* View() const { return pm->FindControl(QStringLiteral("layout_device_info")); }

    fs::path folder;
    CFakePrompt prompt;
    std::deque<int> answers;
    std::vector<BOX_T> boxes;
    std::vector<std::string> calls;
    std::vector<DEVICE_ITEM_T> registry;
    int initCode = 0;  // what initControl returns
    int listReads = 0;
    size_t adapters = 1;
    LOSS_COUNTS_T lostAnswers;
    uint64_t refusedDevices = 0;
    std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>> contested;
    std::wstring storedIp;
    std::unique_ptr<CMainWnd> window;
    CPaintManagerUI* pm = nullptr;
    CVirtualListUI* list = nullptr;
};

TEST_F(MainWndTest, InitChoosesTheAdapterFirstWhenNeededThenStartsAndMarksItself) {
    struct CASE_T {
        size_t adapters;
        const wchar_t* stored;
        std::vector<std::string> calls;
    };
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
        window.reset();
    }
    Open();
    EXPECT_EQ(SortState("btn_ip_sort"), 1u);
    EXPECT_EQ(SortState("btn_model_sort"), 0u);
    EXPECT_EQ(GetBkImage(pm->FindControl(QStringLiteral("lab_ip_sort_icon"))),
              QStringLiteral("file='img/inc.png' dest='11,15,26,32'"));
    EXPECT_EQ(GetBkImage(pm->FindControl(QStringLiteral("lab_model_sort_icon"))),
              QStringLiteral("file='img/normal.png' dest='11,15,26,32'"));
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("0"));
    calls.clear();
    pm->SendNotify(pm->GetRoot(), QStringLiteral("timer"), MAIN_WND_TIMER_DISCOVER);
    EXPECT_EQ(calls, std::vector<std::string>{"discover"});
}

// A core that could not start (the user was told why in initControl) closes
// the window at once, before it sends or marks anything, and the program
// ends with initControl's code.
TEST_F(MainWndTest, ACoreThatCannotStartClosesTheWindowWithItsExitCode) {
    initCode = 1;
    CMainWnd failed(Services());
    failed.Run();  // returns without waiting for anyone
    EXPECT_EQ(failed.ExitCode(), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"init"});
    EXPECT_EQ(listReads, 0);
}

TEST_F(MainWndTest, TicksListDevicesInIpOrderNumberedAndSortButtonsReorderThem) {
    Open();
    registry = {Device(L"10.0.0.10", L"cc", L"B2"), Device(L"10.0.0.9", L"aa", L"a1"),
                Device(L"10.0.0.200", L"bb", L"C3"), Device(L"", L"", L"no mac")};
    Tick();
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"cc", L"bb"}));
    EXPECT_EQ(Text("lab_device_count"), QStringLiteral("3"));
    EXPECT_EQ(list->GetItemAt(2)->GetText(QStringLiteral("lab_index")), QStringLiteral("3"));
    EXPECT_EQ(list->GetItemAt(0)->GetText(QStringLiteral("lab_room_num")), QStringLiteral("101"));
    const int reads = listReads;
    Tick();  // nothing changed: the registry is not copied again
    EXPECT_EQ(listReads, reads);

    Click("btn_ip_sort");
    EXPECT_EQ(SortState("btn_ip_sort"), 2u);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"bb", L"cc", L"aa"}));
    EXPECT_EQ(list->GetItemAt(0)->GetText(QStringLiteral("lab_index")), QStringLiteral("1"));
    Click("btn_ip_sort");
    EXPECT_EQ(SortState("btn_ip_sort"), 1u);

    Click("btn_model_sort");
    EXPECT_EQ(SortState("btn_ip_sort"), 0u);
    EXPECT_EQ(SortState("btn_model_sort"), 1u);
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"cc", L"bb"}));  // a1, B2, C3
    EXPECT_EQ(GetBkImage(pm->FindControl(QStringLiteral("lab_ip_sort_icon"))),
              QStringLiteral("file='img/normal.png' dest='11,15,26,32'"));

    // A changed device keeps its row until the next sort puts it in place.
    registry[1].Model = L"Z9";
    Tick();
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"cc", L"bb", L"aa"}));
    EXPECT_EQ(list->GetItemAt(2)->GetText(QStringLiteral("lab_model")), QStringLiteral("Z9"));
}

TEST_F(MainWndTest, RowsOfDevicesSharingAnAddressAreMarked) {
    Open();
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

TEST_F(MainWndTest, RowsOfContestedDevicesAreMarkedWithTheirClaimants) {
    Open();
    registry = {Device(L"10.0.0.7", L"aa", L"A1"), Device(L"10.0.0.8", L"bb", L"B1")};
    contested = {{L"bb", {{L"02EE00000066", L"10.0.0.66"}, {L"bb", L"10.0.0.8"}}}};
    Tick();
    ASSERT_EQ(Shown(), (std::vector<std::wstring>{L"aa", L"bb"}));
    auto mark = [&](int row) { return list->GetItemAt(row)->GetText(QStringLiteral("lab_mac_contested")); };
    auto tip = [&](int row) { return list->GetItemAt(row)->GetToolTip(QStringLiteral("lab_mac_contested")); };
    EXPECT_TRUE(mark(0).isEmpty());
    EXPECT_TRUE(tip(0).isNull());
    EXPECT_EQ(mark(1), QStringLiteral("\u26A0"));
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
    QTest::keyClicks(edit, QStringLiteral("ab"));
    Tick();
    EXPECT_EQ(list->GetCount(), 4);
    Click("btn_search");
    EXPECT_EQ(Shown(), (std::vector<std::wstring>{L"01", L"02"}));
    EXPECT_EQ(window->GetSearchText(), QStringLiteral("AB"));

    edit->clear();
    Click("btn_search");
    CComboUI* filter = Filter();
    ASSERT_NE(filter, nullptr);
    if (filter->FindValue(QString()) < 0) filter->Add(QStringLiteral("All"), QString());
    filter->SelectItem(filter->Add(QStringLiteral("x1"), QStringLiteral("x1")));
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
    EXPECT_FALSE(IsControlVisible(View()));
    Click("btn_show_device_info");
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_TRUE(IsControlVisible(View()));
    EXPECT_EQ(GetShownDevice(View()).MAC, L"aa");

    QWidget* second = list->GetItemWidget(1);
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(GetShownDevice(View()).MAC, L"bb");

    second->findChild<QAbstractButton*>(QStringLiteral("btn_ip_copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("10.0.0.2"));
    second->findChild<QAbstractButton*>(QStringLiteral("btn_mac_copy"))->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("bb"));

    Click("btn_search");
    EXPECT_FALSE(IsControlVisible(View()));
}

TEST_F(MainWndTest, ColumnHeadsLineUpWithTheirCellsWithAndWithoutTheDeviceView) {
    Open();
    window->GetHWND()->resize(1180, 720);
    registry = {Device(L"10.0.0.1", L"aa", L"Door")};
    Tick();
    auto columnsLineUp = [&] {
        QWidget* row = list->GetItemWidget(0);
        if (!row) return testing::AssertionFailure() << "no row widget";
        QCoreApplication::processEvents();
        const QWidget* top = window->GetHWND();
        for (const auto& [head, cell] : {std::pair{"btn_ip_sort", "lab_ip"},
                                         {"label_head_mac", "lab_mac"},
                                         {"btn_model_sort", "lab_model"},
                                         {"label_head_room", "lab_room_num"}}) {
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
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Export Error"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("No online devices."));
    EXPECT_EQ(prompt.asked, 0);

    registry = {Device(L"10.0.0.3", L"cc", L"Door \"S\""), Device(L"10.0.0.1", L"aa", L"In"),
                Device(L"10.0.0.2", L"bb", L"In")};
    Tick();
    prompt.answer = QString::fromStdString((folder / "report").string());
    boxes.clear();
    Click("btn_export");
    EXPECT_EQ(prompt.lastTitle, QStringLiteral("CSV File"));
    EXPECT_EQ(prompt.lastFilter, QStringLiteral("CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||"));
    std::ifstream in(folder / "report.csv", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    answers = {7};
    Click("btn_export");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, QStringLiteral("Confirmation"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("This file already exists, are you sure you want to cover it?"));
    std::ifstream kept(folder / "keep.CSV");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "mine");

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

TEST_F(MainWndTest, EveryControlAUserCanReadOrOperateHasAnAccessibleName) {
    Open();
    registry = {Device(L"10.0.0.1", L"aa", L"M")};
    Tick();
    QWidget* host = window->GetHWND();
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
    lostAnswers = {1200, 3};
    Tick();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), QStringLiteral("1200 frames dropped by the capture (answers possibly among them) and 3 "
                                             "answers refused by the full queue: the list may be incomplete"));
    EXPECT_EQ(notice->accessibleName(), notice->text());
    // The longer text wraps in the footer rather than widening the window past its least width.
    EXPECT_LE(notice->minimumSizeHint().width(), 300);
    for (int i = 0; i < CLostAnswersNotice::HOLD_TICKS; ++i) Tick();
    EXPECT_TRUE(notice->isHidden());

    // A full list says so in the same footer, beside lost answers when both happen.
    refusedDevices = 7;
    lostAnswers = {1201, 3};
    Tick();
    EXPECT_EQ(notice->text(), QStringLiteral("1 frame dropped by the capture (answers possibly among them): the list "
                                             "may be incomplete; 7 answers from further devices refused: the list is "
                                             "full (65536 devices)"));
    for (int i = 0; i < CRegistryFullNotice::HOLD_TICKS; ++i) Tick();
    EXPECT_TRUE(notice->isHidden());
}

}  // namespace
