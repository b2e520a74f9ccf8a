/*
 * Drives the device info view through a fixture that swaps its request sender for a recorder and
 * stops its timers, so each test fires timer notifications by hand. Device reports are fed in as
 * "key=value" lists. The tests then check the field text, the DHCP box, the last-reported values,
 * when requests are sent or repeated, and which message boxes the commands raise. A parameterised
 * suite covers the report-merging rules case by case. The last tests deliver reports from worker
 * threads and open the view from the main window's device list.
 */
#include "ui/windows/device_view/device_info_view.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <QAccessible>
#include <QCheckBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include "controller/core/control.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "tests/ui/device_info_test_support.h"
#include "ui/logic/device_info_form.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/toolkit/control_ui.h"

namespace {

// Two sample devices that differ in IP, MAC, third field and fifth field; the tests expect the
// view to ask WIRED for its LAN type and WIRELESS for its WLAN type.
const DEVICE_ITEM_T WIRED{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"M1", L"1-1", L"1.0"};
const DEVICE_ITEM_T WIRELESS{L"192.0.2.11", L"02AA00000002", L"0A1B2C3D4E5F", L"M1", L"1-2", L"1.0"};
// The five address edits in the order EditsEnabled reports them; the tests expect all five to be
// enabled or disabled together, opposite to the DHCP box.
constexpr const char* ADDRESS_EDITS[] = {"edit_ip", "edit_gateway", "edit_subnet_mask", "edit_primary_dns",
                                         "edit_secondary_dns"};

// Where the view's browse action lands instead of a browser.
class CUrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL handed to the handler, in arrival order.
    QList<QUrl> opened;
public slots:
    // Registered by name through QDesktopServices::setUrlHandler, so it has to stay a slot called
    // "Open".
    void Open(const QUrl& url) { opened << url; }
};

class DeviceInfoViewTest : public DeviceInfoFixture {
public:
    // Returns early after a fatal base-fixture failure, because the host and view may not exist
    // then.
    void SetUp() override {
        DeviceInfoFixture::SetUp();
        if (HasFatalFailure()) return;
        // The test ticks the view's timers itself.
        host->GetPaintManager()->KillTimer(view);
        // Records each request instead of sending it; keys are copied up to the first empty entry
        // or CONFIG_ITEM_COUNT, so a request with six keys becomes a vector of six strings.
        view->SetRequestSender([this](const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST keys, int mode) {
            std::vector<std::wstring> list;
            for (int i = 0; i < CONFIG_ITEM_COUNT && keys[i][0] != L'\0'; ++i) list.emplace_back(keys[i]);
            requests.push_back({device, list, mode});
        });
    }

    // Delivers a report from the given MAC with a fixed source IP and port 8500, then runs the
    // event loop so anything the view posted is applied before the caller checks.
    void Report(const std::wstring& mac, std::vector<std::wstring> items) {
        view->OnReportConfig(mac, L"192.0.2.10", 8500, &items);
        QCoreApplication::processEvents();
    }
    // True when the DHCP checkbox is checked, read through the fixture's IsSelected helper.
    bool DhcpSelected() const { return IsSelected(Control<QAbstractButton>("checkbox_dhcp")); }
    // One flag per ADDRESS_EDITS entry, so tests compare it against a five-element vector.
    std::vector<bool> EditsEnabled() const {
        std::vector<bool> enabled;
        for (const char* name : ADDRESS_EDITS) enabled.push_back(Control(name)->isEnabled());
        return enabled;
    }

    // One captured request: the target device, its keys and the payload mode, which the repeat
    // test compares against ENC_ZERO_IV and ENC_RANDOM_IV.
    struct REQUEST_T {
        DEVICE_ITEM_T device;
        std::vector<std::wstring> keys;
        int mode = 0;
    };
    // Every request the view tried to send since SetUp, oldest first.
    std::vector<REQUEST_T> requests;
};

