/*
 * Exercises the INI reader and writer on real files in a temporary folder made for each test. It
 * covers reading values with defaults and length limits, reading whole sections, and writing one
 * key or several. Writes must keep comments, other keys and file permissions. They must refuse
 * texts that would break the line format, survive concurrent threads and a killed process, and
 * leave no temporary file behind. Folders, FIFOs, devices and files over 1 MiB must read as
 * defaults and never be replaced.
 */
#include "shell/ini_file.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/text_helpers.h"

namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so tests running at once never
        // share files; remove_all then clears anything already there under that name.
        dir_ = fs::temp_directory_path() / ("fennick_ini_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "Settings.ini";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Write(const std::string& content) {
        // Binary mode writes the bytes exactly as given, so tests control CR, BOM and UTF-8 bytes.
        std::ofstream out(path_, std::ios::binary);
        out << content;
    }
    std::string Read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::wstring Path() const { return path_.wstring(); }

    fs::path dir_;
    fs::path path_;
};

TEST_F(IniFileTest, ReadsValuesWithDefaultsAndCaseInsensitiveNames) {
    // The content mixes LF and CRLF endings, puts a comment before the section, and has spaces
    // around the '=' and the value and a quoted value.
    Write("; settings\n[NET_CONN_SETTING]\nInterface=All\r\nAdapterName = eth0 \nIP=\"192.0.2.1\"\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"NET_CONN_SETTING", L"Interface", L"All"},    {L"net_conn_setting", L"INTERFACE", L"All"},
        {L"NET_CONN_SETTING", L"AdapterName", L"eth0"},  // spaces around the value dropped
        {L"NET_CONN_SETTING", L"IP", L"192.0.2.1"},      // quotes dropped
        {L"NET_CONN_SETTING", L"Missing", L"dflt"},     {L"OTHER", L"Interface", L"dflt"},
    };
    for (const auto& c : cases) {
        // 519 is only the maximum value length passed to the reader; every expected text here is
        // shorter, so nothing is cut.
        EXPECT_EQ(ReadIniString(Path(), c.section, c.key, L"dflt", 519), c.expected) << c.section << L"/" << c.key;
    }
    // A file that does not exist reads as the default.
    EXPECT_EQ(ReadIniString(dir_.wstring() + L"/absent.ini", L"NET_CONN_SETTING", L"Interface", L"dflt", 519), L"dflt");
}

TEST_F(IniFileTest, ReadCutsValueAtMaximumLength) {
    Write("[S]\nK=0123456789\n");
    // The maximum counts characters of the value: 4 keeps "0123" and 10 keeps all ten digits. The
    // default is cut the same way, so 7 turns "defaulttext" into "default".
    EXPECT_EQ(ReadIniString(Path(), L"S", L"K", L"", 4), L"0123");
    EXPECT_EQ(ReadIniString(Path(), L"S", L"K", L"", 10), L"0123456789");
    EXPECT_EQ(ReadIniString(Path(), L"S", L"Missing", L"defaulttext", 7), L"default");
}

TEST_F(IniFileTest, ReadsUtf8Text) {
    // The file begins with the UTF-8 byte order mark, which must not stick to the first section
    // name. C3 A9 is the two-byte UTF-8 form of the last letter.
    Write("\xEF\xBB\xBF[S]\nName=caf\xC3\xA9\n");
    EXPECT_EQ(ReadIniString(Path(), L"S", L"Name", L"", 100), L"caf\u00e9");
}

TEST_F(IniFileTest, SectionReadKeepsFileOrderAndDuplicates) {
    // Expected: spaces around key and value trimmed, so " 110 = ModelA " becomes "110=ModelA"; the
    // comment and the empty-key line "=NoCode" dropped; the empty value "Code=" kept; only the
    // first '=' splits "A=B=C"; both "110" lines kept in file order.
    Write("[ModelName]\n; comment\n 110 = ModelA \n=NoCode\nCode=\nA=B=C\n110=ModelC\n[Other]\nx=1\n");
    const std::vector<std::wstring> expected = {L"110=ModelA", L"Code=", L"A=B=C", L"110=ModelC"};
    // 10240 is the size limit for the whole list, far above what this section needs.
    EXPECT_EQ(ReadIniSection(Path(), L"ModelName", 10240), expected);
    EXPECT_EQ(ReadIniSection(Path(), L"modelname", 10240), expected);
    // A missing section and a missing file both give an empty list.
    EXPECT_TRUE(ReadIniSection(Path(), L"Absent", 10240).empty());
    EXPECT_TRUE(ReadIniSection(dir_.wstring() + L"/absent.ini", L"ModelName", 10240).empty());
}

