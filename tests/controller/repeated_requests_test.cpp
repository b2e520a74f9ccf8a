#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "controller/commands/device_commands.h"
#include "controller/core/repeated_request.h"
#include "controller/core/request_table.h"
#include "controller/commands/settings_reader.h"
#include "controller/batches/static_ip_batch.h"
#include "protocol/proto_codec.h"
#include "tests/controller/scripted_wire.h"

// Requests that wait for an answer, over a recorded frame port whose far side
// is a scripted device, on a fake clock: which frames leave and when, what
// each lost datagram costs, and what the caller is told.
using namespace std::chrono_literals;
using scripted_wire::DEVICE_T;
using scripted_wire::ScriptedWireTest;
using Ms = std::chrono::milliseconds;

namespace {

const DEVICE_ITEM_T DEVICE{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"Door", L"101", L"1.0"};

DEVICE_ITEM_T NthDevice(int n) {
    wchar_t mac[13];
    swprintf(mac, 13, L"02AB%08X", n);
    return {L"192.0.2." + std::to_wstring(20 + n), mac, mac, L"Door", std::to_wstring(200 + n), L"1.0"};
}

std::vector<Ms> TimesOf(const DEVICE_T& device, int id) {
    std::vector<Ms> times;
    for (const auto& request : device.sent) {
        if (request.id == id) times.push_back(request.at);
    }
    return times;
}

std::vector<int> ModesOf(const DEVICE_T& device, int id) {
    std::vector<int> modes;
    for (const auto& request : device.sent) {
        if (request.id == id) modes.push_back(request.mode);
    }
    return modes;
}

}  // namespace

TEST(RequestTableTest, RepliesAnswerOnlyOutstandingRequestsOfTheirKindAndKey) {
    CRequestTable table;
    const auto reportA = table.Add(ReplyKind::Report, L"A");
    const auto alsoReportA = table.Add(ReplyKind::Report, L"A");  // the view and a command ask the same device
    const auto ackA = table.Add(ReplyKind::UpdateAck, L"A");
    const auto authA = table.Add(ReplyKind::Authentication, L"A");  // an identifier that happens to be A
    REPLY_T ack;
    wcscpy(ack.ack.Result, L"OK");

    EXPECT_FALSE(table.Deliver(ReplyKind::UpdateAck, L"B", ack));  // nobody waits for B
    EXPECT_TRUE(table.Deliver(ReplyKind::UpdateAck, L"A", ack));
    EXPECT_TRUE(table.IsAnswered(ackA));
    EXPECT_FALSE(table.IsAnswered(reportA));
    EXPECT_FALSE(table.IsAnswered(authA));
    // A second acknowledgement finds the request answered: it is dropped and
    // the first one stays.
    wcscpy(ack.ack.Result, L"NO");
    EXPECT_FALSE(table.Deliver(ReplyKind::UpdateAck, L"A", ack));
    EXPECT_STREQ(table.ReplyOf(ackA)->ack.Result, L"OK");

    REPLY_T report;
    report.items = {L"Config.Network.LAN.Type=0"};
    EXPECT_TRUE(table.Deliver(ReplyKind::Report, L"A", report));
    EXPECT_EQ(table.ReplyOf(reportA)->items, report.items);
    EXPECT_EQ(table.ReplyOf(alsoReportA)->items, report.items);
    EXPECT_FALSE(table.IsAnswered(authA));
    EXPECT_EQ(table.Unmatched(), 2u);

    // A request removed before its answer came: the late answer is dropped,
    // and a later request of another kind for the same device is not answered by it.
    table.Remove(authA);
    table.Remove(ackA);
    const auto laterReport = table.Add(ReplyKind::Report, L"A");
    EXPECT_FALSE(table.Deliver(ReplyKind::UpdateAck, L"A", ack));
    EXPECT_FALSE(table.IsAnswered(laterReport));
    EXPECT_FALSE(table.ReplyOf(authA).has_value());
    for (const auto id : {reportA, alsoReportA, laterReport}) table.Remove(id);
    EXPECT_EQ(table.Outstanding(), 0u);

    // Many at once, each answered by its own identifier, in any order.
    std::vector<CRequestTable::Id> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back(table.Add(ReplyKind::Authentication, std::to_wstring(i)));
    for (int i = 999; i >= 0; --i) {
        REPLY_T answer;
        answer.auth.Result = i;
        ASSERT_TRUE(table.Deliver(ReplyKind::Authentication, std::to_wstring(i), answer));
    }
    EXPECT_TRUE(table.WaitAll(ids, table.Now()));
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(table.ReplyOf(ids[static_cast<size_t>(i)])->auth.Result, i);
}

