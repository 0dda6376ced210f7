#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/core/HTTPMessage.h"
#include "http/socket/AsyncSocket.h"
#include "platform/Dispatch.h"
#include "platform/Value.h"

class WebSocket;

// Receives the events of a WebSocket on its queue. Every call is optional.
class WebSocketDelegate {
public:
    virtual ~WebSocketDelegate() = default;
    virtual void webSocketDidOpen(WebSocket&) {}
    virtual void webSocketDidReceiveMessage(WebSocket&, const std::string&) {}
    virtual void webSocketDidClose(WebSocket&) {}
};

// A WebSocket connection taken over from an HTTP connection that received an
// upgrade request: the handshake (RFC 6455, or the older draft with two keys
// and an 8-byte body), then text messages in both directions. A client's
// Close is answered with a Close, a Ping with a Pong.
//
// Everything runs on the WebSocket's own serial queue "WebSocket". Closing
// posts "WebSocketDidDie" (object: the WebSocket*), upon which the server
// lets it go. Subclasses override didOpen, didReceiveMessage and didClose;
// their base versions tell the delegate.
class WebSocket : public platform::AsyncSocketDelegate,
                  public std::enable_shared_from_this<WebSocket> {
public:
    // "Upgrade" equals "WebSocket" and "Connection" contains "Upgrade", both
    // ignoring case.
    static bool isWebSocketRequest(const HTTPMessage& request);
    // Both "Sec-WebSocket-Key1" and "Sec-WebSocket-Key2" are present.
    static bool isVersion76Request(const HTTPMessage& request);
    // "Sec-WebSocket-Key" is present.
    static bool isRFC6455Request(const HTTPMessage& request);

    // A WebSocket of class T (constructor arguments: the request and the
    // socket) that has taken the socket over as its delegate on its queue;
    // null without a request.
    template <typename T = WebSocket>
    static std::shared_ptr<T> initWithRequestSocket(const std::optional<HTTPMessage>& request,
                                                    std::shared_ptr<platform::AsyncSocket> socket) {
        if (!request || !socket)
            return nullptr;
        auto webSocket = std::make_shared<T>(*request, std::move(socket));
        webSocket->takeOverSocket();
        return webSocket;
    }

    WebSocket(HTTPMessage request, std::shared_ptr<platform::AsyncSocket> socket);
    ~WebSocket() override;
    WebSocket(const WebSocket&) = delete;
    WebSocket& operator=(const WebSocket&) = delete;

    // Sends the handshake and opens (once; queued).
    virtual void start();
    // Disconnects (queued).
    virtual void stop();

    // One text message: the text as UTF-8, or the bytes as they are.
    void sendMessage(const std::string& message);
    void sendData(const platform::Bytes& data);

    std::shared_ptr<WebSocketDelegate> delegate() const;
    void setDelegate(std::weak_ptr<WebSocketDelegate> delegate);

    const HTTPMessage& request() const { return request_; }
    const std::shared_ptr<platform::DispatchQueue>& websocketQueue() const {
        return websocketQueue_;
    }

    // The draft-76 handshake's answer: the MD5 of both keys' numbers (each as
    // 4 big-endian bytes) and the 8-byte body; nil for a key without blanks
    // or with a number too large.
    static std::optional<platform::Bytes> version76Response(const std::string& key1,
                                                            const std::string& key2,
                                                            const platform::Bytes& body);
    // RFC 6455: base64 of the SHA-1 of the key and the protocol's GUID.
    static std::string acceptValueForKey(const std::string& key);

    // The longest text message of the old framing (up to its 0xFF); the
    // RFC 6455 framing is bounded by its 16-bit lengths.
    static constexpr uint64_t kMaxOldStyleMessageLength = 65536;

protected:
    // Subclass hooks, on the WebSocket's queue.
    virtual void didOpen();
    virtual void didReceiveMessage(const std::string& message);
    virtual void didClose();

    void socketDidReadDataWithTag(platform::AsyncSocket& sock, platform::Bytes data,
                                  int64_t tag) override;
    void socketDidWriteDataWithTag(platform::AsyncSocket& sock, int64_t tag) override;
    void socketDidDisconnectWithError(platform::AsyncSocket& sock, const KSError& error) override;

private:
    void takeOverSocket();
    void startOnQueue();
    void sendResponseHeaders();
    void sendResponseBody(const platform::Bytes& requestBody);
    void openSocket();
    void readNextFrame();
    void processFrameLengthByte(uint8_t byte);
    void processPayloadLength(uint64_t length);
    void readPayload();
    void processPayload(platform::Bytes payload);
    bool processTextMessage(const platform::Bytes& bytes);
    void sendFrame(uint8_t firstByte, const uint8_t* payload, size_t length);
    std::string originValue() const;
    std::string locationValue() const;
    void disconnect();

    std::shared_ptr<platform::DispatchQueue> websocketQueue_;
    HTTPMessage request_;
    std::shared_ptr<platform::AsyncSocket> asyncSocket_;
    const uint8_t term_ = 0xFF;
    bool isStarted_ = false;
    bool isOpen_ = false;
    const bool isVersion76_;
    const bool isRFC6455_;
    bool nextFrameMasked_ = false;
    uint64_t nextOpCode_ = 0;
    uint64_t nextPayloadLength_ = 0;
    uint8_t maskingKey_[4] = {0, 0, 0, 0};
    mutable std::mutex delegateLock_;
    std::weak_ptr<WebSocketDelegate> delegate_;
};
