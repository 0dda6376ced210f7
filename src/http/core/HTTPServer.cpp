/*
 * Listens on a port, turns each accepted socket into a connection object and keeps it in a list
 * until it dies or the server stops. Settings and the running state belong to the serial server
 * queue; the connection list, the WebSocket list and the properties have a lock each, and the body
 * memory count is atomic, so these can be used from other threads without waiting for the queue.
 * Starting opens the socket and then publishes the Bonjour service, and stopping undoes this in
 * the reverse order. Connections and WebSockets leave their lists through death notifications.
 */
#include "http/core/HTTPServer.h"

#include <algorithm>

#include "http/socket/SocketEventQueue.h"
#include "http/websocket/WebSocket.h"
#include "platform/Console.h"
#include "platform/Format.h"

HTTPServer::HTTPServer()
    : serverQueue_(platform::DispatchQueue::createSerial("HTTPServer")),
      connectionQueue_(platform::SocketEventQueue::create("HTTPConnection")),
      connectionClass_(HTTPConnectionClassOf<HTTPConnection>()),
      servicePublisher_(std::make_shared<HTTPServicePublisher>()) {
    // The observers hold this shared record and not the server itself, so a notification that
    // arrives during or after destruction finds a null pointer instead of a dead object.
    liveness_ = std::make_shared<Liveness>();
    liveness_->server = this;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Every server hears every connection's death; one not in its list is
    // ignored.
    auto liveness = liveness_;
    center.addObserver(
        HTTPConnectionDidDieNotification, nullptr,
        [liveness](const platform::Notification& n) {
            // Held for the whole handler, so the destructor cannot go on while a handler is still
            // using the server.
            std::lock_guard lock(liveness->mutex);
            if (liveness->server)
                liveness->server->connectionDidDie(n);
        },
        this);
    center.addObserver(
        WebSocketDidDieNotification, nullptr,
        [liveness](const platform::Notification& n) {
            std::lock_guard lock(liveness->mutex);
            if (liveness->server)
                liveness->server->webSocketDidDie(n);
        },
        this);
}

HTTPServer::~HTTPServer() {
    {
        // Waits for a handler in progress; later ones see null and do nothing. The lock is
        // released before the connections are stopped below, so a death reported meanwhile can
        // take it.
        std::lock_guard lock(liveness_->mutex);
        liveness_->server = nullptr;
    }
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    // Stopping closes the listener, the connections and the WebSockets on the queue that owns this
    // state. It captures this, which holds because sync returns only when the block is done.
    serverQueue_->sync([this] { stopOnQueue(false); });
    // The socket may be kept by others for a while, so it must no longer refer to this server as
    // its delegate.
    if (asyncSocket_)
        asyncSocket_->setDelegate({});
}

// Created at the first start and not in the constructor: weak_from_this gives an empty pointer
// until a shared_ptr owns the server. The same socket is used again after a stop.
void HTTPServer::ensureSocket() {
    if (!asyncSocket_)
        asyncSocket_ = platform::AsyncSocket::create(weak_from_this(), serverQueue_);
}

// --- Accessors (on the server queue: getters wait, setters are queued) ---

std::optional<std::string> HTTPServer::documentRoot() {
    return readOnQueue(documentRoot_);
}

void HTTPServer::setDocumentRoot(std::optional<std::string> value) {
    writeOnQueue(&HTTPServer::documentRoot_, std::move(value));
}

HTTPConnectionClass HTTPServer::connectionClass() {
    return readOnQueue(connectionClass_);
}

void HTTPServer::setConnectionClass(HTTPConnectionClass value) {
    writeOnQueue(&HTTPServer::connectionClass_, std::move(value));
}

std::optional<std::string> HTTPServer::interface() {
    return readOnQueue(interface_);
}

void HTTPServer::setInterface(std::optional<std::string> value) {
    writeOnQueue(&HTTPServer::interface_, std::move(value));
}

uint16_t HTTPServer::port() {
    return readOnQueue(port_);
}

// On a running server this restarts the listener, which also ends the existing connections. Both
// steps are in one block on the serial queue, so no other queued work sees the state between them.
// If the new port cannot be opened, the server stays stopped, which isRunning() shows.
void HTTPServer::setPort(uint16_t value) {
    auto self = shared_from_this();
    // The block holds a shared pointer, which keeps the server alive until it has run.
    serverQueue_->async([self, value] {
        self->port_ = value;
        if (self->isRunning_) {
            self->stopOnQueue(false);
            self->startOnQueue(nullptr);
        }
    });
}

