/*
 * Defines the fennickctl command line with CLI11. RunCommand builds one subcommand per action,
 * binds each option to a field of a local options struct, checks arguments with the validators
 * below, parses, and hands the filled structs to the Run function of the one subcommand given. A
 * parse error, including the help and version requests CLI11 reports as exceptions, is printed
 * through app.exit and becomes EXIT_OK or EXIT_USAGE. RunCli wraps RunCommand and turns a failed
 * flush of standard output into EXIT_FAILED whatever the command returned. A single CommonOptions
 * serves every subcommand, which works because exactly one subcommand is parsed per run.
 */
#include "cli_app.h"

#include <cmath>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "commands.h"
#include "device_finder.h"
#include "shell/ipv4_address.h"

namespace {

// Bounds used by SECONDS_RANGE for --seconds and --wait; its message repeats the same numbers as
// text, so both must change together.
constexpr double MIN_SECONDS = 0.1;
constexpr double MAX_SECONDS = 3600.0;

// Every argument is checked before anything is sent: a bad one ends the
// command with exit code 2 and its message.
const CLI::Validator DEVICE_ARGUMENT(
    [](std::string& text) -> std::string {
        // A CLI11 validator accepts by returning an empty string and rejects by returning the
        // message to show.
        return IsDeviceArgument(text) ? std::string()
                                      : "DEVICE must be a MAC address (12 hexadecimal digits, bare or with one kind "
                                        "of separator, ':' or '-') or an IPv4 address, not '" +
                                            text + "'";
    },
    "MAC|IPv4");

const CLI::Validator IPV4_ADDRESS(
    [](std::string& text) -> std::string {
        return Ipv4Address::Parse(text)
                   ? std::string()
                   : "must be an IPv4 address (four decimal numbers without leading zeros), not '" + text + "'";
    },
    "IPv4");

// Rejects an option given with an empty value, such as "--interface=".
const CLI::Validator NOT_EMPTY(
    [](std::string& text) -> std::string { return text.empty() ? "must not be empty" : std::string(); }, "TEXT");

// CLI::Range lets NaN through (every comparison with it is false).
const CLI::Validator SECONDS_RANGE(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < MIN_SECONDS ||
            value > MAX_SECONDS) {
            return "must be a number of seconds from 0.1 to 3600, not '" + text + "'";
        }
        return std::string();
    },
    "0.1..3600");

// The same checks as SECONDS_RANGE with bounds 0.5 and 60, for --round-seconds.
const CLI::Validator ROUND_SECONDS(
    [](std::string& text) -> std::string {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0.5 || value > 60.0) {
            return "must be a number of seconds from 0.5 to 60, not '" + text + "'";
        }
        return std::string();
    },
    "0.5..60");

// Adds --interface, --json and, unless withSeconds is false (adapters and watch), --seconds, all
// writing into the shared common struct.
void AddCommon(CLI::App& command, CommonOptions& common, bool withSeconds = true) {
    command
        .add_option("--interface", common.interfaceName,
                    "Work on this network interface only (the settings file is left alone)")
        ->check(NOT_EMPTY);
    command.add_flag("--json", common.json, "Print JSON for scripts");
    if (withSeconds) {
        command.add_option("--seconds", common.seconds, "How long to listen for devices")->check(SECONDS_RANGE);
    }
}

void AddCredentials(CLI::App& command, CredentialOptions& credentials) {
    // A missing --user is a parse error, ending with EXIT_USAGE before anything is sent.
    command.add_option("--user", credentials.user, "User name the device checks")->required();
    command.add_flag("--password-stdin", credentials.passwordFromStdin,
                     "Read the password from the first line of standard input (else FENNICK_PASSWORD)");
}

