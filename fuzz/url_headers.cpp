// URL texts and the header lines of a response. The first input line is a
// URL, the rest header lines as a server sends them ("Name: value", split
// at the first colon as the session splits them). The response, its media
// type, charset and suggested file name, the query parameters of the URL
// and of a POST body, and the file-URL helpers are all asked of it.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "foundation/net/KSNetExtensions.h"
#include "foundation/net/URLSession.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringURL.h"
#include "foundation/text/KSURLExtension.h"

using namespace tervio::fuzz;

namespace {

std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

net::HTTPHeaderFields headersOf(std::string_view text) {
    net::HTTPHeaderFields headers;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (size_t colon = line.find(':'); colon != std::string_view::npos)
            headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        start = end + 1;
    }
    return headers;
}

void useURL(const std::string& url) {
    KSURL::isFileURL(url);
    KSURL::path(url);
    KSURL::absoluteString(url);
    KSURL::relativePathToURL(url, std::string("file:///tmp/"));
    KSURL::URLRelativeToURL(url, std::string("https://example.invalid/a/"));
    KSString::stringByRemovingPercentEncoding(url);
    KSString::httpParams(url);
    KSString::httpParamsWithNameCaseTransformTypeAndReplacePlusWithSpace(url, url.size() % 4,
                                                                         url.size() % 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string url(input.substr(0, newline));
    std::string_view rest =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    net::URLResponse response(url, 200, -1, headersOf(rest));
    response.MIMEType();
    response.textEncodingName();
    response.suggestedFilename();
    response.valueForHTTPHeaderField("Content-Length");
    KSURLResponse::MIMETypeIsImage(response);
    KSURLResponse::suggestedFilenameWithRealEncoding(response);

    net::URLRequest get(url);
    KSURLRequest::httpParams(get);
    net::URLRequest post(url);
    post.setHTTPMethod("POST");
    post.setHTTPBody(platform::Bytes(rest.begin(), rest.end()));
    KSURLRequest::httpParams(post);

    useURL(url);
    return 0;
}
