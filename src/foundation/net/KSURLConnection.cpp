/*
 * Fetches one URL through a URL session and turns the outcome into the status, error and data
 * reports of KSAbstractConnection. The constructor builds request and session, prepareToStart()
 * checks that both exist, and then start() passes the result on from the session's completion
 * handler, while synchronousData() blocks for it. The response and session pointers are shared
 * between threads under urlMutex_, since the handler runs on the session's queue. Once an
 * asynchronous run has ended the session is gone, and prepareToStart() refuses another run.
 */
#include "foundation/net/KSURLConnection.h"

#include <future>

#include "foundation/log/KSFileLog.h"

KSURLConnection::KSURLConnection(const std::string& url, double timeout,
                                 const std::shared_ptr<KSConnectionDelegate>& delegate,
                                 std::shared_ptr<platform::OperationQueue> delegateQueue)
    : KSAbstractConnection("KSURLConnection", delegate, delegateQueue) {
    // Construction cannot fail outright: request and session stay empty here, and prepareToStart()
    // later turns that into a KSConnectionErrorNoSource error.
    if (url.empty()) {
        KSLogError("initWithURL with a nil URL");
        return;
    }
    _URLRequest = net::URLRequest(url, net::URLRequestCachePolicy::UseProtocolCachePolicy, timeout);
    net::URLSessionConfiguration configuration =
        net::URLSessionConfiguration::defaultSessionConfiguration();
    configuration.requestCachePolicy = net::URLRequestCachePolicy::UseProtocolCachePolicy;
    configuration.timeoutIntervalForRequest = timeout;
    _currentSession =
        net::URLSession::sessionWithConfigurationDelegateQueue(configuration, delegateQueue);
}

std::shared_ptr<KSURLConnection> KSURLConnection::connectionWithURLTimeoutDelegate(
    const std::string& url, double timeout, const std::shared_ptr<KSConnectionDelegate>& delegate) {
    return std::make_shared<KSURLConnection>(url, timeout, delegate, nullptr);
}

// The handler made in start() holds a shared pointer to the connection, so a pending asynchronous
// transfer keeps this destructor from running.
KSURLConnection::~KSURLConnection() {
    if (_currentSession)
        _currentSession->invalidateAndCancel();
}

net::URLResponseRef KSURLConnection::response() const {
    std::lock_guard lock(urlMutex_);
    return _response;
}

std::optional<std::string> KSURLConnection::suggestedFileName() const {
    auto r = response();
    if (!r)
        return std::nullopt;
    return r->suggestedFilename();
}

void KSURLConnection::setResponse(net::URLResponseRef response) {
    std::lock_guard lock(urlMutex_);
    _response = std::move(response);
}

std::shared_ptr<net::URLSession> KSURLConnection::currentSession() const {
    std::lock_guard lock(urlMutex_);
    return _currentSession;
}

// The swap happens under the lock, but the old session is cancelled after it is released, so
// urlMutex_ is not held while that session takes its own locks and cancels its tasks. Setting the
// same session again changes nothing and cancels nothing.
void KSURLConnection::setCurrentSession(std::shared_ptr<net::URLSession> session) {
    std::shared_ptr<net::URLSession> old;
    {
        std::lock_guard lock(urlMutex_);
        if (_currentSession == session)
            return;
        old = std::move(_currentSession);
        _currentSession = std::move(session);
    }
    if (old)
        old->invalidateAndCancel();
}

bool KSURLConnection::prepareToStart() {
    if (!_URLRequest || !currentSession()) {
        setError(KSConnectionError(KSConnectionErrorNoSource));
        return false;
    }
    // Clears the response of an earlier run, so that response() does not show it while the new one
    // is still waiting for an answer.
    setResponse(nullptr);
    return KSAbstractConnection::prepareToStart();
}

