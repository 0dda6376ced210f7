/*
 * Serves requests like an ordinary connection while noting each hook in a shared HookRecord. The
 * factory from classWithRecord gives the same record to every connection it makes, so the events
 * of a whole server land in one list. Each hook except die opens a Scope, which detects overlap
 * and logs the event before the hook's own work. A test can read the record through snapshot, has
 * or waitFor while the server is still running.
 */
#pragma once

// A connection that records every hook it is asked, for the tests of the
// request life cycle. It supports every method, refuses paths starting with
// "/conflict" as conflicting, and answers "ok" with the body length.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "http/core/HTTPConnection.h"
#include "http/core/HTTPServer.h"
#include "http/core/responses/HTTPDataResponse.h"
#include "platform/Format.h"

namespace httptest {

struct HookRecord {
    // Guards the vectors and the body; the counters and flags below are atomic and need no lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<uint64_t> preparedSizes;
    std::vector<size_t> pieceSizes;
    std::string body;
    // Hooks running right now, across all connections; more than one at a
    // time means they overlapped.
    std::atomic<int> active{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> requests{0};

    void add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    bool has(const std::string& event) {
        std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    bool waitFor(const std::string& event, double seconds = 10) {
        std::unique_lock lock(mutex);
        // The condition is checked before waiting, so an event that was already logged returns
        // true at once. A timeout gives false, and the text must match in full.
        return changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
};

class RecordingConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;

    static HTTPConnectionClass classWithRecord(std::shared_ptr<HookRecord> record) {
        return [record](std::shared_ptr<platform::AsyncSocket> socket,
                        std::shared_ptr<HTTPConfig> config) {
            auto c = HTTPConnection::create<RecordingConnection>(std::move(socket),
                                                                 std::move(config));
            // Set before the connection is handed out, because the hooks use record_ without
            // checking it for null.
            static_cast<RecordingConnection&>(*c).record_ = record;
            return c;
        };
    }

    bool conflictForMethodAtPath(const std::string& method, const std::string& path) override {
        Scope s(*this, "conflict " + method + " " + path);
        // Drops bytes counted for an earlier request whose response hook never ran.
        received_ = 0; // the first hook of every request
        return path.rfind("/conflict", 0) == 0;
    }
    bool expectsRequestBodyFromMethodAtPath(const std::string& method,
                                            const std::string& path) override {
        Scope s(*this, "expects " + method);
        return HTTPConnection::expectsRequestBodyFromMethodAtPath(method, path);
    }
    bool supportsMethodAtPath(const std::string& method, const std::string&) override {
        Scope s(*this, "supports " + method);
        return true;
    }
    void prepareForBodyWithSize(uint64_t size) override {
        Scope s(*this, "prepare");
        // The Scope has to come first: its constructor takes and releases this same mutex, which
        // is not recursive, so locking before it would deadlock.
        std::lock_guard lock(record_->mutex);
        record_->preparedSizes.push_back(size);
    }
    void processBodyData(const platform::Bytes& data) override {
        // The empty name keeps body pieces out of the event list, since their number depends on
        // how the data arrives; pieceSizes holds them instead.
        Scope s(*this, "");
        std::lock_guard lock(record_->mutex);
        record_->pieceSizes.push_back(data.size());
        record_->body.append(data.begin(), data.end());
        received_ += data.size();
    }
    void finishBody() override { Scope s(*this, "finishBody"); }
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override {
        Scope s(*this, "response " + method + " " + path);
        record_->requests++;
        // Five body bytes give "ok 5", and a request without a body gives "ok 0".
        std::string text = KSFormat("ok %llu", received_);
        received_ = 0;
        return HTTPDataResponse::initWithData(platform::Bytes(text.begin(), text.end()));
    }
    void die() override {
        record_->add("die");
        HTTPConnection::die();
    }

private:
    // Records the hook and notes whether another hook of the server was
    // running at the same moment.
    struct Scope {
        RecordingConnection& c;
        Scope(RecordingConnection& connection, const std::string& event) : c(connection) {
            // fetch_add returns the count before this hook, so anything but 0 means another one is
            // still inside. The overlapped flag is not cleared again.
            if (c.record_->active.fetch_add(1) != 0)
                c.record_->overlapped = true;
            if (!event.empty())
                c.record_->add(event);
        }
        ~Scope() { c.record_->active.fetch_sub(1); }
    };

    std::shared_ptr<HookRecord> record_;
    unsigned long long received_ = 0;
};

} // namespace httptest
