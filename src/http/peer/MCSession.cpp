#include "http/peer/MCSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "foundation/files/KSFileSync.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "http/peer/MCPeerSocket.h"
#include "http/socket/SocketEventQueue.h"
#include "platform/Paths.h"

namespace platform {

void MCSessionDelegate::sessionPeerDidChangeState(MCSession&, const std::shared_ptr<MCPeerID>&,
                                                  MCSessionState) {}
void MCSessionDelegate::sessionDidReceiveDataFromPeer(MCSession&, const Bytes&,
                                                      const std::shared_ptr<MCPeerID>&) {}
bool MCSessionDelegate::sessionShouldAcceptResourceFromPeer(MCSession&, const std::string&,
                                                            const std::shared_ptr<MCPeerID>&,
                                                            uint64_t) {
    return false;
}
void MCSessionDelegate::sessionDidStartReceivingResource(MCSession&, const std::string&,
                                                         const std::shared_ptr<MCPeerID>&,
                                                         const std::shared_ptr<MCProgress>&) {}
void MCSessionDelegate::sessionDidFinishReceivingResource(MCSession&, const std::string&,
                                                          const std::shared_ptr<MCPeerID>&,
                                                          const std::optional<std::string>&,
                                                          const KSError&) {}

namespace {

constexpr int64_t kSessionChunkTag = 2;
constexpr int64_t kSessionControlTag = 3;
constexpr uint64_t kSessionReadSize = 1024 * 1024;
// A connection let go for another is read this long at most, waiting for
// the peer to let it go too.
constexpr double kSessionSupersededGrace = 10;
// Received files are written under this name in a folder of their own.
constexpr const char* kSessionReceivedFileName = "received";

// The received file's name is ours; only the sender's extension is kept, so
// that whoever opens the file can still tell its kind (a package, a GPX
// file), and only when it is a plain short run of letters and digits.
std::string sessionReceivedFileName(const std::string& senderName) {
    std::string name = kSessionReceivedFileName;
    auto dot = senderName.rfind('.');
    if (dot == std::string::npos || dot + 1 >= senderName.size())
        return name;
    std::string extension = senderName.substr(dot + 1);
    if (extension.size() > 16)
        return name;
    for (char c : extension)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return name;
    return name + "." + extension;
}
// Chunks queued on the socket ahead of the network; bounds a sender's memory.
constexpr uint64_t kSessionWriteWindow = 16 * kMCPeerMaxChunkSize;
constexpr size_t kSessionChunksPerWrite = 4;

KSError sessionError(MCErrorCode code, const std::string& message) {
    return KSError::errorWithDomainCodeSimpleMessage(std::string(MCErrorDomain), code, message);
}

uint64_t sessionFreeBytesAtPath(const std::string& folder) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0)
        return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

// Folders below the receive folder whose work file no process holds: the
// receivers writing them were killed before they could clear them.
void sessionRemoveFoldersOfEndedReceives(const std::string& receiveFolder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(receiveFolder, ec)) {
        std::error_code entryError;
        if (!entry.is_directory(entryError))
            continue;
        std::string work = paths::join(entry.path().string(), ".receiving");
        int fd = ::open(work.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info {};
        bool ended =
            fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        if (ended)
            std::filesystem::remove_all(entry.path(), entryError);
    }
}

} // namespace

struct MCSession::Link : MCPeerSocketDelegate, std::enable_shared_from_this<Link> {
    struct Outgoing {
        int fd = -1;
        uint64_t size = 0;
        uint64_t sent = 0;
        bool allQueued = false;
        std::shared_ptr<MCProgress> progress;
        std::function<void(const KSError&)> completion;
    };
    struct Incoming {
        std::string name;
        std::string folder;
        std::string workPath;
        std::string finalPath;
        int fd = -1;
        uint64_t size = 0;
        uint64_t received = 0;
        std::shared_ptr<MCProgress> progress;
    };