void KSURLConnection::start() {
    if (!beginAsynchronousStart())
        return;
    setConnectionStatus(KSConnectionStatusRunning);
    // The handler owns a reference to the connection until the task lets go of its handler after
    // completion.
    auto self = std::static_pointer_cast<KSURLConnection>(shared_from_this());
    auto task = currentSession()->dataTaskWithRequestCompletionHandler(
        *_URLRequest, [self](std::shared_ptr<const platform::Bytes> data,
                             net::URLResponseRef response, const KSError& error) {
            if (self->isForceCancelled())
                return;
            self->setResponse(response);
            // 0 stands for no response at all; a response whose length the server did not announce
            // gives -1 instead.
            self->setExpectedContentLength(response ? response->expectedContentLength() : 0);
            self->setReceivedContentLength(0);
            if (error) {
                self->setError(error);
                self->handleAsynchronousErrorInDispatch(true);
                return;
            }
            if (data)
                self->handleAsynchronousReceiveDataDispatch(*data, data, true);
            // Asked a second time because a cancel may arrive while the data is being handed out,
            // and a finish must not follow it.
            if (!self->isForceCancelled())
                self->handleAsynchronousFinishInDispatch(true);
        });
    if (!task) { // the session was invalidated under us
        setError(KSConnectionError(KSConnectionErrorNoSource));
        handleAsynchronousErrorInDispatch(true);
        return;
    }
    task->resume();
}

// The session object stays in place but is spent: asking it for a task now gives null, which
// start() and synchronousData() both handle.
void KSURLConnection::willCancel() {
    if (auto session = currentSession())
        session->invalidateAndCancel();
}

void KSURLConnection::didEndAsynchronously() {
    setCurrentSession(nullptr);
    KSAbstractConnection::didEndAsynchronously();
}

// Uses the same session and request as start(), but the handler just fills a promise and the
// calling thread waits on its future. The session is not dropped at the end, unlike after an
// asynchronous run.
std::shared_ptr<const platform::Bytes> KSURLConnection::synchronousData(KSError* error) {
    if (!prepareToStart()) {
        setConnectionStatus(KSConnectionStatusEnded);
        KSSetError(error, this->error());
        return nullptr;
    }
    setConnectionStatus(KSConnectionStatusRunning);
    struct Outcome {
        std::shared_ptr<const platform::Bytes> data;
        net::URLResponseRef response;
        KSError error;
    };
    auto done = std::make_shared<std::promise<Outcome>>();
    auto future = done->get_future();
    auto task = currentSession()->dataTaskWithRequestCompletionHandler(
        *_URLRequest, [done](std::shared_ptr<const platform::Bytes> data,
                             net::URLResponseRef response, const KSError& error) {
            done->set_value(Outcome{std::move(data), std::move(response), error});
        });
    Outcome outcome;
    if (task) {
        task->resume();
        try {
            outcome = future.get();
        } catch (const std::future_error&) { // the session's queue dropped the report
            outcome.error =
                KSError(net::URLErrorDomain, net::URLErrorCancelled, platform::Dictionary());
        }
    } else {
        outcome.error = KSConnectionError(KSConnectionErrorNoSource);
    }
    setError(outcome.error);
    setResponse(outcome.response);
    setExpectedContentLength(outcome.response ? outcome.response->expectedContentLength() : 0);
    setConnectionStatus(KSConnectionStatusEnded);
    KSSetError(error, outcome.error);
    // A forced cancel withholds the data even if the transfer itself succeeded. An empty body is
    // no failure: it comes back as a non-null buffer of size 0.
    if (outcome.error || isForceCancelled() || !outcome.data) {
        setReceivedContentLength(0);
        return nullptr;
    }
    setReceivedContentLength(int64_t(outcome.data->size()));
    return outcome.data;
}

std::shared_ptr<KSConnection> KSURLConnection::cloneConnect() {
    if (!_URLRequest) {
        KSLogError("URL Connection can not be cloned without valid URL.");
        return nullptr;
    }
    // The constructor gives the clone a session of its own, so it can run even after this
    // connection has dropped its session.
    return std::make_shared<KSURLConnection>(_URLRequest->url(), _URLRequest->timeoutInterval(),
                                             delegate(), queueForClone());
}
