#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "controller/core/control.h"
#include "shell/adapter_lock.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "tests/transport/lab.h"
#include "tests/ui/device_info_test_support.h"
#include "transport/mac_proto_control.h"
#include "ui/toolkit/control_ui.h"

using Json = nlohmann::json;

namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The GUI's device view on the lab's tool side, against fennick-devsim on the
// device side: the controller, the transport and the view run in this
// process, as in the program; the view is driven by clicks on its controls.
class DeviceInfoViewLabTest : public DeviceInfoFixture {
protected:
    void SetUp() override {
        const std::string why = CTestLab::WhyUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        CTestLab::ReapStale();
        ASSERT_TRUE(m_lab.Up());
        m_dir = std::filesystem::temp_directory_path() / ("fennick-view-" + m_lab.Name());
        std::filesystem::create_directories(m_dir);
        const std::string bin = WideToUtf8String(GetModulePath());
        const std::string log = (m_dir / "sim.log").string();
        ASSERT_EQ(
            m_lab.Exec("dev", bin + "/fennick-devsim -i " + m_lab.Value("LAB_DEV_IF") + " --state-file " + StatePath() +
                                  " -n 6 --seed 3 --wlan-share 0 --dhcp-share 0.5 --silent 1 "
                                  "--reboot-seconds 1 --user admin --password s3cret >" +
                                  log + " 2>&1 &"),
            0);
        for (int i = 0; i < 3000 && (ReadFile(log).find("answering for") == std::string::npos ||
                                     !std::filesystem::exists(StatePath()));
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(ReadFile(log).find("answering for"), std::string::npos) << ReadFile(log);

        ASSERT_TRUE(m_lab.EnterTool());
        NET_SETTING_T only;
        only.Interface = Utf8ToWideString(m_lab.Value("LAB_TOOL_IF"));
        only.AdapterName = only.Interface;
        CMacProtoControl::GetInstance()->SetNetSettingOverride(only);
        CControl::GetInstance()->Init();
        m_started = true;
        DeviceInfoFixture::SetUp();
    }
    void TearDown() override {
        DeviceInfoFixture::TearDown();
        if (m_started) {
            CMacProtoControl::GetInstance()->Stop();
            CControl::GetInstance()->StopThreads();
        }
        m_lab.Down();
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    std::string StatePath() const { return (m_dir / "state.json").string(); }
    Json Device(const std::string& mac) const {
        for (int attempt = 0; attempt < 500; ++attempt) {
            try {
                const Json state = Json::parse(ReadFile(StatePath()));
                for (const Json& d : state["devices"]) {
                    if (d["mac"] == mac) return d;
                }
                return Json();
            } catch (const Json::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return Json();
    }
    // Runs the GUI's event loop until `ready` holds or `ms` have passed.
    static bool Until(const std::function<bool()>& ready, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!ready()) {
            if (clock.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The device as the list has it: discovery until it answers from `ip`.
    DEVICE_ITEM_T Discover(const std::string& mac, const std::string& ip) {
        DEVICE_ITEM_T found;
        const std::wstring wideMac = Utf8ToWideString(mac), wideIp = Utf8ToWideString(ip);
        auto lastAsked = std::chrono::steady_clock::time_point{};
        Until([&] {
            // Ask again now and then, not on every pass of the loop.
            if (std::chrono::steady_clock::now() - lastAsked >= std::chrono::milliseconds(250)) {
                CControl::GetInstance()->MulticastDiscoveryMsg();
                lastAsked = std::chrono::steady_clock::now();
            }
            std::vector<DEVICE_ITEM_T> devices;
            CControl::GetInstance()->GetDeviceList(devices);
            for (const DEVICE_ITEM_T& d : devices) {
                if (d.MAC == wideMac && d.IP == wideIp) found = d;
            }
            return !found.MAC.empty();
        });
        return found;
    }
    // Opens a device as the main window does, and waits for its first report.
    bool Open(const DEVICE_ITEM_T& device) {
        view->ShowDeviceInfo(device);
        view->setVisible(true);
        return Until([&] { return LastReported("edit_ip") == device.IP; });
    }
    int Counter(const std::string& mac, const char* name) const { return Device(mac)["counters"][name]; }

    CTestLab m_lab;
    std::filesystem::path m_dir;
    bool m_started = false;
};

}  // namespace

TEST_F(DeviceInfoViewLabTest, ShowsChangesRebootsAndResetsASimulatedDevice) {
    Json target;
    const Json state = Json::parse(ReadFile(StatePath()));
    for (const Json& d : state["devices"]) {
        if (d["config"]["Config.Network.LAN.Type"] == "0" && !d["silent"].get<bool>() && target.is_null()) target = d;
    }
    ASSERT_FALSE(target.is_null());
    const std::string mac = target["mac"];
    const Json original = target["config"];

    // Open it from the registry the list shows: its current addresses appear.
    const DEVICE_ITEM_T listed = Discover(mac, target["ip"]);
    ASSERT_FALSE(listed.MAC.empty());
    ASSERT_TRUE(Open(listed));
    EXPECT_EQ(Text("edit_ip"), Utf8ToWideString(original["Config.Status.IP"]));
    EXPECT_EQ(Text("edit_gateway"), Utf8ToWideString(original["Config.Status.Gateway"]));
    EXPECT_EQ(Text("edit_subnet_mask"), Utf8ToWideString(original["Config.Status.Netmask"]));
    EXPECT_TRUE(IsSelected(Control<QAbstractButton>("checkbox_dhcp")));
    EXPECT_FALSE(Control("edit_ip")->isEnabled());

    // Static settings typed in, with a wrong password first: nothing changes.
    Click("checkbox_dhcp");
    ASSERT_TRUE(Control("edit_ip")->isEnabled());
    Type("edit_ip", "192.0.2.200");
    Type("edit_gateway", "192.0.2.254");
    Type("edit_subnet_mask", "255.255.255.0");
    Type("edit_primary_dns", "192.0.2.53");
    Type("edit_secondary_dns", "");
    Type("edit_user_name", "admin");
    Type("edit_password", "wrong");
    answers = {IDOK};
    Click("btn_update");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, L"Fennick System");
    EXPECT_EQ(boxes[0].text, L"User or password incorrect.");
    EXPECT_EQ(Device(mac)["config"], original);

    // An invalid gateway is refused before any update is sent.
    Type("edit_password", "s3cret");
    Type("edit_gateway", "192.0.2.256");
    answers = {IDOK};
    Click("btn_update");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].caption, L"Setting Device Error");
    EXPECT_EQ(boxes[1].text, L"Invalid Gateway.");
    EXPECT_TRUE(Control("edit_gateway")->hasFocus() || !host->GetHWND()->isActiveWindow());
    EXPECT_EQ(Counter(mac, "updatesApplied") + Counter(mac, "updatesRefused"), 0);

    // Confirmed: the device holds the static settings, and the view hides.
    Type("edit_gateway", "192.0.2.254");
    answers = {IDYES, IDOK};
    Click("btn_update");
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[2].caption, L"Update");
    EXPECT_EQ(boxes[2].text, L"Are you sure you want to update this device?");
    EXPECT_EQ(boxes[3].caption, L"Result");
    EXPECT_EQ(boxes[3].text, L"Setting device configurations succeeded.");
    EXPECT_FALSE(view->isVisible());
    Json now = Device(mac);
    EXPECT_EQ(now["config"]["Config.Network.LAN.Type"], "2");
    EXPECT_EQ(now["config"]["Config.Network.LAN.StaticIP"], "192.0.2.200");
    EXPECT_EQ(now["config"]["Config.Network.LAN.DefaultGateway"], "192.0.2.254");
    EXPECT_EQ(now["config"]["Config.Network.LAN.PrimaryDNS"], "192.0.2.53");
    EXPECT_EQ(now["config"]["Config.Network.LAN.SecondaryDNS"], "");
    EXPECT_EQ(now["ip"], "192.0.2.200");

    // Opened again from the list at its new address; then back to DHCP.
    const DEVICE_ITEM_T moved = Discover(mac, "192.0.2.200");
    ASSERT_FALSE(moved.MAC.empty());
    ASSERT_TRUE(Open(moved));
    EXPECT_FALSE(IsSelected(Control<QAbstractButton>("checkbox_dhcp")));
    Click("checkbox_dhcp");
    EXPECT_FALSE(Control("edit_ip")->isEnabled());
    answers = {IDYES, IDOK};
    Click("btn_update");
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_EQ(boxes[5].text, L"Setting device configurations succeeded.");
    now = Device(mac);
    EXPECT_EQ(now["config"]["Config.Network.LAN.Type"], "0");
    EXPECT_EQ(now["ip"], original["Config.Status.IP"]);

    // Reboot: nothing is sent after No; after Yes the device reboots.
    const DEVICE_ITEM_T back = Discover(mac, now["ip"]);
    ASSERT_FALSE(back.MAC.empty());
    ASSERT_TRUE(Open(back));
    answers = {IDNO};
    Click("btn_reboot");
    ASSERT_EQ(boxes.size(), 7u);
    EXPECT_EQ(boxes[6].caption, L"Reboot");
    EXPECT_EQ(boxes[6].text, L"Are you sure you want to reboot this device?");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Counter(mac, "reboots"), 0);
    answers = {IDYES, IDOK};
    Click("btn_reboot");
    ASSERT_EQ(boxes.size(), 9u);
    EXPECT_EQ(boxes[8].caption, L"Reboot");
    EXPECT_EQ(boxes[8].text, L"Rebooting device succeeded.");
    EXPECT_TRUE(Until([&] { return Counter(mac, "reboots") == 1; }));
    EXPECT_TRUE(view->isVisible());

