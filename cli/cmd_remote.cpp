#include "cli_session.h"
#include "commands.h"
#include "device_command_steps.h"

namespace {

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

}  // namespace

int RunRemote(const CommonOptions& common, const RemoteOptions& options, CliIo& io) {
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
    if (locked != EXIT_OK) return locked;
    CDeviceCommands commands;
    const auto device = FindAndVerifyDevice(common, options.device, *credentials, commands, io, what.logOrigin);
    if (!device) return EXIT_FAILED;
    if (!changes.SendingCommand(0, *device, what.action, std::nullopt, std::nullopt)) {
        io.Error("the command could not be recorded in the journal; nothing was sent");
        return EXIT_FAILED;
    }
    switch (commands.SendRemoteControl(*device, what.command, what.logOrigin)) {
    case CDeviceCommands::RemoteResult::Sent:
        // No answer is awaited: the command left the computer.
        changes.Complete(0, RESULT_SUCCESS, "sent; the device does not answer it");
        return ReportOutcome(io, common.json, *device, true, what.done);
    case CDeviceCommands::RemoteResult::BuildFailed:
        changes.Complete(0, RESULT_NOT_SENT, "the command message could not be built");
        io.Error("the command message could not be built");
        return EXIT_FAILED;
    case CDeviceCommands::RemoteResult::SendFailed:
        changes.Complete(0, RESULT_NOT_SENT, "no frame left on any adapter");
        io.Error("the command could not be sent on any adapter");
        return EXIT_FAILED;
    case CDeviceCommands::RemoteResult::IdentityChanged:
        return ReportOutcome(io, common.json, *device, false, CDeviceCommands::TEXT_IDENTITY_CHANGED);
    }
    return EXIT_FAILED;
}
