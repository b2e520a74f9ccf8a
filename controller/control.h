#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "controller/control_notify.h"
#include "controller/device_item.h"
#include "shell/config_items.h"
#include "shell/manual_reset_event.h"

struct MSG_PACKET_T;
struct ACK_MSG_T;
struct COMMON_ACK_T;
struct CONFIG_MSG_T;

// Event classes: the upper 16 bits of an event code.
constexpr int EVENT_CLASS_MASK = static_cast<int>(0xFFFF0000u);
constexpr int EVENT_TIMER = 0x10000;
constexpr int EVENT_SOCKET = 0x20000;

struct EVENT_NODE_T {
    int code;
    int param1;
    int param2;
    uint8_t* data;  // the queue's own copy of the poster's bytes, or null
    EVENT_NODE_T* next;
};

using AckCallback = std::function<void(const COMMON_ACK_T*)>;

// Which handler an event class goes to.
enum class EventRoute { Timer, Socket, None };
EventRoute RouteForCode(int code);

// Sees every event the worker dispatches, with its route (tests watch the queue through it).
using DispatchObserver = std::function<void(int code, int param1, int param2, const uint8_t* data, EventRoute route)>;

// The process-wide controller: event queue and its worker and heartbeat
// threads, inbound message handling and the device registry, outbound
// requests and reply waiting, the model name catalogue.
class CControl {
public:
    static CControl* GetInstance();

    // Opens the log channel, starts both threads, starts the transport and
    // loads the model catalogue. Returns 0.
    int Init();

    // Queue.
    int PostEvent(int code, int param1, int param2, const void* data, int length);
    int ProcessEvents();
    int DispatchEvent(int code, int param1, int param2, void* data);
    void TimerThreadProc(std::stop_token stop);
    void WorkThreadProc(std::stop_token stop);
    int OnTimer(int param1);

    // Threads started by Init (or by StartThreads in tests); both stop on request.
    void StartThreads();
    void StopThreads();
    bool ThreadsRunning();
    void SetDispatchObserver(DispatchObserver observer);

    // Inbound messages and the registry.
    int OnSocketMsg(MSG_PACKET_T* packet);
    int UpdateDevice(const DEVICE_NODE_T& node);
    void ClearDevices();
    void GetDeviceList(std::vector<DEVICE_ITEM_T>& out);

    // Outbound requests and reply waiting.
    void MulticastDiscoveryMsg();
    bool SendRequestConfigMsg(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items);
    bool SendUpdateConfigMsg(const DEVICE_ITEM_T& device, const CONFIG_ITEM_LIST items);
    void SetWaitMacAndCrc(const std::wstring& mac, uint16_t crc);
    int SaveAckMsg(const std::wstring& key, const ACK_MSG_T* ack);
    int GetAckMsg(ACK_MSG_T* out);
    void SetAckCallback(AckCallback callback);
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

private:
    int HandleDiscoverAck(MSG_PACKET_T* packet, int encoding, int payloadLength);

    CControl();
    ~CControl();
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // Queue: guarded by m_queueLock, which also guards the acknowledgement wait.
    std::mutex m_queueLock;
    EVENT_NODE_T* m_queueHead = nullptr;
    EVENT_NODE_T* m_queueTail = nullptr;  // appends are O(1)
    CManualResetEvent m_queueEvent{true};
    std::mutex m_threadLock;  // guards starting and stopping the threads
    std::jthread m_timerThread;
    std::jthread m_workerThread;
    std::mutex m_observerHookLock;
    DispatchObserver m_dispatchObserver;

    // Acknowledgement wait (under m_queueLock).
    uint16_t m_waitCrc = 0;
    int m_ackPending = 1;
    std::unique_ptr<ACK_MSG_T> m_ackBuffer;
    std::wstring m_waitMac;

    // Authentication answer callback; replaced from the UI thread, called on the
    // worker with the lock held, so once a replacement returns the old target
    // is never called again.
    std::mutex m_callbackLock;
    AckCallback m_ackCallback;

    // Observers (under m_notifyLock).
    std::mutex m_notifyLock;
    std::vector<IControlNotify*> m_observers;

    // Registry: insertion order kept in m_devices, MAC and WorkMAC indexes
    // beside it, all under m_registryLock.
    std::mutex m_registryLock;
    std::vector<DEVICE_NODE_T> m_devices;
    std::unordered_map<std::wstring, size_t> m_indexByMac;
    std::unordered_map<std::wstring, size_t> m_indexByWorkMac;  // first entry with that WorkMAC

    // Discovery toggle: mode 3 when set. Touched by the requesting thread only.
    std::atomic<bool> m_discoveryRandomIv{false};

    // Model name catalogue (under m_modelLock).
    std::mutex m_modelLock;
    bool m_modelPathBuilt = false;
    std::wstring m_modelPath;
    std::map<std::wstring, std::wstring> m_codeToName;
    std::map<std::wstring, std::wstring> m_nameToCode;
};
