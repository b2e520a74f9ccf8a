// The GUI half of main_wnd_lab_test, run on the lab's tool side: the real
// main window over the real controller and transport, offscreen. It waits
// for the list to fill with the simulated devices, checks search, model
// filter and both sorts on what the devices answered, and exports the list.
//   main_wnd_lab_child <csv path> <device count>
// Prints what failed on standard error; exit code 0 when all held.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QThread>

#include "shell/ipv4_address.h"
#include "ui/logic/text_fold.h"
#include "ui/windows/main/main_wnd.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/combo_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

// Answers every save prompt with the path given at construction and reports acceptance, so the
// export writes to the CSV path from the command line without showing a dialog.
class CPathPrompt : public IFilePrompt {
public:
    explicit CPathPrompt(QString path) : m_path(std::move(path)) {}
    bool PromptSaveFile(QWidget*, const QString&, const QString&, QString& path) override {
        path = m_path;
        return true;
    }

private:
    QString m_path;
};

// Pumps events for up to 50 ms, then sleeps 10 ms, until `ms` have passed; `done` is tested once
// more at the end, so a condition that becomes true at the deadline still counts.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return done();
}

// Each failed Check adds one here and the run goes on, so every check gets reported; main exits 1
// when this is nonzero.
int g_failures = 0;
void Check(bool ok, const char* what) {
    if (ok) return;
    ++g_failures;
    std::fprintf(stderr, "failed: %s\n", what);
}

// `row` must be below the list's current count.
std::wstring Cell(CVirtualListUI* list, int row, const char* control) {
    return list->GetItemAt(row)->GetText(QString::fromLatin1(control)).toStdWString();
}

// Runs the checks in a fixed order, and each step puts the list back to the full set before the
// next one starts. `lastBox` is filled by the modal hook in main whenever a message box is shown.
void Drive(CMainWnd& window, int expected, QString& lastBox) {
    CPaintManagerUI* pm = window.GetPaintManager();
    CVirtualListUI* list = window.GetDeviceList();
    auto click = [pm](const char* name) {
        if (auto* button = pm->FindControl<QAbstractButton>(QString::fromLatin1(name))) button->click();
    };
    Check(list != nullptr, "the window has its device list");
    if (!list) return;
    // Waits up to 30 s for at least `expected` rows, then requires exactly `expected`, so extra
    // devices also fail.
    const bool filled = WaitUntil([&] { return list->GetCount() >= expected; }, 30000);
    std::printf("listed %d\n", list->GetCount());
    Check(filled && list->GetCount() == expected, "every simulated device is listed");
    if (list->GetCount() == 0) return;

    // Search for the tail of one device's MAC, in lower case.
    const std::wstring mac = Cell(list, list->GetCount() / 2, "lab_mac");
    // Takes the last five characters of the middle row's MAC, for example "AA:BB:CC:DD:EE:FF"
    // gives "ee:ff". Lower case makes the search prove that it ignores case.
    const QString needle = QString::fromStdWString(mac.substr(mac.size() - 5)).toLower();
    pm->FindControl<QLineEdit>(QStringLiteral("edit_search"))->setText(needle);
    click("btn_search");
    // An empty result fails. Every row left must then contain the upper-cased needle in at least
    // one of the five columns.
    bool searchHolds = list->GetCount() >= 1;
    const std::wstring upper = ToUpperAscii(needle.toStdWString());
    for (int i = 0; i < list->GetCount(); ++i) {
        bool any = false;
        for (const char* c : {"lab_ip", "lab_mac", "lab_model", "lab_room_num", "lab_firmware"}) {
            any = any || ToUpperAscii(Cell(list, i, c)).find(upper) != std::wstring::npos;
        }
        searchHolds = searchHolds && any;
    }
    Check(searchHolds, "search lists only devices that contain the text");
    pm->FindControl<QLineEdit>(QStringLiteral("edit_search"))->clear();
    click("btn_search");
    Check(list->GetCount() == expected, "an empty search lists every device again");

    // The model filter on the first row's model.
    const std::wstring model = Cell(list, 0, "lab_model");
    if (auto* combo = pm->FindControl<CComboUI>(QStringLiteral("combo_model"))) {
        // Adds an "All" entry with an empty value and the upper-cased model when the combo lacks
        // them, so both can be selected here.
        if (combo->FindValue(QString()) < 0) combo->Add(QStringLiteral("All"), QString());
        const QString value = QString::fromStdWString(ToUpperAscii(model));
        if (combo->FindValue(value) < 0) combo->Add(value, value);
        combo->SelectItem(combo->FindValue(value));
        bool filterHolds = list->GetCount() >= 1;
        for (int i = 0; i < list->GetCount(); ++i)
            filterHolds = filterHolds && EqualsNoCase(Cell(list, i, "lab_model"), model);
        Check(filterHolds, "the model filter lists only that model");
        // Selecting the empty value is what must restore the full list.
        combo->SelectItem(combo->FindValue(QString()));
        Check(list->GetCount() == expected, "\"All\" lists every device again");
    }

    click("btn_model_sort");
    bool modelOrder = true;
    for (int i = 1; i < list->GetCount(); ++i) {
        modelOrder = modelOrder && CompareNoCase(Cell(list, i - 1, "lab_model"), Cell(list, i, "lab_model")) <= 0;
    }
    Check(modelOrder, "the model sort orders by model");
    click("btn_ip_sort");
    bool ipOrder = true;
    // An address that does not parse compares as a default-constructed Ipv4Address.
    auto number = [](const std::wstring& ip) { return Ipv4Address::Parse(ip).value_or(Ipv4Address()); };
    for (int i = 1; i < list->GetCount(); ++i) {
        ipOrder = ipOrder && number(Cell(list, i - 1, "lab_ip")) <= number(Cell(list, i, "lab_ip"));
    }
    Check(ipOrder, "the IP sort orders by address");

    click("btn_export");
    // Reads `lastBox` right after the click, so the export's message box must have been shown, and
    // answered by the hook, before click returns.
    Check(lastBox == QLatin1String("Exporting succeeded."), "the export succeeds");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <csv path> <device count>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const int expected = std::atoi(argv[2]);
    CPathPrompt prompt(QString::fromLocal8Bit(argv[1]));
    SetFilePrompt(&prompt);

    MAIN_WND_SERVICES_T services = DefaultMainWndServices();
    services.markInstance = [](QWidget*) {};
    CMainWnd window(services);
    QString lastBox;
    // Message boxes have their text recorded and are answered 1. Any other modal window except the
    // main one is answered 2. The main window's own modal run calls Drive and then returns 0.
    SetModalAnswerHook([&](WindowImplBase& shown) -> std::optional<int> {
        if (dynamic_cast<MessageBoxDlg*>(&shown)) {
            if (auto* label = shown.GetPaintManager()->FindControl<QLabel>(QStringLiteral("label_msg"))) {
                lastBox = label->text();
            }
            return 1;
        }
        if (&shown != &window) return 2;
        Drive(window, expected, lastBox);
        return 0;
    });
    // Drive runs inside this call, from the hook, once the window is shown.
    window.Run();
    // The hooks are cleared while `prompt`, `window` and `lastBox` are still alive.
    SetModalAnswerHook(nullptr);
    SetFilePrompt(nullptr);
    return g_failures == 0 ? 0 : 1;
}
