#include "shell/named_event.h"

#include <map>
#include <mutex>

namespace {

// Names map to weak handles: the event lives while someone holds it, and the
// name disappears with the last handle, as a named kernel object does.
std::mutex g_registryLock;
std::map<std::wstring, std::weak_ptr<CManualResetEvent>> g_registry;

}  // namespace

NamedEventHandle CreateNamedEvent(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto& slot = g_registry[name];
    if (auto existing = slot.lock()) return existing;
    auto created = std::make_shared<CManualResetEvent>(false);
    slot = created;
    // Drop names whose events are gone so the registry does not grow forever.
    for (auto it = g_registry.begin(); it != g_registry.end();) {
        it = it->second.expired() ? g_registry.erase(it) : std::next(it);
    }
    return created;
}

NamedEventHandle OpenNamedEvent(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    const auto it = g_registry.find(name);
    if (it == g_registry.end()) return nullptr;
    return it->second.lock();
}