TEST(RepeatScheduleTest, RepeatsEvery200MsForTwoSecondsThenEvery400Ms) {
    CRepeatSchedule schedule;
    std::vector<long> sentAt;
    for (long ms = 0; ms <= 5000; ms += 50) {
        if (!schedule.Due(Ms(ms))) continue;
        schedule.NoteSent(Ms(ms));
        sentAt.push_back(ms);
    }
    EXPECT_EQ(sentAt, (std::vector<long>{0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2200, 2600, 3000, 3400,
                                         3800, 4200, 4600, 5000}));
}

// fennickctl show: the settings request, over losses scripted per request.
struct READ_CASE_T {
    const char* name;
    std::set<int> lostIn, lostOut;
    bool silent;
    bool forgedForm;  // the device was learned to speak the form it cannot read
    bool answered;
    std::vector<Ms> sentAt;
    std::vector<int> modes;
};

void PrintTo(const READ_CASE_T& c, std::ostream* os) { *os << c.name; }

class SettingsReadTest : public ScriptedWireTest, public ::testing::WithParamInterface<READ_CASE_T> {};

TEST_P(SettingsReadTest, RequestIsRepeatedUntilAnsweredOrItsDeadline) {
    const READ_CASE_T& c = GetParam();
    DEVICE_T& device = AddDevice(DEVICE);
    device.lostIn = c.lostIn;
    device.lostOut = c.lostOut;
    device.silent = c.silent;
    device.readsRandomIv = !c.forgedForm;
    CProtoCodec::GetInstance()->SetIvMode(DEVICE.MAC, c.forgedForm ? 1 : 0);

    std::map<std::wstring, std::wstring> report;
    EXPECT_EQ(ReadDeviceSettings(DEVICE, report, 5s), c.answered);
    CProtoCodec::GetInstance()->SetIvMode(DEVICE.MAC, 0);
    EXPECT_EQ(TimesOf(device, MSG_REQUEST_CONFIG), c.sentAt);
    EXPECT_EQ(ModesOf(device, MSG_REQUEST_CONFIG), c.modes);
    for (const auto& request : device.sent) EXPECT_EQ(request.xml, device.sent[0].xml);  // the same request each time
    if (c.answered) {
        EXPECT_EQ(report[L"Config.Status.IP"], L"192.0.2.10");
        EXPECT_EQ(clock.Elapsed(), c.sentAt.back());  // answered at once by the last send
    } else {
        EXPECT_EQ(clock.Elapsed(), 5000ms);
    }
}

constexpr int Z = ENC_ZERO_IV;
constexpr int R = ENC_RANDOM_IV;

