/*
 * Runs the History dialog on top of CHistory. InitWindow opens the journal, fills the run list and
 * selects the newest run. Each selection refills the change list and the Revert button. A revert
 * goes through two timers on the root control: the collection timer ticks until CHistory reports
 * the request sent, then the confirmation timer ticks until it reports the revert over. EndRevert
 * then reloads the runs and shows the outcome. FinishRevert runs at that end, when the window
 * closes mid-revert, and in the destructor.
 */
#include "ui/windows/dialogs/history_dlg.h"

#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

constexpr const wchar_t* TITLE = L"History";

bool SenderIs(const TNotifyUI& msg, const char* name) {
    // A notification without a sender matches no name.
    return msg.pSender && msg.pSender->objectName() == QLatin1String(name);
}

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

CHistoryDlg::CHistoryDlg(QWidget* parent, DeviceSource devices, std::string journalPath)
    : CBaseDlg(QString(), parent, false), m_devices(std::move(devices)), m_journalPath(std::move(journalPath)) {
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_TIMER), QString(), this, &CHistoryDlg::OnTimer);
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_CLICK), QString(), this, &CHistoryDlg::OnClickButton);
    // Only item clicks from the list named item_run arrive here, with the clicked row's index in
    // wParam.
    AddNotifyEntry(QString::fromLatin1(DUI_MSGTYPE_ITEMCLICK), QStringLiteral("item_run"), this,
                   &CHistoryDlg::OnItemRunClicked);
}

CHistoryDlg::~CHistoryDlg() {
    // A revert still running ends here: its run is finished and the lock let go.
    m_history.FinishRevert();
}

QString CHistoryDlg::GetSkinFile() { return QStringLiteral("HistoryDlg.ui"); }

void CHistoryDlg::InitWindow() {
    m_pRuns = m_pm.FindControl<CVirtualListUI>(QStringLiteral("list_run"));
    m_pChanges = m_pm.FindControl<CVirtualListUI>(QStringLiteral("list_change"));
    m_pSummary = m_pm.FindControl(QStringLiteral("lab_summary"));
    m_pRunInfo = m_pm.FindControl(QStringLiteral("lab_run_info"));
    m_pRevert = m_pm.FindControl(QStringLiteral("btn_revert"));
    if (m_pRuns) m_pRuns->SetItemLayout(QStringLiteral("HistoryRunItem.ui"), this);
    if (m_pChanges) m_pChanges->SetItemLayout(QStringLiteral("HistoryChangeItem.ui"), this);
    // Open returns an error text, empty on success. On failure the summary shows it, and the lists
    // are still filled from whatever CHistory holds.
    const std::wstring failed = m_history.Open(m_journalPath);
    if (!failed.empty() && m_pSummary) SetText(m_pSummary, Q(failed));
    FillRuns();
    // The newest run is the one a user usually looks for.
    if (m_history.RunCount() > 0) SelectRun(0);
    UpdateButtons();
}

void CHistoryDlg::FillRuns() {
    if (!m_pRuns) return;
    // Emptied first, so a refresh or the end of a revert does not duplicate rows.
    m_pRuns->RemoveAll();
    for (size_t i = 0; i < m_history.RunCount(); ++i) {
        const CHistory::RUN_CELLS_T cells = m_history.RunCells(i);
        CVirtualListItem* item = m_pRuns->AddItem();
        item->SetText(QStringLiteral("lab_run"), Q(cells.run));
        item->SetText(QStringLiteral("lab_started"), Q(cells.started));
        item->SetText(QStringLiteral("lab_kind"), Q(cells.kind));
        item->SetText(QStringLiteral("lab_devices"), Q(cells.devices));
        item->SetText(QStringLiteral("lab_results"), Q(cells.results));
        item->SetText(QStringLiteral("lab_state"), Q(cells.state));
    }
    // RemoveAll drops the list's own selection, so the one CHistory keeps is applied again;
    // negative means none.
    if (m_history.SelectedRun() >= 0) {
        m_pRuns->SelectItem(static_cast<int>(m_history.SelectedRun()), false, false);
    }
}

void CHistoryDlg::FillChanges() {
    if (m_pRunInfo) {
        const std::wstring text = m_history.SelectedRunText();
        // An empty run text means no run is selected, and a hint is shown instead.
        SetText(m_pRunInfo, text.empty() ? QStringLiteral("Select a run to see its devices.") : Q(text));
    }
    if (!m_pChanges) return;
    m_pChanges->RemoveAll();
    for (size_t i = 0; i < m_history.ChangeCount(); ++i) {
        const CHistory::CHANGE_CELLS_T cells = m_history.ChangeCells(i);
        CVirtualListItem* item = m_pChanges->AddItem();
        item->SetText(QStringLiteral("lab_mac"), Q(cells.mac));
        item->SetText(QStringLiteral("lab_room"), Q(cells.room));
        item->SetText(QStringLiteral("lab_ip"), Q(cells.ip));
        item->SetText(QStringLiteral("lab_action"), Q(cells.action));
        item->SetText(QStringLiteral("lab_before"), Q(cells.before));
        item->SetText(QStringLiteral("lab_sent"), Q(cells.sent));
        item->SetText(QStringLiteral("lab_result"), Q(cells.result));
    }
}

