#pragma once

#include "transport/frame_port.h"

// Capture settings. The largest frame a packet record can hold is captured
// whole. The buffer holds the largest burst the tool asks for: every device of
// a large site (PCAP_BURST_DEVICES) answering one discovery request in both
// forms. Frames are packed into the buffer at their captured length (blocks
// handed over when full or after PCAP_BLOCK_TIMEOUT_MS), not one fixed slot of
// the snapshot length each, so a discovery answer costs its own size plus the
// buffer's per-frame header. The buffer is mapped into the process and counts
// in its resident memory, so it is sized from what answers measure, not a
// rounder guess.
constexpr int PCAP_SNAPSHOT_BYTES = 42 + 4160;
constexpr int PCAP_BURST_DEVICES = 10000;
// Discovery answer frames measured in a lab of 10,000 simulated devices:
// 548 to 636 bytes in both forms; 704 leaves room for a device name at the
// full 63 characters it is stored with (the simulated names are shorter).
constexpr int PCAP_ANSWER_FRAME_BYTES = 704;
// What the packed buffer adds to each frame: its frame header and link-layer
// address padded to 82 bytes before the frame, the whole rounded up to 8.
constexpr int PCAP_FRAME_HEADER_BYTES = 82;
constexpr int PCAP_ANSWER_BYTES = (PCAP_ANSWER_FRAME_BYTES + PCAP_FRAME_HEADER_BYTES + 7) / 8 * 8;  // 792
// Room beside the burst for other traffic on the port and blocks handed over part-full.
constexpr int PCAP_SPARE_BYTES = 4 * 1024 * 1024;
constexpr int PCAP_BUFFER_BYTES = PCAP_BURST_DEVICES * 2 * PCAP_ANSWER_BYTES + PCAP_SPARE_BYTES;
constexpr int PCAP_BLOCK_TIMEOUT_MS = 5;
// ARP too, for the address probe (the transport hands it apart from the
// protocol's datagrams). A datagram larger than one frame arrives as IPv4
// fragments: the first carries the UDP ports, the later ones carry none, so
// UDP fragments past the first are taken whatever their port; the reassembly
// completes only datagrams whose first piece (with the ports) was taken.
constexpr const char* PCAP_FILTER = "port 8500 or arp or (ip[9] = 17 and ip[6:2] & 0x1fff != 0)";

// The version text of the linked capture library, "" when it does not answer.
std::string PcapLibraryVersion();
