// Renders the skin's windows to PNG files for review:
// fennick-screenshots <output folder>. Each window runs as the program runs
// it; the modal-answer hook takes the picture and closes it. Offscreen, the
// windows are drawn on a plain backdrop; on a display (xvfb-run), the
// picture is taken from the screen.
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QPainter>
#include <QPixmap>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "shell/address_helpers.h"
#include "shell/file_helpers.h"
#include "shell/text_helpers.h"
#include "controller/core/control.h"
#include "protocol/msg_records.h"
#include "tests/support/device_node.h"
#include "ui/windows/dialogs/about_dlg.h"
#include "controller/records/change_session.h"
#include "controller/records/journal.h"
#include "ui/windows/device_view/device_info_view.h"
#include "ui/windows/dialogs/history_dlg.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/main/model_combo.h"
#include "ui/windows/main/model_combo_dlg.h"
#include "ui/windows/adapter/net_work_dlg.h"
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/toolkit/window_impl_base.h"

namespace {

// A quiet desktop behind the windows, so their shadows show.
const QColor kBackdrop(0xE6, 0xEA, 0xF0);
// The margin, in logical pixels, added around the union of the captured windows in both kinds of
// picture.
constexpr int kPadding = 24;

// Expects at least one window, since it reads the first one's pixel ratio. The canvas covers the
// union of the windows' frames plus padding, filled with the backdrop colour.
QPixmap OnBackdrop(const QList<QWidget*>& windows) {
    QRect area;
    for (QWidget* w : windows) area |= w->frameGeometry();
    area.adjust(-kPadding, -kPadding, kPadding, kPadding);
    const qreal dpr = windows.first()->devicePixelRatioF();
    // The canvas size is multiplied by the ratio, for full-resolution output. Setting the ratio
    // lets the painter keep working in logical coordinates.
    QPixmap canvas(area.size() * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(kBackdrop);
    QPainter painter(&canvas);
    // Windows are drawn in list order, so the last one, the modal window in Capture, lands on top.
    // Each window is placed relative to the padded area's corner.
    for (QWidget* w : windows) painter.drawPixmap(w->pos() - area.topLeft(), w->grab());
    return canvas;
}

// On a real display (xvfb-run), the screen as it shows the windows.
QPixmap FromScreen(const QList<QWidget*>& windows) {
    QRect area;
    for (QWidget* w : windows) area |= w->frameGeometry();
    area.adjust(-kPadding, -kPadding, kPadding, kPadding);
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Window id 0 grabs from the whole screen in screen coordinates. Anything else shown in the
    // area, such as other windows, ends up in the picture too.
    return windows.first()->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

QPixmap Picture(const QList<QWidget*>& windows) {
    // Under the offscreen platform there is no screen to grab from, so the windows are composited
    // onto the backdrop instead.
    return QGuiApplication::platformName() == QLatin1String("offscreen") ? OnBackdrop(windows) : FromScreen(windows);
}

// QPixmap::save picks the format from the file name's extension. The written path is printed on
// stdout, and failures go to stderr.
bool Save(const QPixmap& picture, const QString& folder, const QString& name) {
    const QString path = folder + '/' + name;
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Runs show() with a hook that saves the modal window it opens (over extra
// windows behind it, if any) and closes it with code 2.
bool Capture(const QString& folder, const QString& name, const std::function<void()>& show,
             const QList<QWidget*>& behind = {}) {
    bool saved = false;
    // The hook is installed before show() runs, so a modal window that show() opens reaches it.
    // Any further modal windows would overwrite the same file, and saved reflects the last one.
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        QList<QWidget*> windows = behind;
        // The modal window is appended last, so it is drawn over the windows behind it.
        windows.append(window.GetHWND());
        saved = Save(Picture(windows), folder, name);
        // Close code 2 is the same code a system close uses.
        return 2;
    });
    show();
    // The hook is cleared so that windows opened later are not answered by this capture.
    SetModalAnswerHook(nullptr);
    return saved;
}

// Three adapters as a workstation may have them.
std::vector<ADAPTER_ITEM_T> MadeUpAdapters() {
    // These are parallel arrays indexed alike. The first adapter carries two addresses.
    const wchar_t* names[] = {L"enp3s0", L"wlp2s0", L"docker0"};
    const wchar_t* descriptions[] = {L"enp3s0 (r8169)", L"wlp2s0 (iwlwifi)", L"docker0 (bridge)"};
    const std::vector<std::wstring> ips[] = {{L"192.168.10.24", L"10.20.0.5"}, {L"192.168.1.103"}, {L"172.17.0.1"}};
    std::vector<ADAPTER_ITEM_T> adapters(3);
    for (size_t i = 0; i < adapters.size(); ++i) {
        // Each record is reset first, then the names are copied into their fixed-size buffers,
        // limited to the capacities given.
        adapters[i] = ADAPTER_ITEM_T{};
        CopyText(adapters[i].Name, ADAPTER_NAME_CHARS, names[i]);
        CopyText(adapters[i].Description, ADAPTER_DESCRIPTION_CHARS, descriptions[i]);
        adapters[i].IPs = ips[i];
    }
    return adapters;
}

// Devices as a small site may have them: doors, indoor units, a villa unit.
std::vector<DEVICE_ITEM_T> StaticIpDevices() {
    const wchar_t* models[] = {L"Door Station D20", L"Indoor Monitor M7",  L"Indoor Monitor M7", L"Villa Panel V2",
                               L"Door Station D20", L"Indoor Monitor M10", L"Indoor Monitor M7", L"Guard Unit G1"};
    std::vector<DEVICE_ITEM_T> devices;
    for (int i = 0; i < 8; ++i) {
        wchar_t ip[16], mac[13];
        swprintf(ip, 16, L"192.168.10.%d", 21 + i * 3);
        swprintf(mac, 13, L"0C1A2B3C%04X", 0x4D10 + i);
        // The MAC fills both MAC fields. The room ids run 1-1-101 to 1-1-108, and the last field
        // is the same for all eight devices.
        devices.push_back({ip, mac, mac, models[i], L"1-1-10" + std::to_wstring(i + 1), L"310.11.4.68"});
    }
    return devices;
}

// A site as a fresh discovery lists it: door and indoor units of a few
// models, some still on their factory firmware.
std::vector<DEVICE_ITEM_T> MadeUpDevices() {
    const wchar_t* models[] = {L"DS-4210 Door",  L"IS-700 Indoor", L"IS-700 Indoor",
                               L"IS-720 Indoor", L"DS-4210 Door",  L"GW-100 Gateway"};
    const wchar_t* firmware[] = {L"V2.4.1 build 220915", L"V1.8.0 build 230301", L"V1.8.2 build 231120",
                                 L"V3.0.0 build 240210", L"V2.4.1 build 220915", L"V1.0.3 build 210601"};
    std::vector<DEVICE_ITEM_T> devices;
    for (int i = 0; i < 36; ++i) {
        DEVICE_ITEM_T d;
        // The addresses are 20 + (7i mod 200). Since 7 and 200 share no factor, all 36 are
        // distinct: i = 0 gives .20 and i = 35 gives .65.
        d.IP = FormatText(L"192.168.10.%d", 20 + (i * 7) % 200);
        // The fourth byte steps every 12 devices (0x10 to 0x12), and the last two bytes are
        // scrambled by multiplying with i.
        d.MAC = FormatText(L"00:1B:7C:%02X:%02X:%02X", 0x10 + i / 12, (i * 37) & 0xFF, (i * 91 + 7) & 0xFF);
        d.WorkMAC = d.MAC;
        d.Model = models[i % 6];
        d.DeviceID =
            i % 6 == 0 ? FormatText(L"Entrance %c", L'A' + i / 6) : FormatText(L"%d-%02d", 1 + i / 8, 1 + i % 8);
        d.FW = firmware[i % 6];
        devices.push_back(d);
    }
    // Two units on one address, as a site often has after a swap: the list marks both.
    devices[5].IP = devices[1].IP;
    return devices;
}

// Model names as a site may have them: the shipped catalogue and one name
// learned from a device.
class CMadeUpModelNames : public IModelNameSource {
public:
    std::map<std::wstring, std::wstring> ReadModelNameMap() override {
        return {{L"Fennel Door D1", L"110"},          {L"Fennel Door D1 Plus", L"111"},
                {L"Fennel Door D2", L"120"},          {L"Fennel Indoor I1", L"210"},
                {L"Fennel Indoor I1 Wi-Fi", L"211"},  {L"Fennel Indoor I2", L"220"},
                {L"Fennel Guard Station G1", L"310"}, {L"Fennel Lift Panel L1", L"410"}};
    }
    // Returns the shipped map plus one name that maps to itself.
    std::map<std::wstring, std::wstring> GetModelNameMap() override {
        std::map<std::wstring, std::wstring> names = ReadModelNameMap();
        names[L"Fennel Door D3 Pro"] = L"Fennel Door D3 Pro";
        return names;
    }
};

// The model filter on one model, with its drop-down open and "door d" typed, on a small
// window of its own (the main window has a picture of its own).
bool CaptureModelFilter(const QString& folder) {
    CMadeUpModelNames names;
    // The source is a local object, so it is unset again before returning.
    SetModelNameSource(&names);
    InitSkinResources();
    // A frameless top-level frame hosts a label and the combo, standing in for a window.
    QFrame host;
    host.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    host.setProperty("role", QStringLiteral("window"));
    auto* row = new QHBoxLayout(&host);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(10);
    auto* label = new QLabel(QStringLiteral("Model"), &host);
    label->setProperty("role", QStringLiteral("secondary"));
    auto* combo = new CModelCombo(&host);
    combo->setProperty("dropboxsize", QStringLiteral("0,260"));
    combo->setProperty("dropboxspacing", QStringLiteral("2"));
    combo->setProperty("dropboxshadowsize", QStringLiteral("8"));
    combo->setProperty("dropboxshadowdarkness", QStringLiteral("70"));
    combo->setMinimumWidth(240);
    row->addWidget(label);
    row->addWidget(combo, 1);
    // A fixed size and place keep the drop-down's position the same from run to run.
    host.resize(340, 60);
    host.move(120, 80);
    combo->SelectItemByValue(L"Fennel Door D2");
    host.show();
    // Lets the host be laid out and shown before the drop-down opens against it.
    QCoreApplication::processEvents();

    bool saved = false;
    // If the drop-down does not open, nothing is saved and false is returned.
    if (combo->Activate() && combo->GetDropDown()) {
        CModelComboDlg* dropDown = combo->GetDropDown();
        if (QLineEdit* search = dropDown->GetSearchBox()) {
            for (const QChar c : QStringLiteral("door d")) {
                // Key events carry text only, with key code 0. They are sent synchronously, one
                // per character, so the search box sees typing.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(search, &press);
            }
        }
        QCoreApplication::processEvents();
        // The host comes first and the drop-down second, so the drop-down is drawn over it.
        saved = Save(Picture({&host, dropDown->GetHWND()}), folder, QStringLiteral("model_filter_search.png"));
    }
    SetModelNameSource(nullptr);
    return saved;
}

// A configuration report, delivered as the controller's worker delivers it.
void Report(const DEVICE_ITEM_T& device, const wchar_t* type) {
    CONFIG_MSG_T config{};
    // Six items go into the record's fixed-size slots. The secondary DNS is left empty.
    const std::wstring items[] = {std::wstring(L"Config.Network.LAN.Type=") + type,
                                  L"Config.Status.IP=" + device.IP,
                                  L"Config.Status.Gateway=192.168.10.1",
                                  L"Config.Status.Netmask=255.255.255.0",
                                  L"Config.Status.PrimaryDNS=192.168.10.1",
                                  L"Config.Status.SecondaryDNS="};
    for (size_t i = 0; i < 6; ++i) CopyText(config.module.szItem[i], CONFIG_ITEM_CHARS, items[i].c_str());
    // Delivered from a separate thread to run off the GUI thread, as the worker does. The join
    // makes the call synchronous and keeps config, captured by reference, alive until it returns.
    std::thread worker(
        [&] { CControl::GetInstance()->NotifyReportConfig(device.MAC, device.IP.c_str(), 8500, &config); });
    worker.join();
}

// The selection dialog with a few rows ticked, and the progress dialog mid-batch.
bool CaptureStaticIp(const QString& folder) {
    bool ok = true;
    const std::vector<DEVICE_ITEM_T> devices = StaticIpDevices();
    // Clearing and refilling the controller means the dialog lists exactly these eight devices.
    CControl::GetInstance()->ClearDevices();
    for (const DEVICE_ITEM_T& device : devices) CControl::GetInstance()->UpdateDevice(ToDeviceNode(device));
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        CPaintManagerUI* pm = window.GetPaintManager();
        // Clicks "checkbox_all", then the item checkbox on rows 0, 1, 3 and 4. A row without an
        // item widget is skipped.
        pm->FindControl<QAbstractButton>(QStringLiteral("checkbox_all"))->click();
        auto* list = pm->FindControl<CVirtualListUI>(QStringLiteral("list_device"));
        for (int row : {0, 1, 3, 4}) {
            if (QWidget* widget = list->GetItemWidget(row)) {
                widget->findChild<QAbstractButton*>(QStringLiteral("checkbox_item"))->click();
            }
        }
        ok &= Save(Picture({window.GetHWND()}), folder, QStringLiteral("static_ip_selection.png"));
        return 2;
    });
    {
        CSetStaticIPDlg selection(nullptr);
        selection.DoModal();
    }
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        // Every message box is answered with IDYES. Any other window is taken to be the progress
        // dialog.
        if (dynamic_cast<MessageBoxDlg*>(&window)) return IDYES;  // close while rows still configure
        auto& progress = static_cast<CSetStaticIPDetailDlg&>(window);
        // Rows 0, 1 and 3 report type "2", and rows 2, 4 and 5 report type "0". Rows 6 and 7 send
        // no report.
        for (size_t i : {0, 1, 2, 3, 4, 5}) Report(devices[i], i == 0 || i == 1 || i == 3 ? L"2" : L"0");
        // Calls the tick handler COLLECTION_TICKS + 1 times directly instead of waiting on a
        // timer.
        for (int tick = 0; tick <= CStaticIpBatch::COLLECTION_TICKS; ++tick) progress.OnCollectionTick();
        QCoreApplication::processEvents();
        ok &= Save(Picture({window.GetHWND()}), folder, QStringLiteral("static_ip_progress.png"));
        return 2;
    });
    {
        // A journal of its own, so the title names the run.
        const QString journal =
            QDir::temp().filePath(QStringLiteral("fennick-screenshots-%1/journal.db").arg(getpid()));
        auto changes = std::make_unique<CChangeSession>("fennick", "static-ip");
        // A failed start marks the run as failed, but the dialog is still shown.
        if (changes->Start(std::vector<std::string>{}, journal.toStdString()) != CChangeSession::Status::Ready) {
            ok = false;
        }
        CSetStaticIPDetailDlg progress(devices, nullptr);
        // The session moves into the dialog, which owns it from here on.
        progress.SetChangeSession(std::move(changes));
        progress.DoModal();
    }
    SetModalAnswerHook(nullptr);
    CControl::GetInstance()->ClearDevices();
    return ok;
}

