/*
 * Runs a static address batch and shows its progress, one row per device. The controller's
 * CStaticIpBatch decides every row state and reports each change through a callback. That callback
 * only queues ApplyState on a relay object, so m_progress, the row items and the summary are
 * updated on this thread. InitWindow builds the rows, starts the batch and starts the collection
 * timer. Once the batch reports the configuration sent, the dialog switches to the confirmation
 * timer, and it stops at PHASE_DONE. m_phase gates both ticks. A planned batch also keeps each
 * row's planned address and installs a check that can refuse the batch; the reason is stored in
 * m_refusal and shown when collection ends.
 */
#include "ui/windows/static_ip/set_static_ip_detail_dlg.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStyle>

#include "controller/core/control.h"
#include "shell/log.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/static_ip/set_static_ip_detail_item.h"
#include "ui/logic/set_static_ip_plan.h"
#include "ui/toolkit/control_ui.h"
#include "ui/windows/static_ip/set_static_ip_status_row.h"
#include "ui/toolkit/virtual_list_ui.h"
#include "ui/toolkit/modal_hooks.h"

namespace {

// Guards against a notification that has no sender.
bool SenderIs(const TNotifyUI& msg, const char* name) {
    return msg.pSender && msg.pSender->objectName() == QLatin1String(name);
}

}  // namespace

CSetStaticIPDetailDlg::CSetStaticIPDetailDlg(std::vector<DEVICE_ITEM_T> devices, QWidget* parent)
    : CBaseDlg(QString(), parent, false), m_progress(devices), m_relay(std::make_unique<QObject>()) {
    // An empty control name subscribes to timer and click notifications from any control.
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TIMER), QString(), this, &CSetStaticIPDetailDlg::OnTimer);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &CSetStaticIPDetailDlg::OnClickButton);
    // The batch is created only after m_relay exists, because its callback holds the relay's raw
    // pointer.
    m_batch = std::make_unique<CStaticIpBatch>(*CControl::GetInstance(), std::move(devices), PostingStateCallback());
}

CSetStaticIPDetailDlg::CSetStaticIPDetailDlg(std::vector<DEVICE_ITEM_T> devices,
                                             std::vector<CStaticIpBatch::SETTINGS_T> planned, PlanCheck check,
                                             QWidget* parent)
    : CBaseDlg(QString(), parent, false), m_progress(devices), m_relay(std::make_unique<QObject>()) {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TIMER), QString(), this, &CSetStaticIPDetailDlg::OnTimer);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &CSetStaticIPDetailDlg::OnClickButton);
    // Planned addresses follow the order of planned, so address i belongs to device i and to row
    // i.
    for (const CStaticIpBatch::SETTINGS_T& values : planned) m_plannedAddresses.push_back(values[FIELD_IP]);
    m_progress.SetPlannedAddresses(m_plannedAddresses);
    m_batch = std::make_unique<CStaticIpBatch>(*CControl::GetInstance(), std::move(devices), std::move(planned),
                                               PostingStateCallback());
    // Without a check, no configuration check is installed and the planned settings go out as they
    // are.
    if (!check) return;
    // Runs on this thread, in the collection tick that ends the collection.
    m_batch->SetConfigurationCheck([this, check = std::move(check)](
                                       const std::vector<std::optional<CStaticIpBatch::SETTINGS_T>>& settings) {
        std::vector<PLAN_PROBLEM_T> blocking;
        // Warnings are dropped; only problems that are not warnings block the batch.
        for (const PLAN_PROBLEM_T& problem : check(settings)) {
            if (!problem.warning) blocking.push_back(problem);
        }
        if (blocking.empty()) return true;
        // The text waits in m_refusal until OnCollectionTick, running after this check returned
        // false, shows it.
        m_refusal = CSetStaticIPPlan::ListProblems(L"The plan no longer passes its check; nothing was sent:", blocking);
        LogError(L"%s: %s", L"CSetStaticIPDetailDlg", m_refusal.c_str());
        return false;
    });
}

// Called on the worker thread (reports) or on this thread (ticks): only posts.
CStaticIpBatch::StateCallback CSetStaticIPDetailDlg::PostingStateCallback() {
    // The lambda captures a plain pointer; m_relay keeps ownership of the relay.
    QObject* relay = m_relay.get();
    return [this, relay](size_t row, CStaticIpBatch::RowState state) {
        // Row and state are copied into the queued functor. ApplyState then runs from the event
        // loop of the relay's thread, never inside the reporting call.
        QMetaObject::invokeMethod(
            relay, [this, row, state]() { ApplyState(row, state); }, Qt::QueuedConnection);
    };
}

CSetStaticIPDetailDlg::~CSetStaticIPDetailDlg() {
    // Resetting the batch first means no further callbacks can queue work for the members that
    // follow.
    m_batch.reset();
    m_changes.reset();  // after the batch: its last results are recorded, then the run is finished
    // Resetting the relay discards any ApplyState calls still queued, before the rest of the
    // dialog goes.
    m_relay.reset();
    // Only the pointers are dropped; the list's elements own the items.
    m_items.clear();
}

