/*
 * Holds a loaded address plan's CPlanSequence and turns its findings into what the dialog shows.
 * Load resets everything, and Match must follow before any device is found in the plan. Match,
 * SetCollected and SetArpHolders each move the sequence on and then rebuild the problem indexes. A
 * problem goes under the row of the entry whose plan line it names, and any other problem is
 * plan-wide. RowView, SummaryText and Decide read those problems; Decide lets OK go ahead only
 * once the check is done, nothing blocks and exactly the planned devices are ticked.
 */
#include "ui/logic/set_static_ip_plan.h"

#include <set>

namespace {

// The key MatchAddressPlan names devices by.
std::wstring DeviceKey(const DEVICE_ITEM_T& device) { return PlanMacKey(device.MAC); }

// Plural(1, L"row", L"rows") gives "1 row"; every other count, zero included, takes the plural, as
// in "0 rows".
std::wstring Plural(size_t count, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

}  // namespace

void CSetStaticIPPlan::Load(ADDRESS_PLAN_T plan, std::wstring name) {
    // Unloading first drops the previous plan's indexes and problems; nothing is indexed until
    // Match.
    Unload();
    m_sequence = CPlanSequence(std::move(plan));
    m_name = std::move(name);
    m_loaded = true;
}

// Assigning a default-constructed object resets every member, m_loaded included.
void CSetStaticIPPlan::Unload() { *this = CSetStaticIPPlan(); }

void CSetStaticIPPlan::Match(const std::vector<DEVICE_ITEM_T>& devices) {
    m_sequence.Match(devices);
    const std::vector<PLAN_ENTRY_T>& entries = m_sequence.Entries();
    m_entryByMac.clear();
    // emplace keeps the first entry of a MAC, so a device named twice is looked up as its first
    // entry.
    for (size_t i = 0; i < entries.size(); ++i) m_entryByMac.emplace(DeviceKey(entries[i].device), i);
    IndexProblems();
}

std::vector<std::wstring> CSetStaticIPPlan::SetCollected(
    const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) {
    std::vector<std::wstring> toProbe = m_sequence.SetCollected(batchSettings);
    IndexProblems();
    return toProbe;
}

void CSetStaticIPPlan::SetArpHolders(const std::map<std::wstring, std::wstring>& holders) {
    m_sequence.SetArpHolders(holders);
    IndexProblems();
}

void CSetStaticIPPlan::IndexProblems() {
    m_entryByLine.clear();
    const std::vector<PLAN_ENTRY_T>& entries = m_sequence.Entries();
    for (size_t i = 0; i < entries.size(); ++i) m_entryByLine.emplace(entries[i].row.line, i);
    m_rowProblems.assign(entries.size(), {});
    m_planWide.clear();
    for (const PLAN_PROBLEM_T& problem : Problems()) {
        // A line of 0 or less, or a line no entry came from, makes the problem plan-wide.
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
    view.planned = m_sequence.Entries()[static_cast<size_t>(entry)].row.values[FIELD_IP];
    const std::vector<PLAN_PROBLEM_T>& problems = m_rowProblems[static_cast<size_t>(entry)];
    std::wstring text;
    for (const PLAN_PROBLEM_T& problem : problems)
        text += (text.empty() ? L"" : L"; ") + std::wstring(problem.warning ? L"warning: " : L"") + problem.message;
    // A blocking problem shows even while collecting or probing; warnings and OK wait until the
    // check is done.
    if (HasBlockingProblem(problems)) {
        view.check = text;
        view.level = PLAN_ROW_PROBLEM;
    } else if (Phase() == PlanCheckPhase::Collecting) {
        view.check = L"Checking...";
    } else if (Phase() == PlanCheckPhase::Probing) {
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
    const size_t planned = m_sequence.Entries().size();
    std::wstring text = L"Plan " + m_name + L": " + Plural(planned, L"device", L"devices") + L" of " +
                        Plural(m_sequence.Plan().rows.size(), L"row", L"rows");
    if (Phase() == PlanCheckPhase::Collecting) return text + L", reading their settings...";
    if (Phase() == PlanCheckPhase::Probing) return text + L", probing the planned addresses...";
    size_t blocking = 0, warnings = 0;
    // Each problem counts once, either as a warning or as blocking.
    for (const PLAN_PROBLEM_T& problem : Problems()) ++(problem.warning ? warnings : blocking);
    if (blocking > 0) text += L", " + Plural(blocking, L"problem", L"problems");
    if (warnings > 0) text += L", " + Plural(warnings, L"warning", L"warnings");
    // Warnings do not stop "ready to apply", but a plan naming no device never reads ready.
    if (blocking == 0 && planned > 0) text += L", ready to apply";
    return text;
}

PLAN_DECISION_T CSetStaticIPPlan::Decide(const std::vector<DEVICE_ITEM_T>& ticked) const {
    if (Phase() != PlanCheckPhase::Done)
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
    const std::vector<PLAN_ENTRY_T>& entries = m_sequence.Entries();
    if (entries.empty()) return {false, L"No row of the plan names a listed device; nothing was sent."};
    std::set<std::wstring> tickedKeys;
    size_t extra = 0;
    for (const DEVICE_ITEM_T& device : ticked) {
        // A device ticked twice counts once, so it cannot add to extra twice.
        if (!tickedKeys.insert(DeviceKey(device)).second) continue;
        if (EntryOf(device) < 0) ++extra;
    }
    size_t missing = 0;
    // missing counts the planned devices whose key no ticked device has; any extra or missing
    // device refuses OK.
    for (const PLAN_ENTRY_T& entry : entries) missing += tickedKeys.count(DeviceKey(entry.device)) == 0;
    if (extra > 0 || missing > 0) {
        return {false, L"With a plan loaded, OK applies it to the " + Plural(entries.size(), L"device", L"devices") +
                           L" it names: tick exactly those (" +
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
