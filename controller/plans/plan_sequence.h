#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/plans/address_plan.h"
#include "controller/core/device_item.h"
#include "controller/plans/plan_check.h"
#include "controller/batches/static_ip_batch.h"

// Applying an address plan, in its steps: the plan's rows are matched to the
// discovered devices, the named devices may be asked to verify credentials,
// their current settings are collected (empty cells keep them), the values
// each device would be sent are checked, the planned addresses no device
// uses are probed with ARP, and a batch sends the planned values. Every
// program that applies a plan goes through these steps; how it discovers,
// probes and asks the user is its own and comes in as data or hooks. What
// each step found (the refusals with their messages, the warnings, the
// probe's answers) is kept here for the caller to show.

enum class PlanCheckPhase { Collecting, Probing, Done };

class CPlanSequence {
public:
    // Who holds each of `addresses`: address -> MAC text of the host that
    // answered ARP. May block (it is called where the caller can wait).
    using ArpProbe = std::function<std::map<std::wstring, std::wstring>(const std::vector<std::wstring>& addresses)>;

    CPlanSequence() = default;
    explicit CPlanSequence(ADDRESS_PLAN_T plan) : m_plan(std::move(plan)) {}
    const ADDRESS_PLAN_T& Plan() const { return m_plan; }

    // A plan read without a row that names a device is refused before the
    // network is asked anything: the file's own problems, as plan-wide ones.
    static std::vector<PLAN_PROBLEM_T> UnusablePlanProblems(const ADDRESS_PLAN_T& plan);
    // The distinct sound addresses the plan's IP cells name, in plan order
    // (what a probe may ask about before the devices' settings are known).
    std::vector<std::wstring> PlannedAddresses() const;
    // For discovery that listens on while rows are unheard: true while a row
    // of the plan names no device of `devices`.
    bool MissesDevices(const std::vector<DEVICE_ITEM_T>& devices) const;

    // Matches the plan's rows to `devices` (discovered or listed) and begins
    // a new check: the planned devices' settings are to be collected, or,
    // when the plan names no device, the check is done at once.
    void Match(std::vector<DEVICE_ITEM_T> devices);
    PlanCheckPhase Phase() const { return m_phase; }
    const std::vector<DEVICE_ITEM_T>& Devices() const { return m_devices; }
    const std::vector<PLAN_ENTRY_T>& Entries() const { return m_match.entries; }
    // The devices the plan names and their planned values, in plan order:
    // what the collection asks and, once approved, what the batch sends.
    std::vector<DEVICE_ITEM_T> PlannedDevices() const;
    std::vector<CStaticIpBatch::SETTINGS_T> PlannedValues() const;
    // A batch over the planned devices with their planned values.
    std::unique_ptr<CStaticIpBatch> MakeBatch(CControl& control, CStaticIpBatch::StateCallback onStateChanged) const;

    // Has every planned device check the credentials (all asked at once, so
    // the step takes one deadline); each device that does not accept them is
    // a problem of its row. `origin` names the caller in the log.
    void VerifyCredentials(const std::wstring& user, const std::wstring& password, const wchar_t* origin);

    // The collection ended: `batchSettings[i]` is what the batch would send
    // the i-th planned device (empty: it did not report). Checks them and
    // returns the addresses to probe; the phase is then Probing, or Done when
    // there is nothing to probe.
    std::vector<std::wstring> SetCollected(const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings);
    // The probe answered (address -> MAC of the host holding it). Ends the check.
    void SetArpHolders(const std::map<std::wstring, std::wstring>& holders);
    // SetCollected, the probe and SetArpHolders in one call on the caller's
    // thread (`probe` is asked even with nothing to probe, so it can end
    // whatever it began early); without a probe nothing answers. Returns
    // Problems().
    std::vector<PLAN_PROBLEM_T> CheckCollected(const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings,
                                               const ArpProbe& probe);

    // The probe's answers of this check (address -> MAC of the holder).
    const std::map<std::wstring, std::wstring>& ArpHolders() const { return m_holders; }
    // Whether the plan goes ahead, asked once the check is done with every
    // problem found (the caller shows them, asks its user or decides).
    using Approval = std::function<bool(const std::vector<PLAN_PROBLEM_T>& problems)>;
    // The check a batch from MakeBatch runs when its collection ends (on the
    // ticking thread): CheckCollected with `probe`, then `approve`. The batch
    // sends only when `approve` agrees and no problem (warnings aside)
    // remains. The sequence must outlive the batch.
    CStaticIpBatch::ConfigurationCheck CollectionCheck(ArpProbe probe, Approval approve);

    // What the check was given for the i-th planned device (its IP is the
    // planned one); empty before the collection ended or for a silent device.
    const std::optional<PLAN_SETTINGS_T>& Checked(size_t entry) const;
    // Every problem found so far, warnings included, in plan order (the plan
    // as a whole, line 0, first).
    std::vector<PLAN_PROBLEM_T> Problems() const;
    // The same check on what a batch would send now, with the probe's
    // answers of this check: a batch that runs later sees what changed.
    std::vector<PLAN_PROBLEM_T> CheckBeforeSending(
        const std::vector<std::optional<PLAN_SETTINGS_T>>& batchSettings) const;

private:
    // Problems from the match and the credentials, then `found`, in plan order.
    std::vector<PLAN_PROBLEM_T> WithStepProblems(const std::vector<PLAN_PROBLEM_T>& found) const;

    ADDRESS_PLAN_T m_plan;
    std::vector<DEVICE_ITEM_T> m_devices;  // as given to the last Match
    PLAN_MATCH_T m_match;
    std::vector<PLAN_PROBLEM_T> m_credentialProblems;
    std::vector<std::optional<PLAN_SETTINGS_T>> m_checked;  // what the check was given, by entry
    std::vector<PLAN_PROBLEM_T> m_checkProblems;            // from the collected settings and the probe
    std::map<std::wstring, std::wstring> m_holders;
    PlanCheckPhase m_phase = PlanCheckPhase::Done;
};