// The status keys that follow the type key in every settings request.
const std::vector<std::wstring> STATUS_KEYS = {L"Config.Status.IP", L"Config.Status.Gateway", L"Config.Status.Netmask",
                                               L"Config.Status.PrimaryDNS", L"Config.Status.SecondaryDNS"};

// Expected request keys: the given type key first, then the five status keys, six entries in all.
std::vector<std::wstring> WithType(const wchar_t* typeKey) {
    std::vector<std::wstring> keys{typeKey};
    keys.insert(keys.end(), STATUS_KEYS.begin(), STATUS_KEYS.end());
    return keys;
}

}  // namespace

TEST_F(DeviceInfoViewTest, LayoutHasItsControlsNamedForScreenReadersAndAHiddenPassword) {
    EXPECT_NE(Control<QCheckBox>("checkbox_dhcp"), nullptr);
    for (const char* name : {"edit_ip", "edit_gateway", "edit_subnet_mask", "edit_primary_dns", "edit_secondary_dns",
                             "edit_user_name", "edit_password"}) {
        EXPECT_NE(Control(name), nullptr) << name;
    }
    for (const char* name : {"btn_hide", "btn_update", "btn_browse", "btn_reboot", "btn_reset"}) {
        EXPECT_NE(Control<QPushButton>(name), nullptr) << name;
    }
    // The password edit must mask its input, and its style must report one fixed mask character.
    QLineEdit* password = Control("edit_password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password), 0x25CF);

    // Collects the object names of buttons, line edits and labels whose accessible interface is
    // missing or has an empty name, so one failure message lists them all.
    QStringList unnamed;
    for (QWidget* control : view->findChildren<QWidget*>()) {
        const bool operable = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                              qobject_cast<QLabel*>(control);
        if (!operable) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        if (!accessible || accessible->text(QAccessible::Name).isEmpty()) unnamed << control->objectName();
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u',').toStdString();
}

// A new device gets exactly one request with the matching type key, and the edits reset to the
// placeholder in the IP edit and empty text elsewhere.
TEST_F(DeviceInfoViewTest, ShowingADeviceAsksForItsSettingsOnceAndKeepsTypedTextForTheSameDevice) {
    view->ShowDeviceInfo(WIRED);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].device, WIRED);
    EXPECT_EQ(requests[0].keys, WithType(L"Config.Network.LAN.Type"));
    EXPECT_EQ(Text("edit_ip"), L"Obtaining lP address...");
    for (const char* name : {"edit_gateway", "edit_subnet_mask", "edit_primary_dns", "edit_secondary_dns"}) {
        EXPECT_EQ(Text(name), L"") << name;
    }

    // Opening the device already shown sends nothing and keeps what was typed.
    Type("edit_gateway", "192.0.2.1");
    // A type-0 report checks the DHCP box before the same device is shown again, so the re-show is
    // seen to keep the box as well as the typed text.
    Report(WIRED.MAC, {L"Config.Network.LAN.Type=0"});
    EXPECT_TRUE(DhcpSelected());
    view->ShowDeviceInfo(WIRED);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(Text("edit_gateway"), L"192.0.2.1");

    // Another device discards it; a wireless one is asked for its WLAN type.
    view->ShowDeviceInfo(WIRELESS);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].keys, WithType(L"Config.Network.WLAN.Type"));
    EXPECT_EQ(Text("edit_ip"), L"Obtaining lP address...");
    // LastReported, a fixture helper, reads the value the view stores as last reported for a
    // control; after a switch it is the placeholder for the IP and "2" for the box, so the box
    // starts unchecked with all five edits enabled.
    EXPECT_EQ(LastReported("edit_ip"), L"Obtaining lP address...");
    EXPECT_EQ(Text("edit_gateway"), L"");
    EXPECT_FALSE(DhcpSelected());
    EXPECT_EQ(LastReported("checkbox_dhcp"), L"2");
    EXPECT_EQ(EditsEnabled(), std::vector<bool>(5, true));

    // The list's refresh lets go of the device: the fields clear, and a device
    // without a MAC is not asked anything.
    view->ShowDeviceInfo(DEVICE_ITEM_T{});
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(Text("edit_ip"), L"Obtaining lP address...");
}

