#pragma once

#include "controller/core/device_item.h"
#include "protocol/config_items.h"

struct MSG_PACKET_T;
struct CONFIG_MSG_T;

// Addresses a packet to one device: its IP (when it fits), its WorkMAC read as
// six hexadecimal pairs (the interface that answered), port 8500.
void AddressPacketToDevice(MSG_PACKET_T& packet, const DEVICE_ITEM_T& device);

// A configuration record as every request sends it: version "2.0" and the item list.
void FillConfigMsg(CONFIG_MSG_T& config, const CONFIG_ITEM_LIST items);