    std::weak_ptr<MCSession> session;
    std::shared_ptr<MCPeerSocket> socket;
    std::shared_ptr<MCPeerID> peer; // the expected peer until the hello
    std::string serviceType;
    bool initiatedLocally = false;
    bool established = false;
    bool superseded = false; // closed in favour of another link to the peer
    bool closed = false;
    MCPeerFrameReader reader;
    std::optional<Outgoing> out;
    std::optional<Incoming> in;

    void send(MCPeerFrameType type, const Bytes& payload, int64_t tag = kSessionControlTag) {
        if (!closed)
            socket->writeData(MCPeerEncodeFrame(type, payload), tag);
    }
    void readMore() {
        if (!closed)
            socket->readData(kSessionReadSize);
    }

    void peerSocketDidReadData(MCPeerSocket&, Bytes data) override {
        auto owner = session.lock();
        if (!owner || closed)
            return;
        reader.feed(std::move(data));
        drain(owner);
        readMore();
    }
    void drain(const std::shared_ptr<MCSession>& owner) {
        auto self = shared_from_this();
        MCPeerFrame frame;
        while (!closed) {
            const uint8_t* payload = nullptr;
            size_t size = 0;
            auto result = reader.nextView(frame.type, payload, size);
            if (result == MCPeerFrameReader::Result::NeedMore)
                return;
            if (result == MCPeerFrameReader::Result::Malformed) {
                KSLogError("Peer connection closed on a malformed frame.");
                socket->disconnect();
                return;
            }
            // A file's bytes go to disk from where they were read.
            if (frame.type == MCPeerFrameType::ResourceChunk && established) {
                owner->handleResourceChunk(self, payload, size);
                continue;
            }
            frame.payload.assign(payload, payload + size);
            owner->handleFrame(self, frame);
        }
    }
    // Any write done makes room for more chunks.
    void peerSocketDidWriteDataWithTag(MCPeerSocket&, int64_t) override {
        auto owner = session.lock();
        if (owner && out)
            owner->pumpOutgoing(shared_from_this());
    }
    void peerSocketDidDisconnectWithError(MCPeerSocket&, const KSError& error) override {
        auto owner = session.lock();
        if (closed)
            return;
        closed = true;
        if (owner)
            owner->linkDidClose(shared_from_this(), error);
    }
};

std::shared_ptr<MCSession> MCSession::create(std::shared_ptr<MCPeerID> myPeerID) {
    return std::shared_ptr<MCSession>(new MCSession(std::move(myPeerID)));
}

MCSession::MCSession(std::shared_ptr<MCPeerID> myPeerID)
    : myPeerID_(std::move(myPeerID)),
      // Its sockets' events run on their thread when the queue is idle.
      queue_(SocketEventQueue::create("com.kesora.peer.session")),
      receiveDirectory_(paths::join(paths::temporary(), "com.kesora.peer.receive")) {}

MCSession::~MCSession() {
    for (auto& link : links_) {
        link->closed = true;
        if (link->out && link->out->fd >= 0)
            ::close(link->out->fd);
        if (link->in) {
            if (link->in->fd >= 0)
                ::close(link->in->fd);
            std::error_code ec;
            std::filesystem::remove_all(link->in->folder, ec);
        }
        link->socket->disconnect();
    }
}

void MCSession::setDelegate(std::weak_ptr<MCSessionDelegate> delegate) {
    queue_->sync([&] { delegate_ = std::move(delegate); });
}

std::shared_ptr<MCSessionDelegate> MCSession::delegate() const {
    return delegate_.lock();
}

void MCSession::setReceiveDirectory(const std::string& folder) {
    queue_->sync([&] { receiveDirectory_ = folder; });
}

std::string MCSession::receiveDirectory() const {
    std::string folder;
    queue_->sync([&] { folder = receiveDirectory_; });
    return folder;
}

std::shared_ptr<MCSession::Link> MCSession::establishedLinkOfPeer(const MCPeerID& peer) const {
    for (const auto& link : links_)
        if (link->established && !link->closed && !link->superseded && *link->peer == peer)
            return link;
    return nullptr;
}

