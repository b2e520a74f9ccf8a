#include <algorithm>
#include <chrono>

#include "cli_session.h"
#include "commands.h"
#include "progress_lines.h"
#include "controller/core/control.h"
#include "controller/batches/static_ip_batch.h"
#include "device_command_steps.h"
#include "device_finder.h"
#include "device_json.h"
#include "shell/address_helpers.h"

namespace {

std::string StateText(CStaticIpBatch::RowState state) { return Narrow(CStaticIpBatch::StateText(state)); }

// The devices the user named, in the order named; false after reporting the missing ones.
bool PickDevices(const StaticIpOptions& options, const std::vector<DEVICE_ITEM_T>& found,
                 std::vector<DEVICE_ITEM_T>& chosen, CliIo& io) {
    if (options.all) {
        chosen = found;
        return true;
    }
    bool allFound = true;
    for (const std::string& arg : options.devices) {
        const auto match =
            std::find_if(found.begin(), found.end(), [&](const DEVICE_ITEM_T& d) { return MatchesDevice(d, arg); });
        if (match == found.end()) {
            io.Error("no device " + arg + " answered discovery");
            allFound = false;
        } else if (std::none_of(chosen.begin(), chosen.end(),
                                [&](const DEVICE_ITEM_T& d) { return d.MAC == match->MAC; })) {
            chosen.push_back(*match);
        }
    }
    return allFound;
}

}  // namespace

int RunStaticIp(const CommonOptions& common, const StaticIpOptions& options, CliIo& io) {
    if (options.all == !options.devices.empty()) {
        io.Error("name the devices, or give --all");
        return EXIT_USAGE;
    }
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    CChangeSession changes("fennickctl", "static-ip");
    const int locked = StartChanges(io, changes);
    if (locked != EXIT_OK) return locked;

    const auto listen = std::chrono::milliseconds(static_cast<long>(common.seconds * 1000));
    // --all listens the whole time, and on while devices are still being
    // heard for the first time; named devices end it once all have answered.
    std::vector<DEVICE_ITEM_T> found =
        options.all ? DiscoverAll(listen) : Discover(listen, [&](const std::vector<DEVICE_ITEM_T>& list) {
            return std::all_of(options.devices.begin(), options.devices.end(), [&](const std::string& arg) {
                return std::any_of(list.begin(), list.end(),
                                   [&](const DEVICE_ITEM_T& d) { return MatchesDevice(d, arg); });
            });
        });
    SortByIp(found);
    std::vector<DEVICE_ITEM_T> chosen;
    if (!PickDevices(options, found, chosen, io)) return EXIT_FAILED;
    if (chosen.empty()) {
        io.Error("no device answered discovery");
        return EXIT_FAILED;
    }
    if (RefuseContested(io, chosen)) return EXIT_FAILED;

    // Row changes come from this thread and from the controller's worker,
    // which calls with its notify lock held: it only queues the line, and this
    // thread writes it, so a slow terminal or a full pipe never stalls the
    // controller's inbound handling.
    CProgressLines progress;
    const std::vector<DEVICE_ITEM_T> rows = chosen;
    auto onState = [&](size_t row, CStaticIpBatch::RowState state) {
        if (common.json) return;
        std::string line = TerminalText(Narrow(rows[row].IP)) + "  " +
                           TerminalText(Narrow(MacForDisplay(rows[row].MAC))) + "  " + StateText(state) + "\n";
        progress.Add(std::move(line));
    };
    auto writeLines = [&] { progress.WriteTo(io.out); };
    CStaticIpBatch batch(*CControl::GetInstance(), chosen, onState);
    batch.SetRecorder(&changes);
    const int64_t run = changes.RunId();
    if (run <= 0) {
        io.Error("the journal of changes cannot be written; nothing was sent");
        return EXIT_FAILED;
    }
    if (!common.json) {
        io.out << "Run " << run << " (fennickctl journal --run " << run << ")\n";
        for (const DEVICE_ITEM_T& d : rows) {
            io.out << TerminalText(Narrow(d.IP)) << "  " << TerminalText(Narrow(MacForDisplay(d.MAC)))
                   << "  Configuring\n";
        }
        // Nobody would see what happens to the devices: send nothing.
        if (!io.FlushOut()) {
            io.ReportOutputFailure("nothing was sent");
            return EXIT_FAILED;
        }
    }
    // Between ticks: write what the batch reported since the last one.
    batch.RunBlocking([&] {
        writeLines();
        return false;
    });
    writeLines();

    bool allSucceeded = true;
    if (common.json) {
        nlohmann::json list = nlohmann::json::array();
        for (size_t row = 0; row < rows.size(); ++row) {
            nlohmann::json entry = DeviceToJson(rows[row]);
            entry["result"] = StateText(batch.State(row));
            allSucceeded = allSucceeded && batch.State(row) == CStaticIpBatch::STATE_SUCCESS;
            list.push_back(entry);
        }
        io.out << JsonText(list) << '\n';
    } else {
        std::vector<std::vector<std::string>> table;
        size_t succeeded = 0;
        for (size_t row = 0; row < rows.size(); ++row) {
            const auto state = batch.State(row);
            succeeded += state == CStaticIpBatch::STATE_SUCCESS;
            table.push_back({Narrow(rows[row].IP), Narrow(MacForDisplay(rows[row].MAC)), Narrow(rows[row].Model),
                             StateText(state)});
        }
        io.out << '\n';
        PrintTable(io.out, {"IP", "MAC", "MODEL", "RESULT"}, table);
        io.out << succeeded << " of " << rows.size() << " devices set to static addresses\n";
        allSucceeded = succeeded == rows.size();
    }
    return allSucceeded ? EXIT_OK : EXIT_FAILED;
}
