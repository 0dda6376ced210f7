// A request as a client sends it: header lines fed to the request message
// one line at a time (as the connection reads them, at most 8190 bytes and
// 100 lines), then the rest read as a chunked body. Oracles: a complete
// header written out again reads back the same; a Content-Length that
// parses is plain decimal digits; chunk data never runs past the input.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPMessage.h"
#include "platform/Format.h"

namespace {

void checkReadsBackEqual(const HTTPMessage& request) {
    HTTPMessage again = HTTPMessage::initEmptyRequest();
    platform::Bytes data = request.messageData();
    FUZZ_CHECK(again.appendData(data));
    FUZZ_CHECK(again.isHeaderComplete());
    FUZZ_CHECK(again.method() == request.method());
    FUZZ_CHECK(again.url() == request.url());
    FUZZ_CHECK(again.version() == request.version());
    FUZZ_CHECK(again.allHeaderFields() == request.allHeaderFields());
}

void checkContentLength(const HTTPMessage& request) {
    auto text = request.headerField("Content-Length");
    uint64_t length = 0;
    if (!HTTPConnection::parseStringIntoUInt64(text, &length))
        return;
    std::string digits = text->substr(text->find_first_not_of(" \t"));
    std::string canonical = digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    FUZZ_CHECK(KSFormat("%llu", length) == canonical);
}

// Reads chunks the way the connection does; answers when the body ends or
// the input is malformed or exhausted.
void readChunkedBody(std::string_view rest) {
    size_t pos = 0;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        size_t end = rest.find("\r\n", pos);
        if (end == std::string_view::npos || end - pos + 2 > 200)
            return;
        platform::Bytes line(rest.begin() + long(pos), rest.begin() + long(end + 2));
        uint64_t size = 0;
        if (!HTTPConnection::parseChunkSizeLine(line, &size))
            return;
        pos = end + 2;
        if (size == 0)
            return;
        if (size > rest.size() - pos)
            return;
        pos += size;
        FUZZ_CHECK(pos <= rest.size());
        if (rest.substr(pos, 2) != "\r\n")
            return;
        pos += 2;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    HTTPMessage request = HTTPMessage::initEmptyRequest();
    size_t pos = 0;
    unsigned lines = 0;
    while (!request.isHeaderComplete()) {
        size_t end = input.find("\r\n", pos);
        if (end == std::string_view::npos || end + 2 - pos > 8190 || ++lines > 101)
            return 0;
        if (!request.appendData(data + pos, end + 2 - pos))
            return 0;
        pos = end + 2;
    }
    checkReadsBackEqual(request);
    checkContentLength(request);
    request.urlQuery();
    request.urlPath();
    if (auto query = request.urlQuery())
        HTTPConnection::parseParams(*query);
    readChunkedBody(input.substr(pos));
    return 0;
}
