#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/peer/MCPeerID.h"
#include "http/peer/MCPeerWire.h"
#include "http/peer/MCProgress.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "platform/Value.h"

namespace platform {

class MCPeerSocket;
class MCSession;

enum class MCSessionState : int64_t { NotConnected = 0, Connecting = 1, Connected = 2 };

// The most peers a session holds, the local one included.
inline constexpr size_t kMCSessionMaximumNumberOfPeers = 8;

// Error domain of the peer-to-peer transport.
inline constexpr const char* MCErrorDomain = "MCErrorDomain";
enum MCErrorCode : int64_t {
    MCErrorUnknown = 0,
    MCErrorNotConnected = 1,
    MCErrorInvalidParameter = 2,
    MCErrorUnsupported = 3,
    MCErrorTimedOut = 4,
    MCErrorCancelled = 5,
    MCErrorUnavailable = 6,
};

// Told on the session's own queue; a user with screens moves to the main
// thread itself.
class MCSessionDelegate {
public:
    virtual ~MCSessionDelegate() = default;
    virtual void sessionPeerDidChangeState(MCSession& session,
                                           const std::shared_ptr<MCPeerID>& peer,
                                           MCSessionState state);
    virtual void sessionDidReceiveDataFromPeer(MCSession& session, const Bytes& data,
                                               const std::shared_ptr<MCPeerID>& peer);
    // Asked when a connected peer announces a file. The default refuses:
    // nobody takes a file no one asked for.
    virtual bool sessionShouldAcceptResourceFromPeer(MCSession& session, const std::string& name,
                                                     const std::shared_ptr<MCPeerID>& peer,
                                                     uint64_t size);
    virtual void sessionDidStartReceivingResource(MCSession& session, const std::string& name,
                                                  const std::shared_ptr<MCPeerID>& peer,
                                                  const std::shared_ptr<MCProgress>& progress);
    // `localPath` is the received file (named "received", in a folder of
    // its own below the receive folder) on success; empty with an error otherwise, and then
    // nothing of the file is left.
    virtual void sessionDidFinishReceivingResource(MCSession& session, const std::string& name,
                                                   const std::shared_ptr<MCPeerID>& peer,
                                                   const std::optional<std::string>& localPath,
                                                   const KSError& error);
};

// The peers one device is connected to, one TLS connection each (on this
// machine's loopback, MCPeerSocket.h), with reliable messages and one file at a time in each
// direction. Connections are made by a browser's invitation and taken by an
// advertiser (MCNearbyService.h). Thread-safe; its work and the delegate's
// calls run on the serial queue "com.kesora.peer.session".
class MCSession : public std::enable_shared_from_this<MCSession> {
public:
    static std::shared_ptr<MCSession> create(std::shared_ptr<MCPeerID> myPeerID);
    ~MCSession();
    MCSession(const MCSession&) = delete;
    MCSession& operator=(const MCSession&) = delete;

    const std::shared_ptr<MCPeerID>& myPeerID() const { return myPeerID_; }
    void setDelegate(std::weak_ptr<MCSessionDelegate> delegate);
    std::shared_ptr<DispatchQueue> queue() const { return queue_; }

    // Received files go into new folders below this one (default: the
    // temporary folder's "com.kesora.peer.receive"). Folders left there by a
    // receiver that was killed are removed when the next file is taken.
    void setReceiveDirectory(const std::string& folder);
    std::string receiveDirectory() const;

    std::vector<std::shared_ptr<MCPeerID>> connectedPeers() const;
    bool isPeerConnected(const MCPeerID& peer) const;

    // Reliable: queued on each peer's connection in order. Fails (nothing
    // sent) when a peer is not connected or the data is over 4 KiB.
    bool sendDataToPeers(const Bytes& data, const std::vector<std::shared_ptr<MCPeerID>>& peers,
                         KSError* error);

    // Sends the file at the path under the name. The completion (on the
    // session's queue) comes once the peer has the whole file on disk, or
    // with an error when it refused, cancelled or left. Cancelling the
    // progress stops the transfer. Nothing when the peer is not connected
    // (the completion is told so).
    std::shared_ptr<MCProgress>
    sendResourceAtPathWithNameToPeer(const std::string& path, const std::string& name,
                                     const std::shared_ptr<MCPeerID>& peer,
                                     std::function<void(const KSError&)> completion);

    // Closes every connection.
    void disconnect();

    // A browser's invitation: connects to the peer's advertiser at the port
    // on this machine, says hello for the service type and waits up to the
    // time-out for the answer.
    void connectPeerAtPort(const std::shared_ptr<MCPeerID>& peer, uint16_t port,
                           const std::string& serviceType, double timeout);
    // An advertiser's accepted invitation: the socket whose hello it read.
    void adoptInvitedSocket(const std::shared_ptr<MCPeerSocket>& socket,
                            const std::shared_ptr<MCPeerID>& peer, const std::string& serviceType,
                            MCPeerFrameReader reader);

    struct Link;

private:
    explicit MCSession(std::shared_ptr<MCPeerID> myPeerID);

    friend struct Link;
    void linkDidEstablish(const std::shared_ptr<Link>& link);
    void linkDidClose(const std::shared_ptr<Link>& link, const KSError& error);
    // Lets the connection go for another to the same peer; the peer has
    // chosen too when the other connection was ours (its hello came after
    // it had both).
    void supersedeLink(const std::shared_ptr<Link>& loser, bool peerHasChosen);
    bool hasConnectionBeingMadeToPeer(const MCPeerID& peer) const;
    void handleFrame(const std::shared_ptr<Link>& link, MCPeerFrame& frame);
    void handleResourceHeader(const std::shared_ptr<Link>& link, const Bytes& payload);
    void handleResourceChunk(const std::shared_ptr<Link>& link, const uint8_t* data, size_t size);
    void finishIncoming(const std::shared_ptr<Link>& link, const KSError& error);
    void finishOutgoing(const std::shared_ptr<Link>& link, const KSError& error);
    // The progress's cancel of a transfer on the link: on the queue, while
    // the link still carries that transfer, the peer is told and the
    // transfer ends as cancelled.
    void cancelTransferOnProgressCancel(const std::shared_ptr<Link>& link,
                                        const std::shared_ptr<MCProgress>& progress, bool outgoing);
    void pumpOutgoing(const std::shared_ptr<Link>& link);
    std::shared_ptr<Link> establishedLinkOfPeer(const MCPeerID& peer) const;
    // Whether the peer has a place among the session's peers: one already
    // there (connected or connecting) keeps it.
    bool hasRoomForPeer(const MCPeerID& peer) const;
    void notifyState(const std::shared_ptr<MCPeerID>& peer, MCSessionState state);
    std::shared_ptr<MCSessionDelegate> delegate() const;

    const std::shared_ptr<MCPeerID> myPeerID_;
    const std::shared_ptr<DispatchQueue> queue_;
    std::weak_ptr<MCSessionDelegate> delegate_;
    std::string receiveDirectory_;
    // Every link, the connecting ones included; touched on the queue only.
    std::vector<std::shared_ptr<Link>> links_;
};

} // namespace platform
