#include "transport/pcap_port.h"

#include <mutex>

#include <pcap/pcap.h>

#include "shell/text_helpers.h"

namespace {

constexpr int MAX_DISPATCH_ROUNDS = 8;
// Frames per dispatch: a batch of at most 2,048 answers (about 1.5 MB) reaches
// the queue before the receive thread looks at its consumer again. Unbounded,
// one dispatch takes everything the buffer holds.
constexpr int DISPATCH_FRAMES = 256;

std::wstring Wide(const char* text) { return Utf8ToWideString(text != nullptr ? text : ""); }

class CPcapPort : public CFramePort {
public:
    explicit CPcapPort(pcap_t* handle) : m_handle(handle), m_fd(pcap_get_selectable_fd(handle)) {}
    ~CPcapPort() override { pcap_close(m_handle); }
    CPcapPort(const CPcapPort&) = delete;
    CPcapPort& operator=(const CPcapPort&) = delete;

    int SendFrame(const uint8_t* frame, int length) override {
        // Senders on several threads share the handle's error buffer.
        std::lock_guard<std::mutex> lock(m_sendLock);
        return pcap_sendpacket(m_handle, frame, length) == 0 ? 0 : -1;
    }

    int SelectableFd() const override { return m_fd; }

    int ReadFrames(const FrameSink& sink) override {
        int total = 0;
        // Non-blocking handle: each dispatch takes what the ring holds now.
        // A few rounds at most, then back to poll, which also watches the
        // thread's stop: under a flood the ring never runs empty.
        for (int round = 0; round < MAX_DISPATCH_ROUNDS; ++round) {
            const int n = pcap_dispatch(m_handle, DISPATCH_FRAMES, &CPcapPort::OnFrame,
                                        reinterpret_cast<u_char*>(const_cast<FrameSink*>(&sink)));
            if (n < 0) {
                m_readError = Wide(pcap_geterr(m_handle));
                return -1;
            }
            if (n == 0) break;
            total += n;
        }
        return total;
    }

    std::wstring LastError() const override { return m_readError; }

    bool ReadCounts(CAPTURE_COUNTS_T& out) override {
        pcap_stat stats{};
        if (pcap_stats(m_handle, &stats) != 0) return false;
        out.received = stats.ps_recv;
        out.dropped = static_cast<uint64_t>(stats.ps_drop) + stats.ps_ifdrop;
        return true;
    }

private:
    static void OnFrame(u_char* user, const struct pcap_pkthdr* header, const u_char* bytes) {
        const FrameSink& sink = *reinterpret_cast<const FrameSink*>(user);
        sink(bytes, header->caplen, header->len);
    }

    pcap_t* m_handle;
    int m_fd;
    std::mutex m_sendLock;
    std::wstring m_readError;  // touched by the receive thread only
};

class CPcapLibrary : public CCaptureLibrary {
public:
    void SetBufferBytes(int bytes) override { m_bufferBytes = bytes > 0 ? bytes : PCAP_BUFFER_BYTES; }

    bool Load() override { return !PcapLibraryVersion().empty(); }

    int ListDevices(std::vector<CAPTURE_DEVICE_T>& out, std::wstring& error) override {
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        pcap_if_t* devices = nullptr;
        if (pcap_findalldevs(&devices, errbuf) != 0) {
            error = Wide(errbuf);
            return -1;
        }
        for (pcap_if_t* d = devices; d != nullptr; d = d->next) {
            out.push_back({d->name != nullptr ? d->name : "", d->description != nullptr ? d->description : ""});
        }
        pcap_freealldevs(devices);
        return 0;
    }

    OpenResult Open(const CAPTURE_DEVICE_T& device, std::unique_ptr<CFramePort>& port, std::wstring& error) override {
        char errbuf[PCAP_ERRBUF_SIZE] = {};
        pcap_t* handle = pcap_create(device.name.c_str(), errbuf);
        if (handle == nullptr) {
            error = Wide(errbuf);
            return OpenResult::OpenFailed;
        }
        pcap_set_snaplen(handle, PCAP_SNAPSHOT_BYTES);
        pcap_set_promisc(handle, 1);
        pcap_set_buffer_size(handle, m_bufferBytes);
        // Not immediate mode: that gives every frame a slot of the snapshot
        // length, so a buffer of many megabytes held only about a thousand
        // answers. Blocks of packed frames reach the receive thread when full
        // or after the block timeout, whichever comes first.
        pcap_set_timeout(handle, PCAP_BLOCK_TIMEOUT_MS);
        const int activated = pcap_activate(handle);
        if (activated < 0) {
            // pcap_geterr holds the detail for the generic and the rights errors.
            const bool detailed = activated == PCAP_ERROR || activated == PCAP_ERROR_PERM_DENIED;
            error = Wide(detailed ? pcap_geterr(handle) : pcap_statustostr(activated));
            if (error.empty()) error = Wide(pcap_statustostr(activated));
            pcap_close(handle);
            if (activated == PCAP_ERROR_PERM_DENIED) return OpenResult::PermissionDenied;
            if (activated == PCAP_ERROR_IFACE_NOT_UP) return OpenResult::InterfaceDown;
            return OpenResult::OpenFailed;
        }
        if (pcap_datalink(handle) != DLT_EN10MB) {
            pcap_close(handle);
            return OpenResult::NotEthernet;
        }
        bpf_program program{};
        if (pcap_compile(handle, &program, PCAP_FILTER, 1, 0) != 0) {
            error = Wide(pcap_geterr(handle));
            pcap_close(handle);
            return OpenResult::CompileFailed;
        }
        const int filtered = pcap_setfilter(handle, &program);
        pcap_freecode(&program);
        if (filtered != 0) {
            error = Wide(pcap_geterr(handle));
            pcap_close(handle);
            return OpenResult::SetFilterFailed;
        }
        if (pcap_setnonblock(handle, 1, errbuf) != 0 || pcap_get_selectable_fd(handle) < 0) {
            error = Wide(errbuf);
            pcap_close(handle);
            return OpenResult::OpenFailed;
        }
        port = std::make_unique<CPcapPort>(handle);
        return OpenResult::Ok;
    }

private:
    int m_bufferBytes = PCAP_BUFFER_BYTES;
};

}  // namespace

std::string PcapLibraryVersion() {
    const char* version = pcap_lib_version();
    return version != nullptr ? version : "";
}

CCaptureLibrary* GetPcapLibrary() {
    static CPcapLibrary library;
    return &library;
}
