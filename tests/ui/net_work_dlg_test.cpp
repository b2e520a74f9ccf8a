/*
 * Exercises the network-adapter dialog end to end against a settings file in a temporary folder.
 * Each test may first write the settings file, then Run opens the dialog modally with two fixed
 * adapters. A modal hook runs the test's script on the dialog and answers every message box from
 * m_answers, noting its caption and text. Program starts are replaced by a counter that reports
 * failure, so a restart is counted but never happens. Results are read back through
 * GetNetSettingPath, which resolves inside the temporary folder once the module path is
 * overridden.
 */
#include "ui/windows/adapter/net_work_dlg.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>

#include "shell/file_helpers.h"
#include "shell/ini_file.h"
#include "shell/program_restart.h"
#include "shell/single_instance.h"
#include "shell/text_helpers.h"
#include "tests/ui/ui_test_support.h"
#include "transport/net_settings.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/modal_hooks.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Builds one adapter for the fixed list. The name and description go into the fixed-size character
// fields through CopyText with their capacity constants, and the address list is moved in.
ADAPTER_ITEM_T Adapter(const wchar_t* name, const wchar_t* description, std::vector<std::wstring> ips) {
    ADAPTER_ITEM_T adapter{};
    CopyText(adapter.Name, ADAPTER_NAME_CHARS, name);
    CopyText(adapter.Description, ADAPTER_DESCRIPTION_CHARS, description);
    adapter.IPs = std::move(ips);
    return adapter;
}

// Caption and message of one message box, taken from its label_title and label_msg labels when it
// opens.
struct BOX_T {
    QString caption;
    QString text;
};

