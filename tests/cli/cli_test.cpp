/*
 * Drives fennickctl through RunCli inside the test process: RunFennickctl gives it string streams,
 * an environment lookup over a map and a fixed answer to whether input is a terminal, then returns
 * the exit code and both outputs. Tests that read or write the journal or the inventory first
 * create a CDataHome, which points XDG_DATA_HOME at a fresh folder, so the CJournal and CInventory
 * the test opens write where the fennickctl under test reads.
 * NoUsableAdapterFailsTheCommandWithTheNotice swaps the capture library of the shared
 * CMacProtoControl instance and sets it back to null at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "cli_app.h"
#include "controller/records/inventory.h"
#include "controller/records/journal.h"
#include "controller/commands/device_commands.h"
#include "credentials.h"
#include "device_finder.h"
#include "device_json.h"
#include "shell/capture_rights.h"
#include "transport/frame_port.h"
#include "transport/mac_proto_control.h"

namespace {

// Runs fennickctl in-process with the given arguments, input and environment.
struct CliRun {
    // The value RunCli returned.
    int code;
    std::string out;
    std::string err;
};

// args is taken by value so that "fennickctl" can be put first as argv[0]; the argv pointers point
// into it and stay valid until RunCli returns.
CliRun RunFennickctl(std::vector<std::string> args, const std::string& input = "",
                     std::map<std::string, std::string> env = {}, bool terminal = false) {
    args.insert(args.begin(), "fennickctl");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    std::istringstream in(input);
    // The lookup answers from `env` alone, and terminal is copied into the predicate, so every
    // call gets the same answer.
    CliIo io{out, err, in,
             [&](const std::string& name) -> std::optional<std::string> {
                 const auto found = env.find(name);
                 if (found == env.end()) return std::nullopt;
                 return found->second;
             },
             [terminal] { return terminal; }};
    const int code = RunCli(static_cast<int>(argv.size()), argv.data(), io);
    return {code, out.str(), err.str()};
}

// A data folder of the test's own for the journal and the inventory
// (XDG_DATA_HOME), put back and removed when the test ends, whatever its end.
class CDataHome {
public:
    // mkdtemp replaces the XXXXXX of `pattern` in place, so m_path gets the folder's real name; on
    // failure m_made stays false and the tests stop at ASSERT_TRUE(home.Made()).
    explicit CDataHome(const std::string& name) {
        std::string pattern = "/tmp/fennick-cli-" + name + "-XXXXXX";
        m_made = mkdtemp(pattern.data()) != nullptr;
        m_path = pattern;
        // An earlier XDG_DATA_HOME is kept so the destructor can put it back; when there was none,
        // the destructor unsets it again.
        if (const char* saved = getenv("XDG_DATA_HOME")) m_saved = saved;
        setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    }
    ~CDataHome() {
        if (m_saved) {
            setenv("XDG_DATA_HOME", m_saved->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        // Only a folder that mkdtemp actually made is removed.
        if (m_made) std::filesystem::remove_all(m_path);
    }
    CDataHome(const CDataHome&) = delete;
    CDataHome& operator=(const CDataHome&) = delete;
    bool Made() const { return m_made; }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
    std::optional<std::string> m_saved;
    bool m_made = false;
};

// One complete discovery of the devices on veth0, `after` the inventory tests' start.
void RecordRound(CInventory& inventory, std::chrono::hours after, std::vector<DEVICE_ITEM_T> devices) {
    INVENTORY_ROUND_T r;
    // Each round's time is the base time plus `after`, so hours(48) puts a round two days after
    // the first one.
    r.time = *ParseInventoryTime("2026-12-01T08:00:00Z") + after;
    r.adapters = {"veth0"};
    r.complete = true;
    // The device list is handed over as a shared_ptr to a const vector.
    r.devices = std::make_shared<const std::vector<DEVICE_ITEM_T>>(std::move(devices));
    inventory.RecordRound(std::move(r));
}

}  // namespace

TEST(CliTest, VersionNeedsNoSubcommand) {
    const CliRun run = RunFennickctl({"--version"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, std::string("fennickctl ") + FENNICK_VERSION_TEXT + "\n");
}

// Every case must exit with 2 and put its message on standard error. An empty message matches any
// error text, because find("") is always 0, so those cases check only the exit code.
TEST(CliTest, BadUsageExitsWithTwoBeforeTouchingTheNetwork) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "A subcommand is required"},
        {{"frobnicate"}, ""},
        {{"show"}, "DEVICE is required"},
        {{"set", "02AA00000001", "--user", "admin"}, "exactly one of --dhcp and --static"},
        {{"set", "02AA00000001", "--user", "admin", "--dhcp", "--static"}, "excludes"},
        {{"set", "02AA00000001", "--user", "admin", "--static", "--ip", "192.0.2.5"}, "--static needs"},
        {{"set", "02AA00000001", "--dhcp"}, "--user is required"},
        {{"set", "02AA00000001", "--user", "a", "--static", "--ip", "192.0.2.300", "--gateway", "192.0.2.1", "--mask",
          "255.255.255.0", "--dns1", "192.0.2.1"},
         "Invalid IP Address."},
        {{"set", "02AA00000001", "--user", "a", "--static", "--ip", "192.0.2.3", "--gateway", "192.0.2.1", "--mask",
          "255.255.255.0", "--dns1", "192.0.2.1", "--dns2", "1.2.3"},
         "Invalid Secondary DNS."},
        {{"static-ip"}, "name the devices, or give --all"},
        {{"static-ip", "--all", "02AA00000001"}, "name the devices, or give --all"},
        {{"discover", "--seconds", "0"}, ""},
        {{"discover", "--seconds", "nan"}, "--seconds"},
        {{"discover", "--seconds", "inf"}, "--seconds"},
        {{"discover", "--seconds", "3s"}, "--seconds"},
        {{"discover", "--interface", ""}, "--interface"},
        {{"show", "door-1"}, "DEVICE must be a MAC address"},
        {{"show", "02AA0000000"}, "DEVICE must be a MAC address"},
        {{"show", "02:AA-00:00:00:01"}, "DEVICE must be a MAC address"},
        {{"show", "192.0.2.256"}, "DEVICE must be a MAC address"},
        {{"reboot", "192.0.2", "--user", "admin"}, "DEVICE must be a MAC address"},
        {{"reboot", "02AA00000001", "--user", "admin", "--wait", "0"}, "--wait"},
        {{"static-ip", "02AA00000001", "x"}, "DEVICE must be a MAC address"},
        {{"watch", "--factory-address", "192.168.1.0100"}, "--factory-address"},
        {{"watch", "--factory-address", "192.168.1.100", "--factory-address", "door"}, "--factory-address"},
        {{"watch", "--round-seconds", "nan"}, "--round-seconds"},
        {{"watch", "--round-seconds", "0.1"}, "--round-seconds"},
        {{"watch", "--missing-after", "0"}, "--missing-after"},
        {{"watch", "--seconds", "3"}, "--seconds"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunFennickctl(c.args);
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // --help is not a usage error: it exits with 0 and lists static-ip.
    const CliRun help = RunFennickctl({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("static-ip"), std::string::npos);
}

// Credentials that would reach a device empty or shortened are refused before
// anything is sent; so is a changing command nobody confirmed.
TEST(CliTest, BadCredentialsAndUnconfirmedCommandsSendNothing) {
    // Each is built to be 64 characters long, the user directly and the password as long63 plus
    // one more character; the last line shows 63 for each is accepted.
    const std::string long64(64, 'u');
    const std::string long63(63, 'p');
    // input is the whole of standard input with the password line first, terminal says whether
    // input counts as a terminal, and code is the exit code the case expects.
    struct Case {
        std::vector<std::string> args;
        std::string input;
        bool terminal;
        int code;
        const char* message;
    } cases[] = {
        {{"reboot", "02AA00000001", "--user", long64, "--password-stdin", "--yes"}, "pw\n", false, 2, "too long"},
        {{"reboot", "02AA00000001", "--user", "admin", "--password-stdin", "--yes"},
         long63 + "p\n",
         false,
         2,
         "too long"},
        {{"reboot", "02AA00000001", "--user", "admin", "--password-stdin", "--yes"},
         std::string("ab\0cd\n", 6),
         false,
         2,
         "NUL"},
        {{"reset", "02AA00000001", "--user", "", "--password-stdin", "--yes"}, "pw\n", false, 2, "can not be empty"},
        {{"set", "02AA00000001", "--dhcp", "--user", "admin", "--password-stdin", "--yes"},
         "\n",
         false,
         2,
         "can not be empty"},
        // Without a terminal nothing is assumed; on one, anything but yes stops.
        {{"reboot", "02AA00000001", "--user", "admin", "--password-stdin"}, "pw\nyes\n", false, 2, "--yes"},
        {{"set", "02AA00000001", "--dhcp", "--user", "admin", "--password-stdin"}, "pw\n", false, 2, "--yes"},
        {{"reset", "02AA00000001", "--user", "admin", "--password-stdin"}, "pw\nno\n", true, 1, "not confirmed"},
        {{"set", "02AA00000001", "--dhcp", "--user", "admin", "--password-stdin"}, "pw\n", true, 1, "not confirmed"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunFennickctl(c.args, c.input, {}, c.terminal);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Refused before the session: no capture rights check, no discovery.
        EXPECT_EQ(run.err.find("answered discovery"), std::string::npos) << run.err;
    }
    // The questions are the device view's.
    const CliRun reset =
        RunFennickctl({"reset", "02AA00000001", "--user", "admin", "--password-stdin"}, "pw\nn\n", {}, true);
    // On a terminal, the answer "n" stops the command after the question is asked on standard
    // error.
    EXPECT_NE(reset.err.find("Are you sure you want to reset this device? [y/N]"), std::string::npos) << reset.err;
    const CliRun set =
        RunFennickctl({"set", "02AA00000001", "--dhcp", "--user", "admin", "--password-stdin"}, "pw\n", {}, true);
    EXPECT_NE(set.err.find("Are you sure you want to update this device? [y/N]"), std::string::npos) << set.err;
    // The longest user name and password, 63 characters each, give no error text.
    EXPECT_EQ(CheckCredentials(std::wstring(63, L'u'), std::wstring(63, L'p')), L"");
}

TEST(CliTest, DeviceTextsReachTheTerminalWithControlCharactersEscaped) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Room 101", "Room 101"},
        {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"a\r\nb\tc\x7f", "a\\x0D\\x0Ab\\x09c\\x7F"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xc2\x9b"
         "31m",
         "\\u009B31m"},  // C1 control sequence introducer
        {"abc\xe2\x80\xae"
         "evil",
         "abc\\u202Eevil"},  // right-to-left override
        // Zero-width characters hide text or make two rooms look alike.
        {"9\xe2\x80\x8b-1602", "9\\u200B-1602"},
        {"\xe2\x80\x8c\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f", "\\u200C\\u200D\\u200E\\u200F"},
        {"\xe2\x81\xa0x\xef\xbb\xbf", "\\u2060x\\uFEFF"},
        // Bidirectional embeddings, isolates and the Arabic letter mark reorder what follows.
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9\xd8\x9c", "\\u2066\\u2067\\u2068\\u2069\\u061C"},
        {"line\xe2\x80\xa8next", "line\\u2028next"},
        {"Geb\xc3\xa4ude \xe5\x8c\x97 \xf0\x9f\x9a\xaa", "Geb\xc3\xa4ude \xe5\x8c\x97 \xf0\x9f\x9a\xaa"},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
    std::ostringstream table;
    // PrintTable passes its cells through the same escaping; the header comes out unchanged.
    PrintTable(table, {"ROOM"}, {{"\x1b[2J"}});
    EXPECT_EQ(table.str(), "ROOM\n\\x1B[2J\n");

    // In JSON the same characters become \u escapes: the value a reader gets is unchanged.
    const nlohmann::json device = {{"room",
                                    "a\xe2\x80\xae"
                                    "b\xe2\x80\x8b\x1b\x7f\xc2\x85"},
                                   {"model", "Geb\xc3\xa4ude"}};
    const std::string text = JsonText(device);
    EXPECT_EQ(text, "{\n  \"model\": \"Geb\xc3\xa4ude\",\n  \"room\": \"a\\u202Eb\\u200B\\u001b\\u007F\\u0085\"\n}");
    // The escapes change only the text: parsing it gives back the same values.
    EXPECT_EQ(nlohmann::json::parse(text), device);
    // Text that is not UTF-8 (a file name, an adapter's description) is replaced, not thrown over.
    EXPECT_EQ(JsonText(nlohmann::json{{"plan", "a\xff.csv"}}), "{\n  \"plan\": \"a\xef\xbf\xbd.csv\"\n}");
}

namespace {

// Standard output on a full disk: every write fails.
class CFullBuffer : public std::streambuf {
protected:
    // Both ways of writing fail, overflow for single characters and xsputn by reporting nothing
    // written, so the ostream sets badbit on its first write.
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

}  // namespace

// A capture library that does not answer: the core cannot start.
class CMissingLibrary : public CCaptureLibrary {
public:
    // A failing Load leaves the core unable to start; the other two members return failures in
    // case they are called.
    bool Load() override { return false; }
    int ListDevices(std::vector<CAPTURE_DEVICE_T>&, std::wstring&) override { return -1; }
    OpenResult Open(const CAPTURE_DEVICE_T&, std::unique_ptr<CFramePort>&, std::wstring&) override {
        return OpenResult::OpenFailed;
    }
};

// A core that cannot start fails every command that needs the network with
// the core's own notice, never with success, and the program goes on to the
// next command (it is not ended under it).
TEST(CliTest, NoUsableAdapterFailsTheCommandWithTheNotice) {
    if (!HasCaptureRights()) GTEST_SKIP() << "the rights check answers first without capture rights";
    CMissingLibrary library;
    // The library is swapped on the process-wide instance. Every check below is an EXPECT, so the
    // reset at the end is always reached.
    CMacProtoControl::GetInstance()->SetCaptureLibrary(&library);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"discover", "--seconds", "1"}, {"discover", "--json"}, {"show", "02AA00000001"}}) {
        const CliRun run = RunFennickctl(args);
        EXPECT_EQ(run.code, 1) << args[0];
        EXPECT_EQ(run.out, "") << args[0];
        EXPECT_NE(run.err.find("Fennick: No network adapter detected, please install npcap firstly.\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("check --interface, "), std::string::npos) << run.err;
    }
    CMacProtoControl::GetInstance()->SetCaptureLibrary(nullptr);
}

// A command whose output did not arrive fails, whatever it did, with a
// message on standard error (the process-level cases are in the lab tests).
TEST(CliTest, OutputThatCannotBeWrittenFailsEveryCommand) {
    // Commands that print without any network traffic; each must exit with 1 when what it prints
    // cannot arrive.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"--help"}, {"adapters"}, {"adapters", "--json"}, {"plan", "--help"}}) {
        std::vector<const char*> argv = {"fennickctl"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        CFullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        std::istringstream in;
        // A null terminal predicate: none of these commands asks a question.
        CliIo io{out, err, in, [](const std::string&) { return std::nullopt; }, nullptr};
        EXPECT_EQ(RunCli(static_cast<int>(argv.size()), argv.data(), io), 1) << args[0];
        EXPECT_EQ(err.str(), "fennickctl: writing to standard output failed: the output is incomplete\n") << args[0];
    }
}

TEST(CliTest, PasswordComesFromStandardInputOrTheEnvironmentOnly) {
    std::ostringstream out, err;
    // The password line ends in CRLF, and the \r is dropped from the password.
    std::istringstream in("s3cret\r\nyes\n");
    std::map<std::string, std::string> env = {{"FENNICK_PASSWORD", "fromenv"}};
    CliIo io{out, err, in,
             [&](const std::string& name) -> std::optional<std::string> {
                 const auto found = env.find(name);
                 return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
             },
             nullptr};
    // true reads the password from standard input, one line of it.
    auto fromStdin = ReadCredentials(io, "admin", true);
    ASSERT_TRUE(fromStdin);
    EXPECT_EQ(fromStdin->password, L"s3cret");
    EXPECT_EQ(io.ReadLine(), "yes");  // the line after the password is left for a confirmation
    // false takes the password from FENNICK_PASSWORD through io's lookup.
    auto fromEnv = ReadCredentials(io, "admin", false);
    ASSERT_TRUE(fromEnv);
    EXPECT_EQ(fromEnv->password, L"fromenv");
    // The lambda holds env by reference, so clearing the map empties the environment that
    // ReadCredentials sees.
    env.clear();
    EXPECT_FALSE(ReadCredentials(io, "admin", false));
    EXPECT_FALSE(ReadCredentials(io, "admin", true));  // input exhausted
    // The failed lookups name FENNICK_PASSWORD on standard error.
    EXPECT_NE(err.str().find("FENNICK_PASSWORD"), std::string::npos);
}

TEST(CliTest, DevicesAreNamedByIpOrMacAndSortedByAddress) {
    // The first three fields are the IP and then the MAC twice.
    const DEVICE_ITEM_T device{L"198.51.100.7", L"02AA0000000B", L"02AA0000000B", L"", L"", L""};
    // A MAC matches in any letter case, bare or with colons or dashes throughout.
    for (const char* name :
         {"198.51.100.7", "02AA0000000B", "02aa0000000b", "02:aa:00:00:00:0b", "02-AA-00-00-00-0B"}) {
        EXPECT_TRUE(MatchesDevice(device, name)) << name;
    }
    // An IP matches only whole, not as the prefix of a longer one; empty text and a lone colon
    // match nothing.
    for (const char* name : {"198.51.100.70", "02AA0000000C", "", ":"})
        EXPECT_FALSE(MatchesDevice(device, name)) << name;

    std::vector<DEVICE_ITEM_T> list;
    for (const wchar_t* ip : {L"192.0.2.10", L"bad", L"192.0.2.9", L"10.0.0.200", L"192.0.2.100"}) {
        list.emplace_back();
        list.back().IP = ip;
    }
    // SortByIp orders the addresses by number, not as text, so a last octet of 9 comes before 10
    // and 100, and a value that is no address goes last.
    SortByIp(list);
    std::vector<std::wstring> order;
    for (const auto& d : list) order.push_back(d.IP);
    EXPECT_EQ(order, (std::vector<std::wstring>{L"10.0.0.200", L"192.0.2.9", L"192.0.2.10", L"192.0.2.100", L"bad"}));
}

// The device list is written one device at a time; the text is exactly what
// the whole tree's dump(2) writes, bare and inside the object with the counts.
TEST(CliTest, StreamedDeviceListIsTheSameTextAsTheWholeDump) {
    const DEVICE_ITEM_T plain{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DoorUnit", L"1-1-101", L"110.2.3"};
    // odd has empty fields, quotes, a backslash, non-ASCII letters, a control character and a tab,
    // and each of these must be escaped just as dump does it.
    const DEVICE_ITEM_T odd{L"", L"02AA00000002", L"", L"Gate \"B\"\\", L"\u00e9\u4e2d\x01\ttab", L""};
    // The lists cover no device, one device, and several devices with a repeat.
    const std::vector<std::vector<DEVICE_ITEM_T>> lists = {{}, {plain}, {plain, odd, plain}};
    for (const auto& devices : lists) {
        nlohmann::json array = nlohmann::json::array();
        for (const DEVICE_ITEM_T& device : devices) array.push_back(DeviceToJson(device));

        std::ostringstream bare;
        // The last argument is the indent level the list starts at: 0 when it stands alone, 1 when
        // it is the value of a key in an object, whose text must then match the whole object's
        // dump(2).
        WriteDeviceListJson(bare, devices, 0);
        EXPECT_EQ(bare.str(), array.dump(2)) << devices.size() << " devices";

        std::ostringstream nested;
        nested << "{\n  \"devices\": ";
        WriteDeviceListJson(nested, devices, 1);
        nested << "\n}";
        EXPECT_EQ(nested.str(), nlohmann::json({{"devices", array}}).dump(2)) << devices.size() << " devices";
    }
}

// The journal's runs and devices as fennickctl journal lists them, and the
// refusals of journal and revert that come before any traffic.
TEST(CliTest, JournalListsRunsAndTheirDevices) {
    const CDataHome home("journal");
    ASSERT_TRUE(home.Made());
    const char* folder = home.Path();

    int64_t run = 0;
    {
        CJournal journal;
        // Open returns an empty text on success; DefaultPath lies under XDG_DATA_HOME, as the next
        // line checks.
        ASSERT_EQ(journal.Open(CJournal::DefaultPath()), "");
        EXPECT_EQ(journal.Path(), std::string(folder) + "/fennick/journal.db");
        run = journal.BeginRun("static-ip", "fennickctl", "veth0");
        JOURNAL_CHANGE_T change;
        change.run = run;
        change.mac = "02AA00000001";
        change.room = "1-1-101";
        change.ip = "192.0.2.10";
        NETWORK_SETTINGS_T before;
        before.typeValue = L"0";
        before.values[FIELD_IP] = L"192.0.2.10";
        NETWORK_SETTINGS_T sent = before;
        sent.typeValue = L"2";
        sent.values[FIELD_MASK] = L"255.255.255.0";
        change.before = before;
        change.sent = sent;
        // The same change given twice gives two records, each with its own id.
        const auto ids = journal.RecordChanges({change, change});
        ASSERT_EQ(ids.size(), 2u);
        journal.CompleteChange(ids[0], RESULT_SUCCESS);
        // The second stays pending: its program died before the result.
    }

    const CliRun list = RunFennickctl({"journal"});
    EXPECT_EQ(list.code, 0) << list.err;
    // The run's line holds the kind, the tool, a number and the adapter, then four counts over its
    // two changes and "unfinished", since FinishRun was never called.
    EXPECT_TRUE(std::regex_search(
        list.out, std::regex(std::to_string(run) + " .* static-ip +fennickctl \\d+ +veth0 +2 +1 +0 +1 +unfinished")))
        << list.out;

    const CliRun one = RunFennickctl({"journal", "--run", std::to_string(run), "--json"});
    ASSERT_EQ(one.code, 0) << one.err;
    const nlohmann::json json = nlohmann::json::parse(one.out);
    EXPECT_EQ(json["kind"], "static-ip");
    // FinishRun was not called, so "finished" is null.
    EXPECT_TRUE(json["finished"].is_null());
    ASSERT_EQ(json["changes"].size(), 2u);
    // typeValue "0" shows as dhcp and "2" as static; the mask set only in `sent` appears only
    // there.
    EXPECT_EQ(json["changes"][0]["before"]["mode"], "dhcp");
    EXPECT_EQ(json["changes"][0]["sent"]["mode"], "static");
    EXPECT_EQ(json["changes"][0]["sent"]["mask"], "255.255.255.0");
    EXPECT_EQ(json["changes"][0]["result"], "success");
    EXPECT_EQ(json["changes"][1]["result"], "pending");

    const CliRun text = RunFennickctl({"journal", "--run", std::to_string(run)});
    // The text view shows the mode before, and the mode, address and mask that were sent.
    EXPECT_NE(text.out.find("dhcp  "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("static 192.0.2.10/255.255.255.0"), std::string::npos) << text.out;

    // An unknown run is a failure (EXIT_FAILED), while a run number that is zero, missing or not a
    // number is a usage error (EXIT_USAGE).
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"journal", "--run", "999"}, EXIT_FAILED, "no run 999 in the journal"},
        {{"revert", "999"}, EXIT_FAILED, "no run 999 in the journal"},
        {{"journal", "--run", "0"}, EXIT_USAGE, "--run"},
        {{"revert"}, EXIT_USAGE, "RUN is required"},
        {{"revert", "x"}, EXIT_USAGE, "RUN"},
    };
    for (const Case& c : cases) {
        const CliRun refused = RunFennickctl(c.args);
        EXPECT_EQ(refused.code, c.code) << c.args.back();
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
}

namespace {

std::string ReadSourceFile(const std::string& relative) {
    // A file that cannot be opened yields empty text, which the manual test's ASSERT_FALSE checks
    // catch.
    std::ifstream file(std::string(FENNICK_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The long options of one help text ("--seconds", ...), --help aside.
std::set<std::string> LongOptions(const std::string& help) {
    std::set<std::string> options;
    // A long option is two dashes, a lowercase letter or digit, then more letters, digits and
    // dashes.
    const std::regex option("--[a-z0-9][a-z0-9-]*");
    for (std::sregex_iterator it(help.begin(), help.end(), option), end; it != end; ++it) {
        if (it->str() != "--help") options.insert(it->str());
    }
    return options;
}

}  // namespace

// The manual page and the shell completion that ship in the package name
// every subcommand and every option the program takes.
TEST(CliTest, ManualAndCompletionCoverEveryCommandAndOption) {
    const CliRun help = RunFennickctl({"--help"});
    ASSERT_EQ(help.code, 0);
    std::vector<std::string> commands;
    // Subcommand names are taken from the lines after "Subcommands:" that start with two spaces, a
    // lowercase name and a space.
    const size_t listed = help.out.find("Subcommands:");
    ASSERT_NE(listed, std::string::npos);
    std::istringstream lines(help.out.substr(listed));
    for (std::string line; std::getline(lines, line);) {
        std::smatch name;
        if (std::regex_match(line, name, std::regex("  ([a-z-]+) .*"))) commands.push_back(name[1]);
    }
    // At least nine names are required, so a help layout that this parsing no longer reads fails
    // here instead of checking nothing.
    ASSERT_GE(commands.size(), 9u);

    // The page escapes its dashes ("\-\-no\-arp\-probe").
    std::string manual = ReadSourceFile("packaging/fennickctl.1");
    // Each \- becomes a plain dash, so options can be searched for as they are typed.
    manual = std::regex_replace(manual, std::regex(R"(\\-)"), "-");
    const std::string completion = ReadSourceFile("packaging/fennickctl.bash-completion");
    ASSERT_FALSE(manual.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& command : commands) {
        EXPECT_NE(manual.find(command), std::string::npos) << "manual lacks " << command;
        // The completion must hold each name after a space, as in a word list.
        EXPECT_NE(completion.find(" " + command), std::string::npos) << "completion lacks " << command;
        const CliRun commandHelp = RunFennickctl({command, "--help"});
        ASSERT_EQ(commandHelp.code, 0) << command;
        // Every long option in each subcommand's own help must appear in both files; the search is
        // for the text anywhere in the file, not per subcommand.
        for (const std::string& option : LongOptions(commandHelp.out)) {
            EXPECT_NE(manual.find(option), std::string::npos) << "manual lacks " << command << " " << option;
            EXPECT_NE(completion.find(option), std::string::npos) << "completion lacks " << command << " " << option;
        }
    }
}

// fennickctl inventory over a database with a known history: every device
// with its first and last seen, --missing, --changed-since, --json; the import
// of a list the main window exported, and a malformed NetBox export refused
// with its line and nothing of it imported.
TEST(CliTest, InventoryListsFiltersAndImports) {
    const CDataHome home("inventory");
    ASSERT_TRUE(home.Made());
    const char* folder = home.Path();
    {
        CInventory inventory;
        ASSERT_EQ(inventory.Open(), "");
        const auto round = [&](std::chrono::hours after, std::vector<DEVICE_ITEM_T> devices) {
            RecordRound(inventory, after, std::move(devices));
        };
        const DEVICE_ITEM_T a{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DS-1", L"1-1-101", L"V1"};
        const DEVICE_ITEM_T b{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"DS-1", L"1-1-102", L"V1"};
        DEVICE_ITEM_T aMoved = a;
        aMoved.IP = L"192.0.2.50";
        // The first round hears both devices.
        round(std::chrono::hours(0), {a, b});
        // Two days later a moved, and b unheard in three rounds in a row: missing.
        for (int unheard = 0; unheard < MISSING_AFTER_ROUNDS; ++unheard) round(std::chrono::hours(48), {aMoved});
    }

    const CliRun all = RunFennickctl({"inventory"});
    ASSERT_EQ(all.code, 0) << all.err;
    // a is listed present at its new address, first seen at the first round and last seen at the
    // later rounds.
    EXPECT_TRUE(
        std::regex_search(all.out, std::regex("02AA00000001 +192\\.0\\.2\\.50 +DS-1 +1-1-101 +V1 +"
                                              "2026-12-01T08:00:00\\.000Z +2026-12-03T08:00:00\\.000Z +present")))
        << all.out;
    // b keeps the first round's time as its last seen and is listed as missing.
    EXPECT_TRUE(std::regex_search(all.out, std::regex("02AA00000002 .* 2026-12-01T08:00:00\\.000Z +missing")))
        << all.out;
    EXPECT_NE(all.out.find("2 devices, 1 missing"), std::string::npos) << all.out;

    const CliRun gone = RunFennickctl({"inventory", "--missing", "--json"});
    ASSERT_EQ(gone.code, 0) << gone.err;
    const nlohmann::json missing = nlohmann::json::parse(gone.out);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0]["mac"], "02AA00000002");
    EXPECT_EQ(missing[0]["last_seen"], "2026-12-01T08:00:00.000Z");
    // b was heard, not imported, so "imported" is null.
    EXPECT_TRUE(missing[0]["imported"].is_null());

    // A day that falls between the rounds: both devices changed after it, a by its address and b
    // by going missing.
    const CliRun since = RunFennickctl({"inventory", "--changed-since", "2026-12-02", "--json"});
    ASSERT_EQ(since.code, 0) << since.err;
    const nlohmann::json changed = nlohmann::json::parse(since.out);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0]["changes"][0]["field"], "ip");
    EXPECT_EQ(changed[0]["changes"][0]["old"], "192.0.2.10");
    EXPECT_EQ(changed[1]["changes"][0]["new"], "missing");
    // A time after every round lists nothing; the time may be given without seconds.
    EXPECT_EQ(nlohmann::json::parse(RunFennickctl({"inventory", "--changed-since", "2026-12-04T00:00Z", "--json"}).out)
                  .size(),
              0u);

    const std::string data = std::string(FENNICK_SOURCE_DIR) + "/tests/cli/data/";
    // A CSV the main window exported adds its two devices.
    const CliRun imported = RunFennickctl({"inventory", "--import", data + "inventory_export.csv"});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_NE(imported.out.find("Imported 2 devices"), std::string::npos) << imported.out;
    const CliRun refused = RunFennickctl({"inventory", "--import", data + "inventory_malformed.csv"});
    EXPECT_EQ(refused.code, EXIT_FAILED);
    EXPECT_NE(refused.err.find("line 4: '02AA000000B' is no MAC address; nothing was imported"), std::string::npos)
        << refused.err;
    const nlohmann::json after = nlohmann::json::parse(RunFennickctl({"inventory", "--json"}).out);
    ASSERT_EQ(after.size(), 4u);  // two heard, two from the export, none of the refused file
    // The fourth entry comes from the export: it has no first_seen, only an import time.
    EXPECT_EQ(after[3]["room"], "=1-2-102");
    EXPECT_TRUE(after[3]["first_seen"].is_null());
    EXPECT_FALSE(after[3]["imported"].is_null());

    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"inventory", "--changed-since", "yesterday"}, EXIT_USAGE, "neither a UTC time"},
        {{"inventory", "--changed-since", "2026-02-30"}, EXIT_USAGE, "neither a UTC time"},
        {{"inventory", "--import", data + "inventory_export.csv", "--missing"}, EXIT_USAGE, "excludes"},
        {{"inventory", "--import", folder}, EXIT_FAILED, "is not a regular file; nothing was imported"},
    };
    for (const Case& c : cases) {
        const CliRun bad = RunFennickctl(c.args);
        EXPECT_EQ(bad.code, c.code) << c.args.back();
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

// fennickctl export of a journal run: the devices whose settings it set,
// each format as a whole file, and the refusals that come before any work.
TEST(CliTest, ExportWritesTheDevicesARunSet) {
    const CDataHome home("export");
    ASSERT_TRUE(home.Made());
    const char* folder = home.Path();

    int64_t run = 0;
    {
        CJournal journal;
        ASSERT_EQ(journal.Open(CJournal::DefaultPath()), "");
        run = journal.BeginRun("apply", "fennickctl", "veth0");
        std::vector<JOURNAL_CHANGE_T> changes;
        // The third room repeats the first, and the second holds an escape sequence, for the
        // naming and escaping checks below.
        const char* rooms[] = {"9-101", "Tür \x1B[31m", "9-101"};
        for (int i = 0; i < 3; ++i) {
            JOURNAL_CHANGE_T change;
            change.run = run;
            change.position = i;
            // mac and workMac are both "02AA0000000" followed by the position plus one, so
            // positions 0 to 2 give the MACs ending in 01 to 03.
            change.mac = change.workMac = "02AA0000000" + std::to_string(i + 1);
            change.model = "DS-1";
            change.room = rooms[i];
            // change.ip differs from the address sent; the export uses the sent address, which
            // ends in .10 for position 0 and .12 for position 2.
            change.ip = "192.0.2.20" + std::to_string(i);
            NETWORK_SETTINGS_T sent;
            sent.typeValue = TYPE_STATIC;
            sent.values[FIELD_IP] = L"192.0.2.1" + std::to_wstring(i);
            sent.values[FIELD_MASK] = L"255.255.255.0";
            sent.values[FIELD_GATEWAY] = L"192.0.2.1";
            change.sent = sent;
            changes.push_back(change);
        }
        const auto ids = journal.RecordChanges(changes);
        ASSERT_EQ(ids.size(), 3u);
        journal.CompleteChange(ids[0], RESULT_SUCCESS);
        // Only the second change fails, and it carries a reason.
        journal.CompleteChange(ids[1], RESULT_FAILED, "no answer");
        journal.CompleteChange(ids[2], RESULT_SUCCESS);
        journal.FinishRun(run);
    }
    const std::string runText = std::to_string(run);

    const CliRun dnsmasq = RunFennickctl({"export", "--format", "dnsmasq", "--run", runText});
    EXPECT_EQ(dnsmasq.code, 0) << dnsmasq.err;
    // Only the two successful changes are exported. MACs are written in lower case with colons,
    // and the repeated room gets "-2" appended as the second host's name.
    EXPECT_EQ(dnsmasq.out,
              "dhcp-host=02:aa:00:00:00:01,192.0.2.10,9-101\n"
              "dhcp-host=02:aa:00:00:00:03,192.0.2.12,9-101-2\n");
    // The device whose change failed is named, its room escaped for the terminal.
    EXPECT_EQ(dnsmasq.err,
              "fennickctl: skipped: device 02AA00000002 (room Tür \\x1B[31m): its change failed, so "
              "the run set no address on it\n");

    const std::string file = std::string(folder) + "/site.html";
    // With -o the report goes to the file, standard output stays empty and a summary goes to
    // standard error; the site name is HTML-escaped in the title.
    const CliRun html = RunFennickctl({"export", "--format", "html", "--run", runText, "-o", file, "--site", "A&B"});
    EXPECT_EQ(html.code, 0) << html.err;
    EXPECT_EQ(html.out, "");
    EXPECT_NE(html.err.find("2 devices written to " + file + " (As-built report (HTML))"), std::string::npos)
        << html.err;
    std::ifstream in(file);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("<title>As-built report: A&amp;B</title>"), std::string::npos);
    EXPECT_NE(report.find("from run " + runText + " of the journal (apply, started "), std::string::npos);
    EXPECT_NE(report.find("<h3>Run " + runText + ": apply</h3>"), std::string::npos);
    // The failed change's reason appears in the report, even though only two devices are counted
    // as written.
    EXPECT_NE(report.find("<td>no answer</td>"), std::string::npos);

    // Among the refusals, writing with -o to a file that already exists fails without --force.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"export", "--format", "bind", "--run", runText}, EXIT_USAGE, "--format"},
        {{"export", "--run", runText}, EXIT_USAGE, "--format is required"},
        {{"export", "--format", "netbox", "--run", runText, "--site", "S"},
         EXIT_USAGE,
         "--format netbox needs --site and --manufacturer"},
        {{"export", "--format", "kea", "--run", "999"}, EXIT_FAILED, "no run 999 in the journal"},
        {{"export", "--format", "kea", "--run", runText, "-o", file}, EXIT_FAILED, "already exists"},
    };
    for (const Case& c : cases) {
        const CliRun refused = RunFennickctl(c.args);
        EXPECT_EQ(refused.code, c.code) << c.args[2];
        EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    }
    // --force replaces the existing HTML file, and the kea output begins as a JSON array.
    const CliRun forced = RunFennickctl({"export", "--format", "kea", "--run", runText, "-o", file, "--force"});
    EXPECT_EQ(forced.code, 0) << forced.err;
    std::ifstream kea(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kea)), std::istreambuf_iterator<char>()).substr(0, 2), "[\n");
}

// fennickctl export --inventory: every device the inventory knows, the one
// missing at the last discovery included, at the address it was last heard on.
TEST(CliTest, ExportOfTheInventoryListsMissingDevicesToo) {
    const CDataHome home("export-inventory");
    ASSERT_TRUE(home.Made());
    {
        CInventory inventory;
        ASSERT_EQ(inventory.Open(), "");
        const auto round = [&](std::chrono::hours after, std::vector<DEVICE_ITEM_T> devices) {
            RecordRound(inventory, after, std::move(devices));
        };
        const DEVICE_ITEM_T a{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DS-1", L"1-1-101", L"V1"};
        const DEVICE_ITEM_T b{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"DS-1", L"1-1-102", L"V1"};
        round(std::chrono::hours(0), {a, b});
        // An hour later only a is heard, so b is missing.
        round(std::chrono::hours(1), {a});  // b missing now
    }
    const CliRun run = RunFennickctl({"export", "--format", "dnsmasq", "--inventory"});
    EXPECT_EQ(run.code, 0) << run.err;
    // Both devices are written, b at the address of the round it was last heard in.
    EXPECT_NE(run.out.find("dhcp-host=02:aa:00:00:00:01,192.0.2.10,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("dhcp-host=02:aa:00:00:00:02,192.0.2.11,"), std::string::npos) << run.out;
    // --inventory and --run exclude each other.
    const CliRun both = RunFennickctl({"export", "--format", "kea", "--inventory", "--run", "1"});
    EXPECT_EQ(both.code, EXIT_USAGE);
    EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}
