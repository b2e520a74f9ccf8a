/*
 * Checks CSetStaticIPPlan without any dialog or transport. Plan text is parsed by ReadAddressPlan
 * and loaded, then matched against the three listed devices. The collected settings and the ARP
 * holders are fed in as far as each case's step. Row views, plan-wide problems and the OK decision
 * are then compared with expectations. The calls go Load, Match, SetCollected, then SetArpHolders;
 * a later step is only given after the earlier ones. The second test feeds the batch's own
 * collected settings to CheckBeforeSending.
 */
#include "ui/logic/set_static_ip_plan.h"

#include <gtest/gtest.h>

namespace {

const DEVICE_ITEM_T A{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DoorUnit", L"1-1-101", L"110"};
// B's MAC is lower case here, while the plans name it in upper case, so MAC matching has to ignore
// case.
const DEVICE_ITEM_T B{L"192.0.2.11", L"02aa00000002", L"02aa00000002", L"Indoor", L"1-1-102", L"120"};
const DEVICE_ITEM_T C{L"192.0.2.12", L"02AA00000003", L"02AA00000003", L"Indoor", L"1-1-103", L"120"};
const std::vector<DEVICE_ITEM_T> LISTED = {A, B, C};

// What every device reports using now: an empty plan cell keeps it.
const CStaticIpBatch::SETTINGS_T REPORTED = {L"", L"192.0.2.1", L"255.255.255.0", L"192.0.2.53", L""};

// What the batch would send each planned device: the plan's cells, empty ones
// from the report; devices in `silent` did not report.
std::vector<std::optional<PLAN_SETTINGS_T>> Collected(const CSetStaticIPPlan& plan,
                                                      const std::vector<std::wstring>& silent) {
    // One entry per planned device, in the plan's order; a silent device gets an empty optional.
    std::vector<std::optional<PLAN_SETTINGS_T>> settings;
    const auto devices = plan.PlannedDevices();
    const auto values = plan.PlannedValues();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (std::find(silent.begin(), silent.end(), devices[i].MAC) != silent.end()) {
            settings.emplace_back();
            continue;
        }
        PLAN_SETTINGS_T row;
        for (int f = 0; f < FIELD_COUNT; ++f) row[f] = values[i][f].empty() ? REPORTED[f] : values[i][f];
        // With no planned IP, the device keeps the address it is listed with.
        if (row[FIELD_IP].empty()) row[FIELD_IP] = devices[i].IP;
        settings.push_back(row);
    }
    return settings;
}

// The steps are ordered, so `step >= COLLECTED` covers both COLLECTED and PROBED.
enum Step { MATCHED, COLLECTED, PROBED };

// A is written with colons in lower case and B without separators; both must match.
const char* CLEAN =
    "MAC,IP,MASK,GATEWAY,DNS1\n"
    "02:aa:00:00:00:01,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\n"
    "02AA00000002,10.0.0.11,255.255.255.0,10.0.0.1,10.0.0.53\n";

}  // namespace

