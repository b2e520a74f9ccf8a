#include "device_command_steps.h"

#include <chrono>

#include "credentials.h"
#include "device_json.h"
#include "device_finder.h"

std::optional<DEVICE_ITEM_T> PrepareDeviceCommand(const CommonOptions& common, const std::string& deviceArg,
                                                  const CredentialOptions& options, CDeviceCommands& commands,
                                                  CliIo& io, int& exitCode, const wchar_t* logOrigin) {
    exitCode = EXIT_USAGE;
    const auto credentials = ReadCredentials(io, options.user, options.passwordFromStdin);
    if (!credentials) return std::nullopt;
    exitCode = EXIT_FAILED;
    if (credentials->user.empty() || credentials->password.empty()) {
        io.Error(L"User or password can not be empty.");
        return std::nullopt;
    }
    const auto device = FindDevice(deviceArg, std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));
    if (!device) {
        io.Error("no device " + deviceArg + " answered discovery");
        return std::nullopt;
    }
    if (!commands.VerifyUserAndPassword(*device, credentials->user, credentials->password, logOrigin)) {
        io.Error(L"User or password incorrect.");
        return std::nullopt;
    }
    exitCode = EXIT_OK;
    return device;
}

int ReportOutcome(CliIo& io, bool json, const DEVICE_ITEM_T& device, bool succeeded, const std::wstring& message) {
    if (json) {
        nlohmann::json outcome = DeviceToJson(device);
        outcome["result"] = succeeded ? "succeeded" : "failed";
        outcome["message"] = Narrow(message);
        io.out << outcome.dump(2) << '\n';
    } else if (succeeded) {
        io.out << Narrow(message) << '\n';
    } else {
        io.Error(message);
    }
    return succeeded ? EXIT_OK : EXIT_FAILED;
}

bool Confirm(CliIo& io, const std::string& question) {
    io.err << question << " [y/N] " << std::flush;
    const auto answer = io.ReadLine();
    return answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
}