std::optional<std::string> HTTPServer::domain() {
    return readOnQueue(domain_);
}

void HTTPServer::setDomain(std::optional<std::string> value) {
    writeOnQueue(&HTTPServer::domain_, std::move(value));
}

std::optional<std::string> HTTPServer::name() {
    return readOnQueue(name_);
}

void HTTPServer::setName(std::optional<std::string> value) {
    writeOnQueue(&HTTPServer::name_, std::move(value));
}

std::optional<std::string> HTTPServer::type() {
    return readOnQueue(type_);
}

void HTTPServer::setType(std::optional<std::string> value) {
    writeOnQueue(&HTTPServer::type_, std::move(value));
}

std::optional<platform::Dictionary> HTTPServer::TXTRecordDictionary() {
    return readOnQueue(txtRecordDictionary_);
}

void HTTPServer::setTXTRecordDictionary(std::optional<platform::Dictionary> value) {
    auto self = shared_from_this();
    serverQueue_->async([self, value = std::move(value)] {
        self->txtRecordDictionary_ = value;
        // A service already published gets the new record at once; otherwise publishBonjour picks
        // it up at the next start. A nil value passes nil data on.
        if (self->published_) {
            std::optional<platform::Bytes> data;
            if (value)
                data = HTTPServicePublisher::dataFromTXTRecordDictionary(*value);
            self->servicePublisher_->setTXTRecordData(std::move(data));
        }
    });
}

uint64_t HTTPServer::maximumConnections() {
    return readOnQueue(maximumConnections_);
}

void HTTPServer::setMaximumConnections(uint64_t value) {
    writeOnQueue(&HTTPServer::maximumConnections_, std::move(value));
}

// Takes the bytes from a budget shared by all callers, or takes nothing and returns false. With a
// limit of 100 and 70 in use, 30 are granted and 31 refused.
bool HTTPServer::reserveBodyMemory(uint64_t bytes) {
    uint64_t inUse = bodyMemoryInUse_.load();
    do {
        uint64_t limit = bodyMemoryLimit_.load();
        // Compares with the room left instead of adding, since inUse + bytes could overflow. The
        // first test keeps the subtraction from wrapping when the limit is below what is in use.
        if (inUse > limit || bytes > limit - inUse)
            return false;
    } while (!bodyMemoryInUse_.compare_exchange_weak(inUse, inUse + bytes));
    return true;
}

// Must be called once per granted reservation with the same number; the count is not checked here.
void HTTPServer::releaseBodyMemory(uint64_t bytes) {
    bodyMemoryInUse_.fetch_sub(bytes);
}

HTTPTimeouts HTTPServer::timeouts() {
    return readOnQueue(timeouts_);
}

void HTTPServer::setTimeouts(HTTPTimeouts value) {
    writeOnQueue(&HTTPServer::timeouts_, std::move(value));
}

std::shared_ptr<HTTPServicePublisher> HTTPServer::servicePublisher() {
    return readOnQueue(servicePublisher_);
}

void HTTPServer::setServicePublisher(std::shared_ptr<HTTPServicePublisher> value) {
    auto self = shared_from_this();
    serverQueue_->async([self, value = std::move(value)] {
        // Null is replaced by a default publisher, because the other methods use the pointer
        // without testing it.
        self->servicePublisher_ = value ? value : std::make_shared<HTTPServicePublisher>();
    });
}

uint16_t HTTPServer::listeningPort() {
    uint16_t result = 0;
    serverQueue_->sync([&] {
        // Asks the socket for the port really in use rather than returning the port_ setting. The
        // result is 0 while the server is not running.
        if (isRunning_ && asyncSocket_)
            result = asyncSocket_->localPort();
    });
    return result;
}

std::optional<std::string> HTTPServer::publishedName() {
    std::optional<std::string> result;
    serverQueue_->sync([&] {
        if (published_)
            result = servicePublisher_->publishedName();
    });
    return result;
}

void HTTPServer::setPropertyForKey(const platform::Value& value, const std::string& key) {
    std::lock_guard lock(propertiesLock_);
    // A null value removes the key, which matches propertyForKey answering null for a key it does
    // not have.
    if (value.isNull())
        properties_.erase(key);
    else
        properties_[key] = value;
}

platform::Value HTTPServer::propertyForKey(const std::string& key) {
    std::lock_guard lock(propertiesLock_);
    auto it = properties_.find(key);
    return it == properties_.end() ? platform::Value() : it->second;
}

