/*
 * Tracks each device of a static IP batch from configuring to its final state, keeping a count per
 * state beside the rows. The constructor sets every row to configuring and indexes it by
 * normalised MAC. FindRow turns a reported MAC into a row, and Apply moves that row on.
 * SummaryText, FailedText and ExportCsv read the rows and counts; ExportCsv adds a planned IP
 * column when planned addresses are held.
 */
#include "ui/logic/set_static_ip_progress.h"

#include <cwctype>

#include "shell/address_helpers.h"
#include "shell/csv_cells.h"
#include "shell/text_helpers.h"

namespace {

// A CSV field in double quotes, inner quotes doubled so any text reads back,
// a formula-like text guarded.
std::string Quoted(const std::wstring& text) { return QuotedCsvCell(WideToUtf8String(text)); }

std::wstring Devices(size_t n) { return std::to_wstring(n) + (n == 1 ? L" device" : L" devices"); }

}  // namespace

CSetStaticIPProgress::CSetStaticIPProgress(std::vector<DEVICE_ITEM_T> devices) {
    m_rows.reserve(devices.size());
    for (DEVICE_ITEM_T& device : devices) {
        // emplace keeps the first row of a MAC, so FindRow reaches only the first of duplicate
        // devices.
        m_byMac.emplace(NormalizeMac(device.MAC), m_rows.size());
        m_rows.push_back({std::move(device), CStaticIpBatch::STATE_CONFIGURING});
    }
    m_counts.configuring = m_rows.size();
}

long CSetStaticIPProgress::FindRow(const std::wstring& mac) const {
    const auto found = m_byMac.find(NormalizeMac(mac));
    return found == m_byMac.end() ? -1 : static_cast<long>(found->second);
}

bool CSetStaticIPProgress::Apply(size_t row, RowState state) {
    // A row leaves configuring at most once, and only for a final state. A repeated or late report
    // returns false and leaves the counts alone, which keeps the four counts summed to the row
    // count.
    if (row >= m_rows.size() || m_rows[row].state != CStaticIpBatch::STATE_CONFIGURING ||
        state == CStaticIpBatch::STATE_CONFIGURING) {
        return false;
    }
    m_rows[row].state = state;
    --m_counts.configuring;
    if (state == CStaticIpBatch::STATE_SUCCESS) {
        ++m_counts.success;
    } else if (state == CStaticIpBatch::STATE_UNCONFIRMED) {
        ++m_counts.unconfirmed;
    } else {
        ++m_counts.failed;
    }
    return true;
}

const wchar_t* CSetStaticIPProgress::StateText(RowState state) { return CStaticIpBatch::StateText(state); }

std::wstring CSetStaticIPProgress::SummaryText() const {
    std::wstring outcome =
        std::to_wstring(m_counts.success) + L" succeeded, " + std::to_wstring(m_counts.failed) + L" failed";
    if (m_counts.unconfirmed > 0) outcome += L", " + std::to_wstring(m_counts.unconfirmed) + L" not confirmed";
    // With 2 succeeded and 1 not confirmed of 3, once done this reads "Done: 2 succeeded, 0
    // failed, 1 not confirmed of 3 devices."
    if (Done()) return L"Done: " + outcome + L" of " + Devices(m_rows.size()) + L".";
    return L"Configuring " + Devices(m_rows.size()) + L": " + outcome + L", " + std::to_wstring(m_counts.configuring) +
           L" in progress.";
}

std::wstring CSetStaticIPProgress::FailedText() const {
    std::wstring text;
    for (const ROW_T& row : m_rows) {
        if (row.state == CStaticIpBatch::STATE_FAILED || row.state == CStaticIpBatch::STATE_UNCONFIRMED)
            text += row.device.IP + L"\t" + MacForDisplay(row.device.MAC) + L"\n";
    }
    return text;
}

std::string CSetStaticIPProgress::ExportCsv() const {
    const bool planned = !m_planned.empty();
    std::string csv = planned ? "ID,\"IP\",\"PLANNED IP\",\"MAC\",\"MODEL\",\"STATUS\"\r\n"
                              : "ID,\"IP\",\"MAC\",\"MODEL\",\"STATUS\"\r\n";
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const ROW_T& row = m_rows[i];
        csv += std::to_string(i + 1) + "," + Quoted(row.device.IP) + ",";
        // A row beyond the planned list gets an empty cell, so every line keeps the header's
        // column count.
        if (planned) csv += Quoted(i < m_planned.size() ? m_planned[i] : L"") + ",";
        csv += Quoted(row.device.MAC) + "," + Quoted(row.device.Model) + "," + Quoted(StateText(row.state)) + "\r\n";
    }
    return csv;
}
