#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli_io.h"

// Options every subcommand takes.
struct CommonOptions {
    std::string interfaceName;  // empty: every adapter of the settings file
    bool json = false;
    double seconds = 3.0;      // how long discovery listens
    int captureBufferKib = 0;  // capture buffer of this run; 0: the default, sized for the largest burst
    size_t registryCap = 0;    // lab tests: a smaller device list (hidden option); 0: the usual cap
};

struct CredentialOptions {
    std::string user;
    bool passwordFromStdin = false;
};

struct SetOptions {
    std::string device;
    bool dhcp = false;
    bool isStatic = false;
    std::string ip, gateway, mask, dns1, dns2;
    bool yes = false;  // no confirmation question
    CredentialOptions credentials;
};

struct RemoteOptions {
    std::string device;
    bool reset = false;      // reset to factory settings instead of a reboot
    bool yes = false;        // no confirmation question
    double waitSeconds = 0;  // > 0: wait this long for the device's start-up message
    CredentialOptions credentials;
};

struct StaticIpOptions {
    std::vector<std::string> devices;
    bool all = false;
};

struct PlanOptions {
    std::string range;  // "A-B"
    std::string order = "room";
    std::string model;
    std::string mask, gateway, dns1, dns2;
    std::string output;       // empty: standard output
    bool force = false;       // an existing output file is overwritten
    bool noArpProbe = false;  // planned addresses are not probed on the segment
};

struct ApplyOptions {
    std::string planFile;
    bool dryRun = false;
    bool noArpProbe = false;        // planned addresses are not probed on the segment
    CredentialOptions credentials;  // user empty: the devices are not asked to check credentials
};

struct JournalOptions {
    long long run = 0;  // 0: list the runs
};

struct InventoryOptions {
    bool missing = false;      // only devices missing now
    std::string changedSince;  // a UTC time or an age; "": every device
    std::string importFile;    // loads this device list instead of listing
};

struct RevertOptions {
    long long run = 0;
};

struct WatchOptions {
    std::vector<std::string> factoryAddresses;  // besides the settings file's [FactoryAddress] list
    double roundSeconds = 2.0;                  // one discovery round
    int missingAfterRounds = 3;                 // rounds unheard before a device is missing
};

struct ExportOptions {
    std::string format;
    long long run = 0;       // 0: the devices a discovery finds
    std::string output;      // empty: standard output
    bool force = false;      // an existing output file is overwritten
    bool inventory = false;  // the devices of the inventory instead of a discovery
    std::string site, manufacturer, role = "Intercom";
};

int RunAdapters(const CommonOptions& common, CliIo& io);
int RunDiscover(const CommonOptions& common, CliIo& io);
int RunShow(const CommonOptions& common, const std::string& device, CliIo& io);
int RunSet(const CommonOptions& common, const SetOptions& options, CliIo& io);
int RunRemote(const CommonOptions& common, const RemoteOptions& options, CliIo& io);
int RunStaticIp(const CommonOptions& common, const StaticIpOptions& options, CliIo& io);
int RunPlan(const CommonOptions& common, const PlanOptions& options, CliIo& io);
int RunApply(const CommonOptions& common, const ApplyOptions& options, CliIo& io);
int RunJournal(const CommonOptions& common, const JournalOptions& options, CliIo& io);
int RunInventory(const CommonOptions& common, const InventoryOptions& options, CliIo& io);
int RunRevert(const CommonOptions& common, const RevertOptions& options, CliIo& io);
int RunWatch(const CommonOptions& common, const WatchOptions& options, CliIo& io);
int RunExport(const CommonOptions& common, const ExportOptions& options, CliIo& io);
