#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>

#include "controller/core/control.h"
#include "controller/plans/address_plan.h"
#include "controller/plans/plan_sequence.h"
#include "shell/log.h"
#include "ui/windows/dialogs/message_box_dlg.h"
#include "ui/windows/static_ip/set_static_ip_dlg.h"
#include "ui/windows/static_ip/set_static_ip_item.h"
#include "ui/toolkit/control_ui.h"
#include "ui/toolkit/modal_hooks.h"
#include "ui/toolkit/virtual_list_ui.h"

namespace {

const QString PLAN_TITLE = QStringLiteral("Address Plan");
const QString HINT_WITHOUT_PLAN = QStringLiteral("Each ticked device keeps its current address as a static setting.");
const QString HINT_WITH_PLAN = QStringLiteral("Each planned device is given its planned settings.");

// The header cells that line up with the plan's row layout, with their widths
// in either layout.
struct HEADER_WIDTH_T {
    const char* name;
    int withoutPlan;
    int withPlan;
};
constexpr HEADER_WIDTH_T HEADER_WIDTHS[] = {{"layout_ip_sort", 170, 130}, {"label_mac_header", 170, 130}};
constexpr int MODEL_HEADER_WITH_PLAN = 180;

}  // namespace

void CSetStaticIPDlg::OnBtnLoadPlanClicked() {
    QString path;
    if (!GetFilePrompt()->PromptOpenFile(GetHWND(), QStringLiteral("Load Address Plan"),
                                         QStringLiteral("CSV Files(*.csv)|*.csv|All Files(*.*)|*.*||"), path)) {
        return;
    }
    LoadPlanFile(path);
}

void CSetStaticIPDlg::LoadPlanFile(const QString& path) {
    ADDRESS_PLAN_T plan = ReadAddressPlanFile(QFile::encodeName(path).toStdString());
    if (plan.rows.empty()) {
        // Nothing in the file names a device: the dialog stays as it was.
        const std::vector<PLAN_PROBLEM_T> problems = CPlanSequence::UnusablePlanProblems(plan);
        LogError(L"%s: %s cannot be used as an address plan", L"CSetStaticIPDlg::LoadPlanFile",
                 path.toStdWString().c_str());
        ShowMessageBox(
            GetHWND(), PLAN_TITLE,
            QString::fromStdWString(CSetStaticIPPlan::ListProblems(
                L"The file " + QFileInfo(path).fileName().toStdWString() + L" cannot be used as a plan:", problems)),
            MB_OK);
        return;
    }
    StopPlanCheck();
    m_plan.Load(std::move(plan), QFileInfo(path).fileName().toStdWString());
    ShowPlan(true);
    StartPlanCheck();
}

void CSetStaticIPDlg::OnBtnClearPlanClicked() {
    if (!m_plan.IsLoaded()) return;
    StopPlanCheck();
    m_planCheckDue = false;
    m_plan.Unload();
    for (const auto& [id, item] : m_items) item->SetPlanView(L"", L"");
    ShowPlan(false);
}

// Shows or hides what belongs to a plan, and lays out the rows to match.
void CSetStaticIPDlg::ShowPlan(bool shown) {
    for (const char* name : {"btn_clear_plan", "layout_plan", "label_planned_header", "label_check_header"}) {
        if (QWidget* control = m_pm.FindControl(QString::fromLatin1(name))) control->setVisible(shown);
    }
    for (const HEADER_WIDTH_T& header : HEADER_WIDTHS) {
        if (QWidget* control = m_pm.FindControl(QString::fromLatin1(header.name)))
            control->setFixedWidth(shown ? header.withPlan : header.withoutPlan);
    }
    if (QWidget* model = m_pm.FindControl(QStringLiteral("layout_model_sort"))) {
        model->setMinimumWidth(shown ? MODEL_HEADER_WITH_PLAN : 0);
        model->setMaximumWidth(shown ? MODEL_HEADER_WITH_PLAN : QWIDGETSIZE_MAX);
    }
    if (QWidget* hint = m_pm.FindControl(QStringLiteral("label_hint"))) {
        SetText(hint, shown ? HINT_WITH_PLAN : HINT_WITHOUT_PLAN);
        hint->setAccessibleName(shown ? HINT_WITH_PLAN : HINT_WITHOUT_PLAN);
    }
    if (m_pList) {
        const QString layout = QString::fromLatin1(shown ? PLAN_ROW_LAYOUT : ROW_LAYOUT);
        m_pList->SetItemLayout(layout, shown ? this : nullptr);
    }
    if (QWidget* window = GetHWND()) {
        const int width = window->width();
        if (shown && width < PLAN_WIDTH) {
            m_widthWithoutPlan = width;
            window->resize(PLAN_WIDTH, window->height());
        } else if (!shown && m_widthWithoutPlan > 0) {
            window->resize(m_widthWithoutPlan, window->height());
            m_widthWithoutPlan = 0;
        }
        // A new width grows from the left edge: centre again, so the dialog
        // stays over its owner and on the screen.
        if (window->width() != width) CenterWindow();
    }
}

