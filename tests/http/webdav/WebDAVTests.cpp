/*
 * Sends WebDAV requests over real HTTP to a server built on DAVConnection and checks both the
 * status codes and what is left on disk. Most tests make a DAVFixture, which fills a shared folder
 * and starts the server, then pass python steps to run(). Each line the steps print becomes a map
 * entry, so the expectations stay in C++, and a name that was never printed reads as an empty
 * string. Folders and files placed beside the share, under testHome(), stand for what requests
 * must not reach. The date test needs no server, and the last test uses cadaver as the client.
 */
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "http/core/HTTPServer.h"
#include "http/core/HTTPTestSupport.h"
#include "http/webdav/DAVConnection.h"
#include "http/webdav/DAVResponse.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "support/TestHome.h"

using httptest::TestServer;
using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::shellQuoted;
using tervio::test::testHome;

namespace {

// A WebDAV server over a fresh shared folder.
struct DAVFixture {
    // Lies one level below testHome(), so a path such as /../outside.txt would land in testHome()
    // if the server followed it. Several tests look there afterwards.
    std::string root;
    // Declared after root, so it is destroyed first. The constructor makes it last, when the files
    // are already in place and the port can be used by run().
    std::unique_ptr<TestServer> server;

    DAVFixture() {
        root = testHome() + "/share";
        std::filesystem::create_directories(root + "/docs");
        httptest::writeFile(root + "/readme.txt", "read me");
        httptest::writeFile(root + "/docs/a.gpx", "<gpx/>");
        // Installed before the server starts, so console messages caused by refused requests do
        // not mix with the test output.
        platform::setConsoleSink([](const std::string&) {});
        server = std::make_unique<TestServer>(root, HTTPConnectionClassOf<DAVConnection>());
    }

    // Runs requests through python3's http.client; `steps` is python code
    // that calls ask(name, method, path, body=b'', headers={}) and may print.
    std::map<std::string, std::string> run(const std::string& steps) {
        // Every ask() opens a connection of its own, so no step depends on the connection state
        // left by an earlier one. http.client sends the path as written, which lets
        // "/../outside.txt" reach the server unchanged. For a chunked request the body is an
        // iterator without a length, cut into pieces of 65,536 bytes. The name is printed before
        // the status and must hold no space, because the lines are split at the first one.
        std::string program = R"PY(
import http.client
def ask(name, method, path, body=b'', headers=None, chunked=False):
    c = http.client.HTTPConnection('127.0.0.1', PORTNUMBER, timeout=20)
    h = dict(headers or {})
    if chunked:
        c.request(method, path, body=iter([body[i:i + 65536] for i in range(0, len(body), 65536)]),
                  headers=h, encode_chunked=True)
    else:
        c.request(method, path, body=body, headers=h)
    r = c.getresponse()
    data = r.read()
    print(name, r.status)
    c.close()
    return r, data
)PY" + steps;
        // Replaces the ten letters of the first PORTNUMBER, which stands in ask() ahead of the
        // appended steps. The server's port is known only once it runs, so it cannot be written
        // into the text beforehand.
        program.replace(program.find("PORTNUMBER"), 10, std::to_string(server->port));
        std::map<std::string, std::string> answers;
        std::istringstream lines(runPython(program));
        std::string line;
        while (std::getline(lines, line)) {
            // The first space ends the key and the rest is kept whole: "new 201" gives "new" and
            // "201", while "owner me & you Second-600" keeps its inner spaces. A line without a
            // space becomes a key with an empty value. A name printed twice keeps the later value.
            size_t space = line.find(' ');
            answers[line.substr(0, space)] =
                space == std::string::npos ? "" : line.substr(space + 1);
        }
        return answers;
    }
};

std::string randomBytes(size_t n) {
    // A fixed seed gives the same bytes in every run, so a failed comparison can be repeated.
    std::mt19937 generator(51);
    std::string bytes(n, '\0');
    for (auto& b : bytes)
        b = char(generator() & 0xff);
    return bytes;
}

} // namespace