INSTANTIATE_TEST_SUITE_P(
    Losses, SettingsReadTest,
    ::testing::Values(
        READ_CASE_T{"AnsweredAtOnce", {}, {}, false, false, true, {0ms}, {Z}},
        // Every repeat goes in the learned form and in the other one.
        READ_CASE_T{"FirstRequestLost", {1}, {}, false, false, true, {0ms, 200ms, 200ms}, {Z, Z, R}},
        READ_CASE_T{"AnswerLost", {}, {1}, false, false, true, {0ms, 200ms, 200ms}, {Z, Z, R}},
        READ_CASE_T{"FourLost", {1, 3}, {2, 5}, false, false, true, {0ms, 200ms, 200ms, 400ms, 400ms}, {Z, Z, R, Z, R}},
        READ_CASE_T{
            "SilentToTheDeadline",
            {},
            {},
            true,
            false,
            false,
            // Every 200 ms for two seconds, then every 400 ms.
            {0ms,    200ms,  200ms,  400ms,  400ms,  600ms,  600ms,  800ms,  800ms,  1000ms, 1000ms,
             1200ms, 1200ms, 1400ms, 1400ms, 1600ms, 1600ms, 1800ms, 1800ms, 2200ms, 2200ms, 2600ms,
             2600ms, 3000ms, 3000ms, 3400ms, 3400ms, 3800ms, 3800ms, 4200ms, 4200ms, 4600ms, 4600ms},
            {Z, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R, Z, R}},
        // A forged discovery answer taught the random-IV form to a device
        // that cannot read it: the repeat in the other form reaches it.
        READ_CASE_T{"ForgedFormIsWorkedAround", {}, {}, false, true, true, {0ms, 200ms, 200ms}, {R, R, Z}}),
    [](const ::testing::TestParamInfo<READ_CASE_T>& param) { return std::string(param.param.name); });

// fennickctl export and the hand-over window: many devices asked side by
// side, in groups, each report kept for its own device; silent devices cost
// one deadline per group, not one each.
TEST_F(ScriptedWireTest, ManyDevicesAreAskedSideBySideInGroups) {
    std::vector<DEVICE_ITEM_T> devices;
    for (int n = 0; n < 300; ++n) {
        devices.push_back(NthDevice(n));
        devices.back().IP = L"192.0." + std::to_wstring(2 + n / 200) + L"." + std::to_wstring(20 + n % 200);
        DEVICE_T& device = AddDevice(devices.back());
        device.silent = n % 140 == 7;
        if (n == 5) device.lostIn = {1};
    }
    const auto reports = ReadDevicesSettings(devices, 5s);
    ASSERT_EQ(reports.size(), devices.size());
    for (size_t n = 0; n < devices.size(); ++n) {
        ASSERT_EQ(reports[n].has_value(), n % 140 != 7) << n;
        if (reports[n]) {
            EXPECT_EQ(reports[n]->at(L"Config.Status.IP"), devices[n].IP) << n;
        }
    }
    // Two groups (256 and 44), each waiting for its silent devices to the deadline.
    EXPECT_EQ(clock.Elapsed(), 10000ms);
}

// fennickctl set and the device view: the update and its acknowledgement.
struct UPDATE_CASE_T {
    const char* name;
    std::set<int> lost, acksLost;
    bool silent;
    CDeviceCommands::UpdateResult result;
    int sends;
    bool held;          // the device holds what was sent afterwards
    bool acknowledged;  // an acknowledgement came
    Ms took;
};

void PrintTo(const UPDATE_CASE_T& c, std::ostream* os) { *os << c.name; }

class UpdateTest : public ScriptedWireTest, public ::testing::WithParamInterface<UPDATE_CASE_T> {};

