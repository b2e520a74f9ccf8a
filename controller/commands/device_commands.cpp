/*
 * Sends the commands that change one device (a credential check, a network settings update, a
 * remote-control command) over the MAC-level transport. Replies come back through the controller's
 * request table. Each command first asks CControl::IdentityProblem and sends nothing while another
 * host answers for the device. The update and the remote command ask again afterwards, so an
 * identity that changed during the command never ends in success. Requests that expect an answer
 * are entered in the table before any send, run by RunRepeatedRequests against one deadline, then
 * read and removed. Copies of the password in records and packets are wiped with explicit_bzero.
 */
#include "controller/commands/device_commands.h"

#include <cstring>
#include <cwchar>
#include <string.h>
#include <thread>

#include "controller/core/control.h"
#include "controller/commands/device_settings.h"
#include "controller/plans/plan_check.h"
#include "controller/core/repeated_request.h"
#include "controller/core/request_helpers.h"
#include "controller/commands/settings_reader.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "protocol/proto_codec.h"
#include "shell/log.h"
#include "shell/random_string.h"
#include "shell/text_helpers.h"
#include "transport/mac_proto_control.h"

namespace {

// Length of the random identifier each authentication record carries. The reply is filed in the
// request table under that same text, so it must match exactly.
constexpr int TOKEN_LENGTH = 32;

// Whether the device reports holding the address mode of `items` and, for a
// static setting, its address, mask and gateway. It is asked where the items
// put it (a static address) or where it was.
bool DeviceHolds(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items) {
    // Slots whose first character is NUL are unused. wcsnlen bounds each copy to
    // CONFIG_ITEM_CHARS, so a slot filled to its end without a terminator is not read past.
    std::vector<std::wstring> list;
    for (int i = 0; i < CONFIG_ITEM_COUNT; ++i) {
        if (items[i][0] != L'\0') list.emplace_back(items[i], wcsnlen(items[i], CONFIG_ITEM_CHARS));
    }
    const std::map<std::wstring, std::wstring> sent = ParseReportItems(list);
    const auto type = sent.find(TypeKey(device));
    // Items without this interface's Type key give nothing to compare, so the device counts as not
    // holding them.
    if (type == sent.end()) return false;
    auto value = [&sent, &device](const wchar_t* name) {
        const auto found = sent.find(NetworkKey(device, name));
        return found == sent.end() ? std::wstring() : found->second;
    };
    const bool isStatic = type->second == TYPE_STATIC;
    DEVICE_ITEM_T at = device;
    if (isStatic && !value(L"StaticIP").empty()) at.IP = value(L"StaticIP");
    std::map<std::wstring, std::wstring> report;
    // A device that sends no report within READ_BACK_WAIT counts as not holding the settings.
    if (!ReadDeviceSettings(at, report, CDeviceCommands::READ_BACK_WAIT)) return false;
    const NETWORK_SETTINGS_T held = SettingsFromReport(report);
    // typeValue is "" when the report had no Type key, so such a report never matches. For a DHCP
    // update (Type "0"), a matching type is all that is checked.
    if (held.typeValue != type->second) return false;
    // A value left empty in the update is not compared.
    auto holds = [&](int field, const wchar_t* name) {
        const std::wstring wanted = value(name);
        return wanted.empty() || SameAddress(held.values[field], wanted);
    };
    // DNS values are never compared, and in DHCP mode no address is compared at all.
    return !isStatic || (holds(FIELD_IP, L"StaticIP") && holds(FIELD_MASK, L"SubnetMask") &&
                         holds(FIELD_GATEWAY, L"DefaultGateway"));
}

}  // namespace

// By default the pause after a remote command really sleeps; SetSleepFunction replaces this.
CDeviceCommands::CDeviceCommands() : m_sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

// The checks run in this order, so an empty password longer than the limit is impossible and an
// empty user always gets the empty message first.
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

// BuildFailed shares the password message because credentials refused by CheckCredentials and a
// missing random token are also reported as BuildFailed.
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
    // One device is a batch of one, so the same deadline, identity check and wiping apply.
    return VerifyCredentialsOfMany({device}, user, password, logOrigin).front();
}

