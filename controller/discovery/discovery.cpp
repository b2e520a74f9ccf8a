#include "controller/discovery/discovery.h"

#include <cmath>

namespace {

// The worker still has answers to handle: a repeat now would only add a
// second burst behind them, and the devices they come from would look unheard.
bool AnswersWaiting(CControl& control) {
    constexpr size_t BACKLOG_EVENTS = 64;
    return control.Behind() || control.GetQueueStats().queuedEvents > BACKLOG_EVENTS;
}

}  // namespace

std::vector<DEVICE_ITEM_T> DISCOVERY_ROUND_T::HeardEstablished() const {
    std::vector<DEVICE_ITEM_T> out;
    if (!devices) return out;
    for (size_t i = 0; i < devices->size() && i < established.size(); ++i) {
        if (established[i]) out.push_back((*devices)[i]);
    }
    return out;
}

std::optional<INVENTORY_ROUND_T> InventoryRoundOf(const DISCOVERY_ROUND_T& round, std::vector<std::string> adapters,
                                                  InventoryClock::time_point time) {
    if (round.full || !round.devices) return std::nullopt;
    INVENTORY_ROUND_T record;
    record.time = time;
    record.adapters = std::move(adapters);
    record.complete = round.complete;
    record.devices = round.devices;  // every one of them heard in the round
    record.established = round.established;
    return record;
}

CDiscovery::CDiscovery(CControl& control) : m_control(control) {}

void CDiscovery::SendToGroup(Clock::time_point now) {
    m_lastRequest = m_control.DiscoveryRound() + 1;
    m_dropsAtLastRequest = m_control.GetDropCounts().Total();
    // Devices read one form or both: one request in each.
    m_control.MulticastDiscoveryMsg();
    m_control.MulticastDiscoveryMsg();
    m_groupRequests += 2;
    m_lastSend = now;
    m_heardAtLastLook = 0;
}

void CDiscovery::Refresh() {
    m_control.GetHeardSnapshot(m_snapshot);
    if (m_snapshot.clears == m_clears) return;
    // Emptied (a refresh): every device is to be found again.
    if (m_clears != UINT64_MAX) {
        m_searchRoundsLeft = SEARCH_ROUNDS;
        m_searchAsks = 0;
        m_roundStarts.clear();
    }
    m_clears = m_snapshot.clears;
}

size_t CDiscovery::HeardSinceLastRequest() const {
    size_t heard = 0;
    for (uint64_t round : m_snapshot.heardRounds) heard += round >= m_lastRequest;
    return heard;
}

void CDiscovery::BeginRound(Clock::time_point now) {
    Refresh();
    ++m_rounds;
    m_inRound = true;
    m_settled = false;
    m_askAgain = false;
    m_refusedAtStart = m_control.RefusedDeviceCount();
    m_clearsAtStart = m_snapshot.clears;
    m_groupRequests = 0;
    m_aimedRequests = 0;
    m_aimedWaves = 0;
    m_emptyAsks = 0;
    m_searching = m_searchRoundsLeft > 0;
    if (m_searching) --m_searchRoundsLeft;
    SendToGroup(now);
    if (m_searching) ++m_searchAsks;
    m_roundStart = m_lastRequest;
    m_roundStarts.push_back(m_roundStart);
    while (m_roundStarts.size() > static_cast<size_t>(MISSING_AFTER_ROUNDS) + 1) m_roundStarts.pop_front();
}

void CDiscovery::AskAgain() {
    if (!m_inRound) return;
    m_askAgain = true;
}

void CDiscovery::Tick(Clock::time_point now) {
    if (!m_inRound) return;
    if (m_askAgain && now - m_lastSend >= ASK_AGAIN_PAUSE) {
        m_askAgain = false;
        SendToGroup(now);
        return;
    }
    if (m_settled) return;
    const auto since = now - m_lastSend;
    if (since < SETTLE) return;
    Refresh();
    // Answers still coming in (or waiting to be handled): the last request
    // is not judged yet.
    const size_t heard = HeardSinceLastRequest();
    const bool coming = heard != m_heardAtLastLook || AnswersWaiting(m_control);
    m_heardAtLastLook = heard;
    if (coming && since < SETTLE_LIMIT) return;
    if (m_searching) {
        if (SearchAgain(now)) {
            SendToGroup(now);
            ++m_searchAsks;
            return;
        }
        if (m_searching) return;  // waiting to ask again
    }
    AskUnheard(now);
}

