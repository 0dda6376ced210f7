#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/core/HTTPConfig.h"
#include "http/core/HTTPMessage.h"
#include "http/core/HTTPResponse.h"
#include "http/socket/AsyncSocket.h"
#include "platform/Dispatch.h"
#include "platform/Value.h"

class WebSocket;

// A byte range of a "Range" request: location and length.
struct HTTPByteRange {
    uint64_t location = 0;
    uint64_t length = 0;
    bool operator==(const HTTPByteRange&) const = default;
};
// Orders by location, then by length.
bool byteRangeCompare(const HTTPByteRange& a, const HTTPByteRange& b);
// Empty (0, 0) when one range ends before the other starts (touching ranges
// too), else from the larger location to the smaller end.
HTTPByteRange ByteRangeIntersection(const HTTPByteRange& a, const HTTPByteRange& b);

// A regular file a request's path mapped to: the path as answered, its real
// path (links resolved) and its size.
struct HTTPResolvedFile {
    std::string path;
    std::string realPath;
    uint64_t size = 0;
};

// The name of the notification a connection posts when it dies; its object
// is the connection (HTTPConnection*).
inline constexpr const char* HTTPConnectionDidDieNotification = "HTTPConnectionDidDie";

// Serves one accepted TCP connection of an HTTPServer: reads each request's
// header line by line, asks the hooks below in a fixed order whether it
// conflicts, carries a body and is supported, streams the body into the
// subclass, asks for a response object and sends it, then reads the next
// request or closes. Subclasses override the hooks; the base answers plain
// file requests from the document root.
//
// Everything of a connection runs on its queue, which all connections of one
// server share, so the hooks of one server never run at the same time.
// Connections are made by HTTPConnection::create<T>().
class HTTPConnection : public platform::AsyncSocketDelegate,
                       public std::enable_shared_from_this<HTTPConnection> {
public:
    HTTPConnection(std::shared_ptr<platform::AsyncSocket> asyncSocket,
                   std::shared_ptr<HTTPConfig> configuration);
    ~HTTPConnection() override;
    HTTPConnection(const HTTPConnection&) = delete;
    HTTPConnection& operator=(const HTTPConnection&) = delete;

    // Makes a connection of class T (constructor arguments: the socket and
    // the configuration) and makes it the socket's delegate on its queue.
    template <typename T = HTTPConnection>
    static std::shared_ptr<HTTPConnection>
    create(std::shared_ptr<platform::AsyncSocket> asyncSocket,
           std::shared_ptr<HTTPConfig> configuration) {
        std::shared_ptr<HTTPConnection> connection =
            std::make_shared<T>(std::move(asyncSocket), std::move(configuration));
        connection->takeOverSocket();
        return connection;
    }

    // Life cycle. start and stop are queued on the connection's queue.
    virtual void start();
    virtual void stop();
    virtual void die();
    virtual void finishResponse();
    virtual bool shouldDie();

    // --- Hooks, in the order they are asked for one request ---
    virtual bool conflictForMethodAtPath(const std::string& method, const std::string& path);
    virtual bool expectsRequestBodyFromMethodAtPath(const std::string& method,
                                                    const std::string& path);
    virtual bool supportsMethodAtPath(const std::string& method, const std::string& path);
    // The most bytes of the request's body the connection keeps in memory,
    // asked after supportsMethodAtPath. A body announced larger is refused
    // (413) before any of it is read, a chunked one as soon as it grows past
    // it; what is allowed is taken from the server's budget for bodies in
    // memory (HTTPServer::bodyMemoryLimit) until finishBody. UINT64_MAX (the
    // base answer): the body is not kept in memory.
    virtual uint64_t maximumInMemoryBodySizeForMethodAtPath(const std::string& method,
                                                            const std::string& path);
    // The announced body length; UINT64_MAX for a chunked body.
    virtual void prepareForBodyWithSize(uint64_t contentLength);
    // One piece of the body (at most 262144 bytes), valid during the call.
    virtual void processBodyData(const platform::Bytes& postDataChunk);
    virtual void finishBody();
    // Asked only for an upgrade request (WebSocket::isWebSocketRequest);
    // nil answers 404. An answered WebSocket (http/websocket/WebSocket.h)
    // has taken over the socket; the connection starts it (start()) and
    // hands it to the server (addWebSocket), which stops it (stop()) and
    // drops it on its "WebSocketDidDie" (object: the WebSocket*).
    virtual std::shared_ptr<WebSocket> webSocketForURI(const std::string& path);
    virtual bool isPasswordProtected(const std::string& path);
    // Nil answers 404.
    virtual std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                                   const std::string& path);

    // --- Further answers ---
    virtual bool isSecureServer();
    // Opaque identity and certificates for TLS; nil or empty: no TLS.
    virtual std::optional<platform::Array> sslIdentityAndCertificates();
    virtual bool useDigestAccessAuthentication();
    virtual std::string realm();
    virtual std::optional<std::string> passwordForUser(const std::string& username);
    virtual std::vector<std::string> directoryIndexFileNames();
    // Whether the socket may run this connection's events on its own thread
    // when the connection's queue is idle (no hop between threads): only
    // for answers that never wait. The plain connection says YES.
    virtual bool answersOnSocketThread() const;
    virtual platform::Bytes preprocessResponse(HTTPMessage& response);
    virtual platform::Bytes preprocessErrorResponse(HTTPMessage& response);
    virtual void handleVersionNotSupported(const std::string& version);
    virtual void handleAuthenticationFailed();
    virtual void handleInvalidRequest(const platform::Bytes& data);
    virtual void handleConflictRequest();
    virtual void handleUnknownMethod(const std::string& method);
    virtual void handleResourceNotFound();
    // A body over maximumInMemoryBodySizeForMethodAtPath: 413, closing.
    virtual void handleRequestEntityTooLarge();
    // No room left in the server's budget for bodies in memory: 503,
    // closing.
    virtual void handleServiceUnavailable();

    // --- Password protection ---
    virtual bool isAuthenticated();
    virtual void addDigestAuthChallenge(HTTPMessage& response);
    virtual void addBasicAuthChallenge(HTTPMessage& response);
    // A new nonce (UUID text), kept 300 s (on the monotonic clock) among
    // the recent ones.
    static std::string generateNonce();
    static bool hasRecentNonce(const std::string& recentNonce);
    // Takes the count of a correctly answered digest: it must exceed every
    // count accepted with the nonce before, on any connection.
    bool acceptNonceCount(const std::string& nonce, int64_t nc);

    // --- For subclasses ---
    const HTTPMessage& request() const { return request_; }
    // What filePathForURI found for `path` during the current request: its
    // real path and size; nil for any other path or when it was no file.
    const HTTPResolvedFile* resolvedFileForPath(const std::string& path) const {
        return resolvedFile_ && resolvedFile_->path == path ? &*resolvedFile_ : nullptr;
    }
    const std::shared_ptr<HTTPConfig>& config() const { return config_; }
    const std::shared_ptr<platform::DispatchQueue>& connectionQueue() const {
        return connectionQueue_;
    }
    // The target exactly as written in the request line; nil before one.
    std::optional<std::string> requestURI() const;
    // The query's parameters once the header is complete; nil before, or
    // without a query.
    std::optional<platform::Dictionary> parseGetParams() const;
    // "a=1&b=x+y": names and values percent-decoded, "+" a space. Pieces
    // without "=" or with an empty name are skipped; an undecodable name is
    // skipped, an undecodable value is a null Value.
    static platform::Dictionary parseParams(std::string_view query);
    std::optional<std::string> filePathForURI(const std::string& path);
    virtual std::optional<std::string> filePathForURIAllowDirectory(const std::string& path,
                                                                    bool allowDirectory);
    // "EEE, dd MMM y HH:mm:ss 'GMT'" in English, for seconds since 1970.
    static std::string dateAsString(double date);
    // Decimal digits after optional blanks, nothing else; fails on overflow.
    static bool parseStringIntoUInt64(const std::optional<std::string>& str, uint64_t* value);
    // The size of a chunk-size line: hexadecimal after optional blanks; a
    // chunk extension behind it is ignored. Fails without a digit or on
    // overflow.
    static bool parseChunkSizeLine(const platform::Bytes& line, uint64_t* size);

    // Responses report from any thread; the work moves to the connection's
    // queue. A sender that is not the current response is logged and
    // ignored.
    void responseHasAvailableData(HTTPResponse* sender);
    void responseDidAbort(HTTPResponse* sender);

    // A description for logs: "HTTPConnection" and the address.
    std::string description() const;

    // The socket, nil once disconnected (or handed over to a WebSocket).
    std::shared_ptr<platform::AsyncSocket> asyncSocket() const { return asyncSocket_; }
    // YES while the socket the connection was made with is open and still
    // its own. Safe from any thread: the server counts its connections by
    // it, since a connection's death reaches the server only after the
    // other events queued before it.
    bool holdsOpenSocket() const;

