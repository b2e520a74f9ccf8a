#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "controller/records/inventory_cache.h"

// Turns the discoveries of a program that keeps discovering (the main
// window, every five seconds) into inventory rounds. Before each discovery
// request, the round that ends then is handed over: the registry's devices,
// marked heard when they answered one of the last two requests (each device
// reads only one of the two alternating forms). A round is complete, so that
// devices not heard are missing, only once two requests were sent since the
// start or since the registry was last emptied. A list that refused further
// devices (the registry full) is not handed over. A device the inventory does
// not know yet is added once it answered more than one request: a flood of
// made-up devices, each answering once, never enters it.
class CInventoryFeed {
public:
    using SnapshotSource = std::function<void(uint64_t knownRevision, CControl::HEARD_SNAPSHOT_T& out)>;
    using RoundSink = std::function<void(INVENTORY_ROUND_T round)>;
    using Adapters = std::function<std::vector<std::string>()>;
    using Clock = std::function<InventoryClock::time_point()>;

    CInventoryFeed(SnapshotSource source, RoundSink sink, Adapters adapters, Clock clock = InventoryClock::now);

    // Just before a discovery request is sent.
    void OnDiscovery();

private:
    SnapshotSource m_source;
    RoundSink m_sink;
    Adapters m_adapters;
    Clock m_clock;
    int m_requests = 0;  // requests whose answers the registry may hold
    uint64_t m_clears = std::numeric_limits<uint64_t>::max();
    uint64_t m_revision = std::numeric_limits<uint64_t>::max();
    std::shared_ptr<const std::vector<DEVICE_ITEM_T>> m_devices;
    bool m_skippedFull = false;             // a full list's round was skipped (logged once per fill)
    CControl::HEARD_SNAPSHOT_T m_snapshot;  // kept for its buffers
};
