#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/net/KSAbstractConnection.h"
#include "foundation/net/URLSession.h"

// One URL fetched through a URL session; the whole body is handed out in one
// piece when the transfer ends. Runs once asynchronously (the end of the run
// drops the session): start a clone to fetch again. The session's callbacks
// run on the caller's queue when one was given, else on a queue of the
// session's own; `synchronousData` must not be called from that queue.
class KSURLConnection : public KSAbstractConnection {
public:
    // An empty URL is logged and leaves the connection without request and
    // session. The time-out is how long the transfer may stall, in seconds.
    KSURLConnection(const std::string& url, double timeout,
                    const std::shared_ptr<KSConnectionDelegate>& delegate,
                    std::shared_ptr<platform::OperationQueue> delegateQueue);
    static std::shared_ptr<KSURLConnection>
    connectionWithURLTimeoutDelegate(const std::string& url, double timeout,
                                     const std::shared_ptr<KSConnectionDelegate>& delegate);
    ~KSURLConnection() override;

    // The last response; empty before one came.
    net::URLResponseRef response() const;
    std::optional<std::string> suggestedFileName() const;

    void start() override;
    std::shared_ptr<const platform::Bytes> synchronousData(KSError* error) override;
    std::shared_ptr<KSConnection> cloneConnect() override;

protected:
    bool prepareToStart() override;
    void willCancel() override;
    void didEndAsynchronously() override;

private:
    std::shared_ptr<net::URLSession> currentSession() const;
    // Invalidates and cancels the session it replaces.
    void setCurrentSession(std::shared_ptr<net::URLSession> session);
    void setResponse(net::URLResponseRef response);

    mutable std::mutex urlMutex_;
    std::shared_ptr<net::URLSession> _currentSession;
    std::optional<net::URLRequest> _URLRequest;
    net::URLResponseRef _response;
};
