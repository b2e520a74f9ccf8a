/*
 * Runs the simulated devices. HandleFrame takes each captured frame through input loss and the UDP
 * and header checks. It then either lets every device answer a multicast discovery, or routes the
 * frame to the one device whose work MAC and current IP it targets. HandleAddressed decodes the
 * request and answers config reads, updates, credential checks and remote commands. Emit encrypts
 * each answer, frames it, and appends it with its due time to the caller's output list, subject to
 * output loss. Reboots wait in m_rebooting until Tick finishes them; NextBootDue tells the caller
 * when Tick is next needed.
 */
#include "sim/sim_engine.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "sim/sim_crypto.h"
#include "sim/sim_log.h"

namespace devsim {

namespace {

constexpr size_t kMaxReportItems = 32;
// Room for XML in one frame: 1514 - 42 (frame) - 10 (header) - 24 (marker
// and IV), rounded down to whole cipher blocks.
constexpr size_t kMaxReplyXml = 1424;
constexpr size_t kMaxEchoedUuid = 255;

// Packs the six MAC bytes into an integer, first byte highest: 00:11:22:33:44:55 becomes
// 0x001122334455.
uint64_t MacKey(const MacAddress& mac) {
    uint64_t key = 0;
    for (uint8_t b : mac) key = (key << 8) | b;
    return key;
}

// Without '=', the whole item is the key, so a request may list bare keys or key=value items
// alike.
std::string KeyOfItem(const std::string& item) { return item.substr(0, item.find('=')); }

}  // namespace

CSimEngine::CSimEngine(std::vector<Device> devices, EngineOptions options)
    : m_devices(std::move(devices)),
      m_options(options),
      m_jitter(options.jitterSeed),
      m_lossIn(options.lossInPercent, options.lossSeed, 1),
      m_lossOut(options.lossOutPercent, options.lossSeed, 2) {
    // Indexes each device by its work MAC, which is the destination of frames sent to it, so
    // HandleFrame finds the target without scanning.
    for (size_t i = 0; i < m_devices.size(); ++i) m_byWorkMac.emplace(MacKey(m_devices[i].workMac), i);
}

void CSimEngine::Note(StateChange change) {
    // Keeps the change with the larger enumerator value, so a change noted later can only raise
    // what TakeChange reports, never lower it.
    if (static_cast<int>(change) > static_cast<int>(m_change)) m_change = change;
}

StateChange CSimEngine::TakeChange() {
    // Returns the accumulated change and resets it to None, so each change is reported once.
    const StateChange change = m_change;
    m_change = StateChange::None;
    return change;
}

std::optional<Clock::time_point> CSimEngine::NextBootDue() const {
    std::optional<Clock::time_point> next;
    // Scans every rebooting device for the earliest due time. The result is empty when no device
    // is rebooting.
    for (size_t index : m_rebooting) {
        const auto due = m_devices[index].bootDue;
        if (!next || due < *next) next = due;
    }
    return next;
}

bool CSimEngine::Decode(const MessageHeader& header, const uint8_t* payload, const std::string& keyMac,
                        Decoded& decoded) {
    std::string text;
    // A plain payload is text up to the first zero byte or the payload length. Form 1 marks it
    // apart from the encrypted forms 2 and 3.
    if (header.encoding == kEncodingPlain) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(payload, 0, header.payloadLength));
        const size_t length = end ? static_cast<size_t>(end - payload) : static_cast<size_t>(header.payloadLength);
        text.assign(reinterpret_cast<const char*>(payload), length);
        decoded.form = 1;
    } else if (header.encoding == kEncodingEncrypted) {
        PayloadForm form = PayloadForm::ZeroIv;
        if (!OpenPayload(payload, header.payloadLength, keyMac, text, form)) return false;
        decoded.form = static_cast<int>(form);
    } else {
        return false;
    }
    // A payload that decrypts but does not parse as a request still fails here; this is where a
    // wrong key becomes visible.
    return ParseRequest(text, decoded.request);
}

