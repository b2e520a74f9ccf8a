#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "controller/core/control_notify.h"
#include "controller/core/device_item.h"
#include "controller/core/refused_devices.h"
#include "controller/core/registry_entry.h"
#include "controller/core/inbound_gate.h"
#include "controller/core/request_table.h"
#include "protocol/key_search.h"
#include "protocol/config_items.h"
#include "shell/manual_reset_event.h"
#include "shell/notice.h"

struct MSG_PACKET_T;
struct ACK_MSG_T;
struct COMMON_ACK_T;
struct CONFIG_MSG_T;

// Event classes: the upper 16 bits of an event code.
constexpr int EVENT_CLASS_MASK = static_cast<int>(0xFFFF0000u);
constexpr int EVENT_TIMER = 0x10000;
constexpr int EVENT_SOCKET = 0x20000;

// One queued event; it owns its copy of the poster's bytes (empty: none).
struct EVENT_T {
    int code;
    int param1;
    int param2;
    std::vector<uint8_t> data;
    bool unvetted = false;  // a record from a source none of whose payloads opened yet
};

// What the queue holds now and what it turned away because it was full.
struct QUEUE_STATS_T {
    size_t queuedEvents = 0;
    size_t queuedBytes = 0;
    size_t peakQueuedBytes = 0;  // the most it held since the process started
    uint64_t droppedEvents = 0;
    uint64_t droppedBytes = 0;
};

// Answers lost on their way in: dropped by the capture (its buffer was full)
// or refused by the full queue. Apart from them, what the inbound gate
// dropped before the queue: datagrams from sources whose payloads do not
// open (suppressed, or beyond the share of the queue such sources may hold).
struct DROP_COUNTS_T {
    uint64_t capture = 0;
    uint64_t queue = 0;
    uint64_t junk = 0;
    uint64_t Total() const { return capture + queue; }
};

// Which handler an event class goes to.
enum class EventRoute { Timer, Socket, None };
EventRoute RouteForCode(int code);

// Sees every event the worker dispatches, with its route (tests watch the queue through it).
using DispatchObserver = std::function<void(int code, int param1, int param2, const uint8_t* data, EventRoute route)>;

// Why the controller could not start: the log channel or the transport
// failed. `notice` is what the user is told; `captureLibraryMissing` says the
// capture library's installer may help. The program decides what follows.
struct START_FAILURE_T {
    NOTICE_T notice;
    bool captureLibraryMissing = false;
};

// The process-wide controller: event queue and its worker and heartbeat
// threads, inbound message handling and the device registry, outbound
// requests and reply waiting, the model name catalogue.
class CControl {
public:
    static CControl* GetInstance();

    // Opens the log channel, starts both threads, starts the transport and
    // loads the model catalogue: 0. -1 when the log channel or the transport
    // could not start, with the threads stopped again and `*failure` (when
    // given) saying why.
    int Init(START_FAILURE_T* failure = nullptr);

    // Queue. It holds at most QUEUE_BYTE_LIMIT bytes (each event counted with
    // its data and its record); a post that does not fit is dropped, counted
    // and refused with -1, so a flood cannot take the process's memory.
    static constexpr size_t QUEUE_BYTE_LIMIT = 16u << 20;
    // Of which records from unvetted sources (CInboundGate) may hold this much:
    // about 500 datagrams, a few milliseconds of the worker's time, so junk
    // from ever-changing sources adds little wait to the answers behind it.
    static constexpr size_t UNVETTED_BYTE_LIMIT = 256u << 10;
    // Above BACKLOG_HIGH_BYTES the worker is behind: the transport then leaves
    // frames in its capture buffer, which is sized for the largest burst, until
    // the queue is below BACKLOG_LOW_BYTES again, so a burst is not held twice.
    static constexpr size_t BACKLOG_HIGH_BYTES = 2u << 20;
    static constexpr size_t BACKLOG_LOW_BYTES = 1u << 20;
    bool Behind() const { return m_behind.load(std::memory_order_relaxed); }
    int PostEvent(int code, int param1, int param2, const void* data, int length);
    // Queues a received record as one EVENT_SOCKET event. Only the record's
    // used bytes are queued (the worker restores the rest as zeros), so the
    // queue holds a burst of answers at their own size. The inbound gate
    // decides first: records of suppressed sources are dropped, those of
    // unvetted sources get their share. 0, or -1 when refused or dropped.
    int PostPacket(const MSG_PACKET_T& packet);
    // Dispatches queued events one at a time until the queue is empty or
    // `stop` is requested; a stop is seen between any two events, so a run
    // ends on time whatever is still queued.
    int ProcessEvents(std::stop_token stop = {});
    QUEUE_STATS_T GetQueueStats();
    int DispatchEvent(int code, int param1, int param2, void* data);
    void TimerThreadProc(std::stop_token stop);
    void WorkThreadProc(std::stop_token stop);
    int OnTimer(int param1);

