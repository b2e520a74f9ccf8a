/*
 * Reads each device's Type and status keys through the request table, asking up to SETTINGS_GROUP
 * devices at once under one shared deadline. A device that did not answer, or that got no table
 * entry, gets an empty optional. The single-device reader wraps the many-device one.
 */
#include "controller/commands/settings_reader.h"

#include <algorithm>

#include "controller/core/control.h"
#include "controller/commands/device_settings.h"
#include "controller/core/repeated_request.h"

namespace {

// Devices asked at once: enough that a site of thousands is read in a few
// deadlines, few enough that their reports fit the capture buffer together.
constexpr size_t SETTINGS_GROUP = 256;

// Wraps the key array so it can be held in a std::vector, which cannot hold a plain array.
struct REQUEST_KEYS_T {
    CONFIG_ITEM_LIST list;
};

REPEATED_REQUEST_T SettingsRequest(CControl* control, const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST& keys) {
    REPEATED_REQUEST_T request;
    request.id = control->Requests().Add(ReplyKind::Report, device.MAC);
    // Captures the device and the keys by reference: both must outlive the run of this request.
    // ReadDevicesSettings keeps them in vectors that are not resized.
    request.send = [control, &device, &keys](int attempt) {
        bool sent = false;
        for (int mode : ModesForAttempt(device.MAC, attempt))
            sent = control->SendRequestConfigMsg(device, keys, mode) || sent;
        return sent ? SendOutcome::Sent : SendOutcome::NotSent;
    };
    return request;
}

}  // namespace

bool ReadDeviceSettings(const DEVICE_ITEM_T& device, std::map<std::wstring, std::wstring>& report,
                        std::chrono::milliseconds deadline) {
    const auto reports = ReadDevicesSettings({device}, deadline);
    // The caller's map is left untouched when no report came.
    if (!reports[0]) return false;
    report = *reports[0];
    return true;
}

std::vector<std::optional<std::map<std::wstring, std::wstring>>> ReadDevicesSettings(
    const std::vector<DEVICE_ITEM_T>& devices, std::chrono::milliseconds deadline) {
    std::vector<std::optional<std::map<std::wstring, std::wstring>>> reports(devices.size());
    CControl* control = CControl::GetInstance();
    CRequestTable& table = control->Requests();
    // Example: 600 devices form groups 0–255, 256–511 and 512–599. Each group gets the full
    // deadline, so the read takes up to three deadlines.
    for (size_t first = 0; first < devices.size(); first += SETTINGS_GROUP) {
        const size_t end = std::min(devices.size(), first + SETTINGS_GROUP);
        std::vector<REQUEST_KEYS_T> keys(end - first);
        std::vector<REPEATED_REQUEST_T> requests;
        std::vector<size_t> positions;
        for (size_t i = first; i < end; ++i) {
            BuildRequestKeyList(devices[i], keys[i - first].list);
            REPEATED_REQUEST_T request = SettingsRequest(control, devices[i], keys[i - first].list);
            // A full table leaves this device unasked; the others still go.
            if (request.id == 0) continue;
            requests.push_back(std::move(request));
            positions.push_back(i);
        }
        RunRepeatedRequests(table, requests, deadline);
        for (size_t r = 0; r < requests.size(); ++r) {
            const auto reply = table.ReplyOf(requests[r].id);
            // Each entry is removed right after its reply is read. Only devices that replied get a
            // parsed map.
            table.Remove(requests[r].id);
            if (reply) reports[positions[r]] = ParseReportItems(reply->items);
        }
    }
    return reports;
}
