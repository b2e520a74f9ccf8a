#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controller/plans/address_plan.h"
#include "controller/core/device_item.h"
#include "controller/plans/plan_check.h"
#include "controller/plans/plan_sequence.h"
#include "controller/batches/static_ip_batch.h"

// What the static IP selection dialog shows and decides about a loaded
// address plan, without any window. The steps are those of every program that
// applies a plan (CPlanSequence): the plan's rows are matched to the listed
// devices, the named devices' current settings are collected, the values each
// device would be sent are checked, and the planned addresses no device uses
// are probed with ARP. The dialog drives the steps (its timer ticks the
// collection, a worker runs the probe) and shows what this unit says.

// How a row's check reads: nothing to say, a warning, or a problem that refuses the plan.
enum PlanRowLevel { PLAN_ROW_NONE = 0, PLAN_ROW_OK, PLAN_ROW_WARNING, PLAN_ROW_PROBLEM };

// What one listed device's row shows while a plan is loaded.
struct PLAN_ROW_VIEW_T {
    std::wstring planned;  // the planned IP; "" when the plan does not name the device
    std::wstring check;    // "OK", "Checking...", or the row's problems joined by "; "
    PlanRowLevel level = PLAN_ROW_NONE;
};

// Whether OK may hand the plan on, and if not, why.
struct PLAN_DECISION_T {
    bool proceed = false;
    std::wstring message;
};

class CSetStaticIPPlan {
public:
    // How many problems a message lists before it says how many more there are.
    static constexpr size_t LISTED_PROBLEMS = 8;

    // Takes a plan read from the file called `name`; Match starts its check.
    void Load(ADDRESS_PLAN_T plan, std::wstring name);
    void Unload();
    bool IsLoaded() const { return m_loaded; }
    const std::wstring& Name() const { return m_name; }
    // The steps and what they found.
    const CPlanSequence& Sequence() const { return m_sequence; }

    // Matches the plan against the listed devices and begins a new check: the
    // named devices' settings are to be collected (or, when the plan names
    // none, the check is done at once).
    void Match(const std::vector<DEVICE_ITEM_T>& devices);
    PlanCheckPhase Phase() const { return m_sequence.Phase(); }

    // The devices the plan names and their planned values, in plan order: what
    // the collection asks and, once approved, what the batch sends.
    std::vector<DEVICE_ITEM_T> PlannedDevices() const { return m_sequence.PlannedDevices(); }
    std::vector<CStaticIpBatch::SETTINGS_T> PlannedValues() const { return m_sequence.PlannedValues(); }
    bool IsPlanned(const DEVICE_ITEM_T& device) const { return EntryOf(device) >= 0; }

    // The collection ended: `batchSettings[i]` is what the batch would send the
    // i-th planned device (empty: it did not report). Checks them and returns
    // the addresses to probe; the phase is then Probing, or Done when there is
    // nothing to probe.
    std::vector<std::wstring> SetCollected(const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings);
    // The probe answered: address -> MAC of the host holding it. Ends the check.
    void SetArpHolders(const std::map<std::wstring, std::wstring>& holders);

    // The same check on what a batch would send now, with the probe's
    // answers; the problems, warnings included, in plan order.
    std::vector<PLAN_PROBLEM_T> CheckBeforeSending(
        const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) const {
        return m_sequence.CheckBeforeSending(batchSettings);
    }

    // What a listed device's row shows.
    PLAN_ROW_VIEW_T RowView(const DEVICE_ITEM_T& device) const;
    // Problems not tied to a listed device (the file's own, rows that match no
    // device or several, a device named twice), as one text per problem.
    std::vector<std::wstring> PlanWideProblems() const;
    // Every problem found so far, warnings included, in plan order.
    std::vector<PLAN_PROBLEM_T> Problems() const { return m_sequence.Problems(); }
    // One line about the plan and its check.
    std::wstring SummaryText() const;
    // OK with these devices ticked: the plan goes ahead only once checked,
    // without problems (warnings aside), and with exactly its devices ticked.
    PLAN_DECISION_T Decide(const std::vector<DEVICE_ITEM_T>& ticked) const;

    // `title` and at most LISTED_PROBLEMS lines, then how many more there are.
    static std::wstring ListProblems(const std::wstring& title, const std::vector<PLAN_PROBLEM_T>& problems);

private:
    long EntryOf(const DEVICE_ITEM_T& device) const;
    void IndexProblems();

    bool m_loaded = false;
    std::wstring m_name;
    CPlanSequence m_sequence;
    std::unordered_map<std::wstring, size_t> m_entryByMac;   // normalised MAC -> entry
    std::unordered_map<int, size_t> m_entryByLine;           // plan line -> entry
    std::vector<std::vector<PLAN_PROBLEM_T>> m_rowProblems;  // by entry
    std::vector<PLAN_PROBLEM_T> m_planWide;
};
