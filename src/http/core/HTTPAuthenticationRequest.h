#pragma once

#include <optional>
#include <string>
#include <string_view>

class HTTPMessage;

// The credentials of a request's "Authorization" header: basic (the base64
// text) or digest (its fields). Fields are matched by their whole name, so
// "cnonce" is never read as "nonce".
class HTTPAuthenticationRequest {
public:
    explicit HTTPAuthenticationRequest(const HTTPMessage& request);
    // From the header value itself.
    static HTTPAuthenticationRequest fromAuthorizationHeader(std::string_view value);

    bool isBasic() const { return isBasic_; }
    bool isDigest() const { return isDigest_; }
    const std::optional<std::string>& base64Credentials() const { return base64Credentials_; }
    const std::optional<std::string>& username() const { return username_; }
    const std::optional<std::string>& realm() const { return realm_; }
    const std::optional<std::string>& nonce() const { return nonce_; }
    const std::optional<std::string>& uri() const { return uri_; }
    const std::optional<std::string>& qop() const { return qop_; }
    const std::optional<std::string>& nc() const { return nc_; }
    const std::optional<std::string>& cnonce() const { return cnonce_; }
    const std::optional<std::string>& response() const { return response_; }

private:
    HTTPAuthenticationRequest() = default;
    void parse(std::string_view value);

    bool isBasic_ = false;
    bool isDigest_ = false;
    std::optional<std::string> base64Credentials_;
    std::optional<std::string> username_;
    std::optional<std::string> realm_;
    std::optional<std::string> nonce_;
    std::optional<std::string> uri_;
    std::optional<std::string> qop_;
    std::optional<std::string> nc_;
    std::optional<std::string> cnonce_;
    std::optional<std::string> response_;
};
