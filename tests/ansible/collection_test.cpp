/*
 * Runs each module of the fennick.site collection through the `ansible` command on localhost and
 * checks what it reports. Each test first writes fennickctl's answers with Answer (a .out, .err
 * and .rc file per subcommand in m_fake), then calls Run. Run points the module at the script in
 * tests/ansible/data through the fennickctl option and FAKE_DIR, and reads back the task result
 * that the tree callback saves. Args then reads the argument lines recorded under calls/ for that
 * run. Answers stay in place across runs until Forget removes them or a new Answer for the same
 * subcommand replaces them.
 */
#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ansible/ansible_env.h"

// The collection as Ansible loads it: every module's documentation, and what
// each module makes of fennickctl's answers. A stand-in fennickctl
// (data/fake-fennickctl) records how it was called and answers with the
// output each case gives it; the modules run on localhost through `ansible`.

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

// The module names the documentation test walks; a module left out here has its documentation and
// options unchecked.
const char* const MODULES[] = {"facts", "static_ip", "plan", "revert", "export"};

// One device entry in the shape of fennickctl's batch JSON, dhcp before and static after at the
// same address. The room is built from the MAC's last character, so "02B695000001" gives "1-101".
Json Device(const std::string& mac, const std::string& result, const Json& changed) {
    const Json before = {
        {"mode", "dhcp"},         {"type", "0"},         {"ip", "192.0.2.10"}, {"mask", "255.255.255.0"},
        {"gateway", "192.0.2.1"}, {"dns1", "192.0.2.1"}, {"dns2", ""}};
    // after starts as a copy of before, so only mode and type differ; the diff test looks for the
    // new mode and for the address that stayed the same.
    Json after = before;
    after["mode"] = "static";
    after["type"] = "2";
    return {{"mac", mac},
            {"work_mac", mac},
            {"interface", "lan"},
            {"model", "Door Station D20"},
            {"room", "1-10" + mac.substr(11)},
            {"firmware", "1.0"},
            {"ip_before", "192.0.2.10"},
            {"ip_after", "192.0.2.10"},
            {"ip_confirmed", nullptr},
            {"result", result},
            {"reason", nullptr},
            {"changed", changed},
            {"before", before},
            {"after", after}};
}

// A whole batch answer with schema_version 1; `run` is a journal run number, or null for a dry run
// as in the check-mode test.
Json Batch(std::vector<Json> devices, const Json& run, bool dryRun = false) {
    return {{"schema_version", 1}, {"run", run}, {"dry_run", dryRun}, {"devices", devices}};
}

class CollectionTest : public ::testing::Test {
protected:
    // GTEST_SKIP here ends SetUp and skips the test body, so no test runs Ansible when
    // WhyNoAnsible found a program missing.
    void SetUp() override {
        const std::string why = WhyNoAnsible();
        if (!why.empty()) GTEST_SKIP() << why;
        // The answers live inside the test's Ansible folder, so the CAnsibleHome destructor
        // removes them together with it.
        m_fake = m_home.Dir() / "fake";
    }

    // fennickctl's answer to `command` for the next runs.
    void Answer(const std::string& command, const Json& out, int rc = 0, const std::string& err = "") {
        // Created here too, since a test may call Answer before any Forget.
        fs::create_directories(m_fake);
        // A null out gives an empty .out file, which the failure test uses for a fennickctl that
        // printed no JSON; any other value is written as indented JSON with a final newline.
        WriteText(m_fake / (command + ".out"), out.is_null() ? "" : out.dump(2) + "\n");
        WriteText(m_fake / (command + ".err"), err);
        WriteText(m_fake / (command + ".rc"), std::to_string(rc));
    }
    // Drops every earlier answer and recorded call, so the files of a previous case (an .err, for
    // instance) cannot leak into the next one.
    void Forget() {
        fs::remove_all(m_fake);
        fs::create_directories(m_fake);
    }

