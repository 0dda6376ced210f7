#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "foundation/net/KSConnection.h"
#include "platform/OperationQueue.h"

// The life cycle shared by every connection: the delivery queue, the
// delegate and the reports of data, end, failure and cancel. Subclasses
// override start, synchronousData, cloneConnect and the preparation and
// cancel hooks.
//
// Without a queue of the caller's, the connection makes its own serial queue
// named "com.kesora.queue.<class name>", so delegate calls run one at a time
// in the order queued. A queue given by the caller should run one operation
// at a time too, or the end can overtake data deliveries.
//
// While an asynchronous run is in progress the connection keeps itself and
// its delegate alive; the end of the run lets both go and forgets the
// delegate.
class KSAbstractConnection : public KSConnection,
                             public std::enable_shared_from_this<KSAbstractConnection> {
public:
    KSAbstractConnection();
    KSAbstractConnection(const std::shared_ptr<KSConnectionDelegate>& delegate,
                         std::shared_ptr<platform::OperationQueue> delegateQueue);
    ~KSAbstractConnection() override;

    // When running and not cancelled yet: no further delivery reaches the
    // delegate, which is told of the cancel; answers true. Otherwise false.
    bool cancel() override;
    // Running or reporting its end.
    bool isBusy() const override;

    void start() override {}
    int32_t connectionStatus() const override { return status_.load(); }
    std::shared_ptr<const platform::Bytes> synchronousData(KSError* error) override;
    std::shared_ptr<KSConnectionDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<KSConnectionDelegate>& delegate) override;
    std::shared_ptr<KSConnection> cloneConnect() override { return nullptr; }
    int64_t expectedContentLength() const override { return expectedContentLength_.load(); }
    int64_t receivedContentLength() const override { return receivedContentLength_.load(); }

    KSError error() const;
    void setError(KSError error);
    const std::shared_ptr<platform::OperationQueue>& delegateQueue() const {
        return delegateQueue_;
    }

protected:
    // For subclasses: the class name names the connection's own queue.
    KSAbstractConnection(const char* className,
                         const std::shared_ptr<KSConnectionDelegate>& delegate,
                         std::shared_ptr<platform::OperationQueue> delegateQueue);

    // Prepares a run: fails with KSConnectionErrorBusy while busy; otherwise
    // status ready, no forced cancel, no error, nothing received.
    virtual bool prepareToStart();
    virtual void willCancel() {}
    virtual void didEndAsynchronously();
    void willStartAsynchronously();
    // The common opening of an asynchronous start: keeps the connection
    // alive, resets an ended run and prepares; a failure is reported to the
    // delegate and answers false.
    bool beginAsynchronousStart();

    // The reports. With dispatch the delegate call is queued on the delivery
    // queue; without, it is made at once on the calling thread. Received
    // bytes must stay valid until a queued delivery has run: `owner` keeps
    // them alive.
    void handleAsynchronousReceiveDataDispatch(std::span<const uint8_t> data,
                                               std::shared_ptr<const void> owner, bool dispatch);
    void handleAsynchronousFinishInDispatch(bool dispatch);
    void handleAsynchronousErrorInDispatch(bool dispatch);
    void handleAsynchronousCancelInDispatch(bool dispatch);

    // A connection whose earlier run has ended goes back to ready before a
    // new start, so a failing restart is reported (and lets go of itself)
    // like a first start.
    void resetEndedStatus();

    void setConnectionStatus(int32_t status) { status_.store(status); }
    void setExpectedContentLength(int64_t length) { expectedContentLength_.store(length); }
    void setReceivedContentLength(int64_t length) { receivedContentLength_.store(length); }
    bool isForceCancelled() const { return forceCancel_.load(); }
    bool isUsingOwnDelegateQueue() const { return isUsingOwnDelegateQueue_; }
    // The queue a clone is given: the caller's queue, or none when this
    // connection made its own (a clone makes its own too).
    std::shared_ptr<platform::OperationQueue> queueForClone() const;

private:
    bool beginEnding();
    void endReported();

    std::shared_ptr<platform::OperationQueue> delegateQueue_;
    mutable std::mutex mutex_;
    std::weak_ptr<KSConnectionDelegate> delegate_;
    std::atomic<bool> hasDelegate_{false};
    std::atomic<int64_t> expectedContentLength_{0};
    std::atomic<int64_t> receivedContentLength_{0};
    std::atomic<int32_t> status_{KSConnectionStatusReady};
    std::atomic<bool> forceCancel_{false};
    KSError error_;
    bool isRetainedInProgress_ = false;
    std::shared_ptr<KSAbstractConnection> retainedSelf_;
    std::shared_ptr<KSConnectionDelegate> retainedDelegate_;
    bool isUsingOwnDelegateQueue_ = false;
};

// An error of the connections' own domain.
KSError KSConnectionError(int64_t code);