void CSetStaticIPDetailDlg::SetChangeSession(std::unique_ptr<CChangeSession> changes) {
    m_changes = std::move(changes);
    // A null session is accepted: the run number stays 0 and the batch gets no recorder.
    if (!m_changes) return;
    m_runNumber = m_changes->RunId();
    // The batch keeps a plain pointer to the session; the destructor frees the batch before the
    // session.
    m_batch->SetRecorder(m_changes.get());
}

QString CSetStaticIPDetailDlg::GetSkinFile() { return QStringLiteral("SetStaticIPStatusDlg.ui"); }

void CSetStaticIPDetailDlg::InitWindow() {
    m_pList = m_pm.FindControl<CVirtualListUI>(QStringLiteral("list_device"));
    m_pLabSummary = m_pm.FindControl(QStringLiteral("lab_summary"));
    m_pBtnCopyFailed = m_pm.FindControl(QStringLiteral("btn_copy_failed"));
    // One slot per row, all null, so ApplyState can index by row even when no item gets built.
    m_items.assign(m_progress.Count(), nullptr);
    // The title names the run only when a session supplied a positive run number.
    if (QWidget* title = m_pm.FindControl(QStringLiteral("label_title")); title && m_runNumber > 0) {
        const QString text = QStringLiteral("Static IP Progress - Run %1").arg(m_runNumber);
        SetText(title, text);
        title->setAccessibleName(text);
    }
    const bool planned = !m_plannedAddresses.empty();
    // A planned batch shows each device's planned address in a column of its own.
    if (QWidget* header = m_pm.FindControl(QStringLiteral("label_planned_header"))) header->setVisible(planned);
    for (const char* name : {"label_ip_header", "label_mac_header"}) {
        // Both headers narrow from 160 to 130 to make room for the planned column.
        if (QWidget* header = m_pm.FindControl(QString::fromLatin1(name))) header->setFixedWidth(planned ? 130 : 160);
    }
    // The extra column takes its room from a wider window, not from the model's.
    QWidget* window = GetHWND();
    // The window only grows, never shrinks, and is centered again after the resize.
    if (planned && window && window->width() < PLANNED_WIDTH) {
        window->resize(PLANNED_WIDTH, window->height());
        CenterWindow();
    }
    const QString layout =
        planned ? QStringLiteral("SetStaticIPPlanStatusListItem.ui") : QStringLiteral("SetStaticIPStatusListItem.ui");
    // If the list or its row layout is missing, no items are created; ApplyState still updates
    // m_progress and the summary.
    if (m_pList && m_pList->SetItemLayout(layout, this)) {
        for (size_t row = 0; row < m_progress.Count(); ++row) {
            m_items[row] = new CSetStaticIPDetailItem(m_progress.Device(row), m_progress.State(row), m_pList);
            // Guards the non-planned case, where m_plannedAddresses is empty.
            if (row < m_plannedAddresses.size()) m_items[row]->SetPlannedAddress(m_plannedAddresses[row]);
        }
    }
    UpdateSummary();
    // Changes reported during Start are queued, so they reach ApplyState only after InitWindow
    // returns.
    m_batch->Start();
    // The phase is set before the timer starts, so the first tick is not ignored.
    m_phase = PHASE_COLLECTING;
    m_pm.SetTimer(m_pm.GetRoot(), TIMER_COLLECTION, CStaticIpBatch::COLLECTION_PERIOD_MS);
}

QWidget* CSetStaticIPDetailDlg::CreateControl(const QString& className, QWidget* parent) {
    if (QWidget* control = CreateStaticIPStatusControl(className, parent)) return control;
    return CBaseDlg::CreateControl(className, parent);
}

void CSetStaticIPDetailDlg::OnTimer(TNotifyUI& msg) {
    // wParam carries the timer id.
    if (msg.wParam == TIMER_COLLECTION) {
        OnCollectionTick();
    } else if (msg.wParam == TIMER_CONFIRMATION) {
        OnConfirmationTick();
    }
}

void CSetStaticIPDetailDlg::OnCollectionTick() {
    // A tick already queued when the phase changed is ignored here.
    if (m_phase != PHASE_COLLECTING) return;
    // The batch returns false until its collection has ended.
    if (!m_batch->OnCollectionTick()) return;
    // The static configuration has gone out: confirm from now on.
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_COLLECTION);
    m_phase = PHASE_CONFIRMING;
    m_pm.SetTimer(m_pm.GetRoot(), TIMER_CONFIRMATION, CStaticIpBatch::CONFIRMATION_PERIOD_MS);
    // m_refusal is filled by the check that runs inside m_batch->OnCollectionTick, so it is read
    // only after that call.
    if (!m_refusal.empty()) {
        // Every row has failed; the user learns why before looking at them.
        const QString text = QString::fromStdWString(m_refusal);
        // It is cleared before the box appears, so it is shown only once.
        m_refusal.clear();
        ShowMessageBox(GetHWND(), QStringLiteral("Address Plan"), text, MB_OK);
    }
}

