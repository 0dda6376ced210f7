// What one server holds at once: request bodies kept in memory (each under
// a limit, all under the server's budget) and open connections, with real
// clients and ab on 127.0.0.1.

#include <filesystem>
#include <regex>
#include <thread>

#include "HTTPTestSupport.h"
#include "platform/Format.h"

using namespace httptest;

namespace {

constexpr uint64_t kFormLimit = 1u << 20;

// Keeps a POST body in memory (as a form is kept) up to 1 MiB and answers
// its length; anything else is a file of the document root.
class InMemoryBodyConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    static inline std::atomic<int> prepared{0};

    bool supportsMethodAtPath(const std::string& method, const std::string& path) override {
        return method == "POST" || HTTPConnection::supportsMethodAtPath(method, path);
    }
    uint64_t maximumInMemoryBodySizeForMethodAtPath(const std::string& method,
                                                    const std::string&) override {
        return method == "POST" ? kFormLimit : UINT64_MAX;
    }
    void prepareForBodyWithSize(uint64_t) override {
        ++prepared;
        body_.clear();
    }
    void processBodyData(const platform::Bytes& piece) override {
        body_.insert(body_.end(), piece.begin(), piece.end());
    }
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override {
        if (method != "POST")
            return HTTPConnection::httpResponseForMethodURI(method, path);
        std::string text = KSFormat("got %lu", uint64_t(body_.size()));
        return HTTPDataResponse::initWithData(platform::Bytes(text.begin(), text.end()));
    }

private:
    std::string body_;
};

std::string makeLimitsRoot() {
    std::string root = tervio::test::testHome() + "/limits-root";
    std::filesystem::create_directories(root);
    writeFile(root + "/page.html", std::string(2048, 'p'));
    return root;
}

std::string postHeader(const std::string& length) {
    return "POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " +
           length + "\r\n\r\n";
}

std::string chunked(size_t total) {
    std::string out;
    for (size_t sent = 0; sent < total;) {
        size_t n = std::min<size_t>(total - sent, 100000);
        out += KSFormat("%lx\r\n", uint64_t(n)) + std::string(n, 'a') + "\r\n";
        sent += n;
    }
    return out + "0\r\n\r\n";
}

bool stressRun() {
    const char* stress = std::getenv("TERVIO_STRESS");
    return stress && std::string(stress) == "1";
}

struct ABResult {
    int complete = -1;
    int failed = -1;
    int non2xx = 0;
    std::string output;
};

// ab with the arguments against the URL; -r keeps it going past a refused
// connection, so such refusals are counted instead of ending the run.
ABResult runAB(const std::string& arguments, const std::string& url) {
    ABResult result;
    auto r = tervio::test::runCommand("ab -r -s 20 " + arguments + " " + url + " 2>&1");
    result.output = r.output;
    std::smatch m;
    if (std::regex_search(r.output, m, std::regex("Complete requests:\\s+(\\d+)")))
        result.complete = std::stoi(m[1]);
    if (std::regex_search(r.output, m, std::regex("Failed requests:\\s+(\\d+)")))
        result.failed = std::stoi(m[1]);
    if (std::regex_search(r.output, m, std::regex("Non-2xx responses:\\s+(\\d+)")))
        result.non2xx = std::stoi(m[1]);
    return result;
}

} // namespace

TEST(HTTPLimits, ABodyKeptInMemoryIsRefusedFromItsLength) {
    TestServer server(makeLimitsRoot(), HTTPConnectionClassOf<InMemoryBodyConnection>());
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"exactly the limit", postHeader("1048576") + std::string(kFormLimit, 'a'), 200,
         "got 1048576"},
        // Only the header is sent: the answer comes before any body byte.
        {"one byte over", postHeader("1048577"), 413, ""},
        {"32 MiB announced", postHeader("33554432"), 413, ""},
        {"chunked up to the limit",
         "POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked(kFormLimit),
         200, "got 1048576"},
        {"chunked past the limit",
         "POST /form HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
             chunked(kFormLimit + 1),
         413, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.port, 10);
        ASSERT_TRUE(client.send(c.request));
        RawResponse r = client.readResponse();
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        if (c.status == 413) {
            EXPECT_EQ(r.header("Connection"), "close");
            EXPECT_TRUE(client.waitClosed());
        }
    }
    // A refused length never reaches the body hooks.
    InMemoryBodyConnection::prepared = 0;
    {
        RawClient client(server.port, 10);
        ASSERT_TRUE(client.send(postHeader("2000000")));
        EXPECT_EQ(client.readResponse().status, 413);
    }
    EXPECT_EQ(InMemoryBodyConnection::prepared.load(), 0);
    // Nothing of the budget stays taken.
    EXPECT_EQ(server.server->bodyMemoryInUse(), 0u);
}

