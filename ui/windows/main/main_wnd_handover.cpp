/*
 * Writes a hand-over file, in the format chosen in combo_handover, for the devices listed.
 * OnBtnHandoverClicked asks for a path, adds the format's extension and confirms overwriting, then
 * copies the listed devices. For some formats it reads each device's settings inside a busy step.
 * It builds a HANDOVER_REPORT_T, with contested claims and journal runs where those callbacks
 * exist, and ExportHandover produces the text. The file is written through QSaveFile, so a failed
 * write or commit leaves an existing file as it was. Each device the exporter skips is logged on
 * its own line and counted in the success message.
 */
#include <QFileInfo>
#include <QSaveFile>

#include "controller/commands/device_settings.h"
#include "controller/handover/handover_export.h"
#include "shell/log.h"
#include "ui/windows/common/busy_step.h"
#include "ui/windows/main/device_list_item.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

// The chosen path with the format's extension, unless it ends in it already (any letter case).
QString HandoverPath(const QString& chosen, const QString& extension) {
    // For example, with extension ".ext" the name "plan" becomes "plan.ext", while "PLAN.EXT" is
    // kept as it is.
    return chosen.endsWith(extension, Qt::CaseInsensitive) ? chosen : chosen + extension;
}

}  // namespace

void CMainWnd::OnBtnHandoverClicked(TNotifyUI&) {
    CVirtualListUI* list = m_pListDevice;
    if (!list || !m_pComboHandover) return;
    const int count = list->GetCount();
    if (count == 0) {
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("No online devices."), MB_OK);
        return;
    }
    // The item data is the format's integer value as added in InitWindow; with no item selected,
    // currentData() is an invalid QVariant and reads as 0.
    const auto format = static_cast<HandoverFormat>(m_pComboHandover->currentData().toInt());
    const HANDOVER_FORMAT_INFO_T& info = HandoverFormatInfo(format);
    const QString extension = QString::fromLatin1(info.extension);
    QString chosen;
    if (!GetFilePrompt()->PromptSaveFile(GetHWND(), QString::fromUtf8(info.title),
                                         QStringLiteral("Hand-over File(*%1)|*%1|All Files(*.*)|*.*||").arg(extension),
                                         chosen)) {
        return;
    }
    const QString path = HandoverPath(chosen, extension);
    if (QFileInfo::exists(path) &&
        ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                       QStringLiteral("This file already exists, are you sure you want to cover it?"),
                       MB_YESNO) != IDYES) {
        return;
    }
    // The rows listed when the export began; the window may be gone after the boxes.
    if (!m_pListDevice) return;
    std::vector<DEVICE_ITEM_T> devices;
    // Rows with no device tag are skipped, so devices holds only real rows and reports below is
    // indexed like devices.
    for (int i = 0; i < count && i < list->GetCount(); ++i) {
        if (auto* row = list->GetItemAt(i)->GetTagPointer<CDeviceListItem>()) devices.push_back(row->GetDevice());
    }

    HANDOVER_REPORT_T report;
    report.generated = JournalTimeNow();
    report.source = "the device list of the Fennick window";
    // The address mode and mask are only known once each device reports them.
    std::vector<std::optional<std::map<std::wstring, std::wstring>>> reports(devices.size());
    // Only the WindowsDhcp and Html formats read the settings; for every other format each report
    // stays empty.
    if ((format == HandoverFormat::WindowsDhcp || format == HandoverFormat::Html) && m_services.readSettings) {
        const auto read = m_services.readSettings;
        // The read runs inside RunBusyStep. The window may be gone when it returns, so
        // m_pListDevice is tested again before anything else.
        RunBusyStep(GetHWND(), [&reports, &devices, read] { reports = read(devices); });
        if (!m_pListDevice) return;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        NETWORK_SETTINGS_T settings;
        // The i < reports.size() test covers a read that returned fewer entries than devices.
        // Those devices, like devices with no report, get a null settings pointer.
        if (i < reports.size() && reports[i]) settings = SettingsFromReport(*reports[i]);
        report.devices.push_back(
            HandoverFromDevice(devices[i], i < reports.size() && reports[i] ? &settings : nullptr));
    }
    if (m_services.getContested) report.contested = HandoverContested(m_services.getContested());
    // The runs are computed from report.devices, so they must come after the device loop.
    if (format == HandoverFormat::Html && m_services.journalRuns) report.runs = m_services.journalRuns(report.devices);

    std::vector<std::string> skipped;
    size_t exported = 0;
    // ExportHandover puts each left-out device's line in skipped and the number written in
    // exported.
    const std::string text = ExportHandover(format, report, NETBOX_OPTIONS_T{}, skipped, exported);
    for (const std::string& line : skipped) {
        LogError(L"%s: skipped %hs", L"CMainWnd::OnBtnHandoverClicked", line.c_str());
    }
    // With nothing to write, no file is opened, so an existing file stays untouched.
    if (exported == 0) {
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"),
                       QStringLiteral("None of the listed devices can be exported: each needs a valid IPv4 address "
                                      "and MAC of its own."),
                       MB_OK);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("Opening file failed."), MB_OK);
        return;
    }
    // A short write and a failed commit are both write failures; an uncommitted QSaveFile discards
    // its temporary file.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        LogError(L"%s: writing %s failed", L"CMainWnd::OnBtnHandoverClicked", path.toStdWString().c_str());
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("Writing file failed."), MB_OK);
        return;
    }
    if (skipped.empty()) {
        ShowMessageBox(GetHWND(), QStringLiteral("Export"), QStringLiteral("Exporting succeeded."), MB_OK);
        return;
    }
    // For example, 8 written and 2 skipped reads "8 devices written, 2 left out".
    ShowMessageBox(GetHWND(), QStringLiteral("Export"),
                   QStringLiteral("Exporting succeeded: %1 devices written, %2 left out (no valid IPv4 address or "
                                  "MAC, an address shared with another device, or no known subnet mask).")
                       .arg(exported)
                       .arg(skipped.size()),
                   MB_OK);
}
