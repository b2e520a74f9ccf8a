#include "ui/logic/event_watch.h"

#include <gtest/gtest.h>

namespace {

// A registry as the controller keeps it: devices with the request number
// they were last heard in; each request sent grows the number.
struct FakeRegistry {
    uint64_t round = 1;
    int requests = 0;
    std::vector<std::pair<DEVICE_ITEM_T, uint64_t>> devices;

    void Hear(const DEVICE_ITEM_T& device) {
        for (auto& [d, heard] : devices) {
            if (d.MAC == device.MAC) {
                d = device;
                heard = round;
                return;
            }
        }
        devices.emplace_back(device, round);
    }
    EVENT_WATCH_SERVICES_T Services() {
        EVENT_WATCH_SERVICES_T services;
        services.discover = [this] {
            ++requests;
            ++round;
        };
        services.discoveryRound = [this] { return round; };
        services.heardSince = [this](uint64_t since, std::vector<DEVICE_ITEM_T>& out) {
            out.clear();
            for (const auto& [d, heard] : devices) {
                if (heard >= since) out.push_back(d);
            }
        };
        services.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); };
        return services;
    }
};

DEVICE_ITEM_T Device(const wchar_t* mac, const wchar_t* ip) { return {ip, mac, mac, L"DS-1", L"9-101", L"110.2"}; }

// Ticks until a round ends; the devices given answer every request on the way.
std::vector<std::wstring> Round(CEventWatch& watch, FakeRegistry& registry,
                                const std::vector<DEVICE_ITEM_T>& answering) {
    std::vector<std::wstring> lines;
    const uint64_t rounds = watch.Rounds();
    while (watch.Rounds() == rounds) {
        for (const DEVICE_ITEM_T& d : answering) registry.Hear(d);
        for (std::wstring& line : watch.OnTick()) lines.push_back(std::move(line));
    }
    return lines;
}

TEST(EventWatchTest, RoundsOfTicksFeedTheWatchFromTheDevicesHeardInThem) {
    FakeRegistry registry;
    CEventWatch watch(registry.Services(), {});
    const DEVICE_ITEM_T a = Device(L"02AA00000001", L"192.0.2.10");
    const DEVICE_ITEM_T b = Device(L"02AA00000002", L"192.0.2.11");
    EXPECT_TRUE(Round(watch, registry, {a, b}).empty());
    // Two requests a tick, a round of ROUND_TICKS ticks (the first tick only starts).
    EXPECT_EQ(registry.requests, 2 * (CEventWatch::ROUND_TICKS + 1));
    // B stays in the registry, unheard: missing after three rounds, once.
    EXPECT_TRUE(Round(watch, registry, {a}).empty());
    EXPECT_TRUE(Round(watch, registry, {a}).empty());
    const std::vector<std::wstring> lines = Round(watch, registry, {a});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              L"2026-01-01T00:00:00Z  device 02AA00000002 (DS-1, room 9-101) is missing (last heard at 192.0.2.11)");
    EXPECT_TRUE(Round(watch, registry, {a}).empty());
    EXPECT_EQ(Round(watch, registry, {a, Device(L"02AA00000002", L"192.0.2.10")}).size(), 3u);  // back, moved, shared
    EXPECT_EQ(watch.Lines().size(), 4u);
}

TEST(EventWatchTest, TheLogKeepsTheNewestLines) {
    FakeRegistry registry;
    CConflictWatch::OPTIONS_T options;
    options.missingAfterRounds = 1;
    CEventWatch watch(registry.Services(), options);
    const DEVICE_ITEM_T a = Device(L"02AA00000001", L"192.0.2.10");
    Round(watch, registry, {a});
    // Each round A moves: one line a round.
    for (size_t i = 0; i < CEventWatch::MAX_LINES + 5; ++i) {
        Round(watch, registry, {Device(L"02AA00000001", i % 2 ? L"192.0.2.10" : L"192.0.2.20")});
    }
    ASSERT_EQ(watch.Lines().size(), CEventWatch::MAX_LINES);
    // The last round (i = MAX_LINES + 4) moved it to .20.
    EXPECT_NE(watch.Lines().back().find(L"moved from 192.0.2.10 to 192.0.2.20"), std::wstring::npos);
    EXPECT_NE(watch.Lines().front().find(L"moved from 192.0.2.20 to 192.0.2.10"), std::wstring::npos);
}

}  // namespace