// One row of the report table. before runs after ShowDeviceInfo and before the report; otherMac
// sends the report from a MAC the view is not showing. The rest are expected values: box state and
// its last-reported value, IP, gateway and secondary DNS text, last-reported IP and DNS, and
// heldIp, the held device's IP afterwards.
struct REPORT_CASE_T {
    const char* name;
    const DEVICE_ITEM_T* device;
    std::function<void(DeviceInfoViewTest&)> before;
    bool otherMac;
    std::vector<std::wstring> items;
    bool dhcp;
    std::wstring dhcpLast;
    std::wstring ip, ipLast, gateway, dns2, dns2Last, heldIp;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const REPORT_CASE_T& c, std::ostream* os) { *os << c.name; }

class DeviceInfoReportTest : public DeviceInfoViewTest, public ::testing::WithParamInterface<REPORT_CASE_T> {};

// In every case the edits are expected enabled exactly when the box ends unchecked.
TEST_P(DeviceInfoReportTest, ReportChangesOnlyWhatTheUserHasNotEdited) {
    const REPORT_CASE_T& c = GetParam();
    view->ShowDeviceInfo(*c.device);
    if (c.before) c.before(*this);
    Report(c.otherMac ? L"02AA000000FF" : c.device->MAC, c.items);
    EXPECT_EQ(DhcpSelected(), c.dhcp);
    EXPECT_EQ(LastReported("checkbox_dhcp"), c.dhcpLast);
    EXPECT_EQ(EditsEnabled(), std::vector<bool>(5, !c.dhcp));
    EXPECT_EQ(Text("edit_ip"), c.ip);
    EXPECT_EQ(LastReported("edit_ip"), c.ipLast);
    EXPECT_EQ(Text("edit_gateway"), c.gateway);
    EXPECT_EQ(Text("edit_secondary_dns"), c.dns2);
    EXPECT_EQ(LastReported("edit_secondary_dns"), c.dns2Last);
    // A reported status IP updates the held device even when the edit keeps typed text, which is
    // what browse later opens.
    EXPECT_EQ(view->GetDevice().IP, c.heldIp);
}

// The text the IP edit shows until a status IP is reported.
const std::wstring OBTAINING = L"Obtaining lP address...";
// LAN type 2 plus IP, gateway and secondary DNS; no netmask or primary DNS is sent, so those edits
// stay empty.
const std::vector<std::wstring> STATIC_REPORT = {L"Config.Network.LAN.Type=2", L"Config.Status.IP=192.0.2.20",
                                                 L"Config.Status.Gateway=192.0.2.1",
                                                 L"Config.Status.SecondaryDNS=192.0.2.54"};

