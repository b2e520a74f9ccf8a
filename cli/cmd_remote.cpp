#include "cli_session.h"
#include "commands.h"
#include "device_command_steps.h"

namespace {

struct RemoteCommand {
    const char* question;
    const wchar_t* command;
    const wchar_t* logOrigin;
    const wchar_t* done;
};

constexpr RemoteCommand REBOOT = {"Are you sure you want to reboot this device?", L"Reboot",
                                  L"CDeviceInfoView::OnBtnRebootClicked", L"Rebooting device succeeded."};
constexpr RemoteCommand RESET = {"Are you sure you want to reset this device?", L"ResetToFactory",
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
    CDeviceCommands commands;
    const auto device = FindAndVerifyDevice(common, options.device, *credentials, commands, io, what.logOrigin);
    if (!device) return EXIT_FAILED;
    switch (commands.SendRemoteControl(*device, what.command, what.logOrigin)) {
    case CDeviceCommands::RemoteResult::Sent:
        return ReportOutcome(io, common.json, *device, true, what.done);
    case CDeviceCommands::RemoteResult::BuildFailed:
        io.Error("the command message could not be built");
        return EXIT_FAILED;
    case CDeviceCommands::RemoteResult::SendFailed:
        io.Error("the command could not be sent on any adapter");
        return EXIT_FAILED;
    case CDeviceCommands::RemoteResult::IdentityChanged:
        return ReportOutcome(io, common.json, *device, false, CDeviceCommands::TEXT_IDENTITY_CHANGED);
    }
    return EXIT_FAILED;
}
