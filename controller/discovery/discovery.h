#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/core/control.h"
#include "controller/core/device_item.h"
#include "controller/records/inventory_cache.h"

// One round of discovery, as it ended.
struct DISCOVERY_ROUND_T {
    uint64_t number = 0;  // 1: the first
    // It ran its course, asking again what had not answered: a known device
    // not heard in it was not there (or its answers were lost every time).
    bool complete = false;
    // The list refused further devices since it was last emptied: the round
    // is no record of the site (some host answers for more devices than a
    // site holds, and may answer for known ones with made-up addresses).
    bool full = false;
    // The devices heard in the round (their latest answer, in the list's
    // order), and beside each whether it answered more than one request so far.
    std::shared_ptr<const std::vector<DEVICE_ITEM_T>> devices;
    std::vector<bool> established;
    // Answers from further devices the full list refused during the round.
    uint64_t refused = 0;
    // Devices first heard in this round that answered one request only: a
    // device new this round, or one a host made up (those answer once).
    uint64_t oneAnswer = 0;
    // Requests of the round: to the group (a form each), and aimed at one device.
    uint64_t groupRequests = 0;
    uint64_t aimedRequests = 0;

    // The devices heard in the round that answered more than one request.
    std::vector<DEVICE_ITEM_T> HeardEstablished() const;
};

// The inventory's record of a round: nothing for a full list (no one records
// it). A device new to the inventory enters it only once it has answered more
// than one request, so a flood of made-up devices, each answering once, never
// does; a round that ran its course counts a round unheard for every known
// device it did not hear.
std::optional<INVENTORY_ROUND_T> InventoryRoundOf(const DISCOVERY_ROUND_T& round, std::vector<std::string> adapters,
                                                  InventoryClock::time_point time);

// Discovery, the same for every program: rounds that ask, then ask again only
// what is missing. A round begins with one request in each form to the group
// (devices read one form or both). While the search for devices is open (the
// first two rounds after the start or after the list was emptied) the group
// is asked again as long as the devices heard so far suggest that some are
// unheard: the share of them that answered the last request estimates how
// likely any device answers one, and so how many have not answered any yet.
// Answers the capture or the queue dropped keep the search going too. Then
// only the known devices (those that answered more than one request, so never
// a made-up one) that have not answered the round, and were heard within the
// last MISSING_AFTER_ROUNDS rounds, are asked again, each on its own, a few
// times a round. With every device answering, a round after the first is its
// two requests and nothing more.
//
// Driven by its owner's clock: BeginRound, then Tick as often as it likes
// (it sends only what is due), then EndRound. One thread.
class CDiscovery {
public:
    using Clock = std::chrono::steady_clock;
    // A further request waits until the answers to the last one have stopped
    // coming (none new for a tick), at least this long after it...
    static constexpr auto SETTLE = std::chrono::milliseconds(200);
    // ... and at most this long, however they trickle in (or while the worker
    // still has answers to handle).
    static constexpr auto SETTLE_LIMIT = std::chrono::seconds(2);
    // The search goes on while more than this many devices are estimated unheard.
    static constexpr double UNHEARD_LIMIT = 0.001;
    // Rounds after the start (or an emptied list) in which the group is asked again.
    static constexpr int SEARCH_ROUNDS = 2;
    // A round with no device heard at all asks the group this often, this far apart.
    static constexpr int EMPTY_SEARCH_REQUESTS = 6;
    static constexpr auto EMPTY_SEARCH_PAUSE = std::chrono::milliseconds(500);
    // Known devices unheard in a round are asked this often at most, this far apart.
    static constexpr int AIMED_PER_ROUND = 8;
    static constexpr auto AIMED_PAUSE = std::chrono::milliseconds(400);
    // The owner knows of devices that have not answered (AskAgain): the group
    // is asked again at most this often.
    static constexpr auto ASK_AGAIN_PAUSE = std::chrono::seconds(1);

    explicit CDiscovery(CControl& control);

    // Begins a round: one request in each form to the group.
    void BeginRound(Clock::time_point now);
    // Sends what is due now; nothing once the round has settled.
    void Tick(Clock::time_point now);
    // Whether the round has nothing more to ask.
    bool Settled() const { return m_settled; }
    // Whether the round still asks the group again: devices may be unheard yet.
    bool Searching() const { return m_inRound && m_searching; }
    // The owner knows of devices that have not answered (a plan's rows): the
    // group is asked once more, ASK_AGAIN_PAUSE after the last request.
    void AskAgain();
    // Ends the round. `ranItsCourse`: it was not cut short (a stopped
    // listening, one that ended at the first answer it wanted).
    DISCOVERY_ROUND_T EndRound(bool ranItsCourse);

    uint64_t Rounds() const { return m_rounds; }
    bool InRound() const { return m_inRound; }

private:
    void SendToGroup(Clock::time_point now);
    void Refresh();
    size_t HeardSinceLastRequest() const;
    bool SearchAgain(Clock::time_point now);
    void AskUnheard(Clock::time_point now);
    uint64_t RoundStartBefore(int rounds) const;

    CControl& m_control;
    CControl::HEARD_SNAPSHOT_T m_snapshot;
    uint64_t m_clears = UINT64_MAX;

    uint64_t m_rounds = 0;
    bool m_inRound = false;
    bool m_settled = true;
    uint64_t m_roundStart = 0;  // the request number of the round's first request
    // The first requests of the last rounds (newest last), to tell how many
    // rounds a device has gone unheard.
    std::deque<uint64_t> m_roundStarts;
    uint64_t m_refusedAtStart = 0;
    uint64_t m_clearsAtStart = 0;
    Clock::time_point m_lastSend;
    uint64_t m_lastRequest = 0;    // the number of the last group request's first form
    size_t m_heardAtLastLook = 0;  // devices heard since it, at the last tick
    uint64_t m_dropsAtLastRequest = 0;
    uint64_t m_groupRequests = 0;
    uint64_t m_aimedRequests = 0;

    // The search: rounds it has left, and the requests it made.
    int m_searchRoundsLeft = SEARCH_ROUNDS;
    bool m_searching = true;
    int m_searchAsks = 0;  // group requests (pairs) since the search began
    int m_emptyAsks = 0;   // of them, in this round with no device heard
    bool m_askAgain = false;
    int m_aimedWaves = 0;
    Clock::time_point m_lastWave;
};
