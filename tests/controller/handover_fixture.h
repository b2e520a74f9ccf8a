#pragma once

#include <vector>

#include "controller/handover/handover_record.h"

// Three devices a reservation can hold (their MACs written three ways, one on
// its WLAN interface, texts a file must escape) and two it cannot.
inline std::vector<HANDOVER_DEVICE_T> HandoverFixture() {
    return {
        {"02AA00000001", "02AA00000001", "192.0.2.10", "255.255.255.0", "192.0.2.1", "static", "DS-1", "Haus 1 / Tür",
         "V1.2"},
        {"02:aa:00:00:00:02", "02:aa:00:00:00:02", "192.0.2.11", "255.255.255.0", "192.0.2.1", "dhcp", "=IN-7", "101",
         "V2.0"},
        {"02-AA-00-00-00-03", "02AA000000F3", "192.0.2.12", "255.255.255.0", "", "", "Lift \"B\"", "", "<b>&amp;</b>"},
        {"02AA00000004", "02AA00000004", "0.0.0.0", "", "", "dhcp", "DS-1", "Keller", "V1.2"},
        {"zz", "", "192.0.2.14", "255.255.255.0", "", "static", "DS-1", "Dach", "V1.2"},
    };
}
