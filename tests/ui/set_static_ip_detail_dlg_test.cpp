/*
 * Exercises the static-IP progress dialog against the lab's devices. Run hands the dialog a device
 * list and drives it with a script. The test injects device reports with Report and fires the
 * collection and confirmation timers by sending timer notifications directly, so tick counts are
 * exact. It then takes the requests the dialog sent, decrypted per device, with TakeSent. Row
 * statuses and the summary are read from the dialog's widgets. A table of cases walks each batch
 * from collection through configuration to confirmation, and a second test covers closing while
 * work is still in progress.
 */
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include "controller/core/control.h"
#include "controller/commands/device_settings.h"
#include "protocol/msg_header.h"
#include "protocol/msg_packet.h"
#include "protocol/msg_records.h"
#include "protocol/payload_crypto.h"
#include "shell/text_helpers.h"
#include "tests/controller/device_packets.h"
#include "tests/transport/lab.h"
#include "tests/ui/ui_test_support.h"
#include "tests/transport/recording_port.h"
#include "tests/ui/static_ip_dialog_support.h"
#include "tests/ui/static_ip_requests.h"
#include "transport/frame_port.h"
#include "transport/mac_proto_control.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

using device_packets::StaticItems;

namespace {

using Report = std::vector<std::wstring>;

// A wired device's full report: its Type and the five status keys.
Report Full(const wchar_t* type, const wchar_t* dns2 = L"192.0.2.54") {
    // The first item is the Type under the LAN keys; the five status items follow, with the
    // secondary DNS last.
    return {std::wstring(L"Config.Network.LAN.Type=") + type,
            L"Config.Status.IP=192.0.2.10",
            L"Config.Status.Gateway=192.0.2.1",
            L"Config.Status.Netmask=255.255.255.0",
            L"Config.Status.PrimaryDNS=192.0.2.53",
            std::wstring(L"Config.Status.SecondaryDNS=") + dns2};
}

// The same without the secondary DNS key, as a device without one may answer.
Report WithoutSecondaryDns(const wchar_t* type) {
    // Drops the last item, which in Full is always the secondary DNS.
    Report items = Full(type);
    items.pop_back();
    return items;
}

// The progress dialog on the lab's tool side with its frames recorded.
class SetStaticIPDetailDlgTest : public StaticIpLabTest {
protected:
    // Runs the dialog over `devices`; `script` drives it. Boxes are answered from m_answers.
    int Run(const std::vector<DEVICE_ITEM_T>& devices, const std::function<void(CSetStaticIPDetailDlg&)>& script) {
        // Kept so TakeSent can decrypt each device's requests with that device's key.
        m_devices = devices;
        CSetStaticIPDetailDlg dialog(devices, nullptr);
        return RunModalScript<CSetStaticIPDetailDlg>(dialog, m_boxes, script, [this] {
            // With no answer queued, a box is answered IDNO, so an unplanned close question keeps
            // the dialog open.
            if (m_answers.empty()) return IDNO;
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }

    static void Tick(CSetStaticIPDetailDlg& dialog, int timer, int times = 1) {
        CPaintManagerUI* pm = dialog.GetPaintManager();
        // Each notification is handled synchronously, so the tick count here is exact regardless
        // of real time.
        for (int i = 0; i < times; ++i) pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), timer);
        QCoreApplication::processEvents();  // the queued row changes
    }
    // Inside the class, Report names this function, so the parameter type is spelled ::Report.
    static void Report(const std::wstring& mac, const ::Report& items) {
        DeliverReport(mac, items);
        QCoreApplication::processEvents();
    }
    // The status texts of the rows, in list order.
    static std::vector<QString> Statuses(CSetStaticIPDetailDlg& dialog) {
        std::vector<QString> statuses;
        CVirtualListUI* list = dialog.GetPaintManager()->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
        // Lays the list out first so that GetItemWidget has a widget for each row.
        list->UpdateLayout();
        for (int i = 0; i < list->GetCount(); ++i) {
            QWidget* widget = list->GetItemWidget(i);
            EXPECT_NE(widget, nullptr) << i;
            if (widget) statuses.push_back(widget->findChild<QLabel*>(QStringLiteral("lab_status"))->text());
        }
        return statuses;
    }
    static QString Summary(CSetStaticIPDetailDlg& dialog) {
        return dialog.GetPaintManager()->FindControl<QLabel>(QStringLiteral("lab_summary"))->text();
    }

