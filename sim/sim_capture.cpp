/*
 * Wraps one libpcap handle. Open configures and activates it for Ethernet frames to the filtered
 * UDP port. ReadAvailable hands whatever has been captured to a caller's callback, and Inject
 * writes whole frames back out on the same interface. Open must succeed before ReadAvailable or
 * Inject is called; only Drops and the destructor allow a null handle. The non-blocking descriptor
 * that Open stores in m_fd is for a poll loop that calls ReadAvailable when the descriptor is
 * readable.
 */
#include "sim/sim_capture.h"

#include <chrono>
#include <thread>

#include <pcap/pcap.h>

#include "sim/sim_log.h"

namespace devsim {

namespace {

// With the 4096-byte snapshot, this 16 MiB buffer holds 16 * 1024 * 1024 / 4096 = 4096 queued
// frames in immediate mode.
constexpr int kBufferBytes = 16 * 1024 * 1024;
// In immediate mode the kernel ring holds buffer / snapshot-length frames, so
// a 64 KiB snapshot would leave room for only 256 requests. Requests are at
// most 2048 + 42 bytes; anything longer is cut and then refused by the parser.
constexpr int kSnapLength = 4096;
constexpr char kFilter[] = "udp port 8500";
// Bounds one read round so a flood of requests cannot starve the answers.
constexpr int kMaxFramesPerRead = 20000;

// Carries the caller's callback through libpcap's opaque user pointer. It lives on ReadAvailable's
// stack, so it is only valid during that call.
struct DispatchContext {
    const std::function<void(const uint8_t*, size_t)>* handle;
};

// Called by pcap_dispatch for each frame. It passes caplen, the bytes actually captured, which is
// at most the snapshot length and not the length on the wire.
void OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    auto* context = reinterpret_cast<DispatchContext*>(user);
    (*context->handle)(bytes, header->caplen);
}

}  // namespace

CSimCapture::~CSimCapture() {
    // A failed Open leaves the handle set, so it is closed here as well.
    if (m_handle != nullptr) pcap_close(m_handle);
}

bool CSimCapture::Open(const std::string& interfaceName, std::string& error) {
    char errorText[PCAP_ERRBUF_SIZE] = {};
    m_handle = pcap_create(interfaceName.c_str(), errorText);
    if (m_handle == nullptr) {
        error = "cannot open " + interfaceName + ": " + errorText;
        return false;
    }
    // libpcap only accepts these settings before pcap_activate, so they must come first.
    pcap_set_snaplen(m_handle, kSnapLength);
    pcap_set_promisc(m_handle, 1);
    pcap_set_immediate_mode(m_handle, 1);
    pcap_set_buffer_size(m_handle, kBufferBytes);
    const int activated = pcap_activate(m_handle);
    if (activated < 0) {
        error = "cannot capture on " + interfaceName + ": " + pcap_statustostr(activated) + " " + pcap_geterr(m_handle);
        return false;
    }
    // A positive result is a warning: capture works, so the warning is only logged.
    if (activated > 0) SimLog(1, "capture on %s: %s", interfaceName.c_str(), pcap_statustostr(activated));
    // The callback receives raw link-layer bytes, so only Ethernet framing is accepted.
    if (pcap_datalink(m_handle) != DLT_EN10MB) {
        error = interfaceName + " is not an Ethernet interface";
        return false;
    }
    bpf_program program{};
    if (pcap_compile(m_handle, &program, kFilter, 1, PCAP_NETMASK_UNKNOWN) != 0) {
        error = std::string("cannot compile the capture filter: ") + pcap_geterr(m_handle);
        return false;
    }
    const int filtered = pcap_setfilter(m_handle, &program);
    // The compiled program is freed whether or not installing it worked, because pcap_setfilter
    // keeps its own copy.
    pcap_freecode(&program);
    if (filtered != 0) {
        error = std::string("cannot set the capture filter: ") + pcap_geterr(m_handle);
        return false;
    }
    // A failure here is only logged, and Open still succeeds.
    if (pcap_setdirection(m_handle, PCAP_D_IN) != 0)
        SimLog(1, "cannot limit the capture to incoming frames: %s", pcap_geterr(m_handle));
    if (pcap_setnonblock(m_handle, 1, errorText) != 0) {
        error = std::string("cannot make the capture non-blocking: ") + errorText;
        return false;
    }
    m_fd = pcap_get_selectable_fd(m_handle);
    if (m_fd < 0) {
        error = interfaceName + " offers no descriptor to wait on";
        return false;
    }
    return true;
}

int CSimCapture::ReadAvailable(const std::function<void(const uint8_t*, size_t)>& handle, std::string& error) {
    DispatchContext context{&handle};
    int total = 0;
    // The cap is checked only between calls, so one round can go past it by one dispatch batch.
    // Because the handle is non-blocking, n == 0 means nothing is left to read.
    while (total < kMaxFramesPerRead) {
        const int n = pcap_dispatch(m_handle, -1, OnFrame, reinterpret_cast<u_char*>(&context));
        if (n < 0) {
            error = std::string("capture failed: ") + pcap_geterr(m_handle);
            return -1;
        }
        if (n == 0) break;
        total += n;
    }
    return total;
}

uint64_t CSimCapture::Drops() const {
    pcap_stat stats{};
    // Returns 0 both when there is no handle and when the statistics cannot be read, so a zero
    // does not prove that nothing was dropped.
    if (m_handle == nullptr || pcap_stats(m_handle, &stats) != 0) return 0;
    // ps_drop and ps_ifdrop are summed in 64 bits.
    return static_cast<uint64_t>(stats.ps_drop) + stats.ps_ifdrop;
}

bool CSimCapture::Inject(const uint8_t* frame, size_t length, uint64_t& retries, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    auto pause = std::chrono::microseconds(50);
    while (true) {
        // Success means libpcap reports the whole frame written. A short write or a failed write
        // is tried again.
        if (pcap_inject(m_handle, frame, length) == static_cast<int>(length)) return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            error = std::string("cannot send: ") + pcap_geterr(m_handle);
            return false;
        }
        ++retries;
        std::this_thread::sleep_for(pause);
        // The pause doubles from 50 µs (50, 100 … 3200) and then stays at 5000 µs until the 200 ms
        // deadline, which allows roughly 45 retries in a full wait.
        pause = std::min(pause * 2, std::chrono::microseconds(5000));
    }
}

}  // namespace devsim
