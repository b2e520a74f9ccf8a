#include <malloc.h>

#include <cstring>
#include <cwchar>
#include <unordered_set>

#include "controller/core/control.h"
#include "protocol/proto_codec.h"
#include "shell/address_helpers.h"
#include "shell/log.h"
#include "shell/text_helpers.h"

// The registry keeps entries in the order devices were first heard, each
// packed (controller/core/registry_entry.h). Two indexes beside the list make a
// packet's cost independent of the number of devices: MAC -> position (the
// entry to overwrite) and WorkMAC -> position of the first entry with that
// WorkMAC (the device key lookup). Positions never move, since entries are
// only appended, overwritten in place, or all cleared.

namespace {

void LogFullOnce(bool& logged, size_t cap) {
    if (logged) return;
    logged = true;
    LogError(L"%s: the device list is full (%zu devices); answers from further devices are refused and counted.",
             L"CControl::UpdateDevice", cap);
}

}  // namespace

// An answer for a listed MAC: when it comes from another source than the
// entry's current claim while that claim is still in the window, the entry
// keeps the older claim beside the new one (the device is then contested).
void CControl::NoteClaim(size_t position, const DEVICE_NODE_T& node, uint64_t sourceMac) {
    REGISTRY_SLOT_T& slot = m_devices[position];
    const DEVICE_CLAIM_T current{slot.device.Text(CRegistryEntry::WORK_MAC), slot.device.Text(CRegistryEntry::IP)};
    const DEVICE_CLAIM_T claim{node.WorkMAC, node.IP};
    const uint64_t round = m_discoveryRound.load();
    auto others = m_otherClaims.find(position);
    // The same interface answering from another address: the device moved
    // (a static address was just set); its old claim is simply replaced.
    const bool moved = sourceMac != 0 && sourceMac == slot.heardSource && claim.WorkMAC == current.WorkMAC;
    if (claim != current) {
        if (InWindow(slot.heardRound) && !moved) {
            if (others == m_otherClaims.end())
                others = m_otherClaims.emplace(position, std::vector<HEARD_CLAIM_T>{}).first;
            others->second.push_back({current, slot.heardRound});
        }
        ++m_registryRevision;  // who claims the device, or whether it is contested, changed
    }
    if (others != m_otherClaims.end()) {
        std::vector<HEARD_CLAIM_T>& list = others->second;
        // The new claim is the current one now; claims out of the window go.
        std::erase_if(list, [&](const HEARD_CLAIM_T& other) { return other.claim == claim || !InWindow(other.round); });
        // A host cycling through sources keeps only the latest few.
        if (list.size() > MAX_CLAIMS) list.erase(list.begin(), list.end() - static_cast<long>(MAX_CLAIMS));
        if (list.empty()) m_otherClaims.erase(others);
    }
    slot.heardRound = round;
    slot.heardSource = sourceMac;
}

std::vector<CControl::DEVICE_CLAIM_T> CControl::ClaimsLocked(size_t position) {
    std::vector<DEVICE_CLAIM_T> claims;
    const REGISTRY_SLOT_T& slot = m_devices[position];
    claims.push_back({slot.device.Text(CRegistryEntry::WORK_MAC), slot.device.Text(CRegistryEntry::IP)});
    if (!InWindow(slot.heardRound)) return claims;  // nothing heard lately: only what the list shows
    const auto others = m_otherClaims.find(position);
    if (others == m_otherClaims.end()) return claims;
    for (auto it = others->second.rbegin(); it != others->second.rend(); ++it) {
        if (InWindow(it->round)) claims.push_back(it->claim);
    }
    return claims;
}

std::vector<CControl::DEVICE_CLAIM_T> CControl::GetClaims(const std::wstring& mac) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    const auto found = m_indexByMac.find(RegistryKey(mac));
    if (found == m_indexByMac.end()) return {};
    return ClaimsLocked(found->second);
}

std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>> CControl::GetContestedDevices() {
    std::lock_guard<std::mutex> lock(m_registryLock);
    std::map<std::wstring, std::vector<DEVICE_CLAIM_T>> contested;
    for (const auto& [position, others] : m_otherClaims) {
        std::vector<DEVICE_CLAIM_T> claims = ClaimsLocked(position);
        if (claims.size() > 1)
            contested.emplace(m_devices[position].device.Text(CRegistryEntry::MAC), std::move(claims));
    }
    return contested;
}

