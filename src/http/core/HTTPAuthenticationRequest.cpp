/*
 * Splits the value of an Authorization header into the parts of a basic or a digest login. Both
 * ways of making the object end in parse, which chooses the scheme by its prefix and leaves the
 * digest list to digestFields. Nothing is decoded or compared with a password here. With no header
 * or another scheme, both flags stay false and every field stays empty.
 */
#include "http/core/HTTPAuthenticationRequest.h"

#include <cctype>
#include <map>

#include "http/core/HTTPMessage.h"

namespace {

bool hasPrefixIgnoringCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // The casts matter: std::tolower is undefined for negative values, which a plain char may
        // hold for bytes above 127.
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The comma-separated fields name=value or name="value" (a backslash escapes
// the next character inside quotes). Names in lower case.
std::map<std::string, std::string> digestFields(std::string_view s) {
    std::map<std::string, std::string> fields;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (isBlank(s[i]) || s[i] == ','))
            ++i;
        size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ',' && !isBlank(s[i]))
            ++i;
        std::string name(s.substr(nameStart, i - nameStart));
        for (auto& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        while (i < s.size() && isBlank(s[i]))
            ++i;
        // In "stale, qop=auth" the name "stale" ends at the comma, so it is dropped and reading
        // goes on with "qop".
        if (i >= s.size() || s[i] != '=') {
            // A token without a value: skip to the next field.
            while (i < s.size() && s[i] != ',')
                ++i;
            continue;
        }
        ++i;
        while (i < s.size() && isBlank(s[i]))
            ++i;
        std::string value;
        if (i < s.size() && s[i] == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char c = s[i++];
                // The escaped character is taken as it is, so an escaped quote becomes part of the
                // value and does not close it.
                if (c == '\\' && i < s.size()) {
                    value += s[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            // The unfinished field is dropped; those read before it are kept.
            if (!closed)
                break; // an unterminated quote ends the list
        } else {
            size_t start = i;
            while (i < s.size() && s[i] != ',')
                ++i;
            size_t end = i;
            // Blanks before the comma are not part of an unquoted value, while those inside quotes
            // are kept.
            while (end > start && isBlank(s[end - 1]))
                --end;
            value = std::string(s.substr(start, end - start));
        }
        // The first of two fields with the same name wins.
        if (!name.empty() && !fields.count(name))
            fields[name] = std::move(value);
    }
    return fields;
}

} // namespace

HTTPAuthenticationRequest::HTTPAuthenticationRequest(const HTTPMessage& request) {
    if (auto value = request.headerField("Authorization"))
        parse(*value);
}

HTTPAuthenticationRequest HTTPAuthenticationRequest::fromAuthorizationHeader(std::string_view value) {
    HTTPAuthenticationRequest r;
    r.parse(value);
    return r;
}

void HTTPAuthenticationRequest::parse(std::string_view value) {
    // The blank belongs to the prefix, so "Basic" alone or "Basically x" is not taken as basic.
    if (hasPrefixIgnoringCase(value, "Basic ")) {
        isBasic_ = true;
        std::string_view rest = value.substr(6);
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
        base64Credentials_ = std::string(rest);
        return;
    }
    if (!hasPrefixIgnoringCase(value, "Digest "))
        return;
    isDigest_ = true;
    auto fields = digestFields(value.substr(7));
    // A missing field stays nullopt, while username="" gives an empty string. isDigest() says only
    // that the scheme matched, so each field has to be checked before use.
    auto take = [&](const char* name) -> std::optional<std::string> {
        auto it = fields.find(name);
        return it == fields.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    username_ = take("username");
    realm_ = take("realm");
    nonce_ = take("nonce");
    uri_ = take("uri");
    qop_ = take("qop");
    nc_ = take("nc");
    cnonce_ = take("cnonce");
    response_ = take("response");
}