// The steps run in order against one folder: 'new' has to create the file before 'replace' can
// overwrite it. The refused requests that follow must leave both the file and the folders as they
// were.
TEST(WebDAVTest, PutCreatesReplacesAndRefusesRanges) {
    DAVFixture dav;
    // The work file of a PUT a kill ended (this pid, another process's
    // token), and one of a PUT of this process still running.
    std::string running = platform::workFilePathBeside(dav.root + "/docs/big.bin", "put");
    // The last 33 characters of a work file's name are exchanged: 16 digits, a dash and 16 more
    // digits make 16 + 1 + 16 = 33. The part in front stays, so the two names differ in the token
    // alone. If the length of that ending changes, this number has to change with it.
    std::string ended =
        running.substr(0, running.size() - 33) + "0000000000000001-0123456789abcdef";
    // Both files exist before the first request, so the PUTs into /docs find them there.
    httptest::writeFile(running, "half");
    httptest::writeFile(ended, "half");
    auto answers = dav.run(R"PY(
ask('new', 'PUT', '/docs/new.txt', b'first')
ask('replace', 'PUT', '/docs/new.txt', b'second version')
ask('range', 'PUT', '/docs/new.txt', b'xx', {'Content-Range': 'bytes 0-1/14'})
ask('empty', 'PUT', '/docs/empty.txt', b'')
ask('nofolder', 'PUT', '/missing/x.txt', b'x')
ask('ontofolder', 'PUT', '/docs', b'x')
ask('outside', 'PUT', '/../outside.txt', b'x')
)PY");
    EXPECT_EQ(answers["new"], "201");
    EXPECT_EQ(answers["replace"], "200");
    // The range names bytes 0-1 of 14, and "second version" is 14 bytes long, so it fits the
    // stored file. It is refused all the same, since a part must not be taken for the whole
    // content.
    EXPECT_EQ(answers["range"], "400");
    EXPECT_EQ(answers["empty"], "201");
    EXPECT_EQ(answers["nofolder"], "403");
    EXPECT_EQ(answers["ontofolder"], "403");
    EXPECT_EQ(answers["outside"], "404");
    // Still the text of 'replace', which shows that the refused range wrote neither its two bytes
    // nor a shortened file.
    EXPECT_EQ(readFile(dav.root + "/docs/new.txt"), "second version");
    EXPECT_TRUE(std::filesystem::exists(dav.root + "/docs/empty.txt"));
    EXPECT_FALSE(std::filesystem::exists(dav.root + "/missing"));
    EXPECT_FALSE(std::filesystem::exists(testHome() + "/outside.txt"));
    // No work file is left beside the written ones; the ended PUT's is swept.
    EXPECT_FALSE(std::filesystem::exists(ended));
    // It carries the token of this running process, so the sweep must spare it. Removing it here
    // keeps it out of the count below.
    EXPECT_TRUE(std::filesystem::exists(running));
    std::filesystem::remove(running);
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dav.root + "/docs"))
        entries += e.is_regular_file();
    // The three are a.gpx from the fixture, new.txt and empty.txt. Any work file left behind would
    // raise the count.
    EXPECT_EQ(entries, 3u);
}

