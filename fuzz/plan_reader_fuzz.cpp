#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/plans/address_plan.h"
#include "controller/plans/plan_check.h"
#include "shell/text_helpers.h"

// The plan reader: any file a user may pick as an address plan, read and
// matched as fennickctl apply and the GUI's Load Plan do. A room it reads
// must read back the same once written as a CSV cell (the guard quote that
// keeps spreadsheets from running a cell is taken off again).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<DEVICE_ITEM_T> devices = {
        {L"192.0.2.10", L"02AA00000001", L"02AA00000001", L"DS-1", L"9-1602", L"110.2"},
        {L"192.0.2.11", L"02AA00000002", L"02:aa:00:00:00:02", L"DS-1", L"-1-101", L"110.2"},
    };
    const ADDRESS_PLAN_T plan = ReadAddressPlan(std::string(reinterpret_cast<const char*>(data), size));
    static_cast<void>(MatchAddressPlan(plan, devices));
    for (const PLAN_ROW_T& row : plan.rows) {
        if (row.key != PlanKey::Room) continue;
        const ADDRESS_PLAN_T again = ReadAddressPlan("ROOM,IP\r\n" + CsvField(WideToUtf8String(row.name)) + ",x\r\n");
        if (again.rows.size() != 1 || again.rows[0].name != row.name) std::abort();
    }
    return 0;
}
