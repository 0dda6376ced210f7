#include "http/peer/MCPeerSocket.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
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

// One read delivers at most this much; it is gathered from several TLS
// records while the network has more at once.
constexpr size_t kPeerSocketReadBuffer = 256 * 1024;

KSError peerSocketError(const std::string& message) {
    return KSError::errorWithDomainCodeSimpleMessage(std::string("MCErrorDomain"), 0, message);
}

// The thread of every peer socket. Made on first use, kept for the process.
asio::io_context& peerSocketContext() {
    struct Thread {
        asio::io_context context{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{
            asio::make_work_guard(context)};
        Thread() {
            std::thread([this] { context.run(); }).detach();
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

struct MCPeerSocket::Impl : std::enable_shared_from_this<MCPeerSocket::Impl> {
    using Stream = asio::ssl::stream<asio::ip::tcp::socket>;

    Impl(asio::ip::tcp::socket socket, asio::ssl::context& context, bool server)
        : stream(std::move(socket), context), server(server) {}

    // Delegate and queue: any thread, under the mutex.
    mutable std::mutex mutex;
    std::weak_ptr<MCPeerSocket> owner;
    std::weak_ptr<MCPeerSocketDelegate> delegate;
    std::shared_ptr<DispatchQueue> queue;
    std::atomic<uint64_t> pending{0};

    // The rest on the socket thread only.
    Stream stream;
    const bool server;
    bool ready = false;
    bool closed = false;
    bool closeAfterWrites = false;
    bool reading = false;
    bool writing = false;
    uint64_t readWanted = 0;
    Bytes readBuffer;
    size_t readFilled = 0;
    struct Write {
        Bytes data;
        int64_t tag;
    };
    std::deque<Write> writes;

    template <typename F> void onThread(F&& work) {
        asio::post(peerSocketContext(), [self = shared_from_this(), work = std::forward<F>(work)]() mutable {
            work(*self);
        });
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
        target->async(std::move(run));
    }

    void start() {
        auto self = shared_from_this();
        stream.async_handshake(server ? Stream::server : Stream::client,
                               [self](const asio::error_code& ec) {
                                   if (ec) {
                                       self->closeNow(peerSocketError("TLS handshake failed: " +
                                                                      ec.message()));
                                       return;
                                   }
                                   self->ready = true;
                                   self->startRead();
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
        writes.clear();
        pending = 0;
        deliver([error](MCPeerSocketDelegate& d, MCPeerSocket& s) {
            d.peerSocketDidDisconnectWithError(s, error);
        });
    }

    void startRead() {
        if (closed || !ready || reading || readWanted == 0)
            return;
        reading = true;
        size_t limit = static_cast<size_t>(std::min<uint64_t>(readWanted, kPeerSocketReadBuffer));
        if (readBuffer.size() < limit)
            readBuffer.resize(limit);
        readFilled = 0;
        readSome(limit);
    }

    void readSome(size_t limit) {
        auto self = shared_from_this();
        stream.async_read_some(asio::buffer(readBuffer.data() + readFilled, limit - readFilled),
                               [self, limit](const asio::error_code& ec, size_t n) {
                                   self->didRead(ec, n, limit);
                               });
    }

    void didRead(const asio::error_code& ec, size_t n, size_t limit) {
        if (closed)
            return;
        readFilled += n;
        if (ec && readFilled == 0) {
            reading = false;
            closeNow(peerSocketPlainEnd(ec) ? KSError() : peerSocketError(ec.message()));
            return;
        }
        // More is waiting on the connection: one delivery for it all, so the
        // delegate is not woken for every record.
        asio::error_code availableError;
        if (!ec && readFilled < limit && stream.lowest_layer().available(availableError) > 0 &&
            !availableError) {
            readSome(limit);
            return;
        }
        reading = false;
        readWanted = 0;
        Bytes data(readBuffer.begin(), readBuffer.begin() + static_cast<ptrdiff_t>(readFilled));
        readFilled = 0;
        deliver([data = std::move(data)](MCPeerSocketDelegate& d, MCPeerSocket& s) mutable {
            d.peerSocketDidReadData(s, std::move(data));
        });
        if (ec)
            closeNow(peerSocketPlainEnd(ec) ? KSError() : peerSocketError(ec.message()));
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
        if (closed)
            return;
        if (ec) {
            closeNow(peerSocketPlainEnd(ec) ? KSError() : peerSocketError(ec.message()));
            return;
        }
        Write done = std::move(writes.front());
        writes.pop_front();
        pending -= done.data.size();
        int64_t tag = done.tag;
        deliver([tag](MCPeerSocketDelegate& d, MCPeerSocket& s) {
            d.peerSocketDidWriteDataWithTag(s, tag);
        });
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
                socket->impl_ =
                    std::make_shared<MCPeerSocket::Impl>(std::move(tcp), *peerSocketServerContext(), true);
                socket->impl_->owner = socket;
                socket->impl_->start();
                self->handler(socket);
            } else if (ec == asio::error::operation_aborted) {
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
