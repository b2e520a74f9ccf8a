#include "ui/device_info_form.h"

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
    for (const auto& c : cases) EXPECT_EQ(DeviceWebPageUrl(c.reported), c.url) << c.reported;
}
