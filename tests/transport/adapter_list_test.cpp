/*
 * Tests how adapters are matched to the network settings, how system adapters turn into list
 * entries, and how the settings file is read and written. MatchAdapter and AdapterChosen decide
 * from the Interface and AdapterName settings whether a device is served. AppendAdapterEntries
 * makes one entry per usable address, while ToAdapterItems makes one item per adapter with all of
 * its addresses. The fixture points the module path at a temporary folder, so ReadNetSetting and
 * WriteNetSetting use a private config/SystemSetting.ini. It restores the empty override
 * afterwards.
 */
#include "transport/adapter_list.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "shell/file_helpers.h"
#include "transport/net_settings.h"

namespace {

ETH_DEVICE_T Entry(const wchar_t* name) {
    ETH_DEVICE_T entry{};
    // At most ETH_NAME_CHARS - 1 wide characters are copied, and the zero initialisation supplies
    // the terminator.
    wcsncpy(entry.Name, name, ETH_NAME_CHARS - 1);
    return entry;
}

SYSTEM_ADAPTER_T Adapter(const std::string& name, std::vector<std::string> ips, const std::string& description = "") {
    SYSTEM_ADAPTER_T adapter{};
    adapter.name = name;
    // An empty description falls back to the name, so every test adapter has one.
    adapter.description = description.empty() ? name : description;
    // All test adapters share this MAC, so entries made from one adapter can be compared byte for
    // byte.
    const uint8_t mac[6] = {0x02, 0xAB, 0xCD, 0x00, 0x00, 0x07};
    memcpy(adapter.mac, mac, 6);
    adapter.ips = std::move(ips);
    return adapter;
}

struct MatchCase {
    const wchar_t* device;
    const wchar_t* entry;
    const wchar_t* interfaceSetting;
    const wchar_t* adapterName;
    bool expected;
};

TEST(AdapterListTest, MatchAdapterFollowsTheSettings) {
    // From the cases: an Interface of exactly "All" serves every adapter whatever the name.
    // Otherwise an empty AdapterName serves all, and any other name must equal the device name in
    // full. In every case the device must equal the entry name exactly.
    const MatchCase cases[] = {
        {L"eth0", L"eth0", L"", L"", true},                    // no settings file: every adapter
        {L"eth0", L"eth0", L"All", L"All", true},              // "All" for both
        {L"eth0", L"eth0", L"All", L"eth9", true},             // with "All" the name is not needed
        {L"eth0", L"eth0", L"eth0 (e1000e)", L"eth0", true},   // the chosen adapter
        {L"eth1", L"eth1", L"eth0 (e1000e)", L"eth0", false},  // another adapter than the chosen one
        {L"eth0", L"eth0", L"eth9 (igb)", L"eth9", false},     // the chosen adapter was removed
        {L"eth0", L"eth0", L"all", L"", true},                 // empty name: every device holds it
        {L"eth0", L"eth0", L"all", L"All", false},             // "All" is exact and case-sensitive
        {L"eth1", L"eth0", L"All", L"All", false},             // a device serves its own interface only
        {L"veth0", L"eth0", L"All", L"All", false},            // no partial names...
        {L"eth0.100", L"eth0", L"", L"", false},
        {L"veth0", L"veth0", L"x", L"eth0", false},  // ...in the chosen name either
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " entry " << c.entry);
        EXPECT_EQ(MatchAdapter(c.device, Entry(c.entry), c.interfaceSetting, c.adapterName), c.expected);
        // The adapter list of the command line marks what the transport opens.
        if (c.device == c.entry) {
            // AdapterChosen takes no entry, so it shares the expectation only in cases where
            // device and entry are the same.
            EXPECT_EQ(AdapterChosen(c.device, c.interfaceSetting, c.adapterName), c.expected);
        }
    }
}

TEST(AdapterListTest, OneEntryPerUsableAddressWithNameAndMacRepeated) {
    ETH_DEVICE_LIST list;
    AppendAdapterEntries({Adapter("eth0", {"192.0.2.1", "203.0.113.1"}), Adapter("wlan0", {"0.0.0.0"}),
                          Adapter("eth1", {"198.51.100.9"})},
                         list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0]->Name, L"eth0");
    EXPECT_STREQ(list[0]->IP, L"192.0.2.1");
    EXPECT_STREQ(list[1]->Name, L"eth0");
    EXPECT_STREQ(list[1]->IP, L"203.0.113.1");
    EXPECT_EQ(memcmp(list[0]->MAC, list[1]->MAC, 6), 0);
    EXPECT_EQ(list[1]->MAC[1], 0xAB);
    EXPECT_STREQ(list[2]->Name, L"eth1");
    // Entries are appended without an opened handle.
    for (const auto& entry : list) EXPECT_EQ(entry->pHandle, nullptr);
}

