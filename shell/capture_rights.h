#pragma once

#include <string>

// Whether this process may capture and inject frames: root, or the
// capabilities cap_net_raw and cap_net_admin in its effective set.
bool HasCaptureRights();

// What a user without those rights is told to do: the setcap command for
// this program's own file, or running it as root.
std::wstring CaptureRightsRemedy();
