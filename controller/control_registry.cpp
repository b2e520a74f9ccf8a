#include <malloc.h>

#include <cstring>
#include <cwchar>
#include <unordered_set>

#include "controller/control.h"
#include "protocol/key_search.h"
#include "protocol/proto_codec.h"
#include "shell/log.h"
#include "shell/text_helpers.h"

// The registry keeps entries in the order devices were first heard. Two
// indexes beside the list make a packet's cost independent of the number of
// devices: MAC -> position (the entry to overwrite) and WorkMAC -> position of
// the first entry with that WorkMAC (the device key lookup). Positions never
// move, since entries are only appended, overwritten in place, or all cleared.

namespace {

// Equal texts in every field; what follows a field's terminator does not count.
bool SameDevice(const DEVICE_NODE_T& a, const DEVICE_NODE_T& b) {
    const auto same = [](const wchar_t* x, const wchar_t* y, size_t size) { return std::wcsncmp(x, y, size) == 0; };
    return same(a.IP, b.IP, DEVICE_IP_CHARS) && same(a.MAC, b.MAC, DEVICE_MAC_CHARS) &&
           same(a.WorkMAC, b.WorkMAC, DEVICE_MAC_CHARS) && same(a.Model, b.Model, DEVICE_MODEL_CHARS) &&
           same(a.DeviceID, b.DeviceID, DEVICE_ID_CHARS) && same(a.FW, b.FW, DEVICE_FW_CHARS);
}

void LogFullOnce(bool& logged, size_t cap) {
    if (logged) return;
    logged = true;
    LogError(L"%s: the device list is full (%zu devices); answers from further devices are refused and counted.",
             L"CControl::UpdateDevice", cap);
}

}  // namespace

bool CControl::RegistryTakes(const std::wstring& mac) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    if (m_devices.size() < m_registryCap || m_indexByMac.count(mac) != 0) return true;
    m_refusedDevices.fetch_add(1, std::memory_order_relaxed);
    LogFullOnce(m_fullLogged, m_registryCap);
    return false;
}

void CControl::RegistryKeys(std::vector<std::wstring>* macs, std::vector<std::wstring>* models) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    for (const DEVICE_NODE_T& entry : m_devices) {
        if (macs != nullptr) macs->emplace_back(entry.MAC);
        if (models != nullptr) models->emplace_back(entry.Model);
    }
}

void CControl::BoundIvModes() {
    CProtoCodec* codec = CProtoCodec::GetInstance();
    if (codec->IvModeCount() < RegistryCap()) return;
    // Full: only the devices still listed keep their entries (the table's
    // keys are their MAC texts without colons).
    std::vector<std::wstring> macs;
    RegistryKeys(&macs, nullptr);
    std::unordered_set<std::wstring> keep;
    for (const std::wstring& mac : macs) {
        std::wstring key;
        for (const wchar_t c : mac) {
            if (c != L':') key.push_back(c);
        }
        keep.insert(std::move(key));
    }
    codec->KeepIvModes([&keep](const std::wstring& key) { return keep.count(key) != 0; });
}

int CControl::UpdateDevice(const DEVICE_NODE_T& node) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    const std::wstring mac = node.MAC;
    const std::wstring workMac = node.WorkMAC;
    const auto found = m_indexByMac.find(mac);
    if (found == m_indexByMac.end()) {
        if (m_devices.size() >= m_registryCap) {
            m_refusedDevices.fetch_add(1, std::memory_order_relaxed);
            LogFullOnce(m_fullLogged, m_registryCap);
            return -1;
        }
        const size_t position = m_devices.size();
        m_devices.push_back(node);
        m_indexByMac.emplace(mac, position);
        m_indexByWorkMac.emplace(workMac, position);  // keeps an earlier entry's claim
        CKeySearch::Instance().NoteDevicesChanged();  // a new key to search
        ++m_registryRevision;
        return 0;
    }

    const size_t position = found->second;
    DEVICE_NODE_T& entry = m_devices[position];
    const std::wstring oldWorkMac = entry.WorkMAC;
    if (!SameDevice(entry, node)) ++m_registryRevision;  // a repeated answer changes nothing
    entry = node;
    if (oldWorkMac != workMac) {
        // The old WorkMAC now belongs to the next entry that carries it, if any.
        const auto oldIndex = m_indexByWorkMac.find(oldWorkMac);
        if (oldIndex != m_indexByWorkMac.end() && oldIndex->second == position) {
            m_indexByWorkMac.erase(oldIndex);
            for (size_t i = position + 1; i < m_devices.size(); ++i) {
                if (oldWorkMac == m_devices[i].WorkMAC) {
                    m_indexByWorkMac.emplace(oldWorkMac, i);
                    break;
                }
            }
        }
        const auto newIndex = m_indexByWorkMac.find(workMac);
        if (newIndex == m_indexByWorkMac.end()) {
            m_indexByWorkMac.emplace(workMac, position);
        } else if (newIndex->second > position) {
            newIndex->second = position;
        }
    }
    return 0;
}

void CControl::ClearDevices() {
    // The containers go whole (clear() would keep a hash table's buckets and
    // a deque's spare block), freed outside the lock.
    std::deque<DEVICE_NODE_T> devices;
    std::unordered_map<std::wstring, size_t> byMac;
    std::unordered_map<std::wstring, size_t> byWorkMac;
    {
        std::lock_guard<std::mutex> lock(m_registryLock);
        devices.swap(m_devices);
        byMac.swap(m_indexByMac);
        byWorkMac.swap(m_indexByWorkMac);
        m_fullLogged = false;
        CKeySearch::Instance().NoteDevicesChanged();
        ++m_registryRevision;
    }
    const bool large = devices.size() > 1024;
    devices = {};
    byMac = {};
    byWorkMac = {};
    // The allocator keeps freed memory for reuse; after a large list (a
    // flood), hand it back to the system so the process shrinks again.
    if (large) malloc_trim(0);
}

size_t CControl::RegistryCap() {
    std::lock_guard<std::mutex> lock(m_registryLock);
    return m_registryCap;
}

void CControl::SetRegistryCap(size_t cap) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    m_registryCap = cap == 0 ? REGISTRY_CAP : cap;
}

uint64_t CControl::GetDeviceListRevision() {
    std::lock_guard<std::mutex> lock(m_registryLock);
    return m_registryRevision;
}

std::vector<std::wstring> CControl::GetDeviceMacs() {
    std::lock_guard<std::mutex> lock(m_registryLock);
    std::vector<std::wstring> macs;
    macs.reserve(m_devices.size());
    for (const DEVICE_NODE_T& entry : m_devices) macs.emplace_back(entry.MAC);
    return macs;
}

void CControl::GetDeviceList(std::vector<DEVICE_ITEM_T>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(m_registryLock);
    out.reserve(m_devices.size());
    for (const DEVICE_NODE_T& entry : m_devices) {
        out.push_back(DEVICE_ITEM_T{entry.IP, entry.MAC, entry.WorkMAC, entry.Model, entry.DeviceID, entry.FW});
    }
}

std::wstring CControl::FindMacByWorkMac(const std::wstring& workMac) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    const auto found = m_indexByWorkMac.find(workMac);
    return found == m_indexByWorkMac.end() ? std::wstring() : std::wstring(m_devices[found->second].MAC);
}