    // Runs the module on localhost; its result as Ansible reports it (-vvv,
    // so the saved result keeps its diff). The whole output of `ansible`
    // goes to `output` when given.
    Json Run(const std::string& module, Json args, const std::string& flags = "", std::string* output = nullptr) {
        // A test can name its own fennickctl, as the missing-program case does; otherwise the
        // module runs the script that answers from FAKE_DIR.
        if (!args.contains("fennickctl"))
            args["fennickctl"] = std::string(FENNICK_SOURCE_DIR) + "/tests/ansible/data/fake-fennickctl";
        const fs::path tree = m_home.Dir() / "tree";
        // Both are wiped first, so a run that saves no result or makes no call cannot be read with
        // the previous run's files.
        fs::remove_all(tree);
        fs::remove_all(m_fake / "calls");
        // The command runs from the Ansible folder under CAnsibleHome::Env, so HOME, the
        // collection path and Ansible's temporary files all stay inside it. The tree callback
        // writes each host's result as JSON to a file named after the host in `tree`. `flags`
        // comes last so a test can add --check or --diff.
        const ShellRun run = RunShell("cd " + ShellWord(m_home.Dir().string()) + " && " + m_home.Env() +
                                      "FAKE_DIR=" + ShellWord(m_fake.string()) +
                                      " ANSIBLE_LOAD_CALLBACK_PLUGINS=1 ANSIBLE_CALLBACKS_ENABLED=tree"
                                      " ANSIBLE_CALLBACK_TREE_DIR=" +
                                      ShellWord(tree.string()) + " ansible localhost -c local -m fennick.site." +
                                      module + " -a " + ShellWord(args.dump()) + " -vvv " + flags);
        if (output != nullptr) *output = run.out;
        // A missing file reads as empty text: the expectation below then fails and prints
        // Ansible's whole output, and an empty object is returned so the caller's checks still
        // run.
        const std::string text = ReadText(tree / "localhost");
        EXPECT_FALSE(text.empty()) << run.out;
        Json result = text.empty() ? Json::object() : Json::parse(text);
        // The saved result leaves out whether the task failed; ansible's exit code says it.
        result["failed"] = run.code != 0;
        return result;
    }

    // The arguments of fennickctl's call `n` of the last run, one per element.
    std::vector<std::string> Args(int n = 0) const {
        // A missing args file, meaning there was no call `n` in the last run, yields an empty
        // vector.
        std::vector<std::string> args;
        std::stringstream lines(ReadText(m_fake / "calls" / (std::to_string(n) + ".args")));
        for (std::string line; std::getline(lines, line);) args.push_back(line);
        return args;
    }
    static bool Has(const std::vector<std::string>& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    }

    // Built for each test before SetUp; the CAnsibleHome constructor first removes any older
    // folder of the same name and process, so each test starts with an empty one.
    CAnsibleHome m_home{"collection"};
    fs::path m_fake;
};

}  // namespace

