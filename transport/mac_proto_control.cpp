/*
 * The transport's implementation. Init builds the adapter list, lists the capture library's
 * devices, opens each device that matches an entry, and hands the handle to BindPort. BindPort
 * binds it to the matched entries and starts one receive thread per handle, stopped through its
 * own eventfd. Sends take m_lock shared and build one UDP frame per entry with a shared IP
 * identification counter. Each receive thread feeds OnFrame, which routes ARP to the registered
 * sinks, IPv4 fragments to the shared reassembly and other frames to OnDatagramFrame, which hands
 * records with the message magic to the sink.
 */
#include "transport/mac_proto_control.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <mutex>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "protocol/msg_packet.h"
#include "shell/ipv4_address.h"
#include "shell/capture_rights.h"
#include "shell/log.h"
#include "shell/text_helpers.h"
#include "transport/arp_frame.h"
#include "transport/frame_format.h"
#include "transport/frame_port.h"

namespace {

constexpr const wchar_t* ORIGIN_INIT = L"CMacProtoControl::Init";
constexpr const wchar_t* ORIGIN_SEND = L"CMacProtoControl::Send";
constexpr const wchar_t* ORIGIN_RECV = L"MacProtoRecvThread";
// A handle that keeps failing is retried at this pace, never in a tight loop.
constexpr int RETRY_AFTER_ERROR_MS = 1000;
// How often a receive thread waiting for its consumer looks again without a wake-up.
constexpr int CONSUMER_RECHECK_MS = 50;

// Dotted IPv4 text of a fixed-width wide field into its four wire bytes.
bool ParseIp(const wchar_t* text, size_t capacity, uint8_t out[4]) {
    // wcsnlen bounds the text by the field's capacity, so a field without a terminator is not read
    // past its end.
    const auto address = Ipv4Address::Parse(std::wstring_view(text, wcsnlen(text, capacity)));
    if (!address) return false;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(address->Value() >> (24 - 8 * i));
    return true;
}

}  // namespace

// The receive thread holds raw pointers to the port and to this struct, so a capture is joined
// before it is erased or cleared.
struct CMacProtoControl::CAPTURE_T {
    std::unique_ptr<CFramePort> port;
    int stopFd = -1;
    std::thread thread;
    // Written by the receive thread after each batch, read by GetCounts.
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> read{0};

    // Writing 1 makes the eventfd readable; the receive loop and WaitForConsumer both poll it and
    // return when it is.
    void RequestStop() const {
        const uint64_t one = 1;
        if (write(stopFd, &one, sizeof one) < 0) {
            // An eventfd write only fails when the counter is full, which already means "stop".
        }
    }
    // The thread is joined before stopFd is closed, because the thread polls stopFd until it
    // returns; setting it to -1 keeps a second Join from closing it again.
    void Join() {
        if (thread.joinable()) thread.join();
        if (stopFd >= 0) close(stopFd);
        stopFd = -1;
    }
};

CMacProtoControl* CMacProtoControl::GetInstance() {
    // Lives for the process, as the handles and threads it owns do.
    static CMacProtoControl* instance = new CMacProtoControl();
    return instance;
}

CMacProtoControl::CMacProtoControl() : m_ipIdentification(FIRST_IP_IDENTIFICATION) {}

CMacProtoControl::~CMacProtoControl() { Stop(); }

void CMacProtoControl::SetCaptureLibrary(CCaptureLibrary* library) { m_library = library; }

void CMacProtoControl::SetPacketSink(PacketSink sink) { m_sink = std::move(sink); }

// Stored without m_lock and read by the receive threads without a lock, which is why it must be
// set before Init starts them.
void CMacProtoControl::SetConsumerPressure(ConsumerBehind behind, int resumeFd) {
    m_consumerBehind = std::move(behind);
    m_resumeFd = resumeFd;
}

