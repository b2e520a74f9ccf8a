/*
 * Shared gtest fixture for toolkit list tests. SetUp makes sure the test QApplication exists,
 * creates and shows a dialog from ToolkitWindow.ui, registers a CNotifyRecorder with its paint
 * manager and finds the CListUI named list_rows. Tests then add rows with AddRow and check the
 * recorder, which keeps every notification in arrival order and filters it by type. TearDown
 * unregisters the recorder before destroying the window.
 */
#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "tests/ui/ui_test_support.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/paint_manager.h"

#include <gtest/gtest.h>

struct SEEN_T {
    QString type;
    QString sender;
    quintptr wParam;
    quintptr lParam;
};

// Every notification of a window, in order.
class CNotifyRecorder : public INotifyUI {
public:
    void Notify(TNotifyUI& msg) override {
        // A notification without a sender is stored with an empty sender name.
        seen.push_back({msg.sType, msg.pSender ? msg.pSender->objectName() : QString(), msg.wParam, msg.lParam});
    }
    std::vector<SEEN_T> Of(const QString& type) const {
        std::vector<SEEN_T> out;
        for (const SEEN_T& s : seen) {
            if (s.type == type) out.push_back(s);
        }
        return out;
    }
    std::vector<SEEN_T> seen;
};

// A shown window built from the toolkit test layout, with a recorder listening.
class ToolkitFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        window = std::make_unique<CTestWnd>(QStringLiteral("ToolkitWindow.ui"));
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("toolkit"), UI_WND_DIALOG, true));
        pm = window->GetPaintManager();
        pm->AddNotifier(&recorder);
        list = pm->FindControl<CListUI>(QStringLiteral("list_rows"));
        ASSERT_NE(list, nullptr);
    }

    void TearDown() override {
        // pm is still null when SetUp stopped before it was set, so there is nothing to
        // unregister.
        if (pm) pm->RemoveNotifier(&recorder);
        window.reset();
    }

    // A row built from its own layout for this window, appended to the list.
    CListContainerElementUI* AddRow(const QString& text) {
        CDialogBuilder builder;
        auto* row = qobject_cast<CListContainerElementUI*>(
            builder.Create(TestDataFile(QStringLiteral("ToolkitRow.ui")), nullptr, pm));
        // The built root must be a list container element; any other root gives nullptr and
        // nothing is appended.
        if (!row) return nullptr;
        // The text is set only when the row holds a widget named lab_name.
        if (QWidget* label = row->findChild<QWidget*>(QStringLiteral("lab_name"))) label->setProperty("text", text);
        list->Add(row);
        return row;
    }

    std::unique_ptr<CTestWnd> window;
    CPaintManagerUI* pm = nullptr;
    CListUI* list = nullptr;
    CNotifyRecorder recorder;
};