// Typed text or a box the user toggled outranks a report, while the reported value is still
// recorded. A LAN type beats a WLAN type in the same report. Type 1 leaves the box clear but is
// recorded as "1". A report without a type key clears an untouched box yet keeps the last type.
// Entries with an empty value, an empty key or no "=" are ignored. A report from another MAC, or
// to a hidden view, changes nothing. The final lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceInfoReportTest,
    ::testing::Values(
        REPORT_CASE_T{"StaticReportFillsTheFields", &WIRED, nullptr, false, STATIC_REPORT, false, L"2", L"192.0.2.20",
                      L"192.0.2.20", L"192.0.2.1", L"192.0.2.54", L"192.0.2.54", L"192.0.2.20"},
        REPORT_CASE_T{"TypedIpIsKeptButTheReportedOneRecorded", &WIRED,
                      [](DeviceInfoViewTest& fx) { fx.Type("edit_ip", "10.0.0.9"); }, false, STATIC_REPORT, false, L"2",
                      L"10.0.0.9", L"192.0.2.20", L"192.0.2.1", L"192.0.2.54", L"192.0.2.54", L"192.0.2.20"},
        REPORT_CASE_T{"TypingTheReportedValueBackLetsReportsUpdateAgain",
                      &WIRED,
                      [](DeviceInfoViewTest& fx) {
                          fx.Type("edit_ip", "10.0.0.9");
                          fx.Report(WIRED.MAC, {L"Config.Status.IP=192.0.2.20"});
                          fx.Type("edit_ip", "192.0.2.20");
                      },
                      false,
                      {L"Config.Status.IP=192.0.2.21"},
                      false,
                      L"2",
                      L"192.0.2.21",
                      L"192.0.2.21",
                      L"",
                      L"",
                      L"",
                      L"192.0.2.21"},
        REPORT_CASE_T{"LanTypeZeroSelectsDhcpAndDisablesTheEdits",
                      &WIRED,
                      nullptr,
                      false,
                      {L"Config.Network.LAN.Type=0", L"Config.Status.IP=192.0.2.20"},
                      true,
                      L"0",
                      L"192.0.2.20",
                      L"192.0.2.20",
                      L"",
                      L"",
                      L"",
                      L"192.0.2.20"},
        REPORT_CASE_T{"WlanTypeZeroSelectsDhcpOnAWirelessDevice",
                      &WIRELESS,
                      nullptr,
                      false,
                      {L"Config.Network.WLAN.Type=0"},
                      true,
                      L"0",
                      OBTAINING,
                      OBTAINING,
                      L"",
                      L"",
                      L"",
                      WIRELESS.IP},
        REPORT_CASE_T{"LanTypeWinsOverWlanType",
                      &WIRELESS,
                      nullptr,
                      false,
                      {L"Config.Network.WLAN.Type=0", L"Config.Network.LAN.Type=2"},
                      false,
                      L"2",
                      OBTAINING,
                      OBTAINING,
                      L"",
                      L"",
                      L"",
                      WIRELESS.IP},
        REPORT_CASE_T{"TypeOneLeavesTheBoxClear",
                      &WIRED,
                      nullptr,
                      false,
                      {L"Config.Network.LAN.Type=1"},
                      false,
                      L"1",
                      OBTAINING,
                      OBTAINING,
                      L"",
                      L"",
                      L"",
                      WIRED.IP},
        REPORT_CASE_T{"NeitherTypeKeyClearsAnUntouchedBox",
                      &WIRED,
                      [](DeviceInfoViewTest& fx) { fx.Report(WIRED.MAC, {L"Config.Network.LAN.Type=0"}); },
                      false,
                      {L"Config.Status.IP=192.0.2.20"},
                      false,
                      L"0",
                      L"192.0.2.20",
                      L"192.0.2.20",
                      L"",
                      L"",
                      L"",
                      L"192.0.2.20"},
        REPORT_CASE_T{"ABoxTheUserToggledIsKept",
                      &WIRED,
                      [](DeviceInfoViewTest& fx) { fx.Click("checkbox_dhcp"); },
                      false,
                      {L"Config.Network.LAN.Type=2"},
                      true,
                      L"2",
                      OBTAINING,
                      OBTAINING,
                      L"",
                      L"",
                      L"",
                      WIRED.IP},
        REPORT_CASE_T{"EmptyValueIsSkipped",
                      &WIRED,
                      [](DeviceInfoViewTest& fx) { fx.Report(WIRED.MAC, {L"Config.Status.SecondaryDNS=192.0.2.54"}); },
                      false,
                      {L"Config.Status.SecondaryDNS=", L"=192.0.2.99", L"Config.Status.Gateway"},
                      false,
                      L"2",
                      OBTAINING,
                      OBTAINING,
                      L"",
                      L"192.0.2.54",
                      L"192.0.2.54",
                      WIRED.IP},
        REPORT_CASE_T{"AnotherMacChangesNothing", &WIRED, nullptr, true, STATIC_REPORT, false, L"2", OBTAINING,
                      OBTAINING, L"", L"", L"", WIRED.IP},
        REPORT_CASE_T{"AHiddenViewChangesNothing", &WIRED, [](DeviceInfoViewTest& fx) { fx.view->setVisible(false); },
                      false, STATIC_REPORT, false, L"2", OBTAINING, OBTAINING, L"", L"", L"", WIRED.IP}),
    [](const ::testing::TestParamInfo<REPORT_CASE_T>& param) { return std::string(param.param.name); });

