#include "http/peer/MCPeerSocket.h"

#include "http/socket/SocketEventQueue.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace platform {

void MCPeerSocketDelegate::peerSocketDidReadData(MCPeerSocket&, Bytes) {}
void MCPeerSocketDelegate::peerSocketDidWriteDataWithTag(MCPeerSocket&, int64_t) {}
void MCPeerSocketDelegate::peerSocketDidDisconnectWithError(MCPeerSocket&, const KSError&) {}

namespace {

// One read from the network takes at most this much; a delivery at most
// what was asked.
constexpr size_t kPeerSocketReadBuffer = 256 * 1024;
// The read buffers start this small and grow (four times over) while reads
// fill them: an idle connection holds kilobytes, a file's stream the most.
constexpr size_t kPeerSocketFirstReadBuffer = 1024;

size_t peerSocketGrownSize(size_t size) {
    return std::min(kPeerSocketReadBuffer, size * 4);
}
// Bytes read ahead of the delegate, at most (a little more by one read).
constexpr size_t kPeerSocketReadAhead = 1024 * 1024;

KSError peerSocketError(const std::string& message) {
    return KSError::errorWithDomainCodeSimpleMessage(std::string("MCErrorDomain"), 0, message);
}

// Whether the calling thread is the one below.
thread_local bool tOnPeerSocketThread = false;

// The thread of every peer socket. Made on first use, kept for the process.
asio::io_context& peerSocketContext() {
    struct Thread {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{
            asio::make_work_guard(context)};
        Thread() {
            std::thread([this] {
                tOnPeerSocketThread = true;
                context.run();
            }).detach();
        }
    };
    static Thread* thread = new Thread();
    return thread->context;
}

// A key pair and a self-signed certificate made for this run: it only keys
// the encryption, no peer checks it.
bool peerSocketUseThrowAwayIdentity(SSL_CTX* ctx) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        uint8_t serial[8];
        RAND_bytes(serial, sizeof serial);
        BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
        BN_set_negative(number, 0);
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
        BN_free(number);
        X509_set_version(cert, 2);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("peer"), -1, -1, 0);
        X509_set_issuer_name(cert, name);
        ok = X509_set_pubkey(cert, key) == 1 && X509_sign(cert, key, EVP_sha256()) > 0 &&
             SSL_CTX_use_certificate(ctx, cert) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

asio::ssl::context* peerSocketMakeContext(bool server) {
    auto* context = new asio::ssl::context(server ? asio::ssl::context::tls_server
                                                  : asio::ssl::context::tls_client);
    SSL_CTX* ctx = context->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // Small transfers on a local link: no tickets to keep.
    SSL_CTX_set_num_tickets(ctx, 0);
    // An idle connection gives its record buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    if (server && !peerSocketUseThrowAwayIdentity(ctx))
        return nullptr;
    if (!server)
        context->set_verify_mode(asio::ssl::verify_none);
    return context;
}

// Null when no key could be made (then no connection is taken).
asio::ssl::context* peerSocketServerContext() {
    static asio::ssl::context* context = peerSocketMakeContext(true);
    return context;
}

asio::ssl::context& peerSocketClientContext() {
    static asio::ssl::context* context = peerSocketMakeContext(false);
    return *context;
}

bool peerSocketPlainEnd(const asio::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated ||
           ec == asio::error::connection_reset || ec == asio::error::broken_pipe ||
           ec == asio::error::operation_aborted;
}

} // namespace

// The TCP socket under the TLS stream. The stream reads its transport one
// record (at most 17 KiB) at a time; this layer takes what the network has,
// up to 256 KiB, in one call and hands it out record by record, so a large
// file costs the system a read per 256 KiB rather than per record. Writes
// pass straight through. Socket thread only.
class PeerSocketTransport {
public:
    using lowest_layer_type = asio::ip::tcp::socket::lowest_layer_type;
    using executor_type = asio::ip::tcp::socket::executor_type;

