// Password protection: digest (MD5, qop "auth") and basic.

#include <regex>

#include "HTTPTestSupport.h"
#include "http/core/HTTPAuthenticationRequest.h"
#include "http/core/HTTPDataExtension.h"
#include "platform/Clock.h"

using namespace httptest;

namespace {

// Answers "yes" for whatever is asked and wants credentials for paths that begin with "/secret".
// The template flag settles the scheme at compile time, so the same class gives the tests a digest
// server and a basic one, each passed to TestServer as its connection class.
template <bool Digest> class ProtectedConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;
    bool isPasswordProtected(const std::string& path) override {
        // With a start position of 0, rfind can match only at index 0, which makes this a prefix
        // check: "/secret" and "/secret/file" need a password, "/open" does not.
        return path.rfind("/secret", 0) == 0;
    }
    bool useDigestAccessAuthentication() override { return Digest; }
    std::string realm() override { return "tervio test"; }
    std::optional<std::string> passwordForUser(const std::string& user) override {
        // One user exists. An unknown name gives nullopt, and the tests expect the same 401 for it
        // as for a wrong password.
        if (user == "u")
            return std::string("p");
        return std::nullopt;
    }
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string&,
                                                           const std::string&) override {
        return HTTPDataResponse::initWithData(platform::Bytes{'y', 'e', 's'});
    }
};

// The digest scheme joins hashes as hex text, not as raw bytes, so each hash is turned into hex
// before it goes into the next one.
std::string md5Hex(const std::string& text) {
    return HTTPData::hexStringValue(HTTPData::md5Digest(text));
}

// Builds the header value a digest client would send for a GET by user "u". The caller varies the
// nonce, count, uri or password; the rest stays valid, so a refusal can be traced to the one thing
// that was changed.
std::string digestHeader(const std::string& nonce, const std::string& nc, const std::string& uri,
                         const std::string& password = "p") {
    // The realm text has to equal what realm() returns, or no response computed here would match
    // the server's.
    std::string ha1 = md5Hex("u:tervio test:" + password);
    // The method is part of the hash, so these headers fit GET requests only.
    std::string ha2 = md5Hex("GET:" + uri);
    // The order is fixed by qop "auth": first hash, nonce, count, cnonce, qop, second hash. The
    // literals "abc" and "auth" must agree with the cnonce and qop fields written into the header
    // below, since the server recomputes the response from what was sent.
    std::string response = md5Hex(ha1 + ":" + nonce + ":" + nc + ":abc:auth:" + ha2);
    // cnonce comes before nonce: each field is read by its whole name.
    return "Digest username=\"u\", realm=\"tervio test\", cnonce=\"abc\", nonce=\"" + nonce +
           "\", uri=\"" + uri + "\", qop=auth, nc=" + nc + ", response=\"" + response + "\"";
}

// Takes the quoted nonce out of a 401 answer. Without a match the result is empty, so callers
// assert that it is not before they build headers from it.
std::string nonceOf(const RawResponse& challenge) {
    std::smatch m;
    // Kept in a named string because the match holds iterators into it, and m[1] is read after the
    // search is done.
    std::string h = challenge.header("WWW-Authenticate");
    if (!std::regex_search(h, m, std::regex("nonce=\"([^\"]*)\"")))
        return {};
    return m[1];
}

} // namespace

// The raw client pins down the exact form of the challenge; curl then runs the whole exchange by
// itself, so the server is also checked against a client that shares no code with it.
TEST(HTTPPassword, DigestChallengeAndCurl) {
    TestServer server(std::nullopt, HTTPConnectionClassOf<ProtectedConnection<true>>());
    RawClient client(server.port);
    client.send("GET /secret HTTP/1.1\r\n\r\n");
    RawResponse challenge = client.readResponse();
    EXPECT_EQ(challenge.status, 401);
    EXPECT_EQ(challenge.header("Content-Length"), "0");
    // regex_match has to cover the whole value, so an added field or another order fails as well.
    // The nonce is upper-case hex in groups of 8-4-4-4-12.
    EXPECT_TRUE(std::regex_match(
        challenge.header("WWW-Authenticate"),
        std::regex("Digest realm=\"tervio test\", qop=\"auth\", "
                   "nonce=\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\"")))
        << challenge.header("WWW-Authenticate");
    // The 401 keeps the connection; an open path needs nothing.
    client.send("GET /open HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readResponse().body, "yes");

    // Gives only the final status as text. With --digest curl answers the 401 itself, so "200" is
    // the status after its second request. The query makes the signed uri longer than the bare
    // path.
    auto code = [&](const std::string& arguments) {
        return tervio::test::runCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 20 " +
                                        arguments + " " + server.url("/secret/file?a=1"))
            .output;
    };
    EXPECT_EQ(code("--digest -u u:p"), "200");
    EXPECT_EQ(code("--digest -u u:wrong"), "401");
    EXPECT_EQ(code("--digest -u nobody:p"), "401");
    EXPECT_EQ(code("-u u:p"), "401"); // basic where digest is asked
}

