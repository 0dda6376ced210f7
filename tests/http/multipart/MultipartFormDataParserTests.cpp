/*
 * Tests the multipart form parser through the calls it makes on its delegate and through its
 * search and decoding functions. PartRecorder is that delegate and turns the calls into
 * RecordedPart values that can be compared. parseInPieces feeds it a body in chosen pieces, and
 * parseAtEveryCut repeats this for each single cut and byte by byte, to show that the result does
 * not depend on how the data arrives. Most input is written out in the tests, while one test takes
 * its bodies from real clients.
 */
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/core/HTTPTestSupport.h"
#include "http/multipart/MultipartFormDataParser.h"
#include "platform/Console.h"
#include "platform/Value.h"
#include "support/TestHome.h"

using tervio::test::testHome;

namespace {

struct RecordedPart {
    // Each field as "value|param=value|param=value" (params sorted by name).
    std::map<std::string, std::string> fields;
    std::string content;
    // Set only by the end call, so a part whose closing boundary was never seen differs from a
    // finished one.
    bool ended = false;

    // Compares the fields, the content and the ended flag together, so an extra header field or a
    // missing end call makes two parts unequal.
    bool operator==(const RecordedPart&) const = default;
};

// A field such as form-data; name="a"; filename="b" becomes "form-data|filename=b|name=a",
// whatever order the parameters had in the body.
std::string fieldText(const MultipartMessageHeaderField& field) {
    std::string text = field.value();
    for (const auto& [name, value] : field.params())
        text += "|" + name + "=" + value;
    return text;
}

// Records every call of the parser, checking that they come in a legal order.
class PartRecorder : public MultipartFormDataParserDelegate {
public:
    std::vector<RecordedPart> parts;
    std::string preamble;
    std::string epilogue;
    bool orderBroken = false;

