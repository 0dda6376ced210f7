#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/files/KSDirectoryWatcher.h"
#include "http/peer/MCPeerID.h"
#include "http/peer/MCSession.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"

namespace platform {

class MCPeerListener;
class MCPeerSocket;
class MCNearbyServiceAdvertiser;
class MCNearbyServiceBrowser;

// The folder where advertisers of this machine leave their records (one
// JSON file each: "type", "name", "id", "port", "pid") and browsers look for
// them: TERVIO_PEER_DIRECTORY when set, else "com.kesora.peer.directory" in
// the temporary folder. Devices further away would be found by DNS-SD; this
// transport keeps to one machine, its sessions listen on 127.0.0.1 only.
std::string MCPeerDirectoryPath();

class MCNearbyServiceAdvertiserDelegate {
public:
    virtual ~MCNearbyServiceAdvertiserDelegate() = default;
    using InvitationHandler = std::function<void(bool accept, std::shared_ptr<MCSession> session)>;
    // A browser's session asks to join; answer through the handler (once).
    virtual void advertiserDidReceiveInvitationFromPeer(MCNearbyServiceAdvertiser& advertiser,
                                                        const std::shared_ptr<MCPeerID>& peer,
                                                        InvitationHandler handler);
    virtual void advertiserDidNotStartAdvertisingPeer(MCNearbyServiceAdvertiser& advertiser,
                                                      const KSError& error);
};

// Makes the local peer findable for one service type: listens on 127.0.0.1
// (TLS, MCPeerSocket.h) and leaves its record in the peer directory while
// advertising. Delegate calls come on its serial queue.
class MCNearbyServiceAdvertiser : public std::enable_shared_from_this<MCNearbyServiceAdvertiser> {
public:
    static std::shared_ptr<MCNearbyServiceAdvertiser> create(std::shared_ptr<MCPeerID> peer,
                                                             std::string serviceType);
    ~MCNearbyServiceAdvertiser();

    void setDelegate(std::weak_ptr<MCNearbyServiceAdvertiserDelegate> delegate);
    const std::string& serviceType() const { return serviceType_; }
    const std::shared_ptr<MCPeerID>& myPeerID() const { return peer_; }
    void startAdvertisingPeer();
    void stopAdvertisingPeer();
    // The listening port while advertising, else 0.
    uint16_t port() const;
    // How long a connection has, from its arrival, to say hello (30 s);
    // tests shorten it.
    void setHelloTimeout(double seconds);

    struct Pending;

private:
    MCNearbyServiceAdvertiser(std::shared_ptr<MCPeerID> peer, std::string serviceType);
    friend struct Pending;
    void didAcceptSocket(std::shared_ptr<MCPeerSocket> socket);
    void didReadHello(const std::shared_ptr<Pending>& pending, const MCPeerHello& hello);
    std::string recordPath() const;
    void stopLocked();

    const std::shared_ptr<MCPeerID> peer_;
    const std::string serviceType_;
    const std::shared_ptr<DispatchQueue> queue_;
    mutable std::mutex mutex_;
    std::weak_ptr<MCNearbyServiceAdvertiserDelegate> delegate_;
    std::shared_ptr<MCPeerListener> listener_;
    std::map<Pending*, std::shared_ptr<Pending>> pending_;
    double helloTimeout_ = 30;
};

class MCNearbyServiceBrowserDelegate {
public:
    virtual ~MCNearbyServiceBrowserDelegate() = default;
    virtual void browserFoundPeer(MCNearbyServiceBrowser& browser,
                                  const std::shared_ptr<MCPeerID>& peer);
    virtual void browserLostPeer(MCNearbyServiceBrowser& browser,
                                 const std::shared_ptr<MCPeerID>& peer);
    virtual void browserDidNotStartBrowsingForPeers(MCNearbyServiceBrowser& browser,
                                                    const KSError& error);
};

// Finds the advertisers of one service type in the peer directory: reads it
// when started and again whenever it changes (watched; the watcher reports
// on the main thread). Delegate calls come on its serial queue; the local
// peer and records of ended processes are left out.
class MCNearbyServiceBrowser : public KSDirectoryWatcherDelegate,
                               public std::enable_shared_from_this<MCNearbyServiceBrowser> {
public:
    static std::shared_ptr<MCNearbyServiceBrowser> create(std::shared_ptr<MCPeerID> peer,
                                                          std::string serviceType);
    ~MCNearbyServiceBrowser() override;

    void setDelegate(std::weak_ptr<MCNearbyServiceBrowserDelegate> delegate);
    const std::string& serviceType() const { return serviceType_; }
    void startBrowsingForPeers();
    void stopBrowsingForPeers();
    // Reads the directory now, as a change would.
    void rescan();

    // Asks a found peer into the session; the session tells how it went.
    void invitePeerToSession(const std::shared_ptr<MCPeerID>& peer,
                             const std::shared_ptr<MCSession>& session, double timeout);

    void directoryDidChange(KSDirectoryWatcher& watcher) override;

private:
    MCNearbyServiceBrowser(std::shared_ptr<MCPeerID> peer, std::string serviceType);
    void scanOnQueue();

    struct Found {
        std::shared_ptr<MCPeerID> peer;
        uint16_t port = 0;
    };

    const std::shared_ptr<MCPeerID> peer_;
    const std::string serviceType_;
    const std::shared_ptr<DispatchQueue> queue_;
    std::weak_ptr<MCNearbyServiceBrowserDelegate> delegate_;
    std::shared_ptr<KSDirectoryWatcher> watcher_;
    bool browsing_ = false;              // on the queue
    std::map<std::string, Found> found_; // by id text, on the queue
};

} // namespace platform
