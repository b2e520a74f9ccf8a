#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "controller/core/device_item.h"
#include "protocol/config_items.h"

struct ACK_MSG_T;
struct COMMON_ACK_T;

// Longest user name or password a device is sent (its field holds 64
// characters with the terminator).
constexpr size_t CREDENTIAL_MAX_CHARS = 63;

// "" when the user name and password can be sent exactly as typed; otherwise
// the message to show. Empty texts, texts longer than CREDENTIAL_MAX_CHARS
// and texts holding a NUL character are refused: the message would carry an
// empty or a shortened credential, which a device might accept.
[[nodiscard]] std::wstring CheckCredentials(const std::wstring& user, const std::wstring& password);

// Reboot and factory reset: what is asked, sent and reported for each.
struct REMOTE_COMMAND_T {
    const wchar_t* question;  // asked before anything is sent
    const wchar_t* title;     // of the question and of the outcome
    const wchar_t* command;   // the remote-control Type
    const wchar_t* logOrigin;
    const wchar_t* done;    // once the command has left
    const wchar_t* failed;  // when no frame left the computer
};
inline constexpr REMOTE_COMMAND_T REMOTE_REBOOT = {
    L"Are you sure you want to reboot this device?",
    L"Reboot",
    L"Reboot",
    L"CDeviceInfoView::OnBtnRebootClicked",
    L"Rebooting device succeeded.",
    L"Rebooting device failed: the command could not be sent on any network adapter."};
inline constexpr REMOTE_COMMAND_T REMOTE_RESET = {
    L"Are you sure you want to reset this device?",
    L"Reset",
    L"ResetToFactory",
    L"CDeviceInfoView::OnBtnResetClicked",
    L"Reseting device succeeded.",
    L"Resetting device failed: the command could not be sent on any network adapter."};

// The commands that change one device, each behind the device's own check of
// a user name and password: update the network settings, reboot, reset to
// factory settings. Used by the device view and by the command-line tool.
// Answers reach them through the controller's request table, so several
// objects (and several checks of one object) may wait at once. Every request
// that expects an answer is repeated until it comes or its deadline passes.
class CDeviceCommands {
public:
    static constexpr std::chrono::milliseconds AUTH_WAIT{5000};
    static constexpr std::chrono::milliseconds ACK_WAIT{2000};
    // When no acknowledgement came: how long the device is asked what it holds.
    static constexpr std::chrono::milliseconds READ_BACK_WAIT{2000};
    static constexpr std::chrono::milliseconds REMOTE_CONTROL_PAUSE{500};

    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    CDeviceCommands();
    CDeviceCommands(const CDeviceCommands&) = delete;
    CDeviceCommands& operator=(const CDeviceCommands&) = delete;

    // Tests may shorten the pause after a remote command; production sleeps for real.
    void SetSleepFunction(SleepFunction sleep) { m_sleep = std::move(sleep); }

    enum class VerifyResult {
        Accepted,
        Refused,      // refused, or no answer within 5 s
        NotSent,      // no frame left the computer: nothing was asked
        BuildFailed,  // also for credentials CheckCredentials refuses, and no random token
        Contested,    // another host answers for the device too (CControl::IdentityProblem): nothing was sent
    };
    // What the user is told when a check did not accept: a network fault is
    // not blamed on the password. "" for Accepted.
    static const wchar_t* VerifyFailureText(VerifyResult result);
    // Has the device check the credentials and waits up to 5 s for its
    // answer, repeating the check (with the same identifier, so a late answer
    // to the first still counts). The copies of the password this makes are
    // wiped before it returns.
    [[nodiscard]] VerifyResult VerifyCredentials(const DEVICE_ITEM_T& device, const std::wstring& user,
                                                 const std::wstring& password,
                                                 const wchar_t* logOrigin = L"CDeviceInfoView::VerifyUserAndPassword");
    // The same for many devices at once: all are asked side by side and the
    // whole check takes at most 5 s. result[i] is for devices[i].
    [[nodiscard]] std::vector<VerifyResult> VerifyCredentialsOfMany(const std::vector<DEVICE_ITEM_T>& devices,
                                                                    const std::wstring& user,
                                                                    const std::wstring& password,
                                                                    const wchar_t* logOrigin);
    // True when the device accepted the credentials within 5 s. Credentials
    // that CheckCredentials refuses are never sent.
    [[nodiscard]] bool VerifyUserAndPassword(const DEVICE_ITEM_T& device, const std::wstring& user,
                                             const std::wstring& password,
                                             const wchar_t* logOrigin = L"CDeviceInfoView::VerifyUserAndPassword");

    // What the user is told when the device's identity is in doubt before a
    // command is sent (nothing was) or changed while it ran (its outcome is
    // not known, so never reported as a success).
    static const wchar_t* const TEXT_IDENTITY_CHANGED;

    enum class UpdateResult { Succeeded, Failed, BuildFailed, IdentityChanged };
    // Sends the items and waits up to 2 s for the device's acknowledgement,
    // repeating the same items while none has come (applying them twice
    // changes nothing); succeeded when its Result is "OK". When none came at
    // all, the device is asked (up to 2 s more) for its settings: succeeded
    // when it holds the mode, and for a static setting the address, mask and
    // gateway, that were sent. Never succeeded unless the device's identity
    // held from before the send to the end. `ack` (optional) receives the
    // acknowledgement when one came.
    [[nodiscard]] UpdateResult SendUpdate(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items,
                                          ACK_MSG_T* ack = nullptr,
                                          const wchar_t* logOrigin = L"CDeviceInfoView::OnBtnUpdateClicked");

    enum class RemoteResult { Sent, BuildFailed, SendFailed, IdentityChanged };
    // "Reboot" or "ResetToFactory": one message, no answer is awaited, only a
    // 500 ms pause (a repeat could reboot a device twice).
    [[nodiscard]] RemoteResult SendRemoteControl(const DEVICE_ITEM_T& device, const wchar_t* command,
                                                 const wchar_t* logOrigin);

private:
    SleepFunction m_sleep;
};
