#pragma once

#include <string>
#include <vector>

#include "transport/eth_device.h"
#include "transport/net_settings.h"

// What the network adapter dialog decides, without any window: the entries
// of its combo, which one it opens on, the IP list text it shows and what OK
// and Cancel do. The dialog applies these decisions to its controls.

// The entry and the stored value that stand for every adapter.
inline constexpr wchar_t NET_WORK_ALL[] = L"All";
// Between the addresses of an IP list text (U+3001, IDEOGRAPHIC COMMA).
inline constexpr wchar_t NET_WORK_IP_SEPARATOR[] = L"\u3001";

// Longest stored values read when OK and Cancel compare the choice.
constexpr size_t NET_WORK_OK_INTERFACE_MAX_CHARS = 263;
constexpr size_t NET_WORK_OK_ADAPTER_NAME_MAX_CHARS = 511;
constexpr size_t NET_WORK_CANCEL_INTERFACE_MAX_CHARS = 31;

// One combo entry: the text shown and the value kept with it.
struct NET_WORK_ITEM_T {
    std::wstring text;
    std::wstring value;
};

// The dialog as it opens.
struct NET_WORK_FILL_T {
    std::vector<NET_WORK_ITEM_T> items;  // "All", then one entry per adapter in list order
    int selection = 0;
    bool notifySelection = false;  // the selection raises "itemselect" (a stored "All")
    std::wstring ipText;           // the IP label
    bool writeSetting = false;     // a stored "All" is refreshed with the current addresses
    NET_SETTING_T setting;         // what to write when writeSetting
};

// The entry for an adapter: its description, or its name when the
// description is empty (too long to keep), so no entry is blank.
NET_WORK_ITEM_T AdapterEntry(const ADAPTER_ITEM_T& adapter);

// The addresses of combo entry `selection` joined by the separator: every
// adapter's for entry 0, adapter i's for entry i + 1, "" for any other index.
std::wstring BuildIpListText(const std::vector<ADAPTER_ITEM_T>& adapters, int selection);

// Whether `address` is one of the addresses of a stored IP list text. Whole
// addresses are compared, so 192.168.1.1 is not found in "192.168.1.10".
bool IpListHasAddress(const std::wstring& ipList, const std::wstring& address);

// Fills the dialog from the stored settings (read with the usual maximum
// lengths) and the adapter list. With a stored "All" the dialog opens on
// "All"; otherwise on the last adapter one of whose addresses is stored in
// `IP`, or on "All" when none is.
NET_WORK_FILL_T FillNetWork(const NET_SETTING_T& stored, const std::vector<ADAPTER_ITEM_T>& adapters);

enum NET_WORK_DECISION {
    NET_WORK_CLOSE,    // close the dialog, nothing saved
    NET_WORK_CONFIRM,  // ask, then save the choice and restart
    NET_WORK_AS_OK,    // do what OK does
};

// OK: close when the chosen interface and adapter name equal the stored ones
// (exactly), otherwise confirm the change.
NET_WORK_DECISION DecideOk(const NET_SETTING_T& chosen, const std::wstring& storedInterface,
                           const std::wstring& storedAdapterName);
// Cancel: close when an interface has been stored; on a first start (none
// stored) act as OK, so the choice shown is offered for saving.
NET_WORK_DECISION DecideCancel(const std::wstring& storedInterface);