// --- Running ---

bool HTTPServer::start(KSError* error) {
    bool success = false;
    // Waits for the queue, so the result and the error are filled in before the caller goes on.
    serverQueue_->sync([&] { success = startOnQueue(error); });
    return success;
}

// Runs on the server queue. On failure it returns before isRunning_ is set and before anything is
// published, and the error goes both to the console and to the caller.
bool HTTPServer::startOnQueue(KSError* error) {
    ensureSocket();
    KSError err;
    if (!asyncSocket_->acceptOnInterfacePort(interface_, port_, &err)) {
        platform::consoleWriteLine(
            KSFormat("%@: Failed to start HTTP Server: %@", "HTTPServer", err));
        KSSetError(error, err);
        return false;
    }
    platform::consoleWriteLine(
        KSFormat("%@: Started HTTP server on port %hu", "HTTPServer", asyncSocket_->localPort()));
    isRunning_ = true;
    // Comes after the socket is open, since the service advertises the port the socket reports.
    publishBonjour();
    return true;
}

void HTTPServer::stop() {
    stop(false);
}

void HTTPServer::stop(bool keepExistingConnections) {
    serverQueue_->sync([&] { stopOnQueue(keepExistingConnections); });
}

// Runs on the server queue. The service is withdrawn first, so that clients are not sent to a port
// that no longer listens. Calling it on a stopped server is harmless: nothing is published and the
// lists may be empty.
void HTTPServer::stopOnQueue(bool keepExistingConnections) {
    unpublishBonjour();
    if (asyncSocket_)
        asyncSocket_->disconnect();
    // Set before the early return: with connections kept, the server still counts as stopped and
    // socketDidAcceptNewSocket turns new ones away.
    isRunning_ = false;
    if (keepExistingConnections)
        return;
    std::vector<std::shared_ptr<HTTPConnection>> connections;
    {
        std::lock_guard lock(connectionsLock_);
        // The list is emptied under the lock, but stop() is called outside it, because a death
        // notification raised by stop() ends in connectionDidDie, which takes the same lock. That
        // handler then finds nothing to remove.
        connections.swap(connections_);
    }
    for (auto& connection : connections)
        connection->stop();
    std::vector<std::shared_ptr<WebSocket>> webSockets;
    {
        std::lock_guard lock(webSocketsLock_);
        // Same pattern as for the connections, with the other lock.
        webSockets.swap(webSockets_);
    }
    for (auto& ws : webSockets)
        ws->stop();
}

bool HTTPServer::isRunning() {
    bool result = false;
    serverQueue_->sync([&] { result = isRunning_; });
    return result;
}

// Counts the whole list, including connections whose socket has closed but whose death has not
// been handled yet; the limit check in socketDidAcceptNewSocket leaves those out.
uint64_t HTTPServer::numberOfHTTPConnections() {
    std::lock_guard lock(connectionsLock_);
    return connections_.size();
}

uint64_t HTTPServer::numberOfWebSocketConnections() {
    std::lock_guard lock(webSocketsLock_);
    return webSockets_.size();
}

// From here the list shares ownership of the WebSocket, until webSocketDidDie removes it or a stop
// empties the list.
void HTTPServer::addWebSocket(std::shared_ptr<WebSocket> ws) {
    std::lock_guard lock(webSocketsLock_);
    webSockets_.push_back(std::move(ws));
}

std::shared_ptr<HTTPConfig> HTTPServer::config() {
    std::shared_ptr<HTTPConfig> result;
    serverQueue_->sync([&] {
        // Built anew for each call, with all settings read in one queue block so that they belong
        // together. The server is passed as a weak reference.
        result = std::make_shared<HTTPConfig>(weak_from_this(), documentRoot_, connectionQueue_,
                                              timeouts_);
    });
    return result;
}

std::string HTTPServer::localHost() {
    std::string result;
    serverQueue_->sync([&] {
        if (asyncSocket_)
            result = asyncSocket_->localHost();
    });
    return result;
}

std::optional<std::string> HTTPServer::hostName() {
    std::optional<std::string> result;
    serverQueue_->sync([&] {
        if (published_)
            result = servicePublisher_->hostName();
    });
    return result;
}

// Withdraws the service and publishes it again with the current domain, type, name and TXT record,
// whose setters other than that of the TXT record do not touch a service already published.
void HTTPServer::republishBonjour() {
    auto self = shared_from_this();
    serverQueue_->async([self] {
        self->unpublishBonjour();
        self->publishBonjour();
    });
}

