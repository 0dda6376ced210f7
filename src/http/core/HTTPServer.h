#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/core/HTTPConfig.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPServicePublisher.h"
#include "http/socket/AsyncSocket.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"

class WebSocket;

// The name of the notification a WebSocket posts when it closes; its object
// is the WebSocket (WebSocket*).
inline constexpr const char* WebSocketDidDieNotification = "WebSocketDidDie";

// Makes the connection for an accepted socket.
using HTTPConnectionClass = std::function<std::shared_ptr<HTTPConnection>(
    std::shared_ptr<platform::AsyncSocket>, std::shared_ptr<HTTPConfig>)>;

template <typename T> HTTPConnectionClass HTTPConnectionClassOf() {
    return [](std::shared_ptr<platform::AsyncSocket> socket, std::shared_ptr<HTTPConfig> config) {
        return HTTPConnection::create<T>(std::move(socket), std::move(config));
    };
}

// The listening side of the HTTP server: one listening socket, a connection
// object per accepted socket (of the connection class), the list of live
// connections and WebSockets, and the service announcement. It knows no
// routes; the connections handle every request.
//
// State changes run on the serial queue "HTTPServer": getters and
// start/stop wait for it, setters are queued. All connections of a server
// share the serial queue "HTTPConnection". Servers are made with
// HTTPServer::create() (or std::make_shared of a subclass).
class HTTPServer : public platform::AsyncSocketDelegate,
                   public std::enable_shared_from_this<HTTPServer> {
public:
    HTTPServer();
    ~HTTPServer() override;
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    static std::shared_ptr<HTTPServer> create() { return std::make_shared<HTTPServer>(); }

    std::optional<std::string> documentRoot();
    // A text or nil; the type refuses anything else.
    void setDocumentRoot(std::optional<std::string> value);
    HTTPConnectionClass connectionClass();
    void setConnectionClass(HTTPConnectionClass value);
    std::optional<std::string> interface();
    void setInterface(std::optional<std::string> value);
    uint16_t port();
    // On a running server: stops it (dropping all connections) and starts it
    // on the new port.
    void setPort(uint16_t value);
    std::optional<std::string> domain();
    void setDomain(std::optional<std::string> value);
    std::optional<std::string> name();
    void setName(std::optional<std::string> value);
    // Nil disables publishing.
    std::optional<std::string> type();
    void setType(std::optional<std::string> value);
    std::optional<platform::Dictionary> TXTRecordDictionary();
    void setTXTRecordDictionary(std::optional<platform::Dictionary> value);

    // The most connections served at once (64); a socket accepted beyond it
    // is closed and logged.
    uint64_t maximumConnections();
    void setMaximumConnections(uint64_t value);
    // The most bytes of request bodies the connections keep in memory at
    // once (16 MiB); a body that finds no room is refused (503). See
    // HTTPConnection::maximumInMemoryBodySizeForMethodAtPath.
    uint64_t bodyMemoryLimit() const { return bodyMemoryLimit_.load(); }
    void setBodyMemoryLimit(uint64_t value) { bodyMemoryLimit_ = value; }
    uint64_t bodyMemoryInUse() const { return bodyMemoryInUse_.load(); }
    // Takes `bytes` of the budget; NO when they do not fit.
    bool reserveBodyMemory(uint64_t bytes);
    void releaseBodyMemory(uint64_t bytes);
    // Time-outs handed to new connections.
    HTTPTimeouts timeouts();
    void setTimeouts(HTTPTimeouts value);

    // The announcement of the service (by default one that fails, logged).
    std::shared_ptr<HTTPServicePublisher> servicePublisher();
    void setServicePublisher(std::shared_ptr<HTTPServicePublisher> value);

    // The port of the listening socket while running, else 0.
    uint16_t listeningPort();
    std::optional<std::string> publishedName();
    void setPropertyForKey(const platform::Value& value, const std::string& key);
    platform::Value propertyForKey(const std::string& key);

    bool start(KSError* error);
    void stop();
    void stop(bool keepExistingConnections);
    bool isRunning();

    uint64_t numberOfHTTPConnections();
    uint64_t numberOfWebSocketConnections();
    void addWebSocket(std::shared_ptr<WebSocket> ws);

    std::shared_ptr<HTTPConfig> config();
    std::string localHost();
    std::optional<std::string> hostName();
    void republishBonjour();

    const std::shared_ptr<platform::DispatchQueue>& serverQueue() const { return serverQueue_; }
    const std::shared_ptr<platform::DispatchQueue>& connectionQueue() const {
        return connectionQueue_;
    }

protected:
    void socketDidAcceptNewSocket(platform::AsyncSocket& sock,
                                  std::shared_ptr<platform::AsyncSocket> newSocket) override;
    void connectionDidDie(const platform::Notification& notification);
    void webSocketDidDie(const platform::Notification& notification);

private:
    // A field read on the server queue, waiting for it, and one set there,
    // queued.
    template <typename T> T readOnQueue(const T& field) {
        T result{};
        serverQueue_->sync([&] { result = field; });
        return result;
    }
    template <typename T> void writeOnQueue(T HTTPServer::*field, T value) {
        auto self = shared_from_this();
        serverQueue_->async([self, field, value = std::move(value)] { (*self).*field = value; });
    }

    void ensureSocket();
    bool startOnQueue(KSError* error);
    void stopOnQueue(bool keepExistingConnections);
    void publishBonjour();
    void unpublishBonjour();

    std::shared_ptr<platform::AsyncSocket> asyncSocket_;
    std::shared_ptr<platform::DispatchQueue> serverQueue_;
    std::shared_ptr<platform::DispatchQueue> connectionQueue_;
    std::optional<std::string> documentRoot_;
    HTTPConnectionClass connectionClass_;
    std::optional<std::string> interface_;
    uint16_t port_ = 0;
    std::optional<std::string> domain_ = std::string("local.");
    std::optional<std::string> type_ = std::string("_http._tcp.");
    std::optional<std::string> name_ = std::string("");
    std::optional<platform::Dictionary> txtRecordDictionary_;
    std::shared_ptr<HTTPServicePublisher> servicePublisher_;
    bool published_ = false;
    uint64_t maximumConnections_ = 64;
    std::atomic<uint64_t> bodyMemoryLimit_{16u << 20};
    std::atomic<uint64_t> bodyMemoryInUse_{0};
    HTTPTimeouts timeouts_;
    std::vector<std::shared_ptr<HTTPConnection>> connections_;
    std::vector<std::shared_ptr<WebSocket>> webSockets_;
    std::mutex connectionsLock_;
    std::mutex webSocketsLock_;
    std::mutex propertiesLock_;
    // The death notifications may be delivered on another thread while the
    // server goes away: their handlers reach it only through this, under
    // its lock, and the destructor clears it first.
    struct Liveness {
        std::recursive_mutex mutex; // a connection let go may post again
        HTTPServer* server = nullptr;
    };
    std::shared_ptr<Liveness> liveness_;
    platform::Dictionary properties_;
    bool isRunning_ = false;
};