void CSimEngine::HandleFrame(const uint8_t* frame, size_t length, Clock::time_point now, std::vector<OutFrame>& out) {
    ++m_stats.frames;
    // Input loss is drawn before any parsing, so malformed frames can be lost too.
    if (m_lossIn.Lose()) {
        ++m_stats.lostIn;
        Note(StateChange::Counters);
        return;
    }
    Datagram datagram;
    if (!ParseUdpFrame(frame, length, datagram)) {
        ++m_stats.malformed;
        return;
    }
    if (datagram.destination.port != kDevicePort) {
        ++m_stats.notForUs;  // answers of other devices, for one
        return;
    }
    MessageHeader header;
    // The header must have exactly the expected length, and the payload it announces must fit in
    // the datagram after the header, before payload is taken from it below.
    if (!ReadHeader(datagram.payload, datagram.length, header) || header.headerLength != kHeaderLength ||
        static_cast<size_t>(header.payloadLength) > datagram.length - kHeaderLength) {
        ++m_stats.malformed;
        return;
    }
    const uint8_t* payload = datagram.payload + kHeaderLength;

    // Discovery is recognised by both the multicast IP and the multicast MAC. Only discover ids
    // are handled here, and each device decides in AnswerDiscover whether it answers.
    if (datagram.destination.ip == kDiscoveryGroupIp && datagram.destination.mac == kDiscoveryGroupMac) {
        if (header.id != kIdDiscover) {
            ++m_stats.notForUs;
            return;
        }
        ++m_stats.discoveries;
        Decoded decoded;
        // A discovery payload is read with the broadcast key text, not with any device's MAC text.
        if (!Decode(header, payload, kBroadcastKeyText, decoded)) {
            ++m_stats.unreadable;
            SimLog(2, "unreadable discovery request from %s", Ipv4Text(datagram.source.ip).c_str());
            return;
        }
        SimLog(2, "discovery (form %d) from %s", decoded.form, Ipv4Text(datagram.source.ip).c_str());
        for (auto& device : m_devices) AnswerDiscover(device, datagram, decoded, now, out);
        Note(StateChange::Counters);
        return;
    }

    const auto found = m_byWorkMac.find(MacKey(datagram.destination.mac));
    // Both the work MAC and the device's current IP must match, so after a device moves, a request
    // sent to its old address counts as not for us.
    if (found == m_byWorkMac.end() || m_devices[found->second].ip != datagram.destination.ip) {
        ++m_stats.notForUs;
        return;
    }
    HandleAddressed(m_devices[found->second], datagram, header, payload, now, out);
}

void CSimEngine::AnswerDiscover(Device& device, const Datagram& datagram, const Decoded& decoded, Clock::time_point now,
                                std::vector<OutFrame>& out) {
    // A zero-IV device cannot read the random-IV form; a rebooting one hears nothing.
    if (device.rebooting || device.unplugged ||
        (decoded.form == static_cast<int>(PayloadForm::RandomIv) && device.form == PayloadForm::ZeroIv))
        return;
    DiscoverAnswer answer;
    answer.msgSeq = decoded.request.msgSeq;
    answer.deviceType = device.deviceType;
    answer.deviceId = device.deviceId;
    answer.extension = "-1";
    answer.ip = device.status.ip;
    answer.fw = device.fw;
    answer.deviceName = device.deviceName;
    answer.rtsp = "rtsp://" + device.status.ip + ":554/live/ch00_0";
    answer.flag = "5";
    answer.discoverMethod = "Multicast";
    answer.deviceCode = device.deviceCode;
    answer.mac = device.macText;
    answer.workMac = device.workMacText;
    answer.model = device.model;
    ++device.counters.discoveriesAnswered;
    const Endpoint from{device.workMac, device.ip, kDevicePort};
    // Only discovery answers get jitter, which spreads the answers of many devices. For example, a
    // 10 ms delay with 5 ms jitter gives due times between 10 and 15 ms after now.
    auto due = now + m_options.replyDelay;
    if (m_options.replyJitter.count() > 0) {
        std::uniform_int_distribution<int64_t> spread(
            0, std::chrono::duration_cast<std::chrono::microseconds>(m_options.replyJitter).count());
        due += std::chrono::microseconds(spread(m_jitter));
    }
    // Sealed with the broadcast key text, in the device's own payload form.
    Emit(device, from, datagram.source, kIdDiscoverAck, BuildDiscoverAnswer(answer), kBroadcastKeyText, due, out);
}

