/*
 * Runs discovery rounds until SIGINT or SIGTERM, or until standard output can no longer be
 * written, and prints how the set of devices changes. Factory addresses come from the options and
 * from the settings file's [FactoryAddress] list. In each round, ListenRound collects the answers,
 * and an open inventory records them. Drop counters taken before and after the round warn of lost
 * packets. CConflictWatch::OnRound then turns the heard and contested devices into events, each
 * printed as a text line or as one JSON line. CStopSignals must outlive the loop, because both the
 * loop condition and how.stop read its flag.
 */
#include <atomic>
#include <chrono>
#include <csignal>

#include "cli_session.h"
#include "commands.h"
#include "controller/watch/conflict_watch.h"
#include "controller/records/change_session.h"
#include "controller/core/control.h"
#include "controller/discovery/discovery.h"
#include "controller/records/inventory.h"
#include "controller/discovery/loss_text.h"
#include "device_finder.h"
#include "device_json.h"
#include "shell/address_helpers.h"
#include "shell/log.h"
#include "transport/mac_proto_control.h"
#include "transport/net_settings.h"

namespace {

// The flag is global because a signal handler can reach no object. It is only stored and loaded
// atomically.
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

extern "C" void RequestStop(int) { g_stopRequested.store(true); }

// SIGINT and SIGTERM end the watch after the round under way (at most one
// poll of discovery later); the handlers the process had come back after it.
class CStopSignals {
public:
    // Clearing the flag first keeps a stop from an earlier watch in the same process from ending
    // this one at once.
    CStopSignals() {
        g_stopRequested.store(false);
        struct sigaction action = {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    // Puts back the dispositions saved in the constructor. Copying is deleted, so they are
    // restored once.
    ~CStopSignals() {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;
    bool Requested() const { return g_stopRequested.load(); }

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// Turns one event into one JSON object. previousIp appears only for Moved events, and claims only
// when there are any.
nlohmann::json EventJson(const WATCH_EVENT_T& event) {
    nlohmann::json json = {{"time", Narrow(WatchTimeText(event.time))},
                           {"round", event.round},
                           {"event", WatchEventName(event.kind)},
                           {"ip", Narrow(event.ip)}};
    nlohmann::json devices = nlohmann::json::array();
    for (const DEVICE_ITEM_T& device : event.devices) devices.push_back(DeviceToJson(device));
    json["devices"] = std::move(devices);
    if (event.kind == WatchEventKind::Moved) json["previousIp"] = Narrow(event.previousIp);
    // Every event carries the counts (0 but for a flood), so a reader finds them in every line.
    json["heldBack"] = event.heldBack;
    json["refused"] = event.refused;
    if (!event.claims.empty()) {
        nlohmann::json claims = nlohmann::json::array();
        for (const CControl::DEVICE_CLAIM_T& claim : event.claims) {
            claims.push_back({{"workMac", Narrow(MacForDisplay(claim.WorkMAC))}, {"ip", Narrow(claim.IP)}});
        }
        json["claims"] = std::move(claims);
    }
    return json;
}

}  // namespace

int RunWatch(const CommonOptions& common, const WatchOptions& options, CliIo& io) {
    CConflictWatch::OPTIONS_T watchOptions;
    watchOptions.missingAfterRounds = options.missingAfterRounds;
    for (const std::string& address : options.factoryAddresses) watchOptions.factoryAddresses.push_back(Widen(address));
    std::vector<std::wstring> invalid;
    // Entries that are no IPv4 address land in `invalid` and only draw a warning; the watch still
    // starts without them.
    for (const std::wstring& address : ReadFactoryAddresses(GetNetSettingPath(), &invalid)) {
        watchOptions.factoryAddresses.push_back(address);
    }
    for (const std::wstring& line : invalid) {
        io.Error("warning: [FactoryAddress] entry '" + TerminalText(Narrow(line)) + "' in " +
                 TerminalText(Narrow(GetNetSettingPath())) + " is no IPv4 address and is left out");
    }

    // Set before the session starts. For example, 64 KiB gives 65536 bytes, and 0 keeps the
    // default.
    CMacProtoControl::GetInstance()->SetCaptureBufferBytes(common.captureBufferKib * 1024);
    CCliSession session;
    if (!session.Start(io, common.interfaceName)) return EXIT_FAILED;
    CStopSignals stop;
    CControl* control = CControl::GetInstance();
    CConflictWatch watch(watchOptions);
    // The list lasts the whole watch: a device is known once it answered
    // more than one request, and each round asks again only what is unheard.
    CDiscovery discovery(*control);
    CInventory inventory;
    // An inventory that cannot be opened is only logged. Rounds go on, and the IsOpen check skips
    // recording.
    if (const std::string failed = inventory.Open(); !failed.empty()) {
        LogError(L"%s: the inventory cannot be written: %hs", L"fennickctl watch", failed.c_str());
    }
    LISTEN_T how;
    // Because duration equals limit, each round ends after roundSeconds (2.0 gives 2000 ms), with
    // no early or extended listening.
    how.duration = how.limit = std::chrono::milliseconds(static_cast<long>(options.roundSeconds * 1000));
    how.stop = [&] { return stop.Requested(); };
    while (!stop.Requested()) {
        // Taken before the round, so the differences below cover only this round.
        const DROP_COUNTS_T before = control->GetDropCounts();
        WATCH_CONTESTED_T contested;
        ListenEnd ended = ListenEnd::Full;
        const DISCOVERY_ROUND_T heard =
            ListenRound(discovery, how, ended, [&] { contested = control->GetContestedDevices(); });
        // A stopped round is neither recorded nor passed to the watch, and the command ends with
        // EXIT_OK.
        if (ended == ListenEnd::Stopped) break;
        if (inventory.IsOpen()) {
            if (auto record = InventoryRoundOf(heard, BoundAdapterNames(), InventoryClock::now())) {
                inventory.RecordRound(std::move(*record));
            }
        }
        const DROP_COUNTS_T after = control->GetDropCounts();
        // std::min keeps the unsigned difference from wrapping. For example, before 10 and after 4
        // gives 4 - 4 = 0.
        const uint64_t capture = after.capture - std::min(after.capture, before.capture);
        const uint64_t queue = after.queue - std::min(after.queue, before.queue);
        if (capture + queue > 0) {
            // Rounds() does not yet count this round, because OnRound runs below; hence the +1.
            io.Error("warning: during round " + std::to_string(watch.Rounds() + 1) + " " +
                     Narrow(LossText(capture, queue)) + "; a device not heard in it may still be there");
        }
        for (const WATCH_EVENT_T& event : watch.OnRound(heard, contested, std::chrono::system_clock::now())) {
            if (common.json) {
                io.out << JsonText(EventJson(event), -1) << '\n';
            } else {
                io.out << TerminalText(Narrow(WatchEventText(event))) << '\n';
            }
        }
        // A reader of the stream sees each round's events as they happen; a
        // reader that went away ends the watch.
        if (!io.FlushOut()) {
            io.ReportOutputFailure();
            return EXIT_FAILED;
        }
        // Only after the first round's events were flushed does the summary go to standard error,
        // with the number of known devices.
        if (watch.Rounds() == 1) {
            io.Error("watching " + std::to_string(watch.KnownDevices()) +
                     (watch.KnownDevices() == 1 ? " device" : " devices") + ", a round every " +
                     std::to_string(how.duration.count()) + " ms; missing after " +
                     std::to_string(options.missingAfterRounds) + " rounds unheard; stop with Ctrl+C");
            io.err.flush();
        }
    }
    return EXIT_OK;
}
