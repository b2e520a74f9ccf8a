/*
 * Builds and sends the controller's outgoing requests: discovery to a multicast group or to one
 * device, and config read and update requests to one device. Each sender fills a message record,
 * has the CProtoCodec singleton turn it into a MSG_PACKET_T under an encryption mode, addresses
 * the packet and hands it to CMacProtoControl::SendPacket. The multicast sender flips
 * m_discoveryRandomIv so successive requests alternate between the random-IV and zero-IV forms.
 * Under m_registryLock it also opens a new discovery round. Update requests are refused before any
 * packet is built when IdentityProblem reports a problem with the device.
 */
#include <cstring>

#include "controller/core/control.h"
#include "controller/core/request_helpers.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "protocol/proto_codec.h"
#include "shell/log.h"
#include "shell/text_helpers.h"
#include "transport/mac_proto_control.h"

namespace {

constexpr const wchar_t* DISCOVERY_GROUP_IP = L"238.8.8.1";
// The two must change together: this MAC is the standard IPv4 multicast mapping of the group
// address, 01:00:5E followed by the address's low 23 bits.
constexpr uint8_t DISCOVERY_GROUP_MAC[6] = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};

}  // namespace

namespace {

DISCOVER_MSG_T DiscoveryRequest() {
    DISCOVER_MSG_T request{};
    CopyText(request.Protocal, 16, L"2.0");
    CopyText(request.Extension, 12, L"-1");
    CopyText(request.Flag, 12, L"5");
    CopyText(request.Spare, 12, L"0");
    return request;
}

}  // namespace

void CControl::MulticastDiscoveryMsg() {
    DISCOVER_MSG_T request = DiscoveryRequest();

    MSG_PACKET_T packet{};
    const bool randomIv = m_discoveryRandomIv.load();
    // The flag is read here and flipped only after a successful build, so a failed build leaves
    // the next request in the same form.
    if (CProtoCodec::GetInstance()->BuildDiscoverMsg(&packet, &request, randomIv ? ENC_RANDOM_IV : ENC_ZERO_IV) != 0) {
        LogError(L"%s: BuildDiscoverMsg failed.", L"CControl::MulticastDiscoveryMsg");
        return;
    }
    // Alternate the two forms so devices of either kind read every second request.
    m_discoveryRandomIv.store(!randomIv);
    {
        // A new discovery window: claims heard two requests ago fall out of
        // it, which may end a contest, so readers of the list look again.
        std::lock_guard<std::mutex> lock(m_registryLock);
        // The round and the revision change together under m_registryLock, so anyone holding that
        // lock sees a consistent pair.
        m_discoveryRound.fetch_add(1);
        if (!m_otherClaims.empty()) ++m_registryRevision;
    }

    // Group IP, group MAC and device port address the packet to every listener at once instead of
    // to one device.
    CopyText(packet.szPeerIP, PEER_IP_CHARS, DISCOVERY_GROUP_IP);
    memcpy(packet.byPeerMac, DISCOVERY_GROUP_MAC, sizeof DISCOVERY_GROUP_MAC);
    packet.nPeerPort = DEVICE_PORT;
    // Unlike the unicast senders, the send result is not passed back to the caller.
    CMacProtoControl::GetInstance()->SendPacket(&packet);
}

bool CControl::SendDiscoveryTo(const DEVICE_ITEM_T& device) {
    DISCOVER_MSG_T request = DiscoveryRequest();
    MSG_PACKET_T packet{};
    // The form the device answered in: it reads that one.
    const int mode = CProtoCodec::GetInstance()->ModeForDevice(device.MAC);
    if (CProtoCodec::GetInstance()->BuildDiscoverMsg(&packet, &request, mode) != 0) {
        LogError(L"%s: BuildDiscoverMsg failed.", L"CControl::SendDiscoveryTo");
        return false;
    }
    AddressPacketToDevice(packet, device);
    // True only when SendPacket reports a positive count; zero or a negative result counts as not
    // sent.
    return CMacProtoControl::GetInstance()->SendPacket(&packet) > 0;
}

// A null item list returns false before anything is built; `mode` goes to the codec unchanged.
bool CControl::SendRequestConfigMsg(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items, int mode) {
    if (items == nullptr) return false;
    CONFIG_MSG_T config;
    FillConfigMsg(config, items);
    MSG_PACKET_T packet{};
    // The config request is built for the device's MAC, and the packet is then addressed to that
    // same device.
    if (CProtoCodec::GetInstance()->BuildRequestConfigMsg(&packet, &config, device.MAC, mode) != 0) {
        LogError(L"%s: BuildRequestConfigMsg failed.", L"CControl::SendRequestConfigMsg");
        return false;
    }
    AddressPacketToDevice(packet, device);
    return CMacProtoControl::GetInstance()->SendPacket(&packet) > 0;
}

bool CControl::SendUpdateConfigMsg(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items, int mode) {
    if (items == nullptr) return false;
    CONFIG_MSG_T config;
    FillConfigMsg(config, items);
    MSG_PACKET_T packet{};
    // Settings go only to a device whose identity is not in doubt.
    if (const std::wstring problem = IdentityProblem(device); !problem.empty()) {
        LogError(L"%s: not sent: %s", L"CControl::SendUpdateConfigMsg", problem.c_str());
        return false;
    }
    // Unlike the config read request, the update binds both the device's IP and its MAC into the
    // message.
    if (CProtoCodec::GetInstance()->BuildUpdateConfigMsg(&packet, &config, device.IP, device.MAC, mode) != 0) {
        LogError(L"%s: BuildUpdateConfigMsg failed.", L"CControl::SendUpdateConfigMsg");
        return false;
    }
    AddressPacketToDevice(packet, device);
    return CMacProtoControl::GetInstance()->SendPacket(&packet) > 0;
}
