// "Authorization" header values of a client. Oracle: the digest fields read
// from a value, written out again with quotes and escapes, read back the
// same; basic credentials decode without fault.
#include <string>

#include "FuzzSupport.h"
#include "http/core/HTTPAuthenticationRequest.h"
#include "http/core/HTTPDataExtension.h"

namespace {

// A backslash goes before each quote or backslash, so that neither can end the quoted value early:
// a"b becomes "a\"b". Other bytes pass unchanged.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built with the size because the input has no terminator and may hold zero bytes.
    std::string input(reinterpret_cast<const char*>(data), size);
    auto auth = HTTPAuthenticationRequest::fromAuthorizationHeader(input);
    if (auth.isBasic() && auth.base64Credentials())
        HTTPData::base64Decoded(*auth.base64Credentials());
    if (!auth.isDigest())
        return 0;
    std::string again = "Digest ";
    // An absent field is left out, not written as "", so the checks below can tell absent from
    // empty. The last field also ends in ", ", which the parser has to accept.
    auto add = [&](const char* name, const std::optional<std::string>& value) {
        if (value)
            again += std::string(name) + "=" + quoted(*value) + ", ";
    };
    add("username", auth.username());
    add("realm", auth.realm());
    add("nonce", auth.nonce());
    add("uri", auth.uri());
    add("qop", auth.qop());
    add("nc", auth.nc());
    add("cnonce", auth.cnonce());
    add("response", auth.response());
    // The same parser reads both texts, so the checks prove consistency, not that the first
    // reading was right.
    auto reread = HTTPAuthenticationRequest::fromAuthorizationHeader(again);
    FUZZ_CHECK(reread.isDigest());
    // Optionals compare equal when both are absent or both hold the same text.
    FUZZ_CHECK(reread.username() == auth.username());
    FUZZ_CHECK(reread.realm() == auth.realm());
    FUZZ_CHECK(reread.nonce() == auth.nonce());
    FUZZ_CHECK(reread.uri() == auth.uri());
    FUZZ_CHECK(reread.qop() == auth.qop());
    FUZZ_CHECK(reread.nc() == auth.nc());
    FUZZ_CHECK(reread.cnonce() == auth.cnonce());
    FUZZ_CHECK(reread.response() == auth.response());
    return 0;
}