bool MCSession::hasRoomForPeer(const MCPeerID& peer) const {
    std::set<std::string> others;
    for (const auto& link : links_)
        if (!link->closed && !link->superseded && !(*link->peer == peer))
            others.insert(link->peer->idText());
    // The local peer is one of the session's peers.
    return others.size() + 1 < kMCSessionMaximumNumberOfPeers;
}

std::vector<std::shared_ptr<MCPeerID>> MCSession::connectedPeers() const {
    std::vector<std::shared_ptr<MCPeerID>> peers;
    queue_->sync([&] {
        for (const auto& link : links_)
            if (link->established && !link->closed && !link->superseded)
                peers.push_back(link->peer);
    });
    return peers;
}

bool MCSession::isPeerConnected(const MCPeerID& peer) const {
    bool connected = false;
    queue_->sync([&] { connected = establishedLinkOfPeer(peer) != nullptr; });
    return connected;
}

bool MCSession::sendDataToPeers(const Bytes& data,
                                const std::vector<std::shared_ptr<MCPeerID>>& peers,
                                KSError* error) {
    bool sent = false;
    queue_->sync([&] {
        if (data.size() > kMCPeerMaxControlSize || peers.empty()) {
            KSSetError(error, sessionError(MCErrorInvalidParameter, "Invalid data or peers."));
            return;
        }
        std::vector<std::shared_ptr<Link>> targets;
        for (const auto& peer : peers) {
            auto link = peer ? establishedLinkOfPeer(*peer) : nullptr;
            if (!link) {
                KSSetError(error, sessionError(MCErrorNotConnected, "Peer not connected."));
                return;
            }
            targets.push_back(link);
        }
        for (auto& link : targets)
            link->send(MCPeerFrameType::Data, data);
        sent = true;
    });
    return sent;
}

std::shared_ptr<MCProgress>
MCSession::sendResourceAtPathWithNameToPeer(const std::string& path, const std::string& name,
                                            const std::shared_ptr<MCPeerID>& peer,
                                            std::function<void(const KSError&)> completion) {
    std::shared_ptr<MCProgress> progress;
    KSError failure;
    queue_->sync([&] {
        auto link = peer ? establishedLinkOfPeer(*peer) : nullptr;
        if (!link) {
            failure = sessionError(MCErrorNotConnected, "Peer not connected.");
            return;
        }
        if (link->out) {
            failure = sessionError(MCErrorUnsupported, "A file is already on its way to the peer.");
            return;
        }
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            failure = sessionError(MCErrorInvalidParameter, "Can not read the file to send.");
            return;
        }
        Link::Outgoing out;
        out.fd = fd;
        out.size = static_cast<uint64_t>(info.st_size);
        out.progress = std::make_shared<MCProgress>(out.size);
        out.completion = std::move(completion);
        progress = out.progress;
        link->out = std::move(out);
        cancelTransferOnProgressCancel(link, progress, true);
        link->send(MCPeerFrameType::ResourceHeader,
                   MCPeerEncodeResourceHeader({link->out->size, name}));
        pumpOutgoing(link);
    });
    if (failure && completion)
        completion(failure);
    return progress;
}

void MCSession::cancelTransferOnProgressCancel(const std::shared_ptr<Link>& link,
                                               const std::shared_ptr<MCProgress>& progress,
                                               bool outgoing) {
    std::weak_ptr<Link> weakLink = link;
    std::weak_ptr<MCSession> weakSelf = weak_from_this();
    progress->setTransportCancellationHandler([weakSelf, weakLink, progress, outgoing] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        self->queue_->async([self, weakLink, progress, outgoing] {
            auto l = weakLink.lock();
            if (!l)
                return;
            const bool carried = outgoing ? l->out && l->out->progress == progress
                                          : l->in && l->in->progress == progress;
            if (!carried)
                return;
            l->send(MCPeerFrameType::ResourceCancel, {});
            const KSError cancelled = sessionError(MCErrorCancelled, "Cancelled.");
            if (outgoing)
                self->finishOutgoing(l, cancelled);
            else
                self->finishIncoming(l, cancelled);
        });
    });
}

