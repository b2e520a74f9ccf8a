/*
 * Checks CSetStaticIPProgress, which keeps one row per device in a batch of static address
 * changes, each row starting as Configuring. Apply moves a row to Success, Failed or Not
 * confirmed, and any later change to that row is refused with false. After each step the tests
 * read back the counts, the Done flag, the summary sentence, the failed-device text and the CSV
 * export to check they follow the row states.
 */
#include "ui/logic/set_static_ip_progress.h"

#include <gtest/gtest.h>

namespace {

// Short aliases for the batch states, so each Apply call reads as one line.
constexpr auto CONFIGURING = CStaticIpBatch::STATE_CONFIGURING;
constexpr auto SUCCESS = CStaticIpBatch::STATE_SUCCESS;
constexpr auto FAILED = CStaticIpBatch::STATE_FAILED;
constexpr auto UNCONFIRMED = CStaticIpBatch::STATE_UNCONFIRMED;

// Three rows whose MAC and second field are the same. The first model holds quotes to exercise CSV
// escaping.
std::vector<DEVICE_ITEM_T> ThreeDevices() {
    return {DEVICE_ITEM_T{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"Door \"A\"", L"", L""},
            DEVICE_ITEM_T{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"Indoor", L"", L""},
            DEVICE_ITEM_T{L"192.0.2.12", L"02AA00000003", L"02AA00000003", L"Indoor", L"", L""}};
}

}  // namespace

TEST(SetStaticIPProgressTest, RowsLeaveConfiguringOnceAndTheCountsFollow) {
    CSetStaticIPProgress progress(ThreeDevices());
    EXPECT_EQ(progress.SummaryText(), L"Configuring 3 devices: 0 succeeded, 0 failed, 3 in progress.");
    EXPECT_FALSE(progress.Done());
    // FindRow matches the MAC ignoring letter case and gives -1 for an unknown MAC.
    EXPECT_EQ(progress.FindRow(L"02aa00000002"), 1);
    EXPECT_EQ(progress.FindRow(L"02AA00000009"), -1);

    // Applying the state a row already has counts as no change and returns false.
    EXPECT_FALSE(progress.Apply(0, CONFIGURING));
    EXPECT_TRUE(progress.Apply(0, SUCCESS));
    EXPECT_FALSE(progress.Apply(0, FAILED));  // Success is final
    EXPECT_TRUE(progress.Apply(2, FAILED));
    EXPECT_FALSE(progress.Apply(2, SUCCESS));  // and so is Failed
    // A row index past the end is refused with false.
    EXPECT_FALSE(progress.Apply(7, SUCCESS));
    EXPECT_EQ(progress.State(0), SUCCESS);
    EXPECT_EQ(progress.State(2), FAILED);
    // Row 1 is the only one still Configuring, so it is counted as in progress.
    EXPECT_EQ(progress.SummaryText(), L"Configuring 3 devices: 1 succeeded, 1 failed, 1 in progress.");

    EXPECT_TRUE(progress.Apply(1, FAILED));
    // Done turns true once no row is left Configuring, and the summary switches to its "Done ...
    // of N devices" wording.
    EXPECT_TRUE(progress.Done());
    EXPECT_EQ(progress.Counts().success, 1u);
    EXPECT_EQ(progress.Counts().failed, 2u);
    EXPECT_EQ(progress.SummaryText(), L"Done: 1 succeeded, 2 failed of 3 devices.");
    // One "IP<tab>MAC" line per failed row, in row order, each ending in a newline.
    EXPECT_EQ(progress.FailedText(), L"192.0.2.11\t02AA00000002\n192.0.2.12\t02AA00000003\n");
    // The ID column is 1-based and unquoted, and every other field is quoted. Quotes inside a
    // field are doubled, and each line ends in CRLF.
    EXPECT_EQ(progress.ExportCsv(),
              "ID,\"IP\",\"MAC\",\"MODEL\",\"STATUS\"\r\n"
              "1,\"192.0.2.10\",\"02AA00000001\",\"Door \"\"A\"\"\",\"Success\"\r\n"
              "2,\"192.0.2.11\",\"02AA00000002\",\"Indoor\",\"Failed\"\r\n"
              "3,\"192.0.2.12\",\"02AA00000003\",\"Indoor\",\"Failed\"\r\n");
}

// A batch of one uses the singular "device" in its summary.
TEST(SetStaticIPProgressTest, StateTextsAndOneDevice) {
    EXPECT_STREQ(CSetStaticIPProgress::StateText(CONFIGURING), L"Configuring");
    EXPECT_STREQ(CSetStaticIPProgress::StateText(SUCCESS), L"Success");
    EXPECT_STREQ(CSetStaticIPProgress::StateText(FAILED), L"Failed");
    EXPECT_STREQ(CSetStaticIPProgress::StateText(UNCONFIRMED), L"Not confirmed");
    CSetStaticIPProgress one({ThreeDevices()[0]});
    one.Apply(0, SUCCESS);
    EXPECT_EQ(one.SummaryText(), L"Done: 1 succeeded, 0 failed of 1 device.");
    // With no failed or unconfirmed rows the copied text is empty.
    EXPECT_EQ(one.FailedText(), L"");
    // A planned batch's export names where each device was to go.
    one.SetPlannedAddresses({L"198.51.100.10"});
    // Once planned addresses are set, a PLANNED IP column comes right after IP, filled from the
    // list in row order.
    EXPECT_EQ(one.ExportCsv(),
              "ID,\"IP\",\"PLANNED IP\",\"MAC\",\"MODEL\",\"STATUS\"\r\n"
              "1,\"192.0.2.10\",\"198.51.100.10\",\"02AA00000001\",\"Door \"\"A\"\"\",\"Success\"\r\n");
}

// A row sent its settings but never confirmed is counted apart from the
// failures and copied with them: both are devices to look at again.
TEST(SetStaticIPProgressTest, UnconfirmedRowsAreCountedApartAndCopiedWithTheFailed) {
    CSetStaticIPProgress progress(ThreeDevices());
    EXPECT_TRUE(progress.Apply(0, UNCONFIRMED));
    EXPECT_FALSE(progress.Apply(0, SUCCESS));  // final too
    EXPECT_TRUE(progress.Apply(1, SUCCESS));
    // The "not confirmed" clause appears here because the count is 1. The summaries with none
    // leave it out entirely.
    EXPECT_EQ(progress.SummaryText(), L"Configuring 3 devices: 1 succeeded, 0 failed, 1 not confirmed, 1 in progress.");
    EXPECT_TRUE(progress.Apply(2, FAILED));
    EXPECT_EQ(progress.Counts().unconfirmed, 1u);
    EXPECT_EQ(progress.Counts().failed, 1u);
    EXPECT_EQ(progress.SummaryText(), L"Done: 1 succeeded, 1 failed, 1 not confirmed of 3 devices.");
    // Row 0 (not confirmed) and row 2 (failed) are copied, and the successful row 1 is skipped.
    EXPECT_EQ(progress.FailedText(), L"192.0.2.10\t02AA00000001\n192.0.2.12\t02AA00000003\n");
}
