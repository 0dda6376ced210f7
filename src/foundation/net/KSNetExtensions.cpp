/*
 * Free functions that answer small questions about networking values: whether a response is an
 * image, which parameters a request carries, which IPv4 text a socket address holds, how a list of
 * ports reads. They share no changing state and can be called in any order. Where a value does not
 * fit, the answer is false or nullopt.
 */
#include "foundation/net/KSNetExtensions.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSStringURL.h"
#include "platform/Format.h"

namespace KSURLResponse {

std::string suggestedFilenameWithRealEncoding(const net::URLResponse& response) {
    return response.suggestedFilename();
}

namespace {

// Empty parts are kept and there is at least one part, even for an empty string, so callers may
// read parts[0] unchecked.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(separator, start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

} // namespace

bool MIMETypeIsImage(const net::URLResponse& response) {
    auto type = response.MIMEType();
    if (!type)
        return false;
    auto parts = split(*type, '/');
    if (parts[0] == "image")
        return true;
    if (parts[0] != "application" || parts.size() < 2)
        return false;
    // Only the part after the first dash is compared: application/x-png gives "png" and matches,
    // application/x-ms-bmp gives "ms" and does not.
    auto sub = split(parts[1], '-');
    if (sub.size() < 2 || sub[0] != "x")
        return false;
    static const auto* kImageKinds =
        new std::vector<std::string>{"jpg", "bmp", "png", "tif", "ico", "heic"};
    return KSString::isEqualToOneOfStrings(sub[1], *kImageKinds);
}

} // namespace KSURLResponse

namespace KSURLRequest {

std::optional<std::map<std::string, std::string>> httpParams(const net::URLRequest& request) {
    const std::string& method = request.httpMethod();
    if (KSString::caseInsensitiveEqualToString(method, "get")) {
        const std::string& url = request.url();
        size_t question = url.find('?');
        if (question == std::string::npos)
            return KSString::httpParams("");
        // In "/p?a=1#top" question is 2 and hash is 6, so 6 - 2 - 1 = 3 characters are taken from
        // position 3: "a=1".
        size_t hash = url.find('#', question);
        return KSString::httpParams(url.substr(
            question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1));
    }
    if (KSString::caseInsensitiveEqualToString(method, "post")) {
        const auto& body = request.httpBody();
        return KSString::httpParams(std::string(body.begin(), body.end()));
    }
    ks_detail::expectationFailed("FALSE", __PRETTY_FUNCTION__, "NSURLRequest+KSExtension",
                                 __LINE__);
    return std::nullopt;
}

} // namespace KSURLRequest

namespace KSNetService {

std::optional<std::string> ipAddress(const std::vector<platform::Bytes>& addresses) {
    if (addresses.empty())
        return std::nullopt;
    const auto& first = addresses.front();
    // Only the bytes up to the end of sin_addr are needed, 4 + 4 = 8 on Linux, so the padding
    // after it may be missing.
    constexpr size_t kAddressEnd = offsetof(sockaddr_in, sin_addr) + sizeof(in_addr);
    if (first.size() < kAddressEnd)
        return std::nullopt;
    in_addr address;
    // Copied out, because the byte array need not be aligned for a sockaddr_in.
    std::memcpy(&address, first.data() + offsetof(sockaddr_in, sin_addr), sizeof address);
    char text[INET_ADDRSTRLEN] = {0};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text))
        return std::nullopt;
    return KSFormat("%s", text);
}

} // namespace KSNetService

std::string KSPortListText(const std::vector<uint16_t>& ports) {
    std::string text;
    // The separator depends on text being empty, so it precedes each port but the first.
    for (uint16_t port : ports)
        text += (text.empty() ? "" : ", ") + KSFormat("%d", int(port));
    return text;
}
