/*
 * Sends a reboot or factory reset to one device and reports whether the command went out and, if
 * asked, whether the device was heard starting again. RunRemote first checks credentials, asks for
 * confirmation, starts the session and the journal, and verifies the device. It then records the
 * command in the journal, and only after that sends it. CStartUpWait registers a start-up request
 * with the controller's request table before the command is sent, and removes the request when the
 * wait goes out of scope. ReportStartUp closes the journal entry and turns the outcome of the wait
 * into the exit code.
 */
#include <chrono>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_session.h"
#include "commands.h"
#include "controller/core/control.h"
#include "controller/core/request_table.h"
#include "device_command_steps.h"
#include "device_json.h"

namespace {

// Holds everything that differs between a reboot and a reset: the confirmation question, the
// journal action, the command name sent, the log origin and the success text.
struct RemoteCommand {
    const char* question;
    const char* action;  // in the journal
    const wchar_t* command;
    const wchar_t* logOrigin;
    const wchar_t* done;
};

constexpr RemoteCommand REBOOT = {"Are you sure you want to reboot this device?", ACTION_REBOOT, L"Reboot",
                                  L"CDeviceInfoView::OnBtnRebootClicked", L"Rebooting device succeeded."};
constexpr RemoteCommand RESET = {"Are you sure you want to reset this device?", ACTION_RESET, L"ResetToFactory",
                                 L"CDeviceInfoView::OnBtnResetClicked", L"Reseting device succeeded."};

// The device's start-up message after a reboot or reset: the command itself
// has no answer, so its arrival is the only sign that the device took it.
class CStartUpWait {
public:
    CStartUpWait(const DEVICE_ITEM_T& device, double seconds) : m_seconds(seconds) {
        // A wait of zero or less registers nothing and leaves m_id at 0, which the destructor
        // treats as having no request.
        if (Wanted()) m_id = CControl::GetInstance()->Requests().Add(ReplyKind::BootUp, device.MAC);
    }
    ~CStartUpWait() {
        if (m_id != 0) CControl::GetInstance()->Requests().Remove(m_id);
    }
    // Copying is deleted because a copy would remove the same request id a second time.
    CStartUpWait(const CStartUpWait&) = delete;
    CStartUpWait& operator=(const CStartUpWait&) = delete;

    bool Wanted() const { return m_seconds > 0; }
    bool Wait() {
        CRequestTable& table = CControl::GetInstance()->Requests();
        // The deadline is measured on the request table's own clock, e.g. 30 seconds gives Now()
        // plus 30000 ms; a true result is what ReportStartUp takes as the start-up message having
        // arrived.
        const auto until = table.Now() + std::chrono::milliseconds(static_cast<long>(m_seconds * 1000));
        return table.WaitAll({m_id}, until);
    }

private:
    double m_seconds;
    // 0 means that no request is registered.
    CRequestTable::Id m_id = 0;
};

// Sent, and then heard starting again or not. Not heard is not proof of a
// failure (the message may be lost), but neither is it a confirmation: exit 1.
int ReportStartUp(CliIo& io, bool json, const DEVICE_ITEM_T& device, const wchar_t* done, bool started, double seconds,
                  CChangeSession& changes) {
    // The seconds are streamed rather than passed through std::to_string, so 2.5 prints as "2.5"
    // and not "2.500000".
    std::ostringstream waited;
    waited << seconds;
    const std::string detail = started ? "sent; the device reported that it started again"
                                       : "sent; no start-up message came within " + waited.str() + " s";
    // The journal records success in both cases, because the command did leave; only the exit code
    // marks a device that stayed silent.
    changes.Complete(0, RESULT_SUCCESS, detail);
    if (json) {
        nlohmann::json outcome = DeviceToJson(device);
        outcome["result"] = "succeeded";
        outcome["message"] = Narrow(done);
        outcome["startedAgain"] = started;
        io.out << JsonText(outcome) << '\n';
    } else {
        io.out << Narrow(done) << '\n';
        if (started) {
            io.out << "The device reported that it started again.\n";
        } else {
            io.Error("the command was sent, but no start-up message came from the device within " + waited.str() +
                     " s");
        }
    }
    return started ? EXIT_OK : EXIT_FAILED;
}

}  // namespace

int RunRemote(const CommonOptions& common, const RemoteOptions& options, CliIo& io) {
    // --reset picks the reset; in every other case the command is a reboot.
    const RemoteCommand& what = options.reset ? RESET : REBOOT;
    const auto credentials = ReadCheckedCredentials(io, options.credentials);
    if (!credentials) return EXIT_USAGE;
    // Asked, as the device view asks, before anything is sent.
    const int confirmed = ConfirmCommand(io, what.question, options.yes);
    if (confirmed != EXIT_OK) return confirmed;
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    CChangeSession changes("fennickctl", what.action);
    const int locked = StartChanges(io, changes);
    // StartChanges returns its own exit code when the journal cannot be taken, and the command
    // stops there.
    if (locked != EXIT_OK) return locked;
    CDeviceCommands commands;
    const auto device = FindAndVerifyDevice(common, options.device, *credentials, commands, io, what.logOrigin);
    if (!device) return EXIT_FAILED;
    // The journal entry is written before sending, so nothing is sent unrecorded; a reboot or
    // reset carries no settings, hence the two empty values.
    if (!changes.SendingCommand(0, *device, what.action, std::nullopt, std::nullopt)) {
        io.Error("the command could not be recorded in the journal; nothing was sent");
        return EXIT_FAILED;
    }
    // Entered before the command leaves, so a quick start-up message is not missed.
    CStartUpWait startUp(*device, options.waitSeconds);
    switch (commands.SendRemoteControl(*device, what.command, what.logOrigin)) {
    case CDeviceCommands::RemoteResult::Sent:
        // Without a wait, sending the command counts as success.
        if (!startUp.Wanted()) {
            // No answer is awaited: the command left the computer.
            changes.Complete(0, RESULT_SUCCESS, "sent; the device does not answer it");
            return ReportOutcome(io, common.json, *device, true, what.done);
        }
        return ReportStartUp(io, common.json, *device, what.done, startUp.Wait(), options.waitSeconds, changes);
    case CDeviceCommands::RemoteResult::BuildFailed:
        changes.Complete(0, RESULT_NOT_SENT, "the command message could not be built");
        io.Error("the command message could not be built");
        return EXIT_FAILED;
    case CDeviceCommands::RemoteResult::SendFailed:
        changes.Complete(0, RESULT_NOT_SENT, "no frame left on any adapter");
        io.Error("the command could not be sent on any adapter");
        return EXIT_FAILED;
    // A device whose identity changed is reported as a failure with the controller's
    // identity-changed text.
    case CDeviceCommands::RemoteResult::IdentityChanged:
        return ReportOutcome(io, common.json, *device, false, CDeviceCommands::TEXT_IDENTITY_CHANGED);
    }
    // Reached only for a result value outside the four cases handled above.
    return EXIT_FAILED;
}