bool CDiscovery::SearchAgain(Clock::time_point now) {
    const std::vector<uint64_t>& heard = m_snapshot.heardRounds;
    const std::vector<uint64_t>& first = m_snapshot.firstRounds;
    if (heard.empty()) {
        // Nothing answered yet: a lost request, or no device there. Asked a
        // few times, then left to the next round.
        if (m_emptyAsks >= EMPTY_SEARCH_REQUESTS) {
            m_searching = false;
            return false;
        }
        if (now - m_lastSend < EMPTY_SEARCH_PAUSE) return false;
        ++m_emptyAsks;
        return true;
    }
    // Answers were dropped on the way in (a full capture buffer or queue):
    // devices may have answered unheard.
    if (m_control.GetDropCounts().Total() > m_dropsAtLastRequest) return true;
    // Of the devices heard before the last request, the share that answered
    // it estimates how likely a device answers any one request.
    size_t known = 0;
    size_t answered = 0;
    for (size_t i = 0; i < heard.size() && i < first.size(); ++i) {
        if (first[i] >= m_lastRequest) continue;
        ++known;
        if (heard[i] >= m_lastRequest) ++answered;
    }
    // All new since the last request: ask once more to learn how many answer.
    if (known == 0) return true;
    const double answers = (static_cast<double>(answered) + 0.5) / (static_cast<double>(known) + 1.0);
    // A device there went unheard by every request so far with this chance:
    // that many are still to be found for every one found.
    const double missed = std::pow(1.0 - answers, m_searchAsks);
    const double unheard = static_cast<double>(heard.size()) * missed / (1.0 - missed);
    if (unheard >= UNHEARD_LIMIT) return true;
    m_searching = false;
    m_searchRoundsLeft = 0;  // found: later rounds ask the group once
    return false;
}

uint64_t CDiscovery::RoundStartBefore(int rounds) const {
    if (m_roundStarts.size() <= static_cast<size_t>(rounds)) return 0;
    return m_roundStarts[m_roundStarts.size() - 1 - static_cast<size_t>(rounds)];
}

void CDiscovery::AskUnheard(Clock::time_point now) {
    if (m_aimedWaves >= AIMED_PER_ROUND) {
        m_settled = true;
        return;
    }
    if (m_aimedWaves > 0 && now - m_lastWave < AIMED_PAUSE) return;
    // Only a device that answered more than one request (a flood's made-up
    // devices answer once, and are never asked on their own), heard within
    // the last rounds (not missing yet), and not in this one.
    const uint64_t since = RoundStartBefore(MISSING_AFTER_ROUNDS);
    auto due = [&](uint64_t first, uint64_t heard) { return first < heard && heard < m_roundStart && heard >= since; };
    bool any = false;
    for (size_t i = 0; i < m_snapshot.heardRounds.size() && i < m_snapshot.firstRounds.size() && !any; ++i) {
        any = due(m_snapshot.firstRounds[i], m_snapshot.heardRounds[i]);
    }
    if (!any) {
        m_settled = true;
        return;
    }
    std::vector<DEVICE_ITEM_T> devices;
    std::vector<uint64_t> first;
    std::vector<uint64_t> heard;
    m_control.GetDevicesHeardSince(since, devices, &first, &heard);
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!due(first[i], heard[i])) continue;
        m_control.SendDiscoveryTo(devices[i]);
        ++m_aimedRequests;
    }
    ++m_aimedWaves;
    m_lastWave = now;
    m_lastSend = now;
}

DISCOVERY_ROUND_T CDiscovery::EndRound(bool ranItsCourse) {
    Refresh();
    DISCOVERY_ROUND_T round;
    round.number = m_rounds;
    round.full = m_snapshot.full;
    round.complete = ranItsCourse && m_inRound && m_snapshot.clears == m_clearsAtStart && !round.full;
    const uint64_t refused = m_control.RefusedDeviceCount();
    round.refused = refused >= m_refusedAtStart ? refused - m_refusedAtStart : refused;
    round.groupRequests = m_groupRequests;
    round.aimedRequests = m_aimedRequests;
    std::vector<DEVICE_ITEM_T> devices;
    std::vector<uint64_t> first;
    std::vector<uint64_t> heard;
    m_control.GetDevicesHeardSince(m_roundStart, devices, &first, &heard);
    round.established.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        round.established[i] = first[i] < heard[i];
        if (first[i] >= m_roundStart && !round.established[i]) ++round.oneAnswer;
    }
    round.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(std::move(devices));
    m_inRound = false;
    m_settled = true;
    return round;
}