    explicit PeerSocketTransport(asio::ip::tcp::socket socket)
        : socket_(std::move(socket)), in_(kPeerSocketFirstReadBuffer) {}

    lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket_.lowest_layer(); }
    executor_type get_executor() { return socket_.get_executor(); }
    // Bytes read from the network the stream has not taken yet.
    size_t buffered() const { return inEnd_ - inStart_; }

    template <typename Buffers, typename Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        asio::mutable_buffer target = *asio::buffer_sequence_begin(buffers);
        if (target.size() == 0 || inStart_ < inEnd_) {
            size_t n =
                asio::buffer_copy(target, asio::buffer(in_.data() + inStart_, inEnd_ - inStart_));
            inStart_ += n;
            asio::post(socket_.get_executor(), [h = std::forward<Handler>(handler), n]() mutable {
                h(asio::error_code(), n);
            });
            return;
        }
        inStart_ = inEnd_ = 0;
        // A read that filled the buffer last time: more is coming.
        if (lastReadFilled_ && in_.size() < kPeerSocketReadBuffer)
            in_.resize(peerSocketGrownSize(in_.size()));
        socket_.async_read_some(
            asio::buffer(in_), [this, target, h = std::forward<Handler>(handler)](
                                   const asio::error_code& ec, size_t n) mutable {
                inEnd_ = n;
                lastReadFilled_ = n == in_.size();
                inStart_ = asio::buffer_copy(target, asio::buffer(in_.data(), n));
                h(ec, inStart_);
            });
    }

    template <typename Buffers, typename Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        socket_.async_write_some(buffers, std::forward<Handler>(handler));
    }

private:
    asio::ip::tcp::socket socket_;
    Bytes in_;
    size_t inStart_ = 0;
    size_t inEnd_ = 0;
    bool lastReadFilled_ = false;
};

struct MCPeerSocket::Impl : std::enable_shared_from_this<MCPeerSocket::Impl> {
    using Stream = asio::ssl::stream<PeerSocketTransport>;

    Impl(asio::ip::tcp::socket socket, asio::ssl::context& context, bool server)
        : stream(std::move(socket), context), server(server) {}

    // Delegate and queue: any thread, under the mutex.
    mutable std::mutex mutex;
    std::weak_ptr<MCPeerSocket> owner;
    std::weak_ptr<MCPeerSocketDelegate> delegate;
    std::shared_ptr<DispatchQueue> queue;
    std::atomic<uint64_t> pending{0};
    std::atomic<bool> writeEventQueued{false};
    std::atomic<int64_t> lastWrittenTag{0};

    // The rest on the socket thread only.
    Stream stream;
    const bool server;
    bool ready = false;
    bool closed = false;
    bool closeAfterWrites = false;
    bool reading = false;
    bool writing = false;
    bool ended = false; // the peer's end or an error was read
    KSError endError;
    uint64_t readWanted = 0;
    Bytes readBuffer;
    bool lastReadFilled = false;
    Bytes ahead; // read, not yet delivered, from aheadStart
    size_t aheadStart = 0;
    struct Write {
        Bytes data;
        int64_t tag;
    };
    std::deque<Write> writes;

    template <typename F> void onThread(F&& work) {
        asio::post(peerSocketContext(), [self = shared_from_this(),
                                         work = std::forward<F>(work)]() mutable { work(*self); });
    }

