#pragma once

#include <string>
#include <utility>
#include <vector>

#include "controller/batches/batch_engine.h"
#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"
#include "controller/records/journal.h"

// One device of the run to send back.
struct REVERT_ROW_T {
    DEVICE_ITEM_T device;       // as discovered now
    NETWORK_SETTINGS_T sent;    // what the run set
    NETWORK_SETTINGS_T target;  // what the device had before the run
};

// The rows of `changes` (one run) that may be sent back: the last settings
// change of each device whose settings before are known, DHCP or static.
// Every other change gets a line in `skipped` (MAC -> why). `found` are the
// devices discovered now; a device of the run not among them is skipped.
std::vector<REVERT_ROW_T> PlanRevert(const std::vector<JOURNAL_CHANGE_T>& changes,
                                     const std::vector<DEVICE_ITEM_T>& found,
                                     std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>>& skipped);

// Whether reported settings are those sent: the same mode and, for a static
// mode, the same five addresses (an empty one matches only an empty one).
bool HoldsSettings(const NETWORK_SETTINGS_T& now, const NETWORK_SETTINGS_T& sent);

// Sends the devices of a journal run back to the settings they had before
// it, as one batch (CBatchEngine). A device is sent back only while it still
// holds what the run set (read back first); one that has changed since is
// skipped. A row succeeds once the device reports its earlier mode and, for a
// static one, its earlier address, mask and gateway.
class CRevertBatch : public CBatchEngine {
public:
    // `recorder` (optional) is told of every change before it is sent.
    CRevertBatch(CControl& control, std::vector<REVERT_ROW_T> rows, IChangeRecorder* recorder,
                 StateCallback onStateChanged);

    size_t Count() const { return m_rows.size(); }
    const REVERT_ROW_T& Row(size_t row) const { return m_rows[row]; }

private:
    const std::vector<REVERT_ROW_T> m_rows;
};
