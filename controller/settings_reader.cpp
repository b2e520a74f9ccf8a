#include "controller/settings_reader.h"

#include "controller/control.h"
#include "controller/device_settings.h"

CSettingsReader::CSettingsReader() { CControl::GetInstance()->RegisterNotify(this); }

CSettingsReader::~CSettingsReader() { CControl::GetInstance()->UnregisterNotify(this); }

bool CSettingsReader::Read(const DEVICE_ITEM_T& device, std::map<std::wstring, std::wstring>& report,
                           std::chrono::milliseconds timeout, std::chrono::milliseconds resendPeriod) {
    CONFIG_ITEM_LIST keys;
    BuildRequestKeyList(device, keys);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_lock);
    m_waitMac = device.MAC;
    m_haveReport = false;
    while (!m_haveReport) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        lock.unlock();
        CControl::GetInstance()->SendRequestConfigMsg(device, keys);
        lock.lock();
        m_reported.wait_until(lock, std::min(deadline, now + resendPeriod), [this] { return m_haveReport; });
    }
    m_waitMac.clear();
    if (!m_haveReport) return false;
    report = m_report;
    return true;
}

void CSettingsReader::OnReportConfig(std::wstring mac, std::wstring, int, const std::vector<std::wstring>* items) {
    if (items == nullptr) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_waitMac.empty() || mac != m_waitMac) return;
    m_report = ParseReportItems(*items);
    m_haveReport = true;
    m_reported.notify_all();
}