    // Runs the event with the delegate current when it runs, on its queue;
    // a socket handed over meanwhile has it run on the new owner's queue.
    void deliver(std::function<void(MCPeerSocketDelegate&, MCPeerSocket&)> event) {
        std::shared_ptr<DispatchQueue> target;
        {
            std::lock_guard lock(mutex);
            target = queue;
        }
        if (!target)
            return;
        auto self = shared_from_this();
        std::function<void()> run;
        run = [self, target, event = std::move(event)]() mutable {
            std::shared_ptr<MCPeerSocketDelegate> d;
            std::shared_ptr<MCPeerSocket> socket;
            std::shared_ptr<DispatchQueue> current;
            {
                std::lock_guard lock(self->mutex);
                current = self->queue;
                d = self->delegate.lock();
                socket = self->owner.lock();
            }
            if (current && current != target) {
                current->async([self, current, event = std::move(event)]() mutable {
                    std::shared_ptr<MCPeerSocketDelegate> d2;
                    std::shared_ptr<MCPeerSocket> s2;
                    {
                        std::lock_guard lock(self->mutex);
                        d2 = self->delegate.lock();
                        s2 = self->owner.lock();
                    }
                    if (d2 && s2)
                        event(*d2, *s2);
                });
                return;
            }
            if (d && socket)
                event(*d, *socket);
        };
        // An owner on an idle socket event queue hears of it here and now,
        // sparing the hop to another thread and back.
        if (tOnPeerSocketThread)
            if (auto* events = dynamic_cast<SocketEventQueue*>(target.get()))
                if (events->runHereIfIdle(run))
                    return;
        target->async(std::move(run));
    }

    void start() {
        auto self = shared_from_this();
        stream.async_handshake(
            server ? Stream::server : Stream::client, [self](const asio::error_code& ec) {
                if (ec) {
                    self->closeNow(peerSocketError("TLS handshake failed: " + ec.message()));
                    return;
                }
                self->ready = true;
                self->startRead();
                self->deliverAhead();
                self->startWrite();
            });
    }

    void closeNow(const KSError& error) {
        if (closed)
            return;
        closed = true;
        asio::error_code ignored;
        stream.lowest_layer().shutdown(asio::socket_base::shutdown_both, ignored);
        stream.lowest_layer().close(ignored);
        // The stream may still read the write in progress: it is dropped
        // once that write ends.
        if (!writing)
            writes.clear();
        pending = 0;
        deliver([error](MCPeerSocketDelegate& d, MCPeerSocket& s) {
            d.peerSocketDidDisconnectWithError(s, error);
        });
    }

    // Reads ahead of the delegate while less than kPeerSocketReadAhead
    // waits: decrypting the next bytes overlaps the delegate's work on the
    // last ones; beyond that TCP holds the peer back.
    void startRead() {
        if (closed || !ready || reading || ahead.size() - aheadStart >= kPeerSocketReadAhead)
            return;
        reading = true;
        if (readBuffer.empty())
            readBuffer.resize(kPeerSocketFirstReadBuffer);
        else if (lastReadFilled && readBuffer.size() < kPeerSocketReadBuffer)
            readBuffer.resize(peerSocketGrownSize(readBuffer.size()));
        auto self = shared_from_this();
        stream.async_read_some(
            asio::buffer(readBuffer.data(), readBuffer.size()),
            [self](const asio::error_code& ec, size_t n) { self->didRead(ec, n); });
    }

    void didRead(const asio::error_code& ec, size_t n) {
        reading = false;
        lastReadFilled = n == readBuffer.size();
        if (closed)
            return;
        ahead.insert(ahead.end(), readBuffer.begin(),
                     readBuffer.begin() + static_cast<ptrdiff_t>(n));
        if (ec)
            endError = peerSocketPlainEnd(ec) ? KSError() : peerSocketError(ec.message());
        ended = ended || bool(ec);
        // More is there at once (in the TLS layer or on the connection):
        // read it before waking the delegate, which then gets it in one go
        // rather than record by record.
        asio::error_code availableError;
        if (!ended && ahead.size() - aheadStart < kPeerSocketReadBuffer &&
            (SSL_pending(stream.native_handle()) > 0 || stream.next_layer().buffered() > 0 ||
             stream.lowest_layer().available(availableError) > 0)) {
            startRead();
            return;
        }
        deliverAhead();
        if (!ended)
            startRead();
    }

