#include <chrono>

#include "cli_session.h"
#include "commands.h"
#include "controller/core/control.h"
#include "controller/discovery/loss_text.h"
#include "controller/plans/plan_check.h"
#include "device_finder.h"
#include "device_json.h"
#include "transport/mac_proto_control.h"
#include "shell/address_helpers.h"

namespace {

// What was lost between two readings of the counters.
DROP_COUNTS_T LostSince(const DROP_COUNTS_T& before, const DROP_COUNTS_T& after) {
    DROP_COUNTS_T lost;
    lost.capture = after.capture >= before.capture ? after.capture - before.capture : after.capture;
    lost.queue = after.queue >= before.queue ? after.queue - before.queue : after.queue;
    lost.junk = after.junk >= before.junk ? after.junk - before.junk : after.junk;
    return lost;
}

}  // namespace

int RunDiscover(const CommonOptions& common, CliIo& io) {
    CMacProtoControl::GetInstance()->SetCaptureBufferBytes(common.captureBufferKib * 1024);
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    CControl* control = CControl::GetInstance();
    control->SetRegistryCap(common.registryCap);
    const DROP_COUNTS_T before = control->GetDropCounts();
    const uint64_t refusedBefore = control->RefusedDeviceCount();
    // What the registry knows beyond the list is read before the list is taken out of it.
    std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>> contested;
    // Once the list is taken, nothing more is listed behind it (a flood that goes on would fill it again).
    std::vector<DEVICE_ITEM_T> devices =
        Discover(std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)), nullptr, [&] {
            contested = control->GetContestedDevices();
            control->CloseRegistry();
        });
    const DROP_COUNTS_T lost = LostSince(before, control->GetDropCounts());
    const uint64_t refused = control->RefusedDeviceCount() - refusedBefore;
    SortByIp(devices);
    // Two devices on one address answer for each other: worth knowing before any change.
    for (const auto& [ip, macs] : FindSharedAddresses(devices)) {
        std::string list;
        for (const std::wstring& mac : macs) list += (list.empty() ? "" : ", ") + TerminalText(Narrow(mac));
        io.Error("warning: " + std::to_string(macs.size()) + " devices share the IP address " +
                 TerminalText(Narrow(ip)) + ": " + list);
    }

    // A MAC that more than one host answers for: no password or setting goes to it.
    for (const auto& [mac, claims] : contested) {
        std::string list;
        for (const CControl::DEVICE_CLAIM_T& claim : claims) {
            list += (list.empty() ? "" : ", ") + Narrow(MacForDisplay(claim.WorkMAC)) + " at " + Narrow(claim.IP);
        }
        io.Error("warning: " + std::to_string(claims.size()) + " hosts answer for device " +
                 Narrow(MacForDisplay(mac)) + " (" + list +
                 "): its identity is contested and commands to it are refused until only one answers");
    }

    // A list that may miss devices is never shown as if it were whole; what
    // the capture dropped is only possibly answers, and is said so.
    if (lost.Total() > 0) {
        io.Error("warning: during discovery " + Narrow(LossText(lost.capture, lost.queue)) +
                 "; the list may be incomplete");
    }
    // A full list is no whole list either: some host answers for more devices than a site holds.
    if (refused > 0) {
        io.Error("warning: the list is full (" + std::to_string(control->RegistryCap()) + " devices): " +
                 std::to_string(refused) + " answers from further devices were refused; the list may be incomplete");
    }
    // Not answers, but worth knowing: some host sends what no key opens.
    if (lost.junk > 0) {
        io.Error("warning: " + std::to_string(lost.junk) +
                 " datagrams that no key opens were dropped before handling (another host on the segment sends them)");
    }
    if (common.json) {
        // Junk dropped alone leaves the list whole (it was never a device's
        // answer), so it keeps the plain list; the warning above tells of it.
        if (lost.Total() == 0 && refused == 0) {
            WriteDeviceListJson(io.out, devices, 0, contested);
            io.out << '\n';
        } else {
            // The counts travel with the list, so a script cannot take it for a
            // whole one: "capture" counts frames the capture dropped (answers
            // possibly among them), "queue" answers the full queue refused,
            // "total" their sum.
            const nlohmann::json counts = {
                {"lost", {{"total", lost.Total()}, {"capture", lost.capture}, {"queue", lost.queue}}},
                {"junk_dropped", lost.junk},
                {"refused_full", refused}};
            // As one object's dump(2) would write it: "devices" sorts first.
            io.out << "{\n  \"devices\": ";
            WriteDeviceListJson(io.out, devices, 1, contested);
            io.out << ",\n" << JsonText(counts).substr(2) << '\n';
        }
        return EXIT_OK;
    }
    std::vector<std::vector<std::string>> rows;
    for (const DEVICE_ITEM_T& d : devices) {
        rows.push_back({Narrow(d.IP), Narrow(MacForDisplay(d.MAC)), Narrow(d.Model), Narrow(d.DeviceID), Narrow(d.FW)});
    }
    PrintTable(io.out, {"IP", "MAC", "MODEL", "ROOM", "FIRMWARE"}, rows);
    io.out << devices.size() << (devices.size() == 1 ? " device\n" : " devices\n");
    return EXIT_OK;
}
