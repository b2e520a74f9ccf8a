/*
 * Writes the listed rows to a CSV file and copies one row's IP or MAC text to the clipboard. The
 * export counts the rows, asks for a path and, when the file exists, for confirmation. Then it
 * reads the list again, because the list may have changed or the window may be gone while the
 * boxes were open. The result of WriteCsvFile picks the message shown. Both copy buttons share
 * CopyRowText, which finds the row through the sender's tag.
 */
#include <QFileInfo>

#include "shell/log.h"
#include "ui/windows/common/clipboard.h"
#include "ui/windows/main/device_list_item.h"
#include "ui/logic/csv_export.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

void CMainWnd::OnBtnExportClicked(TNotifyUI&) {
    CVirtualListUI* list = m_pListDevice;
    if (!list) return;
    const int count = list->GetCount();
    // An empty list ends here with a message, before any file prompt.
    if (count == 0) {
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("No online devices."), 0);
        return;
    }
    QString chosen;
    if (!GetFilePrompt()->PromptSaveFile(GetHWND(), QStringLiteral("CSV File"),
                                         QStringLiteral("CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||"), chosen)) {
        return;
    }
    // CsvExportPath turns the chosen name into the path that is written, and the existence check
    // is made on that path.
    const QString path = QString::fromStdWString(CsvExportPath(chosen.toStdWString()));
    if (QFileInfo::exists(path) &&
        ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                       QStringLiteral("This file already exists, are you sure you want to cover it?"), 4) != 6) {
        return;
    }
    // The rows listed when the export began, in their order now; the list
    // may have grown while the boxes were open, and the window may be gone.
    if (!m_pListDevice) return;
    std::vector<const DEVICE_ITEM_T*> rows;
    // The loop is bounded by both the count taken before the boxes and the current count, so rows
    // added since are left out and a list that shrank is not read past its end. A row with no
    // device tag still takes its place, as a null pointer.
    for (int i = 0; i < count && i < list->GetCount(); ++i) {
        auto* row = list->GetItemAt(i)->GetTagPointer<CDeviceListItem>();
        rows.push_back(row ? &row->GetDevice() : nullptr);
    }
    // Each result named in the switch returns, and only a failed write is logged.
    switch (WriteCsvFile(path.toStdString(), rows)) {
    case CSV_OPEN_FAILED:
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("Opening file failed."), 0);
        return;
    case CSV_WRITE_FAILED:
        LogError(L"%s: writing %s failed", L"CMainWnd::OnBtnExportClicked", path.toStdWString().c_str());
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("Writing file failed."), 0);
        return;
    case CSV_WRITE_OK:
        ShowMessageBox(GetHWND(), QStringLiteral("Export"), QStringLiteral("Exporting succeeded."), 0);
        return;
    }
}

void CMainWnd::OnBtnIpCopyClicked(TNotifyUI& msg) { CopyRowText(msg, false); }

void CMainWnd::OnBtnMacCopyClicked(TNotifyUI& msg) { CopyRowText(msg, true); }

void CMainWnd::CopyRowText(TNotifyUI& msg, bool mac) {
    // The sender's tag is its row; a sender with no row tag copies nothing.
    const auto* row = GetTagPointer<CDeviceListItem>(msg.pSender);
    if (!row) return;
    const QString text = mac ? row->GetMacText() : row->GetIpText();
    if (CopyToClipboard(text.toStdWString())) {
        // Both outcomes go through LogError, success included.
        LogError(L"%s: The text has been copied to the clipboard!", L"CMainWnd::CopyRowText");
    } else {
        LogError(L"%s: Text copying to clipboard failed!", L"CMainWnd::CopyRowText");
    }
}
