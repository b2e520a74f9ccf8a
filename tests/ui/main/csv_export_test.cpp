#include "ui/logic/csv_export.h"

#include "controller/plans/address_plan.h"
#include "ui/logic/set_static_ip_progress.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CsvExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/fennick-csv-test-XXXXXX";
        folder = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

// A device's model or room that a spreadsheet would run as a formula is
// written with a leading single quote inside its quoted cell, in the main
// window's export and in the progress dialog's; a plan made from the export
// reads the texts back as the devices gave them.
TEST_F(CsvExportTest, FormulaLikeTextsAreGuardedAndReadBackByThePlanReader) {
    const DEVICE_ITEM_T evil{L"10.0.0.2", L"", L"", L"=cmd|' /C calc'!A0", L"-1-101", L"@SUM(1)"};
    const DEVICE_ITEM_T plain{L"10.0.0.3", L"", L"", L"a=b", L"'=x", L"+"};
    const std::string path = (folder / "out.csv").string();
    ASSERT_EQ(WriteCsvFile(path, {&evil, &plain}), CSV_WRITE_OK);
    const std::string exported = ReadAll(path);
    EXPECT_EQ(exported, CsvHeaderLine() +
                            "1,\"10.0.0.2\",\"\",\"'=cmd|' /C calc'!A0\",\"'-1-101\",\"'@SUM(1)\"\r\n"
                            "2,\"10.0.0.3\",\"\",\"a=b\",\"''=x\",\"'+\"\r\n");
    // Without MACs the rows are keyed by room: the rooms come back unguarded.
    const ADDRESS_PLAN_T plan = ReadAddressPlan(exported);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].name, L"-1-101");
    EXPECT_EQ(plan.rows[1].name, L"'=x");

    CSetStaticIPProgress progress({evil});
    EXPECT_EQ(
        progress.ExportCsv(),
        "ID,\"IP\",\"MAC\",\"MODEL\",\"STATUS\"\r\n1,\"10.0.0.2\",\"\",\"'=cmd|' /C calc'!A0\",\"Configuring\"\r\n");
}

TEST_F(CsvExportTest, WritesHeaderAndNumberedRowsWithQuotesDoubled) {
    const DEVICE_ITEM_T a{L"10.0.0.2", L"AA:00", L"AA:00", L"Door \"Pro\"", L"1-101", L"V1"};
    const DEVICE_ITEM_T b{L"10.0.0.3", L"BB:00", L"BB:00", L"Indoor", L"Zimmer \u00e4", L"V2"};
    const DEVICE_ITEM_T c{L"10.0.0.1", L"CC:00", L"CC:00", L"", L"", L""};
    const std::string path = (folder / "out.csv").string();
    // A position without a row writes no line but keeps its number.
    ASSERT_EQ(WriteCsvFile(path, {&a, nullptr, &b, &c}), CSV_WRITE_OK);

    const std::string header = "ID,\"IP\",\"MAC\",\"MODEL\",\"ROOM\",\"FIRMWARE\"\r\n";
    EXPECT_EQ(header.size(), 41u);
    EXPECT_EQ(ReadAll(path), header +
                                 "1,\"10.0.0.2\",\"AA:00\",\"Door \"\"Pro\"\"\",\"1-101\",\"V1\"\r\n"
                                 "3,\"10.0.0.3\",\"BB:00\",\"Indoor\",\"Zimmer \xc3\xa4\",\"V2\"\r\n"
                                 "4,\"10.0.0.1\",\"CC:00\",\"\",\"\",\"\"\r\n");
}

TEST_F(CsvExportTest, OpeningFailureWritesNothing) {
    EXPECT_EQ(WriteCsvFile((folder / "missing" / "out.csv").string(), {}), CSV_OPEN_FAILED);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

TEST_F(CsvExportTest, WriteFailureIsNotReportedAsSuccess) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const DEVICE_ITEM_T a{L"10.0.0.2", L"AA:00", L"AA:00", L"M", L"1", L"V1"};
    EXPECT_EQ(WriteCsvFile("/dev/full", {&a}), CSV_WRITE_FAILED);
}

TEST(CsvExportPathTest, AppendsCsvUnlessThePathEndsInIt) {
    EXPECT_EQ(CsvExportPath(L"report"), L"report.csv");
    EXPECT_EQ(CsvExportPath(L"report.CSV"), L"report.CSV");
    EXPECT_EQ(CsvExportPath(L"a.csv.txt"), L"a.csv.txt.csv");
    EXPECT_EQ(CsvExportPath(L"csv"), L"csv.csv");
}

}  // namespace
