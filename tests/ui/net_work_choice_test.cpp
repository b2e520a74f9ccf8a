/*
 * Tests the helpers of the network adapter choice. A stored setting and a list of adapters become
 * the entries to show (All first, then one per adapter), the entry to select, the address text,
 * and whether to announce the selection and rewrite the setting. Further checks cover joining and
 * searching address lists with the separator seen in the expected strings, the entry text for an
 * adapter without a description, and how Ok and Cancel are decided.
 */
#include "ui/windows/adapter/net_work_choice.h"

#include "shell/text_helpers.h"

#include <gtest/gtest.h>

namespace {

// Starts zero-initialised, then copies the texts into the fixed arrays, bounded by their character
// counts.
ADAPTER_ITEM_T Adapter(const wchar_t* name, const wchar_t* description, std::vector<std::wstring> ips) {
    ADAPTER_ITEM_T adapter{};
    CopyText(adapter.Name, ADAPTER_NAME_CHARS, name);
    CopyText(adapter.Description, ADAPTER_DESCRIPTION_CHARS, description);
    adapter.IPs = std::move(ips);
    return adapter;
}

const std::vector<ADAPTER_ITEM_T> kTwoAdapters = {
    Adapter(L"eth0", L"eth0 (e1000e)", {L"192.168.1.1"}),
    Adapter(L"eth1", L"eth1 (igb)", {L"192.168.1.10", L"10.0.0.2"}),
};

TEST(NetWorkChoiceTest, FillChoosesTheEntryAndTheAddressesToShow) {
    struct CASE_T {
        const char* what;
        NET_SETTING_T stored;
        std::vector<ADAPTER_ITEM_T> adapters;
        int selection;
        bool notify;
        std::wstring ipText;
        bool write;
    } cases[] = {
        {"a stored address picks its adapter by the whole address",
         {L"eth1 (igb)", L"eth1", L"192.168.1.10\u300110.0.0.2"},
         kTwoAdapters,
         2,
         false,
         L"192.168.1.10\u300110.0.0.2",
         false},
        {"an address that only starts the stored one does not pick its adapter",
         {L"eth9", L"eth9", L"192.168.1.10"},
         {Adapter(L"eth0", L"eth0 (e1000e)", {L"192.168.1.1"})},
         0,
         false,
         L"192.168.1.1",
         false},
        {"the last matching adapter wins",
         {L"x", L"x", L"10.0.0.9\u3001192.168.1.1"},
         {Adapter(L"eth0", L"a", {L"192.168.1.1"}), Adapter(L"eth1", L"b", {L"10.0.0.9"})},
         2,
         false,
         L"10.0.0.9",
         false},
        {"no match opens on All with every address",
         {L"", L"", L"172.16.0.1"},
         kTwoAdapters,
         0,
         false,
         L"192.168.1.1\u3001192.168.1.10\u300110.0.0.2",
         false},
        {"a stored All opens on All and rewrites the keys",
         {L"All", L"All", L"old"},
         kTwoAdapters,
         0,
         true,
         L"192.168.1.1\u3001192.168.1.10\u300110.0.0.2",
         true},
        {"a stored All without adapters writes nothing", {L"All", L"All", L""}, {}, 0, true, L"", false},
    };
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(c.what);
        // Case by case: an adapter is picked only when one of its whole addresses is in the stored
        // list; when several match, the last one wins, giving 2. No match opens on All with every
        // address, and a stored All is announced but is rewritten only when there are adapters.
        const NET_WORK_FILL_T fill = FillNetWork(c.stored, c.adapters);
        // Entry 0 is All, so adapter i sits at entry i + 1 and a selection of 2 means the second
        // adapter.
        ASSERT_EQ(fill.items.size(), c.adapters.size() + 1);
        EXPECT_EQ(fill.items[0].text, L"All");
        EXPECT_EQ(fill.items[0].value, L"All");
        for (size_t i = 0; i < c.adapters.size(); ++i) {
            EXPECT_EQ(fill.items[i + 1].text, c.adapters[i].Description);
            EXPECT_EQ(fill.items[i + 1].value, c.adapters[i].Name);
        }
        EXPECT_EQ(fill.selection, c.selection);
        EXPECT_EQ(fill.notifySelection, c.notify);
        EXPECT_EQ(fill.ipText, c.ipText);
        // Only the stored-All case with adapters asks to write the setting, and the new setting
        // then holds All with every address joined.
        EXPECT_EQ(fill.writeSetting, c.write);
        if (c.write) {
            EXPECT_EQ(fill.setting.Interface, L"All");
            EXPECT_EQ(fill.setting.AdapterName, L"All");
            EXPECT_EQ(fill.setting.IP, c.ipText);
        }
    }
}

