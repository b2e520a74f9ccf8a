/*
 * Tests for the address plan reader, which turns CSV bytes into rows keyed by MAC or by room plus
 * a list of errors, and for the CSV writers that feed it. ReadAddressPlan parses bytes already in
 * memory. ReadAddressPlanFile first checks the path and refuses anything that is not a regular
 * text file within the size and row limits. Describe flattens each row into one string, so whole
 * plans compare in table-driven cases. BadPlanFileTest builds a fresh folder of hostile files, and
 * ReadGuarded puts a time limit on each read so a blocking open shows up as a failure.
 */
#include "controller/plans/address_plan.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

#include "shell/csv_cells.h"
#include "shell/text_helpers.h"

namespace {

// What a row of a plan says, as one comparable text: "MAC 02AA00000001 | ip | gw | mask | dns1 | dns2 @line".
std::wstring Describe(const PLAN_ROW_T& row) {
    // Field order in row.values is fixed whatever the header order: in the first case MASK comes
    // before GATEWAY in the file, yet the gateway prints second. MAC names come out as twelve
    // uppercase hex digits whichever separator form the file used.
    std::wstring text = (row.key == PlanKey::Mac ? L"MAC " : L"ROOM ") + row.name;
    for (const std::wstring& value : row.values) text += L" | " + value;
    return text + L" @" + std::to_wstring(row.line);
}

// Comparing vectors makes gtest print the differing rows instead of a bare mismatch.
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
        // Errors are compared as a whole vector, so an extra, missing or reordered message fails
        // the case.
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
        // Errors in the header leave no rows at all. A bad data line is reported by its line
        // number while the good rows are kept, as the fallback-to-room case shows.
        const ADDRESS_PLAN_T plan = ReadAddressPlan(c.bytes);
        EXPECT_EQ(Describe(plan), c.rows) << c.name;
        EXPECT_EQ(plan.errors, c.errors) << c.name;
    }
}

TEST(AddressPlanTest, ReadsUtf8RoomsFromAFileAndReportsAMissingOne) {
    // TempDir's result is joined directly with the file name, with no separator added here.
    const std::string path = ::testing::TempDir() + "address_plan_test.csv";
    {
        std::ofstream out(path, std::ios::binary);
        // The room starts with a three-byte UTF-8 sequence that must come back as the single wide
        // character checked below.
        out << "ROOM,IP\r\n\xE5\x8C\x97-1602,10.9.16.2\r\n";
    }
    const ADDRESS_PLAN_T plan = ReadAddressPlanFile(path);
    // The file is removed before the asserts, so a failing ASSERT leaves nothing behind and the
    // second read below finds it missing.
    std::remove(path.c_str());
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.rows[0].name, L"\u5317-1602");
    // The expected text widens the path byte by byte and ends with the system's message for a
    // missing file.
    EXPECT_EQ(ReadAddressPlanFile(path).errors,
              std::vector<std::wstring>{L"cannot read " + std::wstring(path.begin(), path.end()) +
                                        L": No such file or directory"});
}

TEST(AddressPlanTest, CsvFieldsAreQuotedOnlyWhenNeededAndReadBack) {
    EXPECT_EQ(CsvField("9-1602"), "9-1602");
    // A comma or quote forces quoting, and inner quotes are doubled.
    EXPECT_EQ(CsvField("Block \"A\", 2"), "\"Block \"\"A\"\", 2\"");
    std::vector<std::vector<std::string>> records;
    std::vector<int> lines;
    std::string error;
    // SplitCsv fills records and their starting lines and reports success as a bool. The quoted
    // comma, quotes and newline, plus an empty second field, must all come back unchanged.
    ASSERT_TRUE(SplitCsv(CsvField("a,\"b\"\nc") + "," + CsvField("") + "\n", records, lines, error));
    EXPECT_EQ(records, (std::vector<std::vector<std::string>>{{"a,\"b\"\nc", ""}}));
}

