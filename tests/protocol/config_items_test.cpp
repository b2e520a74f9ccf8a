/*
 * Tests AddConfigKey and AddConfigItem, which write a bare key or a "key=value" entry into the
 * first empty slot of a fixed CONFIG_ITEM_LIST. They return 0 on success, or -1 with nothing
 * written when an argument is null, the entry is too long for a slot, or no slot is free.
 */
#include "protocol/config_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Value-initialising the array zeroes every slot, so each starts as an empty string, which is what
// marks a slot as free.
struct ItemList {
    CONFIG_ITEM_LIST slots{};
};

}  // namespace

TEST(ConfigItemsTest, WritesFirstEmptySlotEvenWithUsedSlotsBehind) {
    ItemList list;
    wcscpy(list.slots[0], L"used");
    wcscpy(list.slots[2], L"also used");
    // A null value writes the key alone. Slot 1 is chosen because it is the first empty slot, even
    // though slot 2 behind it is used.
    EXPECT_EQ(AddConfigKey(list.slots, L"Config.Status.IP", nullptr), 0);
    EXPECT_STREQ(list.slots[1], L"Config.Status.IP");
    EXPECT_EQ(AddConfigItem(list.slots, L"Config.Network.LAN.Type", L"DHCP"), 0);
    EXPECT_STREQ(list.slots[3], L"Config.Network.LAN.Type=DHCP");
    EXPECT_STREQ(list.slots[2], L"also used");
}

TEST(ConfigItemsTest, RefusesNullArgumentsFullListsAndOverlongItems) {
    ItemList list;
    // Unlike AddConfigKey, AddConfigItem needs a value, so a null one is refused.
    EXPECT_EQ(AddConfigItem(list.slots, L"Config.Status.IP", nullptr), -1);
    EXPECT_STREQ(list.slots[0], L"");
    EXPECT_EQ(AddConfigKey(nullptr, L"k", nullptr), -1);
    EXPECT_EQ(AddConfigKey(list.slots, nullptr, nullptr), -1);

    // 95 characters fit a slot with the terminator; 96 do not, and nothing is written.
    const std::wstring fits(95, L'k');
    const std::wstring tooLong(96, L'k');
    EXPECT_EQ(AddConfigKey(list.slots, tooLong.c_str(), nullptr), -1);
    EXPECT_STREQ(list.slots[0], L"");
    EXPECT_EQ(AddConfigKey(list.slots, fits.c_str(), nullptr), 0);
    EXPECT_EQ(std::wstring(list.slots[0]), fits);

    // Slot 0 already holds the 95-character key, so CONFIG_ITEM_COUNT - 1 more entries fill every
    // slot.
    for (int i = 1; i < CONFIG_ITEM_COUNT; ++i) ASSERT_EQ(AddConfigItem(list.slots, L"k", L"v"), 0);
    EXPECT_EQ(AddConfigKey(list.slots, L"k", nullptr), -1);
    EXPECT_EQ(AddConfigItem(list.slots, L"k", L"v"), -1);
}
