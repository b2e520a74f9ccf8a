#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "controller/core/request_table.h"

// Requests that expect an answer are repeated while it does not come: every
// 200 ms for the first two seconds, then every 400 ms, until the answer is in
// or the request's deadline has passed. A datagram lost on a busy wire is the
// common case, and on a wire that loses half the frames each way only one
// exchange in four gets through: a 16 s confirmation then needs its forty
// attempts to leave about one device in a hundred thousand unconfirmed (with
// pauses growing to a second, one in a hundred failed). A silent device is
// asked two or three times a second, a few hundred bytes: no flood.
std::chrono::milliseconds RepeatPause(int sent);

// The payload forms of a request's attempt (0 the first), one frame each: the
// form the device was learned to speak; every repeat sends the other form
// too. A forged discovery answer in the other form can then delay a device,
// never cut it off, and a device learned right loses no attempt to the other
// form (a device that reads both answers twice; the second answer matches
// nothing, and an update applied twice is unchanged).
std::vector<int> ModesForAttempt(const std::wstring& deviceMac, int attempt);

// When the next send of a request is due, counted on any time line (the
// batch counts its ticks; the blocking runs read the request clock).
class CRepeatSchedule {
public:
    bool Due(std::chrono::milliseconds now) const { return m_sent == 0 || now >= m_next; }
    void NoteSent(std::chrono::milliseconds now) {
        ++m_sent;
        m_next = now + RepeatPause(m_sent);
    }
    int Sent() const { return m_sent; }
    void Reset() { m_sent = 0; }

private:
    int m_sent = 0;
    std::chrono::milliseconds m_next{0};
};

enum class SendOutcome { Sent, NotSent, BuildFailed };

// One request of a blocking run: its entry in the table (entered before the
// run) and how to send attempt n. The run fills in the rest.
struct REPEATED_REQUEST_T {
    CRequestTable::Id id = 0;
    std::function<SendOutcome(int attempt)> send;
    SendOutcome first = SendOutcome::NotSent;  // what became of the first send
    int attempts = 0;
    bool answered = false;
};

// Sends every request and repeats each on its schedule until it is answered
// or `deadline` after the start has passed; the requests run side by side, so
// many silent devices cost one deadline, not one each. A request whose first
// send fails (nothing built, or no frame left) is not repeated: nothing was asked.
void RunRepeatedRequests(CRequestTable& table, std::vector<REPEATED_REQUEST_T>& requests,
                         std::chrono::milliseconds deadline);
