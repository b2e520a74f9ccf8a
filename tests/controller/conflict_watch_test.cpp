/*
 * Drives CConflictWatch through scripted discovery rounds and checks the events it reports for
 * each one. Each round is written as short text, and Feed turns it into a registry list and a
 * contested map. Feed then calls OnRound with a clock that moves two seconds per round and reduces
 * each event to a one-line Summary, which is compared with the scenario's expected list. A
 * scenario reuses one watch for all its rounds, so each expectation depends on the state earlier
 * rounds left behind. Further tests cover the missing threshold, the bound on remembered devices,
 * event wording, factory addresses read from a settings file, and flood rounds.
 */
#include "controller/watch/conflict_watch.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/text_helpers.h"

namespace {

// Devices A, B, C, D: MAC 02AA0000000A.., model "DS-1", room "10-10A"...
DEVICE_ITEM_T Device(wchar_t name, const std::wstring& ip) {
    // The letter completes an eleven-character prefix, so 'A' gives the twelve-character
    // 02AA0000000A. The same text serves as both MAC and work MAC, and the letter also ends the
    // room, giving 10-10A.
    const std::wstring mac = std::wstring(L"02AA0000000") + name;
    return {ip, mac, mac, L"DS-1", std::wstring(L"10-10") + name, L"110.2"};
}

// A round as text: "A=192.0.2.10 B=192.0.2.11"; a device named twice in one
// round ("B=.. B=..") is contested, its claims in that order.
struct ROUND_T {
    std::string heard;
    std::vector<std::string> events;  // "kind MACS IP" of each event, in order
};

struct SCENARIO_T {
    const char* name;
    std::vector<ROUND_T> rounds;
    std::vector<std::wstring> factory = {};
};

std::string Summary(const WATCH_EVENT_T& event) {
    std::string macs;
    // Only what follows the first eleven characters of each MAC is shown, so a device made by
    // Device appears as its single letter, joined in event order, e.g. "A,B".
    for (const DEVICE_ITEM_T& d : event.devices) macs += (macs.empty() ? "" : ",") + WideToUtf8String(d.MAC.substr(11));
    // Empty parts still keep their spaces: an event with no devices and no IP reads "flood" plus
    // two spaces, which is why the flood line below has three spaces before its counts.
    std::string text = std::string(WatchEventName(event.kind)) + " " + macs + " " + WideToUtf8String(event.ip);
    if (!event.previousIp.empty()) text += " from " + WideToUtf8String(event.previousIp);
    if (!event.claims.empty()) text += " claims " + std::to_string(event.claims.size());
    return text;
}

std::vector<std::string> Feed(CConflictWatch& watch, const std::string& round, uint64_t number) {
    std::vector<DEVICE_ITEM_T> heard;
    WATCH_CONTESTED_T contested;
    std::istringstream words(round);
    for (std::string word; words >> word;) {
        const DEVICE_ITEM_T device = Device(static_cast<wchar_t>(word[0]), Utf8ToWideString(word.substr(2)));
        auto same =
            std::find_if(heard.begin(), heard.end(), [&](const DEVICE_ITEM_T& d) { return d.MAC == device.MAC; });
        // Every heard device gets a contested entry, not only repeated ones: a device named once
        // ends the round with one claim, and a device named twice ends it with two.
        std::vector<CControl::DEVICE_CLAIM_T>& claims = contested[device.MAC];
        claims.insert(claims.begin(),
                      {std::wstring(L"02BB0000000") + static_cast<wchar_t>(word[0] + claims.size()), device.IP});
        // The registry lists a device once, with its latest claim.
        if (same != heard.end()) {
            *same = device;
        } else {
            heard.push_back(device);
        }
    }
    // Round n sits 2·n seconds past a fixed base. Every event must carry exactly this round number
    // and time.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + 2 * number));
    std::vector<std::string> out;
    // OnRound is called once per Feed, and its events are kept in the order the watch returns
    // them.
    for (const WATCH_EVENT_T& event : watch.OnRound(heard, contested, now)) {
        EXPECT_EQ(event.round, number);
        EXPECT_EQ(event.time, now);
        out.push_back(Summary(event));
    }
    return out;
}

// Each scenario starts from a fresh watch. Its rounds are numbered from 1, and an empty event list
// means that round must report nothing at all.
const std::vector<SCENARIO_T> SCENARIOS = {
    {"quiet site: nothing but the start",
     {{"A=192.0.2.10 B=192.0.2.11", {}}, {"A=192.0.2.10 B=192.0.2.11", {}}, {"B=192.0.2.11 A=192.0.2.10", {}}}},
    {"shared address: reported once while it lasts, then resolved",
     {{"A=192.0.2.10 B=192.0.2.11", {}},
      {"A=192.0.2.10 B=192.0.2.10", {"moved B 192.0.2.10 from 192.0.2.11", "shared-address A,B 192.0.2.10"}},
      {"A=192.0.2.10 B=192.0.2.10", {}},
      {"A=192.0.2.10", {}},  // B unheard for a round: still there, still sharing
      {"A=192.0.2.10 B=192.0.2.10", {}},
      {"A=192.0.2.10 B=192.0.2.12", {"moved B 192.0.2.12 from 192.0.2.10", "shared-address-resolved A,B 192.0.2.10"}},
      {"A=192.0.2.10 B=192.0.2.12", {}}}},
    {"shared from the first round; a third device joins",
     {{"A=192.0.2.10 B=192.0.2.10", {"shared-address A,B 192.0.2.10"}},
      {"A=192.0.2.10 B=192.0.2.10 C=192.0.2.10", {"shared-address A,B,C 192.0.2.10"}},
      {"A=192.0.2.10 B=192.0.2.10 C=192.0.2.11", {"moved C 192.0.2.11 from 192.0.2.10"}}}},
    {"missing after three rounds unheard, once; came back",
     {{"A=192.0.2.10 B=192.0.2.11", {}},
      {"A=192.0.2.10", {}},
      {"A=192.0.2.10", {}},
      {"A=192.0.2.10", {"missing B 192.0.2.11"}},
      {"A=192.0.2.10", {}},
      {"A=192.0.2.10 B=192.0.2.11", {"came-back B 192.0.2.11"}},
      {"A=192.0.2.10", {}}}},
    {"a lossy wire: every device missed now and then, two rounds at most, reports nothing",
     {{"A=192.0.2.10 B=192.0.2.11 C=192.0.2.12", {}},
      {"B=192.0.2.11", {}},
      {"C=192.0.2.12", {}},
      {"A=192.0.2.10", {}},
      {"B=192.0.2.11", {}},
      {"C=192.0.2.12 A=192.0.2.10", {}}}},
    {"came back elsewhere: both said",
     {{"A=192.0.2.10", {}},
      {"", {}},
      {"", {}},
      {"", {"missing A 192.0.2.10"}},
      {"A=192.0.2.40", {"came-back A 192.0.2.40", "moved A 192.0.2.40 from 192.0.2.10"}}}},
    {"a missing device no longer shares its address",
     {{"A=192.0.2.10 B=192.0.2.10", {"shared-address A,B 192.0.2.10"}},
      {"A=192.0.2.10", {}},
      {"A=192.0.2.10", {}},
      {"A=192.0.2.10", {"missing B 192.0.2.10", "shared-address-resolved A,B 192.0.2.10"}}}},
    {"factory and link-local addresses: at the start, when moved onto, once",
     {{"A=192.168.1.100 B=192.0.2.11 C=169.254.7.9", {"factory-address A 192.168.1.100", "link-local C 169.254.7.9"}},
      {"A=192.168.1.100 B=169.254.3.3 C=169.254.7.9",
       {"moved B 169.254.3.3 from 192.0.2.11", "link-local B 169.254.3.3"}},
      {"A=192.0.2.10 B=169.254.3.3 C=169.254.7.9", {"moved A 192.0.2.10 from 192.168.1.100"}},
      {"A=192.168.1.100 B=169.254.3.3 C=169.254.7.9",
       {"moved A 192.168.1.100 from 192.0.2.10", "factory-address A 192.168.1.100"}},
      {"A=192.168.1.100 B=169.254.3.3 C=169.254.7.9", {}}},
     {L"192.168.1.100", L"10.0.0.1"}},
    {"no factory address known: none reported", {{"A=192.168.1.100", {}}, {"A=192.168.1.100", {}}}},
    {"new device after the first rounds (one the first rounds missed on a lossy wire is not new)",
     {{"A=192.0.2.10", {}},
      {"A=192.0.2.10", {}},
      {"A=192.0.2.10 C=192.0.2.12", {}},
      {"A=192.0.2.10 D=192.0.2.13", {"new-device D 192.0.2.13"}},
      {"A=192.0.2.10 D=192.0.2.13", {}}}},
    {"contested: once while it lasts, the claimants' flipping address is no move, ended after three clear rounds",
     {{"A=192.0.2.10 B=192.0.2.11", {}},
      {"A=192.0.2.10 B=192.0.2.11 B=192.0.2.99", {"contested B 192.0.2.11 claims 2"}},
      {"A=192.0.2.10 B=192.0.2.99 B=192.0.2.11", {}},
      {"A=192.0.2.10 B=192.0.2.99", {}},  // the real one's answer lost: one claim, still contested
      {"A=192.0.2.10 B=192.0.2.11 B=192.0.2.99", {}},
      {"A=192.0.2.10 B=192.0.2.11", {}},
      {"A=192.0.2.10 B=192.0.2.11", {}},
      {"A=192.0.2.10 B=192.0.2.11", {"contest-ended B 192.0.2.11"}},
      {"A=192.0.2.10 B=192.0.2.11", {}}}},
    {"contested from the first round", {{"A=192.0.2.10 A=192.0.2.50", {"contested A 192.0.2.50 claims 2"}}}},
};

TEST(ConflictWatchTest, RoundsGiveTheirEvents) {
    for (const SCENARIO_T& scenario : SCENARIOS) {
        SCOPED_TRACE(scenario.name);
        CConflictWatch::OPTIONS_T options;
        // factory defaults to empty, so only the scenario that lists addresses can report
        // factory-address events.
        options.factoryAddresses = scenario.factory;
        CConflictWatch watch(options);
        uint64_t number = 0;
        for (const ROUND_T& round : scenario.rounds) {
            // Incremented before use, so the first round is number 1, matching the clock offset in
            // Feed.
            ++number;
            SCOPED_TRACE("round " + std::to_string(number) + ": " + round.heard);
            EXPECT_EQ(Feed(watch, round.heard, number), round.events);
        }
    }
}

// The lab test and a caller that wants a quick answer set fewer rounds.
TEST(ConflictWatchTest, MissingAfterTheRoundsSet) {
    CConflictWatch::OPTIONS_T options;
    // With one round allowed, B goes missing as soon as it is unheard once. The scenarios above
    // use the default and need three unheard rounds.
    options.missingAfterRounds = 1;
    CConflictWatch watch(options);
    EXPECT_TRUE(Feed(watch, "A=192.0.2.10 B=192.0.2.11", 1).empty());
    EXPECT_EQ(Feed(watch, "A=192.0.2.10", 2), std::vector<std::string>{"missing B 192.0.2.11"});
}

// A flood of made-up devices that then fall silent does not grow the memory without bound.
TEST(ConflictWatchTest, ForgetsTheLongestMissingBeyondItsBound) {
    CConflictWatch::OPTIONS_T options;
    // A bound of three with a one-round threshold: by round 3, A, B, C and D are all known and
    // three of them are missing, so one must be dropped.
    options.maxDevices = 3;
    options.missingAfterRounds = 1;
    CConflictWatch watch(options);
    Feed(watch, "A=192.0.2.10 B=192.0.2.11", 1);
    Feed(watch, "C=192.0.2.12", 2);  // A and B missing
    Feed(watch, "D=192.0.2.13", 3);  // C missing; four known
    EXPECT_EQ(watch.KnownDevices(), 3u);
    // A was forgotten (missing longest, with B); B and C are still known and come back.
    EXPECT_EQ(Feed(watch, "B=192.0.2.11 C=192.0.2.12 D=192.0.2.13", 4),
              (std::vector<std::string>{"came-back B 192.0.2.11", "came-back C 192.0.2.12"}));
}

TEST(ConflictWatchTest, LinesNameTheDeviceAndTheTime) {
    CConflictWatch watch;
    DEVICE_ITEM_T a = Device('A', L"192.0.2.10");
    DEVICE_ITEM_T b = Device('B', L"192.0.2.10");
    // Clearing the model and the DeviceID field, which holds the room in Device, makes the text
    // read "model unknown, no room" for B.
    b.Model.clear();
    b.DeviceID.clear();
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    const std::vector<WATCH_EVENT_T> events = watch.OnRound({a, b}, {}, now);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(WatchEventText(events[0]),
              L"2026-01-01T00:00:00Z  address 192.0.2.10 shared by 2 devices: 02AA0000000A (DS-1, room 10-10A), "
              L"02AA0000000B (model unknown, no room)");
}

TEST(ConflictWatchTest, FactoryAddressesFromTheSettingsFile) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "fennick-factory-test.ini";
    // Only [FactoryAddress] entries count. Spaces around the key and value are trimmed, and a
    // value with a four-digit octet is rejected, with the whole key=value text going into the
    // invalid list.
    std::ofstream(path) << "[NET_CONN_SETTING]\nIP=192.0.2.1\n[FactoryAddress]\nDS-1=192.168.1.100\n"
                           "LIFT-2 = 10.0.0.200 \nbad=192.168.1.0100\n";
    std::vector<std::wstring> invalid;
    EXPECT_EQ(ReadFactoryAddresses(path.wstring(), &invalid),
              (std::vector<std::wstring>{L"192.168.1.100", L"10.0.0.200"}));
    EXPECT_EQ(invalid, std::vector<std::wstring>{L"bad=192.168.1.0100"});
    std::filesystem::remove(path);
    // Once the file is removed, reading gives no addresses, and a null invalid list is accepted.
    EXPECT_TRUE(ReadFactoryAddresses(path.wstring(), nullptr).empty());
}

}  // namespace