    // Has the transport hand every captured record to this queue (Init does it).
    void ConnectTransport();

    // Threads started by Init (or by StartThreads in tests); both stop on request.
    void StartThreads();
    void StopThreads();
    bool ThreadsRunning();
    void SetDispatchObserver(DispatchObserver observer);

    // Inbound messages and the registry.
    int OnSocketMsg(MSG_PACKET_T* packet);
    // The registry holds at most this many devices (as many as one simulator
    // can play): an answer from a further device is refused and counted, so
    // answers from ever-changing MACs cannot take the process's memory. The
    // codec's IV mode table and the model names are bounded with it.
    static constexpr size_t REGISTRY_CAP = 65536;
    // Beyond the cap, room for devices the full registry refused once and
    // that answered again to a later request (a real device that came while
    // the list was full; a made-up one answers once): they are listed.
    static constexpr size_t REGISTRY_RESERVE = 1024;
    // Model names devices reported, kept beside the catalogue's for the model
    // filter: far more than the models of any site, far fewer than a flood's.
    static constexpr size_t REPORTED_MODEL_NAMES_CAP = 4096;
    // Adds the device or overwrites the entry with the same MAC: 0; -1 when
    // it is a further device and the registry is full (counted), unless it
    // was refused in an earlier round and the reserve has room.
    // `sourceMac` (optional, 0: unknown) is the frame's source MAC as a
    // number: an answer from the same interface (source and WorkMAC) with
    // another IP is the device moving its address, not a second claimant.
    int UpdateDevice(const DEVICE_NODE_T& node, uint64_t sourceMac = 0);
    // Answers from devices the full registry refused, since the process started.
    uint64_t RefusedDeviceCount() const { return m_refusedDevices.load(std::memory_order_relaxed); }
    size_t RegistryCap();
    // Tests: a smaller cap (0: REGISTRY_CAP again).
    void SetRegistryCap(size_t cap);

    // Identity. Each answer claims its MAC from one source: the interface it
    // answered through (WorkMAC) and its address (IP). Claims from two
    // sources heard within one discovery window (the current and the previous
    // request) make the device contested: something else answers for it, and
    // no password or setting may go to either until a later discovery hears
    // one claimant only. The entry shows the latest claim.
    struct DEVICE_CLAIM_T {
        std::wstring WorkMAC;
        std::wstring IP;
        bool operator==(const DEVICE_CLAIM_T&) const = default;
    };
    // The claims of the window for `mac`, latest first (one for a device not
    // contested, none for a MAC not listed).
    std::vector<DEVICE_CLAIM_T> GetClaims(const std::wstring& mac);
    bool IsContested(const std::wstring& mac) { return GetClaims(mac).size() > 1; }
    // Every contested device's MAC with its claims.
    std::map<std::wstring, std::vector<DEVICE_CLAIM_T>> GetContestedDevices();
    // "" when a command may go to `device` as the caller holds it: the device
    // is not contested and the registry (when it lists the device) names the
    // same WorkMAC; otherwise the reason to tell the user. Asked before a
    // command is sent and again before its success is reported.
    std::wstring IdentityProblem(const DEVICE_ITEM_T& device);
    void ClearDevices();
    void GetDeviceList(std::vector<DEVICE_ITEM_T>& out);
    // GetDeviceList and ClearDevices in one, each entry freed as it is
    // copied out: a list of tens of thousands is never held twice (the
    // command-line listing, which needs the registry no more).
    void TakeDeviceList(std::vector<DEVICE_ITEM_T>& out);
    // The registry lists no further device until ClearDevices, and counts no
    // answer as refused: for a listing that is about to take its list and
    // needs no more, so answers still on the way (or a flood that goes on)
    // cannot fill it again behind the list.
    void CloseRegistry();
    // Grows whenever the registry's content changes (an entry added, changed
    // or all cleared): a reader that saw one revision need not copy the list
    // again while it stays the same.
    uint64_t GetDeviceListRevision();
    // What discovery reads of the registry while a round goes on (cheap: no
    // entry is copied): the current discovery request, how many times the
    // registry was emptied, and each entry's request when it was last heard
    // (registry order).
    struct HEARD_SNAPSHOT_T {
        uint64_t round = 0;
        uint64_t clears = 0;
        std::vector<uint64_t> heardRounds;
        // Beside it: each entry's round when it was first heard. An entry
        // heard in a later round too answered more than one request.
        std::vector<uint64_t> firstRounds;
        // The registry refused a further device since it was last emptied:
        // the list is not whole, and most of it may be made up.
        bool full = false;
    };
    void GetHeardSnapshot(HEARD_SNAPSHOT_T& out);
    // Discovery requests sent so far (the number of the current request).
    uint64_t DiscoveryRound() const { return m_discoveryRound.load(); }
    // The devices heard since request `round` was the current one (their
    // latest claim), in the registry's order, and beside each (when asked)
    // the requests during which it was first and last heard: what a round of
    // discovery heard, without copying the rest of a list a flood filled.
    void GetDevicesHeardSince(uint64_t round, std::vector<DEVICE_ITEM_T>& out,
                              std::vector<uint64_t>* firstRounds = nullptr,
                              std::vector<uint64_t>* heardRounds = nullptr);
    // The MAC texts of the registry, in its order (the parsers' key search).
    std::vector<std::wstring> GetDeviceMacs();