// Every module shows its documentation with ansible-doc, documents exactly
// the options it takes (AnsibleModule names what it supports when given one
// it does not), and the role documents exactly its defaults.
TEST_F(CollectionTest, EveryModuleDocumentsExactlyTheOptionsItTakes) {
    for (const char* module : MODULES) {
        SCOPED_TRACE(module);
        // ansible-doc runs with the same private environment, so it finds the collection through
        // the symlinked source tree.
        const ShellRun doc = RunShell(m_home.Env() + "ansible-doc --json fennick.site." + module);
        ASSERT_EQ(doc.code, 0) << doc.out;
        // Parsing starts at the first brace, so any text ansible-doc prints before its JSON is
        // skipped.
        const Json parsed = Json::parse(doc.out.substr(doc.out.find('{')));
        const Json& entry = parsed.at(std::string("fennick.site.") + module);
        EXPECT_FALSE(entry.at("doc").at("short_description").get<std::string>().empty());
        EXPECT_FALSE(entry.at("examples").get<std::string>().empty());
        std::set<std::string> documented;
        // The documented names are the keys of doc.options, and each one must carry a non-empty
        // description.
        for (const auto& [name, option] : entry.at("doc").at("options").items()) {
            documented.insert(name);
            EXPECT_FALSE(option.at("description").empty()) << name;
        }

        // What each module requires, and one option none takes.
        Json args = {{"zz_not_an_option", 1}};
        // Held as a std::string so the comparisons below compare text rather than pointers.
        const std::string kind = module;
        // Each module gets the options it requires, so the only thing it can reject is
        // zz_not_an_option, and its message then lists every parameter it supports.
        if (kind == "export") args.update({{"dest", (m_home.Dir() / "x").string()}, {"format", "html"}});
        if (kind == "plan") args["content"] = "MAC,IP\n";
        if (kind == "revert") args["run"] = 1;
        if (kind == "static_ip") args["all"] = true;
        const Json result = Run(module, args);
        const std::string message = result.value("msg", "");
        const std::string marker = "Supported parameters include: ";
        ASSERT_NE(message.find(marker), std::string::npos) << result.dump();
        std::set<std::string> supported;
        // The list after the marker is split at commas. Each entry is trimmed of leading spaces
        // and of trailing spaces and full stops, then cut at its first space, so only the
        // parameter's own name goes into `supported`.
        std::stringstream list(message.substr(message.find(marker) + marker.size()));
        for (std::string name; std::getline(list, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(" .") + 1);
            supported.insert(name.substr(0, name.find(' ')));
        }
        // Sets compare without regard to order; an option that is documented but not taken fails
        // here, and so does one that is taken but not documented.
        EXPECT_EQ(documented, supported);
    }

    // The commission role's documented entry-point options must equal the fennick_ keys of its
    // defaults file.
    const ShellRun role = RunShell(m_home.Env() + "ansible-doc -t role --json fennick.site.commission");
    ASSERT_EQ(role.code, 0) << role.out;
    std::set<std::string> documented;
    const Json roleDoc = Json::parse(role.out);
    for (const auto& [name, option] :
         roleDoc.at("fennick.site.commission").at("entry_points").at("main").at("options").items()) {
        documented.insert(name);
        EXPECT_FALSE(option.at("description").empty()) << name;
    }
    std::set<std::string> defaults;
    const std::string text = ReadText(std::string(FENNICK_SOURCE_DIR) + "/ansible/roles/commission/defaults/main.yml");
    // Only keys that start a line and begin with fennick_ count, so indented keys and comment
    // lines in the defaults are left out.
    const std::regex key("^(fennick_[a-z_]+):", std::regex::multiline);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it) {
        defaults.insert((*it)[1]);
    }
    EXPECT_EQ(documented, defaults);

    // The many-sites example must at least pass ansible-playbook's syntax check with its own
    // inventory.
    const std::string examples = std::string(FENNICK_SOURCE_DIR) + "/ansible/examples/many-sites/";
    const ShellRun syntax = RunShell(m_home.Env() + "ansible-playbook --syntax-check -i " + examples + "hosts.yml " +
                                     examples + "commission.yml");
    EXPECT_EQ(syntax.code, 0) << syntax.out;
}

// A batch's outcome as a task: changed only when a device may hold something
// new, failed when a device did not take its settings (unless allowed), with
// every device listed either way.
TEST_F(CollectionTest, DeviceOutcomesDecideChangedAndFailed) {
    // One batch: the devices fennickctl reports, the allow_device_failures option, and what the
    // task must then show; inMessage lists the texts the failure message must contain.
    struct CASE_T {
        const char* name;
        std::vector<Json> devices;
        bool allow;
        bool failed;
        bool changed;
        std::vector<std::string> inMessage;
    };
    const CASE_T cases[] = {
        {"one changed, one held its settings",
         {Device("02B695000001", "success", true), Device("02B695000002", "unchanged", false)},
         false,
         false,
         true,
         {}},
        {"every device held its settings", {Device("02B695000001", "unchanged", false)}, false, false, false, {}},
        {"failed and not confirmed fail the task",
         {Device("02B695000001", "failed", true), Device("02B695000002", "not_confirmed", true),
          Device("02B695000003", "success", true)},
         false,
         true,
         true,
         {"2 of 3 devices", "02B695000001", "failed", "02B695000002", "not_confirmed"}},
        {"unless the play allows them",
         {Device("02B695000001", "failed", true), Device("02B695000002", "not_confirmed", true)},
         true,
         false,
         true,
         {}},
        {"a failed device alone changed nothing", {Device("02B695000001", "failed", true)}, true, false, false, {}},
    };
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer's exit code is 1 when any device failed or was not confirmed and 0 otherwise,
        // so each batch arrives with a matching exit code.
        const bool anyBad = std::any_of(c.devices.begin(), c.devices.end(), [](const Json& d) {
            return d["result"] == "failed" || d["result"] == "not_confirmed";
        });
        Answer("static-ip", Batch(c.devices, 12), anyBad ? 1 : 0);
        const Json result =
            Run("static_ip", {{"all", true}, {"interface", "tool0"}, {"allow_device_failures", c.allow}});
        // value(..., false) treats a missing key as false, so a missing "failed" or "changed"
        // fails only the cases that expect true.
        EXPECT_EQ(result.value("failed", false), c.failed) << result.dump();
        EXPECT_EQ(result.value("changed", false), c.changed) << result.dump();
        // Every device appears in the result, in the batch's order, whether it failed or not.
        ASSERT_EQ(result.at("devices").size(), c.devices.size());
        for (size_t i = 0; i < c.devices.size(); ++i) {
            EXPECT_EQ(result["devices"][i]["mac"], c.devices[i]["mac"]);
            EXPECT_EQ(result["devices"][i]["result"], c.devices[i]["result"]);
        }
        for (const std::string& part : c.inMessage)
            EXPECT_NE(result.value("msg", "").find(part), std::string::npos) << part;
        const std::vector<std::string> args = Args();
        // The arguments are the same in every case: allow_device_failures changes how the module
        // reads the batch, not the call, and outside check mode --yes is always given.
        EXPECT_EQ(args, (std::vector<std::string>{"static-ip", "--all", "--interface", "tool0", "--yes", "--json"}));
    }
}