// Bodies above 1 MB go through a file of their own, fixed-length and
// chunked alike, and arrive byte for byte.
TEST(WebDAVTest, LargePutsArriveEqual) {
    DAVFixture dav;
    // The size is 2,097,169 bytes. In the chunked request that makes 32 full pieces of 65,536
    // bytes and a last one of 17, so a short final piece is covered too.
    std::string payload = randomBytes(2 * 1024 * 1024 + 17);
    httptest::writeFile(testHome() + "/payload.bin", payload);
    // The random bytes reach python through a file, since they could not stand in the program
    // text. shellQuoted supplies the quotes of a python string here, which works as long as the
    // path means the same under both quoting rules.
    auto answers = dav.run("data = open(" + shellQuoted(testHome() + "/payload.bin") +
                           ", 'rb').read()\n"
                           "ask('fixed', 'PUT', '/big.bin', data)\n"
                           "ask('chunked', 'PUT', '/docs/big-chunked.bin', data, chunked=True)\n"
                           "r, got = ask('get', 'GET', '/big.bin')\n"
                           "print('same', got == data)\n");
    EXPECT_EQ(answers["fixed"], "201");
    EXPECT_EQ(answers["chunked"], "201");
    EXPECT_EQ(answers["get"], "200");
    EXPECT_EQ(answers["same"], "True");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two megabytes of random bytes.
    EXPECT_TRUE(readFile(dav.root + "/big.bin") == payload);
    EXPECT_TRUE(readFile(dav.root + "/docs/big-chunked.bin") == payload);
    // The scratch bodies are gone once answered.
    std::string scratch = platform::paths::join(platform::paths::temporary(), "com.kesora.webdav");
    // Counts regular files at any depth. A scratch folder that does not exist counts as zero, and
    // empty folders may remain.
    size_t left = 0;
    if (std::filesystem::exists(scratch))
        for (auto it = std::filesystem::recursive_directory_iterator(scratch);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            left += it->is_regular_file();
    EXPECT_EQ(left, 0u);
}

TEST(WebDAVTest, PropfindListsOneLevelReadByXmlEtree) {
    DAVFixture dav;
    // The literal is split after \x9f because a hex escape takes every hex digit that follows, and
    // the "e" would become part of it. The name has a non-ASCII letter, blanks and an ampersand,
    // so it needs escaping both in the href and in the XML.
    httptest::writeFile(dav.root + "/Stra\xc3\x9f"
                                   "e & Co.kml",
                        "<kml/>");
    // A link out of the shared folder is not listed.
    std::filesystem::create_directories(testHome() + "/private");
    httptest::writeFile(testHome() + "/private/secret.txt", "secret");
    std::filesystem::create_symlink(testHome() + "/private", dav.root + "/escape");
    // Spaces in the href and the status are printed as underscores, because run() cuts each line
    // at its first space. A file's line holds its length, a folder's the word "folder", followed
    // by the two date checks and the status.
    auto answers = dav.run(R"PY(
import xml.etree.ElementTree as ET
from urllib.parse import unquote
r, body = ask('depth1', 'PROPFIND', '/', b'', {'Depth': '1'})
print('type', r.getheader('Content-Type'))
ns = {'D': 'DAV:'}
for resp in ET.fromstring(body).findall('D:response', ns):
    href = unquote(resp.find('D:href', ns).text)
    prop = resp.find('D:propstat/D:prop', ns)
    folder = prop.find('D:resourcetype/D:collection', ns) is not None
    length = prop.find('D:getcontentlength', ns)
    modified = prop.find('D:getlastmodified', ns).text
    created = prop.find('D:creationdate', ns).text
    status = resp.find('D:propstat/D:status', ns).text
    print('entry:' + href.replace(' ', '_'), 'folder' if folder else length.text,
          modified.endswith(' GMT'), created.endswith('+00:00'), status.replace(' ', '_'))
query = b'<?xml version="1.0"?><D:propfind xmlns:D="DAV:"><D:prop><D:getcontentlength/><D:displayname/></D:prop></D:propfind>'
r, body = ask('depth0', 'PROPFIND', '/docs/a.gpx', query, {'Depth': '0'})
resp = ET.fromstring(body).findall('D:response', ns)
print('asked', len(resp), [c.tag for c in resp[0].find('D:propstat/D:prop', ns)])
ask('infinity', 'PROPFIND', '/', b'', {'Depth': 'infinity'})
ask('nodepth', 'PROPFIND', '/')
ask('missing', 'PROPFIND', '/nothing', b'', {'Depth': '0'})
ask('badxml', 'PROPFIND', '/', b'<propfind', {'Depth': '0'})
)PY");
    EXPECT_EQ(answers["depth1"], "207");
    EXPECT_EQ(answers["type"], "application/xml; charset=\"utf-8\"");
    EXPECT_EQ(answers["entry:/"], "folder True True HTTP/1.1_200_OK");
    EXPECT_EQ(answers["entry:/docs/"], "folder True True HTTP/1.1_200_OK");
    // 7 is the length of "read me", and the 6 below that of "<kml/>".
    EXPECT_EQ(answers["entry:/readme.txt"], "7 True True HTTP/1.1_200_OK");
    EXPECT_EQ(answers["entry:/Stra\xc3\x9f"
                      "e_&_Co.kml"],
              "6 True True HTTP/1.1_200_OK");
    // count() looks a name up without adding it, as operator[] would. The link must be missing
    // because it leads outside, and a.gpx because Depth 1 stops at the direct children of the
    // root.
    EXPECT_EQ(answers.count("entry:/escape/"), 0u);
    EXPECT_EQ(answers.count("entry:/docs/a.gpx"), 0u);
    EXPECT_EQ(answers["depth0"], "207");
    // The query names getcontentlength and displayname, but only the first appears in the first
    // propstat. Depth 0 gives a single response, the file itself.
    EXPECT_EQ(answers["asked"], "1 ['{DAV:}getcontentlength']");
    EXPECT_EQ(answers["infinity"], "403");
    // A PROPFIND without a Depth header counts as one of infinite depth, so it gets the same
    // refusal as 'infinity'.
    EXPECT_EQ(answers["nodepth"], "403");
    EXPECT_EQ(answers["missing"], "404");
    EXPECT_EQ(answers["badxml"], "400");
}

// The steps build on each other. The refused move has to leave a.gpx for 'copy', the copy has to
// come before 'move_overwrite' takes a.gpx away, and 'delete' then removes /new together with the
// copy inside it.
TEST(WebDAVTest, FoldersMovesCopiesAndDeletes) {
    DAVFixture dav;
    httptest::writeFile(dav.root + "/docs/b.gpx", "<gpx>b</gpx>");
    // A link inside the shared folder that leads out of it is no target.
    std::string outside = testHome() + "/private";
    std::filesystem::create_directories(outside);
    std::filesystem::create_symlink(outside, dav.root + "/escape");
    auto answers = dav.run(R"PY(
ask('mkcol_missing', 'MKCOL', '/no/such/folder')
ask('mkcol', 'MKCOL', '/new')
ask('mkcol_again', 'MKCOL', '/new')
ask('move_no_overwrite', 'MOVE', '/docs/a.gpx', b'', {'Destination': 'http://127.0.0.1/docs/b.gpx', 'Overwrite': 'F'})
ask('copy', 'COPY', '/docs/a.gpx', b'', {'Destination': '/new/a%20copy.gpx'})
ask('move_overwrite', 'MOVE', '/docs/a.gpx', b'', {'Destination': 'http://h/docs/b.gpx', 'Overwrite': 'T'})
ask('move_outside', 'MOVE', '/readme.txt', b'', {'Destination': '/../readme.txt'})
ask('move_into_missing', 'MOVE', '/readme.txt', b'', {'Destination': '/gone/readme.txt'})
ask('move_no_destination', 'MOVE', '/readme.txt')
ask('move_through_link', 'MOVE', '/readme.txt', b'', {'Destination': '/escape/readme.txt'})
ask('copy_through_link', 'COPY', '/docs', b'', {'Destination': '/escape/docs'})
ask('put_through_link', 'PUT', '/escape/new.txt', b'x')
ask('mkcol_through_link', 'MKCOL', '/escape/sub')
ask('delete_link', 'DELETE', '/escape')
ask('move_into_itself', 'MOVE', '/docs', b'', {'Destination': '/docs/inner'})
ask('delete', 'DELETE', '/new')
ask('delete_again', 'DELETE', '/new')
ask('delete_root', 'DELETE', '/')
ask('get_dir', 'GET', '/docs/')
)PY");
    EXPECT_EQ(answers["mkcol_missing"], "409");
    EXPECT_EQ(answers["mkcol"], "200");
    EXPECT_EQ(answers["mkcol_again"], "405");
    EXPECT_EQ(answers["move_no_overwrite"], "412");
    EXPECT_EQ(answers["copy"], "200");
    // The Destination names the host "h", which is not the one the request was sent to. The move
    // still succeeds, so the path of that URL decides.
    EXPECT_EQ(answers["move_overwrite"], "200");
    // A destination outside the share gets the same 409 as one whose folder is missing.
    EXPECT_EQ(answers["move_outside"], "409");
    EXPECT_EQ(answers["move_into_missing"], "409");
    EXPECT_EQ(answers["move_no_destination"], "409");
    EXPECT_EQ(answers["move_into_itself"], "403");
    EXPECT_EQ(answers["move_through_link"], "409");
    EXPECT_EQ(answers["copy_through_link"], "409");
    EXPECT_EQ(answers["put_through_link"], "404");
    EXPECT_EQ(answers["mkcol_through_link"], "404");
    // DELETE on the link itself answers as if nothing were there. The link must stay, and its
    // target must not be touched.
    EXPECT_EQ(answers["delete_link"], "404");
    // Nothing may have passed through the link: neither the moved file, the copied folder, the PUT
    // nor the new folder.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(dav.root + "/escape"));
    EXPECT_EQ(answers["delete"], "200");
    // Deleting what is already gone answers 204, not an error.
    EXPECT_EQ(answers["delete_again"], "204");
    EXPECT_EQ(answers["delete_root"], "403");
    EXPECT_EQ(answers["get_dir"], "404");
    // The file held "<gpx>b</gpx>" before, so this is the content of a.gpx, brought by the move
    // with Overwrite: T.
    EXPECT_EQ(readFile(dav.root + "/docs/b.gpx"), "<gpx/>");
    EXPECT_FALSE(std::filesystem::exists(dav.root + "/docs/a.gpx"));
    EXPECT_FALSE(std::filesystem::exists(dav.root + "/new"));
    // Four refused moves named this file as their source, and none of them may have taken it away.
    EXPECT_EQ(readFile(dav.root + "/readme.txt"), "read me");
    EXPECT_TRUE(std::filesystem::exists(dav.root + "/docs"));
}

// The token from the first LOCK is kept in the python program for the UNLOCK further down, so that
// order must stay.
TEST(WebDAVTest, OptionsAndLocks) {
    DAVFixture dav;
    auto answers = dav.run(R"PY(
r, _ = ask('options', 'OPTIONS', '/')
print('dav', r.getheader('DAV'))
r, _ = ask('options_finder', 'OPTIONS', '/', b'', {'User-Agent': 'WebDAVFS/3.0.0 (03008000) Darwin/22.1.0'})
print('dav_finder', r.getheader('DAV'))
lock = b'<?xml version="1.0"?><D:lockinfo xmlns:D="DAV:"><D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner>me &amp; you</D:owner></D:lockinfo>'
r, body = ask('lock', 'LOCK', '/readme.txt', lock, {'Depth': '0', 'Timeout': 'Second-600'})
import xml.etree.ElementTree as ET
ns = {'D': 'DAV:'}
active = ET.fromstring(body).find('D:lockdiscovery/D:activelock', ns)
token = active.find('D:locktoken/D:href', ns).text
print('token', token.startswith('urn:uuid:') and r.getheader('Lock-Token') == '<' + token + '>')
print('owner', active.find('D:owner', ns).text, active.find('D:timeout', ns).text)
# A chunked body is kept in a file, its size unknown: read back when small.
r, body = ask('lock_chunked', 'LOCK', '/readme.txt', lock, {'Depth': '0'}, chunked=True)
print('chunked_owner', ET.fromstring(body).find('D:lockdiscovery/D:activelock/D:owner', ns).text)
ask('lock_chunked_huge', 'LOCK', '/readme.txt', lock + b' ' * 2000000, {'Depth': '0'}, chunked=True)
ask('lock_shared', 'LOCK', '/readme.txt', lock.replace(b'exclusive', b'shared'), {'Depth': '0'})
ask('lock_infinite', 'LOCK', '/readme.txt', lock, {'Depth': 'infinity'})
ask('unlock', 'UNLOCK', '/readme.txt', b'', {'Lock-Token': '<' + token + '>'})
ask('unlock_no_token', 'UNLOCK', '/readme.txt')
ask('unsupported', 'PATCH', '/readme.txt')
hostile = lock.replace(b'<D:lockinfo', b'<!DOCTYPE x [<!ENTITY e SYSTEM "file:///etc/passwd">]><D:lockinfo').replace(b'me &amp; you', b'&e;')
r, body = ask('lock_entity', 'LOCK', '/readme.txt', hostile, {'Depth': '0'})
print('entity_read', b'root:' in body)
)PY");
    EXPECT_EQ(answers["options"], "200");
    EXPECT_EQ(answers["dav"], "1");
    // The same request gets "1, 2" in place of "1" when its User-Agent starts with WebDAVFS, so
    // the announced classes depend on the client.
    EXPECT_EQ(answers["dav_finder"], "1, 2");
    EXPECT_EQ(answers["lock"], "200");
    EXPECT_EQ(answers["token"], "True");
    // The owner was sent as "me &amp; you". It has to be escaped again in the answer, or the
    // parser would fail or return another text. The timeout repeats the one asked for.
    EXPECT_EQ(answers["owner"], "me & you Second-600");
    EXPECT_EQ(answers["lock_chunked"], "200");
    EXPECT_EQ(answers["chunked_owner"], "me & you");
    // The two million blanks after the closing tag leave the XML well-formed, so the refusal comes
    // from the size alone.
    EXPECT_EQ(answers["lock_chunked_huge"], "413");
    EXPECT_EQ(answers["lock_shared"], "403");
    EXPECT_EQ(answers["lock_infinite"], "403");
    EXPECT_EQ(answers["unlock"], "200");
    EXPECT_EQ(answers["unlock_no_token"], "400");
    EXPECT_EQ(answers["unsupported"], "405");
    // External entities are never loaded.
    EXPECT_EQ(answers["lock_entity"], "200");
    // "root:" is how an entry of /etc/passwd begins, so finding it in the answer would mean that
    // the entity had been read.
    EXPECT_EQ(answers["entity_read"], "False");
}

TEST(WebDAVTest, DateTexts) {
    // 2001-09-09 01:46:40 UTC was a Sunday.
    EXPECT_EQ(DAVResponse::creationDateText(1e9), "2001-09-09T01:46:40+00:00");
    EXPECT_EQ(DAVResponse::lastModifiedText(1e9), "Sun, 9 Sep 2001 01:46:40 GMT");
    // Slashes stay as separators. Every other special byte is escaped on its own, so the two UTF-8
    // bytes of one letter give two escapes, and a percent sign becomes %25.
    EXPECT_EQ(DAVPaths::escapedHref("/a b/\xc3\x9f%.txt"), "/a%20b/%C3%9F%25.txt");
}

// A real WebDAV client driven through its standard input.
TEST(WebDAVTest, CadaverSession) {
    // Checked before the fixture is built, so a machine without the client skips the test without
    // starting a server.
    if (runCommand("command -v cadaver").status != 0)
        GTEST_SKIP() << "cadaver is missing (scripts/packages-test.txt)";
    DAVFixture dav;
    std::string local = testHome() + "/local";
    std::filesystem::create_directories(local);
    httptest::writeFile(local + "/up.gpx", "<gpx>uploaded</gpx>");
    // lcd sets the local folder that "put up.gpx" reads from, and "cd .." returns to the root so
    // that the later paths resolve. readme.txt is moved into docs and deleted there, which is why
    // both of its places are checked as empty below.
    std::string commands = "lcd " + local +
                           "\nmkcol tracks\ncd tracks\nput up.gpx\nls\n"
                           "cd ..\nmove readme.txt docs/readme.txt\nget docs/a.gpx got.gpx\n"
                           "delete docs/readme.txt\nquit\n";
    httptest::writeFile(testHome() + "/commands", commands);
    // The session starts in the local folder. timeout ends a client that hangs after 60 seconds
    // with a non-zero status, so the status check below fails and the test does not wait forever.
    auto result = runCommand("cd " + shellQuoted(local) + " && timeout 60 cadaver " +
                             shellQuoted(dav.server->url("/")) + " < " +
                             shellQuoted(testHome() + "/commands"));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("up.gpx"), std::string::npos) << result.output;
    EXPECT_EQ(readFile(dav.root + "/tracks/up.gpx"), "<gpx>uploaded</gpx>");
    EXPECT_EQ(readFile(local + "/got.gpx"), "<gpx/>");
    EXPECT_FALSE(std::filesystem::exists(dav.root + "/readme.txt"));
    EXPECT_FALSE(std::filesystem::exists(dav.root + "/docs/readme.txt"));
}
