/*
 * Backs the history view of the change journal: Open loads the journal, Reload lists its runs
 * keeping the selected run by id, and SelectRun loads that run's changes, which the cell methods
 * format as table text. A revert of the selected run starts a change session and a revert batch;
 * the caller then drives it with OnCollectionTick until that reports confirming, with
 * OnConfirmationTick until that reports done, and ends it with FinishRevert, which closes the
 * session and reloads. One revert is held at a time, from StartRevert until FinishRevert.
 */
#include "ui/logic/history.h"

#include "controller/core/control.h"
#include "shell/ipv4_address.h"
#include "shell/text_helpers.h"

namespace {

std::wstring W(const std::string& text) { return Utf8ToWideString(text); }

// "2026-12-13T11:42:46.123Z" -> "2026-12-13 11:42:46 UTC"
std::wstring TimeText(const std::string& time) {
    // Text shorter than the 19 characters of date and time is shown as it stands.
    if (time.size() < 19) return W(time);
    return W(time.substr(0, 10) + " " + time.substr(11, 8) + " UTC");
}

// "dhcp", or "static 192.0.2.10/24 gw 192.0.2.1" (the mask as a prefix length
// when it is one); DNS servers are left to fennickctl journal --run N.
std::wstring ShortSettingsText(const std::optional<NETWORK_SETTINGS_T>& settings) {
    if (!settings) return L"unknown";
    if (settings->typeValue == TYPE_DHCP) return L"dhcp";
    std::wstring mask = settings->values[FIELD_MASK];
    // A device's report may pad a group with zeros ("255.255.255.000").
    const auto value = Ipv4Address::ParseReported(mask);
    if (const auto prefix = value ? value->MaskPrefix() : std::nullopt) mask = std::to_wstring(*prefix);
    std::wstring text = settings->typeValue == TYPE_STATIC ? L"static " : L"type " + settings->typeValue + L" ";
    text += settings->values[FIELD_IP] + L"/" + mask;
    if (!settings->values[FIELD_GATEWAY].empty()) text += L" gw " + settings->values[FIELD_GATEWAY];
    return text;
}

std::wstring ResultText(const std::string& result) {
    if (result == RESULT_SUCCESS) return L"Success";
    if (result == RESULT_FAILED) return L"Failed";
    if (result == RESULT_NOT_SENT) return L"Not sent";
    if (result == RESULT_PENDING) return L"Unknown (no result)";
    if (result == RESULT_UNCONFIRMED) return L"Not confirmed";
    // Unknown result texts are shown as stored.
    return W(result);
}

}  // namespace

std::wstring CHistory::Open(const std::string& path) {
    auto journal = std::make_unique<CJournal>();
    // An empty path opens the journal at its default place; m_journal is replaced only after a
    // successful open, so a failed open keeps the previous journal.
    const std::string failed = journal->Open(path.empty() ? CJournal::DefaultPath() : path);
    if (!failed.empty()) return L"The journal of changes cannot be read: " + W(failed);
    m_journal = std::move(journal);
    m_path = m_journal->Path();
    Reload();
    return L"";
}

void CHistory::Reload() {
    if (!m_journal) return;
    // The selection is remembered by id across the reload, since new runs can shift indexes; if
    // that id is gone the selection clears to -1.
    const int64_t selected = m_selected >= 0 ? m_runs[static_cast<size_t>(m_selected)].id : 0;
    m_runs = m_journal->ListRuns();
    long index = -1;
    for (size_t i = 0; i < m_runs.size(); ++i) {
        if (m_runs[i].id == selected) index = static_cast<long>(i);
    }
    SelectRun(index);
}

CHistory::RUN_CELLS_T CHistory::RunCells(size_t index) const {
    const JOURNAL_RUN_T& run = m_runs[index];
    RUN_CELLS_T cells;
    cells.run = std::to_wstring(run.id);
    cells.started = TimeText(run.started);
    // E.g. a run with reverts 7 shows "<kind> of run 7".
    cells.kind = W(run.kind) + (run.reverts > 0 ? L" of run " + std::to_wstring(run.reverts) : L"");
    cells.devices = std::to_wstring(run.devices);
    cells.results = std::to_wstring(run.succeeded) + L" ok, " + std::to_wstring(run.failed) + L" failed";
    if (run.pending > 0) cells.results += L", " + std::to_wstring(run.pending) + L" unknown";
    cells.state = run.finished.empty() ? L"Unfinished" : L"Finished";
    return cells;
}

void CHistory::SelectRun(long index) {
    // Any index outside the list, -1 included, clears the selection and the change list.
    m_selected = index >= 0 && static_cast<size_t>(index) < m_runs.size() ? index : -1;
    m_changes.clear();
    if (m_selected >= 0 && m_journal) m_changes = m_journal->ListChanges(m_runs[static_cast<size_t>(m_selected)].id);
}

CHistory::CHANGE_CELLS_T CHistory::ChangeCells(size_t index) const {
    const JOURNAL_CHANGE_T& change = m_changes[index];
    CHANGE_CELLS_T cells;
    cells.mac = W(change.mac);
    cells.room = W(change.room);
    cells.ip = W(change.ip);
    cells.action = W(change.action);
    const bool settings = change.action == ACTION_SETTINGS;
    cells.before = settings ? ShortSettingsText(change.before) : L"-";
    cells.sent = settings ? ShortSettingsText(change.sent) : L"-";
    cells.result = ResultText(change.result);
    return cells;
}

