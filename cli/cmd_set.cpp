/*
 * Changes one device's network settings, either to DHCP or to given static addresses, and keeps
 * the earlier settings in the journal so that a revert can restore them. Input is checked,
 * credentials are read and the change is confirmed before any session starts. Then the device is
 * verified and its current settings read with a short timeout. The change is recorded in the
 * journal and the update sent, and the outcome is written to the journal and reported.
 */
#include <chrono>
#include <map>

#include "cli_session.h"
#include "commands.h"
#include "controller/commands/device_settings.h"
#include "controller/commands/settings_reader.h"
#include "device_command_steps.h"

namespace {

// How long the current settings are awaited; if they do not come within this time, the update goes
// out without them.
constexpr auto BEFORE_TIMEOUT = std::chrono::seconds(3);

}  // namespace

int RunSet(const CommonOptions& common, const SetOptions& options, CliIo& io) {
    // Equal flags mean both or neither were given, and either case is a usage error.
    if (options.dhcp == options.isStatic) {
        io.Error("give exactly one of --dhcp and --static");
        return EXIT_USAGE;
    }
    ADDRESS_INPUT_T fields[FIELD_COUNT];
    // texts is indexed alongside fields, so its order fixes which option fills which field.
    const std::string* texts[FIELD_COUNT] = {&options.ip, &options.gateway, &options.mask, &options.dns1,
                                             &options.dns2};
    for (int i = 0; i < FIELD_COUNT; ++i) {
        fields[i].text = Widen(*texts[i]);
        fields[i].enabled = options.isStatic;  // DHCP mode checks and sends no address
    }
    // Bad addresses are refused before anything is sent.
    const std::wstring invalid = CheckInputValid(fields);
    if (!invalid.empty()) {
        io.Error(invalid);
        return EXIT_USAGE;
    }

    const auto credentials = ReadCheckedCredentials(io, options.credentials);
    if (!credentials) return EXIT_USAGE;
    const int confirmed = ConfirmCommand(io, "Are you sure you want to update this device?", options.yes);
    if (confirmed != EXIT_OK) return confirmed;

    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    CChangeSession changes("fennickctl", "set");
    const int locked = StartChanges(io, changes);
    if (locked != EXIT_OK) return locked;
    CDeviceCommands commands;
    const auto device = FindAndVerifyDevice(common, options.device, *credentials, commands, io,
                                            L"CDeviceInfoView::VerifyUserAndPassword");
    if (!device) return EXIT_FAILED;

    CONFIG_ITEM_LIST items;
    // A non-zero return means a value did not fit its configuration item; this is a usage error
    // even though the device has already been verified.
    if (BuildUpdateItems(*device, options.dhcp, fields, items) != 0) {
        io.Error("an address is too long for the device's configuration");
        return EXIT_USAGE;
    }
    // What the device uses now goes into the journal beside what is sent, so
    // the change can be reverted; a device that does not say is still updated.
    std::optional<NETWORK_SETTINGS_T> before;
    std::map<std::wstring, std::wstring> report;
    // A device that gives no report leaves before empty, and the journal then holds no earlier
    // settings for it.
    if (ReadDeviceSettings(*device, report, BEFORE_TIMEOUT)) before = SettingsFromReport(report);
    if (!changes.SendingCommand(0, *device, ACTION_SETTINGS, before, SettingsFromItems(*device, items))) {
        io.Error("the change could not be recorded in the journal; nothing was sent");
        return EXIT_FAILED;
    }
    switch (commands.SendUpdate(*device, items)) {
    case CDeviceCommands::UpdateResult::Succeeded:
        changes.Complete(0, RESULT_SUCCESS);
        return ReportOutcome(io, common.json, *device, true, L"Setting device configurations succeeded.");
    case CDeviceCommands::UpdateResult::BuildFailed:
        changes.Complete(0, RESULT_NOT_SENT, "the update message could not be built");
        io.Error("the update message could not be built");
        return EXIT_FAILED;
    // A failed update falls out of the switch to the failure record and report below.
    case CDeviceCommands::UpdateResult::Failed:
        break;
    case CDeviceCommands::UpdateResult::IdentityChanged:
        return ReportOutcome(io, common.json, *device, false, CDeviceCommands::TEXT_IDENTITY_CHANGED);
    }
    changes.Complete(0, RESULT_FAILED, "no acknowledgement with Result OK");
    return ReportOutcome(io, common.json, *device, false, L"Setting device configurations failed.");
}
