// The listening server: ports, start and stop, connections, the service
// announcement and its accessors.

#include <filesystem>
#include <future>

#include "HTTPTestSupport.h"
#include "platform/Console.h"

using namespace httptest;

namespace {

// Remembers what the server asks of it and announces nothing. The lists and counters are guarded
// by the mutex, which tests also take before they read them.
class RecordingPublisher : public HTTPServicePublisher {
public:
    std::mutex mutex;
    std::vector<Service> published;
    int stops = 0;
    std::optional<platform::Bytes> txt;

    // The completion runs after the inner block has given up the lock. The mutex is not recursive,
    // so a completion that called back into this object while it was held would hang.
    void publish(const Service& service, const Completion& completion) override {
        {
            std::lock_guard lock(mutex);
            published.push_back(service);
        }
        // The name reported differs from the one requested, so a test can tell that the server
        // passes on the publisher's answer and not its own setting.
        completion(std::string("recorded"), KSError());
    }
    void stop() override {
        std::lock_guard lock(mutex);
        ++stops;
    }
    void setTXTRecordData(std::optional<platform::Bytes> data) override {
        std::lock_guard lock(mutex);
        txt = std::move(data);
    }
    std::optional<std::string> publishedName() override { return std::string("recorded"); }
};

// Collects the console lines written during its lifetime. There is one sink for the program, and
// the destructor clears it, so two of these must not overlap.
struct ConsoleLines {
    std::mutex mutex;
    std::vector<std::string> lines;
    ConsoleLines() {
        platform::setConsoleSink([this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    // The sink holds a pointer to this object and would write into a dead one if it stayed set.
    ~ConsoleLines() { platform::setConsoleSink({}); }
    bool contains(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// Finds a port by letting the system choose: bind with port 0, then read back what was assigned.
// The socket is closed before returning, so the port is free but not reserved.
uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the structure, and it is the zero in sin_port that asks for a port of the
    // system's choice.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The address holds the port in network byte order, while setPort and the clients take it as a
    // normal number.
    return ntohs(addr.sin_port);
}

std::string makeServerRoot() {
    std::string root = tervio::test::testHome() + "/server-root";
    std::filesystem::create_directories(root);
    writeFile(root + "/small.txt", "small");
    return root;
}

} // namespace

TEST(HTTPServerLife, PortZeroBindsAFreePort) {
    TestServer server(makeServerRoot());
    EXPECT_NE(server.port, 0);
    // port() gives back the configured value, which stays 0; the port really in use comes from
    // listeningPort().
    EXPECT_EQ(server.server->port(), 0);
    EXPECT_TRUE(server.server->isRunning());
    EXPECT_EQ(server.server->localHost(), "127.0.0.1");
    server.server->stop();
    EXPECT_FALSE(server.server->isRunning());
    // After a stop this is 0 again, so it cannot be mistaken for a port that still answers.
    EXPECT_EQ(server.server->listeningPort(), 0);
    // Stopped servers start again.
    KSError error;
    EXPECT_TRUE(server.server->start(&error));
    EXPECT_NE(server.server->listeningPort(), 0);
}

TEST(HTTPServerLife, ATakenPortFailsStart) {
    // Declared before the servers, so it is there when start fails and is destroyed after them.
    ConsoleLines console;
    TestServer first(makeServerRoot());
    auto second = HTTPServer::create();
    second->setInterface(std::string("127.0.0.1"));
    second->setType(std::nullopt);
    // The interface is the same as well, so both servers want the very same address and the bind
    // has to fail.
    second->setPort(first.port);
    KSError error;
    EXPECT_FALSE(second->start(&error));
    EXPECT_TRUE(bool(error));
    EXPECT_FALSE(second->isRunning());
    EXPECT_TRUE(console.contains("HTTPServer: Failed to start HTTP Server: "));
}

// A running server moves to the new port at once, with no call to stop or start. Clients of the
// old port are cut and have to connect again.
TEST(HTTPServerLife, SetPortRestartsAndDropsOpenSockets) {
    TestServer server(makeServerRoot());
    RawClient client(server.port);
    client.send("GET /small.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readResponse().body, "small");
    uint16_t next = freePort();
    server.server->setPort(next);
    EXPECT_EQ(server.server->port(), next); // the getter waits for the queued setter
    EXPECT_EQ(server.server->listeningPort(), next);
    EXPECT_TRUE(client.waitClosed());
    RawClient again(next);
    again.send("GET /small.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(again.readResponse().body, "small");
}

// Runs the same download twice. The argument of stop decides whether open connections may finish;
// the listening socket closes in both rounds.
TEST(HTTPServerLife, StopKeepingConnectionsLetsADownloadEnd) {
    std::string root = makeServerRoot();
    // 6 << 20 is 6 MiB, far more than the small receive buffer set below can take in.
    std::string contents(6 << 20, 'd');
    writeFile(root + "/big.bin", contents);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "stop: YES" : "stop: NO");
        TestServer server(root);
        RawClient client(server.port);
        // A small buffer holds the sender back. With large ones the whole file might be on its way
        // before stop is called, and the round that should be cut would end complete.
        int small = 65536;
        ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        client.send("GET /big.bin HTTP/1.1\r\n\r\n");
        // Makes sure the download has begun but is not finished when the server stops.
        ASSERT_TRUE(client.fill(100000));
        server.server->stop(keep);
        RawClient refused(server.port, 2);
        EXPECT_FALSE(refused.connected());
        RawResponse r = client.readResponse();
        // Complete with YES, cut short with NO.
        EXPECT_EQ(r.complete, keep);
        if (keep)
            EXPECT_TRUE(r.body == contents);
    }
}

TEST(HTTPServerLife, ConnectionsLeaveTheListWhenTheyDie) {
    TestServer server(makeServerRoot());
    std::promise<void> died;
    std::atomic<int> deaths{0};
    int owner = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        HTTPConnectionDidDieNotification, nullptr,
        [&](const platform::Notification&) {
            // The increment and the comparison use one atomic result, so exactly one call sees 2
            // and the promise is set once even if both deaths are reported together.
            if (++deaths == 2)
                died.set_value();
        },
        &owner);
    {
        // Both clients end with this block, which is what lets their connections die.
        RawClient a(server.port), b(server.port);
        a.send("GET /small.txt HTTP/1.1\r\n\r\n");
        b.send("GET /small.txt HTTP/1.1\r\n\r\n");
        a.readResponse();
        b.readResponse();
        // Both answers have been read, so the server has certainly taken both clients, and neither
        // is closed yet.
        EXPECT_EQ(server.server->numberOfHTTPConnections(), 2u);
    }
    // The list is looked at only after both deaths were reported; right after the block it could
    // still hold them.
    EXPECT_EQ(died.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(&owner);
    EXPECT_EQ(server.server->numberOfHTTPConnections(), 0u);
    EXPECT_EQ(server.server->numberOfWebSocketConnections(), 0u);
}

// Goes through three servers: one with the default publisher, one with a recording publisher and a
// type, and one whose type was removed.
TEST(HTTPServerLife, ServiceIsAnnouncedOnlyWithAType) {
    {
        ConsoleLines console;
        auto server = HTTPServer::create();
        server->setInterface(std::string("127.0.0.1"));
        ASSERT_TRUE(server->start(nullptr));
        // This build announces nothing; the default publisher says so.
        EXPECT_TRUE(console.contains(
            "Failed to Publish Service: domain(local.) type(_http._tcp.) name() - "));
        server->stop();
    }
    auto publisher = std::make_shared<RecordingPublisher>();
    auto server = HTTPServer::create();
    server->setInterface(std::string("127.0.0.1"));
    server->setServicePublisher(publisher);
    server->setName(std::string("field"));
    // Set before the start, this record is handed over as part of the service. The one set further
    // down, while running, reaches the publisher through setTXTRecordData instead.
    server->setTXTRecordDictionary(platform::Dictionary{{"path", platform::Value("/")}});
    ASSERT_TRUE(server->start(nullptr));
    EXPECT_EQ(server->publishedName(), "recorded");
    server->setTXTRecordDictionary(platform::Dictionary{{"k", platform::Value("v")}});
    server->stop();
    {
        std::lock_guard lock(publisher->mutex);
        // Stops the test if nothing was published, as the next line takes the first element.
        ASSERT_EQ(publisher->published.size(), 1u);
        const auto& s = publisher->published[0];
        EXPECT_EQ(s.domain, "local.");
        EXPECT_EQ(s.type, "_http._tcp.");
        EXPECT_EQ(s.name, "field");
        EXPECT_NE(s.port, 0);
        // Each entry is a length byte followed by name=value: "path=/" has 6 characters and "k=v"
        // has 3.
        EXPECT_EQ(s.txtRecordData, (platform::Bytes{6, 'p', 'a', 't', 'h', '=', '/'}));
        EXPECT_EQ(publisher->txt, (platform::Bytes{3, 'k', '=', 'v'}));
        EXPECT_EQ(publisher->stops, 1);
    }
    EXPECT_EQ(server->publishedName(), std::nullopt);

    auto silent = std::make_shared<RecordingPublisher>();
    auto quiet = HTTPServer::create();
    quiet->setInterface(std::string("127.0.0.1"));
    quiet->setServicePublisher(silent);
    // Without a type the publisher is never called, although the server itself starts as usual.
    quiet->setType(std::nullopt);
    ASSERT_TRUE(quiet->start(nullptr));
    quiet->stop();
    std::lock_guard lock(silent->mutex);
    EXPECT_TRUE(silent->published.empty());
}

TEST(HTTPServerLife, Accessors) {
    auto server = HTTPServer::create();
    server->setDocumentRoot(std::string("/srv/a/../b/"));
    // The server returns the root as it was given. The configuration for connections resolves the
    // ".." and drops the last slash, so "/srv/a/../b/" becomes "/srv/b".
    EXPECT_EQ(server->documentRoot(), "/srv/a/../b/");
    EXPECT_EQ(server->config()->documentRoot(), "/srv/b"); // standardized for connections
    EXPECT_EQ(server->config()->queue(), server->connectionQueue());
    EXPECT_EQ(server->connectionQueue()->label(), "HTTPConnection");
    EXPECT_EQ(server->serverQueue()->label(), "HTTPServer");
    EXPECT_EQ(server->domain(), "local.");
    EXPECT_EQ(server->type(), "_http._tcp.");
    EXPECT_EQ(server->name(), "");
    server->setPropertyForKey(platform::Value("v"), "k");
    EXPECT_EQ(server->propertyForKey("k"), platform::Value("v"));
    // Storing the null value takes away what was there.
    server->setPropertyForKey(platform::Value(), "k");
    EXPECT_TRUE(server->propertyForKey("k").isNull());
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->listeningPort(), 0);
}

// The connection asks for TLS and also supplies an identity, so the refusal cannot be put down to
// a missing certificate.
TEST(HTTPServerLife, SecureConnectionIsRefusedInThisBuild) {
    class SecureConnection : public HTTPConnection {
    public:
        using HTTPConnection::HTTPConnection;
        bool isSecureServer() override { return true; }
        std::optional<platform::Array> sslIdentityAndCertificates() override {
            return platform::Array{platform::Value("identity")};
        }
    };
    ConsoleLines console;
    TestServer server(makeServerRoot(), HTTPConnectionClassOf<SecureConnection>());
    RawClient client(server.port);
    client.send("GET /small.txt HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(client.waitClosed());
    // Not a single byte came back: the server does not fall back to plain HTTP when TLS was asked
    // for.
    EXPECT_EQ(client.pending(), "");
    EXPECT_TRUE(console.contains("TLS is not available"));
}
