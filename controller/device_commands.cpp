/*
 * Carries out the three device commands and the credential check that guards them. Each command
 * first asks the controller whether the device's identity is in doubt, then builds its packet
 * through the codec, addresses it with AddressPacketToDevice and sends it through the transport.
 * The credential check waits on a named event keyed by a random token; the controller's
 * acknowledgement callback opens that event by the token carried in the answer, stores the result
 * in m_authResult and sets the event. The update instead polls the controller for an
 * acknowledgement it armed with the device MAC and the packet CRC before sending.
 */
#include "controller/device_commands.h"

#include <cwchar>
#include <string.h>
#include <thread>

#include "controller/control.h"
#include "controller/request_helpers.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "protocol/proto_codec.h"
#include "shell/log.h"
#include "shell/named_event.h"
#include "shell/random_string.h"
#include "shell/text_helpers.h"
#include "transport/mac_proto_control.h"

namespace {

// Characters in the random token that names both the authentication request and its event.
constexpr int TOKEN_LENGTH = 32;

}  // namespace

CDeviceCommands::CDeviceCommands() : m_sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {
    // From here the worker may call OnAuthenticateAck at any time; the destructor clears the
    // callback again.
    CControl::GetInstance()->SetAckCallback([this](const COMMON_ACK_T* ack) { OnAuthenticateAck(ack); });
}

CDeviceCommands::~CDeviceCommands() {
    // Once this returns the controller no longer calls into this object.
    CControl::GetInstance()->SetAckCallback(nullptr);
}

// Returns the first problem found, checked in the order empty, too long, embedded NUL. For
// example, a 64-character user gets the too-long message even if it also holds a NUL.
std::wstring CheckCredentials(const std::wstring& user, const std::wstring& password) {
    if (user.empty() || password.empty()) return L"User or password can not be empty.";
    if (user.size() > CREDENTIAL_MAX_CHARS || password.size() > CREDENTIAL_MAX_CHARS) {
        return L"User or password is too long (at most 63 characters).";
    }
    if (user.find(L'\0') != std::wstring::npos || password.find(L'\0') != std::wstring::npos) {
        return L"User or password contains a NUL character.";
    }
    return L"";
}

const wchar_t* const CDeviceCommands::TEXT_IDENTITY_CHANGED =
    L"Another host answers for this device too, or answered for it while the command ran: its identity is in "
    L"doubt, so the command is not reported as done. Refresh the list and try again once only the device answers.";

// Refused and BuildFailed both fall through to the password message, and so do credentials that
// CheckCredentials refused, since those return BuildFailed.
const wchar_t* CDeviceCommands::VerifyFailureText(VerifyResult result) {
    switch (result) {
    case VerifyResult::Accepted:
        return L"";
    case VerifyResult::Contested:
        return L"Another host answers for this device too: its identity is contested, so the user and password "
               L"were not sent. Refresh the list and try again once only the device answers.";
    case VerifyResult::NotSent:
        return L"The device could not be asked to check the user and password: no frame could be sent on any "
               L"network adapter.";
    case VerifyResult::Refused:
    case VerifyResult::BuildFailed:
        break;
    }
    return L"User or password incorrect.";
}

bool CDeviceCommands::VerifyUserAndPassword(const DEVICE_ITEM_T& device, const std::wstring& user,
                                            const std::wstring& password, const wchar_t* logOrigin) {
    return VerifyCredentials(device, user, password, logOrigin) == VerifyResult::Accepted;
}

CDeviceCommands::VerifyResult CDeviceCommands::VerifyCredentials(const DEVICE_ITEM_T& device, const std::wstring& user,
                                                                 const std::wstring& password,
                                                                 const wchar_t* logOrigin) {
    // Checked before anything else, so refused credentials never reach the identity check, the
    // codec or the wire.
    const std::wstring refused = CheckCredentials(user, password);
    if (!refused.empty()) {
        LogError(L"%s: credentials refused before sending: %s", logOrigin, refused.c_str());
        return VerifyResult::BuildFailed;
    }
    // A password goes only to a device whose identity is not in doubt.
    if (const std::wstring problem = CControl::GetInstance()->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: credentials not sent: %s", logOrigin, problem.c_str());
        return VerifyResult::Contested;
    }
    // The token travels in the request's UUID and also names the event, and the answer is matched
    // to this call only through it.
    const std::wstring token = RandomString(TOKEN_LENGTH);
    if (token.size() != TOKEN_LENGTH) return VerifyResult::BuildFailed;  // no secure random source

    AUTHENTICATE_MSG_T request{};
    request.LoginType = 0;
    CopyText(request.User, 64, user.c_str());
    CopyText(request.Pwd, 64, password.c_str());
    CopyText(request.UUID, 64, token.c_str());
    MSG_PACKET_T packet{};
    const int built = CProtoCodec::GetInstance()->BuildRequestAuthenticate(&packet, &request, device.MAC);
    // The record held the password in clear; it is not needed any more.
    explicit_bzero(&request, sizeof(request));
    if (built != 0) {
        LogError(L"%s: BuildRequestAuthenticate failed.", logOrigin);
        explicit_bzero(&packet, sizeof(packet));
        return VerifyResult::BuildFailed;
    }

    // Reset before the event is created, so only an answer delivered after this point can make the
    // check accept.
    m_authResult.store(false);
    // Created before the packet leaves, so an answer handled at once already finds the event to
    // open.
    const NamedEventHandle answered = CreateNamedEvent(token);
    AddressPacketToDevice(packet, device);
    const int frames = CMacProtoControl::GetInstance()->SendPacket(&packet);
    // Wiped once sent, whatever the frame count, because the packet held the credentials as built.
    explicit_bzero(&packet, sizeof(packet));
    // Nothing left the computer: waiting 5 s for an answer could only end in a
    // refusal the device never made.
    if (frames <= 0) return VerifyResult::NotSent;
    // Both must hold: an answer in time, and a Result of 0 in it. A timeout reads as Refused.
    const bool inTime = answered->WaitFor(AUTH_WAIT);
    return inTime && m_authResult.load() ? VerifyResult::Accepted : VerifyResult::Refused;
}

