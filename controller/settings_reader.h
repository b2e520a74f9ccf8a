#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "controller/control_notify.h"
#include "controller/device_item.h"

// Asks one device for its address mode and current addresses and waits for
// its report (the request is repeated while no report has come).
class CSettingsReader : public CControlBaseNotify {
public:
    CSettingsReader();
    ~CSettingsReader() override;
    CSettingsReader(const CSettingsReader&) = delete;
    CSettingsReader& operator=(const CSettingsReader&) = delete;

    // The device's report as key -> value; false when none came in time.
    bool Read(const DEVICE_ITEM_T& device, std::map<std::wstring, std::wstring>& report,
              std::chrono::milliseconds timeout, std::chrono::milliseconds resendPeriod = std::chrono::seconds(1));

    void OnReportConfig(std::wstring mac, std::wstring ip, int port, const std::vector<std::wstring>* items) override;

private:
    std::mutex m_lock;
    std::condition_variable m_reported;
    std::wstring m_waitMac;
    bool m_haveReport = false;
    std::map<std::wstring, std::wstring> m_report;
};
