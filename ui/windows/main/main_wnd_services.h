#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "controller/core/control.h"
#include "controller/core/device_item.h"
#include "controller/records/inventory_cache.h"
#include "ui/logic/event_watch.h"
#include "controller/handover/handover_report.h"
#include "ui/logic/lost_answers_notice.h"

class CChangeSession;
class CPaintManagerUI;
class QWidget;

// What the main window uses of the rest of the program. The defaults are the
// controller, the adapter list and the settings file; tests and the benchmark
// give their own.
struct MAIN_WND_SERVICES_T {
    // Starts the core: 0, or the program's exit code (never 0) once the
    // user has been told why it could not start.
    std::function<int()> initControl;
    std::function<void(std::vector<DEVICE_ITEM_T>&)> getDeviceList;
    // The registry's revision (grows with every change of its content).
    // Optional: without it every refresh reads the whole list.
    std::function<uint64_t()> getDeviceListRevision;
    std::function<void()> clearDevices;
    std::function<void()> discover;
    std::function<size_t()> countAdapters;
    // What may have cost answers so far: the capture's dropped frames and
    // the answers the controller's full queue refused.
    std::function<LOSS_COUNTS_T()> countLostAnswers;
    // Answers from further devices the full device list refused so far, and
    // how many devices it holds at most (optional: no notice without them).
    std::function<uint64_t()> countRefusedDevices;
    std::function<size_t()> registryCap;
    // Devices more than one host answers for, by MAC, with their claims
    // (optional: no row is marked without it).
    std::function<std::map<std::wstring, std::vector<CControl::DEVICE_CLAIM_T>>()> getContested;
    // The devices of the inventory that did not answer the last discovery,
    // and a revision that grows when they change (optional: no "Show
    // missing" rows without them).
    std::function<std::shared_ptr<const std::vector<INVENTORY_DEVICE_T>>()> getMissingDevices;
    std::function<uint64_t()> getMissingRevision;
    // The stored adapter address text (SystemSetting.ini, NET_CONN_SETTING/IP).
    std::function<std::wstring()> readStoredIp;
    // Runs the network adapter dialog modally over parent (nullptr: no parent).
    std::function<void(QWidget* parent)> runNetWorkDlg;
    // Takes the adapter locks and opens the journal for an operation that
    // changes devices ("static-ip", "apply"): the session, or nullptr after
    // telling the user why (nothing may be sent then).
    std::function<std::unique_ptr<CChangeSession>(QWidget* owner, const std::string& kind)> startChanges;
    // What the Events window watches with (discovery, the devices heard, the
    // contested ones), and the factory-default addresses it reports.
    EVENT_WATCH_SERVICES_T eventWatch;
    std::function<std::vector<std::wstring>()> factoryAddresses;
    // Asks the devices for their address mode and current addresses; called
    // off the GUI thread. One report per device, nullopt where none came.
    std::function<std::vector<std::optional<std::map<std::wstring, std::wstring>>>(const std::vector<DEVICE_ITEM_T>&)>
        readSettings;
    // The journal's runs that changed any of the devices, for the as-built
    // report (optional: the report then lists none).
    std::function<std::vector<HANDOVER_RUN_T>(const std::vector<HANDOVER_DEVICE_T>&)> journalRuns;
    // Marks the window as the running copy's (the last step of its init).
    std::function<void(QWidget* window)> markInstance;
};
MAIN_WND_SERVICES_T DefaultMainWndServices();

// The model filter of the window (combo_model): the value of its selected
// entry ("" for none or "All"), and choosing the entry whose value is empty.
QString GetModelFilterValue(QWidget* combo);
void SelectAllModels(QWidget* combo);

// The device information panel (layout_device_info): made for the layout's
// "DeviceInfoView" class, and handed the device to show.
QWidget* CreateDeviceInfoPanel(CPaintManagerUI* manager, QWidget* parent);
void ShowDeviceInfo(QWidget* panel, const DEVICE_ITEM_T& device);
// The device the panel last took (empty texts before the first).
DEVICE_ITEM_T GetShownDevice(const QWidget* panel);

// What startChanges does by default: the session, or nullptr after a message box saying why.
std::unique_ptr<CChangeSession> StartChangesOrTell(QWidget* owner, const std::string& kind);
