#pragma once

#include <functional>
#include <string>
#include <vector>

// The MAC texts of the known devices, in registry order, for the parsers'
// key search. The controller installs the provider (it owns the registry);
// the protocol layer only calls it, so it does not depend on the controller.
using DeviceMacProvider = std::function<std::vector<std::wstring>()>;

// Replaces the provider; an empty function removes it. Any thread.
void SetDeviceMacProvider(DeviceMacProvider provider);

// The provider's current list; empty when none is installed.
std::vector<std::wstring> GetKnownDeviceMacs();