void CSimEngine::HandleAddressed(Device& device, const Datagram& datagram, const MessageHeader& header,
                                 const uint8_t* payload, Clock::time_point now, std::vector<OutFrame>& out) {
    // Ids outside these five count as not for us. An unplugged device then drops the frame without
    // counting anything.
    const int id = header.id;
    if (id != kIdDiscover && id != kIdRequestConfig && id != kIdUpdateConfig && id != kIdAuthenticate &&
        id != kIdRemoteControl) {
        ++m_stats.notForUs;
        return;
    }
    if (device.unplugged) return;
    // A silent device still answers an addressed discovery. A rebooting device answers nothing and
    // counts the request as ignored.
    if (device.rebooting || (device.silent && id != kIdDiscover)) {
        ++device.counters.ignored;
        Note(StateChange::Counters);
        return;
    }

    Decoded decoded;
    // An addressed discovery uses the broadcast key text like the multicast one; every other
    // message uses the device's MAC text.
    const std::string& keyMac = id == kIdDiscover ? std::string(kBroadcastKeyText) : device.macText;
    // A random-IV message to a zero-IV device counts as unreadable, matching the rule in
    // AnswerDiscover.
    const bool read = Decode(header, payload, keyMac, decoded) &&
                      !(decoded.form == static_cast<int>(PayloadForm::RandomIv) && device.form == PayloadForm::ZeroIv);
    if (!read) {
        ++m_stats.unreadable;
        ++device.counters.unreadable;
        Note(StateChange::Counters);
        SimLog(2, "%s: unreadable message %d from %s", device.macText.c_str(), id,
               Ipv4Text(datagram.source.ip).c_str());
        return;
    }
    if (id == kIdDiscover) {
        AnswerDiscover(device, datagram, decoded, now, out);
        Note(StateChange::Counters);
        return;
    }
    // Recorded only for messages other than discovery that could be read.
    device.lastRequestForm = decoded.form;
    Note(StateChange::Counters);

    const Request& request = decoded.request;
    // Built before ApplyUpdate can change device.ip, so every answer to this request leaves from
    // the address it reached.
    const Endpoint from{device.workMac, device.ip, kDevicePort};
    const auto due = now + m_options.replyDelay;
    switch (id) {
    case kIdRequestConfig: {
        std::vector<std::string> items;
        for (const auto& requested : request.items) {
            std::string value;
            const std::string key = KeyOfItem(requested);
            // Unknown keys are skipped silently, and at most 32 items are reported. The loop
            // continues past skipped keys, so later known keys still count.
            if (items.size() >= kMaxReportItems || !ReadConfigValue(device, key, value)) continue;
            items.push_back(key + "=" + value);
            // The report is rebuilt after each item, and the item that pushed it past kMaxReplyXml
            // is dropped. For example, if a fifth item makes 1450 bytes, four items are sent.
            if (BuildReport(items).size() > kMaxReplyXml) {
                items.pop_back();
                break;
            }
        }
        ++device.counters.reports;
        SimLog(2, "%s: report of %zu keys to %s", device.macText.c_str(), items.size(),
               Ipv4Text(datagram.source.ip).c_str());
        Emit(device, from, datagram.source, kIdReportConfig, BuildReport(items), device.macText, due, out);
        break;
    }
    case kIdUpdateConfig: {
        const UpdateOutcome outcome = ApplyUpdate(device, request.items);
        if (outcome.applied) {
            ++device.counters.updatesApplied;
            Note(StateChange::Settings);
        } else {
            ++device.counters.updatesRefused;
        }
        SimLog(2, "%s: update %s%s%s", device.macText.c_str(), outcome.applied ? "applied" : "refused",
               outcome.info.empty() ? "" : ": ", outcome.info.c_str());
        // The header CRC of the request is echoed in the acknowledgement. The to-device
        // acknowledgement id is sealed with the broadcast key text, the from-device one with the
        // device's MAC text.
        const std::string xml = BuildAck(id, header.crc, outcome.applied ? "OK" : "Failed", outcome.info);
        // Acknowledged from the address the request reached, before the device moves.
        if (device.ackId == kIdToDeviceAck)
            Emit(device, from, datagram.source, kIdToDeviceAck, xml, kBroadcastKeyText, due, out);
        else
            Emit(device, from, datagram.source, kIdFromDeviceAck, xml, device.macText, due, out);
        break;
    }
    case kIdAuthenticate: {
        // An empty user is never accepted, even when the device's stored user is also empty.
        const bool accepted =
            !request.user.empty() && request.user == device.user && request.password == device.password;
        ++(accepted ? device.counters.authAccepted : device.counters.authRefused);
        SimLog(2, "%s: credentials %s", device.macText.c_str(), accepted ? "accepted" : "refused");
        // Echoes at most 255 characters of the request's uuid.
        const std::string uuid = request.uuid.substr(0, kMaxEchoedUuid);
        Emit(device, from, datagram.source, kIdAuthenticateAck,
             BuildAuthenticateAnswer(accepted ? 0 : 1, uuid,
                                     accepted ? "Authentication succeeded" : "User or password incorrect"),
             device.macText, due, out);
        break;
    }
    // Neither command is answered at once; the requester learns the outcome from the boot-up
    // message that Tick sends later. An unknown type gets no answer at all.
    case kIdRemoteControl:
        if (request.type == "Reboot") {
            SimLog(2, "%s: reboot", device.macText.c_str());
            StartReboot(device, datagram.source, now);
        } else if (request.type == "ResetToFactory") {
            SimLog(2, "%s: factory reset", device.macText.c_str());
            // Factory settings are applied before the reboot starts, so the boot-up message
            // reports the address taken from the restored settings.
            FactoryReset(device);
            ++device.counters.resets;
            StartReboot(device, datagram.source, now);
        } else {
            SimLog(2, "%s: unknown command \"%s\" ignored", device.macText.c_str(), request.type.c_str());
        }
        break;
    default:
        break;
    }
}

