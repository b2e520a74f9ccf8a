#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml2.h>

#include "protocol/key_search.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_xml.h"
#include "tests/protocol/protocol_test_support.h"

namespace {

using protocol_test::Plain;
using protocol_test::Seal;

const std::vector<std::wstring> KNOWN = {L"00:1A:2B:00:00:01", L"00:1A:2B:00:00:02", L"00:1A:2B:00:00:03"};
const std::string XML = "<Msg><Type>ReportConfig</Type></Msg>";

// A search over a device list the test changes, on a clock it moves.
class KeySearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        search.SetClock([this] { return now; });
    }

    // Whether the parsers' loader opens `payload` (sender key: the one given).
    bool Opens(std::vector<uint8_t> payload, const std::wstring& senderKey) {
        tinyxml2::XMLDocument document;
        payload.push_back(0);
        return msg_xml::LoadMsgRoot(document, payload.data(), static_cast<int>(payload.size() - 1), true, senderKey,
                                    &search, L"test") != nullptr;
    }

    std::vector<std::wstring> known = KNOWN;
    int listReads = 0;  // how often the search copied the device list
    CKeySearch search{[this] {
        ++listReads;
        return known;
    }};
    CKeySearch::Clock::time_point now = CKeySearch::Clock::time_point(std::chrono::seconds(100));
};

struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::wstring senderKey;
    bool opens;
};

std::vector<Case> Table() {
    return {
        {"sender's own key", Seal(XML, L"00:1A:2B:00:00:02", ENC_RANDOM_IV), L"00:1A:2B:00:00:02", true},
        {"known device, found by the search", Seal(XML, L"00:1A:2B:00:00:03", ENC_ZERO_IV), L"02FE00000009", true},
        {"unknown device", Seal(XML, L"00:1A:2B:00:00:09", ENC_ZERO_IV), L"02FE00000009", false},
        {"no key: plain text that is no XML", Plain("junk junk junk junk junk junk"), L"02FE00000009", false},
        {"no key: random bytes", std::vector<uint8_t>(64, 0x5A), L"02FE00000009", false},
    };
}

TEST_F(KeySearchTest, BoundedSearchOpensExactlyWhatTheUnboundedOneOpens) {
    // The unbounded reference: no budget to speak of, nothing remembered.
    for (const Case& c : Table()) {
        search.SetLimits({UINT64_MAX / 4, 0});
        const bool unbounded = Opens(c.payload, c.senderKey);
        search.SetLimits({});
        // Twice: the second time a failure may come from memory, never a different answer.
        EXPECT_EQ(Opens(c.payload, c.senderKey), unbounded) << c.name;
        EXPECT_EQ(Opens(c.payload, c.senderKey), unbounded) << c.name;
        EXPECT_EQ(unbounded, c.opens) << c.name;
    }
    const KEY_SEARCH_STATS_T stats = search.Stats();
    EXPECT_EQ(stats.skippedOverBudget, 0u);
    // Only the three payloads that no key opens were skipped, once each, on their repeat.
    EXPECT_EQ(stats.skippedRepeats, 3u);
}

TEST_F(KeySearchTest, SkipsWorkOnlyForJunkAndCountsIt) {
    search.SetLimits({6, 1024});  // two searches of three keys a second
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> junk(48, static_cast<uint8_t>(i + 1));
        EXPECT_FALSE(Opens(junk, L"02FE00000009"));
    }
    KEY_SEARCH_STATS_T stats = search.Stats();
    EXPECT_EQ(stats.searches, 2u);
    EXPECT_EQ(stats.attempts, 6u);
    EXPECT_EQ(stats.skippedOverBudget, 2u);
    EXPECT_EQ(listReads, 2) << "a search skipped for want of budget must not copy the device list";

    // With the budget spent, a device's own message still opens: it needs no search.
    EXPECT_TRUE(Opens(Seal(XML, L"00:1A:2B:00:00:01", ENC_ZERO_IV), L"00:1A:2B:00:00:01"));
    // A message that needs the search waits for the budget: skipped now, opened a second later.
    const std::vector<uint8_t> third = Seal(XML, L"00:1A:2B:00:00:03", ENC_ZERO_IV);
    EXPECT_FALSE(Opens(third, L"02FE00000009"));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(Opens(third, L"02FE00000009"));

    // A remembered failure is forgotten when a device joins: its key might open it.
    const std::vector<uint8_t> later = Seal(XML, L"00:1A:2B:00:00:04", ENC_ZERO_IV);
    now += std::chrono::seconds(1);
    EXPECT_FALSE(Opens(later, L"02FE00000009"));
    known.push_back(L"00:1A:2B:00:00:04");
    search.NoteDevicesChanged();
    now += std::chrono::seconds(1);
    EXPECT_TRUE(Opens(later, L"02FE00000009"));
}

}  // namespace
