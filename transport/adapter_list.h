#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/notice.h"
#include "transport/eth_device.h"
#include "transport/frame_port.h"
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

// Whether the settings choose the interface named `name`: "All", no saved
// name, or exactly that name ("eth0" does not choose "veth0").
bool AdapterChosen(const std::wstring& name, const std::wstring& interfaceSetting, const std::wstring& adapterName);

// Whether capture device `captureName` serves adapter entry `entry` under
// the settings: the device must be the entry's interface, and unless
// `interfaceSetting` is "All", the interface named by `adapterName`.
bool MatchAdapter(const std::wstring& captureName, const ETH_DEVICE_T& entry, const std::wstring& interfaceSetting,
                  const std::wstring& adapterName);

// Whether the capture library answers.
bool LoadNpcap(CCaptureLibrary* library);

// Why the transport could not start, as the user is told it. When the
// capture library does not answer, its installer may help; the program
// decides whether to start it (StartCaptureLibraryInstaller) and how to end.
struct NO_ADAPTER_T {
    NOTICE_T notice;
    bool captureLibraryMissing = false;
};

// The capture library does not answer.
NO_ADAPTER_T NoCaptureLibrary();

// Starts Tools-Install/install-pcap.sh beside the program without waiting
// for it: it runs on (it may ask for a password in its own window) while the
// program ends.
void StartCaptureLibraryInstaller();

// A capture device that could not be opened, with the library's reason.
struct ADAPTER_OPEN_FAILURE_T {
    std::wstring name;
    OpenResult result;
    std::wstring error;
};

// What the user is told when no adapter could be used: the rights remedy
// when the process may not capture (or the library said so), the interfaces
// that are down, the library's reason for each other failure, or, when no
// adapter was even tried, that none with an IPv4 address fits the choice.
std::wstring DescribeNoUsableAdapter(const std::vector<ADAPTER_OPEN_FAILURE_T>& failures, bool mayCapture,
                                     const std::wstring& savedAdapterName);

// The library answers but no adapter can be used, for the reason `text`
// (its installer would not help).
NO_ADAPTER_T NoUsableAdapter(const std::wstring& text);

// The six MAC bytes as twelve upper-case hexadecimal digits (the program's
// spelling, MacAddress::ToText); a sender's provisional device key.
std::wstring MacToText(const uint8_t mac[6]);