    // Requests sent so far, by device MAC, decrypted with each device's key.
    std::map<std::wstring, std::vector<SENT_T>> TakeSent() { return TakeSentRequests(*m_library.last, m_devices); }

    std::vector<DEVICE_ITEM_T> m_devices;
    std::deque<int> m_answers;
    std::vector<QString> m_boxes;
};

// Two devices repeat their MAC in the third field, while WIRELESS has a different value there.
// UsesWiredInterface treats WIRELESS as not wired, as the WLAN case expects.
const DEVICE_ITEM_T WIRED_A{L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DoorUnit", L"1-1-101", L"110"};
const DEVICE_ITEM_T WIRED_B{L"192.0.2.11", L"02AA00000002", L"02AA00000002", L"Indoor", L"1-1-102", L"120"};
const DEVICE_ITEM_T WIRELESS{L"192.0.2.12", L"02AA00000003", L"0A1B2C3D4E5F", L"Indoor", L"1-1-103", L"120"};

}  // namespace

// Each case: the devices, the reports they give before the first collection
// tick, what the rows show then, the configuration each is sent, the reports
// during confirmation and the rows' final states after the 16th tick.
TEST_F(SetStaticIPDetailDlgTest, BatchCasesDrivenByTimerTicks) {
    struct REPORT_T {
        std::wstring mac;
        ::Report items;
    };
    // One entry per case. collectionTicks includes the tick that ends the collection, and a MAC
    // missing from configured means that device must be sent no configuration.
    const struct {
        const char* name;
        std::vector<DEVICE_ITEM_T> devices;
        std::vector<REPORT_T> collection;
        int collectionTicks;  // until the collection ends
        std::vector<QString> afterCollection;
        std::map<std::wstring, std::vector<std::string>> configured;  // absent: nothing sent
        // Confirmation reports may give a MAC in another letter case; case one sends 02aa00000002
        // and still expects Success.
        std::vector<REPORT_T> confirmation;
        std::vector<QString> final;
    } cases[] = {
        {"every device answers at once: configured at the first tick",
         {WIRED_A, WIRED_B},
         {{WIRED_A.MAC, Full(L"0")}, {WIRED_B.MAC, Full(L"1")}},
         1,
         {"Configuring", "Configuring"},
         {{WIRED_A.MAC, StaticItems("LAN", "192.0.2.10", "192.0.2.54")},
          {WIRED_B.MAC, StaticItems("LAN", "192.0.2.11", "192.0.2.54")}},
         {{WIRED_A.MAC, {L"Config.Network.LAN.Type=2"}}, {L"02aa00000002", {L"Config.Network.LAN.Type=2"}}},
         {"Success", "Success"}},
        {"a device already static shows Success at once and is still configured; an empty secondary DNS is sent empty",
         {WIRED_A, WIRED_B},
         {{WIRED_A.MAC, Full(L"2")}, {WIRED_B.MAC, Full(L"0", L"")}},
         1,
         {"Success", "Configuring"},
         {{WIRED_A.MAC, StaticItems("LAN", "192.0.2.10", "192.0.2.54")},
          {WIRED_B.MAC, StaticItems("LAN", "192.0.2.11", "")}},
         {{WIRED_A.MAC, {L"Config.Network.LAN.Type=0"}}},  // Success is final
         // Sent its configuration, never heard from again: not confirmed.
         {"Success", "Not confirmed"}},
        {"a device that leaves out its secondary DNS is configured with it empty",
         {WIRED_B},
         {{WIRED_B.MAC, WithoutSecondaryDns(L"0")}},
         1,
         {"Configuring"},
         {{WIRED_B.MAC, StaticItems("LAN", "192.0.2.11", "")}},
         {{WIRED_B.MAC, {L"Config.Network.LAN.Type=2"}}},
         {"Success"}},
        {"a wireless device is configured with the WLAN keys and succeeds on its WLAN Type",
         {WIRELESS},
         {{WIRELESS.MAC,
           {L"Config.Network.WLAN.Type=0", L"Config.Status.IP=192.0.2.12", L"Config.Status.Gateway=192.0.2.1",
            L"Config.Status.Netmask=255.255.255.0", L"Config.Status.PrimaryDNS=192.0.2.53",
            L"Config.Status.SecondaryDNS=192.0.2.54"}}},
         1,
         {"Configuring"},
         {{WIRELESS.MAC, StaticItems("WLAN", "192.0.2.12", "192.0.2.54")}},
         {{WIRELESS.MAC, {L"Config.Network.WLAN.Type=2"}}},
         {"Success"}},
        {"a silent device fails when the collection ends after its last tick and is sent nothing",
         {WIRED_A, WIRED_B},
         {{WIRED_A.MAC, Full(L"0")}},
         CStaticIpBatch::COLLECTION_TICKS + 1,
         {"Configuring", "Failed"},
         {{WIRED_A.MAC, StaticItems("LAN", "192.0.2.10", "192.0.2.54")}},
         {},
         {"Not confirmed", "Failed"}},
    };
    // The cases share one fixture, so each first clears the boxes and the requests left over from
    // the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TakeSent();  // what the previous case's last ticks sent
        m_boxes.clear();
        std::vector<QString> opened, beforeEnd, afterCollection, final;
        std::map<std::wstring, std::vector<SENT_T>> collectionRequests, repeated, configuration, polls;
        bool collectingBeforeEnd = false, confirmingAfter = false;
        QString summary;
        Run(c.devices, [&](CSetStaticIPDetailDlg& dialog) {
            opened = Statuses(dialog);
            collectionRequests = TakeSent();
            for (const REPORT_T& report : c.collection) Report(report.mac, report.items);
            // Ticks one short of collectionTicks, which is none for the one-tick cases, so the
            // tick below is always the one that ends collection.
            Tick(dialog, CSetStaticIPDetailDlg::TIMER_COLLECTION, c.collectionTicks - 1);
            collectingBeforeEnd = dialog.IsCollecting();
            beforeEnd = Statuses(dialog);
            repeated = TakeSent();  // an unanswered collection request is repeated
            // This tick ends collection: the rows take their post-collection state and the
            // configurations go out.
            Tick(dialog, CSetStaticIPDetailDlg::TIMER_COLLECTION);
            confirmingAfter = dialog.IsConfirming();
            afterCollection = Statuses(dialog);
            configuration = TakeSent();
            // The first confirmation tick, whose requests are checked as polls below.
            Tick(dialog, CSetStaticIPDetailDlg::TIMER_CONFIRMATION);
            polls = TakeSent();
            for (const REPORT_T& report : c.confirmation) Report(report.mac, report.items);
            // The reports above arrive before these ticks. A Type=2 answer turns its row to
            // Success, while a configured row that stays silent ends as Not confirmed.
            Tick(dialog, CSetStaticIPDetailDlg::TIMER_CONFIRMATION, CStaticIpBatch::CONFIRMATION_TICKS);
            final = Statuses(dialog);
            summary = Summary(dialog);
            // Closes with OK; every row has finished, so no question box is expected.
            dialog.OnBtnOkClicked();
        });
        EXPECT_EQ(opened, std::vector<QString>(c.devices.size(), QStringLiteral("Configuring")));
        for (const DEVICE_ITEM_T& device : c.devices) {
            // Each device gets exactly one collection request when the dialog opens, before any
            // tick. It asks for the device's Type key (LAN or WLAN) and the five status keys.
            ASSERT_EQ(collectionRequests[device.MAC].size(), 1u);
            const std::string type =
                UsesWiredInterface(device) ? "Config.Network.LAN.Type" : "Config.Network.WLAN.Type";
            EXPECT_EQ(
                collectionRequests[device.MAC][0].items,
                (std::vector<std::string>{type, "Config.Status.IP", "Config.Status.Gateway", "Config.Status.Netmask",
                                          "Config.Status.PrimaryDNS", "Config.Status.SecondaryDNS"}));
        }
        for (const DEVICE_ITEM_T& device : c.devices) {
            // Repeated on every tick for two seconds (ticks 1 to 9), then
            // every 400 ms (ticks 11, 13, ... 99).
            const bool answered = std::any_of(c.collection.begin(), c.collection.end(),
                                              [&](const REPORT_T& report) { return report.mac == device.MAC; });
            // Each repeat in both payload forms.
            static_assert(CStaticIpBatch::COLLECTION_TICKS == 100);
            // Worked count for the silent device in the last case: ticks 1 to 9 give 9 repeats and
            // the odd ticks 11 to 99 give 45, so 54 repeats. Each is sent twice, giving 108
            // requests. The static_assert ties this to a COLLECTION_TICKS of 100.
            const size_t repeats = 9 + 45;
            // An answered device is never repeated, and a one-tick case has no tick before the end
            // to repeat on.
            EXPECT_EQ(repeated[device.MAC].size(), answered || c.collectionTicks == 1 ? 0u : 2 * repeats);
            for (const SENT_T& repeat : repeated[device.MAC]) {
                EXPECT_EQ(repeat.items, collectionRequests[device.MAC][0].items);
            }
        }
        // Only checked when some ticks ran before the ending one.
        if (c.collectionTicks > 1) {
            EXPECT_TRUE(collectingBeforeEnd);
            EXPECT_EQ(beforeEnd, std::vector<QString>(c.devices.size(), QStringLiteral("Configuring")));
        }
        EXPECT_TRUE(confirmingAfter);
        EXPECT_EQ(afterCollection, c.afterCollection);
        for (const DEVICE_ITEM_T& device : c.devices) {
            const auto expected = c.configured.find(device.MAC);
            // A device absent from configured, such as the silent one in the last case, must be
            // sent no configuration at all.
            if (expected == c.configured.end()) {
                EXPECT_TRUE(configuration[device.MAC].empty()) << WideToUtf8String(device.MAC);
                continue;
            }
            ASSERT_EQ(configuration[device.MAC].size(), 1u) << WideToUtf8String(device.MAC);
            // Exactly one configuration request, with the update message ID and the items
            // StaticItems gives for its interface, address and secondary DNS.
            EXPECT_EQ(configuration[device.MAC][0].id, MSG_UPDATE_CONFIG_ID);
            EXPECT_EQ(configuration[device.MAC][0].items, expected->second);
        }
        // The first confirmation tick (250 ms) asks every unfinished row for
        // its Type, and sends its configuration again: no acknowledgement came.
        for (size_t row = 0; row < c.devices.size(); ++row) {
            const std::vector<SENT_T>& asked = polls[c.devices[row].MAC];
            // Rows already at Success or Failed after collection are finished and are not polled.
            if (afterCollection[row] != QStringLiteral("Configuring")) {
                EXPECT_TRUE(asked.empty());
                continue;
            }
            ASSERT_EQ(asked.size(), 3u);  // the configuration in both forms, and the question
            EXPECT_EQ(asked[0].id, MSG_UPDATE_CONFIG_ID);
            EXPECT_EQ(asked[0].items, configuration[c.devices[row].MAC][0].items);
            EXPECT_EQ(asked[1].items, asked[0].items);
            EXPECT_EQ(asked[2].id, MSG_REQUEST_CONFIG_ID);
        }
        EXPECT_EQ(final, c.final);
        // Only the prefix is checked here, not the counts after it.
        EXPECT_TRUE(summary.startsWith(QStringLiteral("Done: "))) << summary.toStdString();
        EXPECT_TRUE(m_boxes.empty());  // every row finished: closing asks nothing
    }
}

