/*
 * Serves the HTTP requests that arrive on one accepted socket, one after another. Each read and
 * write carries a tag naming its stage, and its completion picks the next step: header lines, the
 * decision on the whole header, the body by length or by chunks, the reply, then the next request
 * or the end. Subclasses change the answers through the hooks, whose base versions make a plain
 * file server. takeOverSocket makes the connection the socket's delegate, and start posts the
 * first read to the connection's queue. A lost socket or a handover to a WebSocket ends in die,
 * which tells the server by a notification.
 */
#include "http/core/HTTPConnection.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "http/core/HTTPConnectionStages.h"
#include "http/core/HTTPServer.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "http/socket/SocketEventQueue.h"
#include "http/websocket/WebSocket.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"

using namespace HTTPConnectionStages;

namespace {

const void* addressOf(const HTTPConnection* c) {
    return static_cast<const void*>(c);
}

} // namespace

// acceptedSocket_ is filled from asyncSocket_, so asyncSocket_ has to be declared first in the
// class. It goes on naming the socket after asyncSocket_ is reset, which holdsOpenSocket needs.
HTTPConnection::HTTPConnection(std::shared_ptr<platform::AsyncSocket> asyncSocket,
                               std::shared_ptr<HTTPConfig> configuration)
    : asyncSocket_(std::move(asyncSocket)), acceptedSocket_(asyncSocket_),
      config_(std::move(configuration)), request_(HTTPMessage::initEmptyRequest()) {
    connectionQueue_ = config_ && config_->queue()
                           ? config_->queue()
                           : platform::SocketEventQueue::create("HTTPConnection");
}

HTTPConnection::~HTTPConnection() {
    if (asyncSocket_) {
        // The delegate is cleared first, so that disconnecting does not call back into an object
        // being destroyed.
        asyncSocket_->setDelegate({});
        asyncSocket_->disconnect();
    }
    // Still set only when die() has not run, as die() tells the response and drops it.
    if (httpResponse_)
        httpResponse_->connectionDidClose();
}

// Kept out of the constructor because weak_from_this gives nothing until a shared_ptr owns the
// object, and typeid there would not yet see the subclass.
void HTTPConnection::takeOverSocket() {
    if (!asyncSocket_)
        return;
    asyncSocket_->setDelegateAndQueue(weak_from_this(), connectionQueue_);
    asyncSocket_->setDeliversOnSocketThreadWhenIdle(answersOnSocketThread());
}

bool HTTPConnection::answersOnSocketThread() const {
    // The plain file server answers from the page cache and never waits on
    // a lock or a store; subclasses answer through hooks that may.
    return typeid(*this) == typeid(HTTPConnection);
}

bool HTTPConnection::holdsOpenSocket() const {
    // After a handover the socket may well be open, but it no longer counts as this connection's.
    if (socketHandedOver_.load())
        return false;
    auto socket = acceptedSocket_.lock();
    return socket && !socket->isDisconnected();
}

std::string HTTPConnection::description() const {
    return KSFormat("HTTPConnection[%p]", addressOf(this));
}

// --- Life cycle ---

void HTTPConnection::start() {
    auto self = shared_from_this();
    connectionQueue_->async([self] {
        // Tested on the queue and not in the caller, so that start called twice begins only one
        // round of reading.
        if (self->started_)
            return;
        self->started_ = true;
        self->startConnection();
    });
}

void HTTPConnection::startConnection() {
    if (isSecureServer()) {
        auto certificates = sslIdentityAndCertificates();
        if (certificates && !certificates->empty()) {
            // This build has no TLS: a secure connection cannot be served.
            platform::consoleWriteLine(
                KSFormat("%@[%p]: TLS is not available; closing the connection", "HTTPConnection",
                         addressOf(this)));
            if (asyncSocket_)
                asyncSocket_->disconnect();
            return;
        }
    }
    startReadingRequest();
}

void HTTPConnection::stop() {
    auto self = shared_from_this();
    // The block holds a strong reference, so the connection outlives the wait in the queue.
    // asyncSocket_ is looked at only inside it, as it may be reset by then.
    connectionQueue_->async([self] {
        if (self->asyncSocket_)
            self->asyncSocket_->disconnect();
    });
}