std::vector<CDeviceCommands::VerifyResult> CDeviceCommands::VerifyCredentialsOfMany(
    const std::vector<DEVICE_ITEM_T>& devices, const std::wstring& user, const std::wstring& password,
    const wchar_t* logOrigin) {
    // Every result starts as BuildFailed, so the early return below and a device skipped for a
    // short token both report BuildFailed.
    std::vector<VerifyResult> results(devices.size(), VerifyResult::BuildFailed);
    const std::wstring refused = CheckCredentials(user, password);
    if (!refused.empty()) {
        LogError(L"%s: credentials refused before sending: %s", logOrigin, refused.c_str());
        return results;
    }
    CRequestTable& table = CControl::GetInstance()->Requests();
    // One record per device, each with its own identifier; every repeat
    // sends the same record, so an answer to any send of it counts.
    std::vector<AUTHENTICATE_MSG_T> records(devices.size());
    std::vector<REPEATED_REQUEST_T> requests;
    std::vector<size_t> deviceOf;
    for (size_t i = 0; i < devices.size(); ++i) {
        // A password goes only to a device whose identity is not in doubt.
        if (const std::wstring problem = CControl::GetInstance()->IdentityProblem(devices[i]); !problem.empty()) {
            LogError(L"%s: credentials not sent: %s", logOrigin, problem.c_str());
            results[i] = VerifyResult::Contested;
            continue;
        }
        const std::wstring token = RandomString(TOKEN_LENGTH);
        // The device keeps BuildFailed and no table entry or frame is made for it.
        if (token.size() != TOKEN_LENGTH) continue;  // no secure random source
        // records is sized before the loop and never resized, so the reference captured by the
        // send function stays valid through RunRepeatedRequests.
        AUTHENTICATE_MSG_T& record = records[i];
        memset(&record, 0, sizeof record);
        record.LoginType = 0;
        CopyText(record.User, 64, user.c_str());
        CopyText(record.Pwd, 64, password.c_str());
        CopyText(record.UUID, 64, token.c_str());
        REPEATED_REQUEST_T request;
        // The reply is matched by the token, so answers from different devices cannot be mixed up.
        request.id = table.Add(ReplyKind::Authentication, token);
        // An id of 0 means no table entry was made; the device is reported NotSent and no frame
        // goes to it.
        if (request.id == 0) {
            results[i] = VerifyResult::NotSent;
            continue;
        }
        const DEVICE_ITEM_T* device = &devices[i];
        request.send = [device, &record, logOrigin](int attempt) {
            bool sent = false;
            // sent becomes true when the frame of any mode left. A build failure in any mode ends
            // the attempt as BuildFailed.
            for (int mode : ModesForAttempt(device->MAC, attempt)) {
                MSG_PACKET_T packet{};
                if (CProtoCodec::GetInstance()->BuildRequestAuthenticate(&packet, &record, device->MAC, mode) != 0) {
                    LogError(L"%s: BuildRequestAuthenticate failed.", logOrigin);
                    explicit_bzero(&packet, sizeof(packet));
                    return SendOutcome::BuildFailed;
                }
                AddressPacketToDevice(packet, *device);
                // SendPacket is written before `|| sent` so it still runs for every mode after an
                // earlier one succeeded.
                sent = CMacProtoControl::GetInstance()->SendPacket(&packet) > 0 || sent;
                // The packet held the password, sealed with a key anyone can build.
                explicit_bzero(&packet, sizeof(packet));
            }
            return sent ? SendOutcome::Sent : SendOutcome::NotSent;
        };
        requests.push_back(std::move(request));
        deviceOf.push_back(i);
    }
    RunRepeatedRequests(table, requests, AUTH_WAIT);
    // requests[r] belongs to devices[deviceOf[r]]; devices skipped above have no entry here.
    for (size_t r = 0; r < requests.size(); ++r) {
        const REPEATED_REQUEST_T& request = requests[r];
        VerifyResult& result = results[deviceOf[r]];
        if (request.first == SendOutcome::BuildFailed) {
            result = VerifyResult::BuildFailed;
        } else if (request.first == SendOutcome::NotSent) {
            // Nothing left the computer: no refusal the device never made.
            result = VerifyResult::NotSent;
        } else {
            // A frame that left but got no reply before AUTH_WAIT counts as Refused, like a reply
            // with a nonzero Result.
            const auto reply = table.ReplyOf(request.id);
            result = reply && reply->auth.Result == 0 ? VerifyResult::Accepted : VerifyResult::Refused;
        }
        // Each entry is removed once read, so a later reply to it is no longer kept.
        table.Remove(request.id);
    }
    // The records held the password in clear; they are not needed any more.
    for (AUTHENTICATE_MSG_T& record : records) explicit_bzero(&record, sizeof record);
    return results;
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
    CRequestTable& table = control->Requests();
    std::vector<REPEATED_REQUEST_T> requests(1);
    // Entered before the first send, so an answer handled at once is not missed.
    requests[0].id = table.Add(ReplyKind::UpdateAck, device.MAC);
    // With no table entry nothing is sent, and the update fails.
    if (requests[0].id == 0) return UpdateResult::Failed;
    // Captures config and device by reference; both live on this frame until RunRepeatedRequests
    // returns.
    requests[0].send = [&](int attempt) {
        bool sent = false;
        for (int mode : ModesForAttempt(device.MAC, attempt)) {
            MSG_PACKET_T packet{};
            if (CProtoCodec::GetInstance()->BuildUpdateConfigMsg(&packet, &config, device.IP, device.MAC, mode) != 0) {
                LogError(L"%s: BuildUpdateConfigMsg failed.", logOrigin);
                return SendOutcome::BuildFailed;
            }
            AddressPacketToDevice(packet, device);
            sent = CMacProtoControl::GetInstance()->SendPacket(&packet) > 0 || sent;
        }
        return sent ? SendOutcome::Sent : SendOutcome::NotSent;
    };
    RunRepeatedRequests(table, requests, ACK_WAIT);
    // The reply is taken before the entry is removed, whatever the send outcome was.
    const auto reply = table.ReplyOf(requests[0].id);
    table.Remove(requests[0].id);
    // A build failure decides the result even if some reply had arrived.
    if (requests[0].first == SendOutcome::BuildFailed) return UpdateResult::BuildFailed;
    if (requests[0].first != SendOutcome::Sent) return UpdateResult::Failed;
    if (!reply) {
        // Every acknowledgement may have been lost while the update took
        // effect: what the device reports holding decides.
        const bool held = DeviceHolds(device, items);
        LogInfo(L"%s: no acknowledgement from %s; the device %s the settings sent.", logOrigin, device.MAC.c_str(),
                held ? L"holds" : L"does not hold");
        if (!held) return UpdateResult::Failed;
    } else {
        // The acknowledgement is handed out even when its Result is not "OK", so the caller sees
        // the device's answer.
        if (ackOut != nullptr) *ackOut = reply->ack;
        // Only the first 32 characters of Result are compared with "OK".
        if (wcsncmp(reply->ack.Result, L"OK", 32) != 0) return UpdateResult::Failed;
    }
    // An answer from whoever answers for the MAC now is no success when that
    // is no longer the device the update went to.
    if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: answered, but %s", logOrigin, problem.c_str());
        return UpdateResult::IdentityChanged;
    }
    return UpdateResult::Succeeded;
}

CDeviceCommands::RemoteResult CDeviceCommands::SendRemoteControl(const DEVICE_ITEM_T& device, const wchar_t* command,
                                                                 const wchar_t* logOrigin) {
    CControl* control = CControl::GetInstance();
    if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: not sent: %s", logOrigin, problem.c_str());
        return RemoteResult::IdentityChanged;
    }
    // No request-table entry is made: a single frame is sent and no answer is looked for.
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
    // Waits REMOTE_CONTROL_PAUSE through m_sleep before asking IdentityProblem a second time.
    m_sleep(REMOTE_CONTROL_PAUSE);
    if (const std::wstring problem = control->IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: sent, but %s", logOrigin, problem.c_str());
        return RemoteResult::IdentityChanged;
    }
    return RemoteResult::Sent;
}