TEST(NetWorkChoiceTest, IpListTextAndWholeAddressSearch) {
    // Selection 0 joins every adapter's addresses in adapter order.
    EXPECT_EQ(BuildIpListText({Adapter(L"a", L"a", {L"10.0.0.1"}), Adapter(L"b", L"b", {L"10.0.0.2"})}, 0),
              L"10.0.0.1\u300110.0.0.2");
    EXPECT_EQ(BuildIpListText(kTwoAdapters, 2), L"192.168.1.10\u300110.0.0.2");
    // 3 is past the last adapter and -1 is before All; both give empty text.
    EXPECT_EQ(BuildIpListText(kTwoAdapters, 3), L"");
    EXPECT_EQ(BuildIpListText(kTwoAdapters, -1), L"");

    EXPECT_TRUE(IpListHasAddress(L"192.168.1.10", L"192.168.1.10"));
    EXPECT_TRUE(IpListHasAddress(L"10.0.0.1\u3001192.168.1.1", L"192.168.1.1"));
    EXPECT_FALSE(IpListHasAddress(L"192.168.1.10", L"192.168.1.1"));
    // Addresses match only whole, so neither a prefix nor a suffix counts.
    EXPECT_FALSE(IpListHasAddress(L"192.168.1.1", L"92.168.1.1"));
    // An empty list holds no address, not even the empty one.
    EXPECT_FALSE(IpListHasAddress(L"", L""));
}

TEST(NetWorkChoiceTest, AnAdapterWithoutDescriptionShowsItsName) {
    // With an empty description, the name is used for the text as well as the value.
    const NET_WORK_ITEM_T item = AdapterEntry(Adapter(L"enp0s31f6", L"", {L"0.0.0.0"}));
    EXPECT_EQ(item.text, L"enp0s31f6");
    EXPECT_EQ(item.value, L"enp0s31f6");
}

TEST(NetWorkChoiceTest, OkClosesOnlyWithoutAChangeAndCancelAsksOnAFirstStart) {
    const NET_SETTING_T chosen{L"eth0 (e1000e)", L"eth0", L"192.168.1.1"};
    // Ok closes directly only when both the description and the name equal the chosen setting; any
    // difference, including an empty pair, asks for confirmation.
    EXPECT_EQ(DecideOk(chosen, L"eth0 (e1000e)", L"eth0"), NET_WORK_CLOSE);
    EXPECT_EQ(DecideOk(chosen, L"eth0 (e1000e)", L"eth1"), NET_WORK_CONFIRM);
    EXPECT_EQ(DecideOk(chosen, L"All", L"eth0"), NET_WORK_CONFIRM);
    EXPECT_EQ(DecideOk(chosen, L"", L""), NET_WORK_CONFIRM);

    EXPECT_EQ(DecideCancel(L"eth0 (e1000e)"), NET_WORK_CLOSE);
    // With no stored interface, Cancel is decided as Ok.
    EXPECT_EQ(DecideCancel(L""), NET_WORK_AS_OK);
}

}  // namespace
