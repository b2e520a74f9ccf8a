/*
 * Lists the device inventory as a table or as JSON, or imports devices from a file into it. The
 * list can be narrowed to missing devices, or to devices changed since a given time. RunInventory
 * first turns --changed-since into inventory time text and opens the inventory. If a file is given
 * it hands off to Import; otherwise it reads every device and, when a since time is set, the
 * changes after it grouped by MAC. It then drops the devices that fail the filters. The same
 * grouped changes feed both the per-device JSON lists and the change table printed after the
 * device table.
 */
#include <cctype>
#include <map>

#include "commands.h"
#include "controller/records/inventory.h"
#include "controller/records/inventory_import.h"

namespace {

// --changed-since: an inventory time (UTC: "2026-12-13", "2026-12-13T10:05",
// "2026-12-13 10:05:30Z") or an age ("90s", "30m", "12h", "7d") before now.
std::optional<std::string> SinceText(const std::string& text, InventoryClock::time_point now) {
    // An absolute time is tried first and passed through InventoryTimeText, so an absolute time
    // and an age both end as the same kind of text that changes are listed by.
    if (const auto time = ParseInventoryTime(text)) return InventoryTimeText(*time);
    // An age is one to nine digits plus a unit letter; the cap keeps the product in range, since
    // 999999999 days is about 8.6e13 seconds, well inside long long.
    if (text.size() < 2 || text.size() > 10) return std::nullopt;
    long long count = 0;
    // Every character except the last must be a digit, so a sign, a space or a missing count is
    // refused; for "7d" the loop reads count 7.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        count = count * 10 + (text[i] - '0');
    }
    const std::map<char, long long> seconds = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
    const auto unit = seconds.find(text.back());
    if (unit == seconds.end()) return std::nullopt;
    // Example: "7d" gives 7 * 86400 = 604800 seconds before now, formatted like an absolute time;
    // "0s" gives now itself.
    return InventoryTimeText(now - std::chrono::seconds(count * unit->second));
}

// The missing flag wins over everything else; a device with no last-seen time has never been seen
// on the network and so is known only from an import.
std::string State(const INVENTORY_DEVICE_T& device) {
    if (device.missing) return "missing";
    return device.lastSeen.empty() ? "imported" : "present";
}

nlohmann::json DeviceJson(const INVENTORY_DEVICE_T& device) {
    // Only the three timestamps turn empty text into null; the other string fields are written as
    // they are, empty text included.
    auto orNull = [](const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); };
    return {{"mac", device.mac},
            {"ip", device.ip},
            {"work_mac", device.workMac},
            {"model", device.model},
            {"room", device.room},
            {"firmware", device.firmware},
            {"adapter", device.adapter},
            {"first_seen", orNull(device.firstSeen)},
            {"last_seen", orNull(device.lastSeen)},
            {"missing", device.missing},
            {"imported", orNull(device.imported)}};
}

