#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "transport/adapter_list.h"
#include "transport/eth_device.h"
#include "transport/ip_reassembly.h"

struct MSG_PACKET_T;
class CCaptureLibrary;
class CFramePort;

// Where received records go: the controller installs its queue here
// (CControl::Init); tests put their own sink in. Without one they are dropped.
using PacketSink = std::function<void(const MSG_PACKET_T& packet)>;
// Whether the sink's consumer is behind (any thread, cheap).
using ConsumerBehind = std::function<bool()>;
// Receives every captured ARP frame (on a receive thread).
using ArpFrameSink = std::function<void(const uint8_t* frame, size_t length)>;
// Writes one frame for one adapter entry into `out`; its length, or -1 to send none.
using FrameBuilder = std::function<int(const ETH_DEVICE_T& adapter, uint8_t* out, size_t capacity)>;

// What the transport has counted since Init: the stages a captured answer
// passes on its way to the sink.
struct TRANSPORT_COUNTS_T {
    uint64_t captureDrops = 0;      // frames the capture handles lost before they were read
    uint64_t framesRead = 0;        // frames the receive threads took from the capture
    uint64_t framesRefused = 0;     // frames too short or too long for a packet record
    uint64_t packetsPassed = 0;     // records handed to the sink
    uint64_t fragmentsGivenUp = 0;  // fragmented datagrams given up (timed out, too large, overlapping, no room)
};

// The transport: sends packet records as hand-built frames on every bound
// adapter address and captures the replies, one receive thread per capture
// handle. A process-wide singleton.
class CMacProtoControl {
public:
    static CMacProtoControl* GetInstance();
    virtual ~CMacProtoControl();

    // Builds the adapter list, opens and binds the capture devices and starts
    // their receive threads. 0 when a handle was opened. -1 when no adapter
    // can be used, after logging why; `*failure` (when given) then says it as
    // the user is told it, and the transport is as before the call. A second
    // call while running does nothing and returns 0.
    int Init(NO_ADAPTER_T* failure = nullptr);
    // One frame per adapter entry, in list order. The number of frames that
    // went out, so callers can tell a request that left from one that did not.
    int SendPacket(const MSG_PACKET_T* packet);
    // One frame on one entry. 0 after a successful send, -1 otherwise.
    int Send(const MSG_PACKET_T* packet, ETH_DEVICE_T* device);
    // Receive loop for one handle; returns when `stopFd` becomes readable.
    void MacProtoRecvThread(CFramePort* port, int stopFd);

    // Link-layer frames other than the protocol's (the address probe's ARP):
    // one frame built per adapter entry and sent on its handle; the number sent.
    int SendBuiltFrames(const FrameBuilder& build);
    // ARP frames captured from now on go to `sink` until it is removed; the
    // returned id removes it. After RemoveArpSink returns, the sink is not called again.
    int AddArpSink(ArpFrameSink sink);
    void RemoveArpSink(int id);

    // Stops every receive thread, closes the handles and empties the adapter
    // list; Init may run again afterwards. Not to be called while sends are running.
    void Stop();

    // The capture library (null = libpcap; tests put their own in) and the
    // receiver of captured records. Set before Init.
    void SetCaptureLibrary(CCaptureLibrary* library);
    void SetPacketSink(PacketSink sink);
    // While `behind` says the sink's consumer is behind, the receive threads
    // leave frames in the capture buffer (sized for the largest burst, and
    // mapped into the process anyway) instead of handing them on, and wait
    // until `resumeFd` polls readable, rechecking now and then. `resumeFd`
    // must poll readable exactly while the consumer is not behind. Set before
    // Init; an empty function: never behind.
    void SetConsumerPressure(ConsumerBehind behind, int resumeFd);
    // Adapters chosen for this run instead of the settings file's choice
    // (the command-line tool's --interface); the file is not touched; nullopt
    // returns to the file. Set before Init.
    void SetNetSettingOverride(std::optional<NET_SETTING_T> setting);
    // The system's adapters as tests want them instead of getifaddrs's (nullopt:
    // the real ones). Set before Init.
    void SetSystemAdapters(std::optional<std::vector<SYSTEM_ADAPTER_T>> adapters);
    // Capture buffer size for the handles Init opens (0: the default, which
    // holds the largest discovery burst). Set before Init.
    void SetCaptureBufferBytes(int bytes);

    // The counters of the running handles, added up. Any thread.
    TRANSPORT_COUNTS_T GetCounts() const;

    // The adapter list as Init built it; valid until Stop.
    const ETH_DEVICE_LIST& AdapterList() const { return m_adapters; }
    // How many receive threads run.
    size_t CaptureCount() const;
    // True when `hostOrderIp` is one of the bound adapter addresses. Any thread.
    bool IsOwnAddress(uint32_t hostOrderIp) const;

private:
    CMacProtoControl();
    CMacProtoControl(const CMacProtoControl&) = delete;
    CMacProtoControl& operator=(const CMacProtoControl&) = delete;

    struct CAPTURE_T;
    void BindPort(std::unique_ptr<CFramePort> port, const std::vector<ETH_DEVICE_T*>& entries);
    void ReleaseIfUnused(CFramePort* port);
    int SendLocked(const MSG_PACKET_T* packet, ETH_DEVICE_T* device);
    // The receive loop; publishes the handle's counters into `counts` (may be null).
    void ReceiveLoop(CFramePort* port, int stopFd, CAPTURE_T* counts);
    void OnFrame(const uint8_t* data, uint32_t capturedLength, uint32_t wireLength);
    void OnDatagramFrame(const uint8_t* data, uint32_t capturedLength, uint32_t wireLength);
    // A fragment goes to the reassembly; the whole datagram, once complete, on as one frame.
    void OnFragment(const uint8_t* data, uint32_t capturedLength);
    // Returns when the consumer has caught up (true) or a stop was requested (false).
    bool WaitForConsumer(int stopFd) const;
    // Counters of handles already closed, so totals never go backwards (under m_lock).
    void KeepCounts(const CAPTURE_T& capture);

    // Guards the adapter list and the captures: shared by senders, exclusive for Init and Stop.
    mutable std::shared_mutex m_lock;
    ETH_DEVICE_LIST m_adapters;
    std::vector<std::unique_ptr<CAPTURE_T>> m_captures;
    bool m_running = false;

    CCaptureLibrary* m_library = nullptr;
    PacketSink m_sink;
    ConsumerBehind m_consumerBehind;
    int m_resumeFd = -1;
    std::optional<NET_SETTING_T> m_settingOverride;
    std::optional<std::vector<SYSTEM_ADAPTER_T>> m_systemAdapters;
    int m_captureBufferBytes = 0;
    // Totals across handles: what closed handles counted, and what every
    // receive thread hands on or refuses.
    uint64_t m_closedDrops = 0;
    uint64_t m_closedRead = 0;
    std::atomic<uint64_t> m_framesRefused{0};
    std::atomic<uint64_t> m_packetsPassed{0};
    // Fragments from every receive thread meet in one reassembly.
    std::mutex m_reassemblyLock;
    CIpReassembly m_reassembly;
    std::atomic<uint64_t> m_fragmentsGivenUp{0};
    // ARP sinks, called from the receive threads under m_arpLock.
    std::mutex m_arpLock;
    std::map<int, ArpFrameSink> m_arpSinks;
    int m_nextArpSink = 1;
    // Shared by every sender; atomic so concurrent sends never share a value. Wraps at 65535.
    std::atomic<uint16_t> m_ipIdentification;
};
