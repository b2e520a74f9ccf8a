/*
 * Builds an address plan for the discovered devices within a given range and writes it as the CSV
 * that apply reads, either to standard output or to a file, with an optional JSON description. All
 * options are checked, and an existing output file refused, before any session starts. After
 * discovery, GenerateRangePlan runs repeatedly. Each pass ARP-probes the planned addresses, and
 * any that answer are added to the taken set so the next pass avoids them. The loop ends when a
 * pass has nothing new to probe or nothing answers.
 */
#include <unistd.h>

#include <chrono>
#include <set>

#include "cli_session.h"
#include "commands.h"
#include "controller/plans/plan_check.h"
#include "controller/plans/plan_range.h"
#include "device_finder.h"
#include "device_json.h"
#include "output_file.h"
#include "shell/ipv4_address.h"
#include "transport/arp_probe.h"

namespace {

// The fixed values a plan may carry must be addresses (the DNS2 may be left out).
bool CheckFixedValues(const PlanOptions& options, RANGE_PLAN_OPTIONS_T& plan, CliIo& io) {
    // Each entry binds an option's text to the plan field it fills, so one loop both widens and
    // checks all four values.
    const struct {
        const std::string& text;
        std::wstring& into;
        const char* message;
    } values[] = {{options.mask, plan.mask, "Invalid Subnet Mask."},
                  {options.gateway, plan.gateway, "Invalid Gateway."},
                  {options.dns1, plan.dns1, "Invalid Primary DNS."},
                  {options.dns2, plan.dns2, "Invalid Secondary DNS."}};
    // An empty value passes for any of the four fields; the first bad value stops the loop with
    // its message and leaves the later fields unwidened.
    for (const auto& value : values) {
        value.into = Widen(value.text);
        if (!value.text.empty() && !Ipv4Address::Parse(value.into)) {
            io.Error(value.message);
            return false;
        }
    }
    return true;
}

// The plan as one JSON document: what it was made from and each device's row.
nlohmann::json PlanJson(const std::vector<RANGE_ASSIGNMENT_T>& rows, const RANGE_PLAN_OPTIONS_T& plan,
                        const PlanOptions& options, const std::vector<std::pair<std::wstring, std::wstring>>& skipped) {
    nlohmann::json devices = nlohmann::json::array();
    for (const RANGE_ASSIGNMENT_T& row : rows) {
        nlohmann::json entry = DeviceToJson(row.device);
        // The mask, gateway and DNS values are the same for every row; they come from the plan,
        // not from the device.
        entry["plannedIp"] = Narrow(row.ip);
        // Empty: the device keeps its own value.
        entry["mask"] = Narrow(plan.mask);
        entry["gateway"] = Narrow(plan.gateway);
        entry["dns1"] = Narrow(plan.dns1);
        entry["dns2"] = Narrow(plan.dns2);
        devices.push_back(entry);
    }
    nlohmann::json skippedJson = nlohmann::json::array();
    for (const auto& [address, mac] : skipped) skippedJson.push_back({{"ip", Narrow(address)}, {"mac", Narrow(mac)}});
    return {{"range", options.range}, {"order", options.order},
            {"model", options.model}, {"arpProbe", !options.noArpProbe},
            {"skipped", skippedJson}, {"output", options.output},
            {"devices", devices}};
}

}  // namespace

int RunPlan(const CommonOptions& common, const PlanOptions& options, CliIo& io) {
    RANGE_PLAN_OPTIONS_T plan;
    std::wstring error;
    // ParseAddressRange fills plan.first and plan.last and puts the reason for a refusal in error.
    if (!ParseAddressRange(Widen(options.range), plan.first, plan.last, error)) {
        io.Error(error);
        return EXIT_USAGE;
    }
    if (!ParsePlanOrder(Widen(options.order), plan.order)) {
        io.Error("--order takes room, ip or mac");
        return EXIT_USAGE;
    }
    plan.model = Widen(options.model);
    if (!CheckFixedValues(options, plan, io)) return EXIT_USAGE;
    // Refused before the network is asked: an existing file is kept unless --force.
    if (!options.output.empty() && !options.force && access(options.output.c_str(), F_OK) == 0) {
        io.Error(OutputFileExistsText(options.output));
        return EXIT_FAILED;
    }

    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    // Discovery listens for common.seconds converted to milliseconds, e.g. 2.5 s becomes 2500 ms.
    const std::vector<DEVICE_ITEM_T> devices =
        Discover(std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));

    std::set<std::wstring> deviceAddresses;
    // Addresses that discovered devices already use are never probed, so a device planned to keep
    // its own address is not skipped as a foreign holder.
    for (const DEVICE_ITEM_T& device : devices) deviceAddresses.insert(device.IP);
    // Addresses answering ARP are skipped; a plan that used one is made again
    // from the next addresses, which are probed in turn.
    std::set<uint32_t> taken;
    std::set<std::wstring> probed;
    std::vector<RANGE_ASSIGNMENT_T> rows;
    std::vector<std::pair<std::wstring, std::wstring>> skipped;  // address, MAC that answered for it
    if (options.noArpProbe) io.Error("warning: ARP probe skipped: addresses held by other hosts are not skipped");
    // The loop ends because probed only grows, so each address is probed at most once. Example:
    // the plan is .10 and .11; .11 answers, so it is taken and the plan becomes .10 and .12; on
    // the next pass only .12 is new to probe.
    for (;;) {
        if (!GenerateRangePlan(devices, plan, taken, rows, error)) {
            io.Error(error);
            return EXIT_FAILED;
        }
        std::vector<std::wstring> toProbe;
        for (const RANGE_ASSIGNMENT_T& row : rows) {
            if (deviceAddresses.count(row.ip) == 0 && probed.insert(row.ip).second) toProbe.push_back(row.ip);
        }
        // With --no-arp-probe the first plan is used as it is, without any probing.
        if (toProbe.empty() || options.noArpProbe) break;
        const auto holders = ProbeAddresses(toProbe);
        for (const auto& [address, mac] : holders) {
            io.Error("warning: skipping " + TerminalText(Narrow(address)) + ", it answers ARP from " +
                     TerminalText(Narrow(mac)));
            // Each holder's address is added to taken and kept with its MAC, which is reported in
            // the skipped list of the JSON.
            taken.insert(Ipv4Address::Parse(address)->Value());
            skipped.emplace_back(address, mac);
        }
        if (holders.empty()) break;
    }

    // The CSV is built once and then goes either to the file or to standard output.
    const std::string csv = WriteRangePlanCsv(rows, plan);
    // The file is always the CSV that apply reads; --json describes the plan on standard output.
    if (common.json) io.out << JsonText(PlanJson(rows, plan, options, skipped)) << '\n';
    // With --json and no file, standard output carries only the JSON, not the CSV.
    if (options.output.empty()) {
        if (!common.json) io.out << csv;
    } else {
        const std::string failure = WriteOutputFile(options.output, csv, options.force);
        if (!failure.empty()) {
            io.Error(failure);
            return EXIT_FAILED;
        }
        // This confirmation goes to standard error, so standard output holds only the plan.
        io.err << "plan for " << rows.size() << " devices written to " << TerminalText(options.output) << '\n';
    }
    return EXIT_OK;
}