TEST_F(DeviceInfoViewTest, RefreshAsksOnlyWhileVisibleAndHideKeepsTheDevice) {
    view->ShowDeviceInfo(WIRED);
    CPaintManagerUI* pm = host->GetPaintManager();
    // Timer id 1 makes the view send a second request for the same device; id 7 adds nothing, so
    // the count is two.
    pm->SendNotify(view, QStringLiteral("timer"), 1);
    pm->SendNotify(view, QStringLiteral("timer"), 7);  // not a timer of the view
    EXPECT_EQ(requests.size(), 2u);

    Click("btn_hide");
    EXPECT_FALSE(view->isVisible());
    pm->SendNotify(view, QStringLiteral("timer"), 1);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(view->GetDevice(), WIRED);
}

// Repeat ticks of 250 ms: an unanswered request goes again on every tick for
// the first two seconds, then every 400 ms (every other tick), alternating
// the payload form, until the device answers or the refresh sends a fresh request.
TEST_F(DeviceInfoViewTest, AnUnansweredRequestIsRepeatedUntilTheDeviceAnswers) {
    CPaintManagerUI* pm = host->GetPaintManager();
    // Fires count repeat ticks and returns the 1-based numbers of the ticks that sent anything;
    // for example {1, 3} means ticks one and three sent.
    auto ticks = [&](int count) {
        std::vector<size_t> sentAt;
        for (int tick = 1; tick <= count; ++tick) {
            const size_t before = requests.size();
            pm->SendNotify(view, QStringLiteral("timer"), INFO_REPEAT_TIMER_ID);
            if (requests.size() > before) sentAt.push_back(static_cast<size_t>(tick));
        }
        return sentAt;
    };
    EXPECT_TRUE(ticks(4).empty());  // nothing asked yet: nothing to repeat
    view->ShowDeviceInfo(WIRED);
    // Requests go out on ticks 1 to 9 and then on tick 11 only, ten repeats in all.
    EXPECT_EQ(ticks(12), (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11}));
    // Each repeat in the learned form and the other one.
    ASSERT_EQ(requests.size(), 1u + 10u * 2u);
    // Request 0 is the original send and each repeat adds a pair, so there are 1 + 10 × 2 = 21
    // entries.
    const int learned = requests[0].mode;
    const int other = learned == ENC_ZERO_IV ? ENC_RANDOM_IV : ENC_ZERO_IV;
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].keys, requests[0].keys);
        // Index 0 and every odd index use the learned mode, and every even index from 2 on uses
        // the other one; for example, index 3 is learned and index 4 is other.
        EXPECT_EQ(requests[i].mode, i == 0 || i % 2 == 1 ? learned : other) << i;
    }
    EXPECT_TRUE(ticks(8).empty());  // past the refresh period: the refresh asks anew

    // A refresh sends one fresh request, bringing the total to 22, and restarts the schedule, so
    // the next tick repeats it again.
    pm->SendNotify(view, QStringLiteral("timer"), INFO_REFRESH_TIMER_ID);
    ASSERT_EQ(requests.size(), 22u);
    EXPECT_EQ(ticks(1).size(), 1u);
    Report(WIRED.MAC, {L"Config.Network.LAN.Type=0"});
    EXPECT_TRUE(ticks(12).empty());  // answered: no more repeats

    // A hidden view repeats nothing either.
    pm->SendNotify(view, QStringLiteral("timer"), INFO_REFRESH_TIMER_ID);
    // The refresh just before hiding leaves an unanswered request, so the quiet ticks that follow
    // are due to the hide and not to an empty queue.
    Click("btn_hide");
    EXPECT_TRUE(ticks(12).empty());
}

