#include "protocol/device_mac_provider.h"

#include <memory>
#include <mutex>

#include "protocol/key_search.h"

namespace {

std::mutex g_providerLock;
std::shared_ptr<const DeviceMacProvider> g_provider;

}  // namespace

void SetDeviceMacProvider(DeviceMacProvider provider) {
    auto replacement = provider ? std::make_shared<const DeviceMacProvider>(std::move(provider)) : nullptr;
    {
        std::lock_guard<std::mutex> lock(g_providerLock);
        g_provider = std::move(replacement);
    }
    // Another list of keys: failures remembered for the old one no longer hold.
    CKeySearch::Instance().NoteDevicesChanged();
}

std::vector<std::wstring> GetKnownDeviceMacs() {
    std::shared_ptr<const DeviceMacProvider> provider;
    {
        std::lock_guard<std::mutex> lock(g_providerLock);
        provider = g_provider;
    }
    // Called outside the lock: the provider takes the registry's own lock.
    return provider ? (*provider)() : std::vector<std::wstring>{};
}
