/*
 * Reads the journal of changes and prints one of two views: every run, when no run number above
 * zero is given, or a single run with each device change it made. Both views come out either as a
 * table or as JSON built by RunJson and ChangeJson. The journal is opened at its default path, and
 * if it cannot be opened the command ends before anything is printed.
 */
#include "commands.h"
#include "controller/records/journal.h"
#include "journal_text.h"

int RunJournal(const CommonOptions& common, const JournalOptions& options, CliIo& io) {
    CJournal journal;
    const std::string failed = journal.Open(CJournal::DefaultPath());
    if (!failed.empty()) {
        io.Error("the journal of changes cannot be read: " + failed);
        return EXIT_FAILED;
    }
    // Zero or a negative number selects the list of runs rather than a single run.
    if (options.run <= 0) {
        const std::vector<JOURNAL_RUN_T> runs = journal.ListRuns();
        // JSON output is an array even when there are no runs, whereas text output prints a note
        // with the journal's path instead of an empty table.
        if (common.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const JOURNAL_RUN_T& run : runs) list.push_back(RunJson(run));
            io.out << list.dump(2) << '\n';
            return EXIT_OK;
        }
        if (runs.empty()) {
            io.out << "No changes have been sent yet (" << journal.Path() << ")\n";
            return EXIT_OK;
        }
        std::vector<std::vector<std::string>> rows;
        for (const JOURNAL_RUN_T& run : runs) {
            // When reverts is above zero, the KIND column carries the number of the reverted run
            // after the kind.
            rows.push_back({std::to_string(run.id), run.started,
                            run.kind + (run.reverts > 0 ? " " + std::to_string(run.reverts) : ""),
                            run.program + " " + std::to_string(run.pid), run.adapters, std::to_string(run.devices),
                            std::to_string(run.succeeded), std::to_string(run.failed), std::to_string(run.pending),
                            RunState(run)});
        }
        PrintTable(
            io.out,
            {"RUN", "STARTED", "KIND", "PROGRAM", "ADAPTERS", "DEVICES", "SUCCESS", "FAILED", "PENDING", "STATE"},
            rows);
        return EXIT_OK;
    }

    // A run number that is not in the journal is a failure, not an empty listing.
    const auto run = journal.GetRun(options.run);
    if (!run) {
        io.Error("no run " + std::to_string(options.run) + " in the journal " + journal.Path());
        return EXIT_FAILED;
    }
    const std::vector<JOURNAL_CHANGE_T> changes = journal.ListChanges(run->id);
    if (common.json) {
        nlohmann::json json = RunJson(*run);
        json["changes"] = nlohmann::json::array();
        for (const JOURNAL_CHANGE_T& change : changes) json["changes"].push_back(ChangeJson(change));
        io.out << json.dump(2) << '\n';
        return EXIT_OK;
    }
    io.out << "Run " << run->id << ": " << run->kind;
    if (run->reverts > 0) io.out << " of run " << run->reverts;
    io.out << " by " << run->program << " (PID " << run->pid << ") on " << run->adapters << ", started " << run->started
           << ", " << (run->finished.empty() ? "unfinished" : "finished " + run->finished) << "\n";
    std::vector<std::vector<std::string>> rows;
    for (const JOURNAL_CHANGE_T& change : changes) {
        rows.push_back({change.time, change.mac, change.room, change.model, change.ip, change.action,
                        JournalSettingsText(change.before),
                        change.action == ACTION_SETTINGS ? JournalSettingsText(change.sent) : "-", change.result,
                        change.detail});
    }
    PrintTable(io.out, {"TIME", "MAC", "ROOM", "MODEL", "IP", "ACTION", "BEFORE", "SENT", "RESULT", "DETAIL"}, rows);
    return EXIT_OK;
}
