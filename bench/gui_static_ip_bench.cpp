// One timer tick of each static IP dialog with 1,000 rows, as the user
// interface thread runs it: the selection dialog's one-second refresh (with
// nothing changed, and with 10 devices renewing their addresses, which moves
// rows), the progress dialog's collection tick (999 of 1,000 reports in), its
// confirmation tick (1,000 unfinished rows asked for their Type) and the
// handling of 1,000 row changes posted by the worker thread. No transport
// runs: requests are built and encrypted but go nowhere.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "controller/core/control.h"
#include "protocol/msg_records.h"
#include "shell/text_helpers.h"
#include "tests/support/device_node.h"
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"
#include "ui/toolkit/ui_notify.h"

namespace {

DEVICE_ITEM_T Device(int index, int generation = 0) {
    wchar_t mac[13];
    swprintf(mac, 13, L"02AB%08X", index);
    wchar_t ip[16];
    swprintf(ip, 16, L"10.%d.%d.%d", generation & 0xFF, (index >> 8) & 0xFF, index & 0xFF);
    return DEVICE_ITEM_T{ip,         mac,       mac, index % 3 == 0 ? L"Fennel Door D1" : L"Fennel Indoor I2",
                         L"1-1-101", L"110.2.3"};
}

void Register(const DEVICE_ITEM_T& device) { CControl::GetInstance()->UpdateDevice(ToDeviceNode(device)); }

std::vector<DEVICE_ITEM_T> Devices(int count) {
    std::vector<DEVICE_ITEM_T> devices;
    for (int i = 0; i < count; ++i) devices.push_back(Device(i));
    return devices;
}

void Tick(WindowImplBase& window, int id) {
    CPaintManagerUI* pm = window.GetPaintManager();
    pm->SendNotify(pm->GetRoot(), QString::fromLatin1(DUI_MSGTYPE_TIMER), static_cast<quintptr>(id));
}

// Reports reach the dialog from another thread, as from the controller's worker.
void DeliverReports(const std::vector<DEVICE_ITEM_T>& devices, const wchar_t* type, bool full) {
    std::thread worker([&] {
        for (const DEVICE_ITEM_T& device : devices) {
            CONFIG_MSG_T config{};
            const std::wstring items[] = {std::wstring(L"Config.Network.LAN.Type=") + type,
                                          L"Config.Status.IP=" + device.IP,
                                          L"Config.Status.Gateway=10.0.0.1",
                                          L"Config.Status.Netmask=255.255.0.0",
                                          L"Config.Status.PrimaryDNS=10.0.0.53",
                                          L"Config.Status.SecondaryDNS=10.0.0.54"};
            const size_t count = full ? 6 : 1;
            for (size_t i = 0; i < count; ++i) CopyText(config.module.szItem[i], CONFIG_ITEM_CHARS, items[i].c_str());
            CControl::GetInstance()->NotifyReportConfig(device.MAC, device.IP.c_str(), 8500, &config);
        }
    });
    worker.join();
}

void BM_SelectionTickUnchanged(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    CControl::GetInstance()->ClearDevices();
    for (const DEVICE_ITEM_T& device : Devices(rows)) Register(device);
    CSetStaticIPDlg dialog(nullptr);
    dialog.Create(nullptr, QString(), UI_WND_DIALOG, true);
    QCoreApplication::processEvents();
    for (auto _ : state) Tick(dialog, CSetStaticIPDlg::TIMER_REFRESH);
    state.counters["rows"] = static_cast<double>(dialog.Selection().Count());
    dialog.Close(2);
    QCoreApplication::processEvents();
    CControl::GetInstance()->ClearDevices();
}

void BM_SelectionTickTenRenewed(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    CControl::GetInstance()->ClearDevices();
    for (const DEVICE_ITEM_T& device : Devices(rows)) Register(device);
    CSetStaticIPDlg dialog(nullptr);
    dialog.Create(nullptr, QString(), UI_WND_DIALOG, true);
    QCoreApplication::processEvents();
    int generation = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++generation;
        // Ten devices spread over the list take new addresses, which moves their rows.
        for (int i = 0; i < 10; ++i) Register(Device((generation * 97 + i * 101) % rows, generation));
        state.ResumeTiming();
        Tick(dialog, CSetStaticIPDlg::TIMER_REFRESH);
    }
    dialog.Close(2);
    QCoreApplication::processEvents();
    CControl::GetInstance()->ClearDevices();
}