namespace {

// A folder of files a plan reader must not choke on, made fresh per test.
class BadPlanFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes apart. remove_all clears leftovers from
        // an earlier run that never reached TearDown.
        m_dir = std::filesystem::path(::testing::TempDir()) / ("fennick-bad-plans-" + std::to_string(getpid()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        // The socket descriptor is only opened by the test body, so the -1 default skips closing
        // it.
        if (m_socket >= 0) close(m_socket);
        std::filesystem::remove_all(m_dir);
    }
    // Returns the full path so a case table can create the file and name it in one expression.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (m_dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    std::filesystem::path m_dir;
    int m_socket = -1;
};

// Reads the plan on a worker, so a reader that blocks fails the test instead
// of hanging it; a blocked open of a named pipe is released by opening it.
ADDRESS_PLAN_T ReadGuarded(const std::string& path) {
    // The path is captured by value because the worker can outlive this call's checks, and
    // launch::async forces a separate thread.
    auto reading = std::async(std::launch::async, [path] { return ReadAddressPlanFile(path); });
    // A reader that answers at once returns long before the 30 seconds run out.
    if (reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return reading.get();
    ADD_FAILURE() << "reading " << path << " blocked";
    // Opening a FIFO for read and write without blocking counts as a writer, which releases a
    // reader stuck in open. Closing it at once then gives that reader end of file.
    const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (writer >= 0) close(writer);
    return reading.get();
}

// The data rows are identical, and the limit check at the end expects all of them kept, so
// repeated MACs still count toward the row limit.
std::string Rows(size_t count) {
    std::string text = "MAC,IP\n";
    for (size_t i = 0; i < count; ++i) text += "02AA00000001,10.0.0.1\n";
    return text;
}

}  // namespace

// Whatever a user picks as a plan, the reader answers at once with what is
// wrong with it, reads nothing it should not (no device, no pipe, nothing
// past the size limit) and applies none of it.
TEST_F(BadPlanFileTest, EachIsRefusedWithWhatIsWrong) {
    using namespace std::string_literals;
    ASSERT_EQ(mkfifo(Path("pipe.csv").c_str(), 0600), 0);
    std::filesystem::create_directories(m_dir / "folder.csv");
    // Binding to a path creates the socket file the reader is handed. The descriptor stays in
    // m_socket for TearDown.
    m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket.csv");
    // sun_path must also hold the terminating NUL, which the zeroed address supplies after the
    // copy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string huge = Path("huge.csv");
    {
        std::ofstream(huge, std::ios::binary) << "MAC,IP\n";
        // One byte past PLAN_MAX_BYTES, which the expected message gives as 16 MiB.
        std::filesystem::resize_file(huge, PLAN_MAX_BYTES + 1);  // sparse: costs no disk
    }

    // The cases cover file kinds (the character device would never end if read), the byte and row
    // limits, a NUL, four kinds of invalid UTF-8 (a lone Latin-1 byte, an overlong form, a
    // surrogate, a sequence cut at end of file) and a column named twice in different case. The s
    // literals keep the embedded NUL, and splitting "\0"s from "7" keeps the digit out of the
    // octal escape.
    struct Case {
        std::string path;
        std::wstring error;
    } cases[] = {
        {Path("pipe.csv"), Utf8ToWideString(Path("pipe.csv")) + L" is a named pipe (FIFO), not a plan file"},
        {Path("folder.csv"), Utf8ToWideString(Path("folder.csv")) + L" is a folder, not a plan file"},
        {"/dev/zero", L"/dev/zero is a character device, not a plan file"},
        {socketPath, Utf8ToWideString(socketPath) + L" is a socket, not a plan file"},
        {huge, Utf8ToWideString(huge) + L" is larger than 16 MiB: a plan file may be at most that large"},
        {Write("rows.csv", Rows(PLAN_MAX_ROWS + 1)),
         L"the plan has more than 65536 rows: a plan may have at most that many after its header; split it into "
         L"several"},
        // A NUL once passed the address check and the rest of the cell was sent.
        {Write("nul.csv", "MAC,IP\n02AA00000001,192.0.2.1\0"s + "7\n"),
         L"line 2: a NUL byte: a plan is a text file (CSV)"},
        {Write("latin1.csv", "ROOM,IP\n9-1602,10.0.0.1\nB\xFC"s + "ro,10.0.0.2\n"),
         L"line 3: bytes that are not UTF-8: save the plan as CSV in UTF-8"},
        {Write("overlong.csv", "ROOM,IP\n\xC0\xAF,10.0.0.1\n"),
         L"line 2: bytes that are not UTF-8: save the plan as CSV in UTF-8"},
        {Write("surrogate.csv", "ROOM,IP\n\xED\xA0\x80,10.0.0.1\n"),
         L"line 2: bytes that are not UTF-8: save the plan as CSV in UTF-8"},
        {Write("cut.csv", "ROOM,IP\n9-1602,10.0.0.1\n\xE5\x8C"),
         L"line 3: bytes that are not UTF-8: save the plan as CSV in UTF-8"},
        {Write("twice.csv", "MAC,IP,Room,ip\n02AA00000001,10.0.0.1,9-1602,10.0.0.2\n"),
         L"the column IP is given twice (columns 2 and 4)"},
    };
    for (const Case& c : cases) {
        const ADDRESS_PLAN_T plan = ReadGuarded(c.path);
        EXPECT_TRUE(plan.rows.empty()) << c.path;
        EXPECT_EQ(plan.errors, std::vector<std::wstring>{c.error}) << c.path;
    }

    // Right at the limits a plan is read.
    EXPECT_EQ(ReadGuarded(Write("most.csv", Rows(PLAN_MAX_ROWS))).rows.size(), PLAN_MAX_ROWS);
}

// A device text a spreadsheet would run is written with a guard quote inside
// its quoted cell, and the plan reader reads the text back as it was; texts
// that already start with quotes survive the round trip too.
TEST(AddressPlanTest, FormulaLikeCellsAreGuardedWhenWrittenAndReadBackAsTheyWere) {
    // A text starting with =, +, -, @, tab or CR, possibly after apostrophes, gets one more
    // apostrophe and is quoted. Thus "'=1" becomes "''=1", while "'plain" and "a=b" pass unchanged
    // because no trigger follows the apostrophes or the trigger is not first.
    struct Case {
        std::string text;
        std::string field;  // as CsvField writes it
    } cases[] = {
        {"=HYPERLINK(\"http://x/\",\"y\")", "\"'=HYPERLINK(\"\"http://x/\"\",\"\"y\"\")\""},
        {"=cmd|' /C calc'!A0", "\"'=cmd|' /C calc'!A0\""},
        {"+1", "\"'+1\""},
        {"-1-101", "\"'-1-101\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"'=1", "\"''=1\""},
        {"''@x", "\"'''@x\""},
        {"'plain", "'plain"},
        {"9-1602", "9-1602"},
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
        // QuotedCsvCell always quotes: it equals CsvField when that already quoted, and otherwise
        // wraps it in quotes.
        EXPECT_EQ(QuotedCsvCell(c.text), c.field.front() == '"' ? c.field : "\"" + c.field + "\"") << c.text;
        // The reader must drop the guard apostrophe, giving back exactly the original text,
        // including texts that began with apostrophes of their own.
        const ADDRESS_PLAN_T plan = ReadAddressPlan("ROOM,IP\r\n" + CsvField(c.text) + ",10.0.0.1\r\n");
        ASSERT_EQ(plan.rows.size(), 1u) << c.text;
        EXPECT_EQ(plan.rows[0].name, Utf8ToWideString(c.text)) << c.text;
    }
}