// Each round polls the stop fd, plus the resume fd when there is one, for at most 50 ms. A
// readable resume fd, a timeout or EINTR all lead back to asking m_consumerBehind again, and only
// a readable stop fd ends the wait early. Without a resume fd the check simply repeats every 50
// ms.
bool CMacProtoControl::WaitForConsumer(int stopFd) const {
    while (m_consumerBehind()) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {m_resumeFd, POLLIN, 0}};
        const int ready = poll(fds, m_resumeFd >= 0 ? 2 : 1, CONSUMER_RECHECK_MS);
        if (ready > 0 && fds[0].revents != 0) return false;
        // A wait that cannot be made is no reason to stop reading.
        if (ready < 0 && errno != EINTR) return true;
    }
    return true;
}

void CMacProtoControl::SetCaptureBufferBytes(int bytes) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_captureBufferBytes = bytes;
}

// The shared lock keeps m_captures from changing while it is summed. Because KeepCounts runs
// before a capture is erased under the exclusive lock, a handle's counts are never missed and
// never added twice. Relaxed loads are enough, since each counter is an independent total.
TRANSPORT_COUNTS_T CMacProtoControl::GetCounts() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    TRANSPORT_COUNTS_T counts;
    counts.captureDrops = m_closedDrops;
    counts.framesRead = m_closedRead;
    for (const auto& capture : m_captures) {
        counts.captureDrops += capture->dropped.load(std::memory_order_relaxed);
        counts.framesRead += capture->read.load(std::memory_order_relaxed);
    }
    counts.framesRefused = m_framesRefused.load(std::memory_order_relaxed);
    counts.packetsPassed = m_packetsPassed.load(std::memory_order_relaxed);
    counts.fragmentsGivenUp = m_fragmentsGivenUp.load(std::memory_order_relaxed);
    return counts;
}

// Callers hold m_lock exclusively: ReleaseIfUnused (within Init) and Stop.
void CMacProtoControl::KeepCounts(const CAPTURE_T& capture) {
    m_closedDrops += capture.dropped.load(std::memory_order_relaxed);
    m_closedRead += capture.read.load(std::memory_order_relaxed);
}

size_t CMacProtoControl::CaptureCount() const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return m_captures.size();
}

// Parses every entry's text on each call; an entry whose IP does not parse never matches.
bool CMacProtoControl::IsOwnAddress(uint32_t hostOrderIp) const {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    for (const auto& entry : m_adapters) {
        const auto own = Ipv4Address::Parse(std::wstring_view(entry->IP, wcsnlen(entry->IP, ETH_IP_CHARS)));
        if (own && own->Value() == hostOrderIp) return true;
    }
    return false;
}

void CMacProtoControl::SetNetSettingOverride(std::optional<NET_SETTING_T> setting) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_settingOverride = std::move(setting);
}

void CMacProtoControl::SetSystemAdapters(std::optional<std::vector<SYSTEM_ADAPTER_T>> adapters) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    m_systemAdapters = std::move(adapters);
}

