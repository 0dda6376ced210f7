/*
 * Runs the server side of a WebSocket on a socket whose HTTP request has already been read. After
 * start, the handshake is answered on the object's own serial queue, at once or, for draft 76,
 * after 8 more bytes. From then on frames are read in small tagged steps: each completed read
 * arrives in socketDidReadDataWithTag, which stores what it learned and asks for the next piece.
 * Text messages go to the delegate. takeOverSocket must have made this object the socket's
 * delegate, or those reads would not come back here.
 */
#include "http/websocket/WebSocket.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "foundation/text/KSStringCore.h"
#include "http/core/HTTPDataExtension.h"
#include "http/core/HTTPServer.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"

namespace {

// Read and write tags of the socket.
enum : int64_t {
    // The tag of a read is the parser's state: it tells socketDidReadDataWithTag what the bytes
    // are. 300 and 301 belong to the old framing, 302 to 306 to RFC 6455. The tags of writes are
    // not evaluated.
    kTagHTTPRequestBody = 100,
    kTagHTTPResponseHeaders = 200,
    kTagHTTPResponseBody = 201,
    kTagPrefix = 300,
    kTagMsgPlusSuffix = 301,
    kTagMsgWithLength = 302,
    kTagMsgMaskingKey = 303,
    kTagPayloadPrefix = 304,
    kTagPayloadLength = 305,
    kTagPayloadLength16 = 306,
    kTagMessage = 400,
};

constexpr double kTimeoutNone = -1;
// The draft-76 client sends its 8-byte body right behind the header.
constexpr double kTimeoutRequestBody = 10;

// Opcodes from kOpClose up are control frames; the length check compares by order and relies on
// that.
enum : uint8_t {
    kOpContinuation = 0x0,
    kOpText = 0x1,
    kOpBinary = 0x2,
    kOpClose = 0x8,
    kOpPing = 0x9,
    kOpPong = 0xA,
};

// Fixed by RFC 6455. Clients compute the accept value with the same text, so any change makes them
// reject the handshake.
constexpr const char* kWebSocketGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::string lowercased(std::string text) {
    // tolower is undefined for negative values, so the characters are taken as unsigned.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The key's digits as a number divided by its count of blanks; nil when it
// has no blank (the division would be by zero) or too many digits.
std::optional<uint32_t> version76KeyValue(const std::string& key) {
    // For the key "1a8 0 " the digits build 1, 18 and 180, the two blanks make the divisor 2, and
    // the result is 90. Other characters are skipped.
    uint64_t number = 0;
    uint64_t blanks = 0;
    for (unsigned char c : key) {
        if (c == ' ') {
            ++blanks;
        } else if (c >= '0' && c <= '9') {
            // Tests before multiplying whether number * 10 plus the digit would exceed 64 bits,
            // since afterwards the overflow could not be seen.
            if (number > (std::numeric_limits<uint64_t>::max() - (c - '0')) / 10)
                return std::nullopt;
            number = number * 10 + (c - '0');
        }
    }
    if (blanks == 0)
        return std::nullopt;
    return uint32_t(number / blanks);
}

void appendBigEndian32(platform::Bytes& out, uint32_t value) {
    // The highest byte goes first: 0x01020304 is appended as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

} // namespace

bool WebSocket::isWebSocketRequest(const HTTPMessage& request) {
    auto upgrade = request.headerField("Upgrade");
    auto connection = request.headerField("Connection");
    // Connection may be a list such as "keep-alive, Upgrade", so it is searched, while Upgrade
    // must match as a whole.
    return upgrade && connection && lowercased(*upgrade) == "websocket" &&
           lowercased(*connection).find("upgrade") != std::string::npos;
}

bool WebSocket::isVersion76Request(const HTTPMessage& request) {
    return request.headerField("Sec-WebSocket-Key1") && request.headerField("Sec-WebSocket-Key2");
}

bool WebSocket::isRFC6455Request(const HTTPMessage& request) {
    return request.headerField("Sec-WebSocket-Key").has_value();
}

// The two flags are computed from the member request_, because the parameter has been moved from
// by then. That requires request_ to be declared before them in the class. If both are false, the
// handshake has no challenge and the old framing is used.
WebSocket::WebSocket(HTTPMessage request, std::shared_ptr<platform::AsyncSocket> socket)
    : websocketQueue_(platform::DispatchQueue::createSerial("WebSocket")),
      request_(std::move(request)), asyncSocket_(std::move(socket)),
      isVersion76_(isVersion76Request(request_)), isRFC6455_(isRFC6455Request(request_)) {}

WebSocket::~WebSocket() {
    if (asyncSocket_)
        asyncSocket_->disconnect();
}

void WebSocket::takeOverSocket() {
    // weak_from_this needs a shared_ptr that already owns the object, so this cannot be done in
    // the constructor.
    asyncSocket_->setDelegateAndQueue(weak_from_this(), websocketQueue_);
}

std::shared_ptr<WebSocketDelegate> WebSocket::delegate() const {
    // The lock covers just the fetching of a strong reference. The delegate is called after it is
    // released, so it may call setDelegate from a callback without a deadlock, and it stays alive
    // during the call.
    std::lock_guard lock(delegateLock_);
    return delegate_.lock();
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    std::lock_guard lock(delegateLock_);
    delegate_ = std::move(delegate);
}

void WebSocket::start() {
    // The captured reference keeps the object alive until the queued block has run.
    auto self = shared_from_this();
    websocketQueue_->async([self] { self->startOnQueue(); });
}

void WebSocket::stop() {
    auto self = shared_from_this();
    websocketQueue_->async([self] { self->disconnect(); });
}

void WebSocket::disconnect() {
    if (asyncSocket_)
        asyncSocket_->disconnect();
}

void WebSocket::startOnQueue() {
    // A second start would send the handshake again into an open connection.
    if (isStarted_)
        return;
    isStarted_ = true;
    if (isVersion76_) {
        // The answer of draft 76 depends on these 8 bytes, so nothing is sent until they have
        // arrived.
        asyncSocket_->readDataToLength(8, kTimeoutRequestBody, kTagHTTPRequestBody);
    } else {
        // The headers are queued before the delegate hears of the opening, so a message it sends
        // from that callback follows the handshake.
        sendResponseHeaders();
        openSocket();
    }
}

std::string WebSocket::acceptValueForKey(const std::string& key) {
    // The key is joined as the text received, without decoding it. The 20-byte digest becomes 28
    // characters.
    return HTTPData::base64Encoded(HTTPData::sha1Digest(key + kWebSocketGUID));
}

std::optional<platform::Bytes> WebSocket::version76Response(const std::string& key1,
                                                            const std::string& key2,
                                                            const platform::Bytes& body) {
    auto value1 = version76KeyValue(key1);
    auto value2 = version76KeyValue(key2);
    if (!value1 || !value2 || body.size() != 8)
        return std::nullopt;
    // Two 4-byte numbers and the 8-byte body make a challenge of 16 bytes, whose MD5 digest, again
    // 16 bytes, is the answer.
    platform::Bytes challenge;
    appendBigEndian32(challenge, *value1);
    appendBigEndian32(challenge, *value2);
    challenge.insert(challenge.end(), body.begin(), body.end());
    return HTTPData::md5Digest(challenge);
}

std::string WebSocket::originValue() const {
    if (auto origin = request_.headerField("Origin"))
        return *origin;
    return KSFormat("http://localhost:%hu", asyncSocket_->localPort());
}

std::string WebSocket::locationValue() const {
    auto host = request_.headerField("Host");
    std::string hostText = host ? *host : KSFormat("localhost:%hu", asyncSocket_->localPort());
    // TLS is never started, so the scheme is always the plain one.
    return "ws://" + hostText + request_.url();
}

void WebSocket::sendResponseHeaders() {
    HTTPMessage response = HTTPMessage::initResponseWithStatusCodeDescriptionVersion(
        101, std::string("Web Socket Protocol Handshake"), "HTTP/1.1");
    response.setHeaderField("Upgrade", "WebSocket");
    response.setHeaderField("Connection", "Upgrade");
    // Draft 76 uses the names with "Sec-"; the other requests get them without.
    response.setHeaderField(isVersion76_ ? "Sec-WebSocket-Origin" : "WebSocket-Origin",
                            originValue());
    response.setHeaderField(isVersion76_ ? "Sec-WebSocket-Location" : "WebSocket-Location",
                            locationValue());
    // Added if the client sent a key, from which it checks that the server understood the request.
    if (auto key = request_.headerField("Sec-WebSocket-Key"))
        response.setHeaderField("Sec-WebSocket-Accept", acceptValueForKey(*key));
    asyncSocket_->writeData(response.messageData(), kTimeoutNone, kTagHTTPResponseHeaders);
}

void WebSocket::sendResponseBody(const platform::Bytes& requestBody) {
    auto answer =
        version76Response(request_.headerField("Sec-WebSocket-Key1").value_or(""),
                          request_.headerField("Sec-WebSocket-Key2").value_or(""), requestBody);
    // Keys that give no answer end the connection before any response header is sent.
    if (!answer) {
        platform::consoleWriteLine(
            KSFormat("%@[%p]: Invalid WebSocket keys", "WebSocket", static_cast<void*>(this)));
        disconnect();
        return;
    }
    // The digest is the body of the response, so it must follow the headers, and frames must
    // follow the digest.
    sendResponseHeaders();
    asyncSocket_->writeData(*answer, kTimeoutNone, kTagHTTPResponseBody);
    openSocket();
}

void WebSocket::openSocket() {
    // Set before the delegate is told, so that a later disconnect reports the closing. The first
    // read is asked for last, so no message can precede the opening.
    isOpen_ = true;
    didOpen();
    readNextFrame();
}

void WebSocket::readNextFrame() {
    // Starts one frame. Each frame that is handled to its end calls this again, and a path that
    // closes the connection does not, so one read is pending at a time.
    asyncSocket_->readDataToLength(1, kTimeoutNone, isRFC6455_ ? kTagPayloadPrefix : kTagPrefix);
}

void WebSocket::didOpen() {
    if (auto d = delegate())
        d->webSocketDidOpen(*this);
}

void WebSocket::didReceiveMessage(const std::string& message) {
    if (auto d = delegate())
        d->webSocketDidReceiveMessage(*this, message);
}

void WebSocket::didClose() {
    if (auto d = delegate())
        d->webSocketDidClose(*this);
}

// --- Frames out ---

void WebSocket::sendMessage(const std::string& message) {
    // 0x80 is the FIN bit: the message is complete in this one frame.
    sendFrame(0x80 | kOpText, reinterpret_cast<const uint8_t*>(message.data()), message.size());
}

void WebSocket::sendData(const platform::Bytes& data) {
    sendFrame(0x80 | kOpText, data.data(), data.size());
}

void WebSocket::sendFrame(uint8_t firstByte, const uint8_t* payload, size_t length) {
    platform::Bytes frame;
    // The longest header has 10 bytes: the first byte, the length byte and 8 bytes of extended
    // length. The old framing adds 2.
    frame.reserve(length + 10);
    if (!isRFC6455_) {
        // The old framing has text messages only: 0x00, the text, 0xFF.
        frame.push_back(0x00);
        frame.insert(frame.end(), payload, payload + length);
        frame.push_back(term_);
    } else {
        frame.push_back(firstByte);
        // The shortest length form is used. 125 fits the length byte; 300 is sent as 126, 0x01,
        // 0x2C; from 65536 on, 127 and 8 bytes follow. The mask bit stays clear, as a server's
        // frames are not masked.
        if (length <= 125) {
            frame.push_back(uint8_t(length));
        } else if (length <= 0xFFFF) {
            frame.push_back(126);
            frame.push_back(uint8_t(length >> 8));
            frame.push_back(uint8_t(length));
        } else {
            frame.push_back(127);
            // The cast to 64 bits keeps the shift by 56 defined where size_t is narrower.
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.push_back(uint8_t(uint64_t(length) >> shift));
        }
        frame.insert(frame.end(), payload, payload + length);
    }
    asyncSocket_->writeData(std::move(frame), kTimeoutNone, kTagMessage);
}

// --- Frames in ---

void WebSocket::socketDidReadDataWithTag(platform::AsyncSocket&, platform::Bytes data,
                                         int64_t tag) {
    // A handler below may disconnect, after which others can drop their references; this one holds
    // the object until the call returns.
    auto self = shared_from_this();
    switch (tag) {
    case kTagHTTPRequestBody:
        sendResponseBody(data);
        break;
    // The limit of the read counts the closing 0xFF as well, hence the + 1.
    case kTagPrefix:
        // Old framing: a clear high bit starts a text message ending at 0xFF.
        if (data.size() == 1 && (data[0] & 0x80) == 0)
            asyncSocket_->readDataToData({term_}, kTimeoutNone, kMaxOldStyleMessageLength + 1,
                                         kTagMsgPlusSuffix);
        else
            disconnect();
        break;
    // The bytes include the terminator, which is removed before the text is checked.
    case kTagMsgPlusSuffix:
        if (!data.empty())
            data.pop_back();
        if (processTextMessage(data))
            readNextFrame();
        break;
    case kTagPayloadPrefix: {
        // The low four bits are the opcode. The mask 0x7F drops the FIN bit: 0x81 leaves 1 and
        // passes, 0xC1 leaves 0x41 and 0x8B leaves 11, both above 10 and refused.
        uint8_t opcode = data[0] & 0x0F;
        // Reserved bits set, or a reserved opcode: not a frame we read.
        if ((opcode >= 3 && opcode <= 7) || (data[0] & 0x7F) > 10) {
            disconnect();
            break;
        }
        nextOpCode_ = opcode;
        asyncSocket_->readDataToLength(1, kTimeoutNone, kTagPayloadLength);
        break;
    }
    case kTagPayloadLength:
        processFrameLengthByte(data[0]);
        break;
    case kTagPayloadLength16:
        // Network byte order: 0x01, 0x2C gives 300.
        processPayloadLength((uint64_t(data[0]) << 8) | data[1]);
        break;
    case kTagMsgMaskingKey:
        std::copy(data.begin(), data.begin() + 4, maskingKey_);
        readPayload();
        break;
    case kTagMsgWithLength:
        processPayload(std::move(data));
        break;
    default:
        break;
    }
}

void WebSocket::processFrameLengthByte(uint8_t byte) {
    // The top bit of the length byte is the mask flag, the other seven the length: 0x85 is a
    // masked frame of 5 bytes. The flag is kept because it is needed again for the key and the
    // payload.
    nextFrameMasked_ = (byte & 0x80) != 0;
    uint64_t length = byte & 0x7F;
    // Control frames carry at most 125 bytes.
    if (nextOpCode_ >= kOpClose && length > 125) {
        disconnect();
        return;
    }
    // 126 is not a length but announces that the real one follows in 2 bytes, so a payload has at
    // most 65535 bytes.
    if (length == 126) {
        asyncSocket_->readDataToLength(2, kTimeoutNone, kTagPayloadLength16);
    } else if (length == 127) {
        // 64-bit lengths are refused: messages are bounded by 16-bit ones.
        disconnect();
    } else {
        processPayloadLength(length);
    }
}

void WebSocket::processPayloadLength(uint64_t length) {
    nextPayloadLength_ = length;
    // On the wire the key stands between the length and the payload, so it has to be read first.
    if (nextFrameMasked_)
        asyncSocket_->readDataToLength(4, kTimeoutNone, kTagMsgMaskingKey);
    else
        readPayload();
}

void WebSocket::readPayload() {
    // The socket reads nothing for a length of 0: an empty payload is
    // processed at once.
    if (nextPayloadLength_ == 0)
        processPayload({});
    else
        asyncSocket_->readDataToLength(nextPayloadLength_, kTimeoutNone, kTagMsgWithLength);
}

void WebSocket::processPayload(platform::Bytes payload) {
    if (nextFrameMasked_) {
        // The 4 key bytes repeat over the payload: with the key 01 02 03 04, byte 0 and byte 4 are
        // both combined with 01, and a received 0x49 in either place becomes 0x48, "H".
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] ^= maskingKey_[i % 4];
    }
    switch (nextOpCode_) {
    case kOpText:
        if (processTextMessage(payload))
            readNextFrame();
        break;
    case kOpClose: {
        // Answered with a Close that repeats the client's status code, after
        // which the server closes the connection.
        size_t echoed = payload.size() >= 2 ? 2 : 0;
        sendFrame(0x80 | kOpClose, payload.data(), echoed);
        // Closing at once could drop the Close frame that has just been queued. No further read is
        // asked for.
        asyncSocket_->disconnectAfterWriting();
        break;
    }
    // The Pong returns the Ping's payload. Its length fits the short form, because
    // processFrameLengthByte has refused control frames above 125 bytes.
    case kOpPing:
        sendFrame(0x80 | kOpPong, payload.data(), payload.size());
        readNextFrame();
        break;
    case kOpPong:
        // An unsolicited Pong needs no answer.
        readNextFrame();
        break;
    default:
        // Continuation and binary frames are not read.
        disconnect();
        break;
    }
}

// The result tells the caller whether to read on: after false the connection is being closed. An
// empty payload is valid and reaches the delegate as an empty message.
bool WebSocket::processTextMessage(const platform::Bytes& bytes) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A text message must be UTF-8; one that is not fails the connection.
    if (!KSString::isValidUTF8(text)) {
        disconnect();
        return false;
    }
    didReceiveMessage(std::string(text));
    return true;
}

void WebSocket::socketDidWriteDataWithTag(platform::AsyncSocket&, int64_t) {}

void WebSocket::socketDidDisconnectWithError(platform::AsyncSocket&, const KSError&) {
    // The server drops its reference on the notification: stay alive until
    // this call returns.
    auto self = shared_from_this();
    // Remembered and cleared before the delegate is called, so one opening is matched by at most
    // one closing. A connection that ended during the handshake reports no closing.
    bool wasOpen = isOpen_;
    isOpen_ = false;
    if (wasOpen)
        didClose();
    // Posted whether or not the connection was ever open, and after the delegate has been told.
    // The pointer identifies this object to the observers.
    platform::NotificationCenter::defaultCenter().post(WebSocketDidDieNotification,
                                                       static_cast<const void*>(this));
}