protected:
    // --- Response sending (runs on the connection's queue) ---
    virtual void sendResponseHeadersAndBody();
    bool parseRangeRequestWithContentLength(const std::string& rangeHeader, uint64_t contentLength);
    HTTPMessage newUniRangeResponse(uint64_t contentLength);
    HTTPMessage newMultiRangeResponse(uint64_t contentLength);
    static platform::Bytes chunkedTransferSizeLineForLength(uint64_t length);
    static platform::Bytes chunkedTransferFooter();
    uint64_t writeQueueSize() const;
    void continueSendingStandardResponseBody();
    void continueSendingSingleRangeResponseBody();
    void continueSendingMultiRangeResponseBody();

    // "Connection": "keep-alive" on an HTTP/1.0 answer when the connection
    // stays open, "close" on any answer after which it closes.
    void addConnectionHeader(HTTPMessage& response);
    // Writes an error answer (a bodiless message) and goes on by the
    // keep-alive rule, or closes after it when `closing`.
    void writeErrorResponse(HTTPMessage& response, bool closing);
    // The same for a plain answer of the status.
    void writeErrorResponse(int64_t status, bool closing);

    const std::shared_ptr<HTTPResponse>& httpResponse() const { return httpResponse_; }
    // The ranges of the "Range" header being answered; nil when none apply.
    const std::optional<std::vector<HTTPByteRange>>& ranges() const { return ranges_; }
    uint64_t requestContentLength() const { return requestContentLength_; }
    uint64_t requestContentLengthReceived() const { return requestContentLengthReceived_; }

    // platform::AsyncSocketDelegate
    void socketDidReadDataWithTag(platform::AsyncSocket& sock, platform::Bytes data,
                                  int64_t tag) override;
    void socketDidWriteDataWithTag(platform::AsyncSocket& sock, int64_t tag) override;
    void socketDidDisconnectWithError(platform::AsyncSocket& sock, const KSError& error) override;

