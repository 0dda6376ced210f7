// The socket layer on real sockets: a peer that ends its input still gets
// the answers to what it sent, also when the events run on the socket's own
// thread; and the delegate queue that lets them.

#include "HTTPTestSupport.h"

#include <future>
#include <thread>
#include <utility>

#include "http/socket/AsyncSocket.h"
#include "http/socket/SocketEventQueue.h"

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
        if (!socket.delegateQueue()->isCurrent())
            offQueue_ = true;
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

    // Whether an event ran outside its queue.
    std::atomic<bool> offQueue_{false};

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
    for (bool onSocketThread : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sent);
            SCOPED_TRACE(onSocketThread ? "events on the socket's thread" : "events on the queue");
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
            if (onSocketThread) {
                socket->setDelegateAndQueue(echo, platform::SocketEventQueue::create("echo"));
                socket->setDeliversOnSocketThreadWhenIdle(true);
            } else {
                socket->setDelegateAndQueue(echo, platform::DispatchQueue::createSerial("echo"));
            }
            socket->readDataToData(kNewline, 5, 100, 0);

            EXPECT_TRUE(client.waitClosed());
            EXPECT_EQ(client.pending(), c.answered);
            EXPECT_EQ(echo->waitForDisconnects(), 1);
            EXPECT_FALSE(socket->isConnected());
            EXPECT_FALSE(echo->offQueue_);
        }
    listener->disconnect();
}

// Idle, the queue runs a task on the caller's thread and what that task
// queued after it, in order, elsewhere; busy, it leaves the task to the caller.
TEST(SocketEventQueue, RunsHereOnlyWhenIdleAndKeepsTheOrder) {
    auto queue = platform::SocketEventQueue::create("events");
    std::vector<int> order;
    std::thread::id ranOn;
    platform::Task first = [&] {
        ranOn = std::this_thread::get_id();
        EXPECT_TRUE(queue->isCurrent());
        order.push_back(1);
        queue->async([&] { order.push_back(3); });
        order.push_back(2);
    };
    EXPECT_TRUE(queue->runHereIfIdle(first));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // What the task queued runs on the shared threads, after it.
    queue->sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(queue->isCurrent());

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    queue->async([&, released] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    bool ran = false;
    platform::Task second = [&] { ran = true; };
    EXPECT_FALSE(queue->runHereIfIdle(second));
    EXPECT_TRUE(second);
    queue->async(std::move(second));
    release.set_value();
    queue->sync([] {});
    EXPECT_TRUE(ran);
}
