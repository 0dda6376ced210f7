#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "platform/Value.h"

namespace platform {

class AsyncSocket;

// Receives the events of an AsyncSocket on the socket's delegate queue. Every
// call is optional; the base answers do nothing.
class AsyncSocketDelegate {
public:
    virtual ~AsyncSocketDelegate() = default;

    // A listening socket accepted a connection. The new socket has no
    // delegate yet and reads nothing until it gets one and is asked to.
    virtual void socketDidAcceptNewSocket(AsyncSocket& sock,
                                          std::shared_ptr<AsyncSocket> newSocket);
    // A read finished: the bytes it asked for (the terminator included for a
    // read to a terminator).
    virtual void socketDidReadDataWithTag(AsyncSocket& sock, platform::Bytes data, int64_t tag);
    // A write was handed completely to the system.
    virtual void socketDidWriteDataWithTag(AsyncSocket& sock, int64_t tag);
    // The socket closed: by the peer, a time-out, an overlong read, an error
    // or disconnect(). Sent once; the error is empty for a plain close.
    virtual void socketDidDisconnectWithError(AsyncSocket& sock, const KSError& error);
};

// Error domain and codes of the socket layer.
inline constexpr const char* AsyncSocketErrorDomain = "AsyncSocketErrorDomain";
enum AsyncSocketError : int64_t {
    AsyncSocketErrorBadParam = 1,
    AsyncSocketErrorConnectionClosed = 2,
    AsyncSocketErrorReadTimeout = 3,
    AsyncSocketErrorWriteTimeout = 4,
    AsyncSocketErrorReadMaxedOut = 5,
    AsyncSocketErrorSystem = 6,
};

// A TCP socket with asynchronous reads and writes, queued in order and
// reported to a delegate on a dispatch queue, each carrying the caller's
// tag. Built on standalone asio; one process-wide thread drives all
// sockets.
//
// Reads: to a terminator (with a maximum length: a socket that receives
// more without the terminator closes with AsyncSocketErrorReadMaxedOut), of
// an exact length, or whatever is available up to a maximum. The socket
// reads from the network only while a read is queued, so a peer that sends
// more than is asked for is held back by TCP. Time-outs are in seconds; a
// negative time-out never passes. A time-out closes the socket. When the
// peer ends its input, reading stops and the socket closes once the writes
// are done that the delegate queued for the events it received before.
//
// Thread-safe: every call may come from any thread.
class AsyncSocket : public std::enable_shared_from_this<AsyncSocket> {
public:
    static std::shared_ptr<AsyncSocket>
    create(std::weak_ptr<AsyncSocketDelegate> delegate = {},
           std::shared_ptr<DispatchQueue> delegateQueue = nullptr);
    ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // The delegate and its queue. Events not yet delivered go to the
    // delegate (and queue) current when they are delivered, so a socket can
    // be handed over to a new owner between two reads.
    std::shared_ptr<AsyncSocketDelegate> delegate() const;
    std::shared_ptr<DispatchQueue> delegateQueue() const;
    void setDelegate(std::weak_ptr<AsyncSocketDelegate> delegate);
    void setDelegateQueue(std::shared_ptr<DispatchQueue> queue);
    void setDelegateAndQueue(std::weak_ptr<AsyncSocketDelegate> delegate,
                             std::shared_ptr<DispatchQueue> queue);
    // Events found by the socket's own thread are run there when the
    // delegate queue is idle (as the queue's task, in order), sparing the
    // hop to another thread; for delegates whose answers never wait. A new
    // delegate (setDelegateAndQueue) starts without.
    void setDeliversOnSocketThreadWhenIdle(bool inlineDelivery);

    // Listens on the interface (an IPv4 or IPv6 address text, "localhost",
    // or empty for every interface) and port (0: any free port); accepted
    // sockets go to socketDidAcceptNewSocket.
    bool acceptOnInterfacePort(const std::optional<std::string>& interface, uint16_t port,
                               KSError* error);

    // Connects to an IPv4 or IPv6 address text (or "localhost") and port,
    // waiting for the answer; then reads and writes as an accepted socket.
    bool connectToHostOnPort(const std::string& host, uint16_t port, KSError* error);

    void readDataToData(platform::Bytes terminator, double timeout, uint64_t maxLength,
                        int64_t tag);
    void readDataToLength(uint64_t length, double timeout, int64_t tag);
    // At least one byte, at most maxLength (0: no limit), as soon as any
    // has arrived.
    void readDataWithMaxLength(double timeout, uint64_t maxLength, int64_t tag);
    void writeData(platform::Bytes data, double timeout, int64_t tag);

    // Closes at once; queued reads and writes are dropped.
    void disconnect();
    // Closes once the writes queued so far are done; further reads and
    // writes are refused.
    void disconnectAfterWriting();

    bool isConnected() const;
    bool isDisconnected() const;
    // The local side of a listening or connected socket, the peer's side of a
    // connected one (empty and 0 when unknown).
    std::string localHost() const;
    uint16_t localPort() const;
    std::string connectedHost() const;
    uint16_t connectedPort() const;

    // Bytes queued for writing and not yet handed to the system.
    uint64_t pendingWriteBytes() const;

    static const platform::Bytes& CRLFData();

    struct Impl;

private:
    AsyncSocket();
    std::shared_ptr<Impl> impl_;
};

} // namespace platform
