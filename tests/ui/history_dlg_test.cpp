/*
 * Tests the History dialog against a real journal in a temporary folder. SetUp writes a static-ip
 * run of three changes, completes only the first and never finishes the run, then writes a
 * finished reboot run. It also installs a modal hook that records the text of each message box and
 * answers it from m_answers. The tests read the run and change lists, select runs and press
 * revert, then reopen the journal to see what was written.
 */
#include "ui/windows/dialogs/history_dlg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>

#include <QAbstractButton>
#include <QLabel>

#include "shell/adapter_lock.h"
#include "tests/ui/ui_test_support.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

// A journal with a batch that was ended mid-way and a reboot after it, the
// History window over it, and message boxes answered from a queue.
class HistoryDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        // mkdtemp replaces the Xs in place, so the array has to be writable; each test gets its
        // own folder.
        char folder[] = "/tmp/fennick-history-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/journal.db";
        CJournal journal;
        ASSERT_EQ(journal.Open(m_path), "");
        m_batch = journal.BeginRun("static-ip", "fennickctl", "eth0");
        std::vector<JOURNAL_CHANGE_T> changes;
        // Three changes from DHCP (type 0) to a static address with a /24 mask; change 0 has
        // position 0, the MAC ending in 1 and the IP ending in .10.
        for (int i = 0; i < 3; ++i) {
            JOURNAL_CHANGE_T change;
            change.run = m_batch;
            change.position = i;
            change.mac = "02AA0000000" + std::to_string(i + 1);
            change.room = "1-1-10" + std::to_string(i + 1);
            change.ip = "192.0.2.1" + std::to_string(i);
            NETWORK_SETTINGS_T before;
            before.typeValue = L"0";
            NETWORK_SETTINGS_T sent;
            sent.typeValue = L"2";
            sent.values[FIELD_IP] = Utf8ToWide(change.ip);
            sent.values[FIELD_MASK] = L"255.255.255.0";
            sent.values[FIELD_GATEWAY] = L"192.0.2.1";
            change.before = before;
            change.sent = sent;
            changes.push_back(change);
        }
        const auto ids = journal.RecordChanges(changes);
        ASSERT_EQ(ids.size(), 3u);
        // Only the first change gets a result and the run is never finished, which the list shows
        // as one ok, two unknown and an unfinished state.
        journal.CompleteChange(ids[0], RESULT_SUCCESS);
        // Begun after the batch, so it lists first: one reboot of the first device, finished.
        m_reboot = journal.BeginRun("reboot", "fennick", "eth0");
        JOURNAL_CHANGE_T reboot;
        reboot.run = m_reboot;
        reboot.mac = "02AA00000001";
        reboot.action = ACTION_REBOOT;
        journal.RecordChanges({reboot});
        journal.FinishRun(m_reboot);

        SetModalAnswerHook([this](WindowImplBase& window) -> std::optional<int> {
            // Any window that is not a message box gets nullopt, so this hook gives it no answer.
            if (!dynamic_cast<MessageBoxDlg*>(&window)) return std::nullopt;
            const auto* text = window.GetPaintManager()->FindControl<QLabel>(QStringLiteral("label_msg"));
            m_boxes.push_back(text ? text->text().toStdWString() : L"");
            // A box with no queued answer fails the test and is answered IDCANCEL.
            if (m_answers.empty()) {
                ADD_FAILURE() << "unexpected box";
                return IDCANCEL;
            }
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    // The hook captures this, so it is cleared before the fixture goes away; the folder is removed
    // together with the journal.
    void TearDown() override {
        SetModalAnswerHook(nullptr);
        std::filesystem::remove_all(m_folder);
    }
    // Copies each char into a wchar_t, which is enough for the ASCII addresses used here.
    static std::wstring Utf8ToWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

    std::string m_folder;
    std::string m_path;
    // Run ids returned by BeginRun; m_batch is matched in the revert confirmation text.
    int64_t m_batch = 0;
    int64_t m_reboot = 0;
    // Answers waiting for the next message boxes, front first, and the label text of every box
    // seen.
    std::deque<int> m_answers;
    std::vector<std::wstring> m_boxes;
};

}  // namespace

