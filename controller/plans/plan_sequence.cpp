/*
 * Takes one plan through matching, credential checks, collection of current settings and an
 * optional ARP probe, and keeps each step's results in CPlanSequence so Problems can report them
 * together. Match clears every later result and sets the phase to Collecting, or to Done when no
 * row found a device. SetCollected followed by SetArpHolders, or CheckCollected alone, runs
 * CheckAddressPlan and moves the phase on to Done; calls made in the wrong phase are ignored.
 * Device and value lists are built from the matched entries in one order, so index i means entry i
 * throughout, including in the settings the batch hands back.
 */
#include "controller/plans/plan_sequence.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "controller/commands/device_commands.h"
#include "shell/ipv4_address.h"

namespace {

void SortByLine(std::vector<PLAN_PROBLEM_T>& problems) {
    // The plan's own order; the plan as a whole (line 0) first.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const PLAN_PROBLEM_T& a, const PLAN_PROBLEM_T& b) { return a.line < b.line; });
}

}  // namespace

// Without file errors the plan is still unusable, so a single line-0 problem says no row names a
// device; the result is never empty.
std::vector<PLAN_PROBLEM_T> CPlanSequence::UnusablePlanProblems(const ADDRESS_PLAN_T& plan) {
    std::vector<PLAN_PROBLEM_T> problems;
    for (const std::wstring& error : plan.errors) problems.push_back({0, L"", error, false});
    if (problems.empty()) problems.push_back({0, L"", L"the file has no row that names a device", false});
    return problems;
}

// Read from the plan rows, matched or not; unparsable IPs are skipped, and an address written
// twice is listed once with its first spelling.
std::vector<std::wstring> CPlanSequence::PlannedAddresses() const {
    std::vector<std::wstring> addresses;
    std::set<Ipv4Address> seen;
    for (const PLAN_ROW_T& row : m_plan.rows) {
        const auto value = Ipv4Address::Parse(row.values[FIELD_IP]);
        if (value && seen.insert(*value).second) addresses.push_back(row.values[FIELD_IP]);
    }
    return addresses;
}

// Runs a full match without storing it; fewer entries than rows means some row found no device,
// found several, or named a device already taken.
bool CPlanSequence::MissesDevices(const std::vector<DEVICE_ITEM_T>& devices) const {
    return MatchAddressPlan(m_plan, devices).entries.size() < m_plan.rows.size();
}

// Every later result belongs to the old device list, so all of them are cleared.
void CPlanSequence::Match(std::vector<DEVICE_ITEM_T> devices) {
    m_devices = std::move(devices);
    m_match = MatchAddressPlan(m_plan, m_devices);
    m_credentialProblems.clear();
    m_checked.clear();
    m_checkProblems.clear();
    m_holders.clear();
    m_phase = m_match.entries.empty() ? PlanCheckPhase::Done : PlanCheckPhase::Collecting;
}

std::vector<DEVICE_ITEM_T> CPlanSequence::PlannedDevices() const {
    std::vector<DEVICE_ITEM_T> devices;
    devices.reserve(m_match.entries.size());
    for (const PLAN_ENTRY_T& entry : m_match.entries) devices.push_back(entry.device);
    return devices;
}

std::vector<CStaticIpBatch::SETTINGS_T> CPlanSequence::PlannedValues() const {
    std::vector<CStaticIpBatch::SETTINGS_T> values;
    values.reserve(m_match.entries.size());
    for (const PLAN_ENTRY_T& entry : m_match.entries) {
        CStaticIpBatch::SETTINGS_T row;
        for (int f = 0; f < FIELD_COUNT; ++f) row[f] = entry.row.values[f];
        values.push_back(row);
    }
    return values;
}

std::unique_ptr<CStaticIpBatch> CPlanSequence::MakeBatch(CControl& control,
                                                         CStaticIpBatch::StateCallback onStateChanged) const {
    // Both lists come from m_match.entries in the same order, which is what ties batch position i
    // to entry i.
    return std::make_unique<CStaticIpBatch>(control, PlannedDevices(), PlannedValues(), std::move(onStateChanged));
}

