/*
 * Resends a set of requests until each is answered or a shared deadline passes.
 * RunRepeatedRequests keeps a next-send time per request and calls each request's send callback
 * with its attempt number. Between sends it waits in table.WaitAll until the earliest next send or
 * the deadline. ModesForAttempt picks the encryption modes to use: first only the mode learned for
 * the device, then both forms. RepeatPause sets the spacing between sends.
 */
#include "controller/core/repeated_request.h"

#include <algorithm>

#include "protocol/msg_packet.h"
#include "protocol/proto_codec.h"

std::chrono::milliseconds RepeatPause(int sent) {
    using std::chrono::milliseconds;
    // Ten sends at 200 ms cover the first two seconds.
    return sent < 10 ? milliseconds(200) : milliseconds(400);
}

std::vector<int> ModesForAttempt(const std::wstring& deviceMac, int attempt) {
    const int learned = CProtoCodec::GetInstance()->ModeForDevice(deviceMac);
    if (attempt == 0) return {learned};
    // From the second attempt on, the other form is tried too, e.g. a learned ENC_ZERO_IV gives
    // {ENC_ZERO_IV, ENC_RANDOM_IV}.
    return {learned, learned == ENC_RANDOM_IV ? ENC_ZERO_IV : ENC_RANDOM_IV};
}

void RunRepeatedRequests(CRequestTable& table, std::vector<REPEATED_REQUEST_T>& requests,
                         std::chrono::milliseconds deadline) {
    const auto start = table.Now();
    const auto end = start + deadline;
    // Every next-send time starts at `start`, so each request is sent on the first pass.
    std::vector<CRequestTable::TimePoint> next(requests.size(), start);
    std::vector<bool> active(requests.size(), true);
    while (true) {
        const auto now = table.Now();
        std::vector<CRequestTable::Id> waiting;
        auto wake = end;
        for (size_t i = 0; i < requests.size(); ++i) {
            REPEATED_REQUEST_T& request = requests[i];
            if (!active[i]) continue;
            // A request answered before its next send is never sent again.
            if (table.IsAnswered(request.id)) {
                request.answered = true;
                active[i] = false;
                continue;
            }
            if (now >= next[i] && now < end) {
                const SendOutcome sent = request.send(request.attempts);
                if (request.attempts == 0) request.first = sent;
                ++request.attempts;
                // A request whose first send fails is dropped at once; a later failed send keeps
                // it active.
                if (request.attempts == 1 && sent != SendOutcome::Sent) {
                    active[i] = false;
                    continue;
                }
                next[i] = now + RepeatPause(request.attempts);
            }
            // A request is still waited on whether or not it was sent on this pass.
            waiting.push_back(request.id);
            wake = std::min(wake, next[i]);
        }
        // The loop ends when nothing is waiting or the deadline has passed.
        if (waiting.empty() || now >= end) break;
        // The max keeps the wait from aiming at a time already past.
        table.WaitAll(waiting, std::max(wake, now));
    }
    for (REPEATED_REQUEST_T& request : requests) {
        // Only requests whose first send went out get a final answered check; the rest keep their
        // earlier value.
        if (request.attempts > 0 && request.first == SendOutcome::Sent) request.answered = table.IsAnswered(request.id);
    }
}
