#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "controller/batches/batch_engine.h"

// Turns the current addresses of many devices into static settings in one
// batch (CBatchEngine): each device keeps the address it was discovered
// under, with the gateway, mask and DNS servers it reports using now, and
// succeeds once it reports static mode (also when it did so before anything
// was sent: it is still sent its settings).
//
// Given planned settings, the batch writes those instead: an empty planned
// value keeps what the device reports using now. Such a row succeeds only
// once the device, after its settings were sent, reports static mode with
// the planned IP, mask and gateway; the confirmation asks it at its new
// address (and at its old one until it has been heard from the new one).
class CStaticIpBatch : public CBatchEngine {
public:
    CStaticIpBatch(CControl& control, std::vector<DEVICE_ITEM_T> devices, StateCallback onStateChanged);
    // planned[i] is for devices[i]; an empty value keeps the reported one.
    CStaticIpBatch(CControl& control, std::vector<DEVICE_ITEM_T> devices, std::vector<SETTINGS_T> planned,
                   StateCallback onStateChanged);

    // Planned batches: called on the ticking thread when the collection has
    // ended, with what each row would be sent (empty for a device that sent
    // no report). False sends nothing and fails every row.
    using ConfigurationCheck = std::function<bool(const std::vector<std::optional<SETTINGS_T>>& settings)>;
    void SetConfigurationCheck(ConfigurationCheck check);

private:
    class CKind;
};