void CPlanSequence::VerifyCredentials(const std::wstring& user, const std::wstring& password, const wchar_t* origin) {
    m_credentialProblems.clear();
    CDeviceCommands commands;
    const auto verified = commands.VerifyCredentialsOfMany(PlannedDevices(), user, password, origin);
    // Results are paired with entries by index up to the shorter list; any result other than
    // Accepted becomes a blocking problem on that row, worded by VerifyFailureText.
    for (size_t i = 0; i < m_match.entries.size() && i < verified.size(); ++i) {
        if (verified[i] == CDeviceCommands::VerifyResult::Accepted) continue;
        const PLAN_ROW_T& row = m_match.entries[i].row;
        m_credentialProblems.push_back({row.line, (row.key == PlanKey::Mac ? L"MAC " : L"ROOM ") + row.name,
                                        CDeviceCommands::VerifyFailureText(verified[i]), false});
    }
}

std::vector<std::wstring> CPlanSequence::SetCollected(
    const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) {
    // Outside Collecting this returns no addresses and changes nothing.
    if (m_phase != PlanCheckPhase::Collecting) return {};
    m_checked = SettingsToCheck(m_match.entries, batchSettings);
    // The first check runs without ARP holders; when nothing needs probing, its problems are
    // final.
    m_checkProblems = CheckAddressPlan(m_match.entries, m_checked, m_devices, {});
    std::vector<std::wstring> toProbe = AddressesToProbe(m_checked, m_devices);
    m_phase = toProbe.empty() ? PlanCheckPhase::Done : PlanCheckPhase::Probing;
    return toProbe;
}

void CPlanSequence::SetArpHolders(const std::map<std::wstring, std::wstring>& holders) {
    if (m_phase != PlanCheckPhase::Probing) return;
    m_holders = holders;
    // The whole check runs again with the holders, so their warnings sit with the other problems.
    m_checkProblems = CheckAddressPlan(m_match.entries, m_checked, m_devices, m_holders);
    m_phase = PlanCheckPhase::Done;
}

std::vector<PLAN_PROBLEM_T> CPlanSequence::CheckCollected(
    const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings, const ArpProbe& probe) {
    // In any later phase the stored results are returned unchanged; an empty probe function means
    // there are no ARP holders.
    if (m_phase == PlanCheckPhase::Collecting) {
        // One check, with the probe's answers already in.
        m_checked = SettingsToCheck(m_match.entries, batchSettings);
        m_holders = probe ? probe(AddressesToProbe(m_checked, m_devices)) : std::map<std::wstring, std::wstring>{};
        m_checkProblems = CheckAddressPlan(m_match.entries, m_checked, m_devices, m_holders);
        m_phase = PlanCheckPhase::Done;
    }
    return Problems();
}

CStaticIpBatch::ConfigurationCheck CPlanSequence::CollectionCheck(ArpProbe probe, Approval approve) {
    // The lambda captures this, so the sequence must outlive the returned check.
    return [this, probe = std::move(probe),
            approve = std::move(approve)](const std::vector<std::optional<CStaticIpBatch::SETTINGS_T>>& settings) {
        const std::vector<PLAN_PROBLEM_T> problems = CheckCollected(settings, probe);
        // Asked even when the plan is refused: the caller says why.
        const bool approved = approve(problems);
        // approve sees every problem even when a blocking one refuses the plan anyway; the batch
        // goes ahead only when approval is given and no problem blocks.
        return approved && !HasBlockingProblem(problems);
    };
}

const std::optional<PLAN_SETTINGS_T>& CPlanSequence::Checked(size_t entry) const {
    // A function-local static, so an out-of-range index still returns a reference that stays
    // valid.
    static const std::optional<PLAN_SETTINGS_T> NONE;
    return entry < m_checked.size() ? m_checked[entry] : NONE;
}

std::vector<PLAN_PROBLEM_T> CPlanSequence::WithStepProblems(const std::vector<PLAN_PROBLEM_T>& found) const {
    std::vector<PLAN_PROBLEM_T> problems = m_match.problems;
    problems.insert(problems.end(), m_credentialProblems.begin(), m_credentialProblems.end());
    problems.insert(problems.end(), found.begin(), found.end());
    // stable_sort keeps the order within a line: match problems, then credential problems, then
    // the given ones.
    SortByLine(problems);
    return problems;
}

std::vector<PLAN_PROBLEM_T> CPlanSequence::Problems() const { return WithStepProblems(m_checkProblems); }

// A fresh check of the settings the batch is about to send, using the stored ARP holders; nothing
// in the sequence changes.
std::vector<PLAN_PROBLEM_T> CPlanSequence::CheckBeforeSending(
    const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) const {
    return WithStepProblems(
        CheckAddressPlan(m_match.entries, SettingsToCheck(m_match.entries, batchSettings), m_devices, m_holders));
}
