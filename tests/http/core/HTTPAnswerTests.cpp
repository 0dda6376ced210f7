// The answers: header fields, HEAD, byte ranges, chunked dynamic files,
// redirects, aborted files and flow control.

#include <filesystem>
#include <fstream>
#include <thread>

#include "HTTPTestSupport.h"
#include "http/core/responses/HTTPAsyncFileResponse.h"
#include "http/core/responses/HTTPDynamicFileResponse.h"
#include "http/core/responses/HTTPErrorResponse.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "http/core/responses/HTTPRedirectResponse.h"

using namespace httptest;

namespace {

// Routes to every response kind; other paths go to the base (files).
class AnswerConnection : public HTTPConnection {
public:
    using HTTPConnection::HTTPConnection;

    // Fixed paths are compared whole and "/async/" as a prefix, so no two branches claim the same
    // path. A path with a query, such as "/json?x", matches no fixed branch and falls through to
    // the base class.
    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override {
        // This is dereferenced before any path is looked at, so a server using this class must be
        // given a document root, even for "/json", which reads no file.
        const std::string& root = *config()->documentRoot();
        // The keys stand in the template between two "%%". One value is a string with markup and
        // the other a number, to show how each is written into the page.
        if (path == "/dynamic")
            return HTTPDynamicFileResponse::
                initWithFilePathContentTypeForConnectionSeparatorReplacementDictionary(
                    root + "/template.html", "text/html", shared_from_this(), "%%",
                    {{"ERROR_TITLE", platform::Value("Title <b>")},
                     {"ERROR_MESSAGE", platform::Value(int64_t(42))}});
        if (path == "/redirect")
            return HTTPRedirectResponse::initWithPath("/elsewhere");
        if (path == "/error")
            return HTTPErrorResponse::initWithErrorCode(418);
        if (path == "/json")
            return HTTPDataResponse::initWithDataContentType(platform::Bytes{'{', '}'},
                                                             "application/json");
        // The offset 6 drops "/async" but keeps the slash after it: "/async/ten.txt" becomes
        // "/ten.txt", which can be appended to the root as it is.
        if (path.rfind("/async/", 0) == 0)
            return HTTPAsyncFileResponse::initWithFilePathForConnection(root + path.substr(6),
                                                                        shared_from_this());
        // The file must exist while the response is made, as its length of 10 is taken from it,
        // and must be gone before the connection asks for the body. Removing it between the two
        // gives a promised length with nothing behind it.
        if (path == "/deleted") {
            auto file = root + "/doomed.txt";
            writeFile(file, "0123456789");
            auto response =
                HTTPFileResponse::initWithFilePathForConnection(file, shared_from_this());
            std::filesystem::remove(file);
            return response;
        }
        return HTTPConnection::httpResponseForMethodURI(method, path);
    }
};

// The tests share this directory and an existing one is accepted, so files of an earlier test can
// still be there. A test that needs a certain template.html therefore writes its own.
std::string makeAnswersRoot() {
    std::string root = tervio::test::testHome() + "/answers-root";
    std::filesystem::create_directories(root);
    writeFile(root + "/ten.txt", "0123456789");
    return root;
}

// Returns the output alone. The exit status is dropped, so a transfer that failed or ran into the
// 30 seconds shows up as missing or short text in the caller's comparison.
std::string curl(const std::string& arguments) {
    return tervio::test::runCommand("curl -s --max-time 30 " + arguments).output;
}

} // namespace

