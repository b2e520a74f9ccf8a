#include "controller/commands/device_commands.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

const DEVICE_ITEM_T DEVICE{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"", L"", L""};

}  // namespace

// No adapter is bound in this process, so no frame can leave: every command
// says so at once instead of waiting for an answer or claiming success.
TEST(DeviceCommandsTest, NothingSentIsReportedAsSuchWithoutWaiting) {
    CDeviceCommands commands;
    int pauses = 0;
    commands.SetSleepFunction([&](std::chrono::milliseconds) { ++pauses; });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(commands.VerifyCredentials(DEVICE, L"admin", L"secret"), CDeviceCommands::VerifyResult::NotSent);
    EXPECT_FALSE(commands.VerifyUserAndPassword(DEVICE, L"admin", L"secret"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, CDeviceCommands::AUTH_WAIT);

    CONFIG_ITEM_LIST items = {};
    AddConfigItem(items, L"Config.Network.LAN.Type", L"0");
    EXPECT_EQ(commands.SendUpdate(DEVICE, items), CDeviceCommands::UpdateResult::Failed);
    EXPECT_EQ(commands.SendRemoteControl(DEVICE, REMOTE_REBOOT.command, REMOTE_REBOOT.logOrigin),
              CDeviceCommands::RemoteResult::SendFailed);
    EXPECT_EQ(pauses, 0);  // neither the acknowledgement polls nor the pause after a command ran
}

TEST(DeviceCommandsTest, EmptyCredentialsAreNeverSent) {
    CDeviceCommands commands;
    EXPECT_EQ(commands.VerifyCredentials(DEVICE, L"", L"secret"), CDeviceCommands::VerifyResult::BuildFailed);
    EXPECT_EQ(commands.VerifyCredentials(DEVICE, L"admin", L""), CDeviceCommands::VerifyResult::BuildFailed);
}
