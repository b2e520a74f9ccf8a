#include "protocol/config_items.h"

#include <cwchar>

#include "shell/text_helpers.h"

namespace {

int WriteFirstEmptySlot(CONFIG_ITEM_LIST list, const std::wstring& item) {
    // An item longer than its slot is refused rather than cut: a cut key or
    // value would configure something other than what was asked.
    if (item.size() >= static_cast<size_t>(CONFIG_ITEM_CHARS)) return -1;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        if (list[i][0] == L'\0') {
            wmemcpy(list[i], item.c_str(), item.size() + 1);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int AddConfigKey(CONFIG_ITEM_LIST list, const wchar_t* key, const wchar_t* value) {
    if (list == nullptr || key == nullptr) return -1;
    return WriteFirstEmptySlot(list, value == nullptr ? std::wstring(key) : FormatText(L"%s=%s", key, value));
}

int AddConfigItem(CONFIG_ITEM_LIST list, const wchar_t* key, const wchar_t* value) {
    if (list == nullptr || key == nullptr || value == nullptr) return -1;
    return WriteFirstEmptySlot(list, FormatText(L"%s=%s", key, value));
}