TEST_F(DeviceInfoViewTest, BrowseOpensTheReportedAddressOnlyOnceOneCame) {
    CUrlCatcher catcher;
    // Routes http URLs to the catcher's Open slot, so no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");
    view->ShowDeviceInfo(WIRED);
    auto* browse = Control<QPushButton>("btn_browse");
    // Browse stays disabled until a report gives the device's address.
    EXPECT_FALSE(browse->isEnabled());
    // The handler is called directly because clicking a disabled button would not reach it.
    TNotifyUI click{QStringLiteral("click"), QString(), browse};
    view->OnBtnBrowseClicked(click);  // as if clicked: nothing before a report
    EXPECT_TRUE(catcher.opened.isEmpty());

    Report(WIRED.MAC, {L"Config.Status.IP=192.0.2.20"});
    Type("edit_ip", "192.0.2.99");  // the typed text is not where the device is
    ASSERT_TRUE(browse->isEnabled());
    browse->click();
    // Unset before any ASSERT, so an early return cannot leave the handler pointing at the local
    // catcher.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl(QStringLiteral("http://192.0.2.20/")));
}

TEST_F(DeviceInfoViewTest, CommandsWithoutCredentialsOrWithoutANetworkSayWhyAndStop) {
    view->ShowDeviceInfo(WIRED);
    // answers feeds the fixture's message-box responses, one per expected box, and boxes records
    // each box that is shown.
    answers = {IDOK, IDOK, IDOK};
    // Update with nothing typed, reboot with only a user name, and reset with only a password each
    // stop at the same credentials box.
    Click("btn_update");
    Type("edit_user_name", "admin");
    Click("btn_reboot");
    Type("edit_user_name", "");
    Type("edit_password", "secret");
    Click("btn_reset");
    ASSERT_EQ(boxes.size(), 3u);
    for (const BOX_SEEN_T& box : boxes) {
        EXPECT_EQ(box.caption, L"Fennick System");
        EXPECT_EQ(box.text, L"User or password can not be empty.");
    }

    // No adapter is bound in this process: nothing can leave, and the user is
    // told so rather than that the password was wrong.
    Type("edit_user_name", "admin");
    answers = {IDOK};
    Click("btn_reboot");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[3].caption, L"Fennick System");
    // Only a fragment is matched, so the check does not depend on the rest of the message.
    EXPECT_NE(boxes[3].text.find(L"no frame could be sent"), std::wstring::npos);
    EXPECT_EQ(Control("edit_password")->text(), QStringLiteral("secret"));  // kept for the next try
}