    void processStartOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>& h) override {
        // A part may start only after the previous one has ended.
        if (open_)
            orderBroken = true;
        // Kept only to compare identity: later calls must pass the very same header object. It is
        // not dereferenced and owns nothing.
        open_ = h.get();
        RecordedPart part;
        for (const auto& [name, field] : h->fields())
            part.fields[name] = fieldText(*field);
        parts.push_back(part);
    }
    void processContentWithHeader(std::span<const uint8_t> data,
                                  const std::shared_ptr<MultipartMessageHeader>& h) override {
        // The check for an empty list also protects parts.back(). Content that belongs to no open
        // part is dropped and only marks the order as broken.
        if (h.get() != open_ || parts.empty())
            orderBroken = true;
        else
            parts.back().content.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void processEndOfPartWithHeader(const std::shared_ptr<MultipartMessageHeader>& h) override {
        if (h.get() != open_ || parts.empty())
            orderBroken = true;
        else
            parts.back().ended = true;
        // Cleared even after a mismatch, so one bad end call does not make the next start look
        // wrong too.
        open_ = nullptr;
    }
    // Preamble and epilogue pieces are joined without checking their order against the parts.
    void processPreambleData(std::span<const uint8_t> data) override {
        preamble.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void processEpilogueData(std::span<const uint8_t> data) override {
        epilogue.append(reinterpret_cast<const char*>(data.data()), data.size());
    }

private:
    const MultipartMessageHeader* open_ = nullptr;
};

// Gives a view into the string without copying, so the string must outlive its use. A temporary
// passed straight into a call lives until that statement ends.
std::span<const uint8_t> bytesOf(const std::string& s, size_t from = 0,
                                 size_t length = std::string::npos) {
    // Clips the length to what is left, which is how the default npos comes to mean "to the end".
    // The start must not lie past the end, or the subtraction would wrap around.
    length = std::min(length, s.size() - from);
    return {reinterpret_cast<const uint8_t*>(s.data()) + from, length};
}

// Parses the body handed over in pieces that end at the given cut positions.
PartRecorder parseInPieces(const std::string& boundary, const std::string& body,
                           const std::vector<size_t>& cuts = {}) {
    // Declared before the parser and so destroyed after it, which keeps the delegate pointer valid
    // for the parser's whole life.
    PartRecorder recorder;
    auto parser =
        MultipartFormDataParser::initWithBoundaryFormEncoding(boundary, KSUTF8StringEncoding);
    EXPECT_TRUE(parser);
    // A fatal assertion cannot be used in a function that returns a value, so the null case needs
    // its own return after the EXPECT.
    if (!parser)
        return recorder;
    parser->setDelegate(&recorder);
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    // The end of the body is the last cut. A body of 10 bytes with the cut 4 is handed over as
    // bytes 0 to 3 and then 4 to 9. Cuts must be in ascending order and within the body.
    ends.push_back(body.size());
    for (size_t end : ends) {
        EXPECT_TRUE(parser->appendData(bytesOf(body, from, end - from)));
        from = end;
    }
    EXPECT_FALSE(recorder.orderBroken);
    return recorder;
}

// Parses the body whole, then cut once at every byte, then one byte at a
// time, and expects the same parts, preamble and epilogue every time.
PartRecorder parseAtEveryCut(const std::string& boundary, const std::string& body) {
    PartRecorder whole = parseInPieces(boundary, body);
    // A body of n bytes has n - 1 inner cuts and is parsed again for each, so the cost grows with
    // the square of its length.
    for (size_t cut = 1; cut < body.size(); ++cut) {
        PartRecorder split = parseInPieces(boundary, body, {cut});
        EXPECT_EQ(split.parts, whole.parts) << "cut at " << cut;
        EXPECT_EQ(split.preamble, whole.preamble) << "cut at " << cut;
        EXPECT_EQ(split.epilogue, whole.epilogue) << "cut at " << cut;
        // Stops at the first cut with different parts, so that a long body does not report the
        // same failure hundreds of times.
        if (split.parts != whole.parts)
            break;
    }
    // With the end that parseInPieces adds, these cuts give pieces of exactly one byte.
    std::vector<size_t> everyByte;
    for (size_t cut = 1; cut < body.size(); ++cut)
        everyByte.push_back(cut);
    PartRecorder bytewise = parseInPieces(boundary, body, everyByte);
    EXPECT_EQ(bytewise.parts, whole.parts);
    EXPECT_EQ(bytewise.preamble, whole.preamble);
    EXPECT_EQ(bytewise.epilogue, whole.epilogue);
    return whole;
}

// Builds the expected value of a finished part; one that is still open has to be built as a
// RecordedPart directly.
RecordedPart part(std::map<std::string, std::string> fields, std::string content) {
    return RecordedPart{std::move(fields), std::move(content), true};
}

std::string fromBase64(const std::string& text) {
    auto bytes = platform::Base64Decode(text);
    // Text that cannot be decoded gives an empty string, just as empty text does.
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The boundary parameter of a multipart Content-Type value.
std::string boundaryOf(const std::string& contentType) {
    size_t at = contentType.find("boundary=");
    if (at == std::string::npos)
        return "";
    // Skips the nine characters of "boundary=" and takes everything up to the end, so an unquoted
    // boundary must be the last parameter.
    std::string boundary = contentType.substr(at + 9);
    if (!boundary.empty() && boundary.front() == '"')
        boundary = boundary.substr(1, boundary.find('"', 1) - 1);
    return boundary;
}

// File content that looks like boundaries and header ends without being one.
std::string trickyFileContent() {
    // Starts with line ends followed by hyphens, alone and in a run, so that the search for a
    // boundary begins to match and then has to give up.
    std::string content = "<gpx>\r\n--\r\n\r\n--------------------------\r\n-";
    // Every byte value occurs once in this stretch, zero included, so code that treats content as
    // text ending at a zero byte would cut it short.
    for (int i = 0; i < 256; ++i)
        content += char(i);
    content += "\r\n\r\n--";
    // A run of hyphens longer than a boundary, placed right after a line end and two hyphens.
    content += std::string(300, '-');
    // The final CR stands directly before the CRLF of the next boundary. The parser must keep the
    // first CR as content and still recognise the line end after it.
    content += "\r";
    return content;
}

} // namespace

// Bodies made by two independent clients: curl's -F (caught by a listener of
// the test's own on 127.0.0.1) and python3-requests' prepared request.
TEST(MultipartFormDataParserTest, CurlAndRequestsBodiesGiveTheirPartsAtEveryCut) {
    const std::string folder = testHome();
    std::ofstream(folder + "/track.bin", std::ios::binary) << trickyFileContent();
    // Opening the stream is enough to create the empty file.
    std::ofstream(folder + "/empty.bin", std::ios::binary);
    // The script listens before it starts curl, so the port is ready. The bare "Expect:" option
    // stops curl from waiting for an interim 100 answer, which this listener does not send. Types
    // and bodies are printed in base64, so that arbitrary bytes pass through as words separated by
    // blanks.
    std::string program = R"PY(
import base64, socket, subprocess, sys
import requests

folder = FOLDER
def b64(b):
    return base64.b64encode(b).decode()

server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
server.settimeout(30)
port = server.getsockname()[1]
curl = subprocess.Popen(['curl', '-s', '--max-time', '30', '-H', 'Expect:',
    '-F', 'title=Hello world',
    '-F', 'file=@' + folder + '/track.bin;filename=track.gpx;type=application/gpx+xml',
    '-F', 'empty=@' + folder + '/empty.bin',
    'http://127.0.0.1:%d/upload' % port], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
connection, _ = server.accept()
connection.settimeout(30)
data = b''
while b'\r\n\r\n' not in data:
    piece = connection.recv(65536)
    if not piece:
        break
    data += piece
head, body = data.split(b'\r\n\r\n', 1)
headers = {}
for line in head.split(b'\r\n')[1:]:
    name, value = line.split(b':', 1)
    headers[name.strip().lower()] = value.strip()
while len(body) < int(headers[b'content-length']):
    piece = connection.recv(65536)
    if not piece:
        break
    body += piece
connection.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
connection.close()
curl.wait(30)
print('curl', b64(headers[b'content-type']), b64(body))

with open(folder + '/track.bin', 'rb') as f:
    track = f.read()
prepared = requests.Request('POST', 'http://127.0.0.1/upload', data={'title': 'Hello world'},
    files=[('file', ('track.gpx', track, 'application/gpx+xml')),
           ('empty', ('empty.bin', b''))]).prepare()
print('requests', b64(prepared.headers['Content-Type'].encode()), b64(prepared.body))
)PY";
    std::string python = httptest::systemPythonWith("requests");
    ASSERT_FALSE(python.empty()) << "python3-requests is missing (scripts/packages-test.txt)";
    // Replaces the first occurrence only, the assignment at the top of the script. The path
    // becomes a Python literal in single quotes, so it must not contain such a quote itself.
    program.replace(program.find("FOLDER"), 6, "'" + folder + "'");
    std::istringstream lines(httptest::runPythonWith(python, program).output);
    std::map<std::string, std::pair<std::string, std::string>> bodies;
    std::string client, type, body;
    // Each output line has three words: the client's name, its content type and its body, the last
    // two in base64.
    while (lines >> client >> type >> body)
        bodies[client] = {fromBase64(type), fromBase64(body)};
    // Without this check, a script that stopped early would leave the loop below with nothing to
    // test, and the test would pass.
    ASSERT_EQ(bodies.size(), 2u);

    for (const auto& [name, typeAndBody] : bodies) {
        SCOPED_TRACE(name);
        const auto& [contentType, data] = typeAndBody;
        ASSERT_EQ(contentType.rfind("multipart/form-data", 0), 0u) << contentType;
        PartRecorder parsed = parseAtEveryCut(boundaryOf(contentType), data);
        // Both clients send the title, the file and the empty file in this order, so one set of
        // expectations serves both.
        ASSERT_EQ(parsed.parts.size(), 3u);
        EXPECT_EQ(parsed.parts[0].fields.at("Content-Disposition"), "form-data|name=title");
        EXPECT_EQ(parsed.parts[0].content, "Hello world");
        EXPECT_EQ(parsed.parts[1].fields.at("Content-Disposition"),
                  "form-data|filename=track.gpx|name=file");
        EXPECT_EQ(parsed.parts[1].fields.at("Content-Type"), "application/gpx+xml");
        // The content must come back byte for byte, including its boundary-like stretches and the
        // CR at the end.
        EXPECT_EQ(parsed.parts[1].content, trickyFileContent());
        EXPECT_EQ(parsed.parts[2].fields.at("Content-Disposition"),
                  "form-data|filename=empty.bin|name=empty");
        EXPECT_EQ(parsed.parts[2].content, "");
        // An empty part has no content to show that it was handled, so its end call is checked as
        // well.
        EXPECT_TRUE(parsed.parts[2].ended);
        EXPECT_EQ(parsed.preamble, "");
    }
}

TEST(MultipartFormDataParserTest, PartHeadersAndTheirParameters) {
    // Each case pairs raw header lines with the fields expected from them. Literals with \x9f are
    // split before the "e" because a hex escape takes in all hex digits that follow it.
    struct Case {
        const char* header; // the part's header lines, each ending with CRLF
        std::map<std::string, std::string> fields;
    } cases[] = {
        {"Content-Disposition: form-data; name=\"comment\"\r\n",
         {{"Content-Disposition", "form-data|name=comment"}}},
        {"Content-Disposition: form-data; name=\"qqfile\"; filename=\"trip.gpx\"\r\n",
         {{"Content-Disposition", "form-data|filename=trip.gpx|name=qqfile"}}},
        // An escaped quote keeps the quote and loses the backslash, and so
        // does every further escaped character.
        {"Content-Disposition: form-data; name=\"f\"; filename=\"a\\\"b.gpx\"\r\n",
         {{"Content-Disposition", "form-data|filename=a\"b.gpx|name=f"}}},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"c\\\\d\\e\"\r\n",
         {{"Content-Disposition", "form-data|filename=c\\de|name=f"}}},
        // An escaped backslash before the closing quote ends the value.
        {"Content-Disposition: form-data; filename=\"dir\\\\\"; name=\"f\"\r\n",
         {{"Content-Disposition", "form-data|filename=dir\\|name=f"}}},
        // Blanks after ":" and ";" are optional; none loses no byte.
        {"Content-Disposition:form-data;name=\"x\";filename=\"y.txt\"\r\n"
         "Content-Type:text/csv\r\n",
         {{"Content-Disposition", "form-data|filename=y.txt|name=x"},
          {"Content-Type", "text/csv"}}},
        {"Content-Disposition: \t form-data;   name=\"x\" ;\tfilename=y.txt\r\n",
         {{"Content-Disposition", "form-data|filename=y.txt|name=x"}}},
        // ";" and "=" inside quotes belong to the value.
        {"Content-Disposition: form-data; name=\"a;b=c\"\r\n",
         {{"Content-Disposition", "form-data|name=a;b=c"}}},
        // A folded line continues its field.
        {"Content-Disposition: form-data;\r\n name=\"folded\"\r\n",
         {{"Content-Disposition", "form-data|name=folded"}}},
        // UTF-8 in the form encoding.
        {"Content-Disposition: form-data; name=\"f\"; filename=\"Stra\xc3\x9f"
         "e.kml\"\r\n",
         {{"Content-Disposition", "form-data|filename=Stra\xc3\x9f"
                                  "e.kml|name=f"}}},
        // Fields that cannot be read are skipped, the others kept.
        {"No colon here\r\nContent-Type: text/xml\r\n", {{"Content-Type", "text/xml"}}},
        {"Content-Disposition: form-data; ;name=\"x\"\r\nContent-Type: a/b\r\n",
         {{"Content-Type", "a/b"}}},
        {"Content-Disposition: form-data; a=b=c\r\nContent-Type: a/b\r\n",
         {{"Content-Type", "a/b"}}},
        {"Content-Type: \xff\r\nX-Other: ok\r\n", {{"X-Other", "ok"}}},
        // An unterminated quote keeps what it has.
        {"Content-Disposition: form-data; name=\"open\r\n",
         {{"Content-Disposition", "form-data|name=open"}}},
        // A value that cannot be decoded is left out, the field kept.
        {"Content-Disposition: form-data; name=\"\xff\"; filename=\"ok\"\r\n",
         {{"Content-Disposition", "form-data|filename=ok"}}},
        // No readable field at all: the part is plain text.
        {"Garbage\r\n", {{"Content-Type", "text/plain"}}},
    };
    // Drops what is logged during these cases, several of which contain unreadable fields on
    // purpose.
    platform::setConsoleSink([](const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // The CRLF added after the header lines makes the blank line that ends the header. The
        // case "Garbage" thus becomes "--XyZ", "Garbage", an empty line, "value" and "--XyZ--".
        std::string body = std::string("--XyZ\r\n") + c.header + "\r\nvalue\r\n--XyZ--\r\n";
        PartRecorder parsed = parseInPieces("XyZ", body);
        ASSERT_EQ(parsed.parts.size(), 1u);
        // Compares the whole part, so a field that should have been skipped but was kept fails
        // here as well.
        EXPECT_EQ(parsed.parts[0], part(c.fields, "value"));
    }
}

TEST(MultipartFormDataParserTest, BodyShapesAtEveryCut) {
    struct Case {
        const char* name;
        std::string body;
        // In the last case the second part is expected open and empty although its body ends in
        // "2". That single byte is shorter than a line end with the boundary, so it is still held
        // back as a possible start of one.
        std::vector<RecordedPart> parts;
        // The line end before the first boundary belongs to the preamble, whereas the one before a
        // later boundary belongs to that boundary and not to the content.
        std::string preamble;
        std::string epilogue;
    } cases[] = {
        {"header-less part is plain text",
         "--b0undary\r\n\r\nno header\r\n--b0undary--\r\n",
         {part({{"Content-Type", "text/plain"}}, "no header")},
         "",
         ""},
        {"header-less part with empty content",
         "--b0undary\r\n\r\n\r\n--b0undary--",
         {part({{"Content-Type", "text/plain"}}, "")},
         "",
         ""},
        {"preamble and epilogue",
         "This is a preamble.\r\n--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n"
         "1\r\n--b0undary--\r\nThis is the epilogue.\r\nMore.",
         {part({{"Content-Disposition", "form-data|name=a"}}, "1")},
         "This is a preamble.\r\n",
         "This is the epilogue.\r\nMore."},
        {"transport padding after boundaries",
         "--b0undary  \t\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
         "--b0undary \r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n--b0undary-- \r\n",
         {part({{"Content-Disposition", "form-data|name=a"}}, "1"),
          part({{"Content-Disposition", "form-data|name=b"}}, "2")},
         "",
         ""},
        {"content with near-boundaries",
         "--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n"
         "\r\n--b0undar\r\n-b0undary\r\n\r\n--b0undarz--\r\n--b0undary--\r\n",
         {part({{"Content-Disposition", "form-data|name=a"}},
               "\r\n--b0undar\r\n-b0undary\r\n\r\n--b0undarz--")},
         "",
         ""},
        {"base64 content is delivered still encoded",
         "--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b0undary--\r\n",
         {part(
             {{"Content-Disposition", "form-data|name=a"}, {"Content-Transfer-Encoding", "base64"}},
             "aGVsbG8=")},
         "",
         ""},
        {"closing boundary without a line end",
         "--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nxyz\r\n--b0undary--",
         {part({{"Content-Disposition", "form-data|name=a"}}, "xyz")},
         "",
         ""},
        {"no closing boundary yet: the last part stays open",
         "--b0undary\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--b0undary\r\n"
         "Content-Disposition: form-data; name=\"b\"\r\n\r\n2",
         {part({{"Content-Disposition", "form-data|name=a"}}, "1"),
          RecordedPart{{{"Content-Disposition", "form-data|name=b"}}, "", false}},
         "",
         ""},
    };
    platform::setConsoleSink([](const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns the result of the uncut parse; the comparisons with the cut ones have already
        // been made inside.
        PartRecorder parsed = parseAtEveryCut("b0undary", c.body);
        EXPECT_EQ(parsed.parts, c.parts);
        EXPECT_EQ(parsed.preamble, c.preamble);
        EXPECT_EQ(parsed.epilogue, c.epilogue);
    }
}

TEST(MultipartFormDataParserTest, ContentIsHandedOnBeforeTheBodyEnds) {
    // A large file part arrives in pieces; all but the last boundary length
    // of bytes reaches the delegate with each piece.
    PartRecorder recorder;
    auto parser = MultipartFormDataParser::initWithBoundaryFormEncoding("bb", KSUTF8StringEncoding);
    ASSERT_TRUE(parser);
    parser->setDelegate(&recorder);
    // Ends with the blank line, so the part has started before any content arrives.
    std::string head = "--bb\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n";
    ASSERT_TRUE(parser->appendData(bytesOf(head)));
    std::string piece(262144, 'a');
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(parser->appendData(bytesOf(piece)));
        // Fatal, because the next line indexes the first part.
        ASSERT_EQ(recorder.parts.size(), 1u);
        // The 6 bytes held back are the length of "\r\n--bb", since the end of a piece could be
        // the start of a boundary. After the first piece 262138 bytes have been delivered, after
        // the second 524282.
        EXPECT_EQ(recorder.parts[0].content.size(), piece.size() * (i + 1) - 6);
    }
    ASSERT_TRUE(parser->appendData(bytesOf(std::string("\r\n--bb--\r\n"))));
    // The closing boundary settles that the held bytes were content, so all 1048576 are there now.
    EXPECT_EQ(recorder.parts[0].content.size(), piece.size() * 4);
    EXPECT_TRUE(recorder.parts[0].ended);
}

TEST(MultipartFormDataParserTest, RefusalsAndEndlessHeaders) {
    std::vector<std::string> console;
    platform::setConsoleSink([&](const std::string& line) { console.push_back(line); });
    // A missing boundary and an empty one both give no parser.
    EXPECT_FALSE(
        MultipartFormDataParser::initWithBoundaryFormEncoding(std::nullopt, KSUTF8StringEncoding));
    EXPECT_FALSE(MultipartFormDataParser::initWithBoundaryFormEncoding("", KSUTF8StringEncoding));
    // Fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), "MultipartFormDataParser: init with zero boundary");

    // A part header that never ends is refused instead of being kept whole.
    PartRecorder recorder;
    auto parser = MultipartFormDataParser::initWithBoundaryFormEncoding("bb", KSUTF8StringEncoding);
    ASSERT_TRUE(parser);
    parser->setDelegate(&recorder);
    // Opens a part and a header line whose end does not come.
    ASSERT_TRUE(parser->appendData(bytesOf(std::string("--bb\r\nX-Long: "))));
    std::string piece(4096, 'h');
    bool accepted = true;
    // Up to 32768 bytes are offered and the loop stops at the first refusal. This shows that there
    // is a limit below that amount, without fixing its exact value.
    for (int i = 0; i < 8 && accepted; ++i)
        accepted = parser->appendData(bytesOf(piece));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(console.back(), "MultipartFormDataParser: MultipartFormDataParser: wrong input "
                              "format, coulnd't get a valid header");
    // The refusal is lasting: even data that would complete the header and the body is turned
    // down.
    EXPECT_FALSE(parser->appendData(bytesOf(std::string("\r\n\r\ncontent\r\n--bb--\r\n"))));
    // The header never became complete, so no part may have been announced to the delegate.
    EXPECT_TRUE(recorder.parts.empty());
}

TEST(MultipartFormDataParserTest, SearchesStopAtTheEndOfTheData) {
    // The line ends start at 2, 6 and 8, and the lone CR is the last byte, at 12.
    std::string data = "ab\r\ncd\r\n\r\nef\r";
    // The result is the position just after the line end: the CRLF at 2 gives 4.
    EXPECT_EQ(MultipartFormDataParser::offsetTillNewlineSinceOffsetInData(0, bytesOf(data)), 4);
    EXPECT_EQ(MultipartFormDataParser::offsetTillNewlineSinceOffsetInData(3, bytesOf(data)), 8);
    // The CR at 12 has no LF after it within the data, so it does not count as a line end.
    EXPECT_EQ(MultipartFormDataParser::offsetTillNewlineSinceOffsetInData(10, bytesOf(data)), -1);
    // A start beyond the data finds nothing and must not read there.
    EXPECT_EQ(MultipartFormDataParser::offsetTillNewlineSinceOffsetInData(99, bytesOf(data)), -1);
    // Here the result is where the blank line's CRLF CRLF begins, not the position after it.
    EXPECT_EQ(MultipartFormDataParser::findHeaderEndFromOffset(bytesOf(data), 0), 6);
    EXPECT_EQ(MultipartFormDataParser::findHeaderEndFromOffset(bytesOf(data), 7), -1);
    auto parser = MultipartFormDataParser::initWithBoundaryFormEncoding("q", KSUTF8StringEncoding);
    ASSERT_TRUE(parser);
    // Holds one complete boundary, whose CRLF is at 1, and the beginning of another at 6 that is
    // cut off before its name.
    std::string content = "x\r\n--q\r\n--";
    // The content ends before the CRLF, so only the "x" belongs to it.
    EXPECT_EQ(parser->findContentEndFromOffset(bytesOf(content), 0), 1);
    EXPECT_EQ(parser->findContentEndFromOffset(bytesOf(content), 2), -1);
}

TEST(MultipartFormDataParserTest, TransferDecodings) {
    // In quoted-printable, "=3D" gives "=" and "=" before a line end joins the lines. Lower-case
    // hex digits and an escape cut off at the end stay as they are. In base64, line ends are
    // skipped and missing padding is accepted.
    struct Case {
        int32_t encoding;
        std::string input;
        std::string decoded;
    } cases[] = {
        {MultipartContentTransferEncodingQuotedPrintable, "caf=C3=A9 =3D=\r\nnext",
         "caf\xc3\xa9 =next"},
        {MultipartContentTransferEncodingQuotedPrintable, "soft=\rbreak", "softbreak"},
        {MultipartContentTransferEncodingQuotedPrintable, "lower =c3 stays", "lower =c3 stays"},
        {MultipartContentTransferEncodingQuotedPrintable, "trailing=4", "trailing=4"},
        {MultipartContentTransferEncodingBase64, "aGVs\r\nbG8=", "hello"},
        {MultipartContentTransferEncodingBase64, "aGVsbG8gd29ybGQ", "hello world"},
        {MultipartContentTransferEncodingBinary, "=C3 as is", "=C3 as is"},
    };
    platform::setConsoleSink([](const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        platform::Bytes out =
            MultipartFormDataParser::decodedDataFromDataEncoding(bytesOf(c.input), c.encoding);
        // Compares by length and bytes, so results that are not plain ASCII are checked exactly.
        EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded);
    }

    // Covers content cut in the middle of an encoded unit. The expected number is how many bytes
    // at the end must wait for the next piece, because they cannot be decoded on their own.
    struct Pending {
        int32_t encoding;
        std::string tail;
        // A quoted-printable escape has three characters, so the "=4" ending "abc=4" keeps 2.
        // Base64 works in groups of four: 7 characters keep 3, and "aGVs\r\nb" keeps 1 because its
        // line end is not counted. Binary content has no units and keeps nothing.
        int64_t keep;
    } pending[] = {
        {MultipartContentTransferEncodingQuotedPrintable, "abc=4", 2},
        {MultipartContentTransferEncodingQuotedPrintable, "abcd=", 1},
        {MultipartContentTransferEncodingQuotedPrintable, "abcde", 0},
        {MultipartContentTransferEncodingQuotedPrintable, "a=", 0},
        {MultipartContentTransferEncodingBase64, "aGVsbG8", 3},
        {MultipartContentTransferEncodingBase64, "aGVs\r\nb", 1},
        {MultipartContentTransferEncodingBase64, "aGVs", 0},
        {MultipartContentTransferEncodingBinary, "abc=", 0},
    };
    for (const auto& p : pending) {
        SCOPED_TRACE(p.tail);
        auto bytes = bytesOf(p.tail);
        EXPECT_EQ(MultipartFormDataParser::numberOfBytesToLeavePendingWithDataLengthEncoding(
                      bytes.data(), bytes.size(), p.encoding),
                  p.keep);
    }
}