// Each case: a plan, how far its check got, what it was told, and what the
// three listed devices' rows show, the problems of the plan as a whole and
// whether OK (with the plan's devices ticked unless said otherwise) goes on.
TEST(SetStaticIPPlanTest, PlanToRowsAndOk) {
    const std::wstring ARP_MAC = L"02:fe:00:00:00:09";
    // One table row per case; `rows` lists the expected view of A, B and C in that order.
    const struct {
        const char* name;
        const char* csv;
        Step step;
        std::vector<std::wstring> silent;
        std::map<std::wstring, std::wstring> holders;
        std::vector<DEVICE_ITEM_T> ticked;  // empty: the plan's devices
        std::vector<PLAN_ROW_VIEW_T> rows;  // A, B, C
        std::vector<std::wstring> planWide;
        const wchar_t* refusal;  // nullptr: OK goes on; else the start of the message
    } cases[] = {
        {"a clean plan by MAC in any spelling: planned addresses, OK, and OK goes on",
         CLEAN,
         PROBED,
         {},
         {},
         {},
         {{L"10.0.0.10", L"OK", PLAN_ROW_OK},
          {L"10.0.0.11", L"OK", PLAN_ROW_OK},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         nullptr},
        {"while the settings are collected the rows wait and so does OK",
         CLEAN,
         MATCHED,
         {},
         {},
         {},
         {{L"10.0.0.10", L"Checking...", PLAN_ROW_NONE},
          {L"10.0.0.11", L"Checking...", PLAN_ROW_NONE},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         L"The plan is still being checked"},
        {"while the probe runs the rows say so and OK waits",
         CLEAN,
         COLLECTED,
         {},
         {},
         {},
         {{L"10.0.0.10", L"Probing the address...", PLAN_ROW_NONE},
          {L"10.0.0.11", L"Probing the address...", PLAN_ROW_NONE},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         L"The plan is still being checked"},
        {"an address that answers ARP is a warning and OK still goes on",
         CLEAN,
         PROBED,
         {},
         {{L"10.0.0.11", ARP_MAC}},
         {},
         {{L"10.0.0.10", L"OK", PLAN_ROW_OK},
          {L"10.0.0.11", L"warning: the address 10.0.0.11 answers ARP from " + ARP_MAC + L": another host holds it",
           PLAN_ROW_WARNING},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         nullptr},
        {"two devices planned onto one address: the second row's problem refuses OK",
         "MAC,IP,MASK,GATEWAY,DNS1\n"
         "02AA00000001,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\n"
         "02AA00000002,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\n",
         PROBED,
         {},
         {},
         {},
         {{L"10.0.0.10", L"OK", PLAN_ROW_OK},
          {L"10.0.0.10", L"the address 10.0.0.10 is also planned for line 2 (02AA00000001)", PLAN_ROW_PROBLEM},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         L"The plan cannot be applied; nothing was sent."},
        {"by room, empty cells keep the reported values; an address a device the plan leaves alone uses is refused "
         "at once, even before the probe",
         "ROOM,IP,MASK,GATEWAY\n1-1-101,192.0.2.12,,\n1-1-102,192.0.2.20,,\n",
         COLLECTED,
         {},
         {},
         {},
         {{L"192.0.2.12",
           L"the address 192.0.2.12 is in use by device 02AA00000003 (ROOM 1-1-103), which the plan "
           L"does not move",
           PLAN_ROW_PROBLEM},
          {L"192.0.2.20", L"Probing the address...", PLAN_ROW_NONE},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         L"The plan is still being checked"},
        {"a device that did not report its settings, and rows that name no listed device, refuse OK",
         "MAC,IP,MASK,GATEWAY,DNS1\n"
         "02AA00000001,10.0.0.10,255.255.255.0,10.0.0.1,10.0.0.53\n"
         "02AA00000002,10.0.0.11,255.255.255.0,10.0.0.1,10.0.0.53\n"
         "02AA0000FFFF,10.0.0.12,255.255.255.0,10.0.0.1,10.0.0.53\n"
         "02AA00000001,10.0.0.13,255.255.255.0,10.0.0.1,10.0.0.53\n",
         PROBED,
         {B.MAC},
         {},
         {},
         {{L"10.0.0.10", L"OK", PLAN_ROW_OK},
          {L"10.0.0.11", L"the device did not report its current settings", PLAN_ROW_PROBLEM},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {L"line 4, MAC 02AA0000FFFF: no discovered device has this MAC",
          L"line 5, MAC 02AA00000001: names device 02AA00000001 again (line 2 names it first)"},
         L"The plan cannot be applied; nothing was sent."},
        {"a gateway outside the planned subnet and an invalid mask are the row's own problems",
         "MAC,IP,MASK,GATEWAY,DNS1\n"
         "02AA00000001,10.0.0.10,255.255.255.0,10.0.1.1,10.0.0.53\n"
         "02AA00000002,10.0.0.11,255.0.255.0,10.0.0.1,10.0.0.53\n",
         PROBED,
         {},
         {},
         {},
         {{L"10.0.0.10", L"the address 10.0.0.10 is outside the subnet of mask 255.255.255.0 and gateway 10.0.1.1",
           PLAN_ROW_PROBLEM},
          {L"10.0.0.11", L"Invalid Subnet Mask.", PLAN_ROW_PROBLEM},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         L"The plan cannot be applied; nothing was sent."},
        {"ticks that differ from the plan's devices refuse OK with what differs",
         CLEAN,
         PROBED,
         {},
         {},
         {A, C},
         {{L"10.0.0.10", L"OK", PLAN_ROW_OK},
          {L"10.0.0.11", L"OK", PLAN_ROW_OK},
          {L"", L"Not in the plan", PLAN_ROW_NONE}},
         {},
         L"With a plan loaded, OK applies it to the 2 devices it names: tick exactly those (1 ticked device is not "
         L"in the plan, 1 planned device is not ticked)."},
    };
    // Each case builds a fresh plan, so no state carries over between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSetStaticIPPlan plan;
        plan.Load(ReadAddressPlan(c.csv), L"plan.csv");
        plan.Match(LISTED);
        // COLLECTED stops after the settings arrive, with the probe still pending; only PROBED
        // also gives the ARP holders.
        if (c.step >= COLLECTED) {
            plan.SetCollected(Collected(plan, c.silent));
            if (c.step == PROBED) plan.SetArpHolders(c.holders);
        }
        for (size_t i = 0; i < LISTED.size(); ++i) {
            const PLAN_ROW_VIEW_T view = plan.RowView(LISTED[i]);
            EXPECT_EQ(view.planned, c.rows[i].planned) << i;
            EXPECT_EQ(view.check, c.rows[i].check) << i;
            EXPECT_EQ(view.level, c.rows[i].level) << i;
        }
        EXPECT_EQ(plan.PlanWideProblems(), c.planWide);
        // An empty `ticked` means the ticks are exactly the plan's devices.
        const PLAN_DECISION_T decision = plan.Decide(c.ticked.empty() ? plan.PlannedDevices() : c.ticked);
        EXPECT_EQ(decision.proceed, c.refusal == nullptr)
            << std::string(decision.message.begin(), decision.message.end());
        if (c.refusal) {
            // rfind with position 0 returns 0 only when the message starts with the expected
            // refusal.
            EXPECT_EQ(decision.message.rfind(c.refusal, 0), 0u);
        }
    }
}

// What the batch checks before it sends: the same check on what it collected
// then, with the probe's answers; and what the plan hands it.
TEST(SetStaticIPPlanTest, TheBatchChecksWhatItWouldSendWithTheProbesAnswers) {
    CSetStaticIPPlan plan;
    // 1-1-102 comes first, so B is planned before A, and the MASK column is absent.
    plan.Load(ReadAddressPlan("ROOM,IP,GATEWAY\n1-1-102,10.0.0.11,10.0.0.1\n1-1-101,10.0.0.10,10.0.0.1\n"), L"p.csv");
    plan.Match(LISTED);
    std::vector<std::optional<PLAN_SETTINGS_T>> settings(2);
    settings[0] = PLAN_SETTINGS_T{L"10.0.0.11", L"10.0.0.1", L"255.255.255.0", L"10.0.0.53", L""};
    settings[1] = PLAN_SETTINGS_T{L"10.0.0.10", L"10.0.0.1", L"255.255.255.0", L"10.0.0.53", L""};
    // SetCollected returns the addresses to probe, in plan order; no listed device uses either
    // one.
    EXPECT_EQ(plan.SetCollected(settings), (std::vector<std::wstring>{L"10.0.0.11", L"10.0.0.10"}));
    plan.SetArpHolders({{L"10.0.0.10", L"02:fe:00:00:00:09"}});
    EXPECT_EQ(plan.PlannedDevices(), (std::vector<DEVICE_ITEM_T>{B, A}));
    // Planned values hold only the plan's own cells: B's mask and DNS are empty, whatever was
    // collected.
    EXPECT_EQ(plan.PlannedValues()[0], (CStaticIpBatch::SETTINGS_T{L"10.0.0.11", L"10.0.0.1", L"", L"", L""}));

    std::vector<PLAN_PROBLEM_T> found = plan.CheckBeforeSending(settings);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].warning);
    EXPECT_EQ(found[0].line, 3);
    // The device's mask changed since the dialog's check: the batch sees it.
    settings[1] = PLAN_SETTINGS_T{L"10.0.0.10", L"10.0.0.1", L"255.255.255.255", L"10.0.0.53", L""};
    found = plan.CheckBeforeSending(settings);
    EXPECT_TRUE(HasBlockingProblem(found));
}
