#pragma once

#include <map>
#include <optional>
#include <string>

#include "controller/commands/device_settings.h"

// What the device view decides without any window: how a configuration report
// changes its check box and address edits, and which page browse opens. The
// view reads its controls into a form, asks, and applies the answer.

// Shown in the IP edit until the device has reported its address.
inline constexpr wchar_t INFO_OBTAINING_IP[] = L"Obtaining lP address...";
// The last-reported value of the DHCP box before any report: static mode.
inline constexpr wchar_t INFO_DHCP_INITIAL[] = L"2";
constexpr int INFO_REFRESH_TIMER_ID = 1;
constexpr int INFO_REFRESH_MS = 3000;
// A request still unanswered is repeated (RepeatPause) on ticks of this
// timer, until the refresh sends a fresh one.
constexpr int INFO_REPEAT_TIMER_ID = 2;
constexpr int INFO_REPEAT_MS = 250;

// One edit: whether it exists, its text and its last-reported value (the
// control's user data).
struct INFO_EDIT_T {
    bool present = false;
    std::wstring text;
    std::wstring lastReported;
};

// The view's DHCP box and five address edits as they stand.
struct INFO_FORM_T {
    bool dhcpPresent = false;
    bool dhcpSelected = false;
    std::wstring dhcpLastReported;
    INFO_EDIT_T edits[FIELD_COUNT];
};

// What a report changes; unset members leave the control as it is.
struct INFO_REPORT_DECISION_T {
    std::optional<bool> dhcpSelected;  // set the box, raising its selection change
    std::optional<std::wstring> dhcpLastReported;
    std::optional<std::wstring> text[FIELD_COUNT];
    std::optional<std::wstring> lastReported[FIELD_COUNT];
    std::optional<std::wstring> heldIp;  // the device now answers at this address
};

// A box the user has not toggled still shows its last-reported mode.
bool IsDhcpBoxUntouched(bool selected, const std::wstring& lastReported);

// A report (key -> value) against the form: an untouched box follows the
// reported Type (the LAN key wins; neither key means not DHCP); an edit the
// user has not changed takes the reported value; every reported value becomes
// its control's last-reported value, typed text or not.
INFO_REPORT_DECISION_T DecideConfigReport(const INFO_FORM_T& form, const std::map<std::wstring, std::wstring>& report);

// The device's own page, "http://<address>/", for the address it last
// reported; "" while none (or nothing that is an IPv4 address) has come, so
// nothing is opened before the first report.
std::wstring DeviceWebPageUrl(const std::wstring& lastReportedIp);

// The line at the top of the view that says which device it shows, read
// before Update, Reboot or Reset: "<MAC> · <model> · Room <room>" (a no-break space after "Room"), parts the
// device lacks left out; "" for no device.
std::wstring DeviceIdentityLine(const DEVICE_ITEM_T& device);