// The History window over a journal with a batch that was ended mid-way, its
// revert, and a single update.
bool CaptureHistory(const QString& folder) {
    // The same per-process folder as the static-IP journal.
    const QString base = QDir::temp().filePath(QStringLiteral("fennick-screenshots-%1").arg(getpid()));
    const std::string path = (base + QStringLiteral("/history.db")).toStdString();
    const std::vector<DEVICE_ITEM_T> devices = StaticIpDevices();
    {
        CJournal journal;
        // Open reports an error as a non-empty string. No picture is taken then.
        if (!journal.Open(path).empty()) return false;
        // Builds settings with the given type and address, plus a fixed gateway, mask and first
        // DNS.
        auto settings = [](const wchar_t* type, const std::wstring& ip) {
            NETWORK_SETTINGS_T s;
            s.typeValue = type;
            s.values[FIELD_IP] = ip;
            s.values[FIELD_GATEWAY] = L"192.168.10.1";
            s.values[FIELD_MASK] = L"255.255.255.0";
            s.values[FIELD_DNS1] = L"192.168.10.1";
            return s;
        };
        // Builds a journal record for devices[row]: its position is the row, and its room is
        // "1-1-" followed by 101 + row.
        auto change = [&](int64_t run, size_t row, const std::optional<NETWORK_SETTINGS_T>& before,
                          const std::optional<NETWORK_SETTINGS_T>& sent) {
            const DEVICE_ITEM_T& d = devices[row];
            JOURNAL_CHANGE_T c;
            c.run = run;
            c.position = static_cast<int64_t>(row);
            c.adapter = "eth0";
            c.mac = WideToUtf8String(d.MAC);
            c.workMac = WideToUtf8String(d.WorkMAC);
            c.ip = WideToUtf8String(d.IP);
            c.model = WideToUtf8String(d.Model);
            c.room = "1-1-" + std::to_string(101 + row);
            c.before = before;
            c.sent = sent;
            return c;
        };
        // The first run holds a single change, row 0 moving to 192.168.10.50. It is completed as a
        // success and the run is finished.
        const int64_t update = journal.BeginRun("set", "fennick", "eth0");
        const auto one =
            journal.RecordChanges({change(update, 0, settings(L"2", devices[0].IP), settings(L"2", L"192.168.10.50"))});
        journal.CompleteChange(one[0], RESULT_SUCCESS);
        journal.FinishRun(update);
        // The second run moves all eight rows from type "0" to "2", keeping their addresses. The
        // first four are completed, the third of them as a failure, and the run is never finished.
        const int64_t batch = journal.BeginRun("static-ip", "fennickctl", "eth0");
        std::vector<JOURNAL_CHANGE_T> batchChanges;
        for (size_t row = 0; row < devices.size(); ++row) {
            batchChanges.push_back(
                change(batch, row, settings(L"0", devices[row].IP), settings(L"2", devices[row].IP)));
        }
        const auto ids = journal.RecordChanges(batchChanges);
        for (size_t i = 0; i < ids.size() && i < 4; ++i)
            journal.CompleteChange(ids[i], i == 2 ? RESULT_FAILED : RESULT_SUCCESS);
        // The journal closes at the end of this scope, before the dialog opens the same file.
        journal.Flush();  // the rest stay pending: the batch was ended before their results
    }
    bool ok = true;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        auto& history = static_cast<CHistoryDlg&>(window);
        history.SelectRun(0);
        QCoreApplication::processEvents();
        ok &= Save(Picture({window.GetHWND()}), folder, QStringLiteral("history.png"));
        return 2;
    });
    {
        // The dialog reads the journal file written just above.
        CHistoryDlg history(nullptr, nullptr, path);
        history.DoModal();
    }
    SetModalAnswerHook(nullptr);
    // Removes the per-process folder, including the static-IP journal.
    QDir(base).removeRecursively();
    return ok;
}