TEST_F(IniFileTest, SectionReadLeavesOutLinesThatDoNotFitWhole) {
    Write("[S]\na=1\nb=22\nc=3\n");
    // "a=1" and "b=22" take 4 + 5 characters, the list terminator 1 more.
    EXPECT_EQ(ReadIniSection(Path(), L"S", 10), (std::vector<std::wstring>{L"a=1", L"b=22"}));
    // With 9, "a=1" takes 4 and the list terminator 1, but adding "b=22" would need 10, so only
    // "a=1" stays. With 1 not even "a=1" fits.
    EXPECT_EQ(ReadIniSection(Path(), L"S", 9), (std::vector<std::wstring>{L"a=1"}));
    EXPECT_TRUE(ReadIniSection(Path(), L"S", 1).empty());
}

TEST_F(IniFileTest, WriteChangesOneKeyAndKeepsEverythingElse) {
    Write("; top comment\n[First]\n; about a\na=1\nb=2\n[NET_CONN_SETTING]\nInterface=Old\nIP=192.0.2.1\n");
    // The key is given in lower case, yet the existing "Interface" line must be replaced, not
    // joined by a second one; the raw-text check below confirms "Old" is gone.
    ASSERT_EQ(WriteIniString(Path(), L"NET_CONN_SETTING", L"interface", L"eth1"), 0);
    EXPECT_EQ(ReadIniString(Path(), L"NET_CONN_SETTING", L"Interface", L"", 100), L"eth1");
    EXPECT_EQ(ReadIniString(Path(), L"NET_CONN_SETTING", L"IP", L"", 100), L"192.0.2.1");
    EXPECT_EQ(ReadIniString(Path(), L"First", L"a", L"", 100), L"1");
    EXPECT_EQ(ReadIniString(Path(), L"First", L"b", L"", 100), L"2");
    // The raw text shows whether comments outside and inside sections survived the rewrite.
    const std::string text = Read();
    EXPECT_NE(text.find("; top comment"), std::string::npos);
    EXPECT_NE(text.find("; about a"), std::string::npos);
    EXPECT_EQ(text.find("Old"), std::string::npos);
    // Nothing is left behind beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, WriteCreatesFileAndSectionAndKeepsSurroundingSpaces) {
    // Neither the file nor the section exists yet; the write must create both.
    ASSERT_EQ(WriteIniString(Path(), L"NET_CONN_SETTING", L"AdapterName", L"All"), 0);
    ASSERT_EQ(WriteIniString(Path(), L"Extra", L"Padded", L"  x  "), 0);
    EXPECT_EQ(ReadIniString(Path(), L"NET_CONN_SETTING", L"AdapterName", L"", 100), L"All");
    // The reader trims spaces around values in hand-written lines, yet this padded value must come
    // back whole, so the writer must store it in a form the reader keeps.
    EXPECT_EQ(ReadIniString(Path(), L"Extra", L"Padded", L"", 100), L"  x  ");
    ASSERT_EQ(WriteIniString(Path(), L"Extra", L"Empty", L""), 0);
    // An empty value still makes the key present: it reads as an empty text, not as the default.
    EXPECT_EQ(ReadIniString(Path(), L"Extra", L"Empty", L"dflt", 100), L"");
}

TEST_F(IniFileTest, WriteKeepsFilePermissions) {
    Write("[S]\nk=1\n");
    // rw-r----- is set before the write; the replaced file must carry the same bits.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(WriteIniString(Path(), L"S", L"k", L"2"), 0);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, WriteRefusesTextsThatWouldBreakTheFile) {
    Write("[S]\nk=1\n");
    const std::string before = Read();
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"S", L"k", L"two\nlines"}, {L"S", L"k", L"cr\rhere"}, {L"S", L"", L"v"},   {L"", L"k", L"v"},
        {L"S", L"a=b", L"v"},        {L"S]", L"k", L"v"},       {L"S", L";k", L"v"}, {L"S", L"k\n", L"v"},
    };
    // Every case would read back as different structure: a line break in a value or key, an empty
    // key or section, '=' in a key, ']' in a section, or a leading ';' that starts a comment. Each
    // is refused with -1, and the file stays byte for byte the same.
    for (const auto& c : cases) {
        EXPECT_EQ(WriteIniString(Path(), c.section, c.key, c.value), -1) << c.section << L"/" << c.key;
    }
    EXPECT_EQ(Read(), before);
    // A file in a folder that does not exist cannot be written.
    EXPECT_EQ(WriteIniString(dir_.wstring() + L"/no/such/dir/x.ini", L"S", L"k", L"v"), -1);
}

TEST_F(IniFileTest, ConcurrentWritesOfDifferentKeysAreAllKept) {
    constexpr int kThreads = 4;
    constexpr int kWrites = 20;
    std::vector<std::thread> threads;
    // Four threads write twenty distinct keys each into one file. A write built on an older copy
    // of the file would drop keys, so the count below must be exactly 80.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kWrites; ++i) {
                EXPECT_EQ(WriteIniString(Path(), L"S", L"k" + std::to_wstring(t) + L"_" + std::to_wstring(i), L"v"), 0);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // 100000 is large enough that every written line fits in the list.
    EXPECT_EQ(ReadIniSection(Path(), L"S", 100000).size(), static_cast<size_t>(kThreads * kWrites));
}

}  // namespace