// A progress dialog over `rows` devices, shown, with its timers' ticks left to the benchmark.
std::unique_ptr<CSetStaticIPDetailDlg> OpenProgress(const std::vector<DEVICE_ITEM_T>& devices) {
    auto dialog = std::make_unique<CSetStaticIPDetailDlg>(devices, nullptr);
    dialog->Create(nullptr, QString(), UI_WND_DIALOG, true);
    QCoreApplication::processEvents();
    return dialog;
}

void CloseProgress(std::unique_ptr<CSetStaticIPDetailDlg>& dialog) {
    // Rows still configuring would ask first; the benchmark only tears down.
    dialog.reset();
    QCoreApplication::processEvents();
}

void BM_ProgressCollectionTick(benchmark::State& state) {
    const std::vector<DEVICE_ITEM_T> devices = Devices(static_cast<int>(state.range(0)));
    const std::vector<DEVICE_ITEM_T> allButLast(devices.begin(), devices.end() - 1);
    std::unique_ptr<CSetStaticIPDetailDlg> dialog;
    int ticks = 0;
    for (auto _ : state) {
        if (!dialog || ticks == CStaticIpBatch::COLLECTION_TICKS) {
            state.PauseTiming();
            if (dialog) CloseProgress(dialog);
            dialog = OpenProgress(devices);
            // The last device is still silent: every tick checks the whole store.
            DeliverReports(allButLast, L"0", true);
            QCoreApplication::processEvents();
            ticks = 0;
            state.ResumeTiming();
        }
        Tick(*dialog, CSetStaticIPDetailDlg::TIMER_COLLECTION);
        ++ticks;
    }
    CloseProgress(dialog);
}

void BM_ProgressConfirmationTick(benchmark::State& state) {
    const std::vector<DEVICE_ITEM_T> devices = Devices(static_cast<int>(state.range(0)));
    std::unique_ptr<CSetStaticIPDetailDlg> dialog;
    int ticks = 0;
    for (auto _ : state) {
        if (!dialog || ticks == CStaticIpBatch::CONFIRMATION_TICKS) {
            state.PauseTiming();
            if (dialog) CloseProgress(dialog);
            dialog = OpenProgress(devices);
            DeliverReports(devices, L"0", true);
            Tick(*dialog, CSetStaticIPDetailDlg::TIMER_COLLECTION);  // sends the static configuration
            QCoreApplication::processEvents();
            ticks = 0;
            state.ResumeTiming();
        }
        // Every row is unfinished: each is asked for its Type.
        Tick(*dialog, CSetStaticIPDetailDlg::TIMER_CONFIRMATION);
        ++ticks;
    }
    CloseProgress(dialog);
}

void BM_ProgressAllRowsChange(benchmark::State& state) {
    const std::vector<DEVICE_ITEM_T> devices = Devices(static_cast<int>(state.range(0)));
    std::unique_ptr<CSetStaticIPDetailDlg> dialog;
    for (auto _ : state) {
        state.PauseTiming();
        if (dialog) CloseProgress(dialog);
        dialog = OpenProgress(devices);
        // Every device reports static mode: 1,000 row changes are posted.
        DeliverReports(devices, L"2", false);
        state.ResumeTiming();
        QCoreApplication::processEvents();
    }
    state.counters["success"] = static_cast<double>(dialog->Progress().Counts().success);
    CloseProgress(dialog);
}

}  // namespace

BENCHMARK(BM_SelectionTickUnchanged)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionTickTenRenewed)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(40);
// Fixed counts: every 20 (15) ticks a fresh dialog of 1,000 rows is set up, untimed.
BENCHMARK(BM_ProgressCollectionTick)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_ProgressConfirmationTick)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_ProgressAllRowsChange)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