TEST_P(UpdateTest, UpdateIsRepeatedWithTheSameItemsUntilAcknowledgedThenReadBack) {
    const UPDATE_CASE_T& c = GetParam();
    DEVICE_T& device = AddDevice(DEVICE);
    device.updatesLost = c.lost;
    device.updateAcksLost = c.acksLost;
    device.silent = c.silent;
    CONFIG_ITEM_LIST items = {};
    AddConfigItem(items, L"Config.Network.LAN.Type", L"2");
    AddConfigItem(items, L"Config.Network.LAN.StaticIP", L"192.0.2.10");
    AddConfigItem(items, L"Config.Network.LAN.DefaultGateway", L"192.0.2.254");
    AddConfigItem(items, L"Config.Network.LAN.SubnetMask", L"255.255.255.0");

    CDeviceCommands commands;
    ACK_MSG_T ack{};
    EXPECT_EQ(commands.SendUpdate(DEVICE, items, &ack), c.result);
    ASSERT_EQ(device.Count(MSG_UPDATE_CONFIG), c.sends);
    for (const auto& update : device.sent) {
        if (update.id == MSG_UPDATE_CONFIG) {
            EXPECT_EQ(scripted_wire::Items(update.xml), scripted_wire::Items(device.sent[0].xml));
        }
    }
    EXPECT_EQ(device.config["Config.Network.LAN.Type"] == "2", c.held);
    EXPECT_EQ(std::wstring(ack.Result) == L"OK", c.acknowledged);
    // Without an acknowledgement the device was asked what it holds.
    EXPECT_EQ(device.Count(MSG_REQUEST_CONFIG) > 0, !c.acknowledged);
    EXPECT_EQ(clock.Elapsed(), c.took);
    if (c.sends == 19) {
        EXPECT_EQ(TimesOf(device, MSG_UPDATE_CONFIG),
                  (std::vector<Ms>{0ms, 200ms, 200ms, 400ms, 400ms, 600ms, 600ms, 800ms, 800ms, 1000ms, 1000ms, 1200ms,
                                   1200ms, 1400ms, 1400ms, 1600ms, 1600ms, 1800ms, 1800ms}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Losses, UpdateTest,
    ::testing::Values(
        UPDATE_CASE_T{
            "AcknowledgedAtOnce", {}, {}, false, CDeviceCommands::UpdateResult::Succeeded, 1, true, true, 0ms},
        UPDATE_CASE_T{
            "FirstUpdateLost", {1}, {}, false, CDeviceCommands::UpdateResult::Succeeded, 3, true, true, 200ms},
        // Applied, its acknowledgement lost: the same items again change
        // nothing and are acknowledged.
        UPDATE_CASE_T{"AppliedButAcknowledgementLost",
                      {},
                      {1},
                      false,
                      CDeviceCommands::UpdateResult::Succeeded,
                      3,
                      true,
                      true,
                      200ms},
        // Every acknowledgement lost: the device reports holding what was sent.
        UPDATE_CASE_T{"AppliedButEveryAcknowledgementLost",
                      {},
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                      false,
                      CDeviceCommands::UpdateResult::Succeeded,
                      19,
                      true,
                      false,
                      2000ms},
        UPDATE_CASE_T{"NeverArrives",
                      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                      {},
                      false,
                      CDeviceCommands::UpdateResult::Failed,
                      19,
                      false,
                      false,
                      2000ms},
        UPDATE_CASE_T{
            "SilentToTheDeadline", {}, {}, true, CDeviceCommands::UpdateResult::Failed, 19, false, false, 4000ms}),
    [](const ::testing::TestParamInfo<UPDATE_CASE_T>& param) { return std::string(param.param.name); });

TEST_F(ScriptedWireTest, ACredentialsCheckIsRepeatedWithItsIdentifierAndALateAnswerToTheFirstCounts) {
    DEVICE_T& device = AddDevice(DEVICE);
    device.delayed[1] = 300ms;  // the first answer is slow
    device.lostIn = {2, 3};     // the repeat (in both forms) is lost
    CDeviceCommands commands;
    EXPECT_EQ(commands.VerifyCredentials(DEVICE, L"admin", L"secret"), CDeviceCommands::VerifyResult::Accepted);
    EXPECT_EQ(clock.Elapsed(), 300ms);
    ASSERT_EQ(TimesOf(device, MSG_AUTHENTICATE), (std::vector<Ms>{0ms, 200ms, 200ms}));
    const std::string uuid = scripted_wire::Between(device.sent[0].xml, "<UUID>", "</UUID>");
    EXPECT_EQ(uuid.size(), 32u);
    // The same request each time, in both forms.
    EXPECT_EQ(device.sent[1].xml, device.sent[0].xml);
    EXPECT_EQ(device.sent[2].xml, device.sent[0].xml);
    EXPECT_EQ(ModesOf(device, MSG_AUTHENTICATE), (std::vector<int>{ENC_ZERO_IV, ENC_ZERO_IV, ENC_RANDOM_IV}));
}

TEST_F(ScriptedWireTest, ManyCredentialsChecksAreOutstandingAtOnceAndTakeOneDeadline) {
    constexpr int COUNT = 40;
    for (int i = 0; i < COUNT; ++i) {
        DEVICE_T& device = AddDevice(NthDevice(i));
        if (i % 4 == 0) device.silent = true;
        if (i % 4 == 1) device.lostIn = {1};
        if (i % 4 == 2) device.authResult = -3;  // refused
    }
    std::vector<DEVICE_ITEM_T> devices;
    for (int i = 0; i < COUNT; ++i) devices.push_back(NthDevice(i));
    CDeviceCommands commands;
    const auto results = commands.VerifyCredentialsOfMany(devices, L"admin", L"secret", L"test");
    ASSERT_EQ(results.size(), devices.size());
    // Ten silent devices cost the one deadline, not ten.
    EXPECT_EQ(clock.Elapsed(), CDeviceCommands::AUTH_WAIT);
    std::set<std::string> identifiers;
    for (int i = 0; i < COUNT; ++i) {
        const auto expected =
            i % 4 == 1 || i % 4 == 3 ? CDeviceCommands::VerifyResult::Accepted : CDeviceCommands::VerifyResult::Refused;
        EXPECT_EQ(results[static_cast<size_t>(i)], expected) << i;
        const DEVICE_T& device = wire.Device(static_cast<size_t>(i));
        // A silent device: the first send, then 16 repeats in both forms in 5 s.
        EXPECT_EQ(device.Count(MSG_AUTHENTICATE), i % 4 == 0 ? 33 : i % 4 == 1 ? 3 : 1) << i;
        for (const auto& request : device.sent) {
            identifiers.insert(scripted_wire::Between(request.xml, "<UUID>", "</UUID>"));
        }
    }
    EXPECT_EQ(identifiers.size(), static_cast<size_t>(COUNT));  // one identifier per device, kept by its repeats
}

TEST_F(ScriptedWireTest, LateRepliesOfEarlierRequestsAnswerNothingLater) {
    DEVICE_T& device = AddDevice(DEVICE);
    CDeviceCommands commands;
    // A credentials check whose answer comes after its deadline: refused in time...
    device.delayed[1] = 6s;
    for (int n = 2; n <= 100; ++n) device.lostIn.insert(n);  // every repeat of both checks
    EXPECT_EQ(commands.VerifyCredentials(DEVICE, L"admin", L"secret"), CDeviceCommands::VerifyResult::Refused);
    const uint64_t unmatched = CControl::GetInstance()->Requests().Unmatched();
    // ...and its answer, arriving during the next check, does not accept that one.
    EXPECT_EQ(commands.VerifyCredentials(DEVICE, L"admin", L"wrong"), CDeviceCommands::VerifyResult::Refused);
    EXPECT_GT(CControl::GetInstance()->Requests().Unmatched(), unmatched);

    // A report that a settings request asked for, arriving while an update
    // that never reached the device waits for its acknowledgement: the
    // update is not taken as answered.
    device.sent.clear();
    device.lostIn.clear();
    device.delayed = {{1, 1s}};
    for (int n = 1; n <= 40; ++n) device.updatesLost.insert(n);  // every send of the update
    CONFIG_ITEM_LIST keys = {};
    AddConfigKey(keys, L"Config.Network.LAN.Type", nullptr);
    ASSERT_TRUE(CControl::GetInstance()->SendRequestConfigMsg(DEVICE, keys));
    CONFIG_ITEM_LIST items = {};
    AddConfigItem(items, L"Config.Network.LAN.Type", L"2");
    EXPECT_EQ(commands.SendUpdate(DEVICE, items), CDeviceCommands::UpdateResult::Failed);
    EXPECT_EQ(device.config["Config.Network.LAN.Type"], "0");
}

TEST_F(ScriptedWireTest, RebootIsOneMessage) {
    DEVICE_T& device = AddDevice(DEVICE);
    device.silent = true;
    CDeviceCommands commands;
    commands.SetSleepFunction([](Ms) {});
    EXPECT_EQ(commands.SendRemoteControl(DEVICE, REMOTE_REBOOT.command, REMOTE_REBOOT.logOrigin),
              CDeviceCommands::RemoteResult::Sent);
    wire.Step(clock.Now());
    EXPECT_EQ(device.Count(MSG_REMOTE_CONTROL), 1);
}

// The batch on its own ticks: every device's result is what it holds.
TEST_F(ScriptedWireTest, BatchEndsSuccessExactlyForTheDevicesThatHoldTheirConfiguration) {
    std::vector<DEVICE_ITEM_T> devices;
    for (int i = 0; i < 5; ++i) devices.push_back(NthDevice(i));
    DEVICE_T& collectionLost = AddDevice(devices[0]);
    collectionLost.lostIn = {1};  // the first collection request
    DEVICE_T& ackLost = AddDevice(devices[1]);
    ackLost.updateAcksLost = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // applied, never acknowledged
    DEVICE_T& updateLost = AddDevice(devices[2]);
    updateLost.updatesLost = {1};
    DEVICE_T& notApplied = AddDevice(devices[3]);
    notApplied.updatesIgnored = {1};  // acknowledged, but did not take effect
    DEVICE_T& neverApplies = AddDevice(devices[4]);
    for (int n = 1; n <= 100; ++n) neverApplies.updatesIgnored.insert(n);

    CStaticIpBatch batch(*CControl::GetInstance(), devices, nullptr);
    batch.Start();
    wire.Step();
    int ticks = 0;
    do {
        ++ticks;
    } while (!batch.OnCollectionTick() && (wire.Step(), true));
    EXPECT_LT(ticks, 5);  // the lost request was repeated at the second tick
    wire.Step();
    while (!batch.AllFinished()) {
        const bool ended = batch.OnConfirmationTick();
        wire.Step();
        if (ended) break;
    }
    for (size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(batch.State(row), CStaticIpBatch::STATE_SUCCESS) << row;
        EXPECT_EQ(wire.Device(row).config["Config.Network.LAN.Type"], "2") << row;
    }
    EXPECT_EQ(batch.State(4), CStaticIpBatch::STATE_FAILED);
    EXPECT_EQ(neverApplies.config["Config.Network.LAN.Type"], "0");
    EXPECT_GE(updateLost.Count(MSG_UPDATE_CONFIG), 2);
    EXPECT_GE(notApplied.Count(MSG_UPDATE_CONFIG), 2);
    // Every configuration a device was sent is the same one.
    for (size_t row = 0; row < devices.size(); ++row) {
        std::set<std::vector<std::string>> sent;
        for (const auto& request : wire.Device(row).sent) {
            if (request.id == MSG_UPDATE_CONFIG) sent.insert(scripted_wire::Items(request.xml));
        }
        EXPECT_EQ(sent.size(), 1u) << row;
    }
}

TEST_F(ScriptedWireTest, APlannedMoveWhoseAcknowledgementIsLostIsConfirmedAtTheNewAddress) {
    const DEVICE_ITEM_T old = NthDevice(1);
    DEVICE_T& device = AddDevice(old);
    device.updateAcksLost = {1, 2, 3, 4, 5, 6, 7, 8};
    device.lostOut = {1};  // the first collection answer too
    CStaticIpBatch batch(*CControl::GetInstance(), {old},
                         {{L"198.51.100.7", L"198.51.100.1", L"255.255.255.0", L"", L""}}, nullptr);
    batch.Start();
    wire.Step();
    while (!batch.OnCollectionTick()) wire.Step();
    wire.Step();
    while (!batch.AllFinished() && !batch.OnConfirmationTick()) wire.Step();
    EXPECT_EQ(batch.State(0), CStaticIpBatch::STATE_SUCCESS);
    ASSERT_TRUE(batch.Confirmed(0).has_value());
    EXPECT_EQ((*batch.Confirmed(0))[FIELD_IP], L"198.51.100.7");
    EXPECT_EQ(device.config["Config.Status.IP"], "198.51.100.7");
}
