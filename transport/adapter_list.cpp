/*
 * Lists the machine's network interfaces and turns them into capture device entries, settings
 * items and messages for the user. EnumerateSystemAdapters reads getifaddrs once, gathers each
 * interface's MAC and IPv4 addresses under its base name and describes it from sysfs.
 * AppendAdapterEntries makes one device entry per real IPv4 address, while ToAdapterItems makes
 * one item per interface. MatchAdapter and AdapterChosen decide whether a capture device is used
 * under the saved interface setting, and DescribeNoUsableAdapter chooses the text shown when none
 * could be opened.
 */
#include "transport/adapter_list.h"

#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include "shell/capture_rights.h"
#include "shell/cmd_operate.h"
#include "shell/file_helpers.h"
#include "shell/log.h"
#include "shell/mac_address.h"
#include "shell/text_helpers.h"
#include "transport/frame_port.h"

namespace {

// Origin text that starts every log line of AppendAdapterEntries.
constexpr const wchar_t* ORIGIN_INIT = L"CMacProtoControl::Init";
// Placeholder IP for an interface without IPv4; AppendAdapterEntries makes no entry for it,
// ToAdapterItems keeps it.
constexpr const char* NO_ADDRESS = "0.0.0.0";

// "eth0 (e1000e)" from the driver, "br0 (bridge)" from the device type, else the name.
std::string DescribeInterface(const std::string& name) {
    const std::string base = "/sys/class/net/" + name;
    char target[512] = {};
    // readlink does not end the text with a zero, so only length bytes are used; one byte is kept
    // free.
    const ssize_t length = readlink((base + "/device/driver").c_str(), target, sizeof target - 1);
    if (length > 0) {
        const std::string driver(target, static_cast<size_t>(length));
        const size_t slash = driver.rfind('/');
        // A link to "../../../bus/pci/drivers/e1000e" gives "eth0 (e1000e)".
        return name + " (" + driver.substr(slash == std::string::npos ? 0 : slash + 1) + ")";
    }
    // Interfaces without a driver link, such as bridges, fall back to the DEVTYPE line.
    std::ifstream uevent(base + "/uevent");
    std::string line;
    while (std::getline(uevent, line)) {
        // The size check skips an empty "DEVTYPE=" value.
        if (line.rfind("DEVTYPE=", 0) == 0 && line.size() > 8) return name + " (" + line.substr(8) + ")";
    }
    return name;
}

// The returned pointer is valid only until the next push_back into adapters;
// EnumerateSystemAdapters uses it before calling again.
SYSTEM_ADAPTER_T* FindOrAdd(std::vector<SYSTEM_ADAPTER_T>& adapters, const std::string& name) {
    for (auto& adapter : adapters) {
        if (adapter.name == name) return &adapter;
    }
    SYSTEM_ADAPTER_T adapter{};
    adapter.name = name;
    adapters.push_back(adapter);
    return &adapters.back();
}

// A device name "holds" a settings text when the text names it: on Linux a
// capture device's name is the interface name itself, so a text must match it
// whole ("eth0" must not select "veth0" or "eth0.100"). An empty text is held
// by every name.
bool NameHolds(const std::wstring& deviceName, const std::wstring& text) { return text.empty() || deviceName == text; }

std::string ShellQuote(const std::string& text) {
    // Wraps in single quotes and writes each quote as '\'', so it's becomes 'it'\''s' and the
    // shell passes the text as one word.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::wstring MacToText(const uint8_t mac[6]) { return MacAddress::FromBytes(mac).ToText(); }

std::vector<SYSTEM_ADAPTER_T> EnumerateSystemAdapters() {
    std::vector<SYSTEM_ADAPTER_T> adapters;
    ifaddrs* list = nullptr;
    // Failure gives an empty list.
    if (getifaddrs(&list) != 0) return adapters;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_PACKET && family != AF_INET) continue;
        std::string name = entry->ifa_name;
        const size_t colon = name.find(':');  // address label "eth0:1"
        if (colon != std::string::npos) name.resize(colon);
        SYSTEM_ADAPTER_T* adapter = FindOrAdd(adapters, name);
        if (family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // Only 6-byte link addresses are copied; otherwise the MAC stays zero from the
            // value-initialised adapter.
            if (link->sll_halen == 6) memcpy(adapter->mac, link->sll_addr, 6);
        } else {
            const auto* inet = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &inet->sin_addr, text, sizeof text) != nullptr) adapter->ips.push_back(text);
        }
    }
    freeifaddrs(list);
    // Every adapter leaves with at least one IP text and a description.
    for (auto& adapter : adapters) {
        if (adapter.ips.empty()) adapter.ips.push_back(NO_ADDRESS);
        adapter.description = DescribeInterface(adapter.name);
    }
    return adapters;
}