int CMacProtoControl::Init(NO_ADAPTER_T* failure) {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Every path without a usable adapter: nothing bound, the list emptied.
    const auto fail = [&](NO_ADAPTER_T why) {
        m_adapters.clear();
        if (failure != nullptr) *failure = std::move(why);
        return -1;
    };
    // Returns before any state is touched, so a running transport keeps its handles and counters.
    if (m_running) return 0;
    m_ipIdentification = FIRST_IP_IDENTIFICATION;
    m_closedDrops = 0;
    m_closedRead = 0;
    m_framesRefused = 0;
    m_packetsPassed = 0;

    NET_SETTING_T setting;
    // With test adapters, the settings file still supplies the choice; otherwise BuildAdapterList
    // fills both the list and the setting.
    if (m_systemAdapters) {
        setting = ReadNetSetting();
        AppendAdapterEntries(*m_systemAdapters, m_adapters);
    } else {
        BuildAdapterList(m_adapters, setting);
    }
    // The override replaces the setting after the list is built, so it decides which devices match
    // and what the failure text names.
    if (m_settingOverride) setting = *m_settingOverride;

    CCaptureLibrary* library = m_library != nullptr ? m_library : GetPcapLibrary();
    // Set before any Open, so every handle this Init opens gets the same buffer size.
    library->SetBufferBytes(m_captureBufferBytes);
    if (!LoadNpcap(library)) {
        LogError(L"Couldn't load Npcap\n");
        return fail(NoCaptureLibrary());
    }

    std::vector<CAPTURE_DEVICE_T> devices;
    std::wstring error;
    if (library->ListDevices(devices, error) != 0) {
        LogError(L"%s: pcap_findalldevs failed.[%s]", ORIGIN_INIT, error.c_str());
        // The library answers, so its installer would not help: say why.
        return fail(NoUsableAdapter(HasCaptureRights()
                                        ? L"The capture library cannot list the network adapters: " + error
                                        : DescribeNoUsableAdapter({}, false, setting.AdapterName)));
    }

    // One adapter that cannot be opened (down, gone, refused) is skipped with
    // the library's reason; the program goes on with the others.
    std::vector<ADAPTER_OPEN_FAILURE_T> failures;
    bool opened = false;
    // A device matching no entry is never opened. A device matching several entries, for example
    // one adapter with several addresses, gets one handle shared by all of them.
    for (const auto& device : devices) {
        const std::wstring name = Utf8ToWideString(device.name);
        const std::wstring description = Utf8ToWideString(device.description);
        LogInfo(L"%s: Find Device Name=%s, Description=%s", ORIGIN_INIT, name.c_str(), description.c_str());

        std::vector<ETH_DEVICE_T*> matched;
        for (const auto& entry : m_adapters) {
            if (!MatchAdapter(name, *entry, setting.Interface, setting.AdapterName)) continue;
            LogInfo(L"%s: 匹配到适配器 Name=%s, IP=%s", ORIGIN_INIT, entry->Name, entry->IP);
            matched.push_back(entry.get());
        }
        if (matched.empty()) continue;

        // Linux capture devices usually have no description; the name identifies them in the log.
        const std::wstring label = description.empty() ? name : description;
        std::unique_ptr<CFramePort> port;
        error.clear();
        const OpenResult result = library->Open(device, port, error);
        if (result != OpenResult::Ok) {
            // Each failure is kept for the final description; NotEthernet carries no library text,
            // so it gets a fixed reason.
            failures.push_back({name, result, result == OpenResult::NotEthernet ? L"not an Ethernet device" : error});
        }
        switch (result) {
        case OpenResult::Ok:
            break;
        case OpenResult::OpenFailed:
        case OpenResult::PermissionDenied:
        case OpenResult::InterfaceDown:
            LogError(L"%s: pcap_open_live(%s) 失败: %s", ORIGIN_INIT, label.c_str(), error.c_str());
            continue;
        case OpenResult::NotEthernet:
            LogError(L"%s: 设备 %s 不支持以太网", ORIGIN_INIT, label.c_str());
            continue;
        case OpenResult::CompileFailed:
            LogError(L"%s: pcap_compile(%s) 失败: %s", ORIGIN_INIT, label.c_str(), error.c_str());
            continue;
        case OpenResult::SetFilterFailed:
            LogError(L"%s: pcap_setfilter(%s) 失败: %s", ORIGIN_INIT, label.c_str(), error.c_str());
            continue;
        }
        // An Ok result without a port is skipped without a failure record.
        if (port == nullptr) continue;
        BindPort(std::move(port), matched);
        opened = true;
    }
    if (!opened) {
        return fail(NoUsableAdapter(DescribeNoUsableAdapter(failures, HasCaptureRights(), setting.AdapterName)));
    }
    m_running = true;
    return 0;
}

