/*
 * Tests the settings command helpers, judged by their outputs. They choose LAN or WLAN request
 * keys from whether a device's work MAC equals its MAC, and validate the five address fields in
 * order, reporting the first failure. They also build update items for DHCP or static mode, and
 * parse a device's key=value report into settings. Slots and Fill turn the fixed-size item lists
 * and field arrays into vectors and literal lists, so each case compares as plain text.
 */
#include "controller/commands/device_settings.h"

#include <gtest/gtest.h>

namespace {

// WIRED has a work MAC equal to its MAC and WIRELESS has a different one; the tests expect LAN
// keys for the first and WLAN keys for the second.
const DEVICE_ITEM_T WIRED{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"", L"", L""};
const DEVICE_ITEM_T WIRELESS{L"192.0.2.11", L"02AA00000002", L"02BB00000002", L"", L"", L""};

// Stops at CONFIG_ITEM_COUNT or at the first empty slot, whichever comes first. A list with six
// filled slots and then an empty one gives exactly six strings, so leftovers past the first empty
// slot never reach the comparison.
std::vector<std::wstring> Slots(const CONFIG_ITEM_LIST items) {
    std::vector<std::wstring> out;
    for (int i = 0; i < CONFIG_ITEM_COUNT && items[i][0] != L'\0'; ++i) out.emplace_back(items[i]);
    return out;
}

// Writes the texts to fields from index 0 in order. Callers pass five, one per field: IP, gateway,
// mask, primary DNS, secondary DNS.
void Fill(ADDRESS_INPUT_T fields[FIELD_COUNT], std::initializer_list<const wchar_t*> texts) {
    int i = 0;
    for (const wchar_t* t : texts) fields[i++].text = t;
}

}  // namespace

TEST(DeviceSettingsTest, InterfaceRuleChoosesLanOrWlanKeys) {
    CONFIG_ITEM_LIST keys;
    BuildRequestKeyList(WIRED, keys);
    EXPECT_EQ(Slots(keys), (std::vector<std::wstring>{L"Config.Network.LAN.Type", L"Config.Status.IP",
                                                      L"Config.Status.Gateway", L"Config.Status.Netmask",
                                                      L"Config.Status.PrimaryDNS", L"Config.Status.SecondaryDNS"}));
    // The same array is filled again; the check on slot 0 shows the second call overwrites the
    // first call's LAN type key.
    BuildRequestKeyList(WIRELESS, keys);
    EXPECT_EQ(Slots(keys)[0], L"Config.Network.WLAN.Type");
    DEVICE_ITEM_T caseOnly = WIRED;
    caseOnly.WorkMAC = L"02aa00000001";  // compared exactly
    EXPECT_FALSE(UsesWiredInterface(caseOnly));
}

// Each case expects the message of the first invalid field in field order, or an empty message
// when all pass. The first case shows an empty secondary DNS is accepted, while an empty gateway
// or primary DNS is refused.
TEST(DeviceSettingsTest, CheckInputValidStopsAtTheFirstInvalidEnabledField) {
    struct Case {
        std::initializer_list<const wchar_t*> texts;
        const wchar_t* message;
    } cases[] = {
        {{L"1.2.3.4", L"192.0.2.1", L"255.255.255.0", L"192.0.2.1", L""}, L""},
        // Leading zeros are refused: a device may read "010" as octal.
        {{L"010.1.1.1", L"192.168.1.1", L"255.255.255.0", L"8.8.8.8", L"8.8.4.4"}, L"Invalid IP Address."},
        {{L"10.1.1.1", L"0192.168.1.1", L"255.255.255.0", L"8.8.8.8", L"8.8.4.4"}, L"Invalid Gateway."},
        {{L"10.1.1.1", L"10.1.1.2", L"255.255.255.0", L"8.8.8.8", L"8.8.4.04"}, L"Invalid Secondary DNS."},
        {{L"Obtaining lP address...", L"x", L"x", L"x", L"x"}, L"Invalid IP Address."},
        {{L"192.168.1", L"", L"", L"", L""}, L"Invalid IP Address."},
        {{L"192.168.1.1a", L"", L"", L"", L""}, L"Invalid IP Address."},
        {{L"0001.0002.0003.0004", L"1.2.3.1", L"255.0.0.0", L"1.1.1.1", L""}, L"Invalid IP Address."},
        {{L"1.2.3.4", L"", L"255.0.0.0", L"1.1.1.1", L""}, L"Invalid Gateway."},
        {{L"1.2.3.4", L"1.2.3.1", L"255.255.255.256", L"1.1.1.1", L""}, L"Invalid Subnet Mask."},
        {{L"1.2.3.4", L"1.2.3.1", L"255.0.0.0", L"", L""}, L"Invalid Primary DNS."},
        {{L"1.2.3.4", L"1.2.3.1", L"255.0.0.0", L"1.1.1.1", L"1.2.3"}, L"Invalid Secondary DNS."},
        {{L"0000000001.2.3.4", L"1.2.3.1", L"255.0.0.0", L"1.1.1.1", L""}, L"Invalid IP Address."},
    };
    // The case's IP text is streamed on failure so the failing row can be told apart.
    for (const Case& c : cases) {
        ADDRESS_INPUT_T fields[FIELD_COUNT];
        Fill(fields, c.texts);
        EXPECT_EQ(CheckInputValid(fields), c.message) << c.texts.begin()[0];
    }
    // A 33-character text fails on its length alone; disabled and missing fields are not checked.
    ADDRESS_INPUT_T fields[FIELD_COUNT];
    Fill(fields, {L"1.2.3.4", L"1.2.3.1", L"255.0.0.0", L"1.1.1.1", L"0000000000000000000000001.1.1.1"});
    // Pins the length so the text set next is known to be exactly one character longer.
    EXPECT_EQ(fields[FIELD_DNS2].text.size(), 31u);
    fields[FIELD_DNS2].text = L"00000000000000000000000001.1.1.1";
    EXPECT_EQ(CheckInputValid(fields), L"Invalid Secondary DNS.");
    // With every field disabled nothing is checked, so the invalid secondary DNS left from above
    // yields no message.
    for (ADDRESS_INPUT_T& f : fields) f.enabled = false;
    EXPECT_EQ(CheckInputValid(fields), L"");
    fields[FIELD_IP] = {L"bad", false, true};
    EXPECT_EQ(CheckInputValid(fields), L"");
}

