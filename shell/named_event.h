#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "shell/manual_reset_event.h"

// Process-wide named manual-reset events: one side creates an event under a
// name, another opens it by that name and sets it. The name is released when
// the last handle is closed (dropped).
using NamedEventHandle = std::shared_ptr<CManualResetEvent>;

// Creates the event (unsignalled) or, when the name exists, returns the existing one.
NamedEventHandle CreateNamedEvent(const std::wstring& name);
// The existing event, or null when no open handle carries that name.
NamedEventHandle OpenNamedEvent(const std::wstring& name);
