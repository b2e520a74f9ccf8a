#include "controller/plans/plan_sequence.h"

#include <gtest/gtest.h>

namespace {

const DEVICE_ITEM_T A{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DoorUnit", L"1-1-101", L"110"};
const DEVICE_ITEM_T B{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"Indoor", L"1-1-102", L"120"};
const DEVICE_ITEM_T C{L"192.0.2.12", L"02AA00000003", L"02AA00000003", L"Indoor", L"1-1-103", L"120"};

// What the batch would send each planned device: the plan's cells, empty ones
// from what every device reports; the device at `silent` did not report.
std::vector<std::optional<PLAN_SETTINGS_T>> Collected(const CPlanSequence& sequence, size_t silent = SIZE_MAX) {
    const PLAN_SETTINGS_T reported = {L"", L"192.0.2.1", L"255.255.255.0", L"192.0.2.53", L""};
    std::vector<std::optional<PLAN_SETTINGS_T>> settings;
    const auto devices = sequence.PlannedDevices();
    const auto values = sequence.PlannedValues();
    for (size_t i = 0; i < devices.size(); ++i) {
        if (i == silent) {
            settings.emplace_back();
            continue;
        }
        PLAN_SETTINGS_T row;
        for (int f = 0; f < FIELD_COUNT; ++f) row[f] = values[i][f].empty() ? reported[f] : values[i][f];
        if (row[FIELD_IP].empty()) row[FIELD_IP] = devices[i].IP;
        settings.push_back(row);
    }
    return settings;
}

}  // namespace

// The check a batch runs when its collection ends, in one call (a program
// that can wait for its probe), finds what the check in steps finds (a window
// that cannot), asks the probe about the same addresses (even with nothing to
// probe, so a probe begun early is always ended through it), asks the caller
// with every problem, and sends only a plan without problems that the caller
// approved.
TEST(PlanSequenceTest, TheBatchsCheckFindsWhatTheStepsFindAndSendsOnlyAnApprovedCleanPlan) {
    const std::map<std::wstring, std::wstring> HOLDERS = {{L"10.0.0.11", L"02:fe:00:00:00:09"}};
    const struct {
        const char* name;
        const char* csv;
        size_t silent;
        std::vector<std::wstring> probed;
        bool approve;
        bool sends;
    } cases[] = {
        {"rows in another order than the devices, a holder warned of, a row that names no device: approved, not sent",
         "MAC,IP,MASK,GATEWAY\n02AA00000002,10.0.0.11,255.255.255.0,10.0.0.1\n"
         "02AA0000FFFF,10.0.0.12,255.255.255.0,10.0.0.1\n02AA00000001,10.0.0.10,255.255.255.0,10.0.0.1\n",
         SIZE_MAX,
         {L"10.0.0.11", L"10.0.0.10"},
         true,
         false},
        {"a silent device, an address another device uses and one planned twice: nothing to probe, not sent",
         "ROOM,IP\n1-1-101,192.0.2.12\n1-1-102,\n1-1-103,192.0.2.12\n",
         1,
         {},
         true,
         false},
        {"a clean plan with a warning is sent once approved",
         "MAC,IP,MASK,GATEWAY\n02AA00000002,10.0.0.11,255.255.255.0,10.0.0.1\n",
         SIZE_MAX,
         {L"10.0.0.11"},
         true,
         true},
        {"the same plan the caller does not approve (a dry run) is not sent",
         "MAC,IP,MASK,GATEWAY\n02AA00000001,10.0.0.11,255.255.255.0,10.0.0.1\n",
         SIZE_MAX,
         {L"10.0.0.11"},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPlanSequence steps(ReadAddressPlan(c.csv));
        steps.Match({A, B, C});
        const std::vector<std::wstring> toProbe = steps.SetCollected(Collected(steps, c.silent));
        EXPECT_EQ(toProbe, c.probed);
        steps.SetArpHolders(HOLDERS);

        CPlanSequence once(ReadAddressPlan(c.csv));
        once.Match({A, B, C});
        std::vector<std::vector<std::wstring>> asked;
        std::vector<std::vector<PLAN_PROBLEM_T>> approvals;
        const CStaticIpBatch::ConfigurationCheck check = once.CollectionCheck(
            [&](const std::vector<std::wstring>& addresses) {
                asked.push_back(addresses);
                return HOLDERS;
            },
            [&](const std::vector<PLAN_PROBLEM_T>& problems) {
                approvals.push_back(problems);
                return c.approve;
            });
        EXPECT_EQ(check(Collected(once, c.silent)), c.sends);
        EXPECT_EQ(asked, std::vector<std::vector<std::wstring>>{c.probed});
        EXPECT_EQ(once.Phase(), PlanCheckPhase::Done);
        EXPECT_EQ(once.ArpHolders(), HOLDERS);
        ASSERT_EQ(approvals.size(), 1u);
        const std::vector<PLAN_PROBLEM_T>& problems = approvals[0];
        ASSERT_EQ(problems.size(), steps.Problems().size());
        for (size_t i = 0; i < problems.size(); ++i)
            EXPECT_EQ(FormatProblem(problems[i]), FormatProblem(steps.Problems()[i]));
        EXPECT_FALSE(problems.empty());  // a warning at least
        for (size_t i = 1; i < problems.size(); ++i) EXPECT_LE(problems[i - 1].line, problems[i].line);
        // What each row was checked with: the planned IP, nothing for a silent device.
        for (size_t i = 0; i < once.Entries().size(); ++i) {
            EXPECT_EQ(once.Checked(i).has_value(), i != c.silent) << i;
            if (once.Checked(i)) {
                EXPECT_EQ((*once.Checked(i))[FIELD_IP], once.Entries()[i].row.values[FIELD_IP]) << i;
            }
        }
        EXPECT_FALSE(once.Checked(once.Entries().size()).has_value());
    }
}

// Before discovery: the addresses a probe may ask about at once (each sound
// one once, in plan order), and whether discovery should listen on.
TEST(PlanSequenceTest, WhatThePlanNamesBeforeDiscovery) {
    const CPlanSequence sequence(
        ReadAddressPlan("MAC,IP\n02AA00000001,10.0.0.10\n02AA00000002,10.0.0.010\n02AA00000003,10.0.0.9\n"
                        "02AA00000004,10.0.0.10\n"));
    EXPECT_EQ(sequence.PlannedAddresses(), (std::vector<std::wstring>{L"10.0.0.10", L"10.0.0.9"}));
    EXPECT_TRUE(sequence.MissesDevices({A, B, C}));
    const DEVICE_ITEM_T D{L"192.0.2.13", L"02:aa:00:00:00:04", L"02:aa:00:00:00:04", L"Indoor", L"1-1-104", L"120"};
    EXPECT_FALSE(sequence.MissesDevices({D, C, B, A}));
    // A plan the file refuses names no device and says why.
    const ADDRESS_PLAN_T empty = ReadAddressPlan("MAC,IP\n");
    ASSERT_TRUE(empty.rows.empty());
    EXPECT_EQ(CPlanSequence::UnusablePlanProblems(empty).size(), empty.errors.size());
}
