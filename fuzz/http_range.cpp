// "Range" headers of a client against a response of some length: the first
// line is the length, the rest the header value. Oracle: an accepted header
// gives ranges that are not empty, lie inside the length, are sorted and do
// not overlap, and the multipart answer announces exactly the bytes it
// sends.
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPServer.h"

namespace {

class RangeConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;

    void check(const std::string& header, uint64_t length) {
        if (!parseRangeRequestWithContentLength(header, length)) {
            FUZZ_CHECK(!ranges());
            return;
        }
        const auto& list = *ranges();
        FUZZ_CHECK(!list.empty());
        uint64_t total = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            FUZZ_CHECK(list[i].length >= 1);
            FUZZ_CHECK(list[i].location < length);
            FUZZ_CHECK(list[i].length <= length - list[i].location);
            if (i > 0)
                FUZZ_CHECK(list[i - 1].location + list[i - 1].length <= list[i].location);
            total += list[i].length;
        }
        if (list.size() == 1) {
            HTTPMessage one = newUniRangeResponse(length);
            FUZZ_CHECK(one.headerField("Content-Length") == std::to_string(list[0].length));
            return;
        }
        HTTPMessage multi = newMultiRangeResponse(length);
        // What is sent: each part header, its bytes, then the closing line.
        uint64_t sent = total;
        std::string boundary = *multi.headerField("Content-Type");
        boundary = boundary.substr(boundary.find('=') + 1);
        for (size_t i = 0; i < list.size(); ++i) {
            std::string part = "\r\n--" + boundary + "\r\nContent-Range: bytes " +
                               std::to_string(list[i].location) + "-" +
                               std::to_string(list[i].location + list[i].length - 1) + "/" +
                               std::to_string(length) + "\r\n\r\n";
            sent += part.size();
        }
        sent += ("\r\n--" + boundary + "--\r\n").size();
        FUZZ_CHECK(multi.headerField("Content-Length") == std::to_string(sent));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto connection = std::static_pointer_cast<RangeConnection>(
        HTTPConnection::create<RangeConnection>(
            platform::AsyncSocket::create(),
            std::make_shared<HTTPConfig>(std::weak_ptr<HTTPServer>(), std::nullopt)));
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    if (newline == std::string::npos)
        return 0;
    uint64_t length = 0;
    if (!HTTPConnection::parseStringIntoUInt64(input.substr(0, newline), &length))
        return 0;
    connection->check(input.substr(newline + 1), length);
    return 0;
}