    // Hands what was read ahead to a delegate that asked; closes once the
    // peer's end has been delivered.
    void deliverAhead() {
        if (closed)
            return;
        size_t waiting = ahead.size() - aheadStart;
        if (readWanted > 0 && waiting > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(readWanted, waiting));
            Bytes data;
            if (aheadStart == 0 && n == ahead.size()) {
                data.swap(ahead); // all of it: handed over, not copied
            } else {
                data.assign(ahead.begin() + static_cast<ptrdiff_t>(aheadStart),
                            ahead.begin() + static_cast<ptrdiff_t>(aheadStart + n));
            }
            aheadStart += n;
            if (aheadStart >= ahead.size()) {
                ahead.clear();
                aheadStart = 0;
            } else if (aheadStart >= kPeerSocketReadAhead) {
                ahead.erase(ahead.begin(), ahead.begin() + static_cast<ptrdiff_t>(aheadStart));
                aheadStart = 0;
            }
            readWanted = 0;
            deliver([data = std::move(data)](MCPeerSocketDelegate& d, MCPeerSocket& s) mutable {
                d.peerSocketDidReadData(s, std::move(data));
            });
            startRead();
            return;
        }
        if (ended && waiting == 0)
            closeNow(endError);
    }

    void startWrite() {
        if (closed || !ready || writing)
            return;
        if (writes.empty()) {
            if (closeAfterWrites)
                closeNow(KSError());
            return;
        }
        writing = true;
        auto self = shared_from_this();
        asio::async_write(stream, asio::buffer(writes.front().data),
                          [self](const asio::error_code& ec, size_t) { self->didWrite(ec); });
    }

    void didWrite(const asio::error_code& ec) {
        writing = false;
        if (closed) {
            writes.clear();
            return;
        }
        if (ec) {
            closeNow(peerSocketPlainEnd(ec) ? KSError() : peerSocketError(ec.message()));
            return;
        }
        pending -= writes.front().data.size();
        lastWrittenTag = writes.front().tag;
        writes.pop_front();
        // Writes finished while the delegate has not yet heard of the last
        // ones are told as one event, with the newest tag: a sender pumping
        // chunks is woken once per batch, not once per chunk.
        if (!writeEventQueued.exchange(true)) {
            auto self = shared_from_this();
            deliver([self](MCPeerSocketDelegate& d, MCPeerSocket& s) {
                self->writeEventQueued = false;
                d.peerSocketDidWriteDataWithTag(s, self->lastWrittenTag.load());
            });
        }
        startWrite();
    }
};

MCPeerSocket::MCPeerSocket() = default;

MCPeerSocket::~MCPeerSocket() {
    if (!impl_)
        return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue.reset();
    }
    impl_->onThread([](Impl& impl) { impl.closeNow(KSError()); });
}

std::shared_ptr<MCPeerSocket>
MCPeerSocket::connectToLoopbackPort(uint16_t port, std::weak_ptr<MCPeerSocketDelegate> delegate,
                                    std::shared_ptr<DispatchQueue> queue, KSError* error) {
    asio::ip::tcp::socket tcp(peerSocketContext());
    asio::error_code ec;
    tcp.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec)
        tcp.set_option(asio::ip::tcp::no_delay(true), ec);
    if (ec) {
        KSSetError(error, peerSocketError(ec.message()));
        return nullptr;
    }
    std::shared_ptr<MCPeerSocket> socket(new MCPeerSocket());
    socket->impl_ = std::make_shared<Impl>(std::move(tcp), peerSocketClientContext(), false);
    socket->impl_->owner = socket;
    socket->impl_->delegate = std::move(delegate);
    socket->impl_->queue = std::move(queue);
    socket->impl_->onThread([](Impl& impl) { impl.start(); });
    return socket;
}

void MCPeerSocket::setDelegateAndQueue(std::weak_ptr<MCPeerSocketDelegate> delegate,
                                       std::shared_ptr<DispatchQueue> queue) {
    std::lock_guard lock(impl_->mutex);
    impl_->delegate = std::move(delegate);
    impl_->queue = std::move(queue);
}

