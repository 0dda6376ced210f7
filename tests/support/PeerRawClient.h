/*
 * Runs a bare peer connection whose incoming bytes arrive in delegate callbacks while the test
 * waits on its own thread. The two sides meet in a shared state object: the callbacks feed a frame
 * reader and wake the waiter, which takes whole frames out under the same mutex. Sending goes
 * straight to the socket and silently does nothing without one, so a test should check the
 * connection first.
 */
#pragma once

// A peer of the tests' own on a peer socket (TLS like every peer), saying
// whatever a test wants and reading the frames it gets back, blocking.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "http/peer/MCPeerSocket.h"
#include "http/peer/MCPeerWire.h"

namespace tervio::test {

class PeerRawClient {
public:
    explicit PeerRawClient(uint16_t port) : state_(std::make_shared<State>()) {
        state_->queue = platform::DispatchQueue::createSerial("test.peer.raw");
        socket_ =
            platform::MCPeerSocket::connectToLoopbackPort(port, state_, state_->queue, nullptr);
        if (socket_)
            socket_->readData(0);
        state_->socket = socket_;
    }
    ~PeerRawClient() { close(); }
    bool connected() const { return socket_ != nullptr; }
    void sendBytes(const platform::Bytes& bytes) {
        if (socket_)
            socket_->writeData(bytes, 0);
    }
    void send(platform::MCPeerFrameType type, const platform::Bytes& payload) {
        sendBytes(platform::MCPeerEncodeFrame(type, payload));
    }
    void sendHello(const std::string& service, const std::string& name = "Stranger",
                   char idDigit = 'c') {
        // The peer id is one character repeated 32 times, so 'c' gives "cccc..." and another digit
        // makes a different peer.
        send(platform::MCPeerFrameType::Hello,
             platform::MCPeerEncodeHello({std::string(32, idDigit), name, service}));
    }
    // The next frame's type, or 0 when the connection closed, a frame was
    // malformed or nothing came within the time.
    uint8_t readFrameType(double seconds = 10) {
        std::unique_lock lock(state_->mutex);
        // The deadline is fixed once, so bytes that complete no frame wake the loop without
        // extending the wait.
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        platform::MCPeerFrame frame;
        while (true) {
            auto result = state_->reader.next(frame);
            if (result == platform::MCPeerFrameReader::Result::Frame)
                return static_cast<uint8_t>(frame.type);
            // Looked at only after the reader has no whole frame left, so frames received before a
            // disconnect are still answered.
            if (result == platform::MCPeerFrameReader::Result::Malformed || state_->closed)
                return 0;
            if (state_->changed.wait_until(lock, until) == std::cv_status::timeout)
                return 0;
        }
    }
    bool isClosed() const {
        std::lock_guard lock(state_->mutex);
        // Set by the disconnect callback alone; close() does not touch it.
        return state_->closed;
    }
    void close() {
        if (socket_)
            socket_->disconnect();
        // Dropping the socket makes a second close(), such as the destructor's, do nothing.
        socket_.reset();
    }

private:
    struct State : platform::MCPeerSocketDelegate {
        void peerSocketDidReadData(platform::MCPeerSocket& s, platform::Bytes data) override {
            {
                // Held only while feeding; the waiter needs this mutex to go on once notified.
                std::lock_guard lock(mutex);
                reader.feed(data.data(), data.size());
            }
            changed.notify_all();
            // Asks for more after every delivery, so that reading continues beyond the
            // constructor's first request.
            s.readData(0);
        }
        void peerSocketDidDisconnectWithError(platform::MCPeerSocket&, const KSError&) override {
            {
                std::lock_guard lock(mutex);
                closed = true;
            }
            changed.notify_all();
        }
        std::shared_ptr<platform::DispatchQueue> queue;
        std::weak_ptr<platform::MCPeerSocket> socket;
        mutable std::mutex mutex;
        std::condition_variable changed;
        platform::MCPeerFrameReader reader;
        bool closed = false;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::MCPeerSocket> socket_;
};

} // namespace tervio::test
