/*
 * Tests the HTML as-built report and the device list taken from a run's journal changes. Static
 * and Change build journal changes that share fixed static settings. Report builds a report whose
 * texts carry markup characters and that also has a shared address, a failed change and a
 * contested device, so the expected fragments cover escaping, summary counts, run tables and
 * conflicts. An xmllint check, skipped when the tool is absent, confirms the markup parses. The
 * last test checks how HandoverFromRun picks devices and notes the changes it leaves out.
 */
#include "controller/handover/handover_report.h"

#include <gtest/gtest.h>

#include "tests/controller/handover_fixture.h"
#include "tests/controller/handover_validator.h"

namespace {

// Only the IP varies; gateway, mask and primary DNS are fixed and the secondary DNS stays default.
NETWORK_SETTINGS_T Static(const wchar_t* ip) {
    NETWORK_SETTINGS_T settings;
    settings.typeValue = TYPE_STATIC;
    settings.values[FIELD_IP] = ip;
    settings.values[FIELD_GATEWAY] = L"192.0.2.1";
    settings.values[FIELD_MASK] = L"255.255.255.0";
    settings.values[FIELD_DNS1] = L"192.0.2.1";
    return settings;
}

JOURNAL_CHANGE_T Change(const std::string& mac, const std::string& room, const std::string& result,
                        const wchar_t* sentIp) {
    JOURNAL_CHANGE_T change;
    change.run = 4;
    change.time = "2026-12-13T10:00:00.000Z";
    change.mac = mac;
    change.workMac = mac;
    change.ip = "192.0.2.200";
    change.model = "DS-1";
    change.room = room;
    change.sent = Static(sentIp);
    change.result = result;
    return change;
}

HANDOVER_REPORT_T Report() {
    HANDOVER_REPORT_T report;
    report.site = "Parkweg <4> & \"Söhne\"";
    report.generated = "2026-12-13T11:00:00.000Z";
    report.source = "discovery on eth0";
    report.devices = HandoverFixture();
    // This shared address plus the contested entry below make the "Open conflicts" count of 2.
    report.devices[4].ip = "192.0.2.10";  // shares the first device's address
    HANDOVER_RUN_T run;
    run.run.id = 4;
    run.run.kind = "apply";
    run.run.program = "fennickctl";
    run.run.adapters = "eth0";
    run.run.started = "2026-12-13T10:00:00.000Z";
    run.run.devices = 2;
    run.run.succeeded = 1;
    run.run.failed = 1;
    // The second change fails and has a room full of markup, checking escaping inside the run
    // table.
    run.changes = {Change("02AA00000001", "Haus 1 / Tür", RESULT_SUCCESS, L"192.0.2.10"),
                   Change("02AA00000009", "<script>alert('x')</script>", RESULT_FAILED, L"192.0.2.20")};
    run.changes[1].detail = "no answer & no ack";
    run.revertedBy = {7};
    report.runs = {run};
    report.contested = {{"02AA00000002", {"02AA00000002 at 192.0.2.11", "02BB00000002 at 192.0.2.66"}}};
    return report;
}

// The counts follow from the fixture: DS-1 is used by devices 0, 3 and 4. Static covers devices 0
// and 4, DHCP covers 1 and 3, and device 2 has no mode, so it counts as unknown.
TEST(HandoverReportTest, TheReportHoldsEveryPartWithEveryTextEscaped) {
    const std::string html = ExportHtmlReport(Report());
    const char* expected[] = {
        "<title>As-built report: Parkweg &lt;4&gt; &amp; &quot;Söhne&quot;</title>",
        "Made by Fennick on 2026-12-13T11:00:00.000Z from discovery on eth0.",
        "<tr><th>Devices</th><td>5</td></tr>",
        "<tr><th>Models</th><td>DS-1: 3, =IN-7: 1, Lift &quot;B&quot;: 1</td></tr>",
        "<tr><th>Address modes</th><td>static: 2, DHCP: 2, unknown: 1</td></tr>",
        "<tr><th>Runs of changes</th><td>1</td></tr>",
        "<tr><th>Open conflicts</th><td>2</td></tr>",
        // A device row: its host name, then its texts.
        "<tr><td>lift-b-0000f3</td><td></td><td>Lift &quot;B&quot;</td><td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td>"
        "<td class=\"mono\">02-AA-00-00-00-03</td><td>unknown</td><td class=\"mono\">192.0.2.12</td>"
        "<td class=\"mono\">255.255.255.0</td><td class=\"mono\"></td></tr>",
        // No reservation holds a device without an address.
        "<tr><td>-</td><td>Keller</td>",
        "<h3>Run 4: apply</h3>",
        "1 succeeded, 1 failed, 0 pending. Reverted by run 7.",
        "<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>",
        "<td>static 192.0.2.20/255.255.255.0 gw 192.0.2.1 dns 192.0.2.1</td><td class=\"failed\">failed</td>"
        "<td>no answer &amp; no ack</td>",
        "<li class=\"conflict\">2 devices share the address 192.0.2.10: 02AA00000001 (room Haus 1 / Tür), zz (room "
        "Dach)</li>",
        "<li class=\"conflict\">2 hosts answer for device 02AA00000002: 02AA00000002 at 192.0.2.11, 02BB00000002 at "
        "192.0.2.66</li>",
        "@media print",
    };
    for (const char* part : expected) EXPECT_NE(html.find(part), std::string::npos) << part;
    // A raw script tag anywhere would mean some text went out unescaped.
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    // Self-contained: nothing is fetched from anywhere.
    for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    // The length is passed because the text holds control bytes. Each of \x01 and \x1b becomes a
    // replacement character, while the tab and the other characters are kept.
    EXPECT_EQ(HtmlText(std::string("a\x01\x1b[31m\tb", 9)), "a\xEF\xBF\xBD\xEF\xBF\xBD[31m\tb");
}

// A report with no site, devices or runs still renders, with a bare title and "none" placeholders.
TEST(HandoverReportTest, AnEmptySiteSaysSo) {
    HANDOVER_REPORT_T report;
    report.generated = "now";
    report.source = "run 3 of the journal";
    const std::string html = ExportHtmlReport(report);
    EXPECT_NE(html.find("<title>As-built report</title>"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>Addresses</th><td>none</td></tr>"), std::string::npos);
    EXPECT_NE(html.find("No runs of changes are recorded for these devices."), std::string::npos);
    EXPECT_NE(html.find("<p>None seen.</p>"), std::string::npos);
}

// The report is well-formed markup: the XML parser, stricter than any
// browser, reads it without an error.
TEST_F(HandoverValidatorTest, TheReportIsWellFormed) {
    if (!Have("xmllint")) GTEST_SKIP() << skipReason;
    EXPECT_EQ(Check("xmllint --noout ", "report.html", ExportHtmlReport(Report())), 0) << output;
    // Empty output also rules out warnings, not just errors.
    EXPECT_EQ(output, "");
    // An unclosed paragraph must fail, showing the check is not passing everything.
    EXPECT_NE(Check("xmllint --noout ", "broken.html", "<html><body><p>a</body></html>"), 0);
}

// Only successful changes with an address become devices. MACs written in different forms count as
// one device: the later change supplies the address and MAC text, and the device keeps the place
// of its first change. Failed changes and reboots produce notes instead.
TEST(HandoverRecordTest, ARunGivesTheAddressesItSetAndSaysWhatItLeftOut) {
    std::vector<JOURNAL_CHANGE_T> changes = {
        Change("02AA00000001", "A", RESULT_SUCCESS, L"192.0.2.10"),
        Change("02AA00000002", "B", RESULT_FAILED, L"192.0.2.11"),
        Change("02AA00000003", "C", RESULT_SUCCESS, L"192.0.2.12"),
        Change("02:aa:00:00:00:01", "A", RESULT_SUCCESS, L"192.0.2.13"),  // the same device again: its last wins
        Change("02AA00000004", "D", RESULT_SUCCESS, L""),
    };
    changes[2].sent->dhcp = true;  // to DHCP: the address it had
    changes[2].sent->typeValue = TYPE_DHCP;
    changes[2].before = Static(L"192.0.2.200");
    changes[4].action = ACTION_REBOOT;
    std::vector<std::string> notes;
    const std::vector<HANDOVER_DEVICE_T> devices = HandoverFromRun(changes, notes);
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], (HANDOVER_DEVICE_T{"02:aa:00:00:00:01", "02:aa:00:00:00:01", "192.0.2.13", "255.255.255.0",
                                             "192.0.2.1", "static", "DS-1", "A", ""}));
    EXPECT_EQ(devices[1], (HANDOVER_DEVICE_T{"02AA00000003", "02AA00000003", "192.0.2.200", "255.255.255.0",
                                             "192.0.2.1", "dhcp", "DS-1", "C", ""}));
    EXPECT_EQ(notes, (std::vector<std::string>{"device 02AA00000002 (room B): its change failed, so the run set no "
                                               "address on it",
                                               "device 02AA00000004 (room D): reboot sets no address"}));
}

}  // namespace
