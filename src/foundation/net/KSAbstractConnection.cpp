/*
 * Takes a connection through ready, running, ending and ended, and brings data and the final
 * report to its delegate. beginAsynchronousStart retains connection and delegate and prepares the
 * run; setting the running status is left to the subclass, and data, finish, error or cancel
 * reports follow. Finish and error reports must win an atomic exchange to "ending" before they
 * call the delegate, so only one of them gets through. The mutex guards the delegate references
 * and the error, and is not held during delegate calls.
 */
#include "foundation/net/KSAbstractConnection.h"

#include "platform/Format.h"

KSError KSConnectionError(int64_t code) {
    return KSError(KSConnectionErrorDomain, code, platform::Dictionary());
}

KSAbstractConnection::KSAbstractConnection() : KSAbstractConnection(nullptr, nullptr) {}

KSAbstractConnection::KSAbstractConnection(const std::shared_ptr<KSConnectionDelegate>& delegate,
                                           std::shared_ptr<platform::OperationQueue> delegateQueue)
    : KSAbstractConnection("KSAbstractConnection", delegate, std::move(delegateQueue)) {}

KSAbstractConnection::KSAbstractConnection(const char* className,
                                           const std::shared_ptr<KSConnectionDelegate>& delegate,
                                           std::shared_ptr<platform::OperationQueue> delegateQueue)
    : delegateQueue_(std::move(delegateQueue)) {
    // The flag set here makes queueForClone answer null, so that a clone does not share this
    // private queue.
    if (!delegateQueue_) {
        delegateQueue_ =
            platform::OperationQueue::create(KSFormat("com.kesora.queue.%@", className));
        isUsingOwnDelegateQueue_ = true;
    }
    setDelegate(delegate);
}

KSAbstractConnection::~KSAbstractConnection() = default;

bool KSAbstractConnection::isBusy() const {
    int32_t s = status_.load();
    return s == KSConnectionStatusRunning || s == KSConnectionStatusEnding;
}

// The base class loads nothing and leaves the error untouched.
std::shared_ptr<const platform::Bytes> KSAbstractConnection::synchronousData(KSError* error) {
    (void)error;
    return nullptr;
}

std::shared_ptr<KSConnectionDelegate> KSAbstractConnection::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void KSAbstractConnection::setDelegate(const std::shared_ptr<KSConnectionDelegate>& delegate) {
    // Declared before the lock, so it is destroyed after it: a delegate whose destructor calls
    // back into this connection then finds the mutex free.
    std::shared_ptr<KSConnectionDelegate> released; // let go outside the lock
    std::lock_guard lock(mutex_);
    auto current = delegate_.lock();
    if (delegate && current == delegate)
        return;
    // During a run the strong reference has to follow the weak one, or the new delegate could die
    // before the final report.
    if (isRetainedInProgress_) {
        released = std::move(retainedDelegate_);
        retainedDelegate_ = delegate;
    }
    delegate_ = delegate;
    hasDelegate_.store(delegate != nullptr);
}

KSError KSAbstractConnection::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

