#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "controller/handover/handover_formats.h"
#include "controller/handover/handover_report.h"
#include "controller/records/journal.h"

// Where the hand-over files' devices and runs come from, and the one call that
// writes any format; the command line and the main window both use these.

// The runs of the journal that changed any of the devices (by MAC), newest
// first, each with all its changes and the runs that revert it.
std::vector<HANDOVER_RUN_T> HandoverRunsForDevices(CJournal& journal, const std::vector<HANDOVER_DEVICE_T>& devices);
// One run with the runs that revert it; empty when the journal has no such run.
std::vector<HANDOVER_RUN_T> HandoverRunWithReverts(CJournal& journal, int64_t run);

// The registry's contested devices as the report lists them.
std::vector<HANDOVER_CONTESTED_T> HandoverContested(
    const std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>& contested);

// The file of `format` for the report's devices; `skipped` gets one line for
// each device the format cannot hold (none for the report, which lists all).
std::string ExportHandover(HandoverFormat format, const HANDOVER_REPORT_T& report, const NETBOX_OPTIONS_T& netbox,
                           std::vector<std::string>& skipped, size_t& exported);
