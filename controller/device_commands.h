#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "controller/device_item.h"
#include "shell/config_items.h"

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
// One object installs itself as the controller's authentication callback for
// its lifetime; calls run on one thread at a time (they block it while waiting).
class CDeviceCommands {
public:
    static constexpr std::chrono::milliseconds AUTH_WAIT{5000};
    static constexpr int ACK_POLLS = 200;
    static constexpr std::chrono::milliseconds ACK_POLL_PAUSE{10};
    static constexpr std::chrono::milliseconds REMOTE_CONTROL_PAUSE{500};

    using SleepFunction = std::function<void(std::chrono::milliseconds)>;

    CDeviceCommands();
    ~CDeviceCommands();
    CDeviceCommands(const CDeviceCommands&) = delete;
    CDeviceCommands& operator=(const CDeviceCommands&) = delete;

    // Tests may shorten the pauses; production sleeps for real.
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
    // Has the device check the credentials and waits up to 5 s for its answer.
    // The copies of the password this makes are wiped before it returns.
    [[nodiscard]] VerifyResult VerifyCredentials(const DEVICE_ITEM_T& device, const std::wstring& user,
                                                 const std::wstring& password,
                                                 const wchar_t* logOrigin = L"CDeviceInfoView::VerifyUserAndPassword");
    // True when the device accepted the credentials within 5 s. Credentials
    // that CheckCredentials refuses are never sent.
    [[nodiscard]] bool VerifyUserAndPassword(const DEVICE_ITEM_T& device, const std::wstring& user,
                                             const std::wstring& password,
                                             const wchar_t* logOrigin = L"CDeviceInfoView::VerifyUserAndPassword");
    // The controller's callback for authentication answers (worker thread).
    void OnAuthenticateAck(const COMMON_ACK_T* ack);

    // What the user is told when the device's identity is in doubt before a
    // command is sent (nothing was) or changed while it ran (its outcome is
    // not known, so never reported as a success).
    static const wchar_t* const TEXT_IDENTITY_CHANGED;

    enum class UpdateResult { Succeeded, Failed, BuildFailed, IdentityChanged };
    // Sends the items and waits up to 200 x 10 ms for the device's
    // acknowledgement; succeeded only when its Result is "OK" and the
    // device's identity held from before the send to the end. `ack` (optional)
    // receives the acknowledgement when one came.
    [[nodiscard]] UpdateResult SendUpdate(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items,
                                          ACK_MSG_T* ack = nullptr,
                                          const wchar_t* logOrigin = L"CDeviceInfoView::OnBtnUpdateClicked");

    enum class RemoteResult { Sent, BuildFailed, SendFailed, IdentityChanged };
    // "Reboot" or "ResetToFactory"; no answer is awaited, only a 500 ms pause.
    [[nodiscard]] RemoteResult SendRemoteControl(const DEVICE_ITEM_T& device, const wchar_t* command,
                                                 const wchar_t* logOrigin);

private:
    SleepFunction m_sleep;
    // Written by the worker before it signals the waiting thread's event.
    std::atomic<bool> m_authResult{false};
};
