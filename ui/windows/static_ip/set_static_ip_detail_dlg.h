#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "controller/records/change_session.h"
#include "controller/core/device_item.h"
#include "controller/plans/plan_check.h"
#include "controller/batches/static_ip_batch.h"
#include "ui/windows/common/base_dlg.h"
#include "ui/logic/set_static_ip_progress.h"

class CVirtualListUI;
class CSetStaticIPDetailItem;

// The second step of the static address batch: one row per chosen device in
// state Configuring, Success or Failed. Timer 2 (200 ms) drives the batch's
// collection and timer 1 (1000 ms) its confirmation; the batch (the
// controller's CStaticIpBatch) decides every state. Its row changes, from the
// worker thread or from a tick, reach the rows as queued calls on the
// user-interface thread. A summary shows the counts; failed rows can be
// copied and all rows exported.
class CSetStaticIPDetailDlg : public CBaseDlg {
public:
    static constexpr int TIMER_CONFIRMATION = 1;
    static constexpr int TIMER_COLLECTION = 2;
    static constexpr int PLANNED_WIDTH = 820;  // room for the planned address column

    CSetStaticIPDetailDlg(std::vector<DEVICE_ITEM_T> devices, QWidget* parent);
    // What a planned batch checks once the devices' settings are collected: the
    // problems of sending those settings; any that is not a warning refuses
    // the batch, which then sends nothing (every row fails) and says why.
    using PlanCheck = std::function<std::vector<PLAN_PROBLEM_T>(
        const std::vector<std::optional<CStaticIpBatch::SETTINGS_T>>& settings)>;
    // The batch with planned values: planned[i] for devices[i].
    CSetStaticIPDetailDlg(std::vector<DEVICE_ITEM_T> devices, std::vector<CStaticIpBatch::SETTINGS_T> planned,
                          PlanCheck check, QWidget* parent);
    ~CSetStaticIPDetailDlg() override;

    // The adapter locks and journal run the batch holds (set before the
    // dialog runs): every configuration is recorded before it is sent, and
    // the title names the run.
    void SetChangeSession(std::unique_ptr<CChangeSession> changes);
    // The journal run's number; 0 without a session.
    int64_t RunNumber() const { return m_runNumber; }

    QString GetSkinFile() override;
    void InitWindow() override;
    // Closing while a row is unfinished asks first; anything but Yes keeps the dialog working.
    bool OnClose(int code) override;
    // The row layout's status classes, then the dialogs' own.
    QWidget* CreateControl(const QString& className, QWidget* parent) override;

    // What the two timers run.
    void OnCollectionTick();
    void OnConfirmationTick();

    const CSetStaticIPProgress& Progress() const { return m_progress; }
    bool IsCollecting() const { return m_phase == PHASE_COLLECTING; }
    bool IsConfirming() const { return m_phase == PHASE_CONFIRMING; }

    void OnBtnOkClicked();
    void OnBtnCopyFailedClicked();
    void OnBtnExportClicked();

private:
    enum Phase { PHASE_WAITING, PHASE_COLLECTING, PHASE_CONFIRMING, PHASE_DONE };

    void OnTimer(TNotifyUI& msg);
    void OnClickButton(TNotifyUI& msg);
    // On the user-interface thread only.
    void ApplyState(size_t row, CStaticIpBatch::RowState state);
    void UpdateSummary();
    void EndConfirmation();
    CStaticIpBatch::StateCallback PostingStateCallback();

    CSetStaticIPProgress m_progress;
    std::vector<CSetStaticIPDetailItem*> m_items;  // by row; the list's elements own them
    CVirtualListUI* m_pList = nullptr;
    QWidget* m_pLabSummary = nullptr;
    QWidget* m_pBtnCopyFailed = nullptr;
    Phase m_phase = PHASE_WAITING;
    // A planned batch's addresses by row (empty otherwise), shown beside the current ones.
    std::vector<std::wstring> m_plannedAddresses;
    // Why a planned batch refused to send (shown once its collection ends).
    std::wstring m_refusal;
    std::unique_ptr<CChangeSession> m_changes;
    int64_t m_runNumber = 0;
    // Queued calls from the batch land here; posted calls die with it.
    std::unique_ptr<QObject> m_relay;
    // Last, so it goes first: once it has unregistered, no report arrives.
    std::unique_ptr<CStaticIpBatch> m_batch;
};
