#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/core/HTTPResponse.h"

class HTTPConnection;

// An answer made off the share's connection queue. All connections of a
// share answer on that one serial queue, so a request that reads thousands
// of items or waits for a tile server would hold every other browser
// request back; this response runs its work on a global queue instead and
// holds its header back until the work has answered.
//
// The work gets a flag that is raised once the connection is gone, so long
// work can stop early; what it answers then is dropped.
class TRWebShareDeferredResponse : public HTTPResponse,
                                   public std::enable_shared_from_this<TRWebShareDeferredResponse> {
public:
    struct Answer {
        platform::Bytes body;
        std::string contentType;
        int64_t status = 200;
    };
    // Nil answers 404 with an empty body.
    using Work = std::function<std::optional<Answer>(const std::atomic<bool>& abandoned)>;

    // Starts the work at once.
    static std::shared_ptr<TRWebShareDeferredResponse>
    responseForConnectionWork(const std::shared_ptr<HTTPConnection>& connection, Work work);
    static Answer answerOfText(const std::string& text, const std::string& contentType);

    uint64_t contentLength() override;
    uint64_t offset() override;
    void setOffset(uint64_t offset) override;
    platform::Bytes readDataOfLength(uint64_t length) override;
    bool isDone() override;
    bool delayResponseHeaders() override;
    int64_t status() override;
    HTTPHeaderFields httpHeaders() override;
    void connectionDidClose() override;

    // Made through the factory; public for std::make_shared.
    explicit TRWebShareDeferredResponse(const std::shared_ptr<HTTPConnection>& connection);

private:
    void finishWithAnswer(std::optional<Answer> answer);

    mutable std::mutex mutex_;
    std::weak_ptr<HTTPConnection> connection_;
    std::optional<Answer> answer_;
    bool answered_ = false;
    // The connection asked for the header before the answer was there: it
    // is told once the answer is in.
    bool headerAsked_ = false;
    uint64_t offset_ = 0;
    std::atomic<bool> abandoned_{false};
};
