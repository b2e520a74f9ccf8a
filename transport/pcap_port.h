#pragma once

#include "transport/frame_port.h"

// Capture settings: the largest frame a packet record can hold is captured
// whole; the kernel ring holds a burst of many hundred answers; frames are
// handed over at once (immediate mode), so the receive thread can sleep in
// poll with no read timeout.
constexpr int PCAP_SNAPSHOT_BYTES = 42 + 4160;
constexpr int PCAP_BUFFER_BYTES = 8 * 1024 * 1024;
// ARP too, for the address probe (the transport hands it apart from the protocol's datagrams).
constexpr const char* PCAP_FILTER = "port 8500 or arp";

// The version text of the linked capture library, "" when it does not answer.
std::string PcapLibraryVersion();
