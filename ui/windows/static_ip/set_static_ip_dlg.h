#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <QObject>

#include "controller/core/device_item.h"
#include "controller/batches/static_ip_batch.h"
#include "ui/windows/common/base_dlg.h"
#include "ui/logic/set_static_ip_plan.h"
#include "ui/logic/set_static_ip_selection.h"

class CVirtualListUI;
class CSetStaticIPItem;
class QAbstractButton;
class QPushButton;

// What the selection dialog reads of the rest of the program: the devices
// found, the inventory's missing devices (both as the main window reads
// them, so it lists what the main window counts) and a fresh discovery.
struct STATIC_IP_SELECTION_SERVICES_T {
    std::function<void(std::vector<DEVICE_ITEM_T>&)> getDeviceList;
    std::function<std::shared_ptr<const std::vector<INVENTORY_DEVICE_T>>()> getMissingDevices;  // optional
    std::function<void()> clearDevices;
    std::function<void()> discover;
};

// The first step of the static address batch: every found device with a
// tick, refreshed from the registry every second (a device the inventory
// holds as missing is listed too, greyed with its last-seen time); OK hands
// on the ticked devices in on-screen order (close code 1), Cancel closes with 2.
//
// An address plan may be loaded (a CSV file). The rows then show each
// device's planned address and the plan's check (CSetStaticIPPlan decides
// what they show and whether OK may go on): timer 2 ticks the collection of
// the planned devices' settings, a worker probes the planned addresses with
// ARP and posts its answer back, so the dialog never waits on the network.
// OK then hands on the plan's devices with their planned values.
class CSetStaticIPDlg : public CBaseDlg {
public:
    static constexpr int TIMER_REFRESH = 1;
    static constexpr int TIMER_PLAN_COLLECTION = 2;
    static constexpr int REFRESH_PERIOD_MS = 1000;
    static constexpr int PLAN_WIDTH = 1030;  // the plan's wider rows
    static constexpr const char* ROW_LAYOUT = "SetStaticIPListItem.ui";
    static constexpr const char* PLAN_ROW_LAYOUT = "SetStaticIPPlanListItem.ui";

    // Asks the segment who holds these addresses (address -> MAC); polls `stop`.
    using ArpProbe = std::function<std::map<std::wstring, std::wstring>(const std::vector<std::wstring>& addresses,
                                                                        const std::function<bool()>& stop)>;
    // The check a batch with the planned values runs once it has collected the
    // devices' settings: the plan's problems for what it would send.
    using PlanCheck =
        std::function<std::vector<PLAN_PROBLEM_T>(const std::vector<std::optional<CStaticIpBatch::SETTINGS_T>>&)>;

    // Without services: the controller's registry, no missing devices.
    explicit CSetStaticIPDlg(QWidget* parent);
    CSetStaticIPDlg(QWidget* parent, STATIC_IP_SELECTION_SERVICES_T services);
    ~CSetStaticIPDlg() override;

    QString GetSkinFile() override;
    void InitWindow() override;
    // The plan row layout's check cell.
    QWidget* CreateControl(const QString& className, QWidget* parent) override;

    // The devices chosen with OK, in on-screen order.
    std::vector<DEVICE_ITEM_T> GetChosenDevices() const { return m_chosen; }
    // With a plan: the planned values of the chosen devices (same order) and
    // the check their batch runs before it sends; empty without a plan.
    const std::vector<CStaticIpBatch::SETTINGS_T>& GetPlannedValues() const { return m_planned; }
    PlanCheck GetPlanCheck() const { return m_planCheck; }
    // What the dialog shows, for callers that inspect it.
    const CSetStaticIPSelection& Selection() const { return m_selection; }
    const CSetStaticIPPlan& Plan() const { return m_plan; }
    // Replaces the ARP probe (the default probes through the transport).
    void SetArpProbe(ArpProbe probe) { m_probe = std::move(probe); }

    void RefreshDeviceList();
    void OnBtnRefreshClicked();
    void OnBtnOkClicked();
    void OnBtnCancelClicked();
    void OnBtnIpSortClicked();
    void OnBtnModelSortClicked();
    void OnBtnLoadPlanClicked();
    void OnBtnClearPlanClicked();
    // Reads the plan at `path` and starts its check; a file that names no
    // device is refused with a message.
    void LoadPlanFile(const QString& path);
    void OnPlanCollectionTick();

private:
    void OnTimer(TNotifyUI& msg);
    void OnClickButton(TNotifyUI& msg);
    void OnSelectAllChanged(TNotifyUI& msg);
    void OnItemSelectChanged(TNotifyUI& msg);
    void UpdateSortImage(QPushButton* button, int state);
    void UpdateSelectedCount();
    void ForgetRows();
    void PlaceRows();
    // Plan steps (set_static_ip_dlg_plan.cpp).
    void StartPlanCheck();
    void MatchPlan();
    void StopPlanCheck();
    void StartProbe(std::vector<std::wstring> addresses);
    void OnProbeAnswered(uint64_t generation, const std::map<std::wstring, std::wstring>& holders);
    void ShowPlan(bool shown);
    void UpdatePlanViews();
    bool AcceptPlan();

    STATIC_IP_SELECTION_SERVICES_T m_services;
    CSetStaticIPSelection m_selection;
    std::unordered_map<uint64_t, CSetStaticIPItem*> m_items;  // rows by id; the list's elements own them
    std::vector<DEVICE_ITEM_T> m_chosen;
    CVirtualListUI* m_pList = nullptr;
    QPushButton* m_pBtnIpSort = nullptr;
    QPushButton* m_pBtnModelSort = nullptr;
    QAbstractButton* m_pCheckAll = nullptr;
    QWidget* m_pLabSelected = nullptr;

    CSetStaticIPPlan m_plan;
    std::vector<CStaticIpBatch::SETTINGS_T> m_planned;
    PlanCheck m_planCheck;
    ArpProbe m_probe;
    int m_widthWithoutPlan = 0;
    bool m_planCheckDue = false;  // the list changed since the plan's check began
    // The current check's number: answers of an earlier one are dropped.
    uint64_t m_checkGeneration = 0;
    std::unique_ptr<CStaticIpBatch> m_planBatch;  // collects the planned devices' settings; sends nothing
    std::vector<std::optional<CStaticIpBatch::SETTINGS_T>> m_collected;
    std::shared_ptr<std::atomic<bool>> m_probeStop;
    std::thread m_probeThread;
    // The probe's answer lands here as a queued call; posted calls die with it.
    std::unique_ptr<QObject> m_relay;
};