std::wstring CControl::IdentityProblem(const DEVICE_ITEM_T& device) {
    const std::vector<DEVICE_CLAIM_T> claims = GetClaims(device.MAC);
    const std::wstring mac = MacForDisplay(device.MAC);
    if (claims.size() > 1) {
        std::wstring text = L"The identity of device " + mac + L" is contested: " + std::to_wstring(claims.size()) +
                            L" hosts answer for it (";
        for (size_t i = 0; i < claims.size(); ++i) {
            text += (i > 0 ? L"; " : L"") + MacForDisplay(claims[i].WorkMAC) + L" at " + claims[i].IP;
        }
        return text + L"). Nothing is sent to it until a discovery hears one of them only.";
    }
    // A list emptied meanwhile says nothing against the device.
    if (!claims.empty() && NormalizeMac(claims.front().WorkMAC) != NormalizeMac(device.WorkMAC)) {
        return L"The identity of device " + mac + L" changed: it now answers from " +
               MacForDisplay(claims.front().WorkMAC) + L" at " + claims.front().IP + L" instead of " +
               MacForDisplay(device.WorkMAC) + L" at " + device.IP + L".";
    }
    return L"";
}

bool CControl::MayAddLocked(std::string_view key) {
    if (m_devices.size() < m_registryCap) return true;
    const uint64_t round = m_discoveryRound.load();
    if (m_devices.size() < m_registryCap + REGISTRY_RESERVE && m_refused.RefusedEarlier(key, round)) return true;
    m_refused.Note(key, round);
    m_refusedDevices.fetch_add(1, std::memory_order_relaxed);
    LogFullOnce(m_fullLogged, m_registryCap);
    return false;
}

bool CControl::RegistryTakes(const std::wstring& mac) {
    const std::string key = RegistryKey(mac);
    std::lock_guard<std::mutex> lock(m_registryLock);
    if (m_registryClosed) return false;
    return m_indexByMac.count(key) != 0 || MayAddLocked(key);
}

void CControl::RegistryKeys(std::vector<std::wstring>* macs, std::vector<std::wstring>* models) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    for (const REGISTRY_SLOT_T& slot : m_devices) {
        if (macs != nullptr) macs->push_back(slot.device.Text(CRegistryEntry::MAC));
        if (models != nullptr) models->push_back(slot.device.Text(CRegistryEntry::MODEL));
    }
}

void CControl::BoundIvModes(const std::wstring& newKey) {
    CProtoCodec* codec = CProtoCodec::GetInstance();
    // Only a new key can grow the table; once pruned, it holds no more keys
    // than the registry has devices, so a prune is never repeated per answer.
    if (codec->IvModeCount() < RegistryCap() || codec->HasIvMode(newKey)) return;
    // Full: only the devices still listed keep their entries (the table's
    // keys are their MAC texts without colons).
    std::vector<std::wstring> macs;
    RegistryKeys(&macs, nullptr);
    std::unordered_set<std::wstring> keep;
    for (const std::wstring& mac : macs) keep.insert(CProtoCodec::IvModeKey(mac));
    codec->KeepIvModes([&keep](const std::wstring& key) { return keep.count(key) != 0; });
}

