#pragma once

// What the geo-query tests share: a loopback server that replays answers
// and logs every request, the service addresses pointed at it, a proxy
// setting that makes any request to another host fail, and a catcher of
// completions with bounded waits.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "foundation/net/HTTPTestSocket.h"
#include "foundation/net/LocalHTTPServer.h"
#include "location/directions/TRGeoQuery.h"
#include "location/query/TRGeoQueryEndpoints.h"
#include "platform/Device.h"
#include "store/settings/TRSettingsDAO.h"

namespace tervio::test {

// While it lives, every HTTP(S) request of the process goes through a
// proxy on a closed loopback port, except those to 127.0.0.1: a request
// that tries another host fails at once instead of leaving the machine.
class LoopbackOnlyNetwork {
public:
    LoopbackOnlyNetwork() {
        int port = 0;
        int listener = net_test::listenOnLoopback(&port);
        ::close(listener);
        std::string proxy = "http://127.0.0.1:" + std::to_string(port);
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "all_proxy", "no_proxy", "NO_PROXY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
            ::setenv(name, proxy.c_str(), 1);
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
    ~LoopbackOnlyNetwork() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    LoopbackOnlyNetwork(const LoopbackOnlyNetwork&) = delete;
    LoopbackOnlyNetwork& operator=(const LoopbackOnlyNetwork&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Answers by the request's path (the part before "?"); a path not in the
// table gets a 404. Every request is logged by the server.
class ReplayServer {
public:
    using Answerer = std::function<HTTPAnswer(const HTTPRequest&)>;

    ReplayServer() : server_([this](const HTTPRequest& request) { return answer(request); }) {}

    void replay(const std::string& path, HTTPAnswer answer) {
        std::lock_guard lock(mutex_);
        answerers_[path] = [answer](const HTTPRequest&) { return answer; };
    }
    void replayBody(const std::string& path, const std::string& body) {
        HTTPAnswer answer;
        answer.body = body;
        replay(path, answer);
    }
    void replayWith(const std::string& path, Answerer answerer) {
        std::lock_guard lock(mutex_);
        answerers_[path] = std::move(answerer);
    }
    // "http://127.0.0.1:<port>"
    std::string base() const { return server_.url(""); }
    std::vector<std::string> requestTargets() const {
        std::vector<std::string> targets;
        for (const auto& request : server_.requests())
            targets.push_back(request.path);
        return targets;
    }
    // Points every service address at this server.
    void becomeEveryService() const {
        TRGeoQueryEndpoints endpoints;
        endpoints.googleAPIPrefix = base();
        endpoints.googlePlaceSearchBase = base();
        endpoints.proxyBase = base();
        endpoints.autoNavBase = base();
        TRGeoQuerySetEndpoints(endpoints);
    }

private:
    HTTPAnswer answer(const HTTPRequest& request) {
        std::string path = request.path.substr(0, request.path.find('?'));
        Answerer answerer;
        {
            std::lock_guard lock(mutex_);
            auto it = answerers_.find(path);
            if (it != answerers_.end())
                answerer = it->second;
        }
        if (!answerer) {
            HTTPAnswer missing;
            missing.status = 404;
            return missing;
        }
        return answerer(request);
    }

    std::mutex mutex_;
    std::map<std::string, Answerer> answerers_;
    LocalHTTPServer server_; // last: it starts after the table and stops first
};

// Catches the completions of a back end; waits are bounded.
template <typename Results> class CompletionCatcher {
public:
    struct Call {
        std::optional<Results> results;
        TRGeoQueryStatus status = -1;
        KSError error;
    };

    auto handler() {
        return
            [this](std::optional<Results> results, TRGeoQueryStatus status, const KSError& error) {
                // Notified under the lock: the waiter may destroy the catcher
                // as soon as it sees the call.
                std::lock_guard lock(mutex_);
                calls_.push_back({std::move(results), status, error});
                changed_.notify_all();
            };
    }
    // The first call, waiting at most `seconds`; nothing when none came.
    std::optional<Call> wait(double seconds = 20) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return !calls_.empty(); }))
            return std::nullopt;
        return calls_.front();
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
};

using PlacesCatcher = CompletionCatcher<TRGeoQueryPlacemarks>;
using RoutesCatcher = CompletionCatcher<TRGeoQueryRoutes>;

inline TRGeoQueryDirectionConditionRef conditionAt(double latitude, double longitude,
                                                   TRCoordinateType type = TRCoordinateTypeReal) {
    return TRGeoQueryDirectionCondition::conditionOfCoordinate({{latitude, longitude}, type});
}

inline TRGeoQueryDirectionConditionRef conditionOf(const std::string& text) {
    return TRGeoQueryDirectionCondition::conditionOfText(text);
}

} // namespace tervio::test