void HTTPConnection::die() {
    // Reached from the handover to a WebSocket and from the socket's disconnect; only the first
    // call gives back the memory, tells the response and posts.
    if (died_)
        return;
    died_ = true;
    releaseInMemoryBody();
    if (httpResponse_)
        httpResponse_->connectionDidClose();
    httpResponse_.reset();
    auto self = shared_from_this(); // the server lets go of us on this post
    platform::NotificationCenter::defaultCenter().post(HTTPConnectionDidDieNotification,
                                                       static_cast<const void*>(this));
}

// Drops the response without telling it; responseDidFinishWriting calls connectionDidClose before
// coming here.
void HTTPConnection::finishResponse() {
    releaseInMemoryBody();
    request_ = HTTPMessage::initEmptyRequest();
    hasRequest_ = false;
    httpResponse_.reset();
    ranges_.reset();
    ranges_headers_.clear();
    ranges_boundry_.clear();
}

// HTTP/1.1 stays open unless the client sends "close", and HTTP/1.0 closes unless it sends
// "Keep-Alive". It reads the request's header, so it must be asked before finishResponse empties
// request_.
bool HTTPConnection::shouldDie() {
    auto connection = request_.headerField("Connection");
    const std::string& version = request_.version();
    if (version == "HTTP/1.1")
        return connection && HTTPMessage::equalsIgnoringCase(*connection, "close");
    if (version == "HTTP/1.0")
        return !(connection && HTTPMessage::equalsIgnoringCase(*connection, "Keep-Alive"));
    return false;
}

// --- Hooks: base answers ---

bool HTTPConnection::conflictForMethodAtPath(const std::string&, const std::string&) {
    return false;
}

bool HTTPConnection::expectsRequestBodyFromMethodAtPath(const std::string& method,
                                                        const std::string&) {
    // A method named here must come with a Content-Length or a chunked body, else
    // decideOnCompleteHeader refuses it.
    return method == "POST" || method == "PUT";
}

bool HTTPConnection::supportsMethodAtPath(const std::string& method, const std::string&) {
    // POST and PUT expect a body but are not supported here, so the base class turns them away
    // with handleUnknownMethod before it reads any of it.
    return method == "GET" || method == "HEAD";
}

uint64_t HTTPConnection::maximumInMemoryBodySizeForMethodAtPath(const std::string&,
                                                                const std::string&) {
    // The largest value means no limit: reserveInMemoryBody then sets nothing aside. A subclass
    // that collects bodies in memory answers a real limit.
    return std::numeric_limits<uint64_t>::max();
}

// Called in this order: the size once (the largest uint64_t for a chunked body), then each piece,
// then the end. finishBody comes only after the whole body has arrived, so an override must not
// count on it to clean up after a broken upload.
void HTTPConnection::prepareForBodyWithSize(uint64_t) {}
void HTTPConnection::processBodyData(const platform::Bytes&) {}
void HTTPConnection::finishBody() {}

std::shared_ptr<WebSocket> HTTPConnection::webSocketForURI(const std::string&) {
    // Null makes replyToHTTPRequest answer that the resource is not found.
    return nullptr;
}

bool HTTPConnection::isPasswordProtected(const std::string&) {
    return false;
}

