/*
 * Asks one device for its settings through a shared request table: registers an entry, resends
 * until a reply or the deadline, then removes the entry and parses the reply.
 */
#include "controller/settings_reader.h"

#include "controller/control.h"
#include "controller/device_settings.h"
#include "controller/repeated_request.h"

bool ReadDeviceSettings(const DEVICE_ITEM_T& device, std::map<std::wstring, std::wstring>& report,
                        std::chrono::milliseconds deadline) {
    CONFIG_ITEM_LIST keys;
    BuildRequestKeyList(device, keys);
    CControl* control = CControl::GetInstance();
    CRequestTable& table = control->Requests();
    std::vector<REPEATED_REQUEST_T> requests(1);
    requests[0].id = table.Add(ReplyKind::Report, device.MAC);
    if (requests[0].id == 0) return false;
    requests[0].send = [&](int attempt) {
        bool sent = false;
        for (int mode : ModesForAttempt(device.MAC, attempt))
            sent = control->SendRequestConfigMsg(device, keys, mode) || sent;
        return sent ? SendOutcome::Sent : SendOutcome::NotSent;
    };
    RunRepeatedRequests(table, requests, deadline);
    const auto reply = table.ReplyOf(requests[0].id);
    // Removed whether or not a reply came, so no entry outlives this call.
    table.Remove(requests[0].id);
    if (!reply) return false;
    report = ParseReportItems(reply->items);
    return true;
}
