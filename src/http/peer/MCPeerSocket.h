#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "platform/Value.h"

namespace platform {

class MCPeerSocket;

// Events of a peer socket, told on the socket's delegate queue; the base
// answers do nothing.
class MCPeerSocketDelegate {
public:
    virtual ~MCPeerSocketDelegate() = default;
    // Bytes asked for with readData (at least one).
    virtual void peerSocketDidReadData(MCPeerSocket& socket, Bytes data);
    // Writes went out whole, up to the one of the tag: writes that finish
    // before the delegate heard of the ones before are told once.
    virtual void peerSocketDidWriteDataWithTag(MCPeerSocket& socket, int64_t tag);
    // Closed: by the peer, an error, a failed handshake or disconnect().
    // Told once; the error is empty for a plain close.
    virtual void peerSocketDidDisconnectWithError(MCPeerSocket& socket, const KSError& error);
};

// One connection between two peers: TCP on this machine's loopback under
// TLS 1.3. The listening side shows a key pair made for this run only, the
// connecting side takes any: the traffic cannot be read by others on the
// machine, but nobody is authenticated (the user checks the device name).
// Reads and writes queue until the handshake is done. One process-wide
// thread drives every peer socket; calls may come from any thread.
class MCPeerSocket : public std::enable_shared_from_this<MCPeerSocket> {
public:
    // Connects to 127.0.0.1 at the port (waiting for the TCP answer, which
    // the loopback gives at once); the handshake follows in the background.
    static std::shared_ptr<MCPeerSocket>
    connectToLoopbackPort(uint16_t port, std::weak_ptr<MCPeerSocketDelegate> delegate,
                          std::shared_ptr<DispatchQueue> queue, KSError* error);
    ~MCPeerSocket();
    MCPeerSocket(const MCPeerSocket&) = delete;
    MCPeerSocket& operator=(const MCPeerSocket&) = delete;

    // Events not yet delivered go to the delegate and queue current when
    // they are delivered, so a socket can change owners between two reads.
    void setDelegateAndQueue(std::weak_ptr<MCPeerSocketDelegate> delegate,
                             std::shared_ptr<DispatchQueue> queue);

    // One delivery of at least one and at most maxLength bytes (0: the
    // socket's own maximum). The socket reads up to 1 MiB ahead of what was
    // asked, no more, so a fast peer is held back by TCP.
    void readData(uint64_t maxLength);
    void writeData(Bytes data, int64_t tag);
    // Bytes queued for writing that have not gone out yet.
    uint64_t pendingWriteBytes() const;

    // Closes at once; queued writes are dropped.
    void disconnect();
    // Closes once the writes queued so far are out; later writes are dropped.
    void disconnectAfterWriting();

    struct Impl;

private:
    MCPeerSocket();
    friend class MCPeerListener;
    std::shared_ptr<Impl> impl_;
};

// Listens on 127.0.0.1 at a free port. Every connection is handed to the
// handler at once (on the socket thread, without delegate); its handshake
// runs meanwhile and its reads wait for it.
class MCPeerListener {
public:
    using AcceptHandler = std::function<void(std::shared_ptr<MCPeerSocket>)>;
    static std::shared_ptr<MCPeerListener> listenOnLoopback(AcceptHandler handler, KSError* error);
    ~MCPeerListener();
    MCPeerListener(const MCPeerListener&) = delete;
    MCPeerListener& operator=(const MCPeerListener&) = delete;

    uint16_t port() const { return port_; }
    // Accepts no more; the sockets handed out stay open.
    void close();

    struct Impl;

private:
    MCPeerListener() = default;
    std::shared_ptr<Impl> impl_;
    uint16_t port_ = 0;
};

} // namespace platform