TEST(HTTPLimits, BodiesInMemoryShareTheServersBudget) {
    TestServer server(makeLimitsRoot(), HTTPConnectionClassOf<InMemoryBodyConnection>());
    server.server->setBodyMemoryLimit(2 * kFormLimit);
    // Two bodies under way (half sent) take the budget whole.
    RawClient first(server.port, 10), second(server.port, 10);
    ASSERT_TRUE(first.send(postHeader("1048576") + std::string(kFormLimit / 2, 'a')));
    ASSERT_TRUE(second.send(postHeader("1048576") + std::string(kFormLimit / 2, 'b')));
    for (int i = 0; i < 500 && server.server->bodyMemoryInUse() < 2 * kFormLimit; ++i) {
        // Both headers are read as soon as they arrive; wait for them
        // through a request that needs no body.
        RawClient probe(server.port, 10);
        probe.send("GET /page.html HTTP/1.1\r\nConnection: close\r\n\r\n");
        probe.readResponse();
    }
    ASSERT_EQ(server.server->bodyMemoryInUse(), 2 * kFormLimit);
    {
        RawClient third(server.port, 10);
        ASSERT_TRUE(third.send(postHeader("10")));
        RawResponse r = third.readResponse();
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.header("Connection"), "close");
    }
    // A body completed, and one whose client left, give their room back.
    ASSERT_TRUE(first.send(std::string(kFormLimit / 2, 'a')));
    EXPECT_EQ(first.readResponse().body, "got 1048576");
    ::shutdown(second.fd(), SHUT_RDWR);
    RawClient fourth(server.port, 10);
    ASSERT_TRUE(fourth.send(postHeader("1048576") + std::string(kFormLimit, 'c')));
    EXPECT_EQ(fourth.readResponse().body, "got 1048576");
    for (int i = 0; i < 500 && server.server->bodyMemoryInUse() > 0; ++i) {
        RawClient probe(server.port, 10);
        probe.send("GET /page.html HTTP/1.1\r\nConnection: close\r\n\r\n");
        probe.readResponse();
    }
    EXPECT_EQ(server.server->bodyMemoryInUse(), 0u);
}

// ab never holds more than its concurrency open; every request must be
// served, with and without keep-alive (ab -k sends HTTP/1.0 keep-alive
// requests and relies on the answer saying the connection stays).
TEST(HTTPLimits, ABWithFiftyAtOnceLosesNoRequest) {
    TestServer server(makeLimitsRoot(), HTTPConnectionClassOf<InMemoryBodyConnection>());
    std::string form = tervio::test::testHome() + "/form.txt";
    writeFile(form, "operation=config&x=1");
    const int n = stressRun() ? 10000 : 1000;
    struct Case {
        const char* name;
        std::string arguments;
        std::string path;
    };
    const Case cases[] = {
        {"static file", "", "/page.html"},
        {"static file, keep-alive", "-k", "/page.html"},
        {"form", "-p " + tervio::test::shellQuoted(form), "/form"},
        {"form, keep-alive", "-k -p " + tervio::test::shellQuoted(form), "/form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ABResult r = runAB(KSFormat("-n %d -c 50 ", n) + c.arguments, server.url(c.path));
        EXPECT_EQ(r.complete, n) << r.output;
        EXPECT_EQ(r.failed, 0) << r.output;
        EXPECT_EQ(r.non2xx, 0) << r.output;
    }
}
