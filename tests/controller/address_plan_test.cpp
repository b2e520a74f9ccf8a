#include "controller/address_plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// What a row of a plan says, as one comparable text: "MAC 02AA00000001 | ip | gw | mask | dns1 | dns2 @line".
std::wstring Describe(const PLAN_ROW_T& row) {
    std::wstring text = (row.key == PlanKey::Mac ? L"MAC " : L"ROOM ") + row.name;
    for (const std::wstring& value : row.values) text += L" | " + value;
    return text + L" @" + std::to_wstring(row.line);
}

std::vector<std::wstring> Describe(const ADDRESS_PLAN_T& plan) {
    std::vector<std::wstring> out;
    for (const PLAN_ROW_T& row : plan.rows) out.push_back(Describe(row));
    return out;
}

}  // namespace

TEST(AddressPlanTest, ReadsPlansWithEitherKeyInAnyColumnOrder) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> rows;
        std::vector<std::wstring> errors;
    } cases[] = {
        {"by MAC, LF, MACs in every usual form",
         "MAC,IP,MASK,GATEWAY,DNS1,DNS2\n"
         "02:aa:00:00:00:01,10.9.16.2,255.255.255.0,10.9.16.1,10.9.0.53,\n"
         "02-AA-00-00-00-02,10.9.16.3,,,,\n"
         "02aa.0000.0003,10.9.16.4,,,,\n"
         "02AA00000004,10.9.16.5,,,,\n",
         {L"MAC 02AA00000001 | 10.9.16.2 | 10.9.16.1 | 255.255.255.0 | 10.9.0.53 |  @2",
          L"MAC 02AA00000002 | 10.9.16.3 |  |  |  |  @3", L"MAC 02AA00000003 | 10.9.16.4 |  |  |  |  @4",
          L"MAC 02AA00000004 | 10.9.16.5 |  |  |  |  @5"},
         {}},
        {"by room, columns reordered and in other letter case, CR LF, a BOM, blank lines",
         "\xEF\xBB\xBFgateway, Ip ,Room,Notes\r\n10.9.16.1,10.9.16.2,9-1602,lift lobby\r\n\r\n,,,\r\n"
         ",10.9.16.3,9-1603,\r\n",
         {L"ROOM 9-1602 | 10.9.16.2 | 10.9.16.1 |  |  |  @2", L"ROOM 9-1603 | 10.9.16.3 |  |  |  |  @5"},
         {}},
        {"quoted fields with commas, doubled quotes and a line end inside",
         "ROOM,IP,COMMENT\r\n\"Block \"\"A\"\", 9-1602\",10.9.16.2,\"two\r\nlines\"\r\n\"9-1603\",\"10.9.16.3\",\n",
         {L"ROOM Block \"A\", 9-1602 | 10.9.16.2 |  |  |  |  @2", L"ROOM 9-1603 | 10.9.16.3 |  |  |  |  @4"},
         {}},
        {"an exported main-window list with its IP column edited is keyed by MAC",
         "ID,\"IP\",\"MAC\",\"MODEL\",\"ROOM\",\"FIRMWARE\"\r\n"
         "1,\"10.9.16.2\",\"02AA00000001\",\"DS-1\",\"9-1602\",\"110.2\"\r\n"
         "2,\"10.9.16.3\",\"02AA00000002\",\"DS-1\",\"9-1603\",\"110.2\"\r\n",
         {L"MAC 02AA00000001 | 10.9.16.2 |  |  |  |  @2", L"MAC 02AA00000002 | 10.9.16.3 |  |  |  |  @3"},
         {}},
        {"a row without MAC falls back to its room; a bad MAC and a keyless row are reported by line",
         "MAC,ROOM,IP\n,9-1602,10.9.16.2\n02:AA:00:00:00,9-1603,10.9.16.3\n,,10.9.16.4\n02AA0000000G,,10.9.16.5\n",
         {L"ROOM 9-1602 | 10.9.16.2 |  |  |  |  @2"},
         {L"line 3: \"02:AA:00:00:00\" is not a MAC address", L"line 4: no MAC or ROOM names the device",
          L"line 5: \"02AA0000000G\" is not a MAC address"}},
        {"no key column", "IP,MASK\n10.0.0.2,255.0.0.0\n", {}, {L"the plan has no MAC or ROOM column"}},
        {"no IP column", "MAC,MASK\n02AA00000001,255.0.0.0\n", {}, {L"the plan has no IP column"}},
        {"neither", "NAME\nx\n", {}, {L"the plan has no MAC or ROOM column", L"the plan has no IP column"}},
        {"empty file", "", {}, {L"the plan is empty: it needs a header row and one row per device"}},
        {"header only", "\xEF\xBB\xBFMAC,IP\r\n", {}, {L"the plan names no device"}},
        {"unclosed quote", "MAC,IP\n\"02AA00000001,10.0.0.2\n", {}, {L"line 2: a quoted field is never closed"}},
        {"text after a closing quote",
         "MAC,IP\n\"02AA00000001\"x,10.0.0.2\n",
         {},
         {L"line 2: text after a closing quote"}},
    };
    for (const Case& c : cases) {
        const ADDRESS_PLAN_T plan = ReadAddressPlan(c.bytes);
        EXPECT_EQ(Describe(plan), c.rows) << c.name;
        EXPECT_EQ(plan.errors, c.errors) << c.name;
    }
}

TEST(AddressPlanTest, ReadsUtf8RoomsFromAFileAndReportsAMissingOne) {
    const std::string path = ::testing::TempDir() + "address_plan_test.csv";
    {
        std::ofstream out(path, std::ios::binary);
        out << "ROOM,IP\r\n\xE5\x8C\x97-1602,10.9.16.2\r\n";
    }
    const ADDRESS_PLAN_T plan = ReadAddressPlanFile(path);
    std::remove(path.c_str());
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.rows[0].name, L"\u5317-1602");
    EXPECT_EQ(ReadAddressPlanFile(path).errors,
              std::vector<std::wstring>{L"cannot read " + std::wstring(path.begin(), path.end())});
}

TEST(AddressPlanTest, CsvFieldsAreQuotedOnlyWhenNeededAndReadBack) {
    EXPECT_EQ(CsvField("9-1602"), "9-1602");
    EXPECT_EQ(CsvField("Block \"A\", 2"), "\"Block \"\"A\"\", 2\"");
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    std::string error;
    ASSERT_TRUE(SplitCsv(CsvField("a,\"b\"\nc") + "," + CsvField("") + "\n", records, lines, error));
    EXPECT_EQ(records, (std::vector<std::vector<std::string>>{{"a,\"b\"\nc", ""}}));
}
