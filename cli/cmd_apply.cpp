#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_session.h"
#include "commands.h"
#include "progress_lines.h"
#include "controller/core/control.h"
#include "controller/plans/plan_sequence.h"
#include "credentials.h"
#include "device_command_steps.h"
#include "device_finder.h"
#include "device_json.h"
#include "transport/arp_probe.h"
#include "shell/address_helpers.h"
#include "shell/ipv4_address.h"

namespace {

std::string StateText(CStaticIpBatch::RowState state) { return Narrow(CStaticIpBatch::StateText(state)); }

nlohmann::json ProblemJson(const PLAN_PROBLEM_T& problem) {
    return {{"line", problem.line},
            {"device", Narrow(problem.device)},
            {"message", Narrow(problem.message)},
            {"warning", problem.warning}};
}

// A problem names the plan's cells and the devices' texts: escaped for the terminal.
void PrintProblems(CliIo& io, const std::vector<PLAN_PROBLEM_T>& problems) {
    for (const PLAN_PROBLEM_T& problem : problems)
        io.out << "  " << TerminalText(Narrow(FormatProblem(problem))) << '\n';
}

// The ARP probe of the plan's own addresses, started before discovery: its
// timing (RFC 5227: a random wait, three probes a second or two apart, a wait
// for late answers) takes seconds that discovery and the collection of the
// devices' settings would otherwise be followed by. Stopped and waited for
// when the command ends before its check.
class CEarlyProbe {
public:
    explicit CEarlyProbe(std::vector<std::wstring> addresses) {
        for (const std::wstring& address : addresses) {
            if (const auto value = Ipv4Address::Parse(address)) m_probed.insert(*value);
        }
        m_answers = std::async(std::launch::async, [this, addresses = std::move(addresses)] {
            return ProbeAddresses(addresses, {}, [this] { return m_stop.load(); });
        });
    }
    ~CEarlyProbe() {
        m_stop = true;
        if (m_answers.valid()) m_answers.wait();
    }
    CEarlyProbe(const CEarlyProbe&) = delete;
    CEarlyProbe& operator=(const CEarlyProbe&) = delete;

    // Who holds each of `wanted`: the early probe's answers for the addresses
    // it probed (waiting for its end), a probe now for any other.
    std::map<std::wstring, std::wstring> Holders(const std::vector<std::wstring>& wanted) {
        std::map<Ipv4Address, std::wstring> early;
        if (m_answers.valid()) {
            for (const auto& [address, holder] : m_answers.get()) {
                if (const auto value = Ipv4Address::Parse(address)) early[*value] = holder;
            }
        }
        std::map<std::wstring, std::wstring> holders;
        std::vector<std::wstring> rest;
        for (const std::wstring& address : wanted) {
            const auto value = Ipv4Address::Parse(address);
            if (!value || m_probed.count(*value) == 0) {
                rest.push_back(address);
                continue;
            }
            const auto found = early.find(*value);
            if (found != early.end()) holders[address] = found->second;
        }
        if (!rest.empty()) {
            const auto more = ProbeAddresses(rest);
            holders.insert(more.begin(), more.end());
        }
        return holders;
    }

private:
    std::set<Ipv4Address> m_probed;
    std::atomic<bool> m_stop{false};
    std::future<std::map<std::wstring, std::wstring>> m_answers;
};

}  // namespace

