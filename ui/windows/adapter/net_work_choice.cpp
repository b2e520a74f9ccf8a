/*
 * Turns the stored network setting and the adapter list into what the adapter dialog shows and
 * does, without touching any window: combo entries, the opening selection, the IP label text and
 * the OK and Cancel outcomes. Combo index 0 is always "All" and index i + 1 is adapter i, a
 * mapping that FillNetWork, BuildIpListText and the dialog all rely on. An IP list text is
 * addresses joined by NET_WORK_IP_SEPARATOR; AppendAddresses builds it and IpListHasAddress
 * searches it after trimming spaces and tabs.
 */
#include "ui/windows/adapter/net_work_choice.h"

#include "shell/text_helpers.h"

namespace {

std::wstring TrimSpaces(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return L"";
    const size_t last = text.find_last_not_of(L" \t");
    return text.substr(first, last - first + 1);
}

// The separator goes before an address only when text already holds something, so the list never
// starts with one and stays joined across adapters; an adapter with no IPs adds nothing.
void AppendAddresses(const ADAPTER_ITEM_T& adapter, std::wstring& text) {
    for (const std::wstring& ip : adapter.IPs) {
        if (!text.empty()) text += NET_WORK_IP_SEPARATOR;
        text += ip;
    }
}

}  // namespace

NET_WORK_ITEM_T AdapterEntry(const ADAPTER_ITEM_T& adapter) {
    NET_WORK_ITEM_T item;
    item.value = adapter.Name;
    item.text = adapter.Description[0] != L'\0' ? std::wstring(adapter.Description) : item.value;
    return item;
}

std::wstring BuildIpListText(const std::vector<ADAPTER_ITEM_T>& adapters, int selection) {
    std::wstring text;
    if (selection == 0) {
        for (const ADAPTER_ITEM_T& adapter : adapters) AppendAddresses(adapter, text);
    } else if (selection > 0 && static_cast<size_t>(selection) <= adapters.size()) {
        AppendAddresses(adapters[static_cast<size_t>(selection) - 1], text);
    }
    return text;
}

bool IpListHasAddress(const std::wstring& ipList, const std::wstring& address) {
    const std::wstring wanted = TrimSpaces(address);
    // A blank address never matches, so an adapter's empty address cannot select it.
    if (wanted.empty()) return false;
    for (const std::wstring& part : SplitText(ipList, NET_WORK_IP_SEPARATOR)) {
        if (TrimSpaces(part) == wanted) return true;
    }
    return false;
}

NET_WORK_FILL_T FillNetWork(const NET_SETTING_T& stored, const std::vector<ADAPTER_ITEM_T>& adapters) {
    NET_WORK_FILL_T fill;
    // "All" goes first, which shifts each adapter to its index plus one.
    fill.items.push_back({NET_WORK_ALL, NET_WORK_ALL});
    for (const ADAPTER_ITEM_T& adapter : adapters) fill.items.push_back(AdapterEntry(adapter));

    if (stored.Interface == NET_WORK_ALL) {
        fill.selection = 0;
        fill.notifySelection = true;
        fill.ipText = BuildIpListText(adapters, 0);
        // With no adapters nothing is written, so a stored "All" is not overwritten with an empty
        // IP list.
        if (!adapters.empty()) {
            fill.writeSetting = true;
            fill.setting = {NET_WORK_ALL, NET_WORK_ALL, fill.ipText};
        }
        return fill;
    }

    // The scan continues past a match, so the last matching adapter wins; -1 means no adapter
    // matched.
    int matched = -1;
    for (size_t i = 0; i < adapters.size(); ++i) {
        for (const std::wstring& ip : adapters[i].IPs) {
            // A later adapter that matches as well wins.
            if (IpListHasAddress(stored.IP, ip)) {
                matched = static_cast<int>(i);
                break;
            }
        }
    }
    // A match on adapter 1 opens entry 2; no match gives 0, "All", but unlike a stored "All"
    // raises no selection event and writes nothing.
    fill.selection = matched + 1;
    fill.ipText = BuildIpListText(adapters, fill.selection);
    return fill;
}

NET_WORK_DECISION DecideOk(const NET_SETTING_T& chosen, const std::wstring& storedInterface,
                           const std::wstring& storedAdapterName) {
    // Plain wstring equality, so a difference in case or spaces counts as a change.
    if (chosen.Interface == storedInterface && chosen.AdapterName == storedAdapterName) return NET_WORK_CLOSE;
    return NET_WORK_CONFIRM;
}

NET_WORK_DECISION DecideCancel(const std::wstring& storedInterface) {
    // An empty stored interface marks a first start, where Cancel behaves like OK.
    return storedInterface.empty() ? NET_WORK_AS_OK : NET_WORK_CLOSE;
}