std::shared_ptr<HTTPResponse> HTTPConnection::httpResponseForMethodURI(const std::string&,
                                                                       const std::string& path) {
    auto filePath = filePathForURIAllowDirectory(path, false);
    if (!filePath)
        return nullptr;
    // A file the path resolved to was looked at already.
    if (resolvedFileForPath(*filePath))
        return HTTPFileResponse::initWithFilePathForConnection(*filePath, shared_from_this());
    // A path that is missing or is a directory gives null, which the caller turns into a not-found
    // answer.
    struct stat st {};
    if (::stat(filePath->c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return nullptr;
    return HTTPFileResponse::initWithFilePathForConnection(*filePath, shared_from_this());
}

bool HTTPConnection::isSecureServer() {
    return false;
}
std::optional<platform::Array> HTTPConnection::sslIdentityAndCertificates() {
    return std::nullopt;
}
bool HTTPConnection::useDigestAccessAuthentication() {
    return true;
}
std::string HTTPConnection::realm() {
    return "Tervio";
}
std::optional<std::string> HTTPConnection::passwordForUser(const std::string&) {
    return std::nullopt;
}
std::vector<std::string> HTTPConnection::directoryIndexFileNames() {
    return {"index.html", "index.htm"};
}

std::optional<std::string> HTTPConnection::requestURI() const {
    // There is a URI from the first header line read until finishResponse clears the request.
    if (!hasRequest_ || request_.url().empty())
        return std::nullopt;
    return request_.url();
}

// --- Reading a request ---

double HTTPConnection::headerReadTimeout() const {
    const HTTPTimeouts& t = config_->timeouts();
    // Counted from startReadingRequest. With the defaults, a line asked for 50 seconds in gets the
    // 10 seconds left of the header's 60 and not its own 30, so sending lines slowly does not
    // stretch the whole. The result never goes below 0.
    double left = headerStart_ + t.header - platform::monotonicSeconds();
    return std::max(0.0, std::min(t.headerLine, left));
}

void HTTPConnection::startReadingRequest() {
    headerStart_ = platform::monotonicSeconds();
    readHeaderLine();
}

void HTTPConnection::readHeaderLine() {
    // asyncSocket_ is null once the connection has closed or been handed over, hence this test
    // before each read.
    if (asyncSocket_)
        asyncSocket_->readDataToData(platform::AsyncSocket::CRLFData(), headerReadTimeout(),
                                     kMaxHeaderLineLength, kReadHeaderLine);
}

void HTTPConnection::socketDidReadDataWithTag(platform::AsyncSocket&, platform::Bytes data,
                                              int64_t tag) {
    // Each tag was set by the method that asked for the read, and the method called here asks for
    // the next one.
    switch (tag) {
    case kReadHeaderLine:
        processHeaderLine(data);
        break;
    case kReadBodyPiece:
        processBodyPiece(data);
        break;
    case kReadChunkSizeLine:
        processChunkSizeLine(data);
        break;
    case kReadChunkData:
        processChunkData(data);
        break;
    case kReadChunkEnd:
        processChunkTrailerCRLF(data);
        break;
    case kReadTrailerLine:
        processChunkTrailerLine(data);
        break;
    default:
        break;
    }
}

void HTTPConnection::processHeaderLine(const platform::Bytes& data) {
    hasRequest_ = true;
    if (!request_.appendData(data)) {
        platform::consoleWriteLine(
            KSFormat("%@[%p]: Malformed request", "HTTPConnection", addressOf(this)));
        handleInvalidRequest(data);
        return;
    }
    if (!request_.isHeaderComplete()) {
        // Together with the length limit on each line this bounds how much header a client can
        // make the connection hold.
        if (++numHeaderLines_ > kMaxHeaderLines) {
            // A header that never ends is cut without an answer.
            if (asyncSocket_)
                asyncSocket_->disconnect();
            return;
        }
        readHeaderLine();
        return;
    }
    decideOnCompleteHeader();
}

void HTTPConnection::decideOnCompleteHeader() {
    const std::string method = request_.method();
    const std::string uri = request_.url();
    auto transferEncoding = request_.headerField("Transfer-Encoding");
    auto contentLength = request_.headerField("Content-Length");

    // Asked first, before any body or length check: a conflicting request
    // is refused with nothing of its body read.
    if (conflictForMethodAtPath(method, uri)) {
        handleConflictRequest();
        return;
    }

    bool expectsUpload = expectsRequestBodyFromMethodAtPath(method, uri);
    if (expectsUpload) {
        if (transferEncoding && HTTPMessage::equalsIgnoringCase(*transferEncoding, "Chunked")) {
            // The largest value marks a chunked body, whose length is not known beforehand; later
            // steps compare with it to tell the two kinds apart.
            requestContentLength_ = std::numeric_limits<uint64_t>::max();
        } else {
            if (!contentLength) {
                refuseInvalidRequest(
                    "Method expects request body, but had no specified Content-Length");
                return;
            }
            if (!parseStringIntoUInt64(contentLength, &requestContentLength_)) {
                refuseInvalidRequest("Unable to parse Content-Length header into a valid number");
                return;
            }
        }
    } else {
        if (contentLength) {
            uint64_t length = 0;
            if (!parseStringIntoUInt64(contentLength, &length)) {
                refuseInvalidRequest("Unable to parse Content-Length header into a valid number");
                return;
            }
            // "Content-Length: 0" on a GET passes. Anything more is refused, because the body
            // would stay unread and be taken for the next request's header.
            if (length > 0) {
                refuseInvalidRequest(
                    "Method not expecting request body had non-zero Content-Length");
                return;
            }
        }
        requestContentLength_ = 0;
        requestContentLengthReceived_ = 0;
    }

    // Comes after the length checks, so a request with a bad length is refused as invalid even
    // when its method is not supported.
    if (!supportsMethodAtPath(method, uri)) {
        handleUnknownMethod(method);
        return;
    }

    if (!expectsUpload) {
        replyToHTTPRequest();
        return;
    }
    // Done before prepareForBodyWithSize, so the hooks never see a body that is refused here. On
    // false the error answer has already been given.
    if (!reserveInMemoryBody(method, uri))
        return;
    requestContentLengthReceived_ = 0;
    prepareForBodyWithSize(requestContentLength_);
    // An empty body asks for no read, which would wait for bytes that never come; the end of the
    // body is played through at once.
    if (requestContentLength_ == 0) {
        finishBody();
        releaseInMemoryBody();
        replyToHTTPRequest();
    } else if (requestContentLength_ == std::numeric_limits<uint64_t>::max()) {
        if (asyncSocket_)
            asyncSocket_->readDataToData(platform::AsyncSocket::CRLFData(),
                                         config_->timeouts().bodyIdle, kMaxChunkLineLength,
                                         kReadChunkSizeLine);
    } else {
        readBodyPiece();
    }
}

bool HTTPConnection::reserveInMemoryBody(const std::string& method, const std::string& uri) {
    // Gives back what may still be held, since the amount is overwritten below and would otherwise
    // never be returned to the server.
    releaseInMemoryBody();
    inMemoryBodyLimit_ = maximumInMemoryBodySizeForMethodAtPath(method, uri);
    if (inMemoryBodyLimit_ == std::numeric_limits<uint64_t>::max())
        return true;
    bool chunked = requestContentLength_ == std::numeric_limits<uint64_t>::max();
    // With a limit of 1000, a Content-Length of 200 reserves 200 and one of 1500 is refused. A
    // chunked body reserves the full 1000, and processChunkData holds it to that.
    if (!chunked && requestContentLength_ > inMemoryBodyLimit_) {
        handleRequestEntityTooLarge();
        return false;
    }
    // A chunked body may grow up to the limit.
    uint64_t bytes = chunked ? inMemoryBodyLimit_ : requestContentLength_;
    auto server = config_->server();
    if (server && bytes > 0) {
        if (!server->reserveBodyMemory(bytes)) {
            handleServiceUnavailable();
            return false;
        }
        // Recorded only once the server has agreed, so that releaseInMemoryBody returns exactly
        // what was taken.
        inMemoryBodyReserved_ = bytes;
    }
    return true;
}

// Called from several places, at the end of a body, of a response and of the connection. Setting
// the amount to 0 makes repeated calls harmless to the server's count.
void HTTPConnection::releaseInMemoryBody() {
    if (inMemoryBodyReserved_ > 0) {
        if (auto server = config_->server())
            server->releaseBodyMemory(inMemoryBodyReserved_);
        inMemoryBodyReserved_ = 0;
    }
    inMemoryBodyLimit_ = std::numeric_limits<uint64_t>::max();
}

void HTTPConnection::refuseInvalidRequest(const char* reason) {
    platform::consoleWriteLine(KSFormat("%@[%p]: %@", "HTTPConnection", addressOf(this), reason));
    handleInvalidRequest({});
}

void HTTPConnection::readBodyPiece() {
    // Whatever has arrived, up to one piece: a slow upload keeps going as
    // long as bytes come.
    uint64_t due = requestContentLength_ - requestContentLengthReceived_;
    // Never asks for more than is due, so the bytes of a following request are not taken into this
    // body.
    if (asyncSocket_)
        asyncSocket_->readDataWithMaxLength(
            config_->timeouts().bodyIdle, std::min<uint64_t>(due, kBodyPieceSize), kReadBodyPiece);
}

void HTTPConnection::processBodyPiece(const platform::Bytes& data) {
    requestContentLengthReceived_ += data.size();
    processBodyData(data);
    if (requestContentLengthReceived_ >= requestContentLength_) {
        // The hook ends the body before the reply is made, so httpResponseForMethodURI can answer
        // from what finishBody completed. The chunked and the empty body keep the same order.
        finishBody();
        releaseInMemoryBody();
        replyToHTTPRequest();
    } else {
        readBodyPiece();
    }
}

bool HTTPConnection::parseChunkSizeLine(const platform::Bytes& line, uint64_t* size) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    uint64_t value = 0;
    size_t digits = 0;
    // Reading stops at the first character that is not a hex digit, so "1A;name=x" gives 26 and
    // the extension is ignored.
    for (; i < line.size(); ++i, ++digits) {
        int v;
        uint8_t c = line[i];
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            break;
        // Tested before the shift: a value with any of its top four bits set would lose them.
        // Sixteen F digits still fit, a seventeenth is refused.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            return false;
        value = (value << 4) | uint64_t(v);
    }
    // An empty line, or one that begins with something else, is no size; without this it would
    // pass for 0, the end of the body.
    if (digits == 0)
        return false;
    if (size)
        *size = value;
    return true;
}

void HTTPConnection::processChunkSizeLine(const platform::Bytes& data) {
    uint64_t size = 0;
    if (!parseChunkSizeLine(data, &size)) {
        refuseInvalidRequest("Method expects chunk size, but received something else");
        return;
    }
    requestChunkSize_ = size;
    requestChunkSizeReceived_ = 0;
    if (!asyncSocket_)
        return;
    // Size 0 ends the chunks; trailer lines follow up to an empty one. Any other size is read in
    // pieces of at most kBodyPieceSize.
    if (size == 0) {
        asyncSocket_->readDataToData(platform::AsyncSocket::CRLFData(),
                                     config_->timeouts().bodyIdle, kMaxHeaderLineLength,
                                     kReadTrailerLine);
    } else {
        asyncSocket_->readDataWithMaxLength(
            config_->timeouts().bodyIdle, std::min<uint64_t>(size, kBodyPieceSize), kReadChunkData);
    }
}

void HTTPConnection::processChunkData(const platform::Bytes& data) {
    requestContentLengthReceived_ += data.size();
    requestChunkSizeReceived_ += data.size();
    // The total over all chunks counts here, not the single chunk, and it is tested before the
    // hook gets the piece. Without a limit inMemoryBodyLimit_ is the largest value, so the test
    // does not refuse.
    if (requestContentLengthReceived_ > inMemoryBodyLimit_) {
        handleRequestEntityTooLarge();
        return;
    }
    processBodyData(data);
    if (!asyncSocket_)
        return;
    uint64_t left = requestChunkSize_ - requestChunkSizeReceived_;
    if (left > 0) {
        asyncSocket_->readDataWithMaxLength(
            config_->timeouts().bodyIdle, std::min<uint64_t>(left, kBodyPieceSize), kReadChunkData);
    } else {
        // A chunk's data is followed by a CRLF that is not part of its size; it is read on its own
        // and checked by processChunkTrailerCRLF.
        asyncSocket_->readDataToLength(2, config_->timeouts().bodyIdle, kReadChunkEnd);
    }
}

void HTTPConnection::processChunkTrailerCRLF(const platform::Bytes& data) {
    if (data.size() != 2 || data[0] != '\r' || data[1] != '\n') {
        refuseInvalidRequest("Method expects chunk trailer, but is missing");
        return;
    }
    if (asyncSocket_)
        asyncSocket_->readDataToData(platform::AsyncSocket::CRLFData(),
                                     config_->timeouts().bodyIdle, kMaxChunkLineLength,
                                     kReadChunkSizeLine);
}

void HTTPConnection::processChunkTrailerLine(const platform::Bytes& data) {
    // The count goes on from the request's header lines, so header and trailers share one limit.
    if (++numHeaderLines_ > kMaxHeaderLines) {
        if (asyncSocket_)
            asyncSocket_->disconnect();
        return;
    }
    // An empty line is just its CRLF, two bytes, and ends the request. The trailer fields before
    // it are read and dropped.
    if (data.size() < 3) {
        finishBody();
        releaseInMemoryBody();
        replyToHTTPRequest();
        return;
    }
    if (asyncSocket_)
        asyncSocket_->readDataToData(platform::AsyncSocket::CRLFData(),
                                     config_->timeouts().bodyIdle, kMaxHeaderLineLength,
                                     kReadTrailerLine);
}

// --- Replying ---

void HTTPConnection::replyToHTTPRequest() {
    // What the previous request resolved may have changed since.
    resolvedFile_.reset();
    const std::string& version = request_.version();
    // An HTTP version other than these two is refused before any hook is asked for an answer.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        handleVersionNotSupported(version);
        return;
    }
    const std::string uri = request_.url();
    if (WebSocket::isWebSocketRequest(request_)) {
        auto ws = webSocketForURI(uri);
        if (!ws) {
            handleResourceNotFound();
            return;
        }
        handOverToWebSocket(ws);
        return;
    }
    if (isPasswordProtected(uri) && !isAuthenticated()) {
        handleAuthenticationFailed();
        return;
    }
    // Kept in the member because the body is sent over several write completions, which go on
    // asking this response.
    httpResponse_ = httpResponseForMethodURI(request_.method(), uri);
    if (!httpResponse_) {
        handleResourceNotFound();
        return;
    }
    sendResponseHeadersAndBody();
}