void MCSession::pumpOutgoing(const std::shared_ptr<Link>& link) {
    if (!link->out || link->closed)
        return;
    auto& out = *link->out;
    out.progress->setCompletedUnitCount(out.sent -
                                        std::min(out.sent, link->socket->pendingWriteBytes()));
    if (out.allQueued)
        return;
    // Chunks go to the socket a few frames per write, so the socket's
    // thread and ours are woken once per batch, not once per chunk.
    while (out.sent < out.size && link->socket->pendingWriteBytes() < kSessionWriteWindow) {
        Bytes batch;
        batch.reserve(kSessionChunksPerWrite * (kMCPeerFrameHeaderSize + kMCPeerMaxChunkSize));
        for (size_t i = 0; i < kSessionChunksPerWrite && out.sent < out.size; ++i) {
            size_t want =
                static_cast<size_t>(std::min<uint64_t>(kMCPeerMaxChunkSize, out.size - out.sent));
            size_t at = batch.size();
            batch.resize(at + kMCPeerFrameHeaderSize + want);
            ssize_t got;
            do {
                got = ::pread(out.fd, batch.data() + at + kMCPeerFrameHeaderSize, want,
                              static_cast<off_t>(out.sent));
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                link->send(MCPeerFrameType::ResourceCancel, {});
                finishOutgoing(link,
                               sessionError(MCErrorUnknown, "Can not read the file to send."));
                return;
            }
            batch.resize(at + kMCPeerFrameHeaderSize + static_cast<size_t>(got));
            Bytes header = MCPeerEncodeFrame(MCPeerFrameType::ResourceChunk, nullptr, 0);
            uint32_t length = static_cast<uint32_t>(got);
            header[1] = static_cast<uint8_t>(length >> 24);
            header[2] = static_cast<uint8_t>(length >> 16);
            header[3] = static_cast<uint8_t>(length >> 8);
            header[4] = static_cast<uint8_t>(length);
            std::copy(header.begin(), header.end(), batch.begin() + static_cast<ptrdiff_t>(at));
            out.sent += static_cast<uint64_t>(got);
        }
        link->socket->writeData(std::move(batch), kSessionChunkTag);
    }
    if (out.sent == out.size)
        out.allQueued = true;
}

void MCSession::finishOutgoing(const std::shared_ptr<Link>& link, const KSError& error) {
    if (!link->out)
        return;
    auto out = std::move(*link->out);
    link->out.reset();
    ::close(out.fd);
    out.progress->setTransportCancellationHandler({});
    if (!error)
        out.progress->setCompletedUnitCount(out.size);
    if (out.completion)
        out.completion(error);
}

void MCSession::disconnect() {
    queue_->sync([&] {
        auto links = links_;
        for (auto& link : links) {
            if (link->established && !link->closed)
                link->send(MCPeerFrameType::Bye, {});
            link->socket->disconnectAfterWriting();
        }
    });
}

void MCSession::connectPeerAtPort(const std::shared_ptr<MCPeerID>& peer, uint16_t port,
                                  const std::string& serviceType, double timeout) {
    auto self = shared_from_this();
    queue_->async([self, peer, port, serviceType, timeout] {
        if (self->establishedLinkOfPeer(*peer))
            return;
        if (!self->hasRoomForPeer(*peer)) {
            self->notifyState(peer, MCSessionState::NotConnected);
            return;
        }
        auto link = std::make_shared<Link>();
        link->session = self;
        link->peer = peer;
        link->serviceType = serviceType;
        link->initiatedLocally = true;
        KSError error;
        link->socket = MCPeerSocket::connectToLoopbackPort(port, link, self->queue_, &error);
        if (!link->socket) {
            self->notifyState(peer, MCSessionState::NotConnected);
            return;
        }
        self->links_.push_back(link);
        self->notifyState(peer, MCSessionState::Connecting);
        link->send(MCPeerFrameType::Hello,
                   MCPeerEncodeHello(
                       {self->myPeerID_->idText(), self->myPeerID_->displayName(), serviceType}));
        link->readMore();
        std::weak_ptr<Link> weakLink = link;
        self->queue_->after(timeout, [weakLink] {
            auto l = weakLink.lock();
            if (l && !l->established && !l->closed)
                l->socket->disconnect();
        });
    });
}

