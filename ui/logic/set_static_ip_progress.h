#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "controller/core/device_item.h"
#include "controller/batches/static_ip_batch.h"

// What the static IP progress dialog shows, without any window: one row per
// chosen device with its state, the counts behind the summary, and the texts
// for copying and exporting the outcome. The batch (CStaticIpBatch) decides
// the states; this unit mirrors them on the user-interface thread.

struct PROGRESS_COUNTS_T {
    size_t configuring = 0;
    size_t success = 0;
    size_t failed = 0;
    size_t unconfirmed = 0;  // sent, never confirmed either way
};

class CSetStaticIPProgress {
public:
    using RowState = CStaticIpBatch::RowState;

    explicit CSetStaticIPProgress(std::vector<DEVICE_ITEM_T> devices);

    size_t Count() const { return m_rows.size(); }
    const DEVICE_ITEM_T& Device(size_t row) const { return m_rows[row].device; }
    RowState State(size_t row) const { return m_rows[row].state; }
    // The first row of that MAC, ignoring case; -1 when none.
    long FindRow(const std::wstring& mac) const;

    // A row leaves Configuring once and never changes again. True when it changed.
    bool Apply(size_t row, RowState state);

    const PROGRESS_COUNTS_T& Counts() const { return m_counts; }
    // Every row finished (Success or Failed).
    bool Done() const { return m_counts.configuring == 0; }

    // "Configuring", "Success", "Failed".
    static const wchar_t* StateText(RowState state);
    // One line for the dialog: progress while running, the outcome once done.
    std::wstring SummaryText() const;
    // "IP<TAB>MAC" of every failed or unconfirmed row, one per line (for the
    // clipboard: the devices to look at again).
    std::wstring FailedText() const;
    // Every row with its state as CSV, UTF-8 without byte-order mark, CR LF
    // line ends; a planned batch's rows carry their planned address after the IP.
    std::string ExportCsv() const;
    // A planned batch: the address each row is moved to, by row.
    void SetPlannedAddresses(std::vector<std::wstring> addresses) { m_planned = std::move(addresses); }

private:
    struct ROW_T {
        DEVICE_ITEM_T device;
        RowState state = CStaticIpBatch::STATE_CONFIGURING;
    };
    std::vector<ROW_T> m_rows;
    std::unordered_map<std::wstring, size_t> m_byMac;
    PROGRESS_COUNTS_T m_counts;
    std::vector<std::wstring> m_planned;
};
