#pragma once

#include "transport/frame_port.h"

// Capture settings. The largest frame a packet record can hold is captured
// whole. The buffer holds the largest burst the tool asks for: every device of
// a large site (PCAP_BURST_DEVICES) answering one discovery request in both
// forms. Frames are packed into the buffer at their captured length (blocks
// handed over when full or after PCAP_BLOCK_TIMEOUT_MS), not one fixed slot of
// the snapshot length each, so a discovery answer costs about its own size.
constexpr int PCAP_SNAPSHOT_BYTES = 42 + 4160;
constexpr int PCAP_BURST_DEVICES = 10000;
constexpr int PCAP_ANSWER_BYTES = 1024;  // one answer frame with its capture header, rounded up
constexpr int PCAP_BUFFER_BYTES = PCAP_BURST_DEVICES * 2 * PCAP_ANSWER_BYTES + 4 * 1024 * 1024;
constexpr int PCAP_BLOCK_TIMEOUT_MS = 5;
constexpr const char* PCAP_FILTER = "port 8500";

// The version text of the linked capture library, "" when it does not answer.
std::string PcapLibraryVersion();