// Check mode asks fennickctl for a dry run and never gives --yes; diff mode
// shows each device that would change with its settings before and after.
TEST_F(CollectionTest, CheckModeIsADryRunAndDiffShowsEachDeviceBeforeAndAfter) {
    // A dry-run batch: both devices not_sent, run null, and only the first one marked changed.
    Answer("static-ip",
           Batch({Device("02B695000001", "not_sent", true), Device("02B695000002", "not_sent", false)}, nullptr, true));
    // The devices are named in two MAC forms.
    const Json result = Run("static_ip", {{"devices", {"02B695000001", "02:B6:95:00:00:02"}}}, "--check --diff");
    EXPECT_FALSE(result.value("failed", false)) << result.dump();
    EXPECT_TRUE(result.value("changed", false));
    const std::vector<std::string> args = Args();
    EXPECT_TRUE(Has(args, "--dry-run"));
    EXPECT_FALSE(Has(args, "--yes"));
    // The colon form reaches fennickctl as written; the module does not rewrite it.
    EXPECT_TRUE(Has(args, "02:B6:95:00:00:02"));
    ASSERT_EQ(result.at("diff").size(), 1u) << result.dump();  // the device that holds its settings has none
    const Json& diff = result["diff"][0];
    // The diff's header names the device by its MAC, and before and after hold the settings as
    // "key: value" lines.
    EXPECT_NE(diff["before_header"].get<std::string>().find("02B695000001"), std::string::npos);
    EXPECT_NE(diff["before"].get<std::string>().find("mode: dhcp\n"), std::string::npos);
    EXPECT_NE(diff["after"].get<std::string>().find("mode: static\n"), std::string::npos);
    EXPECT_NE(diff["after"].get<std::string>().find("ip: 192.0.2.10\n"), std::string::npos);

    Answer("static-ip", Batch({Device("02B695000002", "not_sent", false)}, nullptr, true));
    // With only an unchanged device the task reports no change; the default of true makes a
    // missing "changed" fail as well.
    EXPECT_FALSE(Run("static_ip", {{"all", true}}, "--check").value("changed", true));
}

