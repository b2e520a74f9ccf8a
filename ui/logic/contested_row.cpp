/*
 * Builds the contested-MAC marker and tooltip for a device row from its claim list; with fewer
 * than two claims both are empty.
 */
#include "ui/logic/contested_row.h"

#include "shell/address_helpers.h"

std::wstring ContestedMarker(const std::vector<CControl::DEVICE_CLAIM_T>& claims) {
    return claims.size() > 1 ? L"\u26A0" : L"";
}

std::wstring ContestedToolTip(const std::wstring& mac, const std::vector<CControl::DEVICE_CLAIM_T>& claims) {
    if (claims.size() < 2) return L"";
    // E.g. two claims give "2 hosts answer for MAC ..." followed by one indented line per
    // claimant.
    std::wstring text = std::to_wstring(claims.size()) + L" hosts answer for MAC " + MacForDisplay(mac) + L":";
    for (const CControl::DEVICE_CLAIM_T& claim : claims) {
        text += L"\n  " + MacForDisplay(claim.WorkMAC) + L" at " + claim.IP;
    }
    return text + L"\nNo password or setting is sent to it until only one answers.";
}
