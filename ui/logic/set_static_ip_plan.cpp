#include "ui/logic/set_static_ip_plan.h"

#include <algorithm>
#include <set>

namespace {

// The key MatchAddressPlan names devices by: the normalised MAC, or the text as given.
std::wstring DeviceKey(const DEVICE_ITEM_T& device) {
    const std::wstring mac = NormaliseMac(device.MAC);
    return mac.empty() ? device.MAC : mac;
}

void SortByLine(std::vector<PLAN_PROBLEM_T>& problems) {
    // The plan's own order; the plan as a whole (line 0) first.
    std::stable_sort(problems.begin(), problems.end(),
                     [](const PLAN_PROBLEM_T& a, const PLAN_PROBLEM_T& b) { return a.line < b.line; });
}

std::wstring Plural(size_t count, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

}  // namespace

void CSetStaticIPPlan::Load(ADDRESS_PLAN_T plan, std::wstring name) {
    Unload();
    m_plan = std::move(plan);
    m_name = std::move(name);
    m_loaded = true;
}

void CSetStaticIPPlan::Unload() { *this = CSetStaticIPPlan(); }

void CSetStaticIPPlan::Match(const std::vector<DEVICE_ITEM_T>& devices) {
    m_devices = devices;
    m_match = MatchAddressPlan(m_plan, m_devices);
    m_entryByMac.clear();
    for (size_t i = 0; i < m_match.entries.size(); ++i) m_entryByMac.emplace(DeviceKey(m_match.entries[i].device), i);
    m_checked.clear();
    m_checkProblems.clear();
    m_holders.clear();
    m_phase = m_match.entries.empty() ? PlanCheckPhase::Done : PlanCheckPhase::Collecting;
    IndexProblems();
}

std::vector<DEVICE_ITEM_T> CSetStaticIPPlan::PlannedDevices() const {
    std::vector<DEVICE_ITEM_T> devices;
    devices.reserve(m_match.entries.size());
    for (const PLAN_ENTRY_T& entry : m_match.entries) devices.push_back(entry.device);
    return devices;
}

std::vector<CStaticIpBatch::SETTINGS_T> CSetStaticIPPlan::PlannedValues() const {
    std::vector<CStaticIpBatch::SETTINGS_T> values;
    values.reserve(m_match.entries.size());
    for (const PLAN_ENTRY_T& entry : m_match.entries) {
        CStaticIpBatch::SETTINGS_T row;
        for (int f = 0; f < FIELD_COUNT; ++f) row[f] = entry.row.values[f];
        values.push_back(row);
    }
    return values;
}

std::vector<std::wstring> CSetStaticIPPlan::SetCollected(
    const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) {
    if (m_phase != PlanCheckPhase::Collecting) return {};
    m_checked = SettingsToCheck(m_match.entries, batchSettings);
    m_checkProblems = CheckAddressPlan(m_match.entries, m_checked, m_devices, {});
    std::vector<std::wstring> toProbe = AddressesToProbe(m_checked, m_devices);
    m_phase = toProbe.empty() ? PlanCheckPhase::Done : PlanCheckPhase::Probing;
    IndexProblems();
    return toProbe;
}

void CSetStaticIPPlan::SetArpHolders(const std::map<std::wstring, std::wstring>& holders) {
    if (m_phase != PlanCheckPhase::Probing) return;
    m_holders = holders;
    m_checkProblems = CheckAddressPlan(m_match.entries, m_checked, m_devices, m_holders);
    m_phase = PlanCheckPhase::Done;
    IndexProblems();
}

std::vector<PLAN_PROBLEM_T> CSetStaticIPPlan::CheckBeforeSending(
    const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) const {
    std::vector<PLAN_PROBLEM_T> problems = m_match.problems;
    const auto found =
        CheckAddressPlan(m_match.entries, SettingsToCheck(m_match.entries, batchSettings), m_devices, m_holders);
    problems.insert(problems.end(), found.begin(), found.end());
    SortByLine(problems);
    return problems;
}

std::vector<PLAN_PROBLEM_T> CSetStaticIPPlan::Problems() const {
    std::vector<PLAN_PROBLEM_T> problems = m_match.problems;
    problems.insert(problems.end(), m_checkProblems.begin(), m_checkProblems.end());
    SortByLine(problems);
    return problems;
}

void CSetStaticIPPlan::IndexProblems() {
    m_entryByLine.clear();
    for (size_t i = 0; i < m_match.entries.size(); ++i) m_entryByLine.emplace(m_match.entries[i].row.line, i);
    m_rowProblems.assign(m_match.entries.size(), {});
    m_planWide.clear();
    for (const PLAN_PROBLEM_T& problem : Problems()) {
        const auto entry = problem.line > 0 ? m_entryByLine.find(problem.line) : m_entryByLine.end();
        if (entry != m_entryByLine.end()) {
            m_rowProblems[entry->second].push_back(problem);
        } else {
            m_planWide.push_back(problem);
        }
    }
}

long CSetStaticIPPlan::EntryOf(const DEVICE_ITEM_T& device) const {
    const auto found = m_entryByMac.find(DeviceKey(device));
    return found == m_entryByMac.end() ? -1 : static_cast<long>(found->second);
}

PLAN_ROW_VIEW_T CSetStaticIPPlan::RowView(const DEVICE_ITEM_T& device) const {
    PLAN_ROW_VIEW_T view;
    const long entry = EntryOf(device);
    if (entry < 0) {
        view.check = L"Not in the plan";
        return view;
    }
    view.planned = m_match.entries[static_cast<size_t>(entry)].row.values[FIELD_IP];
    const std::vector<PLAN_PROBLEM_T>& problems = m_rowProblems[static_cast<size_t>(entry)];
    std::wstring text;
    for (const PLAN_PROBLEM_T& problem : problems)
        text += (text.empty() ? L"" : L"; ") + std::wstring(problem.warning ? L"warning: " : L"") + problem.message;
    if (HasBlockingProblem(problems)) {
        view.check = text;
        view.level = PLAN_ROW_PROBLEM;
    } else if (m_phase == PlanCheckPhase::Collecting) {
        view.check = L"Checking...";
    } else if (m_phase == PlanCheckPhase::Probing) {
        view.check = L"Probing the address...";
    } else if (!problems.empty()) {
        view.check = text;
        view.level = PLAN_ROW_WARNING;
    } else {
        view.check = L"OK";
        view.level = PLAN_ROW_OK;
    }
    return view;
}

std::vector<std::wstring> CSetStaticIPPlan::PlanWideProblems() const {
    std::vector<std::wstring> texts;
    for (const PLAN_PROBLEM_T& problem : m_planWide) texts.push_back(FormatProblem(problem));
    return texts;
}

std::wstring CSetStaticIPPlan::SummaryText() const {
    if (!m_loaded) return L"";
    std::wstring text = L"Plan " + m_name + L": " + Plural(m_match.entries.size(), L"device", L"devices") + L" of " +
                        Plural(m_plan.rows.size(), L"row", L"rows");
    if (m_phase == PlanCheckPhase::Collecting) return text + L", reading their settings...";
    if (m_phase == PlanCheckPhase::Probing) return text + L", probing the planned addresses...";
    size_t blocking = 0, warnings = 0;
    for (const PLAN_PROBLEM_T& problem : Problems()) ++(problem.warning ? warnings : blocking);
    if (blocking > 0) text += L", " + Plural(blocking, L"problem", L"problems");
    if (warnings > 0) text += L", " + Plural(warnings, L"warning", L"warnings");
    if (blocking == 0 && !m_match.entries.empty()) text += L", ready to apply";
    return text;
}

PLAN_DECISION_T CSetStaticIPPlan::Decide(const std::vector<DEVICE_ITEM_T>& ticked) const {
    if (m_phase != PlanCheckPhase::Done)
        return {false, L"The plan is still being checked against the devices. Please wait a few seconds."};
    std::vector<PLAN_PROBLEM_T> blocking;
    for (const PLAN_PROBLEM_T& problem : Problems()) {
        if (!problem.warning) blocking.push_back(problem);
    }
    if (!blocking.empty()) {
        return {false, ListProblems(L"The plan cannot be applied; nothing was sent. Correct these problems and load "
                                    L"the plan again:",
                                    blocking)};
    }
    if (m_match.entries.empty()) return {false, L"No row of the plan names a listed device; nothing was sent."};
    std::set<std::wstring> tickedKeys;
    size_t extra = 0;
    for (const DEVICE_ITEM_T& device : ticked) {
        if (!tickedKeys.insert(DeviceKey(device)).second) continue;
        if (EntryOf(device) < 0) ++extra;
    }
    size_t missing = 0;
    for (const PLAN_ENTRY_T& entry : m_match.entries) missing += tickedKeys.count(DeviceKey(entry.device)) == 0;
    if (extra > 0 || missing > 0) {
        return {false, L"With a plan loaded, OK applies it to the " +
                           Plural(m_match.entries.size(), L"device", L"devices") + L" it names: tick exactly those (" +
                           Plural(extra, L"ticked device is", L"ticked devices are") + L" not in the plan, " +
                           Plural(missing, L"planned device is", L"planned devices are") + L" not ticked)."};
    }
    return {true, L""};
}

std::wstring CSetStaticIPPlan::ListProblems(const std::wstring& title, const std::vector<PLAN_PROBLEM_T>& problems) {
    std::wstring text = title;
    // A blank line between the title and the list.
    for (size_t i = 0; i < problems.size() && i < LISTED_PROBLEMS; ++i)
        text += (i == 0 ? L"\n\n" : L"\n") + FormatProblem(problems[i]);
    if (problems.size() > LISTED_PROBLEMS)
        text += L"\n... and " + std::to_wstring(problems.size() - LISTED_PROBLEMS) + L" more";
    return text;
}