// Matches the plan to the listed devices and starts collecting the planned
// devices' settings.
void CSetStaticIPDlg::StartPlanCheck() {
    MatchPlan();
    m_planCheckDue = false;
    if (m_plan.Phase() == PlanCheckPhase::Collecting) {
        m_collected.clear();
        // A batch that collects and then refuses in its check: it reads the
        // devices' settings the way the real batch will, and sends nothing.
        m_planBatch = m_plan.Sequence().MakeBatch(*CControl::GetInstance(), nullptr);
        m_planBatch->SetConfigurationCheck(
            [this](const std::vector<std::optional<CStaticIpBatch::SETTINGS_T>>& settings) {
                m_collected = settings;
                return false;
            });
        m_planBatch->Start();
        m_pm.SetTimer(m_pm.GetRoot(), TIMER_PLAN_COLLECTION, CStaticIpBatch::COLLECTION_PERIOD_MS);
    }
}

// Ends any check under way, matches the plan to the listed devices and ticks
// exactly the planned ones; the rows wait for a new check.
void CSetStaticIPDlg::MatchPlan() {
    StopPlanCheck();
    std::vector<DEVICE_ITEM_T> listed;
    listed.reserve(m_selection.Count());
    for (const STATIC_IP_ROW_T& row : m_selection.Rows()) listed.push_back(row.device);
    m_plan.Match(listed);
    for (const STATIC_IP_ROW_T& row : m_selection.Rows()) {
        const bool planned = m_plan.IsPlanned(row.device);
        m_selection.SetTicked(row.id, planned);
        const auto item = m_items.find(row.id);
        if (item != m_items.end()) item->second->SetTicked(planned);
    }
    SetSelected(m_pCheckAll, m_selection.IsAllSelected(), false);
    UpdateSelectedCount();
    UpdatePlanViews();
}

void CSetStaticIPDlg::StopPlanCheck() {
    ++m_checkGeneration;
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_PLAN_COLLECTION);
    m_planBatch.reset();
    if (m_probeStop) *m_probeStop = true;
    // The probe looks at its stop flag every few milliseconds.
    if (m_probeThread.joinable()) m_probeThread.join();
    m_probeStop.reset();
}

void CSetStaticIPDlg::OnPlanCollectionTick() {
    if (!m_planBatch || !m_planBatch->OnCollectionTick()) return;
    m_pm.KillTimer(m_pm.GetRoot(), TIMER_PLAN_COLLECTION);
    m_planBatch.reset();
    std::vector<std::wstring> toProbe = m_plan.SetCollected(m_collected);
    UpdatePlanViews();
    if (!toProbe.empty()) StartProbe(std::move(toProbe));
}

void CSetStaticIPDlg::StartProbe(std::vector<std::wstring> addresses) {
    const uint64_t generation = m_checkGeneration;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_probeStop = stop;
    QObject* relay = m_relay.get();
    m_probeThread = std::thread([this, probe = m_probe, addresses = std::move(addresses), stop, relay, generation] {
        const auto holders = probe(addresses, [stop] { return stop->load(); });
        if (*stop) return;
        // Only posts: the dialog applies the answer on its own thread.
        QMetaObject::invokeMethod(
            relay, [this, generation, holders] { OnProbeAnswered(generation, holders); }, Qt::QueuedConnection);
    });
}

void CSetStaticIPDlg::OnProbeAnswered(uint64_t generation, const std::map<std::wstring, std::wstring>& holders) {
    if (generation != m_checkGeneration) return;
    if (m_probeThread.joinable()) m_probeThread.join();
    m_probeStop.reset();
    m_plan.SetArpHolders(holders);
    UpdatePlanViews();
}

void CSetStaticIPDlg::UpdatePlanViews() {
    if (!m_plan.IsLoaded()) return;
    for (const auto& [id, item] : m_items) {
        const PLAN_ROW_VIEW_T view = m_plan.RowView(item->GetDevice());
        item->SetPlanView(view.planned, view.check);
    }
    if (QWidget* status = m_pm.FindControl(QStringLiteral("lab_plan_status"))) {
        const QString text = QString::fromStdWString(m_plan.SummaryText());
        SetText(status, text);
        status->setAccessibleName(text);
    }
    if (QWidget* problems = m_pm.FindControl(QStringLiteral("lab_plan_problems"))) {
        const std::vector<std::wstring> texts = m_plan.PlanWideProblems();
        QString text;
        for (size_t i = 0; i < texts.size() && i < CSetStaticIPPlan::LISTED_PROBLEMS; ++i)
            text += (i > 0 ? QStringLiteral("\n") : QString()) + QString::fromStdWString(texts[i]);
        if (texts.size() > CSetStaticIPPlan::LISTED_PROBLEMS)
            text += QStringLiteral("\n... and %1 more").arg(texts.size() - CSetStaticIPPlan::LISTED_PROBLEMS);
        SetText(problems, text);
        problems->setAccessibleDescription(text);
        problems->setVisible(!text.isEmpty());
    }
}

// OK with a plan: refused with the reason while the plan cannot go ahead.
bool CSetStaticIPDlg::AcceptPlan() {
    const PLAN_DECISION_T decision = m_plan.Decide(m_selection.Chosen());
    if (!decision.proceed) {
        ShowMessageBox(GetHWND(), PLAN_TITLE, QString::fromStdWString(decision.message), MB_OK);
        return false;
    }
    m_chosen = m_plan.PlannedDevices();
    m_planned = m_plan.PlannedValues();
    // The batch checks again what it is about to send, with this check's probe answers.
    auto checked = std::make_shared<const CPlanSequence>(m_plan.Sequence());
    m_planCheck = [checked](const std::vector<std::optional<CStaticIpBatch::SETTINGS_T>>& settings) {
        return checked->CheckBeforeSending(settings);
    };
    return true;
}
