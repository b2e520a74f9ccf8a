/*
 * Fills the parts that every device request shares: a packet's peer address, taken from a device
 * record, and a configuration record's version and item list.
 */
#include "controller/core/request_helpers.h"

#include <cstring>

#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "shell/address_helpers.h"
#include "shell/text_helpers.h"

void AddressPacketToDevice(MSG_PACKET_T& packet, const DEVICE_ITEM_T& device) {
    // Zeroed first so no earlier bytes remain beyond the copied IP text.
    memset(packet.szPeerIP, 0, sizeof packet.szPeerIP);
    CopyText(packet.szPeerIP, PEER_IP_CHARS, device.IP.c_str());
    char workMac[20] = {};  // zeroed: a short text yields zeros for the missing bytes
    WideToUtf8(device.WorkMAC.c_str(), workMac, sizeof workMac);
    MacTextToBytes(workMac, packet.byPeerMac);
    packet.nPeerPort = DEVICE_PORT;
}

void FillConfigMsg(CONFIG_MSG_T& config, const CONFIG_ITEM_LIST items) {
    memset(&config, 0, sizeof config);
    CopyText(config.szProtocal, 16, L"2.0");
    memcpy(config.module.szItem, items, sizeof config.module.szItem);
}
