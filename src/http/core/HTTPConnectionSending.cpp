// Turning a response object into bytes on the socket: the header, byte
// ranges, chunked coding, flow control, and the error answers.
#include <algorithm>
#include <numeric>

#include "foundation/text/KSStringBuilding.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPConnectionStages.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Format.h"

using namespace HTTPConnectionStages;

namespace {

// Sends an answer in steps: the header goes first, then each call to a continue method reads at
// most one piece of the body and queues it. Whether ranges_ is set, and how many ranges it holds,
// selects the method, both after the header and when the response object reports new data.
// responseDataSizes_ limits how much body is read ahead, and sentLastResponseWrite_ stops every
// step once the final write is queued. Reports from the response object are moved to
// connectionQueue_ before they touch this state. Error answers use the same write path with an
// empty body.
const void* addressOfConnection(const HTTPConnection* c) {
    return static_cast<const void*>(c);
}

platform::Bytes bytesOfText(const std::string& text) {
    return platform::Bytes(text.begin(), text.end());
}

// The last position is inclusive, so {0, 500} gives "0-499". The length must be at least 1, or the
// subtraction would name a byte before the start; the range parser produces no empty range.
std::string rangeText(const HTTPByteRange& range) {
    return KSFormat("%qu-%qu", range.location, range.location + range.length - 1);
}

// The result is a view into the caller's text and is valid only as long as that text.
std::string_view trimWhite(std::string_view s) {
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && white(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && white(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

// Orders by start and then by length, a strict order as std::sort requires.
bool byteRangeCompare(const HTTPByteRange& a, const HTTPByteRange& b) {
    if (a.location != b.location)
        return a.location < b.location;
    return a.length < b.length;
}

// Ends are exclusive, so {0, 10} and {10, 5} only touch and give {0, 0}. Test the length to see
// whether there is an overlap, because location 0 is also a real position. The sums must not
// overflow; parsed ranges end at or before the content length.
HTTPByteRange ByteRangeIntersection(const HTTPByteRange& a, const HTTPByteRange& b) {
    uint64_t aEnd = a.location + a.length;
    uint64_t bEnd = b.location + b.length;
    if (aEnd <= b.location || bEnd <= a.location)
        return {0, 0};
    uint64_t start = std::max(a.location, b.location);
    uint64_t end = std::min(aEnd, bEnd);
    return {start, end - start};
}

// One unusable piece makes the whole header fail, and the caller then sends the full body as if no
// range had been asked for. ranges_ is filled only on success, so a failure leaves it empty. With
// a content length of 0 every form is refused, so an empty body never becomes a 206.
bool HTTPConnection::parseRangeRequestWithContentLength(const std::string& rangeHeader,
                                                        uint64_t contentLength) {
    ranges_.reset();
    size_t eq = rangeHeader.find('=');
    if (eq == std::string::npos)
        return false;
    std::string_view unit = trimWhite(std::string_view(rangeHeader).substr(0, eq));
    if (!HTTPMessage::equalsIgnoringCase(unit, "bytes"))
        return false;
    std::string_view list = trimWhite(std::string_view(rangeHeader).substr(eq + 1));

    std::vector<HTTPByteRange> parsed;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string piece(list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        size_t dash = piece.find('-');
        // A number without a dash is taken as a single byte: "5" gives {5, 1}.
        if (dash == std::string::npos) {
            uint64_t r = 0;
            if (!parseStringIntoUInt64(piece, &r) || r >= contentLength)
                return false;
            parsed.push_back({r, 1});
        } else {
            std::string left = piece.substr(0, dash);
            std::string right = piece.substr(dash + 1);
            uint64_t a = 0, b = 0;
            bool hasA = parseStringIntoUInt64(left, &a);
            bool hasB = parseStringIntoUInt64(right, &b);
            // These tell a missing number from a malformed one: in "5-x" the right side does not
            // parse but is not blank either, so the piece is refused instead of being read as
            // "5-".
            bool leftEmpty = trimWhite(left).empty();
            bool rightEmpty = trimWhite(right).empty();
            // With 1000 bytes, "0-499" gives {0, 500}, "500-" gives {500, 500} and "-200" gives
            // {800, 200}. A last byte at or past the length is refused, not cut to fit.
            if (hasA && hasB) {
                if (b < a || b >= contentLength)
                    return false;
                parsed.push_back({a, b - a + 1});
            } else if (hasA && rightEmpty) {
                if (a >= contentLength)
                    return false;
                parsed.push_back({a, contentLength - a});
            } else if (leftEmpty && hasB) {
                // A suffix of no bytes asks for nothing (and would name a
                // last byte before the first).
                if (b > contentLength || b == 0)
                    return false;
                parsed.push_back({contentLength - b, b});
            } else {
                return false;
            }
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (parsed.empty())
        return false;
    // Touching ranges pass; a single shared byte refuses the header.
    for (size_t i = 0; i < parsed.size(); ++i) {
        for (size_t j = i + 1; j < parsed.size(); ++j) {
            if (ByteRangeIntersection(parsed[i], parsed[j]).length > 0)
                return false;
        }
    }
    // The parts go out in ascending order, whatever order the client listed them in.
    std::sort(parsed.begin(), parsed.end(), byteRangeCompare);
    ranges_ = std::move(parsed);
    // The multi-range steps count from here, so the index has to restart together with each new
    // list.
    rangeIndex_ = 0;
    return true;
}

// Needs ranges_ to hold a range. {500, 500} of 1000 bytes gives "bytes 500-999/1000" and a
// Content-Length of 500, the length of the part and not of the whole.
HTTPMessage HTTPConnection::newUniRangeResponse(uint64_t contentLength) {
    HTTPMessage response =
        HTTPMessage::initResponseWithStatusCodeDescriptionVersion(206, std::nullopt, "HTTP/1.1");
    const HTTPByteRange& range = ranges_->front();
    response.setHeaderField("Content-Length", KSFormat("%qu", range.length));
    response.setHeaderField("Content-Range",
                            KSFormat("bytes %@/%qu", rangeText(range), contentLength));
    return response;
}

// The part headers are built before anything is sent because Content-Length has to count them
// along with the data and the closing boundary. ranges_headers_ runs parallel to ranges_: the
// entry at an index belongs to the range at that index.
HTTPMessage HTTPConnection::newMultiRangeResponse(uint64_t contentLength) {
    HTTPMessage response =
        HTTPMessage::initResponseWithStatusCodeDescriptionVersion(206, std::nullopt, "HTTP/1.1");
    ranges_boundry_ = KSString::aUUID();
    ranges_headers_.clear();
    uint64_t total = 0;
    for (const auto& range : *ranges_) {
        std::string header =
            KSFormat("\r\n--%@\r\n", ranges_boundry_) +
            KSFormat("Content-Range: bytes %@/%qu\r\n\r\n", rangeText(range), contentLength);
        total += header.size() + range.length;
        ranges_headers_.push_back(bytesOfText(header));
    }
    // This must be the same text that ends the body in continueSendingMultiRangeResponseBody, or
    // the announced length would not match the bytes sent.
    total += KSFormat("\r\n--%@--\r\n", ranges_boundry_).size();
    response.setHeaderField("Content-Length", KSFormat("%qu", total));
    response.setHeaderField("Content-Type",
                            KSFormat("multipart/byteranges; boundary=%@", ranges_boundry_));
    return response;
}

// The size is written in hexadecimal: 255 bytes give "ff". A length of 0 must not come here, since
// a chunk of size zero ends the body; the caller passes only non-empty pieces.
platform::Bytes HTTPConnection::chunkedTransferSizeLineForLength(uint64_t length) {
    return bytesOfText(KSFormat("%lx\r\n", length));
}

// The leading CRLF closes the data chunk just written, then the zero chunk and an empty line end
// the body. It fits only directly after chunk data.
platform::Bytes HTTPConnection::chunkedTransferFooter() {
    return bytesOfText("\r\n0\r\n\r\n");
}

// The end of a chunked body when no data chunk precedes it in this step
// (the last chunk already ended with its CRLF, or there was none).
static platform::Bytes chunkedTransferEndWithoutData() {
    return bytesOfText("0\r\n\r\n");
}

// The writes of this code pass through here so that a final tag sets the flag the continue methods
// test first. The socket is not tested for null; callers do that before.
void HTTPConnection::writeResponseData(platform::Bytes data, double timeout, int64_t tag) {
    if (tag == kWriteLast || tag == kWriteLastThenClose)
        sentLastResponseWrite_ = true;
    asyncSocket_->writeData(std::move(data), timeout, tag);
}

// Counts body bytes only: headers, chunk size lines and boundaries are not recorded. The uint64_t
// start value makes the sum 64 bits wide.
uint64_t HTTPConnection::writeQueueSize() const {
    return std::accumulate(responseDataSizes_.begin(), responseDataSizes_.end(), uint64_t(0));
}

// May be called more than once for one answer: if the response object delays its headers, nothing
// is written and sentResponseHeaders_ stays false, so its next report of data comes back here.
void HTTPConnection::sendResponseHeadersAndBody() {
    if (!httpResponse_ || !asyncSocket_)
        return;
    if (httpResponse_->delayResponseHeaders())
        return;
    bool isChunked = httpResponse_->isChunked();
    uint64_t contentLength = isChunked ? 0 : httpResponse_->contentLength();
    // A chunked body has no known length; the 0 above merely stands in for it, so it must not
    // count as empty.
    bool isZeroLengthResponse = !isChunked && contentLength == 0;

    // Ranges left from an earlier answer would otherwise send this one down the range path.
    ranges_.reset();
    std::optional<HTTPMessage> response;
    if (!isChunked) {
        // Ranges need a known length, so a chunked answer ignores the header and goes out whole.
        auto rangeHeader = request_.headerField("Range");
        if (rangeHeader && parseRangeRequestWithContentLength(*rangeHeader, contentLength)) {
            response = ranges_->size() == 1 ? newUniRangeResponse(contentLength)
                                            : newMultiRangeResponse(contentLength);
        }
    }
    if (!response) {
        response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(
            httpResponse_->status(), std::nullopt, "HTTP/1.1");
        if (isChunked)
            response->setHeaderField("Transfer-Encoding", "chunked");
        else
            response->setHeaderField("Content-Length", KSFormat("%qu", contentLength));
    }
    addConnectionHeader(*response);
    bool isHeadRequest = request_.method() == "HEAD";
    platform::Bytes responseData = preprocessResponse(*response);
    double headerTimeout = config_->timeouts().write;

    // A HEAD answer carries the same header, Content-Length included, but no body. With nothing to
    // follow, the header itself must have the final tag.
    if (isHeadRequest || isZeroLengthResponse) {
        writeResponseData(std::move(responseData), headerTimeout, kWriteLast);
        sentResponseHeaders_ = true;
        return;
    }
    writeResponseData(std::move(responseData), headerTimeout, kWriteHeader);
    sentResponseHeaders_ = true;

    // The first piece of the body: with nothing queued yet, the steps that
    // continue a body send it.
    if (!ranges_) {
        continueSendingStandardResponseBody();
        return;
    }
    // The continue method writes a part header only when it moves on to a later range, so the
    // first one has to be written here.
    if (ranges_->size() > 1)
        writeResponseData(ranges_headers_[0], headerTimeout, kWriteHeader);
    // The range steps work out what remains from the response object's offset, so it has to stand
    // at the first range before they run.
    httpResponse_->setOffset(ranges_->front().location);
    if (ranges_->size() == 1)
        continueSendingSingleRangeResponseBody();
    else
        continueSendingMultiRangeResponseBody();
}

// A piece of a plain or chunked body; the last one ends the answer.
void HTTPConnection::writeBodyPiece(platform::Bytes data, bool isChunked, bool isLast) {
    // The size is taken here, and again for the size line, before the data is moved away.
    responseDataSizes_.push_back(data.size());
    double timeout = config_->timeouts().write;
    if (isChunked) {
        writeResponseData(chunkedTransferSizeLineForLength(data.size()), timeout,
                          kWriteChunkSizeLine);
        writeResponseData(std::move(data), -1, kWriteChunkData);
        // The footer already contains the CRLF that closes a chunk, so a piece gets either the
        // footer or the plain CRLF, not both.
        if (isLast)
            writeResponseData(chunkedTransferFooter(), timeout, kWriteLast);
        else
            writeResponseData(platform::AsyncSocket::CRLFData(), timeout, kWriteChunkEnd);
    } else {
        writeResponseData(std::move(data), -1, isLast ? kWriteLast : kWritePlainBody);
    }
}

void HTTPConnection::continueSendingStandardResponseBody() {
    if (sentLastResponseWrite_)
        return;
    if (!httpResponse_ || !asyncSocket_)
        return;
    uint64_t queued = writeQueueSize();
    // Besides limiting what is read ahead, this keeps the subtraction below from wrapping round.
    if (queued >= kMaxWriteQueueSize)
        return;
    bool isChunked = httpResponse_->isChunked();
    platform::Bytes data = httpResponse_->readDataOfLength(kMaxWriteQueueSize - queued);
    if (!data.empty()) {
        // isDone is asked after the read, so the piece that exhausts the response object is the
        // one tagged as last.
        writeBodyPiece(std::move(data), isChunked, httpResponse_->isDone());
    } else if (isChunked && queued == 0 && httpResponse_->isDone()) {
        // Finished without a last piece of data: the chunked body still
        // needs its end.
        writeResponseData(chunkedTransferEndWithoutData(), config_->timeouts().write, kWriteLast);
    }
}

// Progress is kept in the response object's offset, not in a counter of its own: for {500, 500}
// the end is 1000, so an offset of 700 leaves 300 bytes.
void HTTPConnection::continueSendingSingleRangeResponseBody() {
    if (sentLastResponseWrite_)
        return;
    if (!httpResponse_ || !asyncSocket_ || !ranges_)
        return;
    uint64_t queued = writeQueueSize();
    if (queued >= kMaxWriteQueueSize)
        return;
    const HTTPByteRange range = ranges_->front();
    uint64_t offset = httpResponse_->offset();
    uint64_t end = range.location + range.length;
    if (offset >= end)
        return;
    uint64_t left = end - offset;
    platform::Bytes data =
        httpResponse_->readDataOfLength(std::min(left, kMaxWriteQueueSize - queued));
    // Nothing read means no data yet, not the end; a later report of data resumes from the same
    // offset.
    if (data.empty())
        return;
    // left is worked out before the move, and the min keeps it from wrapping if more bytes come
    // back than were asked for. Reaching 0 makes this the final write.
    left -= std::min<uint64_t>(left, data.size());
    responseDataSizes_.push_back(data.size());
    writeResponseData(std::move(data), -1, left == 0 ? kWriteLast : kWriteRangeBody);
}

// A call either sends more of the current range or, once the offset has reached its end, moves to
// the next one. The last data piece is therefore not the final write: one more call is needed to
// send the closing boundary.
void HTTPConnection::continueSendingMultiRangeResponseBody() {
    if (sentLastResponseWrite_)
        return;
    if (!httpResponse_ || !asyncSocket_ || !ranges_)
        return;
    uint64_t queued = writeQueueSize();
    if (queued >= kMaxWriteQueueSize)
        return;
    HTTPByteRange range = (*ranges_)[size_t(rangeIndex_)];
    uint64_t offset = httpResponse_->offset();
    uint64_t end = range.location + range.length;
    if (offset < end) {
        platform::Bytes data =
            httpResponse_->readDataOfLength(std::min(end - offset, kMaxWriteQueueSize - queued));
        if (!data.empty()) {
            responseDataSizes_.push_back(data.size());
            writeResponseData(std::move(data), -1, kWriteRangesBody);
        }
        // Returns even when nothing was read, so the index moves on only after the range has been
        // sent completely.
        return;
    }
    // After the last range the index equals the number of ranges. That is harmless only because
    // the closing boundary sets sentLastResponseWrite_, and the first test then returns before the
    // index is used again.
    if (size_t(++rangeIndex_) < ranges_->size()) {
        writeResponseData(ranges_headers_[size_t(rangeIndex_)], config_->timeouts().write,
                          kWriteHeader);
        range = (*ranges_)[size_t(rangeIndex_)];
        // Ranges may leave gaps: after {0, 100} the next may be {500, 50}, so the offset has to
        // jump. If the read gives nothing, the part header is already queued and the next call
        // continues in the branch above.
        httpResponse_->setOffset(range.location);
        platform::Bytes data =
            httpResponse_->readDataOfLength(std::min(range.length, kMaxWriteQueueSize - queued));
        if (!data.empty()) {
            responseDataSizes_.push_back(data.size());
            writeResponseData(std::move(data), -1, kWriteRangesBody);
        }
    } else {
        writeResponseData(bytesOfText(KSFormat("\r\n--%@--\r\n", ranges_boundry_)),
                          config_->timeouts().write, kWriteLast);
    }
}

// The last step before the bytes are made, so fields set on the response afterwards do not reach
// the client. The response object's own fields are set after the general ones.
platform::Bytes HTTPConnection::preprocessResponse(HTTPMessage& response) {
    response.setHeaderField("Date", dateAsString(platform::wallSeconds()));
    response.setHeaderField("Accept-Ranges", "bytes");
    if (httpResponse_) {
        for (const auto& [name, value] : httpResponse_->httpHeaders())
            response.setHeaderField(name, value);
    }
    return response.messageData();
}

platform::Bytes HTTPConnection::preprocessErrorResponse(HTTPMessage& response) {
    return preprocessResponse(response);
}

// --- Callbacks from responses ---

void HTTPConnection::responseHasAvailableData(HTTPResponse* sender) {
    // self keeps the connection alive until the block has run. sender is a plain pointer that may
    // be gone by then, so it is only compared with the current response and not used otherwise.
    auto self = shared_from_this();
    connectionQueue_->async([self, sender] { self->responseHasAvailableDataOnQueue(sender); });
}

void HTTPConnection::responseDidAbort(HTTPResponse* sender) {
    auto self = shared_from_this();
    connectionQueue_->async([self, sender] { self->responseDidAbortOnQueue(sender); });
}

void HTTPConnection::responseHasAvailableDataOnQueue(HTTPResponse* sender) {
    if (sender != httpResponse_.get()) {
        platform::consoleWriteLine(KSFormat("%@[%p]: %@ - Sender is not current httpResponse",
                                            "HTTPConnection", addressOfConnection(this),
                                            "responseHasAvailableData:"));
        return;
    }
    // Headers not sent yet means the response object delayed them; this report starts the answer
    // instead of continuing a body.
    if (!sentResponseHeaders_) {
        sendResponseHeadersAndBody();
    } else if (ranges_) {
        if (ranges_->size() == 1)
            continueSendingSingleRangeResponseBody();
        else
            continueSendingMultiRangeResponseBody();
    } else {
        continueSendingStandardResponseBody();
    }
}

void HTTPConnection::responseDidAbortOnQueue(HTTPResponse* sender) {
    if (sender != httpResponse_.get()) {
        platform::consoleWriteLine(KSFormat("%@[%p]: %@ - Sender is not current httpResponse",
                                            "HTTPConnection", addressOfConnection(this),
                                            "responseDidAbort:"));
        return;
    }
    // The header may already be out, so another status can no longer be sent; ending the
    // connection tells the client that the answer is incomplete.
    if (asyncSocket_)
        asyncSocket_->disconnectAfterWriting();
}

// A client learns from the answer whether the connection stays: an HTTP/1.0
// client that asked to keep it waits for the close unless told it is kept,
// and an HTTP/1.1 client is told when it is not.
void HTTPConnection::addConnectionHeader(HTTPMessage& response) {
    if (shouldDie())
        response.setHeaderField("Connection", "close");
    else if (request_.version() == "HTTP/1.0")
        response.setHeaderField("Connection", "keep-alive");
}

// --- Error answers ---

void HTTPConnection::writeErrorResponse(HTTPMessage& response, bool closing) {
    // With closing set, both the Connection field and the write tag announce the close; otherwise
    // shouldDie() decides the field. The zero length keeps a client on a kept connection from
    // waiting for a body.
    if (!asyncSocket_)
        return;
    response.setHeaderField("Content-Length", "0");
    if (closing)
        response.setHeaderField("Connection", "close");
    else
        addConnectionHeader(response);
    platform::Bytes data = preprocessErrorResponse(response);
    writeResponseData(std::move(data), config_->timeouts().write,
                      closing ? kWriteLastThenClose : kWriteLast);
}

void HTTPConnection::writeErrorResponse(int64_t status, bool closing) {
    HTTPMessage response =
        HTTPMessage::initResponseWithStatusCodeDescriptionVersion(status, std::nullopt, "HTTP/1.1");
    writeErrorResponse(response, closing);
}

void HTTPConnection::handleVersionNotSupported(const std::string& version) {
    platform::consoleWriteLine(KSFormat("HTTP Server: Error 505 - Version Not Supported: %@ (%@)",
                                        version, requestURI().value_or("")));
    writeErrorResponse(505, false);
}

// The challenge follows the same setting that isAuthenticated reads, so the client is asked for
// the scheme that will be checked. The close is not forced, which lets the client retry on this
// connection; each digest challenge issues a new nonce.
void HTTPConnection::handleAuthenticationFailed() {
    HTTPMessage response =
        HTTPMessage::initResponseWithStatusCodeDescriptionVersion(401, std::nullopt, "HTTP/1.1");
    if (useDigestAccessAuthentication())
        addDigestAuthChallenge(response);
    else
        addBasicAuthChallenge(response);
    writeErrorResponse(response, false);
}

// The passed data is ignored. After a request that could not be read, the start of the next one is
// uncertain, so the connection is closed.
void HTTPConnection::handleInvalidRequest(const platform::Bytes&) {
    platform::consoleWriteLine(
        KSFormat("HTTP Server: Error 400 - Bad Request (%@)", requestURI().value_or("")));
    writeErrorResponse(400, true);
}

void HTTPConnection::handleConflictRequest() {
    platform::consoleWriteLine(
        KSFormat("HTTP Server: Error 406 - Conflict Request (%@)", requestURI().value_or("")));
    writeErrorResponse(406, true);
}

void HTTPConnection::handleUnknownMethod(const std::string& method) {
    platform::consoleWriteLine(KSFormat("HTTP Server: Error 405 - Method Not Allowed: %@ (%@)",
                                        method, requestURI().value_or("")));
    writeErrorResponse(405, true);
}

// The request itself was understood, so a missing resource does not force the connection to close.
void HTTPConnection::handleResourceNotFound() {
    writeErrorResponse(404, false);
}

// Closing means the rest of a body that is too large need not be read to find the next request.
void HTTPConnection::handleRequestEntityTooLarge() {
    platform::consoleWriteLine(KSFormat("HTTP Server: Error 413 - Request Entity Too Large (%@)",
                                        requestURI().value_or("")));
    writeErrorResponse(413, true);
}

void HTTPConnection::handleServiceUnavailable() {
    platform::consoleWriteLine(
        KSFormat("HTTP Server: Error 503 - Service Unavailable (%@)", requestURI().value_or("")));
    writeErrorResponse(503, true);
}
