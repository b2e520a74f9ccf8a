/*
 * Converts journal records into JSON objects. RunJson and ChangeJson copy each record's fields
 * under fixed keys, ChangeJson hands the before and sent settings to SettingsJson, and RunState
 * names a run by whether its finish time is set.
 */
#include "journal_text.h"

#include "cli_io.h"

namespace {

// Key names for the settings values, indexed by field in the same order as the settings' values
// array.
constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"ip", "gateway", "mask", "dns1", "dns2"};

}  // namespace

nlohmann::json SettingsJson(const std::optional<NETWORK_SETTINGS_T>& settings) {
    // Absent settings become JSON null, not an empty object.
    if (!settings) return nullptr;
    const std::string type = Narrow(settings->typeValue);
    // Type text "0" reads as dhcp and "2" as static; anything else, the empty text included, reads
    // as unknown, and the raw text is kept under "type" as well.
    nlohmann::json json = {{"mode", type == "0" ? "dhcp" : type == "2" ? "static" : "unknown"}, {"type", type}};
    for (int f = 0; f < FIELD_COUNT; ++f) json[FIELD_NAMES[f]] = Narrow(settings->values[f]);
    return json;
}

std::string RunState(const JOURNAL_RUN_T& run) { return run.finished.empty() ? "unfinished" : "finished"; }

nlohmann::json RunJson(const JOURNAL_RUN_T& run) {
    nlohmann::json json = {{"run", run.id},
                           {"kind", run.kind},
                           {"program", run.program},
                           {"pid", run.pid},
                           {"adapters", run.adapters},
                           {"started", run.started},
                           {"finished", run.finished.empty() ? nlohmann::json(nullptr) : nlohmann::json(run.finished)},
                           {"devices", run.devices},
                           {"succeeded", run.succeeded},
                           {"failed", run.failed},
                           {"pending", run.pending}};
    // A run without reverts shows null rather than 0.
    json["reverts"] = run.reverts > 0 ? nlohmann::json(run.reverts) : nlohmann::json(nullptr);
    return json;
}

nlohmann::json ChangeJson(const JOURNAL_CHANGE_T& change) {
    return {{"position", change.position},
            {"time", change.time},
            {"adapter", change.adapter},
            {"mac", change.mac},
            {"workMac", change.workMac},
            {"ip", change.ip},
            {"model", change.model},
            {"room", change.room},
            {"action", change.action},
            {"before", SettingsJson(change.before)},
            {"sent", SettingsJson(change.sent)},
            {"result", change.result},
            {"resultTime", change.resultTime},
            {"detail", change.detail}};
}
