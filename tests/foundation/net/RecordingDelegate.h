/*
 * Collects a connection's callbacks under one mutex, so that a test thread can wait for the end
 * and then compare what happened. Data callbacks append to the event list and the byte buffer; a
 * finish, a cancel or a failure goes through one shared step that records the event, marks the end
 * and wakes the waiter. The accessors return copies, so a test may look at them while callbacks
 * still arrive.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/net/KSConnection.h"

namespace tervio::test {

// Records what a connection reports, in order: "data:<size>", "finish",
// "cancel", "fail:<domain>:<code>".
class RecordingDelegate : public KSConnectionDelegate {
public:
    // Read without the lock, so set it before the connection starts. The index counts data
    // callbacks from 0.
    std::function<void(KSConnection&, size_t index)> onData;

    void connectionDidReceiveData(KSConnection& connection,
                                  std::span<const uint8_t> data) override {
        size_t index;
        {
            std::lock_guard lock(mutex_);
            events_.push_back("data:" + std::to_string(data.size()));
            bytes_.insert(bytes_.end(), data.begin(), data.end());
            index = dataCount_++;
        }
        // Called after the lock is released, because the hook may call events() or bytes(), which
        // take the same non-recursive mutex.
        if (onData)
            onData(connection, index);
    }
    void connectionDidFinishLoading(KSConnection&) override { end("finish"); }
    void connectionDidCancelLoading(KSConnection&) override { end("cancel"); }
    void connectionDidFailWithError(KSConnection&, const KSError& error) override {
        {
            // Stored before end() sets the flag, so a waiter woken by the failure already finds it
            // in error().
            std::lock_guard lock(mutex_);
            error_ = error;
        }
        end("fail:" + error.domain() + ":" + std::to_string(error.code()));
    }

    bool waitForEnd(double seconds = 10) {
        std::unique_lock lock(mutex_);
        // The predicate also covers an end that came before the wait began; false means the time
        // ran out.
        return cv_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [this] { return ended_; });
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<uint8_t> bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    KSError error() const {
        std::lock_guard lock(mutex_);
        return error_;
    }

private:
    void end(const std::string& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        // Nothing resets this, so with a delegate used for a second load waitForEnd() would return
        // at once.
        ended_ = true;
        cv_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
    std::vector<uint8_t> bytes_;
    size_t dataCount_ = 0;
    KSError error_;
    bool ended_ = false;
};

// Polls until the condition holds or the time is up.
inline bool eventually(const std::function<bool()>& condition, double seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace tervio::test