void CDeviceCommands::OnAuthenticateAck(const COMMON_ACK_T* ack) {
    if (ack == nullptr) return;
    // One wider than the 64-character field and zeroed, so the copied token is always terminated
    // even when the device fills all 64.
    wchar_t uuid[65] = {};
    wmemcpy(uuid, ack->UUID, 64);
    const NamedEventHandle waiting = OpenNamedEvent(uuid);
    if (!waiting) return;  // no request carries this token (any more)
    // Stored before Set so the woken thread reads this answer's result.
    m_authResult.store(ack->Result == 0);
    waiting->Set();
}

CDeviceCommands::UpdateResult CDeviceCommands::SendUpdate(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items,
                                                          ACK_MSG_T* ackOut, const wchar_t* logOrigin) {
    CControl* control = CControl::GetInstance();
    if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: not sent: %s", logOrigin, problem.c_str());
        return UpdateResult::IdentityChanged;
    }
    CONFIG_MSG_T config;
    FillConfigMsg(config, items);
    MSG_PACKET_T packet{};
    if (CProtoCodec::GetInstance()->BuildUpdateConfigMsg(&packet, &config, device.IP, device.MAC) != 0) {
        LogError(L"%s: BuildUpdateConfigMsg failed.", logOrigin);
        return UpdateResult::BuildFailed;
    }
    // Arm the wait before sending, so an answer handled at once is not missed.
    const uint16_t crc = static_cast<uint16_t>((packet.byMsg[2] << 8) | packet.byMsg[3]);
    control->SetWaitMacAndCrc(device.MAC, crc);
    AddressPacketToDevice(packet, device);
    if (CMacProtoControl::GetInstance()->SendPacket(&packet) <= 0) return UpdateResult::Failed;

    ACK_MSG_T ack{};
    // Up to 200 polls of 10 ms, about 2 s. The first acknowledgement read ends the loop whatever
    // its Result.
    for (int poll = 0; poll < ACK_POLLS; ++poll) {
        m_sleep(ACK_POLL_PAUSE);
        if (control->GetAckMsg(&ack) == 0) {
            // Copied out before the Result check, so a caller sees a refusing acknowledgement too.
            if (ackOut != nullptr) *ackOut = ack;
            // Equal only when Result is exactly "OK" within its first 32 characters; any other
            // text is a failure.
            if (wcsncmp(ack.Result, L"OK", 32) != 0) return UpdateResult::Failed;
            // An acknowledgement from whoever answers for the MAC now is no
            // success when that is no longer the device the update went to.
            if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
                LogError(L"%s: acknowledged, but %s", logOrigin, problem.c_str());
                return UpdateResult::IdentityChanged;
            }
            return UpdateResult::Succeeded;
        }
    }
    // No acknowledgement within the polls is reported as Failed, with no timeout result of its
    // own.
    return UpdateResult::Failed;
}

CDeviceCommands::RemoteResult CDeviceCommands::SendRemoteControl(const DEVICE_ITEM_T& device, const wchar_t* command,
                                                                 const wchar_t* logOrigin) {
    CControl* control = CControl::GetInstance();
    if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: not sent: %s", logOrigin, problem.c_str());
        return RemoteResult::IdentityChanged;
    }
    REMOTE_CONTROL_MSG_T request{};
    CopyText(request.Protocal, 16, L"2.0");
    CopyText(request.Type, 16, command);
    MSG_PACKET_T packet{};
    if (CProtoCodec::GetInstance()->BuildRemoteControlMsg(&packet, &request, device.MAC) != 0) {
        LogInfo(L"%s:BuildRemoteControlMsg error!", logOrigin);
        return RemoteResult::BuildFailed;
    }
    AddressPacketToDevice(packet, device);
    // A command that never left the computer is not reported as done.
    if (CMacProtoControl::GetInstance()->SendPacket(&packet) <= 0) return RemoteResult::SendFailed;
    // After the pause the identity is checked again, so a change during it turns a sent command
    // into IdentityChanged.
    m_sleep(REMOTE_CONTROL_PAUSE);
    if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: sent, but %s", logOrigin, problem.c_str());
        return RemoteResult::IdentityChanged;
    }
    return RemoteResult::Sent;
}