void AppendAdapterEntries(const std::vector<SYSTEM_ADAPTER_T>& adapters, ETH_DEVICE_LIST& list) {
    for (const auto& adapter : adapters) {
        const std::wstring name = Utf8ToWideString(adapter.name);
        const std::wstring description = Utf8ToWideString(adapter.description);
        const std::wstring mac = MacToText(adapter.mac);
        const std::wstring first = Utf8ToWideString(adapter.ips.empty() ? NO_ADDRESS : adapter.ips.front());
        LogInfo(L"%s: Find Adapter Name=%s, IP=%s, MAC=%s, Description:%s", ORIGIN_INIT, name.c_str(), first.c_str(),
                mac.c_str(), description.c_str());
        int count = 1;
        for (const auto& ipText : adapter.ips) {
            if (ipText == NO_ADDRESS) continue;
            const std::wstring ip = Utf8ToWideString(ipText);
            LogInfo(L"%s: 找到适配器[%d] Name=%s, IP=%s, MAC=%s, Description:%s", ORIGIN_INIT, count, name.c_str(),
                    ip.c_str(), mac.c_str(), description.c_str());
            ++count;
            auto device = std::make_unique<ETH_DEVICE_T>();
            *device = ETH_DEVICE_T{};
            // A text that does not fit its field leaves the field empty.
            CopyText(device->Name, ETH_NAME_CHARS, name.c_str());
            CopyText(device->Description, ETH_DESCRIPTION_CHARS, description.c_str());
            CopyText(device->IP, ETH_IP_CHARS, ip.c_str());
            memcpy(device->MAC, adapter.mac, 6);
            // Entries are built unopened, with no handle.
            device->pHandle = nullptr;
            list.push_back(std::move(device));
        }
    }
}

void BuildAdapterList(ETH_DEVICE_LIST& list, NET_SETTING_T& setting) {
    // The setting is overwritten, while the list is appended to, not cleared.
    setting = ReadNetSetting();
    AppendAdapterEntries(EnumerateSystemAdapters(), list);
}

std::vector<ADAPTER_ITEM_T> ToAdapterItems(const std::vector<SYSTEM_ADAPTER_T>& adapters) {
    std::vector<ADAPTER_ITEM_T> items;
    for (const auto& adapter : adapters) {
        ADAPTER_ITEM_T item{};
        CopyText(item.Description, ADAPTER_DESCRIPTION_CHARS, Utf8ToWideString(adapter.description).c_str());
        CopyText(item.Name, ADAPTER_NAME_CHARS, Utf8ToWideString(adapter.name).c_str());
        for (const auto& ip : adapter.ips) item.IPs.push_back(Utf8ToWideString(ip));
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<ADAPTER_ITEM_T> GetAdapterList() { return ToAdapterItems(EnumerateSystemAdapters()); }

bool AdapterChosen(const std::wstring& name, const std::wstring& interfaceSetting, const std::wstring& adapterName) {
    // "All" chooses every device; otherwise the saved adapter name must hold the device name, and
    // an empty saved name holds every one.
    return interfaceSetting == L"All" || NameHolds(name, adapterName);
}

bool MatchAdapter(const std::wstring& captureName, const ETH_DEVICE_T& entry, const std::wstring& interfaceSetting,
                  const std::wstring& adapterName) {
    // An entry with an empty Name holds every capture name.
    return NameHolds(captureName, entry.Name) && AdapterChosen(captureName, interfaceSetting, adapterName);
}

bool LoadNpcap(CCaptureLibrary* library) {
    // A null library counts as a failed load.
    if (library == nullptr || !library->Load()) {
        LogError(L"Can't find wpcap.dll");
        return false;
    }
    return true;
}

NO_ADAPTER_T NoCaptureLibrary() {
    // The last field is true here and false in NoUsableAdapter.
    return {{L"Fennick", L"No network adapter detected, please install npcap firstly."}, true};
}

void StartCaptureLibraryInstaller() {
    // The installer path is relative to the module file and is quoted, so spaces or quotes in it
    // reach /bin/sh as one argument.
    const std::string installer = WideToUtf8String(GetModuleFilePath(L"Tools-Install/install-pcap.sh"));
    StartCommand(Utf8ToWideString("/bin/sh " + ShellQuote(installer)));
}

std::wstring DescribeNoUsableAdapter(const std::vector<ADAPTER_OPEN_FAILURE_T>& failures, bool mayCapture,
                                     const std::wstring& savedAdapterName) {
    bool denied = !mayCapture;
    // Missing capture rights or any PermissionDenied failure selects the rights text, even when
    // other failures are also listed.
    for (const auto& failure : failures) denied = denied || failure.result == OpenResult::PermissionDenied;
    if (denied) return L"No network adapter could be opened.\n" + CaptureRightsRemedy();
    // With capture allowed and no failures recorded, the text is about adapters lacking IPv4.
    if (failures.empty()) {
        std::wstring text = L"No network adapter with an IPv4 address can be used.";
        // The saved name is mentioned unless it is empty or "All".
        if (!savedAdapterName.empty() && savedAdapterName != L"All") {
            text += L" The chosen adapter " + savedAdapterName + L" has no IPv4 address or is missing.";
        }
        return text + L" Connect an adapter, give it an address, or choose another adapter.";
    }
    std::wstring text = L"No network adapter could be opened:";
    for (const auto& failure : failures) {
        text += L"\n" + failure.name + L": ";
        // A downed eth1 gives "eth1: the interface is down (bring it up, e.g. ip link set eth1
        // up)".
        if (failure.result == OpenResult::InterfaceDown) {
            text += L"the interface is down (bring it up, e.g. ip link set " + failure.name + L" up)";
        } else {
            text += failure.error.empty() ? std::wstring(L"cannot be opened") : failure.error;
        }
    }
    return text;
}

NO_ADAPTER_T NoUsableAdapter(const std::wstring& text) { return {{L"Fennick", text}, false}; }