    // Outbound requests and reply waiting. `mode` forces a payload form
    // (ENC_ZERO_IV or ENC_RANDOM_IV); -1 takes the one learned for the device.
    void MulticastDiscoveryMsg();
    // One discovery request to one device (its IP and WorkMAC) in the form it
    // answered in; the request number does not change (it repeats the
    // current request for a device that has not answered it).
    bool SendDiscoveryTo(const DEVICE_ITEM_T& device);
    bool SendRequestConfigMsg(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items, int mode = -1);
    bool SendUpdateConfigMsg(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items, int mode = -1);
    // The requests waiting for an answer: reports and update acknowledgements
    // by device key, authentication answers by their identifier.
    CRequestTable& Requests() { return m_requests; }
    bool RegisterNotify(IControlNotify* notify);
    bool UnregisterNotify(IControlNotify* notify);
    int NotifyReportConfig(const std::wstring& key, const wchar_t* ip, int port, const CONFIG_MSG_T* config);

    // Model name catalogue.
    void LoadModelName();
    std::wstring GetModelName(const std::wstring& model, const std::wstring& fw);
    void AddModelName(const std::wstring& name);
    std::wstring FindModelName(const std::wstring& code);
    std::map<std::wstring, std::wstring> GetModelNameMap();
    std::map<std::wstring, std::wstring> ReadModelNameMap();

    // The MAC text of the first registered device whose WorkMAC is `workMac`,
    // or "": the device key of a packet from that source MAC.
    std::wstring FindMacByWorkMac(const std::wstring& workMac);

    // Answers lost on the way in since the transport started: what the capture
    // dropped and what the queue refused. Logged once a second when they grow.
    DROP_COUNTS_T GetDropCounts();

    // The gate that sorts received records by their source (tests and benchmarks tune it).
    CInboundGate& InboundGate() { return m_gate; }
    // The parsers' search over the registry's keys, for the messages this
    // controller parses (tests and benchmarks tune and read it).
    CKeySearch& KeySearch() { return m_keySearch; }

    // Discovery answers refused because they cannot come from a device: no
    // real MAC and IP, a broadcast, multicast or zero MAC, an address no
    // device can have (0.0.0.0, broadcast, multicast, loopback, this
    // computer's own), or another message's Type.
    uint64_t RejectedAnswerCount() const { return m_rejectedAnswers.load(std::memory_order_relaxed); }

private:
    InboundOutcome HandleSocketMsg(MSG_PACKET_T* packet);
    InboundOutcome HandleDiscoverAck(MSG_PACKET_T* packet, int encoding, int payloadLength);
    int Enqueue(int code, int param1, int param2, const void* data, size_t dataBytes, bool unvetted);

    CControl();
    ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // Queue: guarded by m_queueLock.
    std::mutex m_queueLock;
    std::deque<EVENT_T> m_queue;
    size_t m_queuedBytes = 0;
    size_t m_unvettedBytes = 0;  // of m_queuedBytes, held by unvetted records
    size_t m_peakQueuedBytes = 0;
    // Set above the high mark, cleared below the low one (under m_queueLock);
    // m_caughtUpFd polls readable exactly while it is clear.
    std::atomic<bool> m_behind{false};
    int m_caughtUpFd = -1;
    uint64_t m_droppedEvents = 0;
    uint64_t m_droppedBytes = 0;
    bool m_dropping = false;         // logged once per run of drops
    DROP_COUNTS_T m_loggedDrops;     // what the timer last wrote to the log (timer thread's worker only)
    uint64_t m_loggedUnmatched = 0;  // the same for replies that matched no request
    CManualResetEvent m_queueEvent{true};
    std::mutex m_threadLock;  // guards starting and stopping the threads
    std::jthread m_timerThread;
    std::jthread m_workerThread;
    std::mutex m_observerHookLock;
    DispatchObserver m_dispatchObserver;

