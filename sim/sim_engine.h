#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/sim_device.h"
#include "sim/sim_frame.h"
#include "sim/sim_header.h"
#include "sim/sim_loss.h"
#include "sim/sim_xml.h"

// Answers for every simulated device: takes captured frames, acts as the
// device each is meant for, and yields the frames to send and when.

namespace devsim {

inline constexpr uint16_t kDevicePort = 8500;
inline constexpr uint32_t kDiscoveryGroupIp = 0xEE080801;  // 238.8.8.1
inline constexpr MacAddress kDiscoveryGroupMac = {0x01, 0x00, 0x5E, 0x08, 0x08, 0x01};

struct OutFrame {
    Clock::time_point due;
    std::vector<uint8_t> bytes;
};

struct EngineOptions {
    std::chrono::milliseconds replyDelay{0};
    // Each discovery answer leaves after a further random delay of up to this
    // long, as a real population's answers spread out.
    std::chrono::milliseconds replyJitter{0};
    uint32_t jitterSeed = 1;
    std::chrono::milliseconds rebootTime{3000};
    // Shares (percent) of the frames received and of those sent that are
    // lost, decided in turn from `lossSeed`: the same seed and the same
    // traffic lose the same frames.
    double lossInPercent = 0;
    double lossOutPercent = 0;
    uint64_t lossSeed = 1;
};

// How much the state file is behind: counters only, or settings that must be
// written before the answers that confirm them leave.
enum class StateChange { None = 0, Counters = 1, Settings = 2 };

struct EngineStats {
    uint64_t frames = 0;
    uint64_t malformed = 0;   // not a sound frame, header or payload
    uint64_t notForUs = 0;    // other port, other address, unknown id
    uint64_t unreadable = 0;  // did not decrypt or parse
    uint64_t discoveries = 0;
    uint64_t answers = 0;  // frames produced
    uint64_t lostIn = 0;   // frames received and dropped by the seeded loss
    uint64_t lostOut = 0;  // answers dropped by it instead of being sent
};

class CSimEngine {
public:
    CSimEngine(std::vector<Device> devices, EngineOptions options);

    // Handles one captured frame; appends the answers it causes.
    void HandleFrame(const uint8_t* frame, size_t length, Clock::time_point now, std::vector<OutFrame>& out);
    // Finishes reboots that are due, appending their boot-up messages.
    void Tick(Clock::time_point now, std::vector<OutFrame>& out);
    // When the next reboot finishes, if one is running.
    std::optional<Clock::time_point> NextBootDue() const;

    // One control command, for tests that change the site under a running
    // tool: "move DEVICE IP" (its DHCP server hands it IP, and it uses it at
    // once), "unplug DEVICE" (it hears and answers nothing), "plug DEVICE".
    // DEVICE is its index or its MAC (12 hexadecimal digits). "" when done,
    // otherwise why not.
    std::string Control(const std::string& command);

    StateChange TakeChange();
    const std::vector<Device>& Devices() const { return m_devices; }
    const EngineStats& Stats() const { return m_stats; }

private:
    struct Decoded {
        Request request;
        int form = 0;  // 1 plain, 2 zero IV, 3 random IV
    };

    bool Decode(const MessageHeader& header, const uint8_t* payload, const std::string& keyMac, Decoded& decoded);
    void AnswerDiscover(Device& device, const Datagram& datagram, const Decoded& decoded, Clock::time_point now,
                        std::vector<OutFrame>& out);
    void HandleAddressed(Device& device, const Datagram& datagram, const MessageHeader& header, const uint8_t* payload,
                         Clock::time_point now, std::vector<OutFrame>& out);
    void StartReboot(Device& device, const Endpoint& requester, Clock::time_point now);
    void Emit(const Device& device, const Endpoint& from, const Endpoint& to, int id, const std::string& xml,
              const std::string& keyMac, Clock::time_point due, std::vector<OutFrame>& out);
    void Note(StateChange change);

    std::vector<Device> m_devices;
    EngineOptions m_options;
    std::unordered_map<uint64_t, size_t> m_byWorkMac;
    std::set<size_t> m_rebooting;
    uint16_t m_ipId = 1;
    std::mt19937 m_jitter;
    CSimLoss m_lossIn;
    CSimLoss m_lossOut;
    StateChange m_change = StateChange::None;
    EngineStats m_stats;
};

}  // namespace devsim