// A file that cannot be read or an import the inventory refuses leaves the inventory untouched;
// devices it already holds are counted as known and kept unchanged.
int Import(const InventoryOptions& options, CInventory& inventory, const CommonOptions& common, CliIo& io) {
    const INVENTORY_IMPORT_T file = ReadInventoryImportFile(options.importFile);
    if (!file.error.empty()) {
        io.Error(TerminalText(options.importFile) + ": " + TerminalText(file.error) + "; nothing was imported");
        return EXIT_FAILED;
    }
    const CInventory::IMPORT_RESULT_T result = inventory.Import(file.rows, InventoryClock::now());
    if (!result.ok) {
        io.Error(result.error + "; nothing was imported");
        return EXIT_FAILED;
    }
    if (common.json) {
        io.out << JsonText({{"added", result.added}, {"known", result.known}}) << '\n';
    } else {
        io.out << "Imported " << result.added << (result.added == 1 ? " device" : " devices") << " into "
               << inventory.Path();
        if (result.known > 0) io.out << "; " << result.known << " already known, kept as they are";
        io.out << '\n';
    }
    // Devices beyond INVENTORY_DEVICE_CAP are reported after the counts above, and they make the
    // exit a failure even though the other devices were added.
    if (result.notAdded > 0) {
        io.Error("error: " + std::to_string(result.notAdded) +
                 " devices were not imported: the inventory holds its most (" + std::to_string(INVENTORY_DEVICE_CAP) +
                 " devices)");
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace

int RunInventory(const CommonOptions& common, const InventoryOptions& options, CliIo& io) {
    std::string since;
    if (!options.changedSince.empty()) {
        const auto text = SinceText(options.changedSince, InventoryClock::now());
        if (!text) {
            io.Error("--changed-since: '" + TerminalText(options.changedSince) +
                     "' is neither a UTC time (2026-12-13, 2026-12-13T10:05, 2026-12-13T10:05:30Z) nor an age "
                     "(90s, 30m, 12h, 7d)");
            return EXIT_USAGE;
        }
        since = *text;
    }
    CInventory inventory;
    const std::string failed = inventory.Open();
    if (!failed.empty()) {
        io.Error("the inventory cannot be opened: " + failed);
        return EXIT_FAILED;
    }
    // An import ignores --missing and --changed-since, except that the since text has already been
    // checked above.
    if (!options.importFile.empty()) return Import(options, inventory, common, io);

    std::vector<INVENTORY_DEVICE_T> devices = inventory.ListDevices();
    std::map<std::string, std::vector<INVENTORY_CHANGE_T>> changes;
    // Changes are fetched only when a since time is given; otherwise the map stays empty and is
    // never consulted.
    if (!options.changedSince.empty()) {
        for (INVENTORY_CHANGE_T& change : inventory.ListChanges(since)) changes[change.mac].push_back(change);
    }
    // A device is kept when it passes --missing and, if a since time is given, was either first
    // seen at or after that time or has a listed change; firstSeen is compared with since as plain
    // text.
    std::erase_if(devices, [&](const INVENTORY_DEVICE_T& device) {
        if (options.missing && !device.missing) return true;
        if (options.changedSince.empty()) return false;
        const bool firstSeenSince = !device.firstSeen.empty() && device.firstSeen >= since;
        return !firstSeenSince && changes.count(device.mac) == 0;
    });

    if (common.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const INVENTORY_DEVICE_T& device : devices) {
            nlohmann::json json = DeviceJson(device);
            if (!options.changedSince.empty()) {
                json["changes"] = nlohmann::json::array();
                // operator[] yields an empty list for a kept device that has no changes, so every
                // entry gets a changes array whenever a since time is given.
                for (const INVENTORY_CHANGE_T& c : changes[device.mac]) {
                    json["changes"].push_back(
                        {{"time", c.time}, {"field", c.field}, {"old", c.oldValue}, {"new", c.newValue}});
                }
            }
            list.push_back(std::move(json));
        }
        io.out << JsonText(list) << '\n';
        return EXIT_OK;
    }
    std::vector<std::vector<std::string>> rows;
    size_t missing = 0;
    for (const INVENTORY_DEVICE_T& device : devices) {
        missing += device.missing ? 1 : 0;
        rows.push_back({device.mac, device.ip, device.model, device.room, device.firmware,
                        device.firstSeen.empty() ? "-" : device.firstSeen,
                        device.lastSeen.empty() ? "-" : device.lastSeen, State(device)});
    }
    PrintTable(io.out, {"MAC", "IP", "MODEL", "ROOM", "FIRMWARE", "FIRST SEEN", "LAST SEEN", "STATE"}, rows);
    io.out << devices.size() << (devices.size() == 1 ? " device" : " devices");
    // With --missing every listed device is missing, so the count would only repeat the total.
    if (!options.missing) io.out << ", " << missing << " missing";
    io.out << '\n';
    // Change rows follow device order, so the changes of devices removed by the filters never
    // appear.
    if (!options.changedSince.empty()) {
        std::vector<std::vector<std::string>> lines;
        for (const INVENTORY_DEVICE_T& device : devices) {
            for (const INVENTORY_CHANGE_T& c : changes[device.mac]) {
                lines.push_back({c.time, c.mac, c.field, c.oldValue.empty() ? "-" : c.oldValue,
                                 c.newValue.empty() ? "-" : c.newValue});
            }
        }
        if (!lines.empty()) {
            io.out << '\n';
            PrintTable(io.out, {"TIME", "MAC", "CHANGED", "FROM", "TO"}, lines);
        }
    }
    return EXIT_OK;
}