int RunApply(const CommonOptions& common, const ApplyOptions& options, CliIo& io) {
    ADDRESS_PLAN_T plan = ReadAddressPlanFile(options.planFile);
    std::optional<Credentials> credentials;
    if (!options.credentials.user.empty()) {
        credentials = ReadCredentials(io, options.credentials.user, options.credentials.passwordFromStdin);
        if (!credentials) return EXIT_USAGE;
    } else if (options.credentials.passwordFromStdin) {
        io.Error("--password-stdin needs --user");
        return EXIT_USAGE;
    }
    nlohmann::json report = {{"plan", options.planFile}, {"dryRun", options.dryRun}, {"arpProbe", !options.noArpProbe}};
    auto finish = [&](const std::vector<PLAN_PROBLEM_T>& problems, bool applied) {
        if (!common.json) return;
        nlohmann::json list = nlohmann::json::array();
        for (const PLAN_PROBLEM_T& problem : problems) list.push_back(ProblemJson(problem));
        report["problems"] = list;
        report["applied"] = applied;
        io.out << JsonText(report) << '\n';
    };
    if (plan.rows.empty()) {
        // Nothing in the file names a device: no reason to look at the network.
        const std::vector<PLAN_PROBLEM_T> problems = CPlanSequence::UnusablePlanProblems(plan);
        if (!common.json) {
            io.out << "The plan " << TerminalText(options.planFile) << " cannot be applied:\n";
            PrintProblems(io, problems);
        }
        finish(problems, false);
        return EXIT_FAILED;
    }

    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    // A dry run changes nothing and needs neither the lock nor the journal.
    CChangeSession changes("fennickctl", "apply");
    if (!options.dryRun) {
        const int locked = StartChanges(io, changes);
        if (locked != EXIT_OK) return locked;
    }
    CPlanSequence sequence(std::move(plan));
    std::optional<CEarlyProbe> probe;
    if (!options.noArpProbe) probe.emplace(sequence.PlannedAddresses());
    // Listens on while rows of the plan still match no device.
    sequence.Match(
        DiscoverUntilSettled(std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)),
                             [&](const std::vector<DEVICE_ITEM_T>& list) { return sequence.MissesDevices(list); }));
    const std::vector<DEVICE_ITEM_T> chosen = sequence.PlannedDevices();
    if (RefuseContested(io, chosen)) return EXIT_FAILED;
    if (credentials) sequence.VerifyCredentials(credentials->user, credentials->password, L"fennickctl apply");

    std::vector<PLAN_PROBLEM_T> problems = sequence.Problems();
    std::atomic<bool> approved{false};
    // The planned address the check was given for a row ("" before the check or for a silent device).
    auto plannedIp = [&](size_t row) {
        const auto& checked = sequence.Checked(row);
        return checked ? Narrow((*checked)[FIELD_IP]) : std::string();
    };
    // Row changes come from this thread and from the controller's worker.
    CProgressLines progress;
    const std::unique_ptr<CStaticIpBatch> batch =
        sequence.MakeBatch(*CControl::GetInstance(), [&](size_t row, CStaticIpBatch::RowState state) {
            if (common.json || !approved) return;
            std::string line = TerminalText(Narrow(MacForDisplay(chosen[row].MAC))) + "  " +
                               TerminalText(Narrow(chosen[row].IP)) + " -> " + TerminalText(plannedIp(row)) + "  " +
                               StateText(state) + "\n";
            progress.Add(std::move(line));
        });
    auto writeLines = [&] { progress.WriteTo(io.out); };
    // At the end of the collection: the whole check, then send or refuse.
    CPlanSequence::ArpProbe holders;
    if (probe) holders = [&](const std::vector<std::wstring>& wanted) { return probe->Holders(wanted); };
    batch->SetConfigurationCheck(sequence.CollectionCheck(holders, [&](const std::vector<PLAN_PROBLEM_T>& found) {
        problems = found;
        approved = !HasBlockingProblem(problems) && !options.dryRun;
        if (!common.json) {
            io.out << "Checked " << sequence.Plan().rows.size() << " plan rows against " << sequence.Devices().size()
                   << " discovered devices: " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
                   << '\n';
            PrintProblems(io, problems);
            if (options.noArpProbe) io.out << "ARP probe skipped: addresses held by other hosts were not looked for\n";
            if (approved) io.out << "Applying the plan to " << chosen.size() << " devices\n";
            // Nobody would see what happens to the devices: send nothing.
            if (!io.FlushOut() && approved) {
                approved = false;
                io.ReportOutputFailure("nothing was sent");
            }
        }
        return approved.load();
    }));
    if (!options.dryRun) batch->SetRecorder(&changes);
    if (!chosen.empty()) {
        // Between ticks: write what the batch reported since the last one.
        batch->RunBlocking([&] {
            writeLines();
            return false;
        });
        writeLines();
    }

    const bool blocked = HasBlockingProblem(problems);
    if (!approved) {
        if (chosen.empty() && !common.json) {
            io.out << "No plan row names a device on the network:\n";
            PrintProblems(io, problems);
        }
        if (common.json) {
            nlohmann::json rows = nlohmann::json::array();
            for (size_t i = 0; i < chosen.size(); ++i) {
                nlohmann::json entry = DeviceToJson(chosen[i]);
                entry["plannedIp"] = plannedIp(i);
                rows.push_back(entry);
            }
            report["devices"] = rows;
        } else if (blocked) {
            io.Error("the plan has problems; nothing was sent");
        } else {
            io.out << "Dry run: the plan would move " << chosen.size() << " devices; nothing was sent\n";
        }
        finish(problems, false);
        return blocked ? EXIT_FAILED : EXIT_OK;
    }

    bool allSucceeded = true;
    std::vector<std::vector<std::string>> table;
    nlohmann::json rows = nlohmann::json::array();
    size_t succeeded = 0;
    for (size_t row = 0; row < chosen.size(); ++row) {
        const auto state = batch->State(row);
        const auto confirmed = batch->Confirmed(row);
        const std::string confirmedIp = confirmed ? Narrow((*confirmed)[FIELD_IP]) : "";
        succeeded += state == CStaticIpBatch::STATE_SUCCESS;
        table.push_back({Narrow(MacForDisplay(chosen[row].MAC)), Narrow(chosen[row].DeviceID), Narrow(chosen[row].IP),
                         plannedIp(row), confirmedIp, StateText(state)});
        nlohmann::json entry = DeviceToJson(chosen[row]);
        entry["plannedIp"] = plannedIp(row);
        entry["confirmedIp"] = confirmedIp;
        entry["result"] = StateText(state);
        rows.push_back(entry);
    }
    allSucceeded = succeeded == chosen.size();
    const int64_t run = changes.RunId(false);
    if (common.json) {
        report["run"] = run;
        report["devices"] = rows;
        finish(problems, true);
    } else {
        io.out << '\n';
        PrintTable(io.out, {"MAC", "ROOM", "WAS", "PLANNED", "CONFIRMED", "RESULT"}, table);
        io.out << succeeded << " of " << chosen.size() << " devices moved to their planned settings\n";
        io.out << "Run " << run << " (fennickctl journal --run " << run << ")\n";
    }
    return allSucceeded ? EXIT_OK : EXIT_FAILED;
}
