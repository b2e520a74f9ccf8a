#include "controller/batches/revert_batch.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "tests/controller/scripted_wire.h"

// The revert on its own ticks against scripted devices: the same engine as
// the static address batch, so a device is read back, sent back and asked
// again on the shared schedule, and ends in one of the same final states.
using scripted_wire::DEVICE_T;
using scripted_wire::ScriptedWireTest;

namespace {

DEVICE_ITEM_T NthDevice(int n) {
    wchar_t mac[13];
    swprintf(mac, 13, L"02AC%08X", n);
    return {L"192.0.2." + std::to_wstring(40 + n), mac, mac, L"Door", std::to_wstring(300 + n), L"1.0"};
}

// What the run set: a static address; what the device had before: DHCP.
NETWORK_SETTINGS_T RunSettings(const DEVICE_ITEM_T& device) {
    NETWORK_SETTINGS_T sent;
    sent.typeValue = TYPE_STATIC;
    sent.values[FIELD_IP] = device.IP;
    sent.values[FIELD_GATEWAY] = L"192.0.2.1";
    sent.values[FIELD_MASK] = L"255.255.255.0";
    sent.values[FIELD_DNS1] = L"192.0.2.53";
    return sent;
}

NETWORK_SETTINGS_T Dhcp() {
    NETWORK_SETTINGS_T before;
    before.typeValue = TYPE_DHCP;
    before.dhcp = true;
    return before;
}

struct RECORDER_T : IChangeRecorder {
    std::vector<size_t> recorded;
    std::map<size_t, Result> finished;
    bool Sending(const std::vector<CHANGE_T>& changes) override {
        for (const CHANGE_T& change : changes) recorded.push_back(change.row);
        return true;
    }
    void Finished(size_t row, Result result) override { finished[row] = result; }
};

class RevertBatchTest : public ScriptedWireTest {
protected:
    // A device that holds what the run set (static) on the wire.
    DEVICE_T& AddStatic(const DEVICE_ITEM_T& item) {
        DEVICE_T& device = AddDevice(item);
        device.config["Config.Network.LAN.Type"] = "2";
        return device;
    }
    void Run(CRevertBatch& batch) {
        batch.Start();
        wire.Step();
        while (!batch.OnCollectionTick()) wire.Step();
        wire.Step();
        while (!batch.AllFinished() && !batch.OnConfirmationTick()) wire.Step();
    }
};

}  // namespace

TEST_F(RevertBatchTest, EachDeviceEndsInTheStateItsOwnReportsJustify) {
    std::vector<REVERT_ROW_T> rows;
    for (int n = 0; n < 5; ++n) {
        const DEVICE_ITEM_T device = NthDevice(n);
        rows.push_back({device, RunSettings(device), Dhcp()});
    }
    DEVICE_T& back = AddStatic(rows[0].device);
    DEVICE_T& changed = AddStatic(rows[1].device);
    changed.config["Config.Status.Gateway"] = "192.0.2.254";  // someone changed it since the run
    DEVICE_T& quiet = AddStatic(rows[2].device);
    for (int n = 2; n <= 400; ++n) quiet.lostOut.insert(n);  // applies the revert, every later answer lost
    DEVICE_T& stubborn = AddStatic(rows[3].device);
    for (int n = 1; n <= 400; ++n) stubborn.updatesIgnored.insert(n);  // acknowledges, keeps what the run set
    DEVICE_T& silent = AddStatic(rows[4].device);
    silent.silent = true;

    RECORDER_T recorder;
    std::vector<std::pair<size_t, CRevertBatch::RowState>> changes;
    CRevertBatch batch(*CControl::GetInstance(), rows, &recorder,
                       [&](size_t row, CRevertBatch::RowState state) { changes.emplace_back(row, state); });
    Run(batch);

    struct EXPECTED_T {
        CRevertBatch::RowState state;
        const wchar_t* why;
        bool sent;
        const char* typeAfter;
    };
    const EXPECTED_T expected[] = {
        {CRevertBatch::STATE_SUCCESS, L"", true, "0"},
        {CRevertBatch::STATE_SKIPPED, L"it no longer holds what the run set", false, "2"},
        // Sent back and applied, but it never said so: not claimed either way.
        {CRevertBatch::STATE_UNCONFIRMED, L"it did not report the settings sent in time", true, "0"},
        {CRevertBatch::STATE_FAILED, L"it reported that it does not hold the settings sent", true, "2"},
        {CRevertBatch::STATE_FAILED, L"it did not report its settings; nothing was sent", false, "2"},
    };
    for (size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(batch.State(row), expected[row].state) << row;
        EXPECT_EQ(batch.Why(row), expected[row].why) << row;
        EXPECT_EQ(wire.Device(row).Count(MSG_UPDATE_CONFIG) > 0, expected[row].sent) << row;
        EXPECT_EQ(wire.Device(row).config["Config.Network.LAN.Type"], expected[row].typeAfter) << row;
    }
    // A device that says it does not hold what was sent is sent it again.
    EXPECT_GE(stubborn.Count(MSG_UPDATE_CONFIG), 2);
    // The read-back is repeated on the shared schedule, in both forms, while unanswered.
    EXPECT_GE(silent.Count(MSG_REQUEST_CONFIG), 2 * 50);
    EXPECT_GE(back.Count(MSG_REQUEST_CONFIG), 2);  // read back, then asked to confirm
    EXPECT_EQ(changes.size(), rows.size());
    EXPECT_EQ(recorder.recorded, (std::vector<size_t>{0, 2, 3}));
    EXPECT_EQ(recorder.finished[0], IChangeRecorder::Result::Succeeded);
    EXPECT_EQ(recorder.finished[2], IChangeRecorder::Result::Unconfirmed);
    EXPECT_EQ(recorder.finished[3], IChangeRecorder::Result::Failed);
}