void CMacProtoControl::BindPort(std::unique_ptr<CFramePort> port, const std::vector<ETH_DEVICE_T*>& entries) {
    auto capture = std::make_unique<CAPTURE_T>();
    // The eventfd is made before the handle is bound. On failure the port is destroyed here and
    // the entries keep whatever handle they had.
    capture->stopFd = eventfd(0, EFD_CLOEXEC);
    if (capture->stopFd < 0) {
        LogError(L"%s: eventfd failed: %hs", ORIGIN_INIT, strerror(errno));
        return;  // a thread that could not be stopped is never started
    }
    CFramePort* raw = port.get();
    capture->port = std::move(port);
    for (ETH_DEVICE_T* entry : entries) {
        // An entry already bound, because an earlier device matched it too, moves to the new
        // handle. The old handle is closed only if no other entry still uses it, which is why
        // pHandle is cleared before ReleaseIfUnused runs.
        if (entry->pHandle != nullptr) {
            LogInfo(L"%s: 关闭重复的pcap句柄，设备: %s, IP: %s", ORIGIN_INIT, entry->Name, entry->IP);
            CFramePort* old = entry->pHandle;
            entry->pHandle = nullptr;
            ReleaseIfUnused(old);
        }
        entry->pHandle = raw;
        LogInfo(L"%s: 绑定pcap句柄到设备: %s, IP: %s", ORIGIN_INIT, entry->Name, entry->IP);
    }
    const int stopFd = capture->stopFd;
    CAPTURE_T* counted = capture.get();
    // The thread starts while Init holds m_lock exclusively; the receive path does not take
    // m_lock, so it can run at once.
    capture->thread = std::thread([this, raw, stopFd, counted] { ReceiveLoop(raw, stopFd, counted); });
    m_captures.push_back(std::move(capture));
}

// An earlier handle is closed only when no entry uses it any more, and only
// after its receive thread has ended, so no thread reads a closed handle.
void CMacProtoControl::ReleaseIfUnused(CFramePort* port) {
    for (const auto& entry : m_adapters) {
        if (entry->pHandle == port) return;
    }
    for (auto it = m_captures.begin(); it != m_captures.end(); ++it) {
        if ((*it)->port.get() != port) continue;
        (*it)->RequestStop();
        (*it)->Join();
        // The closing handle's counts join the closed totals before erase destroys its atomics.
        KeepCounts(**it);
        m_captures.erase(it);
        return;
    }
}

void CMacProtoControl::Stop() {
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // Stops are requested for all captures before any join, so the threads wind down together
    // rather than one after another.
    for (const auto& capture : m_captures) capture->RequestStop();
    for (const auto& capture : m_captures) capture->Join();
    for (const auto& capture : m_captures) KeepCounts(*capture);
    m_captures.clear();
    // The entries hold raw handle pointers; the list is emptied right after the handles are gone,
    // all under the exclusive lock, which also waits for sends in progress.
    m_adapters.clear();
    m_running = false;
}

int CMacProtoControl::SendPacket(const MSG_PACKET_T* packet) {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    int sent = 0;
    // Only entries whose SendLocked returned 0 count: with three entries, one of them unbound, the
    // result is at most 2.
    for (const auto& entry : m_adapters) sent += SendLocked(packet, entry.get()) == 0 ? 1 : 0;
    return sent;
}

int CMacProtoControl::Send(const MSG_PACKET_T* packet, ETH_DEVICE_T* device) {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    return SendLocked(packet, device);
}

// The caller holds m_lock, at least shared. Checks run in order: null arguments, a length from 0
// to FRAME_MAX_MESSAGE, a bound handle, then both addresses.
int CMacProtoControl::SendLocked(const MSG_PACKET_T* packet, ETH_DEVICE_T* device) {
    if (packet == nullptr || device == nullptr) return -1;
    const int n = packet->nMsgLen;
    if (n < 0 || n > FRAME_MAX_MESSAGE) {
        LogError(L"%s: message of %d bytes refused, at most %d fit a frame.", ORIGIN_SEND, n, FRAME_MAX_MESSAGE);
        return -1;
    }
    if (device->pHandle == nullptr) return -1;

    FRAME_ADDRESS_T address{};
    if (!ParseIp(device->IP, ETH_IP_CHARS, address.srcIp) || !ParseIp(packet->szPeerIP, PEER_IP_CHARS, address.dstIp)) {
        LogError(L"%s: bad IPv4 address (from %s to %s).", ORIGIN_SEND,
                 std::wstring(device->IP, wcsnlen(device->IP, ETH_IP_CHARS)).c_str(),
                 std::wstring(packet->szPeerIP, wcsnlen(packet->szPeerIP, PEER_IP_CHARS)).c_str());
        return -1;
    }
    memcpy(address.dstMac, packet->byPeerMac, 6);
    memcpy(address.srcMac, device->MAC, 6);
    address.srcPort = TOOL_PORT;
    // The cast keeps only the low 16 bits of nPeerPort.
    address.dstPort = static_cast<uint16_t>(packet->nPeerPort);

    uint8_t frame[FRAME_MAX_BYTES];
    // fetch_add returns the value before the increment, and a uint16_t atomic wraps from 65535 to
    // 0. The value is used up even if building or sending the frame then fails.
    const uint16_t identification = m_ipIdentification.fetch_add(1);
    const int length = BuildUdpFrame(address, identification, packet->byMsg, n, frame, sizeof frame);
    if (length < 0 || device->pHandle->SendFrame(frame, length) != 0) return -1;
    LogInfo(L"%s: send succeeded.", ORIGIN_SEND);
    return 0;
}