void MCSession::adoptInvitedSocket(const std::shared_ptr<MCPeerSocket>& socket,
                                   const std::shared_ptr<MCPeerID>& peer,
                                   const std::string& serviceType, MCPeerFrameReader reader) {
    auto self = shared_from_this();
    queue_->async([self, socket, peer, serviceType, reader = std::move(reader)]() mutable {
        // A full session takes nobody more: many connections cannot grow
        // the list and the memory without end.
        if (!self->hasRoomForPeer(*peer)) {
            KSLogError("Peer session full, refused %s.", peer->displayName());
            socket->disconnect();
            return;
        }
        auto link = std::make_shared<Link>();
        link->session = self;
        link->peer = peer;
        link->serviceType = serviceType;
        link->socket = socket;
        link->reader = std::move(reader);
        self->links_.push_back(link);
        socket->setDelegateAndQueue(link, self->queue_);
        link->send(MCPeerFrameType::Hello,
                   MCPeerEncodeHello(
                       {self->myPeerID_->idText(), self->myPeerID_->displayName(), serviceType}));
        self->linkDidEstablish(link);
        link->drain(self);
        link->readMore();
    });
}

void MCSession::linkDidEstablish(const std::shared_ptr<Link>& link) {
    auto existing = establishedLinkOfPeer(*link->peer);
    link->established = true;
    if (existing) {
        // Both devices invited each other: keep the connection opened by the
        // device with the smaller id, on both sides alike.
        bool keepNew = link->initiatedLocally == (myPeerID_->idText() < link->peer->idText());
        auto loser = keepNew ? existing : link;
        if (loser->out || loser->in) // never drop a connection carrying a file
            loser = loser == existing ? link : existing;
        supersedeLink(loser, link->initiatedLocally);
        return;
    }
    notifyState(link->peer, MCSessionState::Connected);
}

void MCSession::supersedeLink(const std::shared_ptr<Link>& loser, bool peerHasChosen) {
    // Nothing more is sent on it, but what the peer sent on it before it
    // chose too still comes and counts: it is read until the peer lets it
    // go. The device that learnt of the second connection from the other's
    // hello knows the other has chosen already, and says Bye first; the
    // other closes on that Bye.
    // One such connection per peer at a time: a peer that keeps making new
    // ones cannot keep many of them open.
    for (const auto& link : links_)
        if (link != loser && link->superseded && !link->closed && *link->peer == *loser->peer)
            link->socket->disconnect();
    loser->superseded = true;
    if (peerHasChosen)
        loser->send(MCPeerFrameType::Bye, {});
    std::weak_ptr<Link> weak = loser;
    queue_->after(kSessionSupersededGrace, [weak] {
        auto l = weak.lock();
        if (l && !l->closed)
            l->socket->disconnect();
    });
}

bool MCSession::hasConnectionBeingMadeToPeer(const MCPeerID& peer) const {
    for (const auto& link : links_)
        if (!link->established && !link->closed && *link->peer == peer)
            return true;
    return false;
}