void CSimEngine::StartReboot(Device& device, const Endpoint& requester, Clock::time_point now) {
    device.rebooting = true;
    // While rebooting is set, HandleAddressed ignores requests to the device, so it has only one
    // reboot pending and bootNotify is not replaced meanwhile.
    device.bootDue = now + m_options.rebootTime;
    device.bootNotify = requester;
    ++device.counters.reboots;
    m_rebooting.insert(static_cast<size_t>(device.index));
    Note(StateChange::Settings);
}

void CSimEngine::Tick(Clock::time_point now, std::vector<OutFrame>& out) {
    // erase returns the next iterator, which keeps the loop valid while finished devices are
    // removed.
    for (auto it = m_rebooting.begin(); it != m_rebooting.end();) {
        Device& device = m_devices[*it];
        if (device.bootDue > now) {
            ++it;
            continue;
        }
        device.rebooting = false;
        it = m_rebooting.erase(it);
        Note(StateChange::Settings);
        SimLog(2, "%s: up again at %s", device.macText.c_str(), device.status.ip.c_str());
        const Endpoint from{device.workMac, device.ip, kDevicePort};
        // Due at once, sent from the device's current address to whoever asked for the reboot.
        Emit(device, from, device.bootNotify, kIdDeviceBootUp, BuildBootUp(device.macText, device.status.ip),
             device.macText, now, out);
    }
}

void CSimEngine::Emit(const Device& device, const Endpoint& from, const Endpoint& to, int id, const std::string& xml,
                      const std::string& keyMac, Clock::time_point due, std::vector<OutFrame>& out) {
    std::vector<uint8_t> payload;
    if (!SealPayload(xml, keyMac, device.form, payload)) {
        SimLog(0, "%s: encryption failed", device.macText.c_str());
        return;
    }
    const std::vector<uint8_t> message = BuildMessage(id, kEncodingEncrypted, payload);
    // m_ipId advances for every frame built, including frames then refused as too large or lost.
    std::vector<uint8_t> frame = BuildUdpFrame(from, to, m_ipId++, message.data(), message.size());
    if (frame.empty() || frame.size() > kMaxFrame) {
        SimLog(0, "%s: answer %d does not fit one frame", device.macText.c_str(), id);
        return;
    }
    ++m_stats.answers;
    // Answers are counted before output loss is drawn, so lostOut is part of answers, not in
    // addition to them.
    if (m_lossOut.Lose()) {
        ++m_stats.lostOut;  // what it did stands; only its answer is gone
        Note(StateChange::Counters);
        return;
    }
    out.push_back({due, std::move(frame)});
}

std::string CSimEngine::Control(const std::string& command) {
    // Expects "verb device [address]". Missing words stay empty, and a fourth word is refused.
    std::istringstream words(command);
    std::string verb, which, ip;
    words >> verb >> which >> ip;
    std::string extra;
    if (words >> extra) return "too many words";
    Device* device = nullptr;
    std::string upper = which;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    for (Device& d : m_devices) {
        // which matches a device's index as decimal text, or its MAC text in any letter case. If
        // several devices match, the last one wins.
        if (std::to_string(d.index) == which || d.macText == upper) device = &d;
    }
    if (!device) return "no device '" + which + "'";
    if (verb == "move") {
        uint32_t address = 0;
        if (!ParseIpv4(ip, address)) return "'" + ip + "' is no IPv4 address";
        // move sets the lease address and switches the active interface to DHCP, so RefreshStatus
        // makes the lease the address in use.
        device->lease.ip = ip;
        (device->onWlan ? device->wlan : device->lan).type = "0";
        RefreshStatus(*device);
    } else if ((verb == "unplug" || verb == "plug") && ip.empty()) {
        // plug and unplug take no address word; otherwise the command falls through to unknown.
        device->unplugged = verb == "unplug";
    } else {
        return "unknown command '" + command + "'";
    }
    Note(StateChange::Settings);
    // An empty string means success; any other return is the error text.
    return "";
}

}  // namespace devsim
