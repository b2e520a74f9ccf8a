// The main window's device list at 100, 1,000 and 10,000 devices, offscreen:
// a refresh tick that changes nothing, a tick that adds every device, a tick
// where 10% changed, a sort, and the resident memory the listed rows cost.
// Beside each figure, the same for a plain list that builds every row's
// widgets from the row layout and finds rows by walking the list.
//   gui_list_bench [--plain-max N]   (plain list runs up to N devices; 1000)
// Each measurement runs in a fresh process of its own, so that the resident
// memory of one does not carry over into the next. Times are the medians of
// repeated ticks, in CPU milliseconds.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "controller/core/device_item.h"
#include "shell/text_helpers.h"
#include "ui/logic/compare_rows.h"
#include "ui/logic/text_fold.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/dialog_builder.h"
#include "ui/toolkit/list_ui.h"
#include "ui/toolkit/paint_manager.h"

extern char** environ;

namespace {

struct FIGURES_T {
    double unchangedMs = 0;
    double addMs = 0;
    double changedMs = 0;
    double sortMs = 0;
    double residentMb = 0;
};

DEVICE_ITEM_T MakeDevice(int i, int generation) {
    DEVICE_ITEM_T d;
    d.IP = FormatText(L"10.%d.%d.%d", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    d.MAC = FormatText(L"02:AB:%02X:%02X:%02X:%02X", (i >> 24) & 0xFF, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    d.WorkMAC = d.MAC;
    d.Model = i % 3 == 0 ? L"DS-4210 Door" : L"IS-700 Indoor";
    d.DeviceID = FormatText(L"%d-%02d", 1 + i / 100, i % 100);
    d.FW = FormatText(L"V1.%d.0 build 2403%02d", generation, i % 30);
    return d;
}

double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU time of the process: on a machine shared with other work, wall time
// would measure the others too. The GUI does all of a tick on one thread.
double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double TimeMs(const std::function<void()>& work) {
    const double start = CpuMs();
    work();
    QCoreApplication::processEvents();  // the repaint belongs to the tick
    return CpuMs() - start;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The list under test: fill it from a registry, tick, sort.
class IListUnderTest {
public:
    virtual ~IListUnderTest() = default;
    virtual void Tick() = 0;
    virtual void Sort() = 0;
    std::vector<DEVICE_ITEM_T> registry;
    uint64_t revision = 0;  // grows with every change the benchmark makes to the registry
};

// The main window itself, over a made-up registry.
class CWindowList : public IListUnderTest {
public:
    CWindowList() {
        MAIN_WND_SERVICES_T services;
        services.getDeviceList = [this](std::vector<DEVICE_ITEM_T>& out) { out = registry; };
        services.getDeviceListRevision = [this] { return revision; };
        services.countAdapters = [] { return size_t{1}; };
        m_window = std::make_unique<CMainWnd>(services);
        m_window->Create(nullptr, QStringLiteral("Fennick"), UI_WND_MAIN, true);
        m_window->GetHWND()->resize(1180, 720);
        QCoreApplication::processEvents();
    }
    void Tick() override { m_window->RefreshDeviceList(); }
    void Sort() override {
        m_window->GetPaintManager()->FindControl<QAbstractButton>(QStringLiteral("btn_ip_sort"))->click();
    }

private:
    std::unique_ptr<CMainWnd> m_window;
};

// A plain list: one widget tree per row, built from the row layout, rows
// found by walking the list and comparing MACs without regard to case.
class CPlainList : public IListUnderTest {
public:
    CPlainList() {
        m_host.resize(1180, 720);
        m_list = new CListUI(&m_host);
        m_list->resize(1180, 620);
        m_pm.Init(&m_host, &m_host);
        m_host.show();
        QCoreApplication::processEvents();
    }
    ~CPlainList() override {
        for (DEVICE_ITEM_T* d : m_devices) delete d;
    }
    void Tick() override {
        for (const DEVICE_ITEM_T& item : registry) {
            CListElementUI* found = nullptr;
            for (int i = 0; i < m_list->GetCount() && !found; ++i) {
                auto* row = GetTagPointer<DEVICE_ITEM_T>(m_list->GetItemAt(i));
                if (row && EqualsNoCase(row->MAC, item.MAC)) found = m_list->GetItemAt(i);
            }
            if (found) {
                auto* row = GetTagPointer<DEVICE_ITEM_T>(found);
                if (!(*row == item)) {
                    *row = item;
                    Write(found, item);
                }
                continue;
            }
            CDialogBuilder builder;
            auto* element =
                qobject_cast<CListElementUI*>(builder.Create(QStringLiteral("DeviceListItem.ui"), nullptr, &m_pm));
            if (!element) continue;
            auto* copy = new DEVICE_ITEM_T(item);
            m_devices.push_back(copy);
            SetTag(element, reinterpret_cast<quintptr>(copy));
            Write(element, item);
            m_list->Add(element);
        }
        for (int i = 0; i < m_list->GetCount(); ++i) {
            if (QWidget* label = m_list->GetItemAt(i)->findChild<QWidget*>(QStringLiteral("lab_index"))) {
                SetText(label, QString::number(i + 1));
            }
        }
        m_list->SortItems(Compare, &m_ipSort);
    }
    void Sort() override {
        m_ipSort = NextSortState(m_ipSort);
        m_list->SortItems(Compare, &m_ipSort);
    }

private:
    static int Compare(CListElementUI* a, CListElementUI* b, void* state) {
        return CompareDevices(*GetTagPointer<DEVICE_ITEM_T>(a), *GetTagPointer<DEVICE_ITEM_T>(b),
                              *static_cast<int*>(state), 0);
    }
    static void Write(QWidget* element, const DEVICE_ITEM_T& d) {
        const std::pair<const char*, const std::wstring*> labels[] = {{"lab_ip", &d.IP},
                                                                      {"lab_mac", &d.MAC},
                                                                      {"lab_model", &d.Model},
                                                                      {"lab_room_num", &d.DeviceID},
                                                                      {"lab_firmware", &d.FW}};
        for (const auto& [name, text] : labels) {
            if (QWidget* label = element->findChild<QWidget*>(QString::fromLatin1(name))) {
                SetText(label, QString::fromStdWString(*text));
            }
        }
    }

    QWidget m_host;
    CListUI* m_list = nullptr;
    CPaintManagerUI m_pm;
    std::vector<DEVICE_ITEM_T*> m_devices;
    int m_ipSort = SORT_ASCENDING;
};

// The registry is filled before the empty list's memory is taken: it is the
// controller's, not the list's.
FIGURES_T Measure(IListUnderTest& list, double emptyMb) {
    FIGURES_T f;
    const int count = static_cast<int>(list.registry.size());
    f.addMs = TimeMs([&] { list.Tick(); });
    f.residentMb = ResidentMb() - emptyMb;
    std::vector<double> unchanged, changed, sorts;
    for (int r = 0; r < 15; ++r) unchanged.push_back(TimeMs([&] { list.Tick(); }));
    const int rounds = count >= 10000 ? 5 : 9;
    for (int r = 1; r <= rounds; ++r) {
        for (int i = r % 10; i < count; i += 10) list.registry[i] = MakeDevice(i, r);
        ++list.revision;
        changed.push_back(TimeMs([&] { list.Tick(); }));
    }
    for (int r = 0; r < rounds; ++r) sorts.push_back(TimeMs([&] { list.Sort(); }));
    f.unchangedMs = Median(unchanged);
    f.changedMs = Median(changed);
    f.sortMs = Median(sorts);
    return f;
}

// Child: one kind at one size; prints the figures on one line.
int RunOne(int argc, char* argv[], const std::string& kind, int count) {
    QApplication app(argc, argv);
    InitSkinResources();
    std::vector<DEVICE_ITEM_T> registry;
    for (int i = 0; i < count; ++i) registry.push_back(MakeDevice(i, 0));
    // One copy as a tick's snapshot makes it, so that it is not counted as rows.
    { const std::vector<DEVICE_ITEM_T> snapshot = registry; }
    FIGURES_T f;
    if (kind == "virtual") {
        CWindowList list;
        list.registry = registry;
        ++list.revision;
        f = Measure(list, ResidentMb());
    } else {
        CPlainList list;
        list.registry = registry;
        ++list.revision;
        f = Measure(list, ResidentMb());
    }
    std::printf("%f %f %f %f %f\n", f.unchangedMs, f.addMs, f.changedMs, f.sortMs, f.residentMb);
    return 0;
}

bool Spawn(const std::string& kind, int count, FIGURES_T& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string countText = std::to_string(count);
    std::string self = "/proc/self/exe", flag = "--run";
    std::string kindArg = kind;
    char* args[] = {self.data(), flag.data(), kindArg.data(), const_cast<char*>(countText.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t line = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const std::string last = line == std::string::npos ? text : text.substr(line + 1);
    return std::sscanf(last.c_str(), "%lf %lf %lf %lf %lf", &out.unchangedMs, &out.addMs, &out.changedMs, &out.sortMs,
                       &out.residentMb) == 5;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 4 && std::strcmp(argv[1], "--run") == 0) return RunOne(argc, argv, argv[2], std::atoi(argv[3]));
    int plainMax = 1000;
    if (argc == 3 && std::strcmp(argv[1], "--plain-max") == 0) plainMax = std::atoi(argv[2]);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    std::printf("%-7s %-8s %12s %12s %12s %12s %12s %14s\n", "devices", "list", "unchanged ms", "add-all ms",
                "10% tick ms", "sort ms", "rows MB", "add us/device");
    bool ok = true;
    for (int count : {100, 1000, 10000}) {
        FIGURES_T v, p;
        if (!Spawn("virtual", count, v)) {
            std::fprintf(stderr, "virtual list at %d devices failed\n", count);
            ok = false;
            continue;
        }
        std::printf("%-7d %-8s %12.3f %12.3f %12.3f %12.3f %12.2f %14.2f\n", count, "virtual", v.unchangedMs, v.addMs,
                    v.changedMs, v.sortMs, v.residentMb, v.addMs * 1000.0 / count);
        if (count > plainMax) {
            std::printf("%-7d %-8s %12s (not run: over --plain-max)\n", count, "plain", "-");
            continue;
        }
        if (!Spawn("plain", count, p)) {
            std::fprintf(stderr, "plain list at %d devices failed\n", count);
            ok = false;
            continue;
        }
        std::printf("%-7d %-8s %12.3f %12.3f %12.3f %12.3f %12.2f %14.2f\n", count, "plain", p.unchangedMs, p.addMs,
                    p.changedMs, p.sortMs, p.residentMb, p.addMs * 1000.0 / count);
        auto ratio = [](double plain, double virt) { return virt > 0 ? plain / virt : 0.0; };
        std::printf("%-7d %-8s %11.1fx %11.1fx %11.1fx %11.1fx %11.1fx\n", count, "plain/vl",
                    ratio(p.unchangedMs, v.unchangedMs), ratio(p.addMs, v.addMs), ratio(p.changedMs, v.changedMs),
                    ratio(p.sortMs, v.sortMs), ratio(p.residentMb, v.residentMb));
    }
    return ok ? 0 : 1;
}
