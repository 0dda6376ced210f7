#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {

// The counts of one running file transfer, read by a progress screen on
// any thread; cancelling runs the cancellation handler once.
class MCProgress {
public:
    explicit MCProgress(uint64_t total) : total_(total) {}

    uint64_t totalUnitCount() const { return total_; }
    uint64_t completedUnitCount() const { return completed_.load(); }
    void setCompletedUnitCount(uint64_t count) { completed_.store(count); }
    bool isCancelled() const { return cancelled_.load(); }

    void cancel() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_.exchange(true))
                return;
            handler = cancellationHandler_;
        }
        if (handler)
            handler();
    }
    // An empty function removes it. The transport sets its own through
    // setTransportCancellationHandler, which runs after this one.
    void setCancellationHandler(std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        userHandler_ = std::move(handler);
        rebuildLocked();
    }
    void setTransportCancellationHandler(std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        transportHandler_ = std::move(handler);
        rebuildLocked();
    }

private:
    void rebuildLocked() {
        auto user = userHandler_;
        auto transport = transportHandler_;
        cancellationHandler_ = [user, transport] {
            if (user)
                user();
            if (transport)
                transport();
        };
    }

    const uint64_t total_;
    std::atomic<uint64_t> completed_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::function<void()> userHandler_;
    std::function<void()> transportHandler_;
    std::function<void()> cancellationHandler_;
};

} // namespace platform
