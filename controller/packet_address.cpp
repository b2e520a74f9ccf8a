/*
 * Fills a packet's peer fields for one device. The IP buffer is zeroed and given the IP text, the
 * wide WorkMAC is converted to UTF-8 and then to six bytes, and the port is set to DEVICE_PORT.
 */
#include "controller/packet_address.h"

#include <cstring>

#include "protocol/msg_packet.h"
#include "shell/address_helpers.h"
#include "shell/text_helpers.h"

void AddressPacketToDevice(MSG_PACKET_T& packet, const DEVICE_ITEM_T& device) {
    memset(packet.szPeerIP, 0, sizeof packet.szPeerIP);
    CopyText(packet.szPeerIP, PEER_IP_CHARS, device.IP.c_str());
    char workMac[20] = {};  // zeroed: a short text yields zeros for the missing bytes
    WideToUtf8(device.WorkMAC.c_str(), workMac, sizeof workMac);
    MacTextToBytes(workMac, packet.byPeerMac);
    packet.nPeerPort = DEVICE_PORT;
}
