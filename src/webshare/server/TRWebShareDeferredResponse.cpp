/*
 * Runs work on a global queue and plays its answer back to the connection as an ordinary response.
 * The factory starts the work; meanwhile the connection asks delayResponseHeaders, and
 * finishWithAnswer wakes it if it had to wait. Worker and connection share the answer, its flags
 * and the offset under mutex_, and the atomic abandoned_ outside it.
 */
#include "webshare/server/TRWebShareDeferredResponse.h"

#include <algorithm>

#include "http/core/HTTPConfig.h"
#include "http/core/HTTPConnection.h"
#include "platform/Dispatch.h"
#include "webshare/server/TRWebShareServer.h"

std::shared_ptr<TRWebShareDeferredResponse> TRWebShareDeferredResponse::responseForConnectionWork(
    const std::shared_ptr<HTTPConnection>& connection, Work work) {
    auto response = std::make_shared<TRWebShareDeferredResponse>(connection);
    std::weak_ptr<TRWebShareDeferredResponse> weak = response;
    std::shared_ptr<TRWebShareServer> server =
        connection && connection->config()
            ? std::dynamic_pointer_cast<TRWebShareServer>(connection->config()->server())
            : nullptr;
    // Counted before the work is queued, so the server cannot see an end ahead of its start.
    if (server)
        server->deferredWorkDidStart();
    // The server is not kept alive by its answers.
    std::weak_ptr<TRWebShareServer> weakServer = server;
    platform::DispatchQueue::global()->async([weak, weakServer, work = std::move(work)] {
        // A response already dropped or abandoned skips its work altogether; the end is still
        // counted below while the server lives.
        if (auto self = weak.lock(); self && !self->abandoned_.load()) {
            std::optional<Answer> answer = work(self->abandoned_);
            self->finishWithAnswer(std::move(answer));
        }
        if (auto strongServer = weakServer.lock())
            strongServer->deferredWorkDidEnd();
    });
    return response;
}

TRWebShareDeferredResponse::Answer
TRWebShareDeferredResponse::answerOfText(const std::string& text, const std::string& contentType) {
    return Answer{platform::Bytes(text.begin(), text.end()), contentType, 200};
}

TRWebShareDeferredResponse::TRWebShareDeferredResponse(
    const std::shared_ptr<HTTPConnection>& connection)
    : connection_(connection) {}

void TRWebShareDeferredResponse::finishWithAnswer(std::optional<Answer> answer) {
    bool notify = false;
    {
        // Storing the answer and reading headerAsked_ under one lock means that either
        // delayResponseHeaders finds the answer or its flag is seen here, so no wake-up is lost.
        std::lock_guard lock(mutex_);
        answer_ = answer ? std::move(answer) : Answer{{}, {}, 404};
        answered_ = true;
        notify = headerAsked_;
    }
    if (!notify || abandoned_.load())
        return;
    // Called with the lock released: the connection may read this response from inside the call,
    // and the mutex is not recursive.
    if (auto connection = connection_.lock())
        connection->responseHasAvailableData(this);
}

uint64_t TRWebShareDeferredResponse::contentLength() {
    std::lock_guard lock(mutex_);
    return answer_ ? answer_->body.size() : 0;
}

uint64_t TRWebShareDeferredResponse::offset() {
    std::lock_guard lock(mutex_);
    return offset_;
}

void TRWebShareDeferredResponse::setOffset(uint64_t offset) {
    std::lock_guard lock(mutex_);
    offset_ = offset;
}

platform::Bytes TRWebShareDeferredResponse::readDataOfLength(uint64_t length) {
    std::lock_guard lock(mutex_);
    if (!answer_ || offset_ >= answer_->body.size())
        return {};
    // With 10 bytes of body and the offset at 8, asking for 4 gives the last 2.
    uint64_t count = std::min<uint64_t>(length, answer_->body.size() - offset_);
    auto start = answer_->body.begin() + std::ptrdiff_t(offset_);
    platform::Bytes data(start, start + std::ptrdiff_t(count));
    offset_ += count;
    return data;
}

bool TRWebShareDeferredResponse::isDone() {
    std::lock_guard lock(mutex_);
    // Before the answer is in, the body counts as 0 bytes, so the offset alone would call the
    // response finished.
    return answered_ && offset_ >= (answer_ ? answer_->body.size() : 0);
}

bool TRWebShareDeferredResponse::delayResponseHeaders() {
    std::lock_guard lock(mutex_);
    if (answered_)
        return false;
    headerAsked_ = true;
    return true;
}

int64_t TRWebShareDeferredResponse::status() {
    std::lock_guard lock(mutex_);
    return answer_ ? answer_->status : 200;
}

HTTPHeaderFields TRWebShareDeferredResponse::httpHeaders() {
    std::lock_guard lock(mutex_);
    if (!answer_ || answer_->contentType.empty())
        return {};
    return {{"Content-Type", answer_->contentType}};
}

void TRWebShareDeferredResponse::connectionDidClose() {
    abandoned_.store(true);
}