TEST_F(HistoryDlgTest, ListsRunsNewestFirstWithTheDevicesOfTheSelectedOne) {
    CHistoryDlg dialog(nullptr, nullptr, m_path);
    ASSERT_TRUE(dialog.Create(nullptr, QStringLiteral("History"), UI_WND_DIALOG, true));
    CPaintManagerUI* pm = dialog.GetPaintManager();
    auto* runs = pm->FindControl<CVirtualListUI>(QStringLiteral("list_run"));
    auto* changes = pm->FindControl<CVirtualListUI>(QStringLiteral("list_change"));
    auto* revert = pm->FindControl<QAbstractButton>(QStringLiteral("btn_revert"));
    ASSERT_TRUE(runs && changes && revert);

    // Two runs, newest first: index 0 is the reboot and index 1 is the static-ip batch.
    ASSERT_EQ(runs->GetCount(), 2);
    EXPECT_EQ(runs->GetItemAt(0)->GetText(QStringLiteral("lab_kind")), QStringLiteral("reboot"));
    EXPECT_EQ(runs->GetItemAt(1)->GetText(QStringLiteral("lab_kind")), QStringLiteral("static-ip"));
    EXPECT_EQ(runs->GetItemAt(1)->GetText(QStringLiteral("lab_results")), QStringLiteral("1 ok, 0 failed, 2 unknown"));
    EXPECT_EQ(runs->GetItemAt(1)->GetText(QStringLiteral("lab_state")), QStringLiteral("Unfinished"));
    // The newest run is selected: a reboot cannot be sent back.
    EXPECT_EQ(changes->GetCount(), 1);
    EXPECT_FALSE(revert->isEnabled());

    dialog.SelectRun(1);
    ASSERT_EQ(changes->GetCount(), 3);
    EXPECT_EQ(changes->GetItemAt(0)->GetText(QStringLiteral("lab_before")), QStringLiteral("dhcp"));
    EXPECT_EQ(changes->GetItemAt(0)->GetText(QStringLiteral("lab_sent")),
              QStringLiteral("static 192.0.2.10/24 gw 192.0.2.1"));
    EXPECT_EQ(changes->GetItemAt(1)->GetText(QStringLiteral("lab_result")), QStringLiteral("Unknown (no result)"));
    EXPECT_TRUE(revert->isEnabled());
    EXPECT_NE(pm->FindControl<QLabel>(QStringLiteral("lab_run_info"))->text().indexOf(QStringLiteral("did not finish")),
              -1);
}

TEST_F(HistoryDlgTest, RevertAsksFirstAndSendsNothingForDevicesNotFound) {
    // The device lister returns nothing, so none of the batch's devices can be found.
    CHistoryDlg dialog(
        nullptr, [] { return std::vector<DEVICE_ITEM_T>{}; }, m_path);
    ASSERT_TRUE(dialog.Create(nullptr, QStringLiteral("History"), UI_WND_DIALOG, true));
    dialog.SelectRun(1);

    // IDNO at the confirmation stops the revert before anything starts.
    m_answers = {IDNO};
    dialog.OnBtnRevertClicked();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_NE(m_boxes[0].find(L"Send the devices of run " + std::to_wstring(m_batch) + L" back"), std::wstring::npos);
    EXPECT_FALSE(dialog.History().IsReverting());

    // IDYES confirms and IDOK closes the follow-up box, which names each device that was not
    // found; with the earlier box that makes three.
    m_answers = {IDYES, IDOK};
    dialog.OnBtnRevertClicked();
    ASSERT_EQ(m_boxes.size(), 3u);
    EXPECT_NE(m_boxes[2].find(L"02AA00000002: it did not answer discovery"), std::wstring::npos) << m_boxes[2];
    EXPECT_FALSE(dialog.History().IsReverting());
    // Nothing was sent, so no run was written.
    CJournal journal;
    ASSERT_EQ(journal.Open(m_path), "");
    EXPECT_EQ(journal.ListRuns().size(), 2u);
}
