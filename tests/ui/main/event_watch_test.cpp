#include "ui/logic/event_watch.h"

#include <gtest/gtest.h>

namespace {

// The window's discovery as the Events window sees it: the last round ended.
struct FakeRounds {
    std::shared_ptr<const ENDED_ROUND_T> last;

    // Ends a round in which `answering` answered (each one more than one request so far).
    void End(const std::vector<DEVICE_ITEM_T>& answering) {
        auto ended = std::make_shared<ENDED_ROUND_T>();
        ended->round.number = last ? last->round.number + 1 : 1;
        ended->round.complete = true;
        ended->round.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(answering);
        ended->round.established.assign(answering.size(), true);
        ended->time = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
        last = ended;
    }
    EVENT_WATCH_SERVICES_T Services() {
        EVENT_WATCH_SERVICES_T services;
        services.lastRound = [this] { return last; };
        return services;
    }
};

DEVICE_ITEM_T Device(const wchar_t* mac, const wchar_t* ip) { return {ip, mac, mac, L"DS-1", L"9-101", L"110.2"}; }

// Ends a round and lets the watch look twice: a round is taken once.
std::vector<std::wstring> Round(CEventWatch& watch, FakeRounds& rounds, const std::vector<DEVICE_ITEM_T>& answering) {
    rounds.End(answering);
    std::vector<std::wstring> lines = watch.OnTick();
    EXPECT_TRUE(watch.OnTick().empty());
    return lines;
}

}  // namespace

TEST(EventWatchTest, EachRoundTheWindowEndsFeedsTheWatchOnce) {
    FakeRounds rounds;
    CEventWatch watch(rounds.Services(), {});
    EXPECT_TRUE(watch.OnTick().empty());  // no round ended yet
    const DEVICE_ITEM_T a = Device(L"02AA00000001", L"192.0.2.10");
    const DEVICE_ITEM_T b = Device(L"02AA00000002", L"192.0.2.11");
    EXPECT_TRUE(Round(watch, rounds, {a, b}).empty());
    EXPECT_EQ(watch.Rounds(), 1u);
    // B goes unheard: missing after three rounds, once.
    EXPECT_TRUE(Round(watch, rounds, {a}).empty());
    EXPECT_TRUE(Round(watch, rounds, {a}).empty());
    const std::vector<std::wstring> lines = Round(watch, rounds, {a});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              L"2026-01-01T00:00:00Z  device 02AA00000002 (DS-1, room 9-101) is missing (last heard at 192.0.2.11)");
    EXPECT_TRUE(Round(watch, rounds, {a}).empty());
    EXPECT_EQ(Round(watch, rounds, {a, Device(L"02AA00000002", L"192.0.2.10")}).size(), 3u);  // back, moved, shared
    EXPECT_EQ(watch.Lines().size(), 4u);
    EXPECT_EQ(watch.Rounds(), 6u);
}

TEST(EventWatchTest, TheLogKeepsTheNewestLines) {
    FakeRounds rounds;
    CConflictWatch::OPTIONS_T options;
    options.missingAfterRounds = 1;
    CEventWatch watch(rounds.Services(), options);
    const DEVICE_ITEM_T a = Device(L"02AA00000001", L"192.0.2.10");
    Round(watch, rounds, {a});
    // Each round A moves: one line a round.
    for (size_t i = 0; i < CEventWatch::MAX_LINES + 5; ++i) {
        Round(watch, rounds, {Device(L"02AA00000001", i % 2 ? L"192.0.2.10" : L"192.0.2.20")});
    }
    ASSERT_EQ(watch.Lines().size(), CEventWatch::MAX_LINES);
    // The last round (i = MAX_LINES + 4) moved it to .20.
    EXPECT_NE(watch.Lines().back().find(L"moved from 192.0.2.10 to 192.0.2.20"), std::wstring::npos);
    EXPECT_NE(watch.Lines().front().find(L"moved from 192.0.2.20 to 192.0.2.10"), std::wstring::npos);
}
