#pragma once

#include "controller/core/device_item.h"
#include "shell/text_helpers.h"

// A found device as the registry keeps it, for the tests, benchmarks and the
// screenshot tool that fill the registry without a discovery. Every field is
// copied as a discovery answer's would be: a text that does not fit its field
// leaves the field empty.
inline DEVICE_NODE_T ToDeviceNode(const DEVICE_ITEM_T& item) {
    DEVICE_NODE_T node{};
    CopyText(node.IP, DEVICE_IP_CHARS, item.IP.c_str());
    CopyText(node.MAC, DEVICE_MAC_CHARS, item.MAC.c_str());
    CopyText(node.WorkMAC, DEVICE_MAC_CHARS, item.WorkMAC.c_str());
    CopyText(node.Model, DEVICE_MODEL_CHARS, item.Model.c_str());
    CopyText(node.DeviceID, DEVICE_ID_CHARS, item.DeviceID.c_str());
    CopyText(node.FW, DEVICE_FW_CHARS, item.FW.c_str());
    return node;
}
