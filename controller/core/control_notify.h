#pragma once

#include <string>
#include <vector>

// Receives configuration reports on the controller's worker thread.
class IControlNotify {
public:
    virtual ~IControlNotify() = default;
    virtual void OnReportConfig(std::wstring deviceKey, std::wstring ip, int port,
                                const std::vector<std::wstring>* items) = 0;
};

// Base for observers that only override what they need.
class CControlBaseNotify : public IControlNotify {
public:
    void OnReportConfig(std::wstring, std::wstring, int, const std::vector<std::wstring>*) override {}
};