// The dialog over a settings file in a folder of its own, with two made-up
// adapters; message boxes are answered from a queue and noted.
class NetWorkDlgTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the guard taken here is still held when the restart test
    // checks it. mkdtemp replaces the X's in the local buffer, and assigning the result to a
    // std::string keeps the name after the buffer is gone.
    static void SetUpTestSuite() {
        TestApp();
        // The process-wide single-instance guard lives in a folder of the test's own.
        char pattern[] = "/tmp/fennick-netdlg-run-XXXXXX";
        s_runtime = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", s_runtime.c_str(), 1);
        ASSERT_TRUE(GetFennickInstance().Check());
    }
    // The guard's folder outlives every test and is removed only after the last one.
    static void TearDownTestSuite() { fs::remove_all(s_runtime); }

    void SetUp() override {
        // The real module path is read before the override below. TearDown resets the override to
        // empty, so each test starts again from the real path.
        const fs::path program = WideToUtf8String(GetModulePath());
        char pattern[] = "/tmp/fennick-netdlg-XXXXXX";
        m_folder = mkdtemp(pattern);
        fs::create_directory(m_folder / "config");
        // The symlink gives the dialog the program's own skin folder, so its layout still loads
        // from the temporary module path.
        fs::create_directory_symlink(program / "skin", m_folder / "skin");
        OverrideModulePath(Utf8ToWideString(m_folder.string()));
        // Reset in every test, since a restart attempt can leave the guard in another state.
        GetFennickInstance().SetState(INSTANCE_READY);
        // A program start is counted and answered with -1, which the restart test expects to be
        // reported as a failed restart.
        SetProgramStarter([this]() {
            ++m_starts;
            return -1;
        });
    }
    // The hooks capture this and the test's locals, so they are cleared before the fixture goes
    // away.
    void TearDown() override {
        SetModalAnswerHook(nullptr);
        SetProgramStarter(nullptr);
        OverrideModulePath(L"");
        fs::remove_all(m_folder);
    }

    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the dialog opens.
    void Store(const char* content) { std::ofstream(m_folder / "config" / "SystemSetting.ini") << content; }
    bool Stored() const { return fs::exists(m_folder / "config" / "SystemSetting.ini"); }

    // Runs the dialog; `script` drives it once it is up. Boxes are answered with `answers`.
    int Run(const std::function<void(CNetWorkDlg&)>& script) {
        // The hook captures script by reference, which stays valid because DoModal returns before
        // Run does.
        SetModalAnswerHook([this, &script](WindowImplBase& window) -> std::optional<int> {
            // Any window that is not a message box is taken to be the dialog itself.
            if (dynamic_cast<MessageBoxDlg*>(&window)) {
                CPaintManagerUI* pm = window.GetPaintManager();
                m_boxes.push_back({pm->FindControl<QLabel>(QStringLiteral("label_title"))->text(),
                                   pm->FindControl<QLabel>(QStringLiteral("label_msg"))->text()});
                // A box with no answer queued fails the test and is cancelled, so the dialog does
                // not wait forever.
                if (m_answers.empty()) {
                    ADD_FAILURE() << "unexpected box: " << m_boxes.back().text.toStdString();
                    return IDCANCEL;
                }
                const int answer = m_answers.front();
                m_answers.pop_front();
                return answer;
            }
            // Returning nullopt leaves the outcome to the dialog, for example the IDOK set by its
            // OK button.
            script(static_cast<CNetWorkDlg&>(window));
            return std::nullopt;
        });
        CNetWorkDlg dialog(nullptr);
        // Combo index 2 picks eth1 in the tests below; eth1 has two addresses, so their joined
        // text can be checked.
        dialog.SetAdapterListSource([]() {
            return std::vector<ADAPTER_ITEM_T>{Adapter(L"eth0", L"eth0 (e1000e)", {L"192.168.1.1"}),
                                               Adapter(L"eth1", L"eth1 (igb)", {L"192.168.1.10", L"10.0.0.2"})};
        });
        return dialog.DoModal();
    }

    static CComboUI* Combo(CNetWorkDlg& dialog) {
        return dialog.GetPaintManager()->FindControl<CComboUI>(QStringLiteral("Network_Combo_Card"));
    }
    static QString IpText(CNetWorkDlg& dialog) {
        return dialog.GetPaintManager()->FindControl<QLabel>(QStringLiteral("lab_network_ip"))->text();
    }
    // ASSERT_NE returns only from this helper, so a missing button fails the test while the caller
    // goes on.
    static void Click(CNetWorkDlg& dialog, const char* name) {
        QPushButton* button = VisibleButton(dialog, QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    static std::wstring Key(const wchar_t* key) {
        return ReadIniString(GetNetSettingPath(), NET_SETTING_SECTION, key, L"<none>", 2047);
    }

    static inline std::string s_runtime;
    fs::path m_folder;
    std::deque<int> m_answers;
    std::vector<BOX_T> m_boxes;
    // Counts calls to the program starter installed in SetUp.
    int m_starts = 0;
};

TEST_F(NetWorkDlgTest, StoredAllOpensOnAllRewritesTheAddressesAndOkWithoutChangeCloses) {
    Store("[NET_CONN_SETTING]\nInterface=All\nAdapterName=All\nIP=10.9.9.9\n");
    QString shownCombo, shownIp;
    QStringList unnamed;
    const int code = Run([&](CNetWorkDlg& dialog) {
        shownCombo = Combo(dialog)->GetText();
        shownIp = IpText(dialog);
        QWidget* host = dialog.GetHWND();
        // Every visible label, button and combo box must expose a non-empty accessible name; the
        // object names of those that do not are collected for the failure message.
        for (QWidget* control : host->findChildren<QWidget*>()) {
            const bool readable = qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control) ||
                                  qobject_cast<QComboBox*>(control);
            if (!readable || !control->isVisibleTo(host)) continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            if (!accessible || accessible->text(QAccessible::Name).isEmpty()) unnamed << control->objectName();
        }
        Click(dialog, "btn_ok");
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(m_starts, 0);
    EXPECT_EQ(shownCombo, QStringLiteral("All"));
    EXPECT_EQ(shownIp, QStringLiteral("192.168.1.1\u3001192.168.1.10\u300110.0.0.2"));
    EXPECT_EQ(Key(L"Interface"), L"All");
    EXPECT_EQ(Key(L"AdapterName"), L"All");
    EXPECT_EQ(Key(L"IP"), L"192.168.1.1\u3001192.168.1.10\u300110.0.0.2");
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u',').toStdString();
}

TEST_F(NetWorkDlgTest, DecliningKeepsTheDialogAndAFailedRestartKeepsThisCopyRunning) {
    Store("[NET_CONN_SETTING]\nInterface=eth0 (e1000e)\nAdapterName=eth0\nIP=192.168.1.1\n");
    // Answers in order: the first restart confirmation is declined, the second is accepted, and
    // the third answer dismisses the box reporting that the restart failed.
    m_answers = {IDCANCEL, IDOK, IDOK};
    QString preselected, afterSelect;
    bool openAfterDecline = false;
    std::wstring storedAfterDecline;
    const int code = Run([&](CNetWorkDlg& dialog) {
        preselected = Combo(dialog)->GetText();
        // Index 2 picks eth1, and its two addresses show in the IP label at once.
        Combo(dialog)->SelectItem(2);
        afterSelect = IpText(dialog);
        Click(dialog, "btn_ok");
        openAfterDecline = dialog.IsModalRunning() && dialog.GetHWND()->isVisible();
        // Read while the dialog is still open, to show that declining wrote nothing.
        storedAfterDecline = Key(L"AdapterName");
        Click(dialog, "btn_ok");
    });
    EXPECT_EQ(preselected, QStringLiteral("eth0 (e1000e)"));
    EXPECT_EQ(afterSelect, QStringLiteral("192.168.1.10\u300110.0.0.2"));
    EXPECT_TRUE(openAfterDecline);
    EXPECT_EQ(storedAfterDecline, L"eth0");
    ASSERT_EQ(m_boxes.size(), 3u);
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Confirmation"));
    EXPECT_EQ(m_boxes[0].text,
              QStringLiteral("If you change the network interface card, Fennick will automatically restart."));
    EXPECT_EQ(m_boxes[2].caption, QStringLiteral("Fennick System"));
    EXPECT_TRUE(m_boxes[2].text.contains(QStringLiteral("could not restart"))) << m_boxes[2].text.toStdString();
    // Exactly one start was tried, after the accepted OK. Its -1 makes the dialog report the
    // failure and close with IDOK, while the new choice stays stored.
    EXPECT_EQ(m_starts, 1);
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(Key(L"Interface"), L"eth1 (igb)");
    EXPECT_EQ(Key(L"AdapterName"), L"eth1");
    EXPECT_EQ(Key(L"IP"), L"192.168.1.10\u300110.0.0.2");
    // The guard is this copy's again and a later start is sent to it.
    EXPECT_TRUE(GetFennickInstance().IsHeld());
    EXPECT_EQ(GetFennickInstance().GetState(), INSTANCE_READY);
    EXPECT_EQ(AskRunningCopy(GetFennickInstance().GetSocketPath(), 5000), INSTANCE_ANSWER_ACTIVATE);
}

TEST_F(NetWorkDlgTest, CancelOnAFirstStartAsksAndCancelAfterAChoiceCloses) {
    // With no settings file, Cancel raises one confirmation box, answered IDCANCEL. Across both
    // clicks no other box appears, nothing is stored and nothing is started.
    m_answers = {IDCANCEL};
    const int first = Run([&](CNetWorkDlg& dialog) {
        Click(dialog, "btn_cancel");
        Click(dialog, "closebtn");
    });
    EXPECT_EQ(first, IDCANCEL);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("Confirmation"));
    EXPECT_FALSE(Stored());
    EXPECT_EQ(m_starts, 0);

    // With a stored choice, changing the selection and pressing Cancel closes at once without a
    // box and leaves the stored adapter as it was.
    Store("[NET_CONN_SETTING]\nInterface=eth1 (igb)\nAdapterName=eth1\nIP=10.0.0.2\n");
    // m_answers is empty by now, so any box in the second run fails the test.
    m_boxes.clear();
    const int later = Run([&](CNetWorkDlg& dialog) {
        Combo(dialog)->SelectItem(1);
        Click(dialog, "btn_cancel");
    });
    EXPECT_EQ(later, IDCANCEL);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(Key(L"AdapterName"), L"eth1");
}

}  // namespace
