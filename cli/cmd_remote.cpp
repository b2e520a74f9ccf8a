#include "cli_session.h"
#include "commands.h"
#include "device_command_steps.h"

int RunRemote(const CommonOptions& common, const RemoteOptions& options, CliIo& io) {
    const REMOTE_COMMAND_T& what = options.reset ? REMOTE_RESET : REMOTE_REBOOT;
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    CDeviceCommands commands;
    int exitCode = EXIT_OK;
    const auto device =
        PrepareDeviceCommand(common, options.device, options.credentials, commands, io, exitCode, what.logOrigin);
    if (!device) return exitCode;
    // A factory reset loses the device's settings: asked for unless --yes.
    if (options.reset && !options.yes && !Confirm(io, Narrow(what.question))) {
        io.Error("not confirmed; nothing was sent");
        return EXIT_FAILED;
    }
    switch (commands.SendRemoteControl(*device, what.command, what.logOrigin)) {
    case CDeviceCommands::RemoteResult::Sent:
        return ReportOutcome(io, common.json, *device, true, what.done);
    case CDeviceCommands::RemoteResult::BuildFailed:
        io.Error("the command message could not be built");
        return EXIT_FAILED;
    case CDeviceCommands::RemoteResult::SendFailed:
        io.Error(what.failed);
        return EXIT_FAILED;
    }
    return EXIT_FAILED;
}