void MCPeerSocket::readData(uint64_t maxLength) {
    impl_->onThread([maxLength](Impl& impl) {
        impl.readWanted = maxLength ? maxLength : kPeerSocketReadBuffer;
        impl.deliverAhead();
        impl.startRead();
    });
}

void MCPeerSocket::writeData(Bytes data, int64_t tag) {
    if (data.empty())
        return;
    impl_->pending += data.size();
    impl_->onThread([data = std::move(data), tag](Impl& impl) mutable {
        if (impl.closed || impl.closeAfterWrites) {
            impl.pending -= std::min<uint64_t>(impl.pending, data.size());
            return;
        }
        impl.writes.push_back({std::move(data), tag});
        impl.startWrite();
    });
}

uint64_t MCPeerSocket::pendingWriteBytes() const {
    return impl_->pending.load();
}

void MCPeerSocket::disconnect() {
    impl_->onThread([](Impl& impl) { impl.closeNow(KSError()); });
}

void MCPeerSocket::disconnectAfterWriting() {
    impl_->onThread([](Impl& impl) {
        impl.closeAfterWrites = true;
        if (impl.writes.empty() && !impl.writing)
            impl.closeNow(KSError());
    });
}

struct MCPeerListener::Impl : std::enable_shared_from_this<MCPeerListener::Impl> {
    explicit Impl(AcceptHandler handler)
        : acceptor(peerSocketContext()), handler(std::move(handler)) {}
    asio::ip::tcp::acceptor acceptor;
    AcceptHandler handler; // on the socket thread
    bool closed = false;   // on the socket thread

    void acceptNext() {
        auto self = shared_from_this();
        acceptor.async_accept([self](const asio::error_code& ec, asio::ip::tcp::socket tcp) {
            if (self->closed)
                return;
            if (!ec) {
                asio::error_code ignored;
                tcp.set_option(asio::ip::tcp::no_delay(true), ignored);
                std::shared_ptr<MCPeerSocket> socket(new MCPeerSocket());
                socket->impl_ = std::make_shared<MCPeerSocket::Impl>(
                    std::move(tcp), *peerSocketServerContext(), true);
                socket->impl_->owner = socket;
                socket->impl_->start();
                self->handler(socket);
            } else if (ec == asio::error::operation_aborted) {
                return;
            } else {
                // Out of descriptors or the like: the connection stays
                // queued, so an immediate retry would spin. Try again later.
                auto timer = std::make_shared<asio::steady_timer>(self->acceptor.get_executor(),
                                                                  std::chrono::milliseconds(100));
                timer->async_wait([self, timer](const asio::error_code& waited) {
                    if (!waited && !self->closed)
                        self->acceptNext();
                });
                return;
            }
            self->acceptNext();
        });
    }
};

std::shared_ptr<MCPeerListener> MCPeerListener::listenOnLoopback(AcceptHandler handler,
                                                                 KSError* error) {
    if (!peerSocketServerContext()) {
        KSSetError(error, peerSocketError("Can not make the key of this device."));
        return nullptr;
    }
    auto impl = std::make_shared<Impl>(std::move(handler));
    asio::error_code ec;
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor.bind(endpoint, ec);
    if (!ec)
        impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        KSSetError(error, peerSocketError(ec.message()));
        return nullptr;
    }
    std::shared_ptr<MCPeerListener> listener(new MCPeerListener());
    listener->port_ = impl->acceptor.local_endpoint(ec).port();
    listener->impl_ = impl;
    asio::post(peerSocketContext(), [impl] { impl->acceptNext(); });
    return listener;
}

MCPeerListener::~MCPeerListener() {
    close();
}

void MCPeerListener::close() {
    if (!impl_)
        return;
    asio::post(peerSocketContext(), [impl = impl_] {
        if (impl->closed)
            return;
        impl->closed = true;
        asio::error_code ignored;
        impl->acceptor.close(ignored);
        impl->handler = nullptr;
    });
}

} // namespace platform
