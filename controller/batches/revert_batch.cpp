/*
 * Works out which journal changes of one run can be sent back, and runs them as a batch that
 * restores each device's earlier settings. PlanRevert keeps only the last change of each device,
 * sets aside any it cannot send back with a reason, and pairs the rest with the device as
 * discovered now. CRevertKind then reads each device back and sends its earlier settings only
 * while it still holds what the run set.
 */
#include "controller/batches/revert_batch.h"

#include <map>
#include <set>

#include "controller/plans/plan_check.h"
#include "shell/address_helpers.h"
#include "shell/text_helpers.h"

namespace {

// Two empty values match without asking SameAddress; any other pair is up to SameAddress.
bool SameValue(const std::wstring& a, const std::wstring& b) { return (a.empty() && b.empty()) || SameAddress(a, b); }

}  // namespace

bool HoldsSettings(const NETWORK_SETTINGS_T& now, const NETWORK_SETTINGS_T& sent) {
    if (now.typeValue != sent.typeValue) return false;
    // A DHCP mode counts as held whatever addresses the device reports while in it.
    if (sent.typeValue != TYPE_STATIC) return true;
    for (int f = 0; f < FIELD_COUNT; ++f) {
        if (!SameValue(now.values[f], sent.values[f])) return false;
    }
    return true;
}

std::vector<REVERT_ROW_T> PlanRevert(const std::vector<JOURNAL_CHANGE_T>& changes,
                                     const std::vector<DEVICE_ITEM_T>& found,
                                     std::vector<std::pair<JOURNAL_CHANGE_T, std::wstring>>& skipped) {
    // The last change of each device decides what it holds after the run.
    std::map<std::string, size_t> last;
    // A later index overwrites an earlier one, so each MAC ends with its last change. For changes
    // A, B, A at 0, 1, 2, last holds A at 2 and B at 1, and change 0 is passed over below.
    for (size_t i = 0; i < changes.size(); ++i)
        last[WideToUtf8String(NormalizeMac(Utf8ToWideString(changes[i].mac)))] = i;
    std::vector<REVERT_ROW_T> rows;
    std::set<size_t> seen;
    for (size_t i = 0; i < changes.size(); ++i) {
        const JOURNAL_CHANGE_T& change = changes[i];
        const std::wstring mac = Utf8ToWideString(change.mac);
        if (last[WideToUtf8String(NormalizeMac(mac))] != i) continue;
        std::wstring why;
        // The first reason that applies is the one given; a reboot or reset is named as such even
        // when other facts are missing too.
        if (change.action == ACTION_REBOOT) {
            why = L"a reboot cannot be undone";
        } else if (change.action == ACTION_RESET) {
            why = L"a factory reset cannot be undone";
        } else if (change.result == RESULT_NOT_SENT) {
            why = L"the change was never sent";
        } else if (!change.sent) {
            why = L"what the run sent is not known";
        } else if (!change.before ||
                   (change.before->typeValue != TYPE_DHCP && change.before->typeValue != TYPE_STATIC)) {
            why = L"its settings before the run are not known";
        }
        const DEVICE_ITEM_T* device = nullptr;
        // With the same MAC discovered twice, the later entry wins.
        for (const DEVICE_ITEM_T& d : found) {
            if (NormalizeMac(d.MAC) == NormalizeMac(mac)) device = &d;
        }
        // Discovery is checked only when no other reason applies.
        if (why.empty() && device == nullptr) why = L"it did not answer discovery";
        if (!why.empty()) {
            skipped.emplace_back(change, why);
            continue;
        }
        // The fields go in declaration order: device, sent (what the run set), target (the
        // settings before the run).
        rows.push_back({*device, *change.sent, *change.before});
    }
    return rows;
}

namespace {

// What each row is sent: its settings before the run, unless it has changed since.
class CRevertKind : public CBatchEngine::IKind {
public:
    explicit CRevertKind(std::vector<REVERT_ROW_T> rows) : m_rows(std::move(rows)) {}

    CBatchEngine::TARGET_T Target(size_t row, const CBatchEngine::REPORT_T* report) override {
        const REVERT_ROW_T& r = m_rows[row];
        CBatchEngine::TARGET_T target;
        // The device's current report must still match what the run sent. One changed since is
        // left alone rather than overwritten.
        if (!HoldsSettings(SettingsFromReport(*report), r.sent)) {
            target.end = CBatchEngine::STATE_SKIPPED;
            target.why = L"it no longer holds what the run set";
            return target;
        }
        target.settings = r.target;  // DHCP or static: PlanRevert takes no other
        // Set on every sent target; it is only shown if the settings cannot be turned into items.
        target.why = L"its earlier settings do not fit the configuration items";
        return target;
    }

private:
    const std::vector<REVERT_ROW_T> m_rows;
};

// Row i of the engine is row i of `rows`, so both index the same device.
std::vector<DEVICE_ITEM_T> DevicesOf(const std::vector<REVERT_ROW_T>& rows) {
    std::vector<DEVICE_ITEM_T> devices;
    devices.reserve(rows.size());
    for (const REVERT_ROW_T& row : rows) devices.push_back(row.device);
    return devices;
}

}  // namespace

// The base is built first, so DevicesOf and CRevertKind see `rows` before the member initializer
// moves from it.
CRevertBatch::CRevertBatch(CControl& control, std::vector<REVERT_ROW_T> rows, IChangeRecorder* recorder,
                           StateCallback onStateChanged)
    : CBatchEngine(control, DevicesOf(rows), std::make_unique<CRevertKind>(rows), Confirmation::Settings,
                   std::move(onStateChanged)),
      m_rows(std::move(rows)) {
    SetRecorder(recorder);
}
