/*
 * Exercises GenerateRangePlan, which gives discovered devices consecutive addresses from a range
 * in a chosen order. It can filter by model, and it skips addresses that another device uses or
 * that the caller marks as taken. The tests also cover ParseAddressRange and ParsePlanOrder, which
 * turn user text into options, and WriteRangePlanCsv, whose output ReadAddressPlan must read back
 * as a valid plan.
 */
#include "controller/plans/plan_range.h"

#include <gtest/gtest.h>

#include "controller/plans/address_plan.h"
#include "controller/plans/plan_check.h"
#include "shell/ipv4_address.h"

namespace {

// The MAC fills both the second and third fields, as a discovered device reports it.
DEVICE_ITEM_T Device(const wchar_t* ip, const wchar_t* mac, const wchar_t* model, const wchar_t* room) {
    return {ip, mac, mac, model, room, L"110.2"};
}

// Rooms out of order, two models, one device sitting inside the range.
const std::vector<DEVICE_ITEM_T> DEVICES = {
    Device(L"192.0.2.30", L"02AA00000003", L"DS-1", L"10-101"),
    Device(L"192.0.2.12", L"02AA00000001", L"DS-1", L"9-1602"),
    Device(L"192.0.2.21", L"02AA00000002", L"LIFT-2", L"9-201"),
    Device(L"10.9.16.3", L"02AA00000004", L"DS-1", L"9-1601"),
};

// Converts dotted text to the numeric form used by the taken set.
uint32_t Ip(const wchar_t* text) { return Ipv4Address::Parse(std::wstring_view(text))->Value(); }

// "MAC->IP" for each assignment.
std::vector<std::wstring> Plan(const RANGE_PLAN_OPTIONS_T& options, const std::set<uint32_t>& taken = {}) {
    std::vector<RANGE_ASSIGNMENT_T> rows;
    std::wstring error;
    // On failure the error text becomes the single element, so plans and errors are compared in
    // the same way.
    if (!GenerateRangePlan(DEVICES, options, taken, rows, error)) return {error};
    std::vector<std::wstring> out;
    for (const RANGE_ASSIGNMENT_T& row : rows) out.push_back(row.device.MAC + L"->" + row.ip);
    return out;
}

// A range that fails to parse fails the test at this point instead of producing an empty range.
RANGE_PLAN_OPTIONS_T Range(const wchar_t* text, PlanOrder order = PlanOrder::Room, const wchar_t* model = L"") {
    RANGE_PLAN_OPTIONS_T options;
    std::wstring error;
    EXPECT_TRUE(ParseAddressRange(text, options.first, options.last, error)) << error;
    options.order = order;
    options.model = model;
    return options;
}

}  // namespace