int CControl::UpdateDevice(const DEVICE_NODE_T& node, uint64_t sourceMac) {
    CRegistryEntry device(node);
    const std::string mac(device.Packed(CRegistryEntry::MAC));
    const std::string workMac(device.Packed(CRegistryEntry::WORK_MAC));
    std::lock_guard<std::mutex> lock(m_registryLock);
    if (m_registryClosed) return -1;
    const auto found = m_indexByMac.find(mac);
    if (found == m_indexByMac.end()) {
        if (!MayAddLocked(mac)) return -1;
        const size_t position = m_devices.size();
        const uint64_t round = m_discoveryRound.load();
        m_devices.push_back({std::move(device), round, sourceMac, round});
        m_indexByMac.emplace(mac, position);
        m_indexByWorkMac.emplace(workMac, position);  // keeps an earlier entry's claim
        m_keySearch.NoteDevicesChanged();             // a new key to search
        ++m_registryRevision;
        return 0;
    }

    const size_t position = found->second;
    REGISTRY_SLOT_T& slot = m_devices[position];
    const std::string oldWorkMac(slot.device.Packed(CRegistryEntry::WORK_MAC));
    if (!(slot.device == device)) ++m_registryRevision;  // a repeated answer changes nothing
    NoteClaim(position, node, sourceMac);
    slot.device = std::move(device);
    if (oldWorkMac != workMac) {
        // The old WorkMAC now belongs to the next entry that carries it, if any.
        const auto oldIndex = m_indexByWorkMac.find(oldWorkMac);
        if (oldIndex != m_indexByWorkMac.end() && oldIndex->second == position) {
            m_indexByWorkMac.erase(oldIndex);
            for (size_t i = position + 1; i < m_devices.size(); ++i) {
                if (oldWorkMac == m_devices[i].device.Packed(CRegistryEntry::WORK_MAC)) {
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
    std::deque<REGISTRY_SLOT_T> devices;
    std::unordered_map<std::string, size_t> byMac;
    std::unordered_map<std::string, size_t> byWorkMac;
    {
        std::lock_guard<std::mutex> lock(m_registryLock);
        devices.swap(m_devices);
        byMac.swap(m_indexByMac);
        byWorkMac.swap(m_indexByWorkMac);
        m_otherClaims = {};
        m_fullLogged = false;
        m_registryClosed = false;
        m_refused.Clear();
        m_keySearch.NoteDevicesChanged();
        ++m_registryRevision;
        ++m_registryClears;
    }
    const bool large = devices.size() > 1024;
    devices = {};
    byMac = {};
    byWorkMac = {};
    // The allocator keeps freed memory for reuse; after a large list (a
    // flood), hand it back to the system so the process shrinks again.
    {
        // Names of devices no longer listed may go again when the next ones fill the catalogue.
        std::lock_guard<std::mutex> lock(m_modelLock);
        m_modelNamesFull = false;
    }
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

void CControl::GetHeardSnapshot(HEARD_SNAPSHOT_T& out) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    out.round = m_discoveryRound.load();
    out.clears = m_registryClears;
    out.full = m_fullLogged;
    out.heardRounds.clear();
    out.heardRounds.reserve(m_devices.size());
    out.firstRounds.clear();
    out.firstRounds.reserve(m_devices.size());
    for (const REGISTRY_SLOT_T& slot : m_devices) {
        out.heardRounds.push_back(slot.heardRound);
        out.firstRounds.push_back(slot.firstRound);
    }
}

std::vector<std::wstring> CControl::GetDeviceMacs() {
    std::lock_guard<std::mutex> lock(m_registryLock);
    std::vector<std::wstring> macs;
    macs.reserve(m_devices.size());
    for (const REGISTRY_SLOT_T& slot : m_devices) macs.push_back(slot.device.Text(CRegistryEntry::MAC));
    return macs;
}

void CControl::GetDeviceList(std::vector<DEVICE_ITEM_T>& out) {
    out.clear();
    std::lock_guard<std::mutex> lock(m_registryLock);
    out.reserve(m_devices.size());
    for (const REGISTRY_SLOT_T& slot : m_devices) out.push_back(slot.device.Item());
}

void CControl::GetDevicesHeardSince(uint64_t round, std::vector<DEVICE_ITEM_T>& out, std::vector<uint64_t>* firstRounds,
                                    std::vector<uint64_t>* heardRounds) {
    out.clear();
    if (firstRounds) firstRounds->clear();
    if (heardRounds) heardRounds->clear();
    std::lock_guard<std::mutex> lock(m_registryLock);
    for (const REGISTRY_SLOT_T& slot : m_devices) {
        if (slot.heardRound < round) continue;
        out.push_back(slot.device.Item());
        if (firstRounds) firstRounds->push_back(slot.firstRound);
        if (heardRounds) heardRounds->push_back(slot.heardRound);
    }
}

void CControl::TakeDeviceList(std::vector<DEVICE_ITEM_T>& out) {
    out.clear();
    {
        std::lock_guard<std::mutex> lock(m_registryLock);
        m_indexByMac = {};
        m_indexByWorkMac = {};
        m_otherClaims = {};
        m_fullLogged = false;
        m_refused.Clear();
        out.reserve(m_devices.size());
        while (!m_devices.empty()) {
            out.push_back(m_devices.front().device.Item());
            m_devices.pop_front();  // a block of entries is freed as soon as it is empty
        }
        m_devices = {};
        m_keySearch.NoteDevicesChanged();
        ++m_registryRevision;
        ++m_registryClears;
    }
    if (out.size() > 1024) malloc_trim(0);
}

void CControl::CloseRegistry() {
    std::lock_guard<std::mutex> lock(m_registryLock);
    m_registryClosed = true;
}

std::wstring CControl::FindMacByWorkMac(const std::wstring& workMac) {
    std::lock_guard<std::mutex> lock(m_registryLock);
    const auto found = m_indexByWorkMac.find(RegistryKey(workMac));
    return found == m_indexByWorkMac.end() ? std::wstring() : m_devices[found->second].device.Text(CRegistryEntry::MAC);
}
