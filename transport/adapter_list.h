#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/eth_device.h"
#include "transport/net_settings.h"

class CCaptureLibrary;

// One network interface as the system reports it (loopback left out).
struct SYSTEM_ADAPTER_T {
    std::string name;         // "eth0"; an address labelled "eth0:1" belongs here
    std::string description;  // readable text from /sys/class/net, else the name
    uint8_t mac[6];
    std::vector<std::string> ips;  // IPv4 texts in the system's order; "0.0.0.0" when it has none
};

using ETH_DEVICE_LIST = std::vector<std::unique_ptr<ETH_DEVICE_T>>;

// The system's interfaces from getifaddrs, in the system's order.
std::vector<SYSTEM_ADAPTER_T> EnumerateSystemAdapters();

// Reads the settings into `setting` and appends one entry per usable IPv4
// address of every system adapter to `list`.
void BuildAdapterList(ETH_DEVICE_LIST& list, NET_SETTING_T& setting);
// The entry-building step of BuildAdapterList over a given adapter list.
void AppendAdapterEntries(const std::vector<SYSTEM_ADAPTER_T>& adapters, ETH_DEVICE_LIST& list);

// The plain adapter list for the windows.
std::vector<ADAPTER_ITEM_T> GetAdapterList();
std::vector<ADAPTER_ITEM_T> ToAdapterItems(const std::vector<SYSTEM_ADAPTER_T>& adapters);

// Whether capture device `captureName` serves adapter entry `entry` under
// the settings: the device must be the entry's interface, and unless
// `interfaceSetting` is "All", the interface named by `adapterName`.
bool MatchAdapter(const std::wstring& captureName, const ETH_DEVICE_T& entry, const std::wstring& interfaceSetting,
                  const std::wstring& adapterName);

// Whether the capture library answers.
bool LoadNpcap(CCaptureLibrary* library);

// Tells the user, runs Tools-Install/install-pcap.sh beside the program and
// ends the process with code 0.
[[noreturn]] void NoAdapterExit();

// The six MAC bytes as twelve upper-case hexadecimal digits.
std::wstring MacToText(const uint8_t mac[6]);
