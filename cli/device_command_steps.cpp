/*
 * Holds the steps commands that change devices share. They cover checking credentials before any
 * traffic, taking the adapter locks and the journal, asking for confirmation, finding and
 * re-checking one device, refusing batches with doubtful identities, and reporting the outcome.
 * Each step prints its own reason and hands back nullopt, true or an exit code, and the caller
 * stops there.
 */
#include "device_command_steps.h"

#include <chrono>

#include "credentials.h"
#include "device_json.h"
#include "controller/core/control.h"
#include "device_finder.h"

namespace {

// Long enough for one more request in each form and the answers to it.
constexpr auto IDENTITY_SETTLE = std::chrono::milliseconds(1200);

// Copies the controller's current device list.
std::vector<DEVICE_ITEM_T> ListedDevices() {
    std::vector<DEVICE_ITEM_T> devices;
    CControl::GetInstance()->GetDeviceList(devices);
    return devices;
}

}  // namespace

// Every device is checked, not just until the first problem, so all of them are named before the
// single "nothing was sent".
bool RefuseContested(CliIo& io, const std::vector<DEVICE_ITEM_T>& devices) {
    bool refused = false;
    for (const DEVICE_ITEM_T& device : devices) {
        if (const std::wstring problem = CControl::GetInstance()->IdentityProblem(device); !problem.empty()) {
            io.Error(problem);
            refused = true;
        }
    }
    if (refused) io.Error("nothing was sent");
    return refused;
}

std::optional<Credentials> ReadCheckedCredentials(CliIo& io, const CredentialOptions& options) {
    auto credentials = ReadCredentials(io, options.user, options.passwordFromStdin);
    if (!credentials) return std::nullopt;
    // An empty text means CheckCredentials found nothing wrong; any other text is the reason.
    const std::wstring refused = CheckCredentials(credentials->user, credentials->password);
    if (!refused.empty()) {
        io.Error(refused + L" Nothing was sent.");
        return std::nullopt;
    }
    return credentials;
}

std::optional<DEVICE_ITEM_T> FindAndVerifyDevice(const CommonOptions& common, const std::string& deviceArg,
                                                 const Credentials& credentials, CDeviceCommands& commands, CliIo& io,
                                                 const wchar_t* logOrigin) {
    auto device = FindDevice(deviceArg, std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));
    if (!device) {
        io.Error("no device " + deviceArg + " answered discovery");
        return std::nullopt;
    }
    // The first answer may not be the only one: another host answering for
    // the same MAC a moment later must be heard before a password goes out.
    // One more round of requests in both forms, and the device as it is then.
    Discover(IDENTITY_SETTLE);
    if (const std::wstring problem = CControl::GetInstance()->IdentityProblem(*device); !problem.empty()) {
        io.Error(problem + L" Nothing was sent.");
        return std::nullopt;
    }
    // After the extra round, the listed entry with the same MAC replaces the earlier copy, so
    // verification uses the device as last heard. Without such an entry, the copy stays.
    for (const DEVICE_ITEM_T& listed : ListedDevices()) {
        if (listed.MAC == device->MAC) device = listed;
    }
    const auto verified = commands.VerifyCredentials(*device, credentials.user, credentials.password, logOrigin);
    // Any result but Accepted ends the step with that result's text.
    if (verified != CDeviceCommands::VerifyResult::Accepted) {
        io.Error(CDeviceCommands::VerifyFailureText(verified));
        return std::nullopt;
    }
    return device;
}

// With --json, a failure is still written to standard output as a "failed" object; only the exit
// code tells the two apart.
int ReportOutcome(CliIo& io, bool json, const DEVICE_ITEM_T& device, bool succeeded, const std::wstring& message) {
    if (json) {
        nlohmann::json outcome = DeviceToJson(device);
        outcome["result"] = succeeded ? "succeeded" : "failed";
        outcome["message"] = Narrow(message);
        io.out << JsonText(outcome) << '\n';
    } else if (succeeded) {
        io.out << Narrow(message) << '\n';
    } else {
        io.Error(message);
    }
    return succeeded ? EXIT_OK : EXIT_FAILED;
}

int ConfirmCommand(CliIo& io, const std::string& question, bool yes) {
    if (yes) return EXIT_OK;
    // An empty isTerminal callable counts the same as one that answers false.
    if (!io.isTerminal || !io.isTerminal()) {
        io.Error(question +
                 " Standard input is not a terminal to answer on: give --yes to go ahead. Nothing was sent.");
        return EXIT_USAGE;
    }
    io.err << question << " [y/N] " << std::flush;
    const auto answer = io.ReadLine();
    // Only exact "y", "Y" or "yes" go ahead. "YES", any other text or no line at all gives
    // EXIT_FAILED.
    if (answer && (*answer == "y" || *answer == "Y" || *answer == "yes")) return EXIT_OK;
    io.Error("not confirmed; nothing was sent");
    return EXIT_FAILED;
}

int StartChanges(CliIo& io, CChangeSession& changes) {
    // Busy gives EXIT_USAGE. Lock and journal failures, and any status not listed, fall through to
    // EXIT_FAILED.
    switch (changes.Start()) {
    case CChangeSession::Status::Ready:
        return EXIT_OK;
    case CChangeSession::Status::Busy:
        io.Error(changes.Message());
        return EXIT_USAGE;
    case CChangeSession::Status::LockFailed:
    case CChangeSession::Status::JournalFailed:
        break;
    }
    io.Error(changes.Message());
    return EXIT_FAILED;
}
