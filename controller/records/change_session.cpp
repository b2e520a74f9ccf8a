/*
 * Guards every operation that changes devices. Start takes the adapter locks, for the given names
 * or the currently bound adapters, and then opens the journal; if the journal fails it releases
 * the locks, so a refused start holds nothing. Before anything is sent, Sending or SendingCommand
 * records each change in the run, whose number RunId creates on first use, and remembers which
 * journal id belongs to which row. Finished and Complete then close each row's record once.
 * Finish, also run by the destructor, closes the run and releases the locks.
 */
#include "controller/records/change_session.h"

#include <algorithm>

#include "shell/log.h"
#include "shell/text_helpers.h"
#include "transport/mac_proto_control.h"

namespace {

constexpr const wchar_t* ORIGIN = L"CChangeSession";

// Joins with commas and no spaces, so {"eth0","eth1"} gives "eth0,eth1" and an empty list gives an
// empty string.
std::string Join(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

}  // namespace

// Counts only adapters with an open handle. Names are converted to UTF-8, duplicates are dropped
// and the rest are sorted, so the same set of adapters always yields the same lock list and
// journal text.
std::vector<std::string> BoundAdapterNames() {
    std::vector<std::string> names;
    for (const auto& adapter : CMacProtoControl::GetInstance()->AdapterList()) {
        if (!adapter || adapter->pHandle == nullptr) continue;
        const std::string name = WideToUtf8String(adapter->Name);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reads items up to the first empty one or CONFIG_ITEM_COUNT and splits each at its first '='.
// Items without '=' are skipped, and a later duplicate key overwrites an earlier one. It then
// looks up the device's type key and the key NetworkKey builds for each of the five fields; an
// absent key reads as empty.
NETWORK_SETTINGS_T SettingsFromItems(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items) {
    std::vector<std::wstring> texts;
    for (int i = 0; i < CONFIG_ITEM_COUNT && items[i][0] != L'\0'; ++i) texts.emplace_back(items[i]);
    std::map<std::wstring, std::wstring> values;
    // Kept as sent, empty values included (ParseReportItems would drop them).
    for (const std::wstring& text : texts) {
        const size_t equals = text.find(L'=');
        if (equals != std::wstring::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }
    auto value = [&values](const std::wstring& key) {
        const auto found = values.find(key);
        return found == values.end() ? std::wstring() : found->second;
    };
    NETWORK_SETTINGS_T settings;
    settings.typeValue = value(TypeKey(device));
    // A missing type key gives an empty type, so dhcp stays false.
    settings.dhcp = settings.typeValue == TYPE_DHCP;
    const wchar_t* names[FIELD_COUNT] = {L"StaticIP", L"DefaultGateway", L"SubnetMask", L"PrimaryDNS", L"SecondaryDNS"};
    for (int f = 0; f < FIELD_COUNT; ++f) settings.values[f] = value(NetworkKey(device, names[f]));
    return settings;
}

CChangeSession::CChangeSession(std::string program, std::string kind, int64_t reverts)
    : m_program(std::move(program)), m_kind(std::move(kind)), m_reverts(reverts) {}

CChangeSession::~CChangeSession() { Finish(); }

CChangeSession::Status CChangeSession::Start(std::optional<std::vector<std::string>> adapters,
                                             const std::string& journalPath) {
    // An explicit list, even an empty one, replaces the bound adapters. m_adapters keeps the
    // comma-joined list for the run and for every change record.
    const std::vector<std::string> names = adapters ? *adapters : BoundAdapterNames();
    m_adapters = Join(names);
    std::string why;
    switch (m_lock.Take(names, m_program, why)) {
    case CAdapterLock::Result::Taken:
        break;
    case CAdapterLock::Result::Held:
        m_message = why + "; nothing was sent. Try again when it has finished.";
        return Status::Busy;
    case CAdapterLock::Result::Unavailable:
        m_message = why + "; nothing was sent.";
        return Status::LockFailed;
    }
    // The journal is opened only after the locks are held; on failure the locks are given back so
    // the start leaves nothing taken.
    const std::string path = journalPath.empty() ? CJournal::DefaultPath() : journalPath;
    const std::string failed = m_journal.Open(path);
    if (!failed.empty()) {
        m_lock.Release();
        m_message = "the journal of changes cannot be used: " + failed + "; nothing was sent.";
        return Status::JournalFailed;
    }
    return Status::Ready;
}

// The run row is written lazily and once, under the row mutex, so concurrent first recorders share
// one run. With create false or a closed journal it only reports the current value. A negative
// result from BeginRun is kept, and later calls do not retry because m_runId is no longer 0.
int64_t CChangeSession::RunId(bool create) {
    std::lock_guard<std::mutex> lock(m_rowsLock);
    if (create && m_runId == 0 && m_journal.IsOpen())
        m_runId = m_journal.BeginRun(m_kind, m_program, m_adapters, m_reverts);
    return m_runId;
}

// position is the caller's row index, and adapter holds the whole joined list rather than a single
// adapter.
JOURNAL_CHANGE_T CChangeSession::ChangeOf(size_t row, const DEVICE_ITEM_T& device, const char* action) {
    JOURNAL_CHANGE_T change;
    change.position = static_cast<int64_t>(row);
    change.adapter = m_adapters;
    change.mac = WideToUtf8String(device.MAC);
    change.workMac = WideToUtf8String(device.WorkMAC);
    change.ip = WideToUtf8String(device.IP);
    change.model = WideToUtf8String(device.Model);
    change.room = WideToUtf8String(device.DeviceID);
    change.action = action;
    return change;
}

// Stamps every change with the run and writes them in one call. Only when the journal returns one
// id per row does it map row to id; any shortfall returns false, which callers take as "do not
// send". A row recorded twice keeps the later id.
bool CChangeSession::Record(const std::vector<JOURNAL_CHANGE_T>& changes, const std::vector<size_t>& rows) {
    const int64_t run = RunId();
    if (run <= 0) return false;
    std::vector<JOURNAL_CHANGE_T> inRun = changes;
    for (JOURNAL_CHANGE_T& change : inRun) change.run = run;
    const std::vector<int64_t> ids = m_journal.RecordChanges(inRun);
    if (ids.size() != rows.size()) {
        LogError(L"%s::Record: %zu changes of run %lld could not be recorded; they are not sent.", ORIGIN, rows.size(),
                 static_cast<long long>(run));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_rowsLock);
    for (size_t i = 0; i < rows.size(); ++i) m_ids[rows[i]] = ids[i];
    return true;
}

bool CChangeSession::Sending(const std::vector<CHANGE_T>& changes) {
    // An empty batch succeeds without creating a run.
    if (changes.empty()) return true;
    std::vector<JOURNAL_CHANGE_T> records;
    std::vector<size_t> rows;
    for (const CHANGE_T& change : changes) {
        JOURNAL_CHANGE_T record = ChangeOf(change.row, change.device, ACTION_SETTINGS);
        record.before = change.before;
        record.sent = change.sent;
        records.push_back(std::move(record));
        rows.push_back(change.row);
    }
    return Record(records, rows);
}

bool CChangeSession::SendingCommand(size_t row, const DEVICE_ITEM_T& device, const char* action,
                                    const std::optional<NETWORK_SETTINGS_T>& before,
                                    const std::optional<NETWORK_SETTINGS_T>& sent) {
    JOURNAL_CHANGE_T record = ChangeOf(row, device, action);
    record.before = before;
    record.sent = sent;
    return Record({record}, {row});
}

// Maps the batch's result to journal result codes; only Unconfirmed carries a detail text.
void CChangeSession::Finished(size_t row, Result result) {
    switch (result) {
    case Result::Succeeded:
        Complete(row, RESULT_SUCCESS);
        return;
    case Result::Failed:
        Complete(row, RESULT_FAILED);
        return;
    case Result::Unconfirmed:
        Complete(row, RESULT_UNCONFIRMED, "sent; the device never confirmed it in time");
        return;
    }
}

// The id is looked up and removed under the mutex, and the journal write happens outside it. A row
// never recorded, or already completed, is ignored, so the first result for a row is the one kept.
void CChangeSession::Complete(size_t row, const char* result, const std::string& detail) {
    int64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(m_rowsLock);
        const auto found = m_ids.find(row);
        if (found == m_ids.end()) return;  // never recorded: nothing was sent
        id = found->second;
        m_ids.erase(found);  // a row gets one result
    }
    m_journal.CompleteChange(id, result, detail);
}

// The flag makes repeated calls do nothing. A run is closed only if one was created (run > 0), so
// a session that recorded nothing leaves no run behind.
void CChangeSession::Finish() {
    if (m_finished) return;
    m_finished = true;
    int64_t run = 0;
    {
        std::lock_guard<std::mutex> lock(m_rowsLock);
        run = m_runId;
    }
    if (run > 0) m_journal.FinishRun(run);
    m_lock.Release();
}