// A round of the discovery: only the devices heard in it that answered more
// than one request go through the watch (a made-up device answers once and
// is never new); a round with many answers held back so, or refused by the
// full list, first says so in one Flood event with the counts.
TEST(ConflictWatchTest, AFloodIsOneEventARoundAndItsDevicesAreNeverNew) {
    CConflictWatch watch;
    // Builds a DISCOVERY_ROUND_T in which established runs parallel to devices and oneAnswer
    // counts the entries that are not established. Flood events get "heldBack/refused" appended to
    // their summary.
    auto round = [&](std::vector<std::pair<DEVICE_ITEM_T, bool>> heard, uint64_t refused) {
        DISCOVERY_ROUND_T r;
        auto devices = std::make_shared<std::vector<DEVICE_ITEM_T>>();
        for (const auto& [device, established] : heard) {
            devices->push_back(device);
            r.established.push_back(established);
            if (!established) ++r.oneAnswer;
        }
        r.devices = devices;
        r.refused = refused;
        std::vector<std::string> events;
        for (const WATCH_EVENT_T& event : watch.OnRound(r, {}, std::chrono::system_clock::now())) {
            events.push_back(Summary(event) +
                             (event.kind == WatchEventKind::Flood
                                  ? " " + std::to_string(event.heldBack) + "/" + std::to_string(event.refused)
                                  : ""));
        }
        return events;
    };
    auto madeUp = [](int count, int from) {
        std::vector<std::pair<DEVICE_ITEM_T, bool>> heard;
        for (int n = 0; n < count; ++n) {
            // Each made-up device gets its MAC from the counter from + n in eight hex digits, and
            // all of them share one IP. Being unestablished, every one of them is held back.
            const std::wstring mac = FormatText(L"02EE%08X", from + n);
            heard.push_back({DEVICE_ITEM_T{L"198.51.100.7", mac, mac, L"X", L"", L"1"}, false});
        }
        return heard;
    };
    const DEVICE_ITEM_T a = Device(L'A', L"192.0.2.10");
    const DEVICE_ITEM_T b = Device(L'B', L"192.0.2.11");
    // Enough established rounds for A and B to be well known before the flood begins.
    for (int n = 0; n < CConflictWatch::DEFAULT_MISSING_AFTER; ++n)
        EXPECT_TRUE(round({{a, true}, {b, true}}, 0).empty());

    auto flooded = madeUp(500, 0);
    flooded.push_back({a, true});
    flooded.push_back({Device(L'B', L"192.0.2.10"), true});  // a real conflict during the flood
    // The 500 held back give one flood event first. The established A and B still produce their
    // move and shared-address events in the same round.
    EXPECT_EQ(round(flooded, 0), (std::vector<std::string>{"flood   500/0", "moved B 192.0.2.10 from 192.0.2.11",
                                                           "shared-address A,B 192.0.2.10"}));
    // The full list refused the rest: still one line; a few held back are no flood.
    EXPECT_EQ(round(madeUp(3, 500), 7000), std::vector<std::string>{"flood   3/7000"});
    EXPECT_TRUE(round(madeUp(CConflictWatch::FLOOD_MIN_HELD_BACK - 1, 600), 0).empty());
}