TEST_F(SetStaticIPDetailDlgTest, ClosingWhileConfiguringAsksAndNoKeepsTheTimersRunning) {
    // Answers in order: No to the OK button's question, No to the close button's question, and Yes
    // to the final close, which ends the dialog with IDCANCEL.
    m_answers = {IDNO, IDNO, IDYES};
    bool openAfterNo = false, confirmedByItsOwnTimer = false;
    QString summaryBefore;
    const int code = Run({WIRED_A}, [&](CSetStaticIPDetailDlg& dialog) {
        summaryBefore = Summary(dialog);
        dialog.GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("btn_ok"))->click();
        // While a row is still configuring, both buttons ask before closing. After two refusals
        // the dialog is still open and still collecting.
        dialog.GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("closebtn"))->click();
        openAfterNo = dialog.IsModalRunning() && dialog.IsCollecting();
        // The collection timer still runs: with the report in, its next tick ends the collection.
        Report(WIRED_A.MAC, Full(L"0"));
        // Waits on the real timer for up to 5 seconds, processing events until the dialog moves to
        // confirmation.
        QElapsedTimer waited;
        waited.start();
        while (!dialog.IsConfirming() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        confirmedByItsOwnTimer = dialog.IsConfirming();
        dialog.GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("closebtn"))->click();
    });
    const QString question = QStringLiteral(
        "Confirmation|The configuration is not completed. Are you sure you want to close the pop-up window?");
    EXPECT_EQ(m_boxes, (std::vector<QString>{question, question, question}));
    EXPECT_TRUE(openAfterNo);
    EXPECT_TRUE(confirmedByItsOwnTimer);
    // Before any report arrives, the one device counts as in progress.
    EXPECT_EQ(summaryBefore, QStringLiteral("Configuring 1 device: 0 succeeded, 0 failed, 1 in progress."));
    EXPECT_EQ(code, IDCANCEL);
}