TEST_F(DeviceInfoViewTest, WorkerReportsReachTheControlsOnlyThroughTheGuiThread) {
    view->ShowDeviceInfo(WIRED);
    // A zero-initialised message with a protocol string and one item; copying into zeroed buffers
    // leaves every other item empty.
    CONFIG_MSG_T config{};
    wcscpy(config.szProtocal, L"2.0");
    wcscpy(config.module.szItem[0], L"Config.Status.IP=192.0.2.20");
    // The worker reports through CControl, which has to hand the report to the GUI thread instead
    // of touching the edit.
    std::thread worker([&] { CControl::GetInstance()->NotifyReportConfig(WIRED.MAC, L"192.0.2.10", 8500, &config); });
    worker.join();
    EXPECT_EQ(Text("edit_ip"), L"Obtaining lP address...");  // not touched from the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(Text("edit_ip"), L"192.0.2.20");

    // Reports keep coming while the view goes: it unregisters first, so none
    // reaches it afterwards and the queued ones die with it.
    std::atomic<bool> stop{false};
    // Keeps notifying from another thread while host.reset() destroys the view; the sleeps let the
    // flood run both before and after the teardown.
    std::thread flood([&] {
        while (!stop) CControl::GetInstance()->NotifyReportConfig(WIRED.MAC, L"192.0.2.10", 8500, &config);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    host.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop = true;
    flood.join();
    // Drains any report still queued; none may reach the destroyed view, so passing means nothing
    // crashes here.
    QCoreApplication::processEvents();
}

// Builds the main window with every service replaced by a fixed stub: two devices in the list, one
// adapter, no stored IP, and no-op dialogs.
TEST(DeviceInfoInMainWindowTest, ShowingARowOpensTheViewAndTheDevicesReportFillsIt) {
    TestApp();
    MAIN_WND_SERVICES_T services;
    services.initControl = [] { return 0; };
    services.getDeviceList = [](std::vector<DEVICE_ITEM_T>& out) { out = {WIRELESS, WIRED}; };
    services.clearDevices = [] {};
    services.discover = [] {};
    services.countAdapters = [] { return size_t{1}; };
    services.readStoredIp = [] { return std::wstring(); };
    services.runNetWorkDlg = [](QWidget*) {};
    services.markInstance = [](QWidget*) {};
    CMainWnd window(services);
    ASSERT_TRUE(window.Create(nullptr, QStringLiteral("Fennick"), UI_WND_MAIN, true));
    CPaintManagerUI* pm = window.GetPaintManager();
    auto* view = pm->FindControl<CDeviceInfoView>(QStringLiteral("layout_device_info"));
    ASSERT_NE(view, nullptr);
    std::vector<DEVICE_ITEM_T> asked;
    // Stops the view's timers and replaces its sender, so only the show action below can add
    // requests.
    pm->KillTimer(view);
    view->SetRequestSender([&](const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST, int) { asked.push_back(device); });

    // The main refresh timer loads the stubbed device list before the show button is clicked.
    pm->SendNotify(pm->GetRoot(), QStringLiteral("timer"), MAIN_WND_TIMER_REFRESH);
    pm->FindControl<QAbstractButton>(QStringLiteral("btn_show_device_info"))->click();
    ASSERT_TRUE(IsControlVisible(view));
    ASSERT_EQ(asked.size(), 1u);
    // The shown device is read back instead of assumed, since the test does not fix which row the
    // button opens.
    const DEVICE_ITEM_T shown = view->GetDevice();
    EXPECT_EQ(asked[0], shown);
    auto* ip = pm->FindControl<QLineEdit>(QStringLiteral("edit_ip"));
    EXPECT_EQ(ip->text(), QStringLiteral("Obtaining lP address..."));

    // A type-0 report carrying the shown device's own IP and a gateway; the IP edit must show that
    // IP, the box must be checked and the edit disabled.
    const std::vector<std::wstring> report = {L"Config.Network.LAN.Type=0", L"Config.Status.IP=" + shown.IP,
                                              L"Config.Status.Gateway=192.0.2.1"};
    view->OnReportConfig(shown.MAC, shown.IP, 8500, &report);
    QCoreApplication::processEvents();
    EXPECT_EQ(ip->text().toStdWString(), shown.IP);
    EXPECT_EQ(pm->FindControl<QLineEdit>(QStringLiteral("edit_gateway"))->text(), QStringLiteral("192.0.2.1"));
    EXPECT_TRUE(pm->FindControl<QAbstractButton>(QStringLiteral("checkbox_dhcp"))->isChecked());
    EXPECT_FALSE(ip->isEnabled());
}

#include "device_info_view_test.moc"
