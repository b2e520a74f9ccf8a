/*
 * Table tests for two pure functions of the device info form: the web page address built from a
 * reported address, and the one-line identity text of a device.
 */
#include "ui/logic/device_info_form.h"

#include <gtest/gtest.h>

TEST(DeviceInfoFormTest, WebPageOnlyForAReportedIpv4Address) {
    const struct {
        const wchar_t* reported;
        const wchar_t* url;
    } cases[] = {
        {L"192.0.2.20", L"http://192.0.2.20/"},
        {L"1.2.3.4", L"http://1.2.3.4/"},
        {L"", L""},
        {L"Obtaining lP address...", L""},
        {L"192.0.2.20/admin?x=1", L""},  // a device's text never becomes part of the page address
        {L"192.0.2.256", L""},
    };
    // A page address comes only from a plain IPv4 address with each part from 0 to 255; text,
    // paths and out-of-range parts give an empty string.
    for (const auto& c : cases) EXPECT_EQ(DeviceWebPageUrl(c.reported), c.url) << c.reported;
}

TEST(DeviceInfoFormTest, IdentityLineNamesMacModelAndRoomLeavingOutWhatIsMissing) {
    const struct {
        DEVICE_ITEM_T device;
        const wchar_t* line;
    } cases[] = {
        {{L"10.0.0.5", L"001b7c123156", L"001b7c123156", L"GW-100 Gateway", L"4-06", L"V1"},
         L"001B7C123156 \u00B7 GW-100 Gateway \u00B7 Room\u00A04-06"},
        {{L"10.0.0.5", L"001B7C123156", L"001B7C123156", L"", L"4-06", L"V1"}, L"001B7C123156 \u00B7 Room\u00A04-06"},
        {{L"10.0.0.5", L"001B7C123156", L"001B7C123156", L"DS-4210", L"", L"V1"}, L"001B7C123156 \u00B7 DS-4210"},
        {{}, L""},  // the list was refreshed: no device
    };
    // The MAC is upper-cased and parts are joined by a middle dot, with a no-break space after
    // "Room"; an empty model or room is left out together with its separator.
    for (const auto& c : cases) EXPECT_EQ(DeviceIdentityLine(c.device), c.line) << c.line;
}