void CSetStaticIPDetailDlg::OnConfirmationTick() {
    if (m_phase != PHASE_CONFIRMING) return;
    // With every row finished there is nothing left to ask for.
    if (m_batch->OnConfirmationTick() || m_batch->AllFinished()) EndConfirmation();
}

void CSetStaticIPDetailDlg::EndConfirmation() {
    // Killing the timer and setting PHASE_DONE stops any further confirmation ticks.
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_CONFIRMATION);
    m_phase = PHASE_DONE;
}

void CSetStaticIPDetailDlg::ApplyState(size_t row, CStaticIpBatch::RowState state) {
    // When Apply returns false, the item and the summary are left as they are.
    if (!m_progress.Apply(row, state)) return;
    if (row < m_items.size() && m_items[row]) m_items[row]->SetState(state);
    UpdateSummary();
}

void CSetStaticIPDetailDlg::UpdateSummary() {
    const PROGRESS_COUNTS_T& counts = m_progress.Counts();
    // Copying is possible while any row has failed or is unconfirmed.
    if (m_pBtnCopyFailed) m_pBtnCopyFailed->setEnabled(counts.failed + counts.unconfirmed > 0);
    if (!m_pLabSummary) return;
    const QString text = QString::fromStdWString(m_progress.SummaryText());
    SetText(m_pLabSummary, text);
    m_pLabSummary->setAccessibleName(text);
    // Qt style sheets do not react on their own when a dynamic property changes. Unpolish and
    // polish re-apply rules that select on "done", and this happens only when the value actually
    // flips.
    if (m_pLabSummary->property("done").toBool() != m_progress.Done()) {
        m_pLabSummary->setProperty("done", m_progress.Done());
        m_pLabSummary->style()->unpolish(m_pLabSummary);
        m_pLabSummary->style()->polish(m_pLabSummary);
    }
}

void CSetStaticIPDetailDlg::OnClickButton(TNotifyUI& msg) {
    // Buttons are told apart by object name; any other click goes to the base OnClick.
    if (SenderIs(msg, "btn_ok")) {
        OnBtnOkClicked();
    } else if (SenderIs(msg, "btn_copy_failed")) {
        OnBtnCopyFailedClicked();
    } else if (SenderIs(msg, "btn_export")) {
        OnBtnExportClicked();
    } else {
        OnClick(msg);
    }
}

void CSetStaticIPDetailDlg::OnBtnOkClicked() { Close(1); }

bool CSetStaticIPDetailDlg::OnClose(int) {
    // The batch's own states count: a change may still be on its way to a row.
    if (m_batch->AllFinished()) return true;
    // Anything but Yes leaves the dialog open while the batch keeps working.
    return ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                          QStringLiteral("The configuration is not completed. Are you sure you want to close the "
                                         "pop-up window?"),
                          MB_YESNO) == IDYES;
}

void CSetStaticIPDetailDlg::OnBtnCopyFailedClicked() {
    const QString text = QString::fromStdWString(m_progress.FailedText());
    // With nothing failed the clipboard is left untouched.
    if (text.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        LogError(L"%s: Text copying to clipboard failed!", L"CSetStaticIPDetailDlg::OnBtnCopyFailedClicked");
        return;
    }
    clipboard->setText(text);
    LogInfo(L"%s: The text has been copied to the clipboard!", L"CSetStaticIPDetailDlg::OnBtnCopyFailedClicked");
}

void CSetStaticIPDetailDlg::OnBtnExportClicked() {
    QString path;
    if (!GetFilePrompt()->PromptSaveFile(GetHWND(), QStringLiteral("CSV File"),
                                         QStringLiteral("CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||"), path)) {
        return;
    }
    // Example: "out" becomes "out.csv"; "out.CSV" is kept as it is.
    if (!path.right(4).toUpper().endsWith(QStringLiteral(".CSV"))) path += QStringLiteral(".csv");
    // The existence check runs on the path after ".csv" was added.
    if (QFileInfo::exists(path) &&
        ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                       QStringLiteral("This file already exists, are you sure you want to cover it?"),
                       MB_YESNO) != IDYES) {
        return;
    }
    const std::string csv = m_progress.ExportCsv();
    QFile file(path);
    // Truncate replaces an existing file. A failed open, a short write or a failed flush all show
    // the same error; the QFile destructor closes the file on that path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(csv.data(), static_cast<qint64>(csv.size())) != static_cast<qint64>(csv.size()) || !file.flush()) {
        ShowMessageBox(GetHWND(), QStringLiteral("Export Error"), QStringLiteral("Opening file failed."), MB_OK);
        return;
    }
    file.close();
    ShowMessageBox(GetHWND(), QStringLiteral("Export"), QStringLiteral("Exporting succeeded."), MB_OK);
}