void MCSession::linkDidClose(const std::shared_ptr<Link>& link, const KSError& error) {
    KSError lost = error ? error : sessionError(MCErrorNotConnected, "Peer left the session.");
    if (link->in)
        finishIncoming(link, lost);
    if (link->out)
        finishOutgoing(link, lost);
    std::erase(links_, link);
    if (link->superseded || establishedLinkOfPeer(*link->peer))
        return;
    // The peer is gone: a connection let go for the one that ended has
    // nothing more to bring, and nothing of it may come after the peer's
    // leaving is told.
    std::vector<std::shared_ptr<Link>> letGo;
    for (const auto& other : links_)
        if (other->superseded && *other->peer == *link->peer)
            letGo.push_back(other);
    for (const auto& other : letGo) {
        other->closed = true;
        if (other->in)
            finishIncoming(other, lost);
        if (other->out)
            finishOutgoing(other, lost);
        std::erase(links_, other);
        other->socket->disconnect();
    }
    notifyState(link->peer, MCSessionState::NotConnected);
}

void MCSession::notifyState(const std::shared_ptr<MCPeerID>& peer, MCSessionState state) {
    if (auto d = delegate())
        d->sessionPeerDidChangeState(*this, peer, state);
}

void MCSession::handleFrame(const std::shared_ptr<Link>& link, MCPeerFrame& frame) {
    if (!link->established) {
        // The answer to our invitation: the peer we asked for, and no other.
        auto hello =
            frame.type == MCPeerFrameType::Hello ? MCPeerDecodeHello(frame.payload) : std::nullopt;
        if (!hello || hello->peerID != link->peer->idText()) {
            link->socket->disconnect();
            return;
        }
        linkDidEstablish(link);
        return;
    }
    switch (frame.type) {
    case MCPeerFrameType::Data:
        if (auto d = delegate())
            d->sessionDidReceiveDataFromPeer(*this, frame.payload, link->peer);
        break;
    case MCPeerFrameType::ResourceHeader:
        handleResourceHeader(link, frame.payload);
        break;
    case MCPeerFrameType::ResourceChunk:
        handleResourceChunk(link, frame.payload.data(), frame.payload.size());
        break;
    case MCPeerFrameType::ResourceCancel:
        if (link->in) {
            // The sender gave up: the progress shown here is cancelled too
            // (without answering with a cancel of our own).
            link->in->progress->setTransportCancellationHandler({});
            link->in->progress->cancel();
            finishIncoming(link, sessionError(MCErrorCancelled, "Cancelled by the sender."));
        }
        if (link->out)
            finishOutgoing(link, sessionError(MCErrorCancelled, "Cancelled by the receiver."));
        break;
    case MCPeerFrameType::ResourceReceived:
        if (link->out && link->out->allQueued)
            finishOutgoing(link, KSError());
        break;
    case MCPeerFrameType::Bye:
        // The peer let this connection go for the other one it is making to
        // us (its Bye can overtake the other's hello): what we still had to
        // say on it goes out first, and the peer is not gone meanwhile.
        if (link->superseded || hasConnectionBeingMadeToPeer(*link->peer)) {
            link->superseded = true;
            link->socket->disconnectAfterWriting();
        } else {
            link->socket->disconnect();
        }
        break;
    case MCPeerFrameType::Hello:
        link->socket->disconnect();
        break;
    }
}