// One session sends two requests with the same auth object. The second reuses the nonce learned by
// the first with its count raised, so a server that took each nonce only once would ask again
// here.
TEST(HTTPPassword, DigestByPythonRequestsTwiceInARow) {
    std::string python = systemPythonWith("requests");
    if (python.empty())
        GTEST_SKIP() << "python3-requests is not installed";
    TestServer server(std::nullopt, HTTPConnectionClassOf<ProtectedConnection<true>>());
    auto result = runPythonWith(python, "import requests\n"
                                        "from requests.auth import HTTPDigestAuth\n"
                                        "s = requests.Session()\n"
                                        "s.auth = HTTPDigestAuth('u', 'p')\n"
                                        "for i in range(2):\n"
                                        "    r = s.get('" +
                                            server.url("/secret/x") +
                                            "', timeout=20)\n"
                                            "    print(r.status_code, r.text)\n"
                                            "r = requests.get('" +
                                            server.url("/secret/x") +
                                            "', auth=HTTPDigestAuth('u', 'no'), timeout=20)\n"
                                            "print(r.status_code)\n");
    EXPECT_EQ(result.output, "200 yes\n200 yes\n401\n");
}

// Runs on one connection with one nonce. A count is taken only if it is higher than the last one
// accepted for that nonce, and each refused case below breaks a single rule.
TEST(HTTPPassword, ReplayedOrStaleDigestIsRefused) {
    TestServer server(std::nullopt, HTTPConnectionClassOf<ProtectedConnection<true>>());
    RawClient client(server.port);
    client.send("GET /secret HTTP/1.1\r\n\r\n");
    std::string nonce = nonceOf(client.readResponse());
    ASSERT_FALSE(nonce.empty());
    // The uri here goes into the request line, while the header brings its own, so the two can be
    // made to differ.
    auto ask = [&](const std::string& header, const std::string& uri = "/secret") {
        client.send("GET " + uri + " HTTP/1.1\r\nAuthorization: " + header + "\r\n\r\n");
        return client.readResponse().status;
    };
    EXPECT_EQ(ask(digestHeader(nonce, "00000001", "/secret")), 200);
    EXPECT_EQ(ask(digestHeader(nonce, "00000001", "/secret")), 401); // replayed
    // Gaps are allowed: 3 may follow 1. After that 2 is too low, although it was never used.
    EXPECT_EQ(ask(digestHeader(nonce, "00000003", "/secret")), 200);
    EXPECT_EQ(ask(digestHeader(nonce, "00000002", "/secret")), 401); // not increasing
    // The counts are hexadecimal, so a and b are 10 and 11. Both lie above 3, which leaves the
    // password here and the uri in the next line as the only grounds for refusal.
    EXPECT_EQ(ask(digestHeader(nonce, "0000000a", "/secret", "wrong")), 401);
    EXPECT_EQ(ask(digestHeader(nonce, "0000000b", "/other"), "/secret"), 401); // uri differs
    // The response is computed correctly for this nonce; what is wrong is that the server never
    // gave it out.
    EXPECT_EQ(ask(digestHeader("not-a-nonce-we-made", "00000001", "/secret")), 401);
    EXPECT_EQ(ask(digestHeader(nonce, "zz", "/secret")), 401);
}