std::wstring CHistory::SelectedRunText() const {
    if (m_selected < 0) return L"";
    const JOURNAL_RUN_T& run = m_runs[static_cast<size_t>(m_selected)];
    std::wstring text = L"Run " + std::to_wstring(run.id) + L": " + W(run.kind);
    if (run.reverts > 0) text += L" of run " + std::to_wstring(run.reverts);
    text += L" by " + W(run.program) + L" (PID " + std::to_wstring(run.pid) + L") on " + W(run.adapters) + L", " +
            TimeText(run.started);
    if (run.finished.empty()) text += L"; it did not finish (the program was ended)";
    return text;
}

bool CHistory::CanRevert() const {
    // A revert in progress blocks another; otherwise a settings change that was sent, or may have
    // been, and that recorded what it sent makes the run revertible.
    if (m_selected < 0 || m_revert) return false;
    for (const JOURNAL_CHANGE_T& change : m_changes) {
        if (change.action == ACTION_SETTINGS && change.result != RESULT_NOT_SENT && change.sent) return true;
    }
    return false;
}

std::wstring CHistory::RevertQuestion() const {
    if (m_selected < 0) return L"";
    const int64_t run = m_runs[static_cast<size_t>(m_selected)].id;
    return L"Send the devices of run " + std::to_wstring(run) +
           L" back to the settings they had before it? Only devices that still hold what the run set are changed.";
}

std::wstring CHistory::StartRevert(const std::vector<DEVICE_ITEM_T>& found) {
    if (!CanRevert()) return L"This run has no change that can be sent back.";
    auto revert = std::make_unique<REVERT_T>();
    revert->reverts = m_runs[static_cast<size_t>(m_selected)].id;
    revert->changes = std::make_unique<CChangeSession>("fennick", "revert", revert->reverts);
    // The session is started on the same journal path this view reads.
    if (revert->changes->Start(std::nullopt, m_path) != CChangeSession::Status::Ready) {
        return W(revert->changes->Message());
    }
    // PlanRevert fills revert->skipped with the changes it leaves out and why.
    const std::vector<REVERT_ROW_T> rows = PlanRevert(m_changes, found, revert->skipped);
    // Returning here drops the revert without calling Finish on its session.
    if (rows.empty()) {
        std::wstring text = L"No device of run " + std::to_wstring(revert->reverts) + L" can be sent back:";
        for (const auto& [change, why] : revert->skipped) text += L"\n" + W(change.mac) + L": " + why;
        return text;
    }
    // A run id not above zero means the journal could not record this run; the batch is never
    // made, so nothing is sent.
    if (revert->changes->RunId() <= 0) return L"The journal of changes cannot be written; nothing was sent.";
    revert->batch = std::make_unique<CRevertBatch>(*CControl::GetInstance(), rows, revert->changes.get(), nullptr);
    revert->batch->Start();
    // m_revert is set only after the batch has started, which keeps CanRevert false from here
    // until FinishRevert.
    m_revert = std::move(revert);
    return L"";
}

bool CHistory::OnCollectionTick() {
    if (!m_revert || m_revert->confirming) return false;
    // Once the batch reports confirming, later collection ticks return false.
    m_revert->confirming = m_revert->batch->OnCollectionTick();
    return m_revert->confirming;
}

bool CHistory::OnConfirmationTick() {
    if (!m_revert || !m_revert->confirming) return false;
    // True once the batch reports completion or every row has finished.
    return m_revert->batch->OnConfirmationTick() || m_revert->batch->AllFinished();
}

std::wstring CHistory::RevertText() const {
    if (!m_revert) return L"";
    CRevertBatch& batch = *m_revert->batch;
    size_t success = 0, failed = 0, unconfirmed = 0, skipped = m_revert->skipped.size(), running = 0;
    for (size_t row = 0; row < batch.Count(); ++row) {
        switch (batch.State(row)) {
        case CRevertBatch::STATE_SUCCESS:
            ++success;
            break;
        case CRevertBatch::STATE_FAILED:
            ++failed;
            break;
        case CRevertBatch::STATE_UNCONFIRMED:
            ++unconfirmed;
            break;
        case CRevertBatch::STATE_SKIPPED:
        case CRevertBatch::STATE_UNCHANGED:  // left alone, as a skipped one
            ++skipped;
            break;
        case CRevertBatch::STATE_CONFIGURING:
            ++running;
            break;
        }
    }
    const int64_t run = m_revert->changes->RunId(false);
    std::wstring text = L"Run " + std::to_wstring(run) + L" reverting run " + std::to_wstring(m_revert->reverts) +
                        L": " + std::to_wstring(success) + L" sent back, " + std::to_wstring(failed) + L" failed, " +
                        std::to_wstring(skipped) + L" skipped";
    // Unconfirmed and in-progress counts appear only above zero, e.g. "Run 12 reverting run 7: 3
    // sent back, 0 failed, 1 skipped, 2 in progress".
    if (unconfirmed > 0) text += L", " + std::to_wstring(unconfirmed) + L" not confirmed";
    if (running > 0) text += L", " + std::to_wstring(running) + L" in progress";
    return text;
}

std::wstring CHistory::FinishRevert() {
    if (!m_revert) return L"";
    std::wstring text = RevertText() + L".";
    CRevertBatch& batch = *m_revert->batch;
    for (size_t row = 0; row < batch.Count(); ++row) {
        const std::wstring why = batch.Why(row);
        // Rows with an empty reason add no line; the reasons for changes skipped at planning
        // follow the batch rows.
        if (!why.empty()) text += L"\n" + batch.Row(row).device.MAC + L": " + why;
    }
    for (const auto& [change, why] : m_revert->skipped) text += L"\n" + W(change.mac) + L": " + why;
    m_revert->batch.reset();  // no report reaches it any more
    m_revert->changes->Finish();
    m_revert.reset();
    // Reload then picks up what the session recorded, keeping the selected run by id.
    Reload();
    return text;
}