void HTTPConnection::handOverToWebSocket(const std::shared_ptr<WebSocket>& webSocket) {
    webSocket->start();
    if (auto server = config_->server())
        server->addWebSocket(webSocket);
    auto socket = asyncSocket_;
    // start() is expected to make the WebSocket the socket's delegate. If it is still this
    // connection, the WebSocket would never hear from the socket, so it is closed.
    if (socket && socket->delegate().get() == static_cast<platform::AsyncSocketDelegate*>(this)) {
        platform::consoleWriteLine(
            KSFormat("%@[%p]: WebSocket forgot to set itself as socket delegate", "HTTPConnection",
                     addressOf(this)));
        socket->disconnect();
    }
    // The socket belongs to the WebSocket now.
    socketHandedOver_ = true;
    // Without this the destructor would disconnect the socket under the WebSocket. die() then ends
    // only the connection.
    asyncSocket_.reset();
    die();
}

void HTTPConnection::socketDidWriteDataWithTag(platform::AsyncSocket&, int64_t tag) {
    switch (tag) {
    case kWritePlainBody:
        popResponseDataSize();
        continueSendingStandardResponseBody();
        break;
    // Only takes the size off the list; sending goes on at kWriteChunkEnd, so one chunk does not
    // set off two further sends.
    case kWriteChunkData:
        popResponseDataSize();
        break;
    case kWriteChunkEnd:
        continueSendingStandardResponseBody();
        break;
    case kWriteRangeBody:
        popResponseDataSize();
        continueSendingSingleRangeResponseBody();
        break;
    case kWriteRangesBody:
        popResponseDataSize();
        continueSendingMultiRangeResponseBody();
        break;
    case kWriteLast:
        popResponseDataSize();
        responseDidFinishWriting(false);
        break;
    // Differs from kWriteLast in that the connection closes whatever the request's Connection
    // header says.
    case kWriteLastThenClose:
        popResponseDataSize();
        responseDidFinishWriting(true);
        break;
    default:
        break;
    }
}