// The four paths give a file, an error, data from memory and a redirect, asked one after the other
// on the same connection.
TEST(HTTPAnswers, DateIsEnglishAndCurrentAndRangesAreAlwaysOffered) {
    TestServer server(makeAnswersRoot(), HTTPConnectionClassOf<AnswerConnection>());
    RawClient client(server.port);
    for (const char* path : {"/ten.txt", "/missing", "/json", "/redirect"}) {
        SCOPED_TRACE(path);
        client.send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        RawResponse r = client.readResponse();
        ASSERT_TRUE(r.complete);
        EXPECT_EQ(r.header("Accept-Ranges"), "bytes");
        // Python's mail date parser serves as an independent reader of the field. Five seconds of
        // difference leave room for starting the interpreter.
        std::string check = tervio::test::runPython(
            "import email.utils, sys, time\n"
            "d = email.utils.parsedate_to_datetime(sys.stdin.read())\n"
            "print('ok' if abs(d.timestamp() - time.time()) < 5 else 'off')\n",
            r.header("Date"));
        EXPECT_EQ(check, "ok\n") << r.header("Date");
        // The parser also takes other spellings of the zone, such as "+0000", so the fixed form is
        // checked by itself: 25 characters up to the seconds, then " GMT", 29 in all.
        EXPECT_TRUE(r.header("Date").size() == 29 && r.header("Date").substr(25) == " GMT")
            << r.header("Date");
    }
    // Known instants check the weekday, the month name and the two-digit day without depending on
    // the clock.
    EXPECT_EQ(HTTPConnection::dateAsString(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(HTTPConnection::dateAsString(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
}

// GET and HEAD go over one connection, so a body sent by mistake after the HEAD header would upset
// the answer that follows it.
TEST(HTTPAnswers, HeadHasTheHeaderOfGetAndNoBody) {
    TestServer server(makeAnswersRoot(), HTTPConnectionClassOf<AnswerConnection>());
    for (const char* path : {"/ten.txt", "/json", "/async/ten.txt"}) {
        SCOPED_TRACE(path);
        RawClient client(server.port);
        client.send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        RawResponse get = client.readResponse();
        client.send(std::string("HEAD ") + path + " HTTP/1.1\r\n\r\n");
        // The header announces the length GET would send, but no such bytes follow. The reader has
        // to be told, or it would wait for them.
        RawResponse head = client.readResponse(true);
        EXPECT_EQ(head.status, get.status);
        // The two answers may fall into different seconds, so the date is left out of the
        // comparison. The map is taken by value, which leaves the received headers as they were.
        auto withoutDate = [](std::map<std::string, std::string> h) {
            h.erase("date");
            return h;
        };
        EXPECT_EQ(withoutDate(head.headers), withoutDate(get.headers));
        // Nothing follows the header: the next answer starts right away.
        client.send(std::string("GET ") + path + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(client.readResponse().body, get.body);
    }
}

TEST(HTTPAnswers, ByteRangesOfATenByteFile) {
    TestServer server(makeAnswersRoot(), HTTPConnectionClassOf<AnswerConnection>());
    struct Case {
        const char* range;
        int status;
        const char* contentRange;
        const char* body;
    };
    // A single range that can be met gives 206. One that is reversed, starts past the end,
    // overlaps another or is malformed is ignored, and the whole file goes out with 200. A suffix
    // counts from the end: "-3" of ten bytes is 7-9, "-10" is the whole file as a range, and "-11"
    // asks for more than there is.
    const Case cases[] = {
        {"0-0", 206, "bytes 0-0/10", "0"},
        {"-3", 206, "bytes 7-9/10", "789"},
        {"5-", 206, "bytes 5-9/10", "56789"},
        {"9-3", 200, "", "0123456789"},
        {"10-12", 200, "", "0123456789"},
        {"0-4,3-6", 200, "", "0123456789"},
        {"-0", 200, "", "0123456789"},
        {"-11", 200, "", "0123456789"},
        {"-10", 206, "bytes 0-9/10", "0123456789"},
        {"+1-2", 200, "", "0123456789"},
        {"1-2x", 200, "", "0123456789"},
        {" 1- 2", 206, "bytes 1-2/10", "12"},
    };
    // Both kinds of file response run through the same cases, so they have to agree on each range.
    for (const char* path : {"/ten.txt", "/async/ten.txt"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(path) + " " + c.range);
            RawClient client(server.port);
            client.send(std::string("GET ") + path + " HTTP/1.1\r\nRange: bytes=" + c.range +
                        "\r\n\r\n");
            RawResponse r = client.readResponse();
            ASSERT_TRUE(r.complete);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.header("Content-Range"), c.contentRange);
            EXPECT_EQ(r.body, c.body);
        }
    }
    // curl's own range requests agree.
    EXPECT_EQ(curl("-r 0-0 " + server.url("/ten.txt")), "0");
    EXPECT_EQ(curl("-r -3 " + server.url("/ten.txt")), "789");
    EXPECT_EQ(curl("-r 5- " + server.url("/ten.txt")), "56789");
    EXPECT_EQ(curl("-r 9-3 " + server.url("/ten.txt")), "0123456789");
}

TEST(HTTPAnswers, SeveralRangesMakeAMultipartBodyPythonSplits) {
    TestServer server(makeAnswersRoot(), HTTPConnectionClassOf<AnswerConnection>());
    for (const char* path : {"/ten.txt", "/async/ten.txt"}) {
        SCOPED_TRACE(path);
        // The later range is asked for first, to see in which order the parts come. With -i the
        // header is part of the output, and the script needs it for the boundary and the length.
        std::string out = curl("-i -r 5-9,0-4 " + server.url(path));
        // The script cuts at the first blank line, compares Content-Length with the bytes that
        // follow, then puts the Content-Type line back in front of the body, because the mail
        // parser finds the boundary there.
        std::string split = tervio::test::runPython(
            "import email, sys\n"
            "raw = sys.stdin.buffer.read()\n"
            "head, body = raw.split(b'\\r\\n\\r\\n', 1)\n"
            "lines = head.split(b'\\r\\n')\n"
            "print(lines[0].decode())\n"
            "ctype = [l for l in lines if l.lower().startswith(b'content-type:')][0]\n"
            "length = [l for l in lines if l.lower().startswith(b'content-length:')][0]\n"
            "print(int(length.split(b':')[1]) == len(body))\n"
            "msg = email.message_from_bytes(ctype + b'\\r\\n\\r\\n' + body)\n"
            "for part in msg.get_payload():\n"
            "    print(part['Content-Range'], part.get_payload())\n",
            out);
        // The parts come in the order of the file, 0-4 before 5-9, although the request named them
        // the other way round.
        EXPECT_EQ(split, "HTTP/1.1 206 Partial Content\nTrue\n"
                         "bytes 0-4/10 01234\nbytes 5-9/10 56789\n");
    }
}

TEST(HTTPAnswers, DynamicTemplateIsReplacedAcrossReadsAndSentChunked) {
    std::string root = makeAnswersRoot();
    // The first placeholder straddles the first read of 262144 bytes.
    std::string text = std::string(262144 - 6, 'a') + "%%ERROR_TITLE%%" + std::string(200000, 'b') +
                       "%%NOPE%% %%ERROR_MESSAGE%%" + std::string(140000, 'c') + "%%ERROR_TITLE%%";
    // The first placeholder is 15 characters long and begins at 262138, so the first read ends
    // after "%%ERRO" and the other nine characters come with a later one. The last placeholder
    // ends exactly with the file.
    writeFile(root + "/template.html", text);
    TestServer server(root, HTTPConnectionClassOf<AnswerConnection>());
    // A key without a value, NOPE, stays in the text with its separators. The number is written as
    // "42", and the markup in the title is not escaped.
    std::string expected = std::string(262144 - 6, 'a') + "Title <b>" + std::string(200000, 'b') +
                           "%%NOPE%% 42" + std::string(140000, 'c') + "Title <b>";
    RawClient client(server.port);
    client.send("GET /dynamic HTTP/1.1\r\n\r\n");
    RawResponse r = client.readResponse();
    ASSERT_TRUE(r.complete);
    // The final length is not known until the replacements are made, so the body is chunked and
    // must not carry a Content-Length as well.
    EXPECT_EQ(r.header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(r.hasHeader("Content-Length"));
    EXPECT_EQ(r.header("Content-Type"), "text/html");
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of some 600,000
    // characters; the sizes are shown instead.
    EXPECT_TRUE(r.body == expected) << r.body.size() << " vs " << expected.size();

    // Chunk sizes go out as lower-case hexadecimal; ranges never apply.
    std::string raw = curl("--raw -H 'Range: bytes=0-4' " + server.url("/dynamic"));
    // The first piece ends where the straddling placeholder begins.
    EXPECT_EQ(raw.substr(0, 7), "3fffa\r\n");
    // Walks the raw body chunk by chunk, with pos at the start of a size line. For the first one
    // lineEnd is 5 and the size 262138, so pos moves to 5 + 2 + 262138 + 2 = 262147. A wrong size
    // leads to a place without a proper size line, and an assertion ends the walk.
    size_t pos = 0;
    for (;;) {
        size_t lineEnd = raw.find("\r\n", pos);
        ASSERT_NE(lineEnd, std::string::npos);
        std::string sizeLine = raw.substr(pos, lineEnd - pos);
        ASSERT_EQ(sizeLine.find_first_not_of("0123456789abcdef"), std::string::npos) << sizeLine;
        size_t size = std::stoul(sizeLine, nullptr, 16);
        // Skips the line end after the size, the data and the line end after the data. For the
        // last chunk, of size 0, the final two bytes are the blank line that closes the body.
        pos = lineEnd + 2 + size + 2;
        if (size == 0)
            break;
    }
    // The output must end right with the closing chunk: no trailer fields and no stray bytes after
    // it.
    EXPECT_EQ(pos, raw.size());
    EXPECT_EQ(curl(server.url("/dynamic")), expected);
}

// A template without any text yields no data chunk, but the closing chunk of size 0 must still be
// sent, or the client would wait for the end of the body.
TEST(HTTPAnswers, EmptyDynamicTemplateEndsItsChunkedBody) {
    std::string root = makeAnswersRoot();
    writeFile(root + "/template.html", "");
    TestServer server(root, HTTPConnectionClassOf<AnswerConnection>());
    RawClient client(server.port);
    client.send("GET /dynamic HTTP/1.1\r\n\r\n");
    RawResponse r = client.readResponse();
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.body, "");
}

TEST(HTTPAnswers, ResponseKindsShowInTheHeader) {
    TestServer server(makeAnswersRoot(), HTTPConnectionClassOf<AnswerConnection>());
    RawClient client(server.port);
    client.send("GET /redirect HTTP/1.1\r\n\r\n");
    RawResponse redirect = client.readResponse();
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location"), "/elsewhere");
    // An explicit length of 0 tells the client that the redirect is over, so the next answer can
    // follow on the same connection.
    EXPECT_EQ(redirect.header("Content-Length"), "0");
    client.send("GET /json HTTP/1.1\r\n\r\n");
    RawResponse json = client.readResponse();
    EXPECT_EQ(json.header("Content-Type"), "application/json");
    EXPECT_EQ(json.body, "{}");
    client.send("GET /error HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.readResponse().status, 418);
}

// Once a length of 10 has been announced, an error status can no longer be sent. Closing the
// connection early is what tells the client that the body is short.
TEST(HTTPAnswers, FileGoneAfterItsResponseWasMadeGetsHeaderThenClose) {
    TestServer server(makeAnswersRoot(), HTTPConnectionClassOf<AnswerConnection>());
    RawClient client(server.port);
    client.send("GET /deleted HTTP/1.1\r\n\r\n");
    RawResponse r = client.readResponse();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Length"), "10");
    EXPECT_FALSE(r.complete); // a short body: the connection closed
    EXPECT_TRUE(client.waitClosed());
}

TEST(HTTPAnswers, AsyncFileArrivesWhole) {
    std::string root = makeAnswersRoot();
    std::string contents(3000000, '\0');
    // The pattern repeats after 251 bytes, a prime, so it does not line up with pieces whose size
    // is a power of two. A lost, doubled or swapped piece changes the contents.
    for (size_t i = 0; i < contents.size(); ++i)
        contents[i] = char(i * 7 % 251);
    writeFile(root + "/big.bin", contents);
    TestServer server(root, HTTPConnectionClassOf<AnswerConnection>());
    RawClient client(server.port);
    client.send("GET /async/big.bin HTTP/1.1\r\n\r\n");
    RawResponse r = client.readResponse();
    EXPECT_TRUE(r.complete);
    EXPECT_TRUE(r.body == contents);
}

TEST(HTTPAnswers, ClientThatStopsReadingCostsLittleMemory) {
    std::string root = makeAnswersRoot();
    std::string file = root + "/huge.bin";
    writeFile(file, "");
    // Growing the empty file gives it 512 MiB without writing them, far more than the socket
    // buffers or the memory bound below can hold.
    std::filesystem::resize_file(file, uint64_t(512) << 20);
    TestServer server(root, HTTPConnectionClassOf<AnswerConnection>());
    // Taken after the server has started and before the client connects, so the difference is
    // mostly what the transfer costs.
    uint64_t before = residentBytes();
    RawClient client(server.port, 10);
    // A small receive buffer on the client fills soon, which makes the server wait early.
    int small = 65536;
    ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    client.send("GET /huge.bin HTTP/1.1\r\n\r\n");
    // Time for the server to send until the socket buffers are full; then
    // it has to wait for the client.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    uint64_t after = residentBytes();
    // Resident memory can also shrink meanwhile. The unsigned difference would then wrap to a huge
    // number, so a decrease counts as 0.
    EXPECT_LT(after > before ? after - before : 0, uint64_t(16) << 20);
    // Reading resumes the transfer.
    ASSERT_TRUE(client.fill(4 << 20));
}
