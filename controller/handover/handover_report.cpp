/*
 * Builds the as-built report as one HTML page with its stylesheet inline. ExportHtmlReport first
 * asks SelectForHandover for the HTML entries and indexes them by the address of each element of
 * report.devices, so a device shows a host name only when an entry points at that very element. It
 * then gathers the open conflicts (addresses shared among report.devices, then the contested
 * identities the report carries) and tallies models, modes and the address range. It writes the
 * summary, the device table, one RunSection per run and the conflict list, in that order. Every
 * text taken from the report reaches the page through HtmlText, mostly by way of Cell; only fixed
 * literals go in unescaped.
 */
#include "controller/handover/handover_report.h"

#include <map>

#include "controller/handover/handover_formats.h"
#include "shell/ipv4_address.h"

namespace {

// Screen first; on paper a plain black-on-white page, landscape for the wide
// tables, header rows repeated on every page and no row cut in two.
constexpr const char* STYLE =
    R"(body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 14px; color: #1b1f24; margin: 24px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 2px solid #3a6ea5; padding-bottom: 2px; }
h3 { font-size: 15px; margin: 18px 0 4px; }
p.meta { color: #57606a; margin: 0; }
table { border-collapse: collapse; margin: 4px 0 8px; }
th, td { border: 1px solid #c8ced6; padding: 3px 8px; text-align: left; vertical-align: top; }
thead th { background: #e8eef5; }
table.summary th { background: #f3f5f8; font-weight: normal; }
tbody tr:nth-child(even) { background: #f8f9fb; }
td.mono { font-family: "DejaVu Sans Mono", monospace; white-space: nowrap; }
.failed, .conflict { color: #b3261e; }
.success { color: #1a7f37; }
@page { size: A4 landscape; margin: 12mm; }
@media print {
  body { margin: 0; font-size: 9pt; color: #000; }
  h2 { break-after: avoid; }
  thead { display: table-header-group; }
  tr { break-inside: avoid; }
  thead th, table.summary th { background: none; }
  tbody tr:nth-child(even) { background: none; }
  .failed, .conflict, .success { color: #000; }
})";

// Wraps one escaped text in a table cell. The class, when given, is inserted as it stands, so
// callers pass only fixed class names; nullptr gives a bare <td>.
std::string Cell(const std::string& text, const char* cssClass = nullptr) {
    return std::string("<td") + (cssClass ? std::string(" class=\"") + cssClass + "\"" : "") + ">" + HtmlText(text) +
           "</td>";
}

// Header names go in unescaped, which holds because every caller passes string literals.
std::string HeaderRow(const std::vector<const char*>& names) {
    std::string row = "<thead><tr>";
    for (const char* name : names) row += std::string("<th>") + name + "</th>";
    return row + "</tr></thead>\n";
}

// Shows "dhcp" as "DHCP" and an empty mode as "unknown"; any other mode, "static" among them, is
// shown as stored.
std::string ModeText(const std::string& mode) {
    if (mode == "dhcp") return "DHCP";
    return mode.empty() ? "unknown" : mode;
}

// "a: 2, b: 1" in the order of first appearance.
std::string CountsText(const std::vector<std::string>& values) {
    // A vector searched linearly, rather than a map, keeps the values in the order they first
    // appear: ["B", "A", "B"] gives "B: 2, A: 1", and an empty list gives "none".
    std::vector<std::pair<std::string, int>> counts;
    for (const std::string& value : values) {
        auto it = counts.begin();
        while (it != counts.end() && it->first != value) ++it;
        if (it == counts.end()) {
            counts.emplace_back(value, 1);
        } else {
            ++it->second;
        }
    }
    std::string text;
    for (const auto& [value, count] : counts) text += (text.empty() ? "" : ", ") + value + ": " + std::to_string(count);
    return text.empty() ? "none" : text;
}

// A reverts value above 0 names the run this one undoes, so run 5 with reverts 3 is titled "Run 5:
// ", then its kind, then " of run 3".
std::string RunTitle(const JOURNAL_RUN_T& run) {
    std::string text = "Run " + std::to_string(run.id) + ": " + run.kind;
    if (run.reverts > 0) text += " of run " + std::to_string(run.reverts);
    return text;
}

std::string RunSection(const HANDOVER_RUN_T& entry) {
    const JOURNAL_RUN_T& run = entry.run;
    // The title and the whole summary sentence are escaped as one text each, since started,
    // finished, program and adapters come from the journal; an empty finished reads as
    // "unfinished".
    std::string html = "<section class=\"run\">\n<h3>" + HtmlText(RunTitle(run)) + "</h3>\n<p>";
    html += HtmlText("Started " + run.started + ", " +
                     (run.finished.empty() ? std::string("unfinished") : "finished " + run.finished) + ", by " +
                     run.program + " on " + run.adapters + ". " + std::to_string(run.devices) +
                     " devices: " + std::to_string(run.succeeded) + " succeeded, " + std::to_string(run.failed) +
                     " failed, " + std::to_string(run.pending) + " pending.");
    for (int64_t by : entry.revertedBy) html += HtmlText(" Reverted by run " + std::to_string(by) + ".");
    html += "</p>\n<table>\n";
    html += HeaderRow({"Time", "MAC", "Room", "Model", "IP address", "Action", "Before", "Sent", "Result", "Detail"});
    html += "<tbody>\n";
    for (const JOURNAL_CHANGE_T& change : entry.changes) {
        // Only the two known results get a colour class; any other result text is shown with no
        // class.
        const char* resultClass = change.result == RESULT_SUCCESS  ? "success"
                                  : change.result == RESULT_FAILED ? "failed"
                                                                   : nullptr;
        // Before is shown for every action, but Sent only for a settings change; other actions
        // show "-" there.
        html += "<tr>" + Cell(change.time, "mono") + Cell(change.mac, "mono") + Cell(change.room) + Cell(change.model) +
                Cell(change.ip, "mono") + Cell(change.action) + Cell(JournalSettingsText(change.before)) +
                Cell(change.action == ACTION_SETTINGS ? JournalSettingsText(change.sent) : "-") +
                Cell(change.result, resultClass) + Cell(change.detail) + "</tr>\n";
    }
    return html + "</tbody>\n</table>\n</section>\n";
}

}  // namespace

// Works byte by byte. The five markup characters become entities, and bytes from 0x80 up pass
// through unchanged, so UTF-8 sequences survive. Control bytes other than tab, LF and CR, and DEL
// too, each become the three UTF-8 bytes of U+FFFD. For example, "a<b" followed by byte 0x01 gives
// "a&lt;b" and one U+FFFD.
std::string HtmlText(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
                out += "\xEF\xBF\xBD";
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string ExportHtmlReport(const HANDOVER_REPORT_T& report) {
    const HANDOVER_SELECTION_T selection = SelectForHandover(report.devices, HandoverFormat::Html);
    // Keyed by pointer, so a lookup matches only the elements of report.devices themselves, not
    // equal copies.
    std::map<const HANDOVER_DEVICE_T*, const HANDOVER_ENTRY_T*> entries;
    for (const HANDOVER_ENTRY_T& entry : selection.entries) entries[entry.device] = &entry;

    // Open conflicts: addresses held by more than one device, then identities more than one host claims.
    std::map<std::string, std::vector<const HANDOVER_DEVICE_T*>> byAddress;
    for (const HANDOVER_DEVICE_T& device : report.devices) {
        if (!device.ip.empty()) byAddress[device.ip].push_back(&device);
    }
    std::vector<std::string> conflicts;
    for (const auto& [ip, devices] : byAddress) {
        if (devices.size() < 2) continue;
        std::string text = std::to_string(devices.size()) + " devices share the address " + ip + ":";
        for (size_t i = 0; i < devices.size(); ++i) {
            text += (i ? ", " : " ") + devices[i]->mac +
                    (devices[i]->room.empty() ? "" : " (room " + devices[i]->room + ")");
        }
        conflicts.push_back(text);
    }
    // Contested identities follow the address conflicts, in the order the report lists them.
    for (const HANDOVER_CONTESTED_T& contested : report.contested) {
        std::string text = std::to_string(contested.claims.size()) + " hosts answer for device " + contested.mac + ":";
        for (size_t i = 0; i < contested.claims.size(); ++i) text += (i ? ", " : " ") + contested.claims[i];
        conflicts.push_back(text);
    }

    std::vector<std::string> models, modes;
    // Zero marks that no address has been seen yet. The range covers only the selected entries,
    // not every device, and compares addresses as numbers.
    uint32_t lowest = 0, highest = 0;
    for (const HANDOVER_DEVICE_T& device : report.devices) {
        // Every device is tallied: an empty model counts as "unknown", and modes go through
        // ModeText so they match the device table.
        models.push_back(device.model.empty() ? "unknown" : device.model);
        modes.push_back(ModeText(device.mode));
    }
    for (const HANDOVER_ENTRY_T& entry : selection.entries) {
        if (lowest == 0 || entry.ip < lowest) lowest = entry.ip;
        if (entry.ip > highest) highest = entry.ip;
    }

    const std::string title = report.site.empty() ? "As-built report" : "As-built report: " + report.site;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
    html += "<title>" + HtmlText(title) + "</title>\n<style>\n" + STYLE + "\n</style>\n</head>\n<body>\n";
    html += "<h1>" + HtmlText(title) + "</h1>\n";
    html += "<p class=\"meta\">" + HtmlText("Made by Fennick on " + report.generated + " from " + report.source + ".") +
            "</p>\n";

    html += "<h2>Site summary</h2>\n<table class=\"summary\">\n<tbody>\n";
    // Names are literals placed unescaped; each value goes through Cell and so is escaped.
    const std::pair<const char*, std::string> summary[] = {
        {"Devices", std::to_string(report.devices.size())},
        {"Models", CountsText(models)},
        {"Address modes", CountsText(modes)},
        {"Addresses", lowest == 0 ? "none" : Ipv4Address(lowest).ToUtf8() + " to " + Ipv4Address(highest).ToUtf8()},
        {"Runs of changes", std::to_string(report.runs.size())},
        {"Open conflicts", std::to_string(conflicts.size())},
    };
    for (const auto& [name, value] : summary)
        html += std::string("<tr><th>") + name + "</th>" + Cell(value) + "</tr>\n";
    html += "</tbody>\n</table>\n";

    html += "<h2>Devices</h2>\n<table>\n";
    html += HeaderRow({"Host name", "Room", "Model", "Firmware", "MAC", "Mode", "IP address", "Mask", "Gateway"});
    html += "<tbody>\n";
    for (const HANDOVER_DEVICE_T& device : report.devices) {
        // A device without a selection entry gets "-" as its host name.
        const auto entry = entries.find(&device);
        html += "<tr>" + Cell(entry == entries.end() ? "-" : entry->second->name) + Cell(device.room) +
                Cell(device.model) + Cell(device.firmware) + Cell(device.mac, "mono") + Cell(ModeText(device.mode)) +
                Cell(device.ip, "mono") + Cell(device.mask, "mono") + Cell(device.gateway, "mono") + "</tr>\n";
    }
    html += "</tbody>\n</table>\n";

    html += "<h2>Runs of changes</h2>\n";
    if (report.runs.empty()) html += "<p>No runs of changes are recorded for these devices.</p>\n";
    for (const HANDOVER_RUN_T& run : report.runs) html += RunSection(run);

    html += "<h2>Open conflicts</h2>\n";
    // The count in the summary and this list come from the same vector, so they always agree.
    if (conflicts.empty()) {
        html += "<p>None seen.</p>\n";
    } else {
        html += "<ul>\n";
        for (const std::string& conflict : conflicts)
            html += "<li class=\"conflict\">" + HtmlText(conflict) + "</li>\n";
        html += "</ul>\n";
    }
    return html + "</body>\n</html>\n";
}