// The same counting rule holds when every request comes on a new connection, so the last count has
// to be kept with the nonce and not with the connection.
TEST(HTTPPassword, ADigestCountIsUsedUpOnEveryConnection) {
    TestServer server(std::nullopt, HTTPConnectionClassOf<ProtectedConnection<true>>());
    std::string nonce;
    {
        // This client ends with the block, so the nonce must outlive the connection it was issued
        // on.
        RawClient client(server.port);
        client.send("GET /secret HTTP/1.1\r\n\r\n");
        nonce = nonceOf(client.readResponse());
    }
    ASSERT_FALSE(nonce.empty());
    // Each step on a connection of its own, as a captured header would be
    // sent again.
    struct Step {
        const char* name;
        std::string nc;
        std::string password;
        int status;
    };
    // The rows build on each other and must stay in this order. The accepted counts are 1, 2 and
    // 7. Had the forged 5 been recorded, the 2 after it would be refused.
    const Step steps[] = {
        {"first use", "00000001", "p", 200},
        {"the same header replayed", "00000001", "p", 401},
        {"a forged answer with a higher count", "00000005", "wrong", 401},
        {"the client's next count (the forged one used none)", "00000002", "p", 200},
        {"an older count", "00000001", "p", 401},
        {"a later count", "00000007", "p", 200},
        {"that one replayed", "00000007", "p", 401},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        RawClient client(server.port);
        client.send("GET /secret HTTP/1.1\r\nAuthorization: " +
                    digestHeader(nonce, step.nc, "/secret", step.password) + "\r\n\r\n");
        EXPECT_EQ(client.readResponse().status, step.status);
    }
}

// The clock is set by hand, so the five minutes pass without waiting.
TEST(HTTPPassword, NoncesAreKeptFiveMinutes) {
    std::atomic<double> now{5000};
    platform::setMonotonicClockForTesting([&] { return now.load(); });
    std::string nonce = HTTPConnection::generateNonce();
    EXPECT_TRUE(HTTPConnection::hasRecentNonce(nonce));
    // The nonce was made at 5000. At 5299 it is 299 seconds old and still known; at 5300 it is
    // exactly 300 seconds old and gone, so the limit itself is already too late. Having asked at
    // 5299 did not prolong it.
    now = 5299;
    EXPECT_TRUE(HTTPConnection::hasRecentNonce(nonce));
    now = 5300;
    EXPECT_FALSE(HTTPConnection::hasRecentNonce(nonce));
    // The clock function refers to the local variable, so it is taken out before that variable
    // ends.
    platform::setMonotonicClockForTesting({});
}

// Covers the other scheme with the same class: the challenge names the realm alone, with no nonce
// or qop.
TEST(HTTPPassword, BasicByCurl) {
    TestServer server(std::nullopt, HTTPConnectionClassOf<ProtectedConnection<false>>());
    RawClient client(server.port);
    client.send("GET /secret HTTP/1.1\r\n\r\n");
    RawResponse challenge = client.readResponse();
    EXPECT_EQ(challenge.status, 401);
    EXPECT_EQ(challenge.header("WWW-Authenticate"), "Basic realm=\"tervio test\"");
    auto code = [&](const std::string& arguments) {
        return tervio::test::runCommand("curl -s -o /dev/null -w '%{http_code}' --max-time 20 " +
                                        arguments + " " + server.url("/secret"))
            .output;
    };
    EXPECT_EQ(code("-u u:p"), "200");
    EXPECT_EQ(code("-u u:wrong"), "401");
    // Only the first colon separates name and password, so "p:extra" is compared as a whole. A
    // split that stopped at the second colon would see "p" and let this in.
    EXPECT_EQ(code("-u u:p:extra"), "401"); // the password runs to the end
    EXPECT_EQ(code(""), "401");
}

// Feeds the parser directly, without a server.
TEST(HTTPPassword, AuthorizationFieldsAreReadByTheirWholeName) {
    // The values are chosen to trip a simple search: cnonce stands before nonce and contains its
    // name, the username has an escaped quote, the uri has a comma and an equals sign inside its
    // quotes, and qop and nc have no quotes at all.
    auto a = HTTPAuthenticationRequest::fromAuthorizationHeader(
        "Digest cnonce=\"c1\", nonce=\"n1\", username=\"a\\\"b\", uri=\"/p?q=1,2\", "
        "qop=auth, nc=00000001, response=\"r\", realm=\"x\"");
    EXPECT_TRUE(a.isDigest());
    EXPECT_EQ(a.cnonce(), "c1");
    EXPECT_EQ(a.nonce(), "n1");
    EXPECT_EQ(a.username(), "a\"b");
    EXPECT_EQ(a.uri(), "/p?q=1,2");
    EXPECT_EQ(a.qop(), "auth");
    EXPECT_EQ(a.nc(), "00000001");
    // The scheme word counts in lower case too, and the credentials come back still encoded.
    auto b = HTTPAuthenticationRequest::fromAuthorizationHeader("basic dTpw");
    EXPECT_TRUE(b.isBasic());
    EXPECT_EQ(b.base64Credentials(), "dTpw");
    // A scheme that is neither of the two sets neither flag.
    auto none = HTTPAuthenticationRequest::fromAuthorizationHeader("Bearer x");
    EXPECT_FALSE(none.isBasic() || none.isDigest());
}
