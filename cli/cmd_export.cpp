#include <unistd.h>

#include <chrono>
#include <map>

#include "cli_session.h"
#include "commands.h"
#include "controller/commands/device_settings.h"
#include "controller/handover/handover_export.h"
#include "controller/records/inventory.h"
#include "controller/commands/settings_reader.h"
#include "device_finder.h"
#include "output_file.h"

namespace {

// How long the devices of a discovery have to report their settings.
constexpr auto REPORT_DEADLINE = std::chrono::seconds(5);

// The report's runs: those of the journal that changed any of its devices.
void AddJournalRuns(HANDOVER_REPORT_T& report, CliIo& io) {
    CJournal journal;
    const std::string failed = journal.Open(CJournal::DefaultPath());
    if (failed.empty()) {
        report.runs = HandoverRunsForDevices(journal, report.devices);
    } else {
        io.Error("warning: the journal of changes cannot be read, so the report lists no runs: " + failed);
    }
}

// The devices a discovery finds, each with the settings it reports (the
// reservations need no settings, so they are asked only for the other formats).
bool FromDiscovery(const CommonOptions& common, HandoverFormat format, HANDOVER_REPORT_T& report, CliIo& io) {
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return false;
    // The list is copied, not taken out of the registry: the reports of
    // devices on their WLAN are told apart by what the registry knows of them.
    std::vector<DEVICE_ITEM_T> devices = Discover(std::chrono::milliseconds(static_cast<long>(common.seconds * 1000)));
    const auto contested = CControl::GetInstance()->GetContestedDevices();
    SortByIp(devices);
    const bool needSettings =
        format == HandoverFormat::WindowsDhcp || format == HandoverFormat::Netbox || format == HandoverFormat::Html;
    std::vector<std::optional<std::map<std::wstring, std::wstring>>> reports(devices.size());
    if (needSettings) reports = ReadDevicesSettings(devices, REPORT_DEADLINE);
    size_t silent = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        NETWORK_SETTINGS_T settings;
        if (reports[i]) settings = SettingsFromReport(*reports[i]);
        if (needSettings && !reports[i]) ++silent;
        report.devices.push_back(HandoverFromDevice(devices[i], reports[i] ? &settings : nullptr));
    }
    if (silent > 0) {
        io.Error("warning: " + std::to_string(silent) + (silent == 1 ? " device" : " devices") +
                 " did not report their settings: address mode and subnet mask unknown");
    }
    report.contested = HandoverContested(contested);
    report.source = "a discovery" + (common.interfaceName.empty() ? std::string() : " on " + common.interfaceName);
    if (format == HandoverFormat::Html) AddJournalRuns(report, io);
    return true;
}

// The devices one run of the journal set; no network is needed.
bool FromRun(int64_t run, HandoverFormat format, HANDOVER_REPORT_T& report, CliIo& io) {
    CJournal journal;
    const std::string failed = journal.Open(CJournal::DefaultPath());
    if (!failed.empty()) {
        io.Error("the journal of changes cannot be read: " + failed);
        return false;
    }
    const auto found = journal.GetRun(run);
    if (!found) {
        io.Error("no run " + std::to_string(run) + " in the journal " + journal.Path());
        return false;
    }
    std::vector<std::string> notes;
    report.devices = HandoverFromRun(journal.ListChanges(run), notes);
    for (const std::string& note : notes) io.Error("skipped: " + TerminalText(note));
    report.source =
        "run " + std::to_string(run) + " of the journal (" + found->kind + ", started " + found->started + ")";
    if (format == HandoverFormat::Html) report.runs = HandoverRunWithReverts(journal, run);
    return true;
}

// Every device of the inventory of devices seen, the missing ones included
// (a reservation keeps its address for a device that is off); no network is needed.
bool FromInventory(HandoverFormat format, HANDOVER_REPORT_T& report, CliIo& io) {
    CInventory inventory;
    const std::string failed = inventory.Open();
    if (!failed.empty()) {
        io.Error("the inventory of devices cannot be read: " + failed);
        return false;
    }
    size_t missing = 0;
    for (const INVENTORY_DEVICE_T& device : inventory.ListDevices()) {
        missing += device.missing;
        report.devices.push_back(HandoverFromInventory(device));
    }
    report.source = "the inventory of devices seen (" + std::to_string(report.devices.size()) + " devices, " +
                    std::to_string(missing) + " missing at the last discovery)";
    if (format == HandoverFormat::Html) AddJournalRuns(report, io);
    return true;
}

}  // namespace

int RunExport(const CommonOptions& common, const ExportOptions& options, CliIo& io) {
    HandoverFormat format = HandoverFormat::Html;
    if (!ParseHandoverFormat(options.format, format)) {
        io.Error("--format takes dhcpd, kea, dnsmasq, windows, netbox or html");
        return EXIT_USAGE;
    }
    NETBOX_OPTIONS_T netbox;
    netbox.site = options.site;
    netbox.manufacturer = options.manufacturer;
    netbox.role = options.role;
    if (format == HandoverFormat::Netbox && (netbox.site.empty() || netbox.manufacturer.empty())) {
        io.Error("--format netbox needs --site and --manufacturer (names that exist in NetBox)");
        return EXIT_USAGE;
    }
    // Refused before the network is asked: an existing file is kept unless --force.
    if (!options.output.empty() && !options.force && access(options.output.c_str(), F_OK) == 0) {
        io.Error(OutputFileExistsText(options.output));
        return EXIT_FAILED;
    }

    HANDOVER_REPORT_T report;
    report.site = options.site;
    report.generated = JournalTimeNow();
    const bool read = options.run > 0     ? FromRun(options.run, format, report, io)
                      : options.inventory ? FromInventory(format, report, io)
                                          : FromDiscovery(common, format, report, io);
    if (!read) return EXIT_FAILED;

    std::vector<std::string> skipped;
    size_t exported = 0;
    const std::string text = ExportHandover(format, report, netbox, skipped, exported);
    for (const std::string& line : skipped) io.Error("skipped: " + TerminalText(line));
    // An empty file would look like a site handed over; a script must see that nothing was.
    if (exported == 0) {
        io.Error(report.devices.empty() ? "no devices to export" : "none of the devices can be exported");
        return EXIT_FAILED;
    }
    if (options.output.empty()) {
        io.out << text;
        return EXIT_OK;
    }
    const std::string failure = WriteOutputFile(options.output, text, options.force);
    if (!failure.empty()) {
        io.Error(failure);
        return EXIT_FAILED;
    }
    io.err << exported << (exported == 1 ? " device" : " devices") << " written to " << TerminalText(options.output)
           << " (" << HandoverFormatInfo(format).title << ")\n";
    return EXIT_OK;
}