// Whatever fennickctl says when it fails becomes the task's message; output
// this collection cannot read is refused, not guessed at.
TEST_F(CollectionTest, EveryFailureOfFennickctlFailsTheTaskWithItsMessage) {
    // One way fennickctl can fail: what it prints on standard output (null for nothing, a string
    // for raw text), its exit code, its standard error, and the text the task's message must
    // contain.
    struct CASE_T {
        const char* name;
        Json out;
        int rc;
        std::string err;
        std::string message;
    };
    const std::string busy = "fennickctl (PID 4711) is changing devices on adapter tool0; nothing was sent";
    // Two of the cases exit with 0, so the module must fail them from their content alone.
    const CASE_T cases[] = {
        {"an error object",
         {{"schema_version", 1}, {"error", {{"exit_code", 75}, {"reason", busy}}}},
         75,
         "fennickctl: " + busy + "\n",
         busy},
        {"no JSON at all", nullptr, 1, "warning: something odd\nno adapter can be used: tool0 is down\n",
         "no adapter can be used: tool0 is down"},
        {"another vocabulary",
         {{"schema_version", 2}, {"devices", Json::array()}},
         0,
         "",
         "speaks JSON schema version 2"},
        {"not JSON", "[1, 2", 0, "", "not JSON"},
    };
    for (const CASE_T& c : cases) {
        SCOPED_TRACE(c.name);
        // Forget runs for each case because the string branch writes no .err file and would
        // otherwise leave the previous case's in place.
        Forget();
        // A string is written as it stands, so text that is not valid JSON reaches the module;
        // Answer would dump it as a JSON string instead.
        if (c.out.is_string()) {
            WriteText(m_fake / "revert.out", c.out.get<std::string>());
            WriteText(m_fake / "revert.rc", std::to_string(c.rc));
        } else {
            Answer("revert", c.out, c.rc, c.err);
        }
        const Json result = Run("revert", {{"run", 4}});
        EXPECT_TRUE(result.value("failed", false)) << result.dump();
        EXPECT_NE(result.value("msg", "").find(c.message), std::string::npos) << result.dump();
        // The task reports fennickctl's own exit code, including 0 for the two cases whose output
        // it refused.
        EXPECT_EQ(result.value("rc", -1), c.rc);
    }
    // A fennickctl path that does not exist fails the task, with the path in its message.
    const Json missing = Run("facts", {{"fennickctl", "/nonexistent/fennickctl"}});
    EXPECT_TRUE(missing.value("failed", false));
    EXPECT_NE(missing.value("msg", "").find("/nonexistent/fennickctl"), std::string::npos) << missing.dump();
}

// The password reaches fennickctl on its standard input only: never in its
// arguments, never in the task's result or Ansible's output. A plan with
// problems fails with each problem named and nothing sent.
TEST_F(CollectionTest, ThePasswordGoesOnStandardInputOnlyAndAPlanWithProblemsFails) {
    // A distinctive password, so any copy of it in the arguments, the output or the result can be
    // found by search.
    const std::string password = "Tr0ub4dor&3-never-shown";
    const std::string reason = "the device did not accept the user name and password";
    // An apply answer with one error-level problem, nothing applied, exit code 1, and a standard
    // error that says nothing was sent.
    Answer("apply",
           {{"schema_version", 1},
            {"plan", "x.csv"},
            {"dry_run", false},
            {"arp_probe", true},
            {"applied", false},
            {"run", nullptr},
            {"problems", {{{"line", 2}, {"device", "ROOM 1-101"}, {"reason", reason}, {"severity", "error"}}}},
            {"devices", {Device("02B695000001", "not_sent", true)}}},
           1, "fennickctl: the plan has problems; nothing was sent\n");
    std::string output;
    // The plan comes inline as content, together with a password, and arp_probe is false so the
    // test can check that it becomes --no-arp-probe.
    const Json result = Run("plan",
                            {{"content", "ROOM,IP\n1-101,192.0.2.50\n"},
                             {"user", "admin"},
                             {"password", password},
                             {"interface", "tool0"},
                             {"arp_probe", false}},
                            "", &output);
    EXPECT_TRUE(result.value("failed", false)) << result.dump();
    // The message joins each problem's line, device and reason as "line N: DEVICE: reason".
    EXPECT_NE(result.value("msg", "").find("line 2: ROOM 1-101: " + reason), std::string::npos) << result.dump();
    EXPECT_NE(result.value("msg", "").find("nothing was sent"), std::string::npos);
    const std::vector<std::string> args = Args();
    // At least two are needed, since args[1] is taken below as the plan file's path on the site
    // machine.
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[0], "apply");
    for (const char* expected : {"--user", "admin", "--password-stdin", "--no-arp-probe", "--yes", "--json"}) {
        EXPECT_TRUE(Has(args, expected)) << expected;
    }
    // No argument holds the password, not even as part of a longer argument.
    for (const std::string& arg : args) EXPECT_EQ(arg.find(password), std::string::npos) << arg;
    // calls/0.stdin is what fennickctl's first call read: exactly the password and one newline.
    EXPECT_EQ(ReadText(m_fake / "calls/0.stdin"), password + "\n");
    EXPECT_EQ(output.find(password), std::string::npos) << output;
    EXPECT_EQ(result.dump().find(password), std::string::npos);
    // The plan's file on the site machine is gone once the task ends.
    EXPECT_FALSE(fs::exists(args[1])) << args[1];

    // The same plan from a file on the controller, applied: one device moved.
    Forget();
    // This time the plan is a file on the controller, named by src.
    WriteText(m_home.Dir() / "site1.csv", "ROOM,IP\n1-101,192.0.2.50\n");
    Json moved = Device("02B695000001", "success", true);
    // Both fields are set from one expression: the device's new address and its confirmed address
    // are the plan's.
    moved["ip_after"] = moved["ip_confirmed"] = "192.0.2.50";
    Answer("apply", {{"schema_version", 1},
                     {"plan", "x.csv"},
                     {"dry_run", false},
                     {"arp_probe", true},
                     {"applied", true},
                     {"run", 3},
                     {"problems", Json::array()},
                     {"devices", {moved}}});
    const Json applied = Run("plan", {{"src", (m_home.Dir() / "site1.csv").string()}});
    EXPECT_FALSE(applied.value("failed", false)) << applied.dump();
    EXPECT_TRUE(applied.value("changed", false));
    // The run number in fennickctl's answer becomes the task's "run".
    EXPECT_EQ(applied.value("run", 0), 3);
    EXPECT_EQ(applied["devices"][0]["ip_confirmed"], "192.0.2.50");
    // No password option was given, so none is asked for on standard input.
    EXPECT_FALSE(Has(Args(), "--password-stdin"));
}