void CHistoryDlg::UpdateButtons() {
    if (m_pRevert) m_pRevert->setEnabled(m_history.CanRevert());
}

void CHistoryDlg::SelectRun(long index) {
    // CHistory is told first, because FillChanges and UpdateButtons read its selection; a negative
    // index leaves the list widget's selection alone.
    m_history.SelectRun(index);
    if (m_pRuns && index >= 0) m_pRuns->SelectItem(static_cast<int>(index), false, false);
    FillChanges();
    UpdateButtons();
}

void CHistoryDlg::OnItemRunClicked(TNotifyUI& msg) { SelectRun(static_cast<long>(msg.wParam)); }

void CHistoryDlg::OnClickButton(TNotifyUI& msg) {
    if (SenderIs(msg, "btn_revert")) {
        OnBtnRevertClicked();
    } else if (SenderIs(msg, "btn_refresh")) {
        OnBtnRefreshClicked();
    } else if (SenderIs(msg, "btn_ok")) {
        Close(1);
    } else {
        OnClick(msg);
    }
}

void CHistoryDlg::OnBtnRefreshClicked() {
    // Ignored during a revert, so the journal is not reloaded under a running batch.
    if (m_history.IsReverting()) return;
    m_history.Reload();
    FillRuns();
    FillChanges();
    UpdateButtons();
}

void CHistoryDlg::OnBtnRevertClicked() {
    if (!m_history.CanRevert()) return;
    // A revert starts only when CHistory allows it and the user answers Yes.
    if (ShowMessageBox(GetHWND(), Q(L"Revert"), Q(m_history.RevertQuestion()), MB_YESNO) != IDYES) return;
    // The devices found now are passed in; without a device source an empty list goes, and
    // CHistory decides what that means.
    const std::wstring refused = m_history.StartRevert(m_devices ? m_devices() : std::vector<DEVICE_ITEM_T>{});
    // A non-empty text is CHistory's refusal: it is shown and no timer starts.
    if (!refused.empty()) {
        ShowMessageBox(GetHWND(), Q(L"Revert"), Q(refused), MB_OK);
        return;
    }
    UpdateButtons();
    if (m_pSummary) SetText(m_pSummary, Q(m_history.RevertText()));
    // Starts the collection phase, which ticks every CRevertBatch::COLLECTION_PERIOD_MS.
    m_pm.SetTimer(m_pm.GetRoot(), TIMER_COLLECTION, CRevertBatch::COLLECTION_PERIOD_MS);
}

void CHistoryDlg::OnTimer(TNotifyUI& msg) {
    if (msg.wParam == TIMER_COLLECTION) {
        OnCollectionTick();
    } else if (msg.wParam == TIMER_CONFIRMATION) {
        OnConfirmationTick();
    }
}

void CHistoryDlg::OnCollectionTick() {
    // A tick arriving after the revert ended does nothing.
    if (!m_history.IsReverting()) return;
    const bool sent = m_history.OnCollectionTick();
    if (m_pSummary) SetText(m_pSummary, Q(m_history.RevertText()));
    if (!sent) return;
    // Once the request is sent, collection stops and the confirmation timer takes over, ticking
    // every CRevertBatch::CONFIRMATION_PERIOD_MS.
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_COLLECTION);
    m_pm.SetTimer(m_pm.GetRoot(), TIMER_CONFIRMATION, CRevertBatch::CONFIRMATION_PERIOD_MS);
}

void CHistoryDlg::OnConfirmationTick() {
    if (!m_history.IsReverting()) return;
    const bool over = m_history.OnConfirmationTick();
    if (m_pSummary) SetText(m_pSummary, Q(m_history.RevertText()));
    if (over) EndRevert();
}

void CHistoryDlg::EndRevert() {
    // Both timers are killed before FinishRevert, so no tick reaches CHistory after the revert has
    // finished.
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_COLLECTION);
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_CONFIRMATION);
    const std::wstring outcome = m_history.FinishRevert();
    FillRuns();
    SelectRun(0);  // the revert is the newest run
    // The summary keeps only the first line of the outcome, and the message box shows all of it.
    // With no newline, find returns npos and substr keeps the whole text.
    if (m_pSummary) SetText(m_pSummary, Q(outcome.substr(0, outcome.find(L'\n'))));
    ShowMessageBox(GetHWND(), Q(TITLE), Q(outcome), MB_OK);
}

bool CHistoryDlg::OnClose(int) {
    // Returning false keeps the window open; that happens only when a revert is running and the
    // user does not answer Yes.
    if (!m_history.IsReverting()) return true;
    if (ShowMessageBox(GetHWND(), QStringLiteral("Confirmation"),
                       QStringLiteral("The revert is not completed. Are you sure you want to close the window?"),
                       MB_YESNO) != IDYES) {
        return false;
    }
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_COLLECTION);
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_CONFIRMATION);
    // The outcome text is not shown here: the user chose to leave mid-revert.
    m_history.FinishRevert();
    return true;
}
