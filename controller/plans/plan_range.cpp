/*
 * Turns an address range and an order into address assignments for the discovered devices, and
 * writes them as a plan CSV with the column names the plan reader looks for. GenerateRangePlan
 * filters by model, sorts by room, address or MAC, then walks the range once, giving each device
 * the next address that is neither in taken nor used by another device. WriteRangePlanCsv formats
 * that result. ParseAddressRange and ParsePlanOrder turn option text into the values
 * GenerateRangePlan takes.
 */
#include "controller/plans/plan_range.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <map>

#include "controller/plans/address_plan.h"
#include "controller/plans/plan_check.h"
#include "shell/ipv4_address.h"
#include "shell/text_helpers.h"

namespace {

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Natural comparison: runs of digits compare by value, the rest by character.
int NaturalCompare(const std::wstring& a, const std::wstring& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::iswdigit(a[i]) && std::iswdigit(b[j])) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::iswdigit(a[ei])) ++ei;
            while (ej < b.size() && std::iswdigit(b[ej])) ++ej;
            std::wstring da = a.substr(i, ei - i), db = b.substr(j, ej - j);
            // For an all-zero run find_first_not_of gives npos; min turns that into erasing the
            // whole run, so "000" and "0" both become empty and compare equal.
            da.erase(0, std::min(da.find_first_not_of(L'0'), da.size()));
            db.erase(0, std::min(db.find_first_not_of(L'0'), db.size()));
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (da != db) return da < db ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // When one text is a prefix of the other, the shorter one sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

}  // namespace

bool ParseAddressRange(const std::wstring& text, uint32_t& first, uint32_t& last, std::wstring& error) {
    // The text is split at its first dash; with no dash both halves are absent and the text is
    // refused. Equal ends are accepted as a one-address range.
    const size_t dash = text.find(L'-');
    const auto a = dash == std::wstring::npos ? std::nullopt : Ipv4Address::Parse(text.substr(0, dash));
    const auto b = dash == std::wstring::npos ? std::nullopt : Ipv4Address::Parse(text.substr(dash + 1));
    if (!a || !b) {
        error = L"the range \"" + text + L"\" is not two addresses A-B";
        return false;
    }
    if (*a > *b) {
        error = L"the range \"" + text + L"\" ends before it starts";
        return false;
    }
    first = a->Value();
    last = b->Value();
    return true;
}

bool ParsePlanOrder(const std::wstring& text, PlanOrder& order) {
    const std::wstring lower = Lower(text);
    if (lower == L"room")
        order = PlanOrder::Room;
    else if (lower == L"ip")
        order = PlanOrder::Ip;
    else if (lower == L"mac")
        order = PlanOrder::Mac;
    else
        return false;
    return true;
}

// Compares only the two room texts, using NaturalCompare.
bool RoomLess(const std::wstring& a, const std::wstring& b) { return NaturalCompare(a, b) < 0; }

bool GenerateRangePlan(const std::vector<DEVICE_ITEM_T>& devices, const RANGE_PLAN_OPTIONS_T& options,
                       const std::set<uint32_t>& taken, std::vector<RANGE_ASSIGNMENT_T>& out, std::wstring& error) {
    // out is cleared on entry and again when the range runs out, so a false return never leaves a
    // partial plan.
    out.clear();
    std::vector<DEVICE_ITEM_T> chosen;
    for (const DEVICE_ITEM_T& device : devices) {
        if (options.model.empty() || Lower(device.Model) == Lower(options.model)) chosen.push_back(device);
    }
    if (chosen.empty()) {
        error = options.model.empty() ? L"no device answered discovery"
                                      : L"no discovered device is of model " + options.model;
        return false;
    }
    std::stable_sort(chosen.begin(), chosen.end(), [&](const DEVICE_ITEM_T& a, const DEVICE_ITEM_T& b) {
        switch (options.order) {
        case PlanOrder::Room: {
            const int c = NaturalCompare(a.DeviceID, b.DeviceID);
            if (c != 0) return c < 0;
            break;
        }
        case PlanOrder::Ip: {
            const auto ia = Ipv4Address::Parse(a.IP);
            const auto ib = Ipv4Address::Parse(b.IP);
            // A device with a parsable IP sorts before one without, and two parsed addresses sort
            // by value; equal addresses, or two unparsable ones, fall through to the MAC
            // comparison.
            if (ia != ib) return ia.has_value() && (!ib || *ia < *ib);
            break;
        }
        case PlanOrder::Mac:
            break;
        }
        return PlanMacKey(a.MAC) < PlanMacKey(b.MAC);
    });

    // Which devices use each address now.
    std::multimap<uint32_t, std::wstring> users;
    // Built from all devices, not just the chosen model, so an address held by a device of another
    // model is still skipped.
    for (const DEVICE_ITEM_T& device : devices) {
        if (const auto ip = Ipv4Address::Parse(device.IP)) users.emplace(ip->Value(), device.MAC);
    }
    uint64_t next = options.first;
    for (const DEVICE_ITEM_T& device : chosen) {
        for (;; ++next) {
            if (next > options.last) {
                error = L"the range " + Ipv4Address(options.first).ToText() + L"-" +
                        Ipv4Address(options.last).ToText() + L" has too few free addresses for " +
                        std::to_wstring(chosen.size()) + L" devices";
                out.clear();
                return false;
            }
            const uint32_t candidate = static_cast<uint32_t>(next);
            if (taken.count(candidate) != 0) continue;
            bool usedByOther = false;
            const auto [from, to] = users.equal_range(candidate);
            // An address counts as free when its only user is this same device, so a device whose
            // current address comes up in turn keeps it.
            for (auto it = from; it != to; ++it) usedByOther = usedByOther || it->second != device.MAC;
            if (!usedByOther) break;
        }
        out.push_back({device, Ipv4Address(static_cast<uint32_t>(next)).ToText()});
        // The next device's search starts after this address; addresses skipped earlier are never
        // revisited.
        ++next;
    }
    return true;
}

// Each cell goes to UTF-8 and through CsvField, so commas, quotes and formula-like text survive.
// The reader finds IP, MASK and the other columns by name, so their order here does not matter,
// and it ignores MODEL and CURRENT IP.
std::string WriteRangePlanCsv(const std::vector<RANGE_ASSIGNMENT_T>& plan, const RANGE_PLAN_OPTIONS_T& options) {
    std::string text = "MAC,ROOM,MODEL,CURRENT IP,IP,MASK,GATEWAY,DNS1,DNS2\r\n";
    for (const RANGE_ASSIGNMENT_T& row : plan) {
        const std::wstring cells[] = {row.device.MAC, row.device.DeviceID, row.device.Model, row.device.IP, row.ip,
                                      options.mask,   options.gateway,     options.dns1,     options.dns2};
        for (size_t c = 0; c < std::size(cells); ++c) text += (c > 0 ? "," : "") + CsvField(WideToUtf8String(cells[c]));
        text += "\r\n";
    }
    return text;
}
