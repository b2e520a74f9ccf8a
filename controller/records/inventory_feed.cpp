#include "controller/records/inventory_feed.h"

#include "shell/log.h"

CInventoryFeed::CInventoryFeed(SnapshotSource source, RoundSink sink, Adapters adapters, Clock clock)
    : m_source(std::move(source)),
      m_sink(std::move(sink)),
      m_adapters(std::move(adapters)),
      m_clock(std::move(clock)) {}

void CInventoryFeed::OnDiscovery() {
    m_source(m_revision, m_snapshot);
    // Emptied since the last look (a refresh, another dialog's discovery):
    // what it holds answered fewer requests than a complete round needs.
    if (m_snapshot.clears != m_clears) {
        m_clears = m_snapshot.clears;
        m_requests = 0;
    }
    if (m_snapshot.devicesIncluded) {
        m_devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(std::move(m_snapshot.devices));
        m_revision = m_snapshot.revision;
    }
    const bool complete = m_requests >= 2;
    // A list that refused further devices is no record of the site: some
    // host answers for more devices than a site holds, and may answer for
    // known ones with made-up addresses. It is not recorded until emptied.
    if (m_snapshot.full) {
        // The last list taken goes too; the list is taken again once emptied.
        m_devices.reset();
        m_revision = std::numeric_limits<uint64_t>::max();
        if (!m_skippedFull)
            LogError(L"%s: the device list is full; its discoveries are not recorded in the inventory.",
                     L"CInventoryFeed");
        m_skippedFull = true;
    } else if (m_devices && (complete || !m_devices->empty())) {
        m_skippedFull = false;
        INVENTORY_ROUND_T round;
        round.time = m_clock();
        round.adapters = m_adapters();
        round.complete = complete;
        round.devices = m_devices;
        round.heard.resize(m_devices->size());
        round.established.resize(m_devices->size());
        for (size_t i = 0; i < m_devices->size() && i < m_snapshot.heardRounds.size(); ++i) {
            round.heard[i] = m_snapshot.heardRounds[i] + 1 >= m_snapshot.round;
            round.established[i] =
                i < m_snapshot.firstRounds.size() && m_snapshot.firstRounds[i] < m_snapshot.heardRounds[i];
        }
        m_sink(std::move(round));
    }
    ++m_requests;
}
