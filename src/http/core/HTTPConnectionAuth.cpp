// Password protection of a connection: digest (MD5, qop "auth") and basic
// checks, challenges and the recent nonces all connections share.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>

#include "foundation/text/KSStringBuilding.h"
#include "http/core/HTTPAuthenticationRequest.h"
#include "http/core/HTTPConnection.h"
#include "http/core/HTTPDataExtension.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

constexpr double kNonceLifetime = 300;

// A nonce issued lately: when it was made (monotonic seconds) and the
// highest count any connection has accepted with it.
struct RecentNonce {
    std::string nonce;
    double issued = 0;
    int64_t lastNC = 0;
};

// Nonces issued lately; touched only on the queue "HTTPConnection-Nonce".
// Their counts live here, not in a connection: a captured header replayed
// on a new connection must find its count used.
struct RecentNonces {
    std::shared_ptr<platform::DispatchQueue> queue =
        platform::DispatchQueue::createSerial("HTTPConnection-Nonce");
    std::deque<RecentNonce> nonces;

    void dropExpired(double now) {
        std::erase_if(nonces,
                      [now](const auto& entry) { return now - entry.issued >= kNonceLifetime; });
    }
    RecentNonce* find(const std::string& nonce) {
        auto it = std::find_if(nonces.begin(), nonces.end(),
                               [&](const auto& entry) { return entry.nonce == nonce; });
        return it == nonces.end() ? nullptr : &*it;
    }
};

RecentNonces& recentNonces() {
    static RecentNonces* shared = new RecentNonces(); // lives for the whole process
    return *shared;
}

std::string md5Hex(const std::string& text) {
    return HTTPData::hexStringValue(HTTPData::md5Digest(text));
}

// The nonce count: hexadecimal digits only; nil when it is not one.
std::optional<int64_t> parseNonceCount(const std::optional<std::string>& nc) {
    if (!nc || nc->empty() || nc->size() > 15)
        return std::nullopt;
    int64_t value = 0;
    for (char c : *nc) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + v;
    }
    return value;
}

} // namespace

std::string HTTPConnection::generateNonce() {
    std::string nonce = KSString::aUUID();
    auto& recent = recentNonces();
    double now = platform::monotonicSeconds();
    recent.queue->sync([&] {
        recent.dropExpired(now);
        recent.nonces.push_back(RecentNonce{nonce, now, 0});
    });
    return nonce;
}

bool HTTPConnection::hasRecentNonce(const std::string& recentNonce) {
    auto& recent = recentNonces();
    bool found = false;
    double now = platform::monotonicSeconds();
    recent.queue->sync([&] {
        recent.dropExpired(now);
        found = recent.find(recentNonce) != nullptr;
    });
    return found;
}

bool HTTPConnection::acceptNonceCount(const std::string& nonce, int64_t nc) {
    auto& recent = recentNonces();
    double now = platform::monotonicSeconds();
    std::optional<bool> shared; // nil: the nonce is no longer recent
    recent.queue->sync([&] {
        recent.dropExpired(now);
        if (RecentNonce* entry = recent.find(nonce)) {
            shared = nc > entry->lastNC;
            if (*shared)
                entry->lastNC = nc;
        }
    });
    if (shared) {
        if (*shared) {
            nonce_ = nonce;
            lastNC_ = nc;
        }
        return *shared;
    }
    // Past its lifetime a nonce still serves the connection that was
    // accepted with it, under that connection's own count.
    if (!nonce_ || *nonce_ != nonce || nc <= lastNC_)
        return false;
    lastNC_ = nc;
    return true;
}

bool HTTPConnection::isAuthenticated() {
    HTTPAuthenticationRequest auth(request_);
    if (useDigestAccessAuthentication()) {
        if (!auth.isDigest() || !auth.username() || auth.username()->empty())
            return false;
        auto password = passwordForUser(*auth.username());
        if (!password)
            return false;
        const std::string& url = request_.url();
        if (!auth.uri() || *auth.uri() != url)
            return false;
        if (!auth.nonce())
            return false;
        auto nc = parseNonceCount(auth.nc());
        if (!nc)
            return false;
        std::string ha1 = md5Hex(*auth.username() + ":" + realm() + ":" + *password);
        std::string ha2 = md5Hex(request_.method() + ":" + *auth.uri());
        std::string expected =
            md5Hex(ha1 + ":" + *auth.nonce() + ":" + *auth.nc() + ":" + auth.cnonce().value_or("") +
                   ":" + auth.qop().value_or("") + ":" + ha2);
        // Only a correct answer uses up its count: a forged one must not
        // lock the client out of its own nonce.
        if (!auth.response() || *auth.response() != expected)
            return false;
        return acceptNonceCount(*auth.nonce(), *nc);
    }
    if (!auth.isBasic() || !auth.base64Credentials())
        return false;
    platform::Bytes decoded = HTTPData::base64Decoded(*auth.base64Credentials());
    std::string credentials(decoded.begin(), decoded.end());
    size_t colon = credentials.find(':');
    if (colon == std::string::npos)
        return false;
    auto password = passwordForUser(credentials.substr(0, colon));
    return password && *password == credentials.substr(colon + 1);
}

void HTTPConnection::addDigestAuthChallenge(HTTPMessage& response) {
    response.setHeaderField(
        "WWW-Authenticate",
        KSFormat("Digest realm=\"%@\", qop=\"auth\", nonce=\"%@\"", realm(), generateNonce()));
}

void HTTPConnection::addBasicAuthChallenge(HTTPMessage& response) {
    response.setHeaderField("WWW-Authenticate", KSFormat("Basic realm=\"%@\"", realm()));
}
