#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "controller/records/journal.h"

// How the journal's records are written by fennickctl journal and revert.

nlohmann::json SettingsJson(const std::optional<NETWORK_SETTINGS_T>& settings);
nlohmann::json RunJson(const JOURNAL_RUN_T& run);
nlohmann::json ChangeJson(const JOURNAL_CHANGE_T& change);
// "finished", or "unfinished" for a run whose program ended without finishing it.
std::string RunState(const JOURNAL_RUN_T& run);
