#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

#include "app/startup/TRDeviceIdentifierService.h"
#include "foundation/net/LocalHTTPServer.h"
#include "foundation/net/URLSession.h"
#include "platform/Bundle.h"
#include "support/TestHome.h"

using tervio::test::HTTPRequest;

namespace {

struct DisAnswer {
    std::optional<std::string> identifier;
    KSError error;
};

// Catches the one completion; waits are bounded.
class DisCatcher {
public:
    TRDeviceIdentifierService::Completion completion() {
        return [this](const std::optional<std::string>& identifier, const KSError& error) {
            std::lock_guard lock(mutex_);
            ++calls_;
            answer_ = DisAnswer{identifier, error};
            changed_.notify_all();
        };
    }
    std::optional<DisAnswer> wait(double seconds = 20) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                               [this] { return calls_ > 0; }))
            return std::nullopt;
        return answer_;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    DisAnswer answer_;
};

// The service answering one body.
class DisServer {
public:
    explicit DisServer(std::string body) : server_(std::move(body)) {}
    std::string url() const { return server_.url("/device/gdid"); }
    std::vector<HTTPRequest> requests() const { return server_.requests(); }

private:
    tervio::test::LocalJSONServer server_;
};

// Points the service at a test address for the test's length.
class DisServiceAddress {
public:
    explicit DisServiceAddress(const std::optional<std::string>& url) {
        TRDeviceIdentifierService::setServiceURLForTesting(url);
    }
    ~DisServiceAddress() { TRDeviceIdentifierService::setServiceURLForTesting(std::nullopt); }
};

// Runs one request against an answer and hands back what came.
DisAnswer disAskServer(DisServer& server) {
    DisServiceAddress address(server.url());
    DisCatcher catcher;
    TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(catcher.completion());
    auto answer = catcher.wait();
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(DisAnswer{});
}

bool disIsHexIdentifier(const std::string& text) {
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

// The service's answers, each from a server that counts one request: an
// identifier goes through; a refusal carries the server's code in its
// message; an empty, non-text or unsafe identifier is refused as invalid,
// since it would become the prefix of every item GUID.
TEST(DeviceIdentifierService, AnswersOfTheService) {
    const std::string serverMessage = "The server could not assign an identifier to this device.";
    struct Case {
        const char* body;
        std::optional<std::string> identifier;
        std::optional<int64_t> code;
        std::string messageEnd;
    };
    const Case cases[] = {
        {R"({"succeed": 1, "GDID": "ABC"})", "ABC", std::nullopt, ""},
        {R"({"succeed": true, "GDID": "7F3A-22c9"})", "7F3A-22c9", std::nullopt, ""},
        // A text "true" is no number: the refusal path with the server's code.
        {R"({"succeed": "true", "error_code": 42})", std::nullopt, 0, "(Error Code: 42)"},
        {R"({"succeed": 0, "error_code": "E7"})", std::nullopt, 0, "(Error Code: E7)"},
        {R"({"succeed": 0})", std::nullopt, 0, "device."},
        {R"({"succeed": 1, "GDID": ""})", std::nullopt, 1, "device."},
        {R"({"succeed": 1, "GDID": 5})", std::nullopt, 1, "device."},
        {R"({"succeed": 1})", std::nullopt, 1, "device."},
        {R"({"succeed": 1, "GDID": "a b"})", std::nullopt, 1, "device."},
        {R"({"succeed": 1, "GDID": "../x"})", std::nullopt, 1, "device."},
        {R"({"succeed": 1, "GDID": "Ä1"})", std::nullopt, 1, "device."},
        {R"({"succeed": 1, "GDID": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
         std::nullopt, 1, "device."},
        {R"({"succeed": 1, "GDID": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
         std::string(64, 'A'), std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        DisServer server(c.body);
        DisAnswer answer = disAskServer(server);
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(answer.identifier, c.identifier);
        if (!c.code) {
            EXPECT_FALSE(answer.error);
            continue;
        }
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error.domain(), TRErrorDomainGetGDIDOnline);
        EXPECT_EQ(answer.error.code(), *c.code);
        const std::string message = answer.error.localizedDescription();
        EXPECT_EQ(message.rfind(serverMessage, 0), 0u) << message;
        ASSERT_GE(message.size(), c.messageEnd.size());
        EXPECT_EQ(message.substr(message.size() - c.messageEnd.size()), c.messageEnd);
    }
}

// The request: a GET with the vendor identifier and the product code.
TEST(DeviceIdentifierService, RequestCarriesVendorAndProduct) {
    DisServer server(R"({"succeed": 1, "GDID": "ABC"})");
    disAskServer(server);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    const std::string& target = requests[0].path;
    EXPECT_EQ(target.rfind("/device/gdid?v=", 0), 0u) << target;
    EXPECT_NE(target.find("&a=TERVIO"), std::string::npos) << target;
}

// Answers that are no JSON object: unreadable text comes with the reader's
// error, an array or a plain value with no error at all.
TEST(DeviceIdentifierService, AnswersThatAreNoObject) {
    struct Case {
        const char* body;
        bool error;
    };
    const Case cases[] = {
        {"<html>busy</html>", true}, {"", true}, {"[1, 2]", false}, {"\"ABC\"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        DisServer server(c.body);
        DisAnswer answer = disAskServer(server);
        EXPECT_FALSE(answer.identifier);
        EXPECT_EQ(bool(answer.error), c.error);
        if (c.error)
            EXPECT_NE(answer.error.domain(), TRErrorDomainGetGDIDOnline);
    }
}

// A refused connection reaches the completion as the transport's error.
TEST(DeviceIdentifierService, RefusedConnectionIsATransportError) {
    int port = 0;
    int listener = net_test::listenOnLoopback(&port);
    ::close(listener);
    DisServiceAddress address("http://127.0.0.1:" + std::to_string(port) + "/device/gdid");
    DisCatcher catcher;
    TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(catcher.completion());
    auto answer = catcher.wait();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->identifier);
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error.domain(), net::URLErrorDomain);
    EXPECT_EQ(answer->error.code(), net::URLErrorCannotConnectToHost);
}