// Opens the file it was given.
class CGivenFilePrompt : public IFilePrompt {
public:
    explicit CGivenFilePrompt(QString path) : m_path(std::move(path)) {}
    bool PromptSaveFile(QWidget*, const QString&, const QString&, QString&) override { return false; }
    // Answers the open prompt with the stored path without asking anyone. Save prompts are
    // refused.
    bool PromptOpenFile(QWidget*, const QString&, const QString&, QString& path) override {
        path = m_path;
        return true;
    }

private:
    QString m_path;
};

// The selection dialog with an address plan loaded and checked: planned
// addresses, a conflict, an address another host answers for, a row that
// names no device.
bool CaptureStaticIpPlan(const QString& folder) {
    const std::vector<DEVICE_ITEM_T> devices = StaticIpDevices();
    CControl::GetInstance()->ClearDevices();
    for (const DEVICE_ITEM_T& device : devices) CControl::GetInstance()->UpdateDevice(ToDeviceNode(device));
    // A fixed file name in the temp folder, removed at the end.
    const QString path = QDir::temp().filePath(QStringLiteral("fennick-site-plan.csv"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        QByteArray text = "ROOM,IP,MASK,GATEWAY\r\n";
        const char* planned[] = {"10.9.16.2", "10.9.16.3", "10.9.16.4", "10.9.16.4", "10.9.16.6", "10.9.16.7"};
        for (int i = 0; i < 6; ++i) {
            text +=
                QByteArray("1-1-10") + QByteArray::number(i + 1) + ',' + planned[i] + ",255.255.255.0,10.9.16.1\r\n";
        }
        text += "9-1602,10.9.16.9,255.255.255.0,10.9.16.1\r\n";
        file.write(text);
    }
    CGivenFilePrompt prompt(path);
    // The Load plan button reads through this prompt, so it opens the file above.
    SetFilePrompt(&prompt);
    bool ok = true;
    // Set by the first hook call. The message box is opened later from inside that call, so the
    // dialog can be drawn behind it.
    QWidget* selectionWindow = nullptr;
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        if (dynamic_cast<MessageBoxDlg*>(&window)) {
            // OK refused: the box over the dialog.
            ok &= Save(Picture({selectionWindow, window.GetHWND()}), folder,
                       QStringLiteral("static_ip_plan_refused.png"));
            return IDOK;
        }
        auto& selection = static_cast<CSetStaticIPDlg&>(window);
        selectionWindow = window.GetHWND();
        selection.SetArpProbe([](const std::vector<std::wstring>&, const std::function<bool()>&) {
            return std::map<std::wstring, std::wstring>{{L"10.9.16.7", L"3C52821A07E4"}};
        });
        CPaintManagerUI* pm = window.GetPaintManager();
        pm->FindControl<QAbstractButton>(QStringLiteral("btn_load_plan"))->click();
        for (const DEVICE_ITEM_T& device : selection.Plan().PlannedDevices()) Report(device, L"0");
        // Sends the plan collection timer notification by hand instead of waiting for the timer.
        pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), CSetStaticIPDlg::TIMER_PLAN_COLLECTION);
        QElapsedTimer waited;
        waited.start();
        // Waits up to 5 s, 20 ms at a time, for the plan check to finish. If it times out, the
        // picture is taken anyway.
        while (selection.Plan().Phase() != PlanCheckPhase::Done && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::processEvents();
        ok &= Save(Picture({window.GetHWND()}), folder, QStringLiteral("static_ip_plan.png"));
        // Clicking OK opens the refusing message box, which re-enters this hook through the branch
        // above.
        pm->FindControl<QAbstractButton>(QStringLiteral("btn_ok"))->click();
        return 2;
    });
    {
        CSetStaticIPDlg selection(nullptr);
        selection.DoModal();
    }
    // The progress dialog sending a plan: each row beside its planned address.
    SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
        if (dynamic_cast<MessageBoxDlg*>(&window)) return IDYES;  // close while rows still configure
        auto& progress = static_cast<CSetStaticIPDetailDlg&>(window);
        for (size_t i = 0; i < 3; ++i) Report(devices[i], L"0");
        progress.OnCollectionTick();
        QCoreApplication::processEvents();
        ok &= Save(Picture({window.GetHWND()}), folder, QStringLiteral("static_ip_plan_progress.png"));
        return 2;
    });
    {
        // Planned settings for the first three devices only, matching the three devices passed
        // below.
        std::vector<CStaticIpBatch::SETTINGS_T> planned;
        for (const wchar_t* ip : {L"10.9.16.2", L"10.9.16.3", L"10.9.16.4"})
            planned.push_back({ip, L"10.9.16.1", L"255.255.255.0", L"", L""});
        CSetStaticIPDetailDlg progress({devices.begin(), devices.begin() + 3}, planned, nullptr, nullptr);
        progress.DoModal();
    }
    SetModalAnswerHook(nullptr);
    SetFilePrompt(nullptr);
    QFile::remove(path);
    CControl::GetInstance()->ClearDevices();
    return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Exactly one argument is expected. Usage errors exit with 2, and a folder that cannot be
    // made, or any failed picture, exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) return 1;

    bool ok = true;
    // Results are ANDed together, so one failure does not stop later pictures but still sets the
    // exit code.
    ok &= Capture(folder, QStringLiteral("message_box_ok.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Export"), QStringLiteral("Exporting succeeded."), MB_OK);
    });
    ok &= Capture(folder, QStringLiteral("message_box_ok_cancel.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Confirmation"),
                       QStringLiteral("If you change the network interface card, Fennick will automatically restart."),
                       MB_OKCANCEL);
    });
    ok &= Capture(folder, QStringLiteral("message_box_yes_no.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Update"),
                       QStringLiteral("Are you sure you want to update this device?"), MB_YESNO);
    });
    ok &= Capture(folder, QStringLiteral("message_box_long_text.png"), [] {
        ShowMessageBox(nullptr, QStringLiteral("Confirmation"),
                       QStringLiteral("The configuration is not completed. Are you sure you want to close the pop-up "
                                      "window? Devices that were already sent their settings keep them."),
                       MB_YESNO);
    });
    ok &= Capture(folder, QStringLiteral("about.png"), [] {
        CAboutDlg about(nullptr);
        about.DoModal();
    });

    {
        // Made-up adapters, and no settings file yet (a first start): the
        // dialog opens on "All" with every address; the second picture has
        // its list open.
        const std::wstring program = GetModulePath();
        const QString scratch = QDir::tempPath() + QStringLiteral("/fennick-screenshots-config");
        // Builds a fresh program folder with an empty config folder and a symlink to the real
        // skin. Pointing the module path at it means the dialog finds no settings file.
        QDir(scratch).removeRecursively();
        QDir().mkpath(scratch + QStringLiteral("/config"));
        QFile::link(QString::fromStdWString(program) + QStringLiteral("/skin"), scratch + QStringLiteral("/skin"));
        OverrideModulePath(scratch.toStdWString());
        // Each call builds a new dialog that lists the made-up adapters.
        const auto run = [] {
            CNetWorkDlg dialog(nullptr);
            dialog.SetAdapterListSource(MadeUpAdapters);
            dialog.DoModal();
        };
        ok &= Capture(folder, QStringLiteral("network_adapter.png"), run);
        // The second run opens the adapter list. If the combo is missing, the dialog closes with
        // no picture, and ok is left unchanged.
        SetModalAnswerHook([&](WindowImplBase& window) -> std::optional<int> {
            auto* combo = window.GetPaintManager()->FindControl<QComboBox>(QStringLiteral("Network_Combo_Card"));
            if (!combo) return 2;
            combo->showPopup();
            QCoreApplication::processEvents();
            QList<QWidget*> windows{window.GetHWND()};
            // The popup's top-level window is appended, so it is drawn over the dialog.
            if (QWidget* popup = combo->view() ? combo->view()->window() : nullptr) windows.append(popup);
            ok &= Save(Picture(windows), folder, QStringLiteral("network_adapter_list.png"));
            // The popup is hidden before the dialog closes.
            combo->hidePopup();
            return 2;
        });
        run();
        SetModalAnswerHook(nullptr);
        OverrideModulePath(L"");
        QDir(scratch).removeRecursively();
    }

    {
        // The main window with a filled list, the second row selected.
        MAIN_WND_SERVICES_T services;
        // The device list service returns MadeUpDevices on every call, and one adapter is
        // reported.
        services.getDeviceList = [](std::vector<DEVICE_ITEM_T>& out) { out = MadeUpDevices(); };
        services.countAdapters = [] { return size_t{1}; };
        CMainWnd window(services);
        // The hook fires once the main window's modal loop starts, and shown is that window. The
        // list is filled, and row 1, the second row, is selected before the picture.
        SetModalAnswerHook([&](WindowImplBase& shown) -> std::optional<int> {
            window.RefreshDeviceList();
            if (CVirtualListUI* list = window.GetDeviceList()) list->SelectItem(1, false, false);
            QCoreApplication::processEvents();
            ok &= Save(Picture({shown.GetHWND()}), folder, QStringLiteral("main_window.png"));
            return 2;
        });
        window.Run();
        SetModalAnswerHook(nullptr);
    }

    {
        // "Show missing" on: three devices the inventory knows that did not
        // answer the last discovery, greyed with their last-seen times; the
        // second of them answered earlier in this session, so it keeps its row.
        std::vector<DEVICE_ITEM_T> live = MadeUpDevices();
        // Only the first 12 devices answer the discovery.
        live.resize(12);
        auto missing = std::make_shared<std::vector<INVENTORY_DEVICE_T>>();
        const char* lastSeen[] = {"2026-12-11T16:42:05.000Z", "2026-12-13T09:58:40.000Z", ""};
        for (int i = 0; i < 3; ++i) {
            INVENTORY_DEVICE_T device;
            // Entry 1 copies live device 3's MAC (normalised), address, model, room and firmware,
            // so it matches a live row. Entries 0 and 2 get made-up values: 001B7C2A3140 at .230
            // in room 4-11, and 001B7C2A3342 at .232 in room 4-13.
            device.mac = i == 1 ? WideToUtf8String(NormalizeMac(live[3].MAC))
                                : WideToUtf8String(FormatText(L"001B7C2A%02X%02X", 0x31 + i, 0x40 + i));
            device.ip = i == 1 ? WideToUtf8String(live[3].IP) : WideToUtf8String(FormatText(L"192.168.10.%d", 230 + i));
            device.model = i == 1 ? WideToUtf8String(live[3].Model) : "IS-700 Indoor";
            device.room = i == 1 ? WideToUtf8String(live[3].DeviceID) : WideToUtf8String(FormatText(L"4-%02d", 11 + i));
            device.firmware = i == 1 ? WideToUtf8String(live[3].FW) : "V1.8.0 build 230301";
            device.lastSeen = lastSeen[i];
            device.missing = true;
            missing->push_back(device);
        }
        MAIN_WND_SERVICES_T services;
        // The live list is captured by value, so every refresh returns the same 12 devices.
        services.getDeviceList = [live](std::vector<DEVICE_ITEM_T>& out) { out = live; };
        services.countAdapters = [] { return size_t{1}; };
        services.getMissingDevices = [missing] { return missing; };
        CMainWnd window(services);
        SetModalAnswerHook([&](WindowImplBase& shown) -> std::optional<int> {
            // The toggle is clicked only if the skin has it, and the list is refreshed either way.
            if (auto* toggle =
                    shown.GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("checkbox_show_missing"))) {
                toggle->click();
            }
            window.RefreshDeviceList();
            QCoreApplication::processEvents();
            ok &= Save(Picture({shown.GetHWND()}), folder, QStringLiteral("main_window_missing.png"));
            return 2;
        });
        window.Run();
        SetModalAnswerHook(nullptr);
    }

    {
        // The main window with the device view open on the selected row,
        // filled from the configuration report a simulated device sends
        // (static mode); then the box the credentials step shows over it.
        MAIN_WND_SERVICES_T services;
        services.getDeviceList = [](std::vector<DEVICE_ITEM_T>& out) { out = MadeUpDevices(); };
        services.countAdapters = [] { return size_t{1}; };
        CMainWnd window(services);
        // Tells the first hook call, for the main window, apart from the second, for the message
        // box opened inside it.
        bool shownMain = false;
        SetModalAnswerHook([&](WindowImplBase& shown) -> std::optional<int> {
            if (shownMain) {  // the message box over the main window
                ok &= Save(Picture({window.GetHWND(), shown.GetHWND()}), folder,
                           QStringLiteral("device_info_credentials_error.png"));
                return 1;
            }
            shownMain = true;
            CPaintManagerUI* pm = shown.GetPaintManager();
            auto* view = pm->FindControl<CDeviceInfoView>(QStringLiteral("layout_device_info"));
            auto* showButton = pm->FindControl<QPushButton>(QStringLiteral("btn_show_device_info"));
            // If either control is missing, no picture is taken and the run fails.
            if (!view || !showButton) {
                ok = false;
                return 2;
            }
            view->SetRequestSender(nullptr);
            window.RefreshDeviceList();
            if (CVirtualListUI* list = window.GetDeviceList()) list->SelectItem(1, false, false);
            showButton->click();
            // The view's device after the click is the selected row's, so the report below matches
            // its MAC and address.
            const DEVICE_ITEM_T device = view->GetDevice();
            const std::vector<std::wstring> report = {L"Config.Network.LAN.Type=2",
                                                      L"Config.Status.IP=" + device.IP,
                                                      L"Config.Status.Gateway=192.168.10.1",
                                                      L"Config.Status.Netmask=255.255.255.0",
                                                      L"Config.Status.PrimaryDNS=192.168.10.1",
                                                      L"Config.Status.SecondaryDNS=8.8.8.8"};
            // The report is delivered directly on the GUI thread, without any controller worker.
            view->OnReportConfig(device.MAC, device.IP, 8500, &report);
            QCoreApplication::processEvents();
            if (auto* user = pm->FindControl<QLineEdit>(QStringLiteral("edit_user_name"))) user->setText("admin");
            QCoreApplication::processEvents();
            ok &= Save(Picture({shown.GetHWND()}), folder, QStringLiteral("device_info.png"));
            // The click runs while still inside the hook. The box it shows re-enters the hook with
            // shownMain set and is answered with 1.
            if (auto* update = pm->FindControl<QPushButton>(QStringLiteral("btn_update"))) update->click();
            return 2;
        });
        window.Run();
        SetModalAnswerHook(nullptr);
    }

    ok &= CaptureModelFilter(folder);

    ok &= CaptureStaticIp(folder);
    ok &= CaptureStaticIpPlan(folder);
    ok &= CaptureHistory(folder);

    // A box over a window it masks: the about box stands in for the parent.
    CAboutDlg parent(nullptr);
    // The about dialog is created visible and non-modal, and centred. Its window serves both as
    // the box's parent and as the window drawn behind it.
    if (parent.Create(nullptr, QString(), UI_WND_DIALOG, true)) {
        parent.CenterWindow();
        QWidget* parentWindow = parent.GetHWND();
        ok &= Capture(folder, QStringLiteral("mask_over_parent.png"),
                      [parentWindow] {
                          ShowMessageBox(parentWindow, QStringLiteral("Confirmation"),
                                         QStringLiteral("This file already exists, are you sure you want to cover it?"),
                                         MB_YESNO);
                      },
                      {parentWindow});
    } else {
        // If the parent window cannot be created, that picture is missing and the run fails.
        ok = false;
    }
    return ok ? 0 : 1;
}