void HTTPConnection::popResponseDataSize() {
    if (!responseDataSizes_.empty())
        responseDataSizes_.pop_front();
}

void HTTPConnection::responseDidFinishWriting(bool closing) {
    // Must come before finishResponse, which drops the response.
    if (httpResponse_)
        httpResponse_->connectionDidClose();
    if (closing) {
        finishResponse();
        if (asyncSocket_)
            asyncSocket_->disconnect();
        return;
    }
    // Asked now because finishResponse replaces the request whose Connection header decides it.
    bool dies = shouldDie();
    finishResponse();
    if (dies) {
        if (asyncSocket_)
            asyncSocket_->disconnect();
        return;
    }
    request_ = HTTPMessage::initEmptyRequest();
    hasRequest_ = false;
    // These belong to one request: a line count carried over would cut off a client that sends
    // many requests on one connection.
    numHeaderLines_ = 0;
    sentResponseHeaders_ = false;
    sentLastResponseWrite_ = false;
    responseDataSizes_.clear();
    startReadingRequest();
}

void HTTPConnection::socketDidDisconnectWithError(platform::AsyncSocket&, const KSError&) {
    // Reset first, so that nothing run from die() uses the closed socket. die() also gives back
    // memory reserved for a body cut off midway.
    asyncSocket_.reset();
    die();
}
