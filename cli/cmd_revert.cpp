/*
 * Sends devices back to the settings they had before a given run, and records this as a new run in
 * the journal. The old run's changes are read first. Then the session and the journal lock are
 * taken, and the network is listened to until every MAC from the run is heard or the time runs
 * out. PlanRevert splits the changes into rows to send and changes skipped with a reason.
 * CRevertBatch sends the rows, while CProgressLines gathers per-row state lines from both threads.
 * A final table or JSON document reports each device.
 */
#include <algorithm>
#include <chrono>

#include "cli_session.h"
#include "commands.h"
#include "progress_lines.h"
#include "controller/core/control.h"
#include "controller/batches/revert_batch.h"
#include "device_command_steps.h"
#include "device_finder.h"
#include "device_json.h"
#include "shell/text_helpers.h"

namespace {

std::string StateText(CRevertBatch::RowState state) { return Narrow(CRevertBatch::StateText(state)); }

std::string DeviceLine(const DEVICE_ITEM_T& device) {
    return TerminalText(Narrow(device.IP)) + "  " + TerminalText(Narrow(device.MAC));
}

}  // namespace

int RunRevert(const CommonOptions& common, const RevertOptions& options, CliIo& io) {
    CChangeSession changes("fennickctl", "revert", options.run);
    std::vector<JOURNAL_CHANGE_T> runChanges;
    {
        // What the run did, read before the network is touched.
        CJournal journal;
        const std::string failed = journal.Open(CJournal::DefaultPath());
        if (!failed.empty()) {
            io.Error("the journal of changes cannot be read: " + failed);
            return EXIT_FAILED;
        }
        if (!journal.GetRun(options.run)) {
            io.Error("no run " + std::to_string(options.run) + " in the journal " + journal.Path());
            return EXIT_FAILED;
        }
        runChanges = journal.ListChanges(options.run);
    }

    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    const int locked = StartChanges(io, changes);
    if (locked != EXIT_OK) return locked;

    // Listens until every device of the run has answered, or the time is up.
    std::vector<std::wstring> macs;
    for (const JOURNAL_CHANGE_T& change : runChanges) macs.push_back(Utf8ToWideString(change.mac));
    const auto listen = std::chrono::milliseconds(static_cast<long>(common.seconds * 1000));
    // The predicate ends discovery early once every MAC has a match in the list so far: a run over
    // three devices stops listening as soon as all three are heard. A run with no changes makes
    // all_of true at once.
    const std::vector<DEVICE_ITEM_T> found = Discover(listen, [&](const std::vector<DEVICE_ITEM_T>& list) {
        return std::all_of(macs.begin(), macs.end(), [&](const std::wstring& mac) {
            return std::any_of(list.begin(), list.end(),
                               [&](const DEVICE_ITEM_T& d) { return MatchesDevice(d, Narrow(mac)); });
        });
    });
    std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>> skipped;
    // PlanRevert fills skipped with each change that cannot be sent, paired with the reason.
    const std::vector<REVERT_ROW_T> rows = PlanRevert(runChanges, found, skipped);

    CProgressLines progress;  // rows change on this thread and on the controller's worker
    // The callback may run on the controller's worker thread, so it only queues a line; in JSON
    // mode it queues nothing.
    CRevertBatch batch(*CControl::GetInstance(), rows, &changes, [&](size_t row, CRevertBatch::RowState state) {
        if (common.json) return;
        std::string line = DeviceLine(rows[row].device) + "  " + StateText(state) + "\n";
        progress.Add(std::move(line));
    });
    auto writeLines = [&] { progress.WriteTo(io.out); };
    int64_t run = 0;
    // The new run's id is read only when there is something to send; with no rows, run stays 0 and
    // the JSON reports it as null.
    if (!rows.empty()) {
        run = changes.RunId();
        // An id of zero or less means the journal could not be written, and the command stops
        // before anything is sent.
        if (run <= 0) {
            io.Error("the journal of changes cannot be written; nothing was sent");
            return EXIT_FAILED;
        }
    }
    if (!common.json) {
        if (run > 0) io.out << "Run " << run << " reverts run " << options.run << "\n";
        for (const auto& [change, why] : skipped) {
            io.out << TerminalText(change.ip) << "  " << TerminalText(change.mac) << "  Skipped: " << Narrow(why)
                   << "\n";
        }
        for (const REVERT_ROW_T& row : rows) io.out << DeviceLine(row.device) << "  Configuring\n";
        io.out << std::flush;
    }
    if (!rows.empty()) {
        // Each time the batch calls back, the queued progress lines are written out from this
        // thread.
        batch.RunBlocking([&] {
            writeLines();
            return false;
        });
    }
    // Writes out any lines queued after the last callback.
    writeLines();

    // Back, or no longer holding what the run set, is a device left as it
    // should be; anything else (failed, unreachable, not revertible) is not.
    size_t reverted = 0;
    bool allWell = true;
    nlohmann::json devices = nlohmann::json::array();
    std::vector<std::vector<std::string>> table;
    for (size_t row = 0; row < rows.size(); ++row) {
        const auto state = batch.State(row);
        // Example: rows that end as success, skipped and failed give reverted 1 and allWell false.
        reverted += state == CRevertBatch::STATE_SUCCESS;
        allWell = allWell && (state == CRevertBatch::STATE_SUCCESS || state == CRevertBatch::STATE_SKIPPED);
        const std::string why = Narrow(batch.Why(row));
        nlohmann::json entry = DeviceToJson(rows[row].device);
        entry["result"] = StateText(state);
        entry["why"] = why;
        devices.push_back(entry);
        table.push_back({Narrow(rows[row].device.IP), Narrow(rows[row].device.MAC), Narrow(rows[row].device.Model),
                         StateText(state), why});
    }
    // Changes skipped while planning always make the result a failure, even though rows the batch
    // itself marks as skipped do not.
    for (const auto& [change, why] : skipped) {
        allWell = false;
        devices.push_back({{"ip", change.ip},
                           {"mac", change.mac},
                           {"model", change.model},
                           {"room", change.room},
                           {"result", "Skipped"},
                           {"why", Narrow(why)}});
        table.push_back({change.ip, change.mac, change.model, "Skipped", Narrow(why)});
    }
    if (common.json) {
        nlohmann::json report = {{"reverts", options.run}, {"devices", devices}};
        report["run"] = run > 0 ? nlohmann::json(run) : nlohmann::json(nullptr);
        io.out << report.dump(2) << '\n';
    } else {
        io.out << '\n';
        PrintTable(io.out, {"IP", "MAC", "MODEL", "RESULT", "WHY"}, table);
        // The total counts the planned rows plus the changes skipped while planning, e.g. "2 of 3"
        // when one change was skipped.
        io.out << reverted << " of " << rows.size() + skipped.size() << " devices of run " << options.run
               << " sent back to their earlier settings\n";
    }
    return allWell ? EXIT_OK : EXIT_FAILED;
}
