#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "controller/records/inventory_cache.h"

// A device list read from a file for the inventory: a CSV the main window
// exported (ID,"IP","MAC","MODEL","ROOM","FIRMWARE") or a NetBox device
// export. Columns are found by name in any order and letter case, spaces,
// '_' and '-' aside:
//   MAC       MAC, MAC Address, cf_mac, cf_mac_address
//   IP        IP, IP Address, Primary IP, Primary IPv4, primary_ip4 (a "/24" after it is dropped)
//   model     MODEL, Device Type, Type
//   room      ROOM, cf_room, then Name
//   firmware  FIRMWARE, cf_firmware
// Every row needs a MAC; the other cells may be empty. A file with any
// problem is refused whole, with the line of the first one.

constexpr size_t INVENTORY_IMPORT_MAX_BYTES = 16u * 1024 * 1024;
constexpr size_t INVENTORY_IMPORT_MAX_ROWS = 65536;
constexpr size_t INVENTORY_IMPORT_MAX_CELL_BYTES = 255;

struct INVENTORY_IMPORT_T {
    std::vector<INVENTORY_DEVICE_T> rows;
    std::string error;  // "" when the whole file was read
};

INVENTORY_IMPORT_T ReadInventoryImport(const std::string& bytes);
// Reads the file at `path` when it is a regular file of at most
// INVENTORY_IMPORT_MAX_BYTES (opened without blocking: a pipe or a device is
// refused, never waited on).
INVENTORY_IMPORT_T ReadInventoryImportFile(const std::string& path);
