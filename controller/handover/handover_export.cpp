/*
 * Gathers what the hand-over files need from the journal and the registry, and routes each format
 * to its writer. Journal lookups match devices to changes by normalized MAC, so differently
 * written forms of one MAC meet. Each run is paired with the runs whose reverts field names it.
 * ExportHandover is the single entry point: the HTML report takes every device as is, while each
 * other format first passes through SelectForHandover, whose refusals are appended to the caller's
 * skipped list.
 */
#include "controller/handover/handover_export.h"

#include <set>

#include "shell/address_helpers.h"
#include "shell/text_helpers.h"

namespace {

std::string MacKey(const std::string& mac) { return WideToUtf8String(NormalizeMac(Utf8ToWideString(mac))); }

// Scans every run on each call, so listing reverters for all runs costs runs squared; only direct
// reverters are found.
std::vector<int64_t> RevertersOf(const std::vector<JOURNAL_RUN_T>& runs, int64_t id) {
    std::vector<int64_t> by;
    for (const JOURNAL_RUN_T& run : runs) {
        if (run.reverts == id) by.push_back(run.id);
    }
    return by;
}

}  // namespace

std::vector<HANDOVER_RUN_T> HandoverRunsForDevices(CJournal& journal, const std::vector<HANDOVER_DEVICE_T>& devices) {
    std::set<std::string> macs;
    for (const HANDOVER_DEVICE_T& device : devices) macs.insert(MacKey(device.mac));
    const std::vector<JOURNAL_RUN_T> runs = journal.ListRuns();
    std::vector<HANDOVER_RUN_T> found;
    for (const JOURNAL_RUN_T& run : runs) {
        std::vector<JOURNAL_CHANGE_T> changes = journal.ListChanges(run.id);
        bool touches = false;
        // A run qualifies if any one change names a listed MAC, yet it keeps all its changes,
        // including those of other devices.
        for (const JOURNAL_CHANGE_T& change : changes) touches = touches || macs.count(MacKey(change.mac)) > 0;
        if (touches) found.push_back({run, std::move(changes), RevertersOf(runs, run.id)});
    }
    return found;
}

std::vector<HANDOVER_RUN_T> HandoverRunWithReverts(CJournal& journal, int64_t id) {
    const std::vector<JOURNAL_RUN_T> runs = journal.ListRuns();
    std::vector<HANDOVER_RUN_T> found;
    const auto run = journal.GetRun(id);
    if (!run) return found;
    found.push_back({*run, journal.ListChanges(id), RevertersOf(runs, id)});
    // The asked-for run comes first, then each run reverting it in the journal's listing order,
    // each with its own reverters.
    for (const JOURNAL_RUN_T& other : runs) {
        if (other.reverts == id) found.push_back({other, journal.ListChanges(other.id), RevertersOf(runs, other.id)});
    }
    return found;
}

std::vector<HANDOVER_CONTESTED_T> HandoverContested(
    const std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>& contested) {
    std::vector<HANDOVER_CONTESTED_T> list;
    for (const auto& [mac, claims] : contested) {
        HANDOVER_CONTESTED_T entry;
        entry.mac = WideToUtf8String(MacForDisplay(mac));
        for (const CControl::DEVICE_CLAIM_T& claim : claims) {
            entry.claims.push_back(WideToUtf8String(MacForDisplay(claim.WorkMAC)) + " at " +
                                   WideToUtf8String(claim.IP));
        }
        list.push_back(entry);
    }
    return list;
}

std::string ExportHandover(HandoverFormat format, const HANDOVER_REPORT_T& report, const NETBOX_OPTIONS_T& netbox,
                           std::vector<std::string>& skipped, size_t& exported) {
    if (format == HandoverFormat::Html) {
        exported = report.devices.size();
        return ExportHtmlReport(report);
    }
    const HANDOVER_SELECTION_T selection = SelectForHandover(report.devices, format);
    // Appends rather than replaces, so lines from earlier calls stay; exported counts only the
    // entries the format kept.
    skipped.insert(skipped.end(), selection.skipped.begin(), selection.skipped.end());
    exported = selection.entries.size();
    switch (format) {
    case HandoverFormat::Dhcpd:
        return ExportDhcpd(selection.entries);
    case HandoverFormat::Kea:
        return ExportKea(selection.entries);
    case HandoverFormat::Dnsmasq:
        return ExportDnsmasq(selection.entries);
    case HandoverFormat::WindowsDhcp:
        return ExportWindowsDhcp(selection.entries);
    case HandoverFormat::Netbox:
        return ExportNetbox(selection.entries, netbox);
    case HandoverFormat::Html:
        break;
    }
    return "";
}
