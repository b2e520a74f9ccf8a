#pragma once

// The configuration item list carried by configuration messages:
// 32 slots of 96 wide characters; a slot is empty when it starts with the terminator.
constexpr int CONFIG_ITEM_COUNT = 32;
constexpr int CONFIG_ITEM_CHARS = 96;
using CONFIG_ITEM_LIST = wchar_t[CONFIG_ITEM_COUNT][CONFIG_ITEM_CHARS];

// "%s=%s", or the key alone for a null value, into the first empty slot.
// -1 for a null list or key, when all slots are used, or when the item does not fit a slot.
int AddConfigKey(CONFIG_ITEM_LIST list, const wchar_t* key, const wchar_t* value);
// "%s=%s" into the first empty slot; -1 also for a null value.
int AddConfigItem(CONFIG_ITEM_LIST list, const wchar_t* key, const wchar_t* value);