// Runs with no counters, so frames read here do not appear in GetCounts.
void CMacProtoControl::MacProtoRecvThread(CFramePort* port, int stopFd) { ReceiveLoop(port, stopFd, nullptr); }

void CMacProtoControl::ReceiveLoop(CFramePort* port, int stopFd, CAPTURE_T* counts) {
    const FrameSink sink = [this](const uint8_t* data, uint32_t capturedLength, uint32_t wireLength) {
        OnFrame(data, capturedLength, wireLength);
    };
    pollfd fds[2] = {{port->SelectableFd(), POLLIN, 0}, {stopFd, POLLIN, 0}};
    bool failing = false;
    for (;;) {
        fds[0].revents = 0;
        fds[1].revents = 0;
        // No timeout: the thread sleeps until the handle or the stop fd is readable.
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // Checked before reading, so a stop takes effect even while frames are waiting.
        if (fds[1].revents != 0) return;

        bool error = ready < 0;
        // errno is turned into text right away, before later calls can change it.
        std::wstring reason = error ? Utf8ToWideString(strerror(errno)) : L"";
        if (!error && fds[0].revents != 0) {
            const int frames = port->ReadFrames(sink);
            if (counts != nullptr) {
                if (frames > 0) counts->read.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
                // The capture's drops are read after every batch: a drop only
                // happens while frames wait, so a batch always follows it.
                CAPTURE_COUNTS_T captured;
                // Stored, not added: each value replaces the last, so it is taken as the handle's
                // running total.
                if (port->ReadCounts(captured)) counts->dropped.store(captured.dropped, std::memory_order_relaxed);
            }
            // An error flag with nothing read would wake poll at once again.
            error = frames < 0 || (frames == 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0);
            if (error) reason = port->LastError();
            // The consumer wait follows only a batch that handed frames on; a stop requested
            // during the wait ends the thread.
            if (!error && frames > 0 && m_consumerBehind && !WaitForConsumer(stopFd)) return;
        }
        if (!error) {
            // A success ends a run of errors, so the next error is logged again.
            failing = false;
            continue;
        }
        // Only the first error of a run is logged. The retry then waits up to RETRY_AFTER_ERROR_MS
        // on the stop fd alone and returns if a stop arrives.
        if (!failing) LogError(L"%s failed: %s", ORIGIN_RECV, reason.c_str());
        failing = true;
        pollfd stop = {stopFd, POLLIN, 0};
        if (poll(&stop, 1, RETRY_AFTER_ERROR_MS) > 0) return;
    }
}

int CMacProtoControl::SendBuiltFrames(const FrameBuilder& build) {
    std::shared_lock<std::shared_mutex> lock(m_lock);
    int sent = 0;
    for (const auto& entry : m_adapters) {
        // Entries without a handle are skipped, and a builder result of 0 or less sends nothing.
        if (entry->pHandle == nullptr) continue;
        uint8_t frame[FRAME_MAX_BYTES];
        const int length = build(*entry, frame, sizeof frame);
        if (length > 0 && entry->pHandle->SendFrame(frame, length) == 0) ++sent;
    }
    return sent;
}

int CMacProtoControl::AddArpSink(ArpFrameSink sink) {
    std::lock_guard<std::mutex> lock(m_arpLock);
    // Ids start at 1 and only increase, so a removed id is not handed out again.
    const int id = m_nextArpSink++;
    m_arpSinks.emplace(id, std::move(sink));
    return id;
}

