#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Runs a ticked batch (the static IP batch, the revert batch) with real
// pauses instead of a window's timers: its collection ticks until the
// collection ends, then its confirmation ticks until every row is finished
// or the confirmation ends. `stop` is polled between ticks.
template <class Batch>
void RunBatchBlocking(Batch& batch, const std::function<bool()>& stop) {
    auto stopped = [&] { return stop && stop(); };
    batch.Start();
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(Batch::COLLECTION_PERIOD_MS));
        if (stopped()) return;
    } while (!batch.OnCollectionTick());
    while (!batch.AllFinished()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(Batch::CONFIRMATION_PERIOD_MS));
        if (stopped() || batch.OnConfirmationTick()) return;
    }
}
