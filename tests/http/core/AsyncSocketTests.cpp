// The socket layer on real sockets: a peer that ends its input still gets
// the answers to what it sent.

#include "HTTPTestSupport.h"

#include <utility>

#include "http/socket/AsyncSocket.h"

using namespace httptest;

namespace {

const platform::Bytes kNewline{'\n'};

// Takes the accepted sockets of a listener.
class Acceptor : public platform::AsyncSocketDelegate {
public:
    void socketDidAcceptNewSocket(platform::AsyncSocket&,
                                  std::shared_ptr<platform::AsyncSocket> socket) override {
        std::lock_guard lock(mutex_);
        accepted_ = std::move(socket);
        changed_.notify_all();
    }

    // The next accepted socket (null when none comes within the wait).
    std::shared_ptr<platform::AsyncSocket> takeSocket() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return accepted_ != nullptr; });
        return std::exchange(accepted_, nullptr);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<platform::AsyncSocket> accepted_;
};

// Echoes each line: the answer is queued before the next line is asked for,
// as the HTTP and WebSocket connections do.
class LineEcho : public platform::AsyncSocketDelegate {
public:
    void socketDidReadDataWithTag(platform::AsyncSocket& socket, platform::Bytes data,
                                  int64_t) override {
        socket.writeData(std::move(data), 5, 0);
        socket.readDataToData(kNewline, 5, 100, 0);
    }
    void socketDidDisconnectWithError(platform::AsyncSocket&, const KSError&) override {
        std::lock_guard lock(mutex_);
        ++disconnects_;
        changed_.notify_all();
    }

    // How many disconnects were reported once the first has come (or the
    // wait is over).
    int waitForDisconnects() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return disconnects_ > 0; });
        return disconnects_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int disconnects_ = 0;
};

} // namespace

TEST(AsyncSocket, APeerThatEndsItsInputGetsEveryAnswerBeforeTheClose) {
    struct Case {
        const char* sent;
        const char* answered;
    };
    const Case cases[] = {
        {"a\nb\nc\n", "a\nb\nc\n"},
        {"one line\nan unfinished one", "one line\n"},
        {"", ""},
    };
    auto acceptor = std::make_shared<Acceptor>();
    auto listener =
        platform::AsyncSocket::create(acceptor, platform::DispatchQueue::createSerial("listener"));
    KSError error;
    ASSERT_TRUE(listener->acceptOnInterfacePort(std::string("127.0.0.1"), 0, &error))
        << error.description();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        RawClient client(listener->localPort());
        ASSERT_TRUE(client.connected());
        // All of the input and its end are there before the server reads:
        // the last read meets the end at once, while the answer before it is
        // still queued.
        ASSERT_TRUE(client.send(c.sent));
        ::shutdown(client.fd(), SHUT_WR);
        auto socket = acceptor->takeSocket();
        ASSERT_TRUE(socket);
        auto echo = std::make_shared<LineEcho>();
        socket->setDelegateAndQueue(echo, platform::DispatchQueue::createSerial("echo"));
        socket->readDataToData(kNewline, 5, 100, 0);

        EXPECT_TRUE(client.waitClosed());
        EXPECT_EQ(client.pending(), c.answered);
        EXPECT_EQ(echo->waitForDisconnects(), 1);
        EXPECT_FALSE(socket->isConnected());
    }
    listener->disconnect();
}