// DHCP writes only the type key with value 0. Static writes type 2 and then one key per field in
// field order, and keeps an empty secondary DNS as an empty value rather than dropping it. The
// items array is reused across calls.
TEST(DeviceSettingsTest, UpdateItemsForDhcpAndStaticModes) {
    ADDRESS_INPUT_T fields[FIELD_COUNT];
    Fill(fields, {L"192.0.2.50", L"192.0.2.1", L"255.255.255.0", L"192.0.2.1", L""});
    CONFIG_ITEM_LIST items;
    ASSERT_EQ(BuildUpdateItems(WIRED, true, fields, items), 0);
    EXPECT_EQ(Slots(items), (std::vector<std::wstring>{L"Config.Network.LAN.Type=0"}));
    ASSERT_EQ(BuildUpdateItems(WIRELESS, false, fields, items), 0);
    EXPECT_EQ(Slots(items),
              (std::vector<std::wstring>{
                  L"Config.Network.WLAN.Type=2", L"Config.Network.WLAN.StaticIP=192.0.2.50",
                  L"Config.Network.WLAN.DefaultGateway=192.0.2.1", L"Config.Network.WLAN.SubnetMask=255.255.255.0",
                  L"Config.Network.WLAN.PrimaryDNS=192.0.2.1", L"Config.Network.WLAN.SecondaryDNS="}));
    fields[FIELD_GATEWAY].text = std::wstring(80, L'1');  // would not fit a slot: refused, not cut
    // -1 is returned instead of a truncated item.
    EXPECT_EQ(BuildUpdateItems(WIRED, false, fields, items), -1);
}

// An item needs a non-empty key and a non-empty value: "novalue", "=orphan" and "=k=v" are
// dropped, as is the empty SecondaryDNS value. The value ends at the second '=' ("a=b=c" gives b),
// and a repeated key keeps its last value.
TEST(DeviceSettingsTest, ReportItemsNeedAKeyAndAValue) {
    const auto report = ParseReportItems({L"Config.Status.IP=192.0.2.10", L"Config.Status.SecondaryDNS=", L"novalue",
                                          L"=orphan", L"=k=v", L"a=b=c", L"Config.Status.IP=192.0.2.11"});
    EXPECT_EQ(report, (std::map<std::wstring, std::wstring>{{L"Config.Status.IP", L"192.0.2.11"}, {L"a", L"b"}}));

    // With both type keys present the LAN type decides, so type 2 means not DHCP. A lone WLAN type
    // 0 means DHCP, an empty report leaves typeValue empty, and a status gateway lands in
    // FIELD_GATEWAY.
    const NETWORK_SETTINGS_T both = SettingsFromReport({{L"Config.Network.LAN.Type", L"2"},
                                                        {L"Config.Network.WLAN.Type", L"0"},
                                                        {L"Config.Status.Gateway", L"192.0.2.1"}});
    EXPECT_FALSE(both.dhcp);  // the LAN key wins
    EXPECT_EQ(both.values[FIELD_GATEWAY], L"192.0.2.1");
    EXPECT_TRUE(SettingsFromReport({{L"Config.Network.WLAN.Type", L"0"}}).dhcp);
    EXPECT_EQ(SettingsFromReport({}).typeValue, L"");
}
