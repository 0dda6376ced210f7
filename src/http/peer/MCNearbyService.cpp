/*
 * Lets peers on one machine find each other through small JSON records in a shared folder and
 * hands the resulting connections to sessions. The advertiser opens a listener first, then
 * publishes its port in a record; the browser compares successive scans of the folder and tells
 * its delegate the differences. An invitation goes from the browser's session to that port, where
 * a connection waits as Pending until its hello is read, and the delegate's answer decides whether
 * a session adopts the socket. The advertiser guards its shared state with a mutex, the browser
 * with its serial queue.
 */
#include "http/peer/MCNearbyService.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/log/KSFileLog.h"
#include "http/peer/MCPeerSocket.h"
#include "platform/Paths.h"
#include "platform/Value.h"

namespace platform {

std::string MCPeerDirectoryPath() {
    const char* env = std::getenv("TERVIO_PEER_DIRECTORY");
    // A variable that is set but empty counts as unset.
    if (env && *env)
        return env;
    return paths::join(paths::temporary(), "com.kesora.peer.directory");
}

void MCNearbyServiceAdvertiserDelegate::advertiserDidReceiveInvitationFromPeer(
    MCNearbyServiceAdvertiser&, const std::shared_ptr<MCPeerID>&, InvitationHandler handler) {
    // A delegate that does not override this declines, so the waiting socket is closed instead of
    // being left unanswered.
    handler(false, nullptr);
}
void MCNearbyServiceAdvertiserDelegate::advertiserDidNotStartAdvertisingPeer(
    MCNearbyServiceAdvertiser&, const KSError&) {}
void MCNearbyServiceBrowserDelegate::browserFoundPeer(MCNearbyServiceBrowser&,
                                                      const std::shared_ptr<MCPeerID>&) {}
void MCNearbyServiceBrowserDelegate::browserLostPeer(MCNearbyServiceBrowser&,
                                                     const std::shared_ptr<MCPeerID>&) {}
void MCNearbyServiceBrowserDelegate::browserDidNotStartBrowsingForPeers(MCNearbyServiceBrowser&,
                                                                        const KSError&) {}

namespace {

// Connections still to say hello, at most; more are closed at once, so
// connections opened and left silent cannot pile up.
constexpr size_t kAdvertiserMaxPending = 16;

// Service type "chat" and id "0f3a" give "chat.0f3a.json". scanOnQueue() filters by the same
// "type." start and ".json" end, so a change of the pattern must be made in both places.
std::string nearbyRecordFileName(const std::string& serviceType, const std::string& idText) {
    return serviceType + "." + idText + ".json";
}

// Signal 0 delivers nothing and only checks that the process can be signalled; EPERM means it
// exists but belongs to somebody else. Values up to 0 are refused first because kill() reads them
// as process groups, so 0 would test the caller's own group and succeed.
bool nearbyProcessIsAlive(int64_t pid) {
    if (pid <= 0)
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace

// An accepted connection until its hello has been read.
struct MCNearbyServiceAdvertiser::Pending : MCPeerSocketDelegate,
                                            std::enable_shared_from_this<Pending> {
    std::weak_ptr<MCNearbyServiceAdvertiser> owner;
    std::shared_ptr<MCPeerSocket> socket;
    MCPeerFrameReader reader;
    bool done = false; // on the advertiser's queue

    void peerSocketDidReadData(MCPeerSocket&, Bytes data) override {
        auto advertiser = owner.lock();
        if (!advertiser || done)
            return;
        // A hello may arrive in several pieces: the reader collects them, and a further read is
        // requested only while the frame is incomplete.
        reader.feed(data.data(), data.size());
        MCPeerFrame frame;
        auto result = reader.next(frame);
        if (result == MCPeerFrameReader::Result::NeedMore) {
            socket->readData(kMCPeerMaxControlSize);
            return;
        }
        auto hello =
            result == MCPeerFrameReader::Result::Frame && frame.type == MCPeerFrameType::Hello
                ? MCPeerDecodeHello(frame.payload)
                : std::nullopt;
        // Set before the outcome is handled, so that the deadline still queued in
        // didAcceptSocket() finds the connection settled and does not close a socket a session may
        // have adopted.
        done = true;
        if (!hello) {
            socket->disconnect();
            forget(advertiser);
            return;
        }
        advertiser->didReadHello(shared_from_this(), *hello);
    }
    void peerSocketDidDisconnectWithError(MCPeerSocket&, const KSError&) override {
        // Once done is set, the entry has already been taken out of pending_ or is about to be, so
        // only an undecided connection is forgotten here.
        if (auto advertiser = owner.lock())
            if (!done)
                forget(advertiser);
        done = true;
    }
    void timeOut() {
        if (done)
            return;
        done = true;
        socket->disconnect();
        if (auto advertiser = owner.lock())
            forget(advertiser);
    }
    // Takes the advertiser's mutex, which is not recursive, so the caller must not hold it.
    // Erasing an entry that stopLocked() has already cleared does nothing.
    void forget(const std::shared_ptr<MCNearbyServiceAdvertiser>& advertiser) {
        std::lock_guard lock(advertiser->mutex_);
        advertiser->pending_.erase(this);
    }
};

std::shared_ptr<MCNearbyServiceAdvertiser>
MCNearbyServiceAdvertiser::create(std::shared_ptr<MCPeerID> peer, std::string serviceType) {
    return std::shared_ptr<MCNearbyServiceAdvertiser>(
        new MCNearbyServiceAdvertiser(std::move(peer), std::move(serviceType)));
}

MCNearbyServiceAdvertiser::MCNearbyServiceAdvertiser(std::shared_ptr<MCPeerID> peer,
                                                     std::string serviceType)
    : peer_(std::move(peer)), serviceType_(std::move(serviceType)),
      queue_(DispatchQueue::createSerial("com.kesora.peer.advertiser")) {}

MCNearbyServiceAdvertiser::~MCNearbyServiceAdvertiser() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

void MCNearbyServiceAdvertiser::setDelegate(
    std::weak_ptr<MCNearbyServiceAdvertiserDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::string MCNearbyServiceAdvertiser::recordPath() const {
    return paths::join(MCPeerDirectoryPath(), nearbyRecordFileName(serviceType_, peer_->idText()));
}

uint16_t MCNearbyServiceAdvertiser::port() const {
    std::lock_guard lock(mutex_);
    return listener_ ? listener_->port() : 0;
}

void MCNearbyServiceAdvertiser::setHelloTimeout(double seconds) {
    std::lock_guard lock(mutex_);
    helloTimeout_ = seconds;
}

void MCNearbyServiceAdvertiser::startAdvertisingPeer() {
    KSError error;
    std::shared_ptr<MCNearbyServiceAdvertiserDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        if (listener_)
            return;
        // The advertiser owns the listener, so a strong reference in the accept callback would
        // form a cycle and the destructor would never run.
        std::weak_ptr<MCNearbyServiceAdvertiser> weak = weak_from_this();
        auto listener = MCPeerListener::listenOnLoopback(
            [weak](std::shared_ptr<MCPeerSocket> socket) {
                if (auto advertiser = weak.lock())
                    advertiser->didAcceptSocket(std::move(socket));
                else
                    socket->disconnect();
            },
            &error);
        bool ok = listener != nullptr;
        if (ok) {
            std::error_code ec;
            // The error code is not looked at here: if the folder is missing after this, opening
            // the work file fails and the failure is reported below.
            std::filesystem::create_directories(MCPeerDirectoryPath(), ec);
            Dictionary record;
            record["type"] = Value(serviceType_);
            record["name"] = Value(peer_->displayName());
            record["id"] = Value(peer_->idText());
            record["port"] = Value(static_cast<int64_t>(listener->port()));
            record["pid"] = Value(static_cast<int64_t>(::getpid()));
            // Written aside and renamed, so a browser never reads half a record.
            std::string path = recordPath();
            // The work file lies in the same folder, so the rename stays within one file system.
            // Its leading dot makes ".chat.0f3a.json" fail the browser's test for a name starting
            // with "chat.".
            std::string work = paths::join(
                MCPeerDirectoryPath(), "." + nearbyRecordFileName(serviceType_, peer_->idText()));
            {
                std::ofstream file(work, std::ios::binary | std::ios::trunc);
                file << Value(record).toJSON();
                ok = static_cast<bool>(file);
            }
            if (ok)
                ok = std::rename(work.c_str(), path.c_str()) == 0;
            if (!ok) {
                std::filesystem::remove(work, ec);
                listener->close();
                error = KSError::errorWithDomainCodeSimpleMessage(
                    std::string(MCErrorDomain), MCErrorUnavailable,
                    "Can not write the record of the advertiser.");
            }
        }
        // Set only after the record is in place, so a non-null listener_ means advertising is
        // fully under way. After a failure it stays null and a later start tries again.
        if (ok)
            listener_ = listener;
        else
            delegate = delegate_.lock();
    }
    // Reported from the queue after the mutex is released, because the delegate may call back into
    // methods such as port() that lock it. The captured self keeps the advertiser alive until
    // then.
    if (delegate)
        queue_->async([self = shared_from_this(), delegate, error] {
            delegate->advertiserDidNotStartAdvertisingPeer(*self, error);
        });
}

void MCNearbyServiceAdvertiser::stopAdvertisingPeer() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

// The caller holds mutex_. The record goes before the listener closes, so browsers stop finding
// the port before it stops answering. Connections without a finished hello are dropped; those
// whose invitation is already with the delegate have left pending_ and are not touched.
void MCNearbyServiceAdvertiser::stopLocked() {
    if (!listener_)
        return;
    std::error_code ec;
    std::filesystem::remove(recordPath(), ec);
    listener_->close();
    listener_.reset();
    for (auto& [key, pending] : pending_)
        pending->socket->disconnect();
    pending_.clear();
}

void MCNearbyServiceAdvertiser::didAcceptSocket(std::shared_ptr<MCPeerSocket> socket) {
    auto pending = std::make_shared<Pending>();
    pending->owner = weak_from_this();
    pending->socket = socket;
    {
        std::lock_guard lock(mutex_);
        // With 16 connections waiting, the 17th is closed at once. The test for listener_ catches
        // a connection accepted while advertising was being stopped.
        if (!listener_ || pending_.size() >= kAdvertiserMaxPending) {
            socket->disconnect();
            return;
        }
        // Registered before reading begins, so didReadHello() and forget() find the entry to
        // remove.
        pending_[pending.get()] = pending;
    }
    socket->setDelegateAndQueue(pending, queue_);
    socket->readData(kMCPeerMaxControlSize);
    // One deadline from the arrival, not one per read (the TLS handshake
    // included): a peer trickling bytes cannot hold the connection longer.
    double timeout = 0;
    {
        std::lock_guard lock(mutex_);
        timeout = helloTimeout_;
    }
    // The timer holds the connection weakly, so one that is settled early is not kept in memory
    // until the deadline.
    std::weak_ptr<Pending> weak = pending;
    queue_->after(timeout, [weak] {
        if (auto p = weak.lock())
            p->timeOut();
    });
}

void MCNearbyServiceAdvertiser::didReadHello(const std::shared_ptr<Pending>& pending,
                                             const MCPeerHello& hello) {
    std::shared_ptr<MCNearbyServiceAdvertiserDelegate> delegate;
    {
        // The entry leaves pending_ here, which frees its place for another connection and puts it
        // out of reach of stopLocked(). The delegate is called later, without the lock.
        std::lock_guard lock(mutex_);
        pending_.erase(pending.get());
        delegate = delegate_.lock();
    }
    if (!delegate || hello.serviceType != serviceType_ || hello.peerID == peer_->idText()) {
        pending->socket->disconnect();
        return;
    }
    auto peer = std::make_shared<MCPeerID>(hello.displayName, hello.peerID);
    // Copies of the handler share this flag, so only the first answer counts, whichever copy gives
    // it. The service type is copied too, because the handler may be called after the advertiser
    // is gone.
    auto answered = std::make_shared<bool>(false);
    auto serviceType = serviceType_;
    delegate->advertiserDidReceiveInvitationFromPeer(
        *this, peer,
        [pending, peer, answered, serviceType](bool accept, std::shared_ptr<MCSession> session) {
            if (*answered)
                return;
            *answered = true;
            if (!accept || !session) {
                pending->socket->disconnect();
                return;
            }
            // The reader moves along with the socket, since it may already hold bytes that arrived
            // behind the hello.
            session->adoptInvitedSocket(pending->socket, peer, serviceType,
                                        std::move(pending->reader));
        });
}

std::shared_ptr<MCNearbyServiceBrowser>
MCNearbyServiceBrowser::create(std::shared_ptr<MCPeerID> peer, std::string serviceType) {
    return std::shared_ptr<MCNearbyServiceBrowser>(
        new MCNearbyServiceBrowser(std::move(peer), std::move(serviceType)));
}

MCNearbyServiceBrowser::MCNearbyServiceBrowser(std::shared_ptr<MCPeerID> peer,
                                               std::string serviceType)
    : peer_(std::move(peer)), serviceType_(std::move(serviceType)),
      queue_(DispatchQueue::createSerial("com.kesora.peer.browser")) {}

MCNearbyServiceBrowser::~MCNearbyServiceBrowser() {
    if (watcher_)
        watcher_->invalidate();
}

void MCNearbyServiceBrowser::setDelegate(std::weak_ptr<MCNearbyServiceBrowserDelegate> delegate) {
    // Runs on the queue that also does the scans, so the delegate cannot change in the middle of
    // one.
    queue_->sync([&] { delegate_ = std::move(delegate); });
}

void MCNearbyServiceBrowser::startBrowsingForPeers() {
    auto self = shared_from_this();
    queue_->sync([&] {
        if (browsing_)
            return;
        std::error_code ec;
        std::filesystem::create_directories(MCPeerDirectoryPath(), ec);
        watcher_ = std::make_shared<KSDirectoryWatcher>(0.1);
        watcher_->setDelegate(self);
        // Watching begins before the first scan, so a record written between the two still causes
        // a rescan. On failure browsing_ stays false and a later start can try again.
        if (!watcher_->startMonitoringDirectory(MCPeerDirectoryPath())) {
            watcher_.reset();
            if (auto d = delegate_.lock())
                d->browserDidNotStartBrowsingForPeers(
                    *this, KSError::errorWithDomainCodeSimpleMessage(
                               std::string(MCErrorDomain), MCErrorUnavailable,
                               "Can not watch the peer directory."));
            return;
        }
        browsing_ = true;
        scanOnQueue();
    });
}

// Peers found so far are forgotten without browserLostPeer() calls, and the next start reports
// them as found anew. Inviting one of them after this does nothing, as its port is no longer
// known.
void MCNearbyServiceBrowser::stopBrowsingForPeers() {
    queue_->sync([&] {
        browsing_ = false;
        if (watcher_)
            watcher_->invalidate();
        watcher_.reset();
        found_.clear();
    });
}

void MCNearbyServiceBrowser::rescan() {
    queue_->sync([&] { scanOnQueue(); });
}

void MCNearbyServiceBrowser::directoryDidChange(KSDirectoryWatcher&) {
    // Moves the scan to the queue. The weak reference lets the browser go away meanwhile, and a
    // scan arriving after a stop returns at once because browsing_ is false.
    queue_->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->scanOnQueue();
    });
}

void MCNearbyServiceBrowser::scanOnQueue() {
    if (!browsing_)
        return;
    std::map<std::string, Found> now;
    std::error_code ec;
    std::string prefix = serviceType_ + ".";
    // If the folder cannot be opened, the loop has no entries, so the peers known until now are
    // reported as lost.
    for (const auto& entry : std::filesystem::directory_iterator(MCPeerDirectoryPath(), ec)) {
        std::string fileName = entry.path().filename().string();
        if (fileName.rfind(prefix, 0) != 0 || entry.path().extension() != ".json")
            continue;
        // Sized before it is read: a pipe here would block the scan, a big file fill memory.
        std::error_code statError;
        if (!entry.is_regular_file(statError) ||
            entry.file_size(statError) > kMCPeerMaxControlSize || statError)
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        auto record = Value::fromJSON(text.str());
        if (!record || !record->isDictionary())
            continue;
        const Value& id = (*record)["id"];
        const Value& name = (*record)["name"];
        const Value& type = (*record)["type"];
        int64_t port = (*record)["port"].int64Value();
        // The type inside the record is compared as well, because the file name is not conclusive:
        // "chat.x.0f3a.json", written for type "chat.x", also starts with "chat.".
        if (!id.isString() || !name.isString() || !type.isString() ||
            type.stringValue() != serviceType_ || !MCPeerIsValidPeerIDText(id.stringValue()) ||
            id.stringValue() == peer_->idText() || name.stringValue().empty() ||
            name.stringValue().size() > kMCPeerMaxDisplayNameSize || port <= 0 || port > 65535 ||
            !nearbyProcessIsAlive((*record)["pid"].int64Value()))
            continue;
        // A known id keeps its MCPeerID object across scans, so delegates see the same pointer
        // when the peer is lost. A changed port is taken over silently.
        auto known = found_.find(id.stringValue());
        Found found;
        found.peer = known != found_.end()
                         ? known->second.peer
                         : std::make_shared<MCPeerID>(name.stringValue(), id.stringValue());
        found.port = static_cast<uint16_t>(port);
        now[id.stringValue()] = found;
    }
    auto delegate = delegate_.lock();
    auto before = std::move(found_);
    // Replaced even without a delegate, so one set later is not told about peers already found.
    found_ = now;
    if (!delegate)
        return;
    // With a and b known before and b and c found now, a is reported lost, then c found, and b is
    // not mentioned.
    for (const auto& [id, found] : before)
        if (!now.count(id))
            delegate->browserLostPeer(*this, found.peer);
    for (const auto& [id, found] : now)
        if (!before.count(id))
            delegate->browserFoundPeer(*this, found.peer);
}

void MCNearbyServiceBrowser::invitePeerToSession(const std::shared_ptr<MCPeerID>& peer,
                                                 const std::shared_ptr<MCSession>& session,
                                                 double timeout) {
    // 0 stands for "not found", which works because a scan accepts only ports from 1 to 65535. The
    // port is copied on the queue and the session is called outside it.
    uint16_t port = 0;
    queue_->sync([&] {
        auto found = peer ? found_.find(peer->idText()) : found_.end();
        if (found != found_.end())
            port = found->second.port;
    });
    if (port == 0 || !session)
        return;
    session->connectPeerAtPort(peer, port, serviceType_, timeout);
}

} // namespace platform