// The address comes from the bundle's information file. The program's own
// names none, so no request goes out and the identifier is made here: 32
// hexadecimal digits, a new one each time. A bundle that names the server
// is asked.
TEST(DeviceIdentifierService, AddressFromTheBundle) {
    EXPECT_EQ(
        platform::Bundle::main()->infoValueForKey(TRDeviceIdentifierService::kServiceURLInfoKey),
        platform::Value(""));
    EXPECT_EQ(TRDeviceIdentifierService::serviceURL(), "");
    EXPECT_FALSE(TRDeviceIdentifierService::requestURL());
    DisCatcher first;
    DisCatcher second;
    TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(first.completion());
    TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(second.completion());
    auto a = first.wait();
    auto b = second.wait();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->identifier && b->identifier);
    EXPECT_FALSE(a->error);
    EXPECT_TRUE(disIsHexIdentifier(*a->identifier)) << *a->identifier;
    EXPECT_TRUE(disIsHexIdentifier(*b->identifier)) << *b->identifier;
    EXPECT_NE(*a->identifier, *b->identifier);

    DisServer server(R"({"succeed": 1, "GDID": "FROM-BUNDLE"})");
    const std::string bundle = tervio::test::testHome() + "/bundle";
    tervio::test::writeFileMakingFolders(
        bundle + "/Info.json", "{\"TRDeviceIdentifierServiceURL\": \"" + server.url() + "\"}");
    const char* saved = std::getenv("TERVIO_BUNDLE");
    const std::optional<std::string> savedBundle =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
    DisCatcher asked;
    TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(asked.completion());
    auto answer = asked.wait();
    if (savedBundle)
        ::setenv("TERVIO_BUNDLE", savedBundle->c_str(), 1);
    else
        ::unsetenv("TERVIO_BUNDLE");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->identifier, std::optional<std::string>("FROM-BUNDLE"));
    EXPECT_EQ(server.requests().size(), 1u);
}