TEST(AdapterListTest, TextsThatDoNotFitLeaveTheirFieldEmpty) {
    ETH_DEVICE_LIST list;
    // A 131-character description fits and a 132-character one does not; a text that does not fit
    // leaves its field empty rather than cut, while name and address are still filled.
    AppendAdapterEntries(
        {Adapter("eth0", {"192.0.2.1"}, std::string(131, 'd')), Adapter("eth1", {"192.0.2.2"}, std::string(132, 'd'))},
        list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::wstring(list[0]->Description).size(), 131u);
    EXPECT_STREQ(list[1]->Description, L"");
    EXPECT_STREQ(list[1]->Name, L"eth1");
}

TEST(AdapterListTest, PlainListKeepsEveryAddressAndOnlyShortDescriptions) {
    const auto items = ToAdapterItems({Adapter("eth0", {"192.0.2.1", "0.0.0.0"}, std::string(63, 'a')),
                                       Adapter("eth1", {"0.0.0.0"}, std::string(64, 'b'))});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(std::wstring(items[0].Description), std::wstring(63, L'a'));
    EXPECT_EQ(items[0].IPs, (std::vector<std::wstring>{L"192.0.2.1", L"0.0.0.0"}));
    EXPECT_STREQ(items[1].Description, L"");
    EXPECT_STREQ(items[1].Name, L"eth1");
    EXPECT_EQ(items[1].IPs, (std::vector<std::wstring>{L"0.0.0.0"}));
}

TEST(AdapterListTest, SystemAdaptersLeaveLoopbackOutAndCarryAnAddressText) {
    // Runs on the host's real adapters: lo and alias names containing ':' must be absent, and each
    // adapter must carry an address and a description; with no adapters nothing is checked.
    for (const auto& adapter : EnumerateSystemAdapters()) {
        EXPECT_NE(adapter.name, "lo");
        EXPECT_EQ(adapter.name.find(':'), std::string::npos);
        EXPECT_FALSE(adapter.ips.empty());
        EXPECT_FALSE(adapter.description.empty());
    }
}

class NetSettingTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs from sharing one settings folder.
        m_dir = std::filesystem::temp_directory_path() / ("fennick-netset-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir / "config");
        // From here on the settings path resolves under m_dir, as the first test below confirms.
        OverrideModulePath(m_dir.wstring());
    }
    void TearDown() override {
        OverrideModulePath(L"");
        std::filesystem::remove_all(m_dir);
    }
    // Each call replaces the settings file that ReadNetSetting reads under the overridden module
    // path.
    void WriteFile(const std::string& text) { std::ofstream(m_dir / "config" / "SystemSetting.ini") << text; }

    std::filesystem::path m_dir;
};

TEST_F(NetSettingTest, MissingFileReadsAsEmpty) {
    // With no file, all three values read as empty strings rather than as an error.
    EXPECT_EQ(GetNetSettingPath(), (m_dir / "config" / "SystemSetting.ini").wstring());
    const NET_SETTING_T setting = ReadNetSetting();
    EXPECT_EQ(setting.Interface, L"");
    EXPECT_EQ(setting.AdapterName, L"");
    EXPECT_EQ(setting.IP, L"");
}

TEST_F(NetSettingTest, ValuesAreReadAndCutAtTheirLongestLength) {
    // Over-long values are cut to 127, 519 and 2047 characters, unlike adapter texts, which are
    // emptied instead.
    WriteFile("[NET_CONN_SETTING]\nInterface=" + std::string(200, 'i') + "\nAdapterName=" + std::string(600, 'a') +
              "\nIP=" + std::string(2100, '1') + "\n");
    NET_SETTING_T setting = ReadNetSetting();
    EXPECT_EQ(setting.Interface, std::wstring(127, L'i'));
    EXPECT_EQ(setting.AdapterName, std::wstring(519, L'a'));
    EXPECT_EQ(setting.IP, std::wstring(2047, L'1'));

    // The fields are Interface, AdapterName and IP in that order, and 0 means the write succeeded;
    // the round trip keeps the non-ASCII separator in the address list.
    ASSERT_EQ(WriteNetSetting({L"All", L"All", L"192.0.2.1、203.0.113.1"}), 0);
    setting = ReadNetSetting();
    EXPECT_EQ(setting.Interface, L"All");
    EXPECT_EQ(setting.AdapterName, L"All");
    EXPECT_EQ(setting.IP, L"192.0.2.1、203.0.113.1");
}

}  // namespace