private:
    // Keeps the real path and size of a regular file as resolvedFile_.
    void rememberResolvedFile(const std::string& path, const std::string& realPath);
    void takeOverSocket();
    void startConnection();
    void startReadingRequest();
    void readHeaderLine();
    void processHeaderLine(const platform::Bytes& data);
    void decideOnCompleteHeader();
    // Logs why the request cannot be read on and answers 400.
    void refuseInvalidRequest(const char* reason);
    // Takes the room for a body kept in memory from the server's budget;
    // NO (answered) when the body is too large or the budget is spent.
    bool reserveInMemoryBody(const std::string& method, const std::string& uri);
    void releaseInMemoryBody();
    void readBodyPiece();
    void processBodyPiece(const platform::Bytes& data);
    void processChunkSizeLine(const platform::Bytes& data);
    void processChunkData(const platform::Bytes& data);
    void processChunkTrailerCRLF(const platform::Bytes& data);
    void processChunkTrailerLine(const platform::Bytes& data);
    void replyToHTTPRequest();
    void handOverToWebSocket(const std::shared_ptr<WebSocket>& webSocket);
    void sendFirstBodyPiece(bool isChunked);
    void writeBodyPiece(platform::Bytes data, bool isChunked, bool isLast);
    void popResponseDataSize();
    // Hands a piece of the answer to the socket; the last write of an
    // answer (stage 90 or 91) ends its sending.
    void writeResponseData(platform::Bytes data, double timeout, int64_t tag);
    void responseDidFinishWriting(bool closing);
    void responseHasAvailableDataOnQueue(HTTPResponse* sender);
    void responseDidAbortOnQueue(HTTPResponse* sender);
    double headerReadTimeout() const;

    std::shared_ptr<platform::DispatchQueue> connectionQueue_;
    std::shared_ptr<platform::AsyncSocket> asyncSocket_;
    // Set once at construction, read from any thread.
    const std::weak_ptr<platform::AsyncSocket> acceptedSocket_;
    std::atomic<bool> socketHandedOver_{false};
    std::shared_ptr<HTTPConfig> config_;
    bool started_ = false;
    HTTPMessage request_;
    bool hasRequest_ = true;
    uint32_t numHeaderLines_ = 0;
    bool sentResponseHeaders_ = false;
    bool sentLastResponseWrite_ = false;
    std::optional<std::string> nonce_;
    int64_t lastNC_ = 0;
    std::shared_ptr<HTTPResponse> httpResponse_;
    std::optional<std::vector<HTTPByteRange>> ranges_;
    std::vector<platform::Bytes> ranges_headers_;
    std::string ranges_boundry_;
    int32_t rangeIndex_ = 0;
    uint64_t requestContentLength_ = 0;
    uint64_t requestContentLengthReceived_ = 0;
    uint64_t requestChunkSize_ = 0;
    uint64_t requestChunkSizeReceived_ = 0;
    std::deque<uint64_t> responseDataSizes_;
    // The limit of the body kept in memory (UINT64_MAX: none), and the
    // bytes of the server's budget this request holds.
    uint64_t inMemoryBodyLimit_ = UINT64_MAX;
    uint64_t inMemoryBodyReserved_ = 0;
    // When the first byte of the current request header was asked for
    // (monotonic seconds): the whole header must arrive within its time-out.
    double headerStart_ = 0;
    bool died_ = false;
    // The document root with its links resolved and a trailing "/", found
    // once per connection (nil when it cannot be resolved).
    std::optional<std::optional<std::string>> realDocumentRoot_;
    // The file the current request's path mapped to, resolved and looked at
    // once: the response made for it takes its real path and size from here.
    std::optional<HTTPResolvedFile> resolvedFile_;
};