void CMacProtoControl::RemoveArpSink(int id) {
    std::lock_guard<std::mutex> lock(m_arpLock);
    // Taking m_arpLock waits out any delivery in progress, which is what guarantees the sink is
    // not called after this returns. m_arpLock is held while sinks run, so a sink must not add or
    // remove sinks itself.
    m_arpSinks.erase(id);
}

void CMacProtoControl::OnFrame(const uint8_t* data, uint32_t capturedLength, uint32_t wireLength) {
    // The capture filter also admits ARP for the address probe; such frames
    // are never protocol datagrams.
    if (capturedLength >= ETH_HEADER_BYTES && data[12] == (ETHERTYPE_ARP >> 8) && data[13] == (ETHERTYPE_ARP & 0xFF)) {
        std::lock_guard<std::mutex> lock(m_arpLock);
        for (const auto& [id, sink] : m_arpSinks) sink(data, capturedLength);
        return;
    }
    if (CIpReassembly::IsFragment(data, capturedLength)) {
        OnFragment(data, capturedLength);
        return;
    }
    OnDatagramFrame(data, capturedLength, wireLength);
}

void CMacProtoControl::OnFragment(const uint8_t* data, uint32_t capturedLength) {
    std::vector<uint8_t> whole;
    CIpReassembly::Result result;
    uint64_t givenUp = 0;
    {
        // Add and GivenUp are read under the same lock, so the total belongs to this Add.
        std::lock_guard<std::mutex> lock(m_reassemblyLock);
        result = m_reassembly.Add(data, capturedLength, whole);
        givenUp = m_reassembly.GivenUp();
    }
    // The atomic mirrors the reassembly's total, and any growth is logged: a previous value of 2
    // and a new one of 3 logs one datagram.
    const uint64_t before = m_fragmentsGivenUp.exchange(givenUp, std::memory_order_relaxed);
    if (givenUp > before) {
        LogError(L"%s failed: %llu fragmented datagram(s) given up (timed out, too large, overlapping or no room).",
                 ORIGIN_RECV, static_cast<unsigned long long>(givenUp - before));
    }
    if (result != CIpReassembly::Result::Complete) return;
    // The reassembled frame is whole, so its captured and wire lengths are the same.
    OnDatagramFrame(whole.data(), static_cast<uint32_t>(whole.size()), static_cast<uint32_t>(whole.size()));
}

void CMacProtoControl::OnDatagramFrame(const uint8_t* data, uint32_t capturedLength, uint32_t wireLength) {
    auto packet = std::make_unique<MSG_PACKET_T>();  // zeroed
    switch (ReadUdpFrame(data, capturedLength, wireLength, *packet)) {
    case FrameReadResult::TooShort:
        // Too-short and too-long frames are both counted as refused, not passed.
        m_framesRefused.fetch_add(1, std::memory_order_relaxed);
        LogError(L"%s failed: too short length.", ORIGIN_RECV);
        return;
    case FrameReadResult::TooLong:
        m_framesRefused.fetch_add(1, std::memory_order_relaxed);
        // The reported length is the wire length minus FRAME_PAYLOAD_OFFSET, the part the record
        // would have to hold.
        LogError(L"%s failed: too long length %d.", ORIGIN_RECV, static_cast<int>(wireLength) - FRAME_PAYLOAD_OFFSET);
        return;
    case FrameReadResult::Ok:
        break;
    }
    // Records without the message magic are neither counted nor given to the sink, though they are
    // still logged below. The sink runs on the receive thread.
    if (HasMessageMagic(*packet)) {
        m_packetsPassed.fetch_add(1, std::memory_order_relaxed);
        if (m_sink) m_sink(*packet);
    }
    const uint8_t* mac = packet->byPeerMac;
    LogInfo(L"%s:Recv Multicast/UDP from(%s:%d,MAC:%02X%02X%02X%02X%02X%02X) %d bytes", ORIGIN_RECV, packet->szPeerIP,
            packet->nPeerPort, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], packet->nMsgLen);
}