// Room order is natural rather than textual: 9-201 comes before 9-1601 and 9-1602, and 10-101
// sorts last.
TEST(PlanRangeTest, OrdersDevicesAndFiltersByModel) {
    struct Case {
        const char* name;
        RANGE_PLAN_OPTIONS_T options;
        std::vector<std::wstring> plan;
    } cases[] = {
        {"rooms in natural order (9-201 before 9-1601, 10-101 last)",
         Range(L"10.9.16.10-10.9.16.20"),
         {L"02AA00000002->10.9.16.10", L"02AA00000004->10.9.16.11", L"02AA00000001->10.9.16.12",
          L"02AA00000003->10.9.16.13"}},
        {"by current address",
         Range(L"10.9.16.10-10.9.16.20", PlanOrder::Ip),
         {L"02AA00000004->10.9.16.10", L"02AA00000001->10.9.16.11", L"02AA00000002->10.9.16.12",
          L"02AA00000003->10.9.16.13"}},
        {"by MAC",
         Range(L"10.9.16.10-10.9.16.20", PlanOrder::Mac),
         {L"02AA00000001->10.9.16.10", L"02AA00000002->10.9.16.11", L"02AA00000003->10.9.16.12",
          L"02AA00000004->10.9.16.13"}},
        {"one model, its letter case ignored",
         Range(L"10.9.16.10-10.9.16.20", PlanOrder::Room, L"ds-1"),
         {L"02AA00000004->10.9.16.10", L"02AA00000001->10.9.16.11", L"02AA00000003->10.9.16.12"}},
        {"no device of the model",
         Range(L"10.9.16.10-10.9.16.20", PlanOrder::Room, L"DS-9"),
         {L"no discovered device is of model DS-9"}},
        {"an address another device uses is skipped",
         Range(L"192.0.2.11-192.0.2.40", PlanOrder::Mac),
         {L"02AA00000001->192.0.2.11", L"02AA00000002->192.0.2.13", L"02AA00000003->192.0.2.14",
          L"02AA00000004->192.0.2.15"}},
        {"a device may keep its own address",
         Range(L"192.0.2.12-192.0.2.40", PlanOrder::Mac),
         {L"02AA00000001->192.0.2.12", L"02AA00000002->192.0.2.13", L"02AA00000003->192.0.2.14",
          L"02AA00000004->192.0.2.15"}},
        {"a range too small once used addresses are skipped",
         Range(L"192.0.2.20-192.0.2.23", PlanOrder::Ip),
         {L"the range 192.0.2.20-192.0.2.23 has too few free addresses for 4 devices"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Plan(c.options), c.plan) << c.name;
}

TEST(PlanRangeTest, SkipsAddressesThatAnswerArp) {
    // The taken addresses .10 and .12 stand for ARP answers; they are skipped, so the four devices
    // get .11, .13, .14 and .15.
    EXPECT_EQ(Plan(Range(L"10.9.16.10-10.9.16.20", PlanOrder::Mac), {Ip(L"10.9.16.10"), Ip(L"10.9.16.12")}),
              (std::vector<std::wstring>{L"02AA00000001->10.9.16.11", L"02AA00000002->10.9.16.13",
                                         L"02AA00000003->10.9.16.14", L"02AA00000004->10.9.16.15"}));
}

TEST(PlanRangeTest, RangesAndOrdersAreCheckedAndTheWrittenPlanReadsBack) {
    uint32_t first = 0, last = 0;
    std::wstring error;
    // The bad inputs are a single address, a reversed range, an octet of 256 and a dash with no
    // addresses; error keeps the message of the last one.
    for (const wchar_t* bad : {L"10.0.0.1", L"10.0.0.9-10.0.0.1", L"10.0.0.1-10.0.0.256", L"-"}) {
        EXPECT_FALSE(ParseAddressRange(bad, first, last, error)) << bad;
    }
    EXPECT_EQ(error, L"the range \"-\" is not two addresses A-B");
    PlanOrder order;
    EXPECT_TRUE(ParsePlanOrder(L"IP", order));
    EXPECT_EQ(order, PlanOrder::Ip);
    // "model" is not an order, even though devices can be filtered by model.
    EXPECT_FALSE(ParsePlanOrder(L"model", order));

    RANGE_PLAN_OPTIONS_T options = Range(L"10.9.16.10-10.9.16.20");
    options.mask = L"255.255.255.0";
    options.gateway = L"10.9.16.1";
    std::vector<RANGE_ASSIGNMENT_T> rows;
    ASSERT_TRUE(GenerateRangePlan(DEVICES, options, {}, rows, error));
    const std::string csv = WriteRangePlanCsv(rows, options);
    // Compares only the header and the first data row, up to the end of the second CRLF; the
    // writer ends lines with CRLF and leaves DNS cells empty when no option sets them.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n", csv.find("\r\n") + 2) + 2),
              "MAC,ROOM,MODEL,CURRENT IP,IP,MASK,GATEWAY,DNS1,DNS2\r\n"
              "02AA00000002,9-201,LIFT-2,192.0.2.21,10.9.16.10,255.255.255.0,10.9.16.1,,\r\n");
    // The written CSV must read back without errors, including its MODEL and CURRENT IP columns.
    // Row 3 is 02AA00000003 because room 10-101 sorts last.
    const ADDRESS_PLAN_T plan = ReadAddressPlan(csv);
    ASSERT_TRUE(plan.errors.empty());
    ASSERT_EQ(plan.rows.size(), 4u);
    EXPECT_EQ(plan.rows[3].name, L"02AA00000003");
    EXPECT_EQ(plan.rows[3].values[FIELD_IP], L"10.9.16.13");
    EXPECT_EQ(plan.rows[3].values[FIELD_MASK], L"255.255.255.0");
    EXPECT_EQ(plan.rows[3].values[FIELD_DNS1], L"");
}