// --- Accepting ---

void HTTPServer::socketDidAcceptNewSocket(platform::AsyncSocket&,
                                          std::shared_ptr<platform::AsyncSocket> newSocket) {
    // Connections whose socket has closed may still be in the list (their
    // death is on its way through the connection queue): they no longer
    // count.
    size_t count;
    {
        std::lock_guard lock(connectionsLock_);
        // With a limit of 2 and two listed connections, one of them already closed, count is 1 and
        // a new client is accepted.
        count = size_t(std::count_if(connections_.begin(), connections_.end(),
                                     [](const auto& c) { return c->holdsOpenSocket(); }));
    }
    // A socket accepted just before a stop may be delivered after it, so the running state is
    // tested here too.
    if (!isRunning_ || count >= maximumConnections_) {
        // Beyond the limit a client gets nothing: the socket is closed.
        if (isRunning_)
            platform::consoleWriteLine(
                KSFormat("%@: Too many connections (%lu); closing a new one from %@", "HTTPServer",
                         uint64_t(count), newSocket->connectedHost()));
        newSocket->disconnect();
        return;
    }
    // connectionClass_ is a factory, so a subclass can be chosen through setConnectionClass; when
    // it returns null the socket is closed.
    auto connection = connectionClass_(newSocket, config());
    if (!connection) {
        newSocket->disconnect();
        return;
    }
    {
        std::lock_guard lock(connectionsLock_);
        // Listed before start(), so that a connection which ends at once is found by
        // connectionDidDie. The other order could leave a dead one in the list.
        connections_.push_back(connection);
    }
    connection->start();
}

void HTTPServer::connectionDidDie(const platform::Notification& notification) {
    std::shared_ptr<HTTPConnection> dropped; // released outside the lock
    std::lock_guard lock(connectionsLock_);
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](const auto& c) {
        // Only addresses are compared, because the notification comes from any server's connection
        // and its object is an untyped pointer.
        return static_cast<const void*>(c.get()) == notification.object;
    });
    if (it != connections_.end()) {
        // Erasing alone could destroy the connection while the lock is held; moved into dropped,
        // which was declared before the lock, it lives until the lock is released.
        dropped = std::move(*it);
        connections_.erase(it);
    }
}

void HTTPServer::webSocketDidDie(const platform::Notification& notification) {
    // Declared before the lock for the same reason as in connectionDidDie: locals are destroyed in
    // reverse order.
    std::shared_ptr<WebSocket> dropped;
    std::lock_guard lock(webSocketsLock_);
    auto it = std::find_if(webSockets_.begin(), webSockets_.end(), [&](const auto& ws) {
        return static_cast<const void*>(ws.get()) == notification.object;
    });
    if (it != webSockets_.end()) {
        dropped = std::move(*it);
        webSockets_.erase(it);
    }
}

// --- Publishing ---

void HTTPServer::publishBonjour() {
    // Without a service type nothing is published, and the server runs unadvertised.
    if (!type_ || !asyncSocket_)
        return;
    HTTPServicePublisher::Service service;
    service.domain = domain_.value_or("");
    service.type = *type_;
    service.name = name_.value_or("");
    service.port = asyncSocket_->localPort();
    if (txtRecordDictionary_)
        service.txtRecordData =
            HTTPServicePublisher::dataFromTXTRecordDictionary(*txtRecordDictionary_);
    // Records that a publish was asked for, not that it succeeded; unpublishBonjour uses it to
    // know whether there is something to stop.
    published_ = true;
    // The service is captured by value, as the answer may come after this method has returned. The
    // callback only writes to the console and does not touch the server.
    servicePublisher_->publish(service, [service](std::optional<std::string> publishedName,
                                                  const KSError& error) {
        if (error) {
            platform::consoleWriteLine(
                KSFormat("Failed to Publish Service: domain(%@) type(%@) name(%@) - %@",
                         service.domain, service.type, service.name, error.localizedDescription()));
        } else {
            platform::consoleWriteLine(
                KSFormat("Bonjour Service Published: domain(%@) type(%@) name(%@)", service.domain,
                         service.type, publishedName.value_or(service.name)));
        }
    });
}

void HTTPServer::unpublishBonjour() {
    // Makes the call harmless when nothing was published, as at a stop without a service type or a
    // second stop.
    if (!published_)
        return;
    servicePublisher_->stop();
    published_ = false;
}