    // Reset, once the device is back: No sends nothing, Yes resets it.
    ASSERT_TRUE(Until([&] { return !Device(mac)["rebooting"].get<bool>(); }));
    answers = {IDNO};
    Click("btn_reset");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Counter(mac, "resets"), 0);
    answers = {IDYES, IDOK};
    Click("btn_reset");
    ASSERT_EQ(boxes.size(), 12u);
    EXPECT_EQ(boxes[9].caption, L"Reset");
    EXPECT_EQ(boxes[9].text, L"Are you sure you want to reset this device?");
    EXPECT_EQ(boxes[11].caption, L"Reset");
    EXPECT_EQ(boxes[11].text, L"Reseting device succeeded.");
    EXPECT_TRUE(Until([&] { return Counter(mac, "resets") == 1; }));
    EXPECT_EQ(Counter(mac, "reboots"), 2);  // a reset restarts the device too

    // A device that never answers: the window keeps running its timers while
    // the credentials step waits out its 5 s, covered and busy, and no other
    // action of the view starts meanwhile.
    Json quiet;
    for (const Json& d : state["devices"]) {
        if (d["silent"].get<bool>()) quiet = d;
    }
    ASSERT_FALSE(quiet.is_null());
    const DEVICE_ITEM_T silentDevice = Discover(quiet["mac"], quiet["ip"]);
    ASSERT_FALSE(silentDevice.MAC.empty());
    view->ShowDeviceInfo(silentDevice);
    int ticks = 0;
    bool covered = false, waitCursor = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++ticks;
        covered = covered || !host->GetHWND()->isEnabled();
        waitCursor =
            waitCursor || (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        TNotifyUI click{QStringLiteral("click"), QString(), Control<QAbstractButton>("btn_reset")};
        view->OnBtnResetClicked(click);  // ignored while the reboot runs: no box, nothing sent
    });
    probe.start(100);
    answers = {IDOK};
    Click("btn_reboot");
    probe.stop();
    EXPECT_GT(ticks, 10);
    EXPECT_TRUE(covered);
    EXPECT_TRUE(waitCursor);
    ASSERT_EQ(boxes.size(), 13u);
    EXPECT_EQ(boxes[12].caption, L"Fennick System");
    EXPECT_EQ(boxes[12].text, L"User or password incorrect.");
    EXPECT_TRUE(host->GetHWND()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Another program changing devices on the adapter: the update is refused
    // in a message box naming it, and nothing reaches the device.
    const DEVICE_ITEM_T answering = Discover(mac, Device(mac)["ip"]);
    ASSERT_FALSE(answering.MAC.empty());
    ASSERT_TRUE(Open(answering));
    CAdapterLock other;
    std::string why;
    ASSERT_EQ(other.Take({m_lab.Value("LAB_TOOL_IF")}, "fennickctl", why), CAdapterLock::Result::Taken) << why;
    const int applied = Counter(mac, "updatesApplied") + Counter(mac, "updatesRefused");
    Click("checkbox_dhcp");
    answers = {IDYES, IDOK};
    Click("btn_update");
    ASSERT_EQ(boxes.size(), 15u);
    EXPECT_EQ(boxes[14].caption, L"Fennick System");
    EXPECT_NE(boxes[14].text.find(L"fennickctl (PID " + std::to_wstring(getpid()) +
                                  L") is changing devices on adapter " + Utf8ToWideString(m_lab.Value("LAB_TOOL_IF"))),
              std::wstring::npos)
        << WideToUtf8String(boxes[14].text);
    EXPECT_NE(boxes[14].text.find(L"nothing was sent"), std::wstring::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Counter(mac, "updatesApplied") + Counter(mac, "updatesRefused"), applied);
}
