/*
 * Checks how reachability flags become status numbers, how observers start and stop the watching
 * behind an instance, and some helpers for URL responses, requests and service addresses. Most
 * reachability tests hand an instance a fed source, so flags set in the test pass through the rule
 * under test without depending on the real network. The class-level functions read two shared
 * instances; tests that need fixed answers from them swap in fed sources and put Linux sources
 * back when they end. Notifications go through the main queue, so a test must drain it before
 * looking at an observer.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>

#include "foundation/net/KSNetExtensions.h"
#include "foundation/net/KSNetworkReachability.h"
#include "platform/Dispatch.h"

namespace {

// Flags fed by the test; counts how often watching started and stopped.
class FedSource : public KSReachabilityFlagsSource {
public:
    explicit FedSource(uint32_t flags, bool readable = true) : flags_(flags), readable_(readable) {}
    // The flags are written even when the source reports failure. The unreadable instance below
    // depends on this: its flags look valid and only the result says not to use them.
    bool getFlags(uint32_t* flags) override {
        *flags = flags_;
        return readable_;
    }
    bool startWatching(std::function<void()> onChange) override {
        ++starts;
        onChange_ = std::move(onChange);
        return true;
    }
    void stopWatching() override {
        ++stops;
        // With the callback dropped, a later change() only stores its flags.
        onChange_ = nullptr;
    }
    // Stores the flags before calling back, so a callback that reads the source at once gets the
    // new value.
    void change(uint32_t flags) {
        flags_ = flags;
        if (onChange_)
            onChange_();
    }
    // Atomic because a test writes it from a second thread, while readers may be on another one.
    std::atomic<uint32_t> flags_;
    bool readable_;
    int starts = 0, stops = 0;
    std::function<void()> onChange_;
};

class StatusObserver : public KSNetworkReachabilityObserver {
public:
    void networkReachabilityStatusChanged(int32_t status) override { statuses.push_back(status); }
    std::vector<int32_t> statuses;
};

// Puts fed sources under both shared instances for one test.
class SharedSources {
public:
    SharedSources(uint32_t internetFlags, uint32_t localFlags)
        : internet(std::make_shared<FedSource>(internetFlags)),
          local(std::make_shared<FedSource>(localFlags)) {
        KSNetworkReachability::internetReachability()->setFlagsSource(internet);
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(local);
    }
    ~SharedSources() {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        KSNetworkReachability::internetReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(any));
        sockaddr_in link{};
        link.sin_family = AF_INET;
        link.sin_addr.s_addr = inet_addr("169.254.0.0");
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(link));
    }
    std::shared_ptr<FedSource> internet, local;
};

constexpr uint32_t R = KSReachabilityFlagReachable, CR = KSReachabilityFlagConnectionRequired,
                   CT = KSReachabilityFlagConnectionOnTraffic,
                   IR = KSReachabilityFlagInterventionRequired,
                   CD = KSReachabilityFlagConnectionOnDemand, D = KSReachabilityFlagIsDirect,
                   W = KSReachabilityFlagIsWWAN;

} // namespace

TEST(KSNetworkReachability, FlagRules) {
    struct Case {
        uint32_t flags;
        int32_t network;
        int32_t localWiFi;
    };
    // Each row holds the flags, the network status and the local link status. In the network
    // column R alone gives 1, and CR turns that into 0 unless CT or CD is set without IR: R | CR |
    // CT is 1, with IR added it is 0. W matters only beside CR, so R | W is 1 but R | CR | W is 2.
    // The local column needs both R and D and ignores CR, hence 0 and 1 in the last row.
    std::vector<Case> cases = {
        {0, 0, 0},           {R, 1, 0},           {R | CR, 0, 0},
        {R | CR | CT, 1, 0}, {R | CR | CD, 1, 0}, {R | CR | CT | IR, 0, 0},
        {R | CR | W, 2, 0},  {R | W, 1, 0},       {R | CR | CT | IR | W, 2, 0},
        {W, 0, 0},           {R | D, 1, 1},       {D, 0, 0},
        {R | CR | D, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(KSNetworkReachability::networkStatusForFlags(c.flags), c.network);
        EXPECT_EQ(KSNetworkReachability::localWiFiStatusForFlags(c.flags), c.localWiFi);
    }
}

// The second constructor argument picks the rule: the same R | D | CR reads 0 as a network and 1
// as a local link. A source that cannot be read counts as no flags at all, otherwise its CR would
// make connectionRequired() true.
TEST(KSNetworkReachability, InstancesReadTheirFlagsByTheirRule) {
    KSNetworkReachability network(std::make_shared<FedSource>(R | D | CR), false);
    KSNetworkReachability local(std::make_shared<FedSource>(R | D | CR), true);
    EXPECT_EQ(network.currentReachabilityStatus(), 0);
    EXPECT_EQ(local.currentReachabilityStatus(), 1);
    EXPECT_TRUE(network.connectionRequired());
    KSNetworkReachability unreadable(std::make_shared<FedSource>(R | CR, false), false);
    EXPECT_EQ(unreadable.currentReachabilityStatus(), 0);
    EXPECT_FALSE(unreadable.connectionRequired());
}

// The class status numbers differ from those of an instance. Internet flags of R are 1 under the
// network rule, yet give 2 here when the local link reads 0; a local link with R | D wins and
// gives 1.
TEST(KSNetworkReachability, ClassStatusPrefersTheLocalLink) {
    struct Case {
        uint32_t internet, local;
        int32_t status;
    };
    for (const auto& c :
         std::vector<Case>{{R, R | D, 1}, {R, R, 2}, {R | CR | W, 0, 2}, {0, 0, 0}}) {
        SharedSources sources(c.internet, c.local);
        EXPECT_EQ(KSNetworkReachability::currentStatus(), c.status);
    }
}

// Watching follows the first and last observer: the second add starts nothing, the first removal
// stops nothing, and adding again after the last removal starts a second time.
TEST(KSNetworkReachability, TheNotifierRunsWhileThereAreObservers) {
    auto source = std::make_shared<FedSource>(R);
    auto reachability = std::make_shared<KSNetworkReachability>(source, false);
    auto first = std::make_shared<StatusObserver>();
    auto second = std::make_shared<StatusObserver>();
    reachability->instanceAddObserver(first);
    EXPECT_EQ(source->starts, 1);
    reachability->instanceAddObserver(second);
    EXPECT_EQ(source->starts, 1);
    reachability->instanceRemoveObserver(first);
    EXPECT_EQ(source->stops, 0);
    reachability->instanceRemoveObserver(second);
    EXPECT_EQ(source->stops, 1);
    reachability->instanceAddObserver(first);
    EXPECT_EQ(source->starts, 2);
}

TEST(KSNetworkReachability, ObserversHearTheClassStatusOnTheMainThread) {
    SharedSources sources(R, 0);
    auto observer = std::make_shared<StatusObserver>();
    KSNetworkReachability::addObserver(observer);
    EXPECT_EQ(sources.internet->starts, 1);
    sources.local->change(R | D); // the local link's own notifier is not running
    sources.internet->change(R);
    EXPECT_TRUE(observer->statuses.empty()); // delivered through the main queue
    platform::RunLoop::drainMain();
    ASSERT_EQ(observer->statuses.size(), 1u);
    EXPECT_EQ(observer->statuses[0], 1);
    // The thread is joined first, so the change has been signalled before the local flags are
    // cleared. The expected 0 therefore needs the status to be worked out when the main queue
    // runs; worked out at the signal, it would still be 1 from the local link's R | D.
    std::thread([&] { sources.internet->change(0); }).join();
    sources.local->flags_ = 0;
    platform::RunLoop::drainMain();
    ASSERT_EQ(observer->statuses.size(), 2u);
    EXPECT_EQ(observer->statuses[1], 0);
    KSNetworkReachability::removeObserver(observer);
    EXPECT_EQ(sources.internet->stops, 1);
}

TEST(KSNetworkReachability, LinuxSourcesAnswerForLoopbackAndWatchTheKernel) {
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = inet_addr("127.0.0.1");
    auto reachability = KSNetworkReachability::reachabilityWithAddress(loopback);
    ASSERT_TRUE(reachability);
    EXPECT_EQ(reachability->currentReachabilityStatus(), 1);
    auto localhost = KSNetworkReachability::reachabilityWithHostName("localhost");
    ASSERT_TRUE(localhost);
    EXPECT_EQ(localhost->currentReachabilityStatus(), 1);
    EXPECT_FALSE(KSNetworkReachability::reachabilityWithHostName(""));
    // The notifier starts and stops cleanly on the kernel's notifications.
    auto observer = std::make_shared<StatusObserver>();
    reachability->instanceAddObserver(observer);
    reachability->instanceRemoveObserver(observer);
    // The real status depends on the machine running the test, so only its range is checked.
    int32_t status = KSNetworkReachability::currentStatus();
    EXPECT_TRUE(status >= 0 && status <= 2);
}

TEST(KSURLResponseExtension, MIMETypeIsImage) {
    struct Case {
        const char* type;
        bool image;
    };
    // The parameter added after each type must not disturb the match. For application types the
    // "x-" prefix is required, and text after the image name is tolerated, as in
    // "application/x-tif-y". A response without the header is not an image.
    std::vector<Case> cases = {
        {"image/svg+xml", true},       {"image/png", true},
        {"application/x-heic", true},  {"application/x-png", true},
        {"application/x-jpg", true},   {"application/octet-stream", false},
        {"application/x", false},      {"application/x-zip", false},
        {"application/y-png", false},  {"text/html", false},
        {"application/x-tif-y", true}, {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type ? c.type : "none");
        net::HTTPHeaderFields headers;
        if (c.type)
            headers.emplace_back("Content-Type", std::string(c.type) + "; charset=utf-8");
        net::URLResponse response("http://h/x", 200, 1, headers);
        EXPECT_EQ(KSURLResponse::MIMETypeIsImage(response), c.image);
    }
}

// GET, matched in any case, takes its parameters from the query without the fragment and decodes
// "+" to a space. POST reads the body instead and ignores the query, and %C3%A9 becomes the two
// bytes C3 A9. PUT yields no map at all, rather than an empty one.
TEST(KSURLRequestExtension, HTTPParamsOfGetPostAndOthers) {
    net::URLRequest get("http://h/p?a=1&b=x+y#frag");
    get.setHTTPMethod("Get");
    auto params = KSURLRequest::httpParams(get);
    ASSERT_TRUE(params);
    EXPECT_EQ((*params)["a"], "1");
    EXPECT_EQ((*params)["b"], "x y");
    EXPECT_EQ(params->size(), 2u);

    net::URLRequest post("http://h/p?ignored=1");
    post.setHTTPMethod("POST");
    std::string body = "name=%C3%A9t%C3%A9&n=2";
    post.setHTTPBody(platform::Bytes(body.begin(), body.end()));
    params = KSURLRequest::httpParams(post);
    ASSERT_TRUE(params);
    EXPECT_EQ((*params)["name"], "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(params->count("ignored"), 0u);

    net::URLRequest put("http://h/p?a=1");
    put.setHTTPMethod("PUT");
    EXPECT_FALSE(KSURLRequest::httpParams(put));
}

// Only the first entry counts, and its port is left out of the text. An empty list gives nothing,
// and neither does an entry of 3 bytes, too short to hold a sockaddr_in.
TEST(KSNetServiceExtension, FirstAddressInDottedDecimal) {
    EXPECT_FALSE(KSNetService::ipAddress({}));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8080);
    address.sin_addr.s_addr = inet_addr("192.168.1.20");
    platform::Bytes first(sizeof address), second(sizeof address);
    std::memcpy(first.data(), &address, sizeof address);
    address.sin_addr.s_addr = inet_addr("10.0.0.1");
    std::memcpy(second.data(), &address, sizeof address);
    EXPECT_EQ(KSNetService::ipAddress({first, second}), "192.168.1.20");
    EXPECT_FALSE(KSNetService::ipAddress({platform::Bytes(3)}));
}