namespace {

// A fixture of its own name that reuses the temporary folder setup of IniFileTest.
class IniSpecialFileTest : public IniFileTest {};

}  // namespace

// Something other than a small regular file where a settings file belongs
// reads as unreadable (the defaults), is never replaced, and never blocks,
// throws or eats memory.
TEST_F(IniSpecialFileTest, FoldersFifosDevicesAndHugeFilesReadAsDefaults) {
    const fs::path folder = dir_ / "folder.ini";
    fs::create_directories(folder);
    const fs::path fifo = dir_ / "fifo.ini";
    // A FIFO with no writer would block a plain open for reading until a writer arrives.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir_ / "zero.ini";
    // A link to /dev/zero gives bytes without end.
    fs::create_symlink("/dev/zero", zero);
    const fs::path huge = dir_ / "huge.ini";
    {
        std::ofstream out(huge, std::ios::binary);
        // The 10-byte head plus (1 << 20) + 1 filler bytes makes a file over 1 MiB, which must
        // read as missing even though its key comes first.
        out << "[S]\nk=big\n" << std::string((1 << 20) + 1, ';');
    }
    const fs::path justFits = dir_ / "fits.ini";
    {
        std::ofstream out(justFits, std::ios::binary);
        const std::string head = "[S]\nk=fits\n";
        // The head plus the filler is exactly 1 << 20 bytes, and this file must still be read, so
        // a file of exactly 1 MiB is within the limit.
        out << head << std::string((1 << 20) - head.size(), ';');
    }
    for (const fs::path& path : {folder, fifo, zero, huge}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(ReadIniString(path.wstring(), L"S", L"k", L"default", 100), L"default");
        EXPECT_TRUE(ReadIniSection(path.wstring(), L"S", 1000).empty());
        EXPECT_EQ(WriteIniString(path.wstring(), L"S", L"k", L"v"), -1);
    }
    // The refused writes left each special file as it was: the folder and the FIFO keep their type
    // and the huge file keeps its size.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(fs::file_size(huge), 10u + (1u << 20) + 1);
    EXPECT_EQ(ReadIniString(justFits.wstring(), L"S", L"k", L"default", 100), L"fits");
}

TEST_F(IniFileTest, SeveralKeysGoInOneReplaceThroughALinkAndLeaveNoTemporaryFile) {
    const fs::path real = dir_ / "real.ini";
    {
        std::ofstream out(real, std::ios::binary);
        out << "; kept\n[S]\na=old\nb=old\n[T]\nx=1\n";
    }
    fs::create_symlink("real.ini", path_);  // relative, as users make them
    // One call sets an existing key, clears another to an empty value and adds a new key.
    ASSERT_EQ(WriteIniStrings(Path(), L"S", {{L"a", L"new"}, {L"b", L""}, {L"c", L"3"}}), 0);
    // The write reaches the link's target, and the link itself stays a link.
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(ReadIniString(real.wstring(), L"S", L"a", L"", 10), L"new");
    EXPECT_EQ(ReadIniString(real.wstring(), L"S", L"b", L"?", 10), L"");
    EXPECT_EQ(ReadIniString(real.wstring(), L"S", L"c", L"", 10), L"3");
    // Another section of the target file is untouched.
    EXPECT_EQ(ReadIniString(real.wstring(), L"T", L"x", L"", 10), L"1");
    // A refused entry refuses the whole write.
    EXPECT_EQ(WriteIniStrings(Path(), L"S", {{L"a", L"newer"}, {L"b", L"two\nlines"}}), -1);
    // After the refused call, the key still has the value from the successful write.
    EXPECT_EQ(ReadIniString(Path(), L"S", L"a", L"", 10), L"new");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u);  // the link and its file, no temporary file
}

// Each round forks a child that rewrites a, b and c to the same number in an endless loop and
// kills it after 500 µs plus 397 µs per round. If all three keys still agree, each write replaced
// the file as a whole.
TEST_F(IniFileTest, AKilledWriterLeavesTheOldOrTheNewKeysAndNoTemporaryFile) {
    Write("[S]\na=0\nb=0\nc=0\n");
    for (int round = 0; round < 20; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 1;; ++i) {
                const std::wstring v = std::to_wstring(i);
                static_cast<void>(WriteIniStrings(Path(), L"S", {{L"a", v}, {L"b", v}, {L"c", v}}));  // killed midway
            }
        }
        // The growing delay spreads the kill over different moments of a write.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 397 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::wstring a = ReadIniString(Path(), L"S", L"a", L"", 20);
        EXPECT_EQ(ReadIniString(Path(), L"S", L"b", L"", 20), a) << round;
        EXPECT_EQ(ReadIniString(Path(), L"S", L"c", L"", 20), a) << round;
    }
    // Whatever a killed writer left is gone after the next write.
    ASSERT_EQ(WriteIniStrings(Path(), L"S", {{L"a", L"x"}}), 0);
    // After a completed write, only the settings file may remain in the folder.
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path(), path_) << "left behind: " << entry.path();
    }
}
