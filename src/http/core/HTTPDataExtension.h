#pragma once

#include <string>
#include <string_view>

#include "platform/Value.h"

// Byte-data operations of the HTTP server layer (digest authentication,
// WebSocket handshakes, multipart transfer encodings).
namespace HTTPData {

// The raw 16-byte MD5 and 20-byte SHA-1 digests.
platform::Bytes md5Digest(const platform::Bytes& data);
platform::Bytes md5Digest(std::string_view text);
platform::Bytes sha1Digest(const platform::Bytes& data);
platform::Bytes sha1Digest(std::string_view text);
// Two lower-case hexadecimal digits per byte.
std::string hexStringValue(const platform::Bytes& data);
// Standard alphabet with "=" padding.
std::string base64Encoded(const platform::Bytes& data);
// Characters outside the standard alphabet are skipped; decoding stops at
// the first "=".
platform::Bytes base64Decoded(std::string_view text);

} // namespace HTTPData
