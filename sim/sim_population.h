#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_device.h"

// Makes the simulated devices from the options, the same set for the same
// seed and options.

namespace devsim {

struct Subnet {
    uint32_t network = 0;  // host order
    int prefix = 24;
};

// "192.0.2.0/24"; host bits must be zero.
bool ParseSubnet(const std::string& text, Subnet& subnet);

struct PopulationOptions {
    int count = 10;
    uint64_t seed = 1;
    // Shares in [0, 1]; each makes exactly round(share * count) devices of that kind.
    double wlanShare = 0.2;
    double randomIvShare = 0.5;
    double noModelShare = 0.3;
    double toDeviceAckShare = 0.3;
    double dhcpShare = 0.5;
    double foreignShare = 0.1;  // of devices placed in the foreign subnets (when any are given)
    int silentCount = 0;
    std::vector<std::string> silentList;  // device indices or MAC texts
    std::vector<Subnet> subnets;          // filled in order
    std::vector<Subnet> foreignSubnets;
    std::string user = "admin";
    std::string password = "admin";
    std::vector<std::string> fwCodes;  // firmware codes for devices without a Model
};

inline constexpr int kMaxDevices = 65535;

bool BuildPopulation(const PopulationOptions& options, std::vector<Device>& devices, std::string& error);

// The model codes of a catalogue file (section [ModelName], lines code=name),
// in file order without repeats; empty when the file cannot be read.
std::vector<std::string> ReadCatalogueCodes(const std::string& path);

// Codes used when neither a catalogue nor a code list is given.
const std::vector<std::string>& FallbackFwCodes();

}  // namespace devsim