int RunCommand(int argc, const char* const* argv, CliIo& io) {
    CLI::App app{"fennickctl: find and set up Fennick devices on the local network segment"};
    // Zero or several subcommands are a parse error, so at most one branch of the dispatch below
    // is taken.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("fennickctl ") + FENNICK_VERSION_TEXT, "Print the version and exit");

    // CLI11 writes parsed values into these locals, so they must live through both parsing and
    // dispatch.
    CommonOptions common;
    std::string device;
    SetOptions set;
    RemoteOptions reboot;
    RemoteOptions reset;
    // reboot and reset share RemoteOptions; reset is told apart only by this field, set before
    // parsing, and both go to RunRemote.
    reset.reset = true;
    StaticIpOptions staticIp;

    CLI::App* adapters = app.add_subcommand("adapters", "List the network adapters and the saved choice");
    AddCommon(*adapters, common, false);

    CLI::App* discover = app.add_subcommand("discover", "Find the devices and list them by IP address");
    AddCommon(*discover, common);
    discover
        ->add_option("--capture-buffer-kib", common.captureBufferKib,
                     "Capture buffer in KiB (default: room for every answer of 10,000 devices)")
        ->check(CLI::Range(16, 1 << 20));
    // Lab tests fill a smaller list than a flood would need for the real one.
    discover->add_option("--registry-cap", common.registryCap)->check(CLI::Range(1, 1 << 16))->group("");

    CLI::App* show = app.add_subcommand("show", "Show a device's address mode and current addresses");
    AddCommon(*show, common);
    show->add_option("DEVICE", device, "MAC address or IP address of the device")->required()->check(DEVICE_ARGUMENT);

    CLI::App* setCommand = app.add_subcommand("set", "Change a device's network settings");
    AddCommon(*setCommand, common);
    setCommand->add_option("DEVICE", set.device, "MAC address or IP address of the device")
        ->required()
        ->check(DEVICE_ARGUMENT);
    CLI::Option* dhcp = setCommand->add_flag("--dhcp", set.dhcp, "Obtain the address by DHCP");
    CLI::Option* isStatic = setCommand->add_flag("--static", set.isStatic, "Use the static address given");
    // Giving both --dhcp and --static is a parse error.
    dhcp->excludes(isStatic);
    // needs() only makes these options require --static; --static without them passes the parser
    // and is checked after parsing.
    setCommand->add_option("--ip", set.ip, "Static IP address")->needs(isStatic);
    setCommand->add_option("--gateway", set.gateway, "Default gateway")->needs(isStatic);
    setCommand->add_option("--mask", set.mask, "Subnet mask")->needs(isStatic);
    setCommand->add_option("--dns1", set.dns1, "Primary DNS server")->needs(isStatic);
    setCommand->add_option("--dns2", set.dns2, "Secondary DNS server (optional)")->needs(isStatic);
    setCommand->add_flag("--yes", set.yes, "Do not ask for confirmation");
    AddCredentials(*setCommand, set.credentials);

    CLI::App* rebootCommand = app.add_subcommand("reboot", "Reboot a device");
    AddCommon(*rebootCommand, common);
    rebootCommand->add_option("DEVICE", reboot.device, "MAC address or IP address of the device")
        ->required()
        ->check(DEVICE_ARGUMENT);
    rebootCommand->add_flag("--yes", reboot.yes, "Do not ask for confirmation");
    rebootCommand
        ->add_option("--wait", reboot.waitSeconds, "Wait up to this many seconds for the device's start-up message")
        ->check(SECONDS_RANGE);
    AddCredentials(*rebootCommand, reboot.credentials);

    CLI::App* resetCommand = app.add_subcommand("reset", "Reset a device to its factory settings");
    AddCommon(*resetCommand, common);
    resetCommand->add_option("DEVICE", reset.device, "MAC address or IP address of the device")
        ->required()
        ->check(DEVICE_ARGUMENT);
    resetCommand->add_flag("--yes", reset.yes, "Do not ask for confirmation");
    resetCommand
        ->add_option("--wait", reset.waitSeconds, "Wait up to this many seconds for the device's start-up message")
        ->check(SECONDS_RANGE);
    AddCredentials(*resetCommand, reset.credentials);

    CLI::App* staticCommand =
        app.add_subcommand("static-ip", "Make the current addresses of devices their static settings");
    AddCommon(*staticCommand, common);
    // The parser accepts a DEVICE list together with --all, or neither of them.
    staticCommand->add_option("DEVICE", staticIp.devices, "MAC or IP addresses of the devices")->check(DEVICE_ARGUMENT);
    staticCommand->add_flag("--all", staticIp.all, "Every device that answers discovery");

    PlanOptions plan;
    CLI::App* planCommand =
        app.add_subcommand("plan", "Write an address plan giving the discovered devices addresses from a range");
    AddCommon(*planCommand, common);
    planCommand->add_option("--range", plan.range, "Addresses to give, A-B")->required();
    planCommand->add_option("--order", plan.order, "Order of the devices: room, ip or mac (default room)");
    planCommand->add_option("--model", plan.model, "Only devices of this model");
    planCommand->add_option("--mask", plan.mask, "Subnet mask for every device (default: keep each device's)");
    planCommand->add_option("--gateway", plan.gateway, "Default gateway for every device (default: keep)");
    planCommand->add_option("--dns1", plan.dns1, "Primary DNS for every device (default: keep)");
    planCommand->add_option("--dns2", plan.dns2, "Secondary DNS for every device (default: keep)");
    planCommand->add_option("-o,--output", plan.output,
                            "Write the plan (CSV) to this file instead of standard output; with --json the JSON "
                            "document still goes to standard output");
    planCommand->add_flag("--force", plan.force, "With -o, overwrite a file that exists (else it is refused)");
    planCommand->add_flag("--no-arp-probe", plan.noArpProbe,
                          "Do not probe the planned addresses with ARP (saves 3-7 s; hosts other than the "
                          "discovered devices are then not skipped)");

    ApplyOptions apply;
    CLI::App* applyCommand =
        app.add_subcommand("apply", "Check an address plan (CSV) against the network and apply it in one batch");
    AddCommon(*applyCommand, common);
    applyCommand->add_option("PLAN", apply.planFile, "The plan: CSV with MAC or ROOM, IP, MASK, GATEWAY, DNS1, DNS2")
        ->required();
    applyCommand->add_flag("--dry-run", apply.dryRun, "Check the plan only; send nothing");
    applyCommand->add_flag("--no-arp-probe", apply.noArpProbe,
                           "Do not probe the planned addresses with ARP (saves 3-7 s; addresses other hosts hold "
                           "are then not reported)");
    // Unlike AddCredentials, --user is optional for apply.
    applyCommand->add_option("--user", apply.credentials.user,
                             "Have every device check this user name and its password first");
    applyCommand->add_flag("--password-stdin", apply.credentials.passwordFromStdin,
                           "Read the password from the first line of standard input (else FENNICK_PASSWORD)");

    JournalOptions journal;
    CLI::App* journalCommand =
        app.add_subcommand("journal", "List the runs of changes sent to devices, or one run's devices");
    // journal skips AddCommon, so it has only --json, bound to the same common.json.
    journalCommand->add_flag("--json", common.json, "Print JSON for scripts");
    journalCommand->add_option("--run", journal.run, "Show this run and its devices")->check(CLI::PositiveNumber);

    InventoryOptions inventory;
    CLI::App* inventoryCommand = app.add_subcommand(
        "inventory", "List every device ever heard, with first and last seen and which are missing now");
    inventoryCommand->add_flag("--json", common.json, "Print JSON for scripts");
    CLI::Option* missingOption =
        inventoryCommand->add_flag("--missing", inventory.missing, "Only devices the last discovery did not hear");
    CLI::Option* sinceOption = inventoryCommand->add_option(
        "--changed-since", inventory.changedSince,
        "Only devices first seen or changed since T (UTC, e.g. 2026-12-13T10:05) or within an age (30m, 12h, 7d)");
    // --import together with --missing or --changed-since is a parse error.
    inventoryCommand
        ->add_option("--import", inventory.importFile,
                     "Load a device list into the inventory: a CSV the main window exported, or a NetBox device "
                     "export")
        ->excludes(missingOption)
        ->excludes(sinceOption);

    RevertOptions revert;
    CLI::App* revertCommand =
        app.add_subcommand("revert", "Send the devices of a run back to the settings they had before it");
    AddCommon(*revertCommand, common);
    revertCommand->add_option("RUN", revert.run, "The run's number (fennickctl journal)")
        ->required()
        ->check(CLI::PositiveNumber);

    WatchOptions watch;
    CLI::App* watchCommand = app.add_subcommand(
        "watch", "Run discovery continuously and report conflicts as they happen, one line each, until stopped");
    // watch runs continuously, so it gets no --seconds.
    AddCommon(*watchCommand, common, false);
    watchCommand
        ->add_option("--factory-address", watch.factoryAddresses,
                     "An address devices fall back to from the factory (repeatable; besides the settings file's "
                     "[FactoryAddress] list)")
        ->check(IPV4_ADDRESS);
    watchCommand->add_option("--round-seconds", watch.roundSeconds, "Length of one discovery round (default 2)")
        ->check(ROUND_SECONDS);
    watchCommand
        ->add_option("--missing-after", watch.missingAfterRounds,
                     "Rounds a device goes unheard before it is reported missing (default 3)")
        ->check(CLI::Range(1, 100));
    ExportOptions exportOptions;
    CLI::App* exportCommand = app.add_subcommand(
        "export", "Write the hand-over files: DHCP reservations, a NetBox import or the as-built report");
    // export adds --interface and --seconds by hand, without --json.
    exportCommand->add_option("--interface", common.interfaceName, "Discover on this network interface only")
        ->check(NOT_EMPTY);
    exportCommand->add_option("--seconds", common.seconds, "How long to listen for devices")->check(SECONDS_RANGE);
    exportCommand->add_option("--format", exportOptions.format, "dhcpd, kea, dnsmasq, windows, netbox or html")
        ->required()
        ->check(CLI::IsMember({"dhcpd", "kea", "dnsmasq", "windows", "netbox", "html"}));
    CLI::Option* fromRun =
        exportCommand
            ->add_option("--run", exportOptions.run,
                         "The devices and settings of this run of the journal instead of a discovery")
            ->check(CLI::PositiveNumber);
    // --inventory together with --run is a parse error.
    exportCommand
        ->add_flag("--inventory", exportOptions.inventory,
                   "Every device of the inventory of devices seen (missing ones too) instead of a discovery")
        ->excludes(fromRun);
    exportCommand->add_option("-o,--output", exportOptions.output, "Write to this file instead of standard output");
    exportCommand->add_flag("--force", exportOptions.force,
                            "With -o, overwrite a file that exists (else it is refused)");
    exportCommand->add_option("--site", exportOptions.site, "The site's name (NetBox site; the report's title)");
    exportCommand->add_option("--manufacturer", exportOptions.manufacturer, "NetBox manufacturer of the devices");
    exportCommand->add_option("--role", exportOptions.role, "NetBox device role (default Intercom)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help or version text to io.out and errors to io.err, returning 0 only
        // for help and version, which therefore end with EXIT_OK.
        const int code = app.exit(e, io.out, io.err);
        return code == 0 ? EXIT_OK : EXIT_USAGE;
    }

    // Only the parsed subcommand tests true, so the order of these tests does not matter.
    if (*adapters) return RunAdapters(common, io);
    if (*discover) return RunDiscover(common, io);
    if (*show) return RunShow(common, device, io);
    if (*setCommand) {
        // The four required static settings are checked here because needs() does not require them
        // when --static is given; --dns2 stays optional.
        if (set.isStatic && (set.ip.empty() || set.gateway.empty() || set.mask.empty() || set.dns1.empty())) {
            io.Error("--static needs --ip, --gateway, --mask and --dns1");
            return EXIT_USAGE;
        }
        return RunSet(common, set, io);
    }
    if (*rebootCommand) return RunRemote(common, reboot, io);
    if (*resetCommand) return RunRemote(common, reset, io);
    if (*staticCommand) return RunStaticIp(common, staticIp, io);
    if (*planCommand) return RunPlan(common, plan, io);
    if (*applyCommand) return RunApply(common, apply, io);
    if (*journalCommand) return RunJournal(common, journal, io);
    if (*revertCommand) return RunRevert(common, revert, io);
    if (*inventoryCommand) return RunInventory(common, inventory, io);
    if (*watchCommand) return RunWatch(common, watch, io);
    if (*exportCommand) return RunExport(common, exportOptions, io);
    // Reached only if no subcommand branch matched.
    return EXIT_USAGE;
}

}  // namespace

int RunCli(int argc, const char* const* argv, CliIo& io) {
    // The command's output is flushed only after it returns, so a write failure anywhere in it is
    // caught here.
    const int code = RunCommand(argc, argv, io);
    // Output that did not arrive is a failure, whatever the command did: a
    // script must not read a cut list or a lost result as the whole.
    if (!io.FlushOut()) {
        io.ReportOutputFailure();
        return EXIT_FAILED;
    }
    return code;
}
