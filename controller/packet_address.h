#pragma once

#include "controller/device_item.h"

struct MSG_PACKET_T;

// Addresses a packet to one device: its IP (when it fits), its WorkMAC read as
// six hexadecimal pairs (the interface that answered), port 8500.
void AddressPacketToDevice(MSG_PACKET_T& packet, const DEVICE_ITEM_T& device);