// The hand-over file is written on the controller only when its content
// changed (the HTML report's time of making is no change); check mode writes nothing.
TEST_F(CollectionTest, ExportWritesTheFileOnlyWhenItsContentChanged) {
    const fs::path dest = m_home.Dir() / "site1.html";
    // Reports differ only in their time of making, their room, or both; the rest of the text is
    // fixed.
    auto report = [](const std::string& time, const std::string& room) {
        return "<html><p class=\"meta\">Made by Fennick on " + time + " from a discovery.</p><td>" + room +
               "</td></html>\n";
    };
    // The export answer is raw text, not JSON, so it is written directly instead of through
    // Answer.
    auto answer = [&](const std::string& text) {
        WriteText(m_fake / "export.out", text);
        WriteText(m_fake / "export.rc", "0");
    };
    const Json args = {{"format", "html"}, {"dest", dest.string()}, {"site", "Harbour View"}};
    Forget();
    answer(report("2026-12-13T10:00:00Z", "1-101"));
    // In check mode a file that does not exist yet counts as a change, yet nothing is written.
    Json result = Run("export", args, "--check");
    EXPECT_TRUE(result.value("changed", false)) << result.dump();
    EXPECT_FALSE(fs::exists(dest));

    result = Run("export", args);
    EXPECT_TRUE(result.value("changed", false)) << result.dump();
    EXPECT_EQ(ReadText(dest), report("2026-12-13T10:00:00Z", "1-101"));
    EXPECT_FALSE(result.contains("content"));  // the file, not the task output, holds it
    // No output option reaches fennickctl: the report comes from its standard output, and the
    // module writes dest on the controller.
    EXPECT_EQ(Args(), (std::vector<std::string>{"export", "--format", "html", "--site", "Harbour View"}));

    // Only the time of making differs, so the task reports no change and dest keeps the earlier
    // time.
    answer(report("2026-12-13T11:30:00Z", "1-101"));
    result = Run("export", args);
    EXPECT_FALSE(result.value("changed", true)) << result.dump();
    EXPECT_EQ(ReadText(dest), report("2026-12-13T10:00:00Z", "1-101"));

    // This time the room changed too, so the file is replaced and --diff shows the new text.
    answer(report("2026-12-13T12:00:00Z", "1-102"));
    result = Run("export", args, "--diff");
    EXPECT_TRUE(result.value("changed", false)) << result.dump();
    EXPECT_EQ(ReadText(dest), report("2026-12-13T12:00:00Z", "1-102"));
    EXPECT_NE(result["diff"]["after"].get<std::string>().find("1-102"), std::string::npos);

    // fennickctl failing with empty output must fail the task and leave dest untouched.
    WriteText(m_fake / "export.out", "");
    WriteText(m_fake / "export.err", "fennickctl: no devices to export\n");
    WriteText(m_fake / "export.rc", "1");
    result = Run("export", args);
    EXPECT_TRUE(result.value("failed", false));
    EXPECT_NE(result.value("msg", "").find("no devices to export"), std::string::npos) << result.dump();
    EXPECT_EQ(ReadText(dest), report("2026-12-13T12:00:00Z", "1-102"));  // the file as it was
}
