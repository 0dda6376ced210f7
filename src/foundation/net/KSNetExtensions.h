#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/net/URLSession.h"
#include "platform/Value.h"

// Small extensions used around networking: of URL responses, URL requests,
// of the addresses a resolved network service announces, and the text of
// the ports a server tried.
namespace KSURLResponse {

// The response's suggested file name, unchanged.
std::string suggestedFilenameWithRealEncoding(const net::URLResponse& response);
// "image/..." or "application/x-jpg" (also bmp, png, tif, ico, heic); false
// without a MIME type.
bool MIMETypeIsImage(const net::URLResponse& response);

} // namespace KSURLResponse

namespace KSURLRequest {

// The parameters of a GET request's query or a POST request's body (UTF-8);
// nil, with a failed expectation logged, for any other method.
std::optional<std::map<std::string, std::string>> httpParams(const net::URLRequest& request);

} // namespace KSURLRequest

namespace KSNetService {

// The first of a service's addresses (each the bytes of a socket address),
// read as an IPv4 address in dotted decimal; nil when there is none or it is
// too short to hold one.
std::optional<std::string> ipAddress(const std::vector<platform::Bytes>& addresses);

} // namespace KSNetService

// The ports a server tried in turn, as a person reads them: "80, 8888, 8889";
// "" for none. Messages of a server that could not start name them.
std::string KSPortListText(const std::vector<uint16_t>& ports);