void MCSession::handleResourceHeader(const std::shared_ptr<Link>& link, const Bytes& payload) {
    auto header = MCPeerDecodeResourceHeader(payload);
    auto name = header ? MCPeerSanitizedResourceName(header->name) : std::nullopt;
    auto d = delegate();
    bool accepted = name && !link->in && d &&
                    d->sessionShouldAcceptResourceFromPeer(*this, *name, link->peer, header->size);
    std::string folder;
    if (accepted) {
        std::error_code ec;
        std::filesystem::create_directories(receiveDirectory_, ec);
        sessionRemoveFoldersOfEndedReceives(receiveDirectory_);
        folder = paths::join(receiveDirectory_, KSString::aUUID());
        // Room for the file and a little more, so the disk is never filled.
        // Written as a difference: a forged size near 2^64 must not wrap the sum.
        const uint64_t free = sessionFreeBytesAtPath(receiveDirectory_);
        accepted = free > header->size && free - header->size > (1u << 20) &&
                   std::filesystem::create_directory(folder, ec);
    }
    int fd = -1;
    std::string workPath = paths::join(folder, ".receiving");
    if (accepted) {
        fd = ::open(workPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // Locked while it comes: a folder whose work file nobody holds was
        // left by a receiver that ended (killed) and is cleared later.
        if (fd >= 0)
            ::flock(fd, LOCK_EX);
        accepted = fd >= 0;
    }
    if (!accepted) {
        if (!folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
        KSLogError("Refused a file from peer %s.", link->peer->displayName());
        link->send(MCPeerFrameType::ResourceCancel, {});
        return;
    }
    Link::Incoming in;
    in.name = *name;
    in.folder = folder;
    in.workPath = workPath;
    // Ours, whatever the sender called it: the name is only told.
    in.finalPath = paths::join(folder, sessionReceivedFileName(*name));
    in.fd = fd;
    in.size = header->size;
    in.progress = std::make_shared<MCProgress>(header->size);
    link->in = in;
    auto progress = in.progress;
    cancelTransferOnProgressCancel(link, progress, false);
    d->sessionDidStartReceivingResource(*this, in.name, link->peer, progress);
    if (in.size == 0)
        handleResourceChunk(link, nullptr, 0);
}

void MCSession::handleResourceChunk(const std::shared_ptr<Link>& link, const uint8_t* data,
                                    size_t size) {
    if (!link->in) {
        // Bytes of a file we refused or gave up: dropped.
        return;
    }
    auto& in = *link->in;
    if (size > in.size - in.received) {
        link->send(MCPeerFrameType::ResourceCancel, {});
        finishIncoming(link, sessionError(MCErrorInvalidParameter,
                                          "The peer sent more than the size it announced."));
        return;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(in.fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            link->send(MCPeerFrameType::ResourceCancel, {});
            finishIncoming(link, sessionError(MCErrorUnknown, std::strerror(errno)));
            return;
        }
        done += static_cast<size_t>(n);
    }
    in.received += size;
    in.progress->setCompletedUnitCount(in.received);
    if (in.received < in.size)
        return;
    // Whole: on disk before it takes its name, the name on disk before we say so.
    KSError error;
    bool durable = KSFileSyncDescriptor(in.fd, in.workPath, &error);
    if (durable && std::rename(in.workPath.c_str(), in.finalPath.c_str()) != 0) {
        durable = false;
        error = sessionError(MCErrorUnknown, std::strerror(errno));
    }
    // Closed (unlocked) once renamed: until then the work file is ours.
    ::close(in.fd);
    in.fd = -1;
    // The file's folder is new too: its entry in the receive folder is
    // made durable with the file's name.
    if (durable)
        durable = KSFileSyncDirectoryAtPath(in.folder, &error) &&
                  KSFileSyncDirectoryAtPath(std::filesystem::path(in.folder).parent_path().string(),
                                            &error);
    if (!durable) {
        link->send(MCPeerFrameType::ResourceCancel, {});
        finishIncoming(link,
                       error ? error : sessionError(MCErrorUnknown, "Can not keep the file."));
        return;
    }
    link->send(MCPeerFrameType::ResourceReceived, {});
    finishIncoming(link, KSError());
}

void MCSession::finishIncoming(const std::shared_ptr<Link>& link, const KSError& error) {
    if (!link->in)
        return;
    auto in = std::move(*link->in);
    link->in.reset();
    in.progress->setTransportCancellationHandler({});
    if (in.fd >= 0)
        ::close(in.fd);
    std::optional<std::string> path;
    if (error) {
        std::error_code ec;
        std::filesystem::remove_all(in.folder, ec);
    } else {
        path = in.finalPath;
    }
    if (auto d = delegate())
        d->sessionDidFinishReceivingResource(*this, in.name, link->peer, path, error);
}

} // namespace platform