void KSAbstractConnection::setError(KSError error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::shared_ptr<platform::OperationQueue> KSAbstractConnection::queueForClone() const {
    return isUsingOwnDelegateQueue_ ? nullptr : delegateQueue_;
}

bool KSAbstractConnection::cancel() {
    // Only a running connection can be cancelled; a ready, ending or ended one answers false.
    if (status_.load() != KSConnectionStatusRunning || forceCancel_.load())
        return false;
    handleAsynchronousCancelInDispatch(true);
    return true;
}

bool KSAbstractConnection::prepareToStart() {
    if (isBusy()) {
        setError(KSConnectionError(KSConnectionErrorBusy));
        return false;
    }
    // Clears what the last run left, above all the forced cancel, which would otherwise silence
    // each report of the new run.
    status_.store(KSConnectionStatusReady);
    forceCancel_.store(false);
    setError(KSError());
    receivedContentLength_.store(0);
    return true;
}

void KSAbstractConnection::resetEndedStatus() {
    // The exchange touches only "ended", so a run in progress keeps its status.
    int32_t ended = KSConnectionStatusEnded;
    status_.compare_exchange_strong(ended, KSConnectionStatusReady);
}

bool KSAbstractConnection::beginAsynchronousStart() {
    // Retaining comes first so that connection and delegate are still there when a queued failure
    // report runs. The reset precedes the preparation because an error report is dropped while the
    // status is "ended".
    willStartAsynchronously();
    resetEndedStatus();
    if (!prepareToStart()) {
        handleAsynchronousErrorInDispatch(true);
        return false;
    }
    return true;
}

void KSAbstractConnection::willStartAsynchronously() {
    auto self = shared_from_this();
    std::lock_guard lock(mutex_);
    isRetainedInProgress_ = true;
    retainedSelf_ = std::move(self);
    retainedDelegate_ = delegate_.lock();
}

void KSAbstractConnection::didEndAsynchronously() {
    std::shared_ptr<KSAbstractConnection> self;
    std::shared_ptr<KSConnectionDelegate> delegate;
    std::lock_guard lock(mutex_);
    isRetainedInProgress_ = false;
    self = std::move(retainedSelf_);
    delegate = std::move(retainedDelegate_);
    delegate_.reset();
    // Both references die after the lock is released; the caller holds a
    // reference of its own, so this object outlives the call.
}

void KSAbstractConnection::handleAsynchronousReceiveDataDispatch(std::span<const uint8_t> data,
                                                                 std::shared_ptr<const void> owner,
                                                                 bool dispatch) {
    if (status_.load() != KSConnectionStatusRunning || forceCancel_.load())
        return;
    // Bytes are counted on arrival, before delivery and even without a delegate.
    receivedContentLength_.fetch_add(int64_t(data.size()));
    if (!hasDelegate_)
        return;
    auto self = shared_from_this();
    auto deliver = [self, data] {
        // Checked again because a cancel may come between queuing and running.
        if (self->status_.load() != KSConnectionStatusRunning || self->forceCancel_.load())
            return;
        if (auto delegate = self->delegate())
            delegate->connectionDidReceiveData(*self, data);
    };
    if (!dispatch) {
        deliver();
        return;
    }
    // The lambda holds owner only to keep the bytes behind the span valid until the delivery has
    // run.
    delegateQueue_->addOperationWithBlock([deliver, owner = std::move(owner)] { deliver(); });
}

// Moves a running connection to "ending"; false when a cancel or another
// report got there first.
bool KSAbstractConnection::beginEnding() {
    if (forceCancel_.load())
        return false;
    int32_t running = KSConnectionStatusRunning;
    return status_.compare_exchange_strong(running, KSConnectionStatusEnding);
}

void KSAbstractConnection::endReported() {
    // References are dropped while the status is still "ending", when prepareToStart refuses a new
    // run. In the other order, a restart could lose the references it had just taken.
    didEndAsynchronously();
    status_.store(KSConnectionStatusEnded);
}

void KSAbstractConnection::handleAsynchronousFinishInDispatch(bool dispatch) {
    if (status_.load() != KSConnectionStatusRunning || forceCancel_.load())
        return;
    // Keeps the object alive through endReported, which drops the connection's reference to
    // itself.
    auto self = shared_from_this();
    if (!hasDelegate_) {
        if (beginEnding())
            endReported();
        return;
    }
    auto report = [self] {
        // The status changes when the report runs, not when it is queued. Data queued earlier
        // still finds "running" and is delivered before the finish.
        if (!self->beginEnding())
            return;
        if (auto delegate = self->delegate())
            delegate->connectionDidFinishLoading(*self);
        self->endReported();
    };
    if (dispatch)
        delegateQueue_->addOperationWithBlock(report);
    else
        report();
}

void KSAbstractConnection::handleAsynchronousErrorInDispatch(bool dispatch) {
    int32_t status = status_.load();
    // The error must be set before this call, otherwise nothing is reported. "Ready" is accepted
    // as well, so a failed preparation can be reported.
    if (!error() || forceCancel_.load() ||
        (status != KSConnectionStatusReady && status != KSConnectionStatusRunning))
        return;
    auto self = shared_from_this();
    auto begin = [self] {
        if (self->forceCancel_.load())
            return false;
        int32_t s = self->status_.load();
        // A failed exchange reloads s, so the loop goes on from ready to running or after a
        // spurious failure, and gives up once another report has begun the ending.
        while (s == KSConnectionStatusReady || s == KSConnectionStatusRunning) {
            if (self->status_.compare_exchange_weak(s, KSConnectionStatusEnding))
                return true;
        }
        return false;
    };
    if (!hasDelegate_) {
        if (begin())
            endReported();
        return;
    }
    auto report = [self, begin] {
        if (!begin())
            return;
        if (auto delegate = self->delegate())
            delegate->connectionDidFailWithError(*self, self->error());
        self->endReported();
    };
    if (dispatch)
        delegateQueue_->addOperationWithBlock(report);
    else
        report();
}

void KSAbstractConnection::handleAsynchronousCancelInDispatch(bool dispatch) {
    if (forceCancel_.load() || status_.load() != KSConnectionStatusRunning)
        return;
    auto self = shared_from_this();
    willCancel();
    // The exchange lets one caller through when two cancel at once; willCancel has run before it,
    // so a hook may be called by both.
    if (forceCancel_.exchange(true))
        return;
    status_.store(KSConnectionStatusEnding);
    // Drops waiting deliveries before the cancel report is queued; in the other order the report
    // itself would be cancelled.
    delegateQueue_->cancelAllOperations();
    if (!hasDelegate_) {
        endReported();
        return;
    }
    // Needs no beginEnding, since the status is already "ending" and the forced cancel stops
    // finish and error reports that have not begun.
    auto report = [self] {
        if (auto delegate = self->delegate())
            delegate->connectionDidCancelLoading(*self);
        self->endReported();
    };
    if (dispatch)
        delegateQueue_->addOperationWithBlock(report);
    else
        report();
}
