#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "controller/core/device_item.h"
#include "controller/commands/device_settings.h"

// What a batch tells whoever records its changes (the journal): the changes
// it is about to send, before it sends them, and each row's result once known.
class IChangeRecorder {
public:
    // A change's result: the device confirmed it, it certainly did not take
    // effect, or it was sent and its effect was never confirmed either way.
    enum class Result { Succeeded, Failed, Unconfirmed };
    struct CHANGE_T {
        size_t row = 0;
        DEVICE_ITEM_T device;
        std::optional<NETWORK_SETTINGS_T> before;  // what the device reported; nullopt: not known
        NETWORK_SETTINGS_T sent;
    };
    virtual ~IChangeRecorder() = default;
    // Returns once the changes are recorded; false when they could not be,
    // and then none of them may be sent.
    virtual bool Sending(const std::vector<CHANGE_T>& changes) = 0;
    // A row's result (rows never recorded are ignored; a row whose result
    // came before it was sent is told again once it is recorded). Called on
    // any thread, the controller's worker included: it must not wait for the disk.
    virtual void Finished(size_t row, Result result) = 0;
};

// The settings an update's items set: its Type value and static addresses
// (the keys of the device's interface). Keys the items lack stay empty.
NETWORK_SETTINGS_T SettingsFromItems(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items);