    // Outstanding requests; the worker delivers their answers.
    CRequestTable m_requests;

    // Observers (under m_notifyLock).
    std::mutex m_notifyLock;
    std::vector<IControlNotify*> m_observers;

    // Keeps the codec's IV mode table and the model names within the
    // registry's bound (worker thread, before a new entry is learnt).
    void BoundIvModes(const std::wstring& key);
    void BoundModelNames();
    // Whether an answer for `mac` may enter the registry (a known device, or
    // room for one more); counts and logs the refusal otherwise. False, and
    // not counted, while the registry is closed.
    bool RegistryTakes(const std::wstring& mac);
    // The MAC texts and display models of the registry.
    void RegistryKeys(std::vector<std::wstring>* macs, std::vector<std::wstring>* models);

    // Registry: insertion order kept in m_devices, MAC and WorkMAC indexes
    // beside it (keyed by RegistryKey), all under m_registryLock.
    std::mutex m_registryLock;
    // One entry of the registry with what it knows of the entry's current
    // claim: the discovery request during which it was last heard, and the
    // frame source it came from (0: unknown); and the request during which
    // the entry was first heard.
    struct REGISTRY_SLOT_T {
        CRegistryEntry device;
        uint64_t heardRound = 0;
        uint64_t heardSource = 0;
        uint64_t firstRound = 0;
    };
    // A deque: growing it never copies the entries already held (a vector of
    // ten thousand would briefly hold two copies) and entries never move.
    std::deque<REGISTRY_SLOT_T> m_devices;
    std::unordered_map<std::string, size_t> m_indexByMac;
    std::unordered_map<std::string, size_t> m_indexByWorkMac;  // first entry with that WorkMAC
    uint64_t m_registryRevision = 0;
    uint64_t m_registryClears = 0;  // ClearDevices and TakeDeviceList
    bool m_registryClosed = false;  // CloseRegistry, until ClearDevices
    CRefusedDevices m_refused;      // what the full registry refused lately
    // Whether a device not listed may be added now; counts, remembers and
    // logs a refusal otherwise (under m_registryLock).
    bool MayAddLocked(std::string_view key);
    // For entries claimed from more than one source: the other claims of the
    // window (at most MAX_CLAIMS), by position.
    struct HEARD_CLAIM_T {
        DEVICE_CLAIM_T claim;
        uint64_t round;
    };
    static constexpr size_t MAX_CLAIMS = 4;
    std::unordered_map<size_t, std::vector<HEARD_CLAIM_T>> m_otherClaims;
    // Grows with every discovery request sent.
    std::atomic<uint64_t> m_discoveryRound{1};
    bool InWindow(uint64_t round) const { return round + 1 >= m_discoveryRound.load(); }
    std::vector<DEVICE_CLAIM_T> ClaimsLocked(size_t position);
    void NoteClaim(size_t position, const DEVICE_NODE_T& node, uint64_t sourceMac);
    size_t m_registryCap = REGISTRY_CAP;
    bool m_fullLogged = false;  // the registry's refusals are logged once per fill
    std::atomic<uint64_t> m_refusedDevices{0};

    // Discovery toggle: mode 3 when set. Touched by the requesting thread only.
    std::atomic<bool> m_discoveryRandomIv{false};
    std::atomic<uint64_t> m_rejectedAnswers{0};
    CInboundGate m_gate;
    // Reads the registry (its own lock); told by the registry when it changes.
    CKeySearch m_keySearch{[this] { return GetDeviceMacs(); }};

    // Model name catalogue (under m_modelLock).
    std::mutex m_modelLock;
    bool m_modelPathBuilt = false;
    std::wstring m_modelPath;
    std::map<std::wstring, std::wstring> m_codeToName;
    std::map<std::wstring, std::wstring> m_nameToCode;
    std::map<std::wstring, std::wstring> m_catalogueNameToCode;  // what the file gave, kept when names are pruned
    // Set when pruning left no room (every listed device has a name of its
    // own): further names are not kept until the list is cleared, so a
    // device that changes its name with every answer costs no prune each time.
    bool m_modelNamesFull = false;
};
