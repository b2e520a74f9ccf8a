#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Asks the segment whether other hosts hold IPv4 addresses, the way RFC 5227
// has a host probe an address before it takes it: ARP requests with sender
// address 0.0.0.0, so no host learns a binding from them. An address answers
// when any ARP packet arrives whose sender address is that address (a reply,
// or the holder's own request), or a probe for it from another MAC (someone
// else taking it right now). Uses the transport's bound adapters, which must
// be running.

struct ARP_PROBE_TIMING_T {
    // RFC 5227's constants: a random wait of up to PROBE_WAIT, PROBE_NUM
    // probes spaced PROBE_MIN to PROBE_MAX apart, ANNOUNCE_WAIT after the last.
    std::chrono::milliseconds probeWait{1000};
    int probeNum = 3;
    std::chrono::milliseconds probeMin{1000};
    std::chrono::milliseconds probeMax{2000};
    std::chrono::milliseconds announceWait{2000};
};

// Dotted address text -> MAC of the first host that answered for it, as
// "02:fe:00:00:00:02". An address of one of this computer's own bound
// adapters answers with that adapter's MAC (the kernel never answers our own
// frames). Texts that are no IPv4 address are skipped. `stop` (optional) is
// polled while waiting and ends the probe early.
std::map<std::wstring, std::wstring> ProbeAddresses(const std::vector<std::wstring>& addresses,
                                                    const ARP_PROBE_TIMING_T& timing = {},
                                                    const std::function<bool()>& stop = nullptr);
