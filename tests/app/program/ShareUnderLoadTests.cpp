// The item share as several browsers use it at once: some export folders
// and download the files while others read category lists, icons, map
// answers and media. Every answer reads the one store, and each must hold
// its lock; the sanitized program must neither crash nor report.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/program/HeadlessProgram.h"
#include "support/TestHome.h"

namespace {

using namespace tervio::test;
namespace fs = std::filesystem;

constexpr double kLoadStartSeconds = 120;
constexpr double kLoadStopSeconds = 30;

// How long the browsers keep at it: a few seconds in the suite; set
// TERVIO_SHARE_LOAD_SECONDS for a longer run by hand.
int loadSeconds() {
    const char* text = std::getenv("TERVIO_SHARE_LOAD_SECONDS");
    int seconds = text ? std::atoi(text) : 0;
    return seconds > 0 ? seconds : 4;
}

// Four folders of placemarks, each with a style of its own.
void writeFoldersKML(const std::string& path) {
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>load</name>\n";
    for (int folder = 1; folder <= 4; ++folder) {
        out << "<Folder><name>Area " << folder << "</name>\n";
        for (int n = 1; n <= 150; ++n)
            out << "<Placemark><name>Point " << folder << "-" << n
                << "</name><description>Stop " << n << " of area " << folder
                << "</description><Point><coordinates>" << 13 + folder * 0.1 + n * 0.001 << ","
                << 52 + n * 0.001 << ",0</coordinates></Point></Placemark>\n";
        out << "</Folder>\n";
    }
    out << "</Document></kml>\n";
}

// Uploads the KML as the page does, follows the import, then runs the
// browsers for the given seconds: exporters each export a folder of their
// own (GeoJSON or KML) through /export, follow the progress and download
// the file; readers ask for category lists, list and map icons, map
// answers and media. Prints one line per unexpected answer, then the count
// of answers per route.
constexpr const char* kLoadScript = R"(import http.client, json, sqlite3, sys, threading, time
import urllib.parse, xml.etree.ElementTree as ET
url, kml, db, seconds = sys.stdin.read().split('\n')
parts = urllib.parse.urlsplit(url)
def request(method, path, body=None, headers={}):
    c = http.client.HTTPConnection(parts.hostname, parts.port, timeout=120)
    try:
        c.request(method, path, body, headers)
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()
def form(path, fields):
    return request('POST', path, urllib.parse.urlencode(fields),
                   {'Content-Type': 'application/x-www-form-urlencoded'})
def follow(kind):
    deadline = time.monotonic() + 120
    while True:
        status, data = form('/json', {'operation': 'progress', 'type': kind})
        answer = json.loads(data) if status == 200 else {}
        if status != 200 or answer.get('status') != 1 or time.monotonic() > deadline:
            return status, answer
        time.sleep(0.02)
boundary = 'tervio-load-boundary'
body = ('--%s\r\nContent-Disposition: form-data; name="qqfile"; filename="load.kml"\r\n'
        'Content-Type: application/vnd.google-earth.kml+xml\r\n\r\n' % boundary).encode()
body += open(kml, 'rb').read() + ('\r\n--%s--\r\n' % boundary).encode()
request('POST', '/upload?category_id=1', body,
        {'Content-Type': 'multipart/form-data; boundary=' + boundary})
print('import', json.dumps(follow('upload')[1]))
store = sqlite3.connect(db)
folders = [r[0] for r in store.execute(
    "SELECT id FROM t_item WHERE type = 1 AND name LIKE 'Area %' ORDER BY name")]
places = [r[0] for r in store.execute("SELECT id FROM t_item WHERE type = 2 LIMIT 40")]
images = [r[0] for r in store.execute("SELECT id FROM t_image LIMIT 10")] or [1]
store.close()
print('folders', len(folders), 'places', len(places))
lock = threading.Lock()
counts = {}
unexpected = []
def note(route, status, allowed=(200,)):
    with lock:
        counts[route] = counts.get(route, 0) + 1
        if status not in allowed:
            unexpected.append('%s %s' % (route, status))
end = time.monotonic() + float(seconds)
def exporter(folder, kind):
    while time.monotonic() < end:
        status, data = form('/export', {'id': folder, 'type': kind})
        # 406: another browser's action holds the share's action slot.
        note('export', status, (200, 406))
        if status != 200 or not json.loads(data).get('exportStarted'):
            time.sleep(0.05)
            continue
        status, answer = follow('export')
        note('progress', status)
        if answer.get('status') != 2:
            continue
        status, data = request('GET', '/download.get?id=%d&type=%s' % (folder, kind))
        # 404: another browser's export took the slot before this download;
        # what the slot keeps for a page is not asked here, only that the
        # share answers.
        note('download', status, (200, 404))
        if status == 200:
            if kind == 'geojson':
                json.loads(data)['features']
            else:
                ET.fromstring(data)
            note('downloaded', status)
def reader(n):
    i = 0
    while time.monotonic() < end:
        i += 1
        folder = folders[(n + i) % len(folders)]
        place = places[(n + i) % len(places)]
        status, data = form('/json', {'operation': 'category', 'id': folder})
        note('category', status)
        json.loads(data)
        note('listicon', request('GET', '/listicon.get?id=%d' % place)[0])
        note('mapicon', request('GET', '/mapicon.get?id=%d' % place)[0])
        note('mapjson', form('/json', {'operation': 'mapjson', 'ids': ','.join(
            str(p) for p in places[:20]), 'ctype': '0'})[0])
        note('media', request('GET', '/media.get?imageid=%d&st=tb' % images[i % len(images)])[0])
        note('search', form('/json', {'operation': 'search', 'keywords': 'Point'})[0])
threads = [threading.Thread(target=exporter, args=(folders[k], ('geojson', 'kml')[k % 2]))
           for k in range(4)]
threads += [threading.Thread(target=reader, args=(k,)) for k in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for line in unexpected[:20]:
    print('unexpected', line)
for route in sorted(counts):
    print(route, counts[route])
)";

// The numbers of answers per route the script printed.
std::map<std::string, int> routeCounts(const std::string& output) {
    std::map<std::string, int> counts;
    std::istringstream lines(output);
    std::string route;
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        if (words >> route >> count && words.eof())
            counts[route] = count;
    }
    return counts;
}

TEST(ShareUnderLoad, BrowsersExportingAndReadingAtOnceGetWholeAnswers) {
    std::string home = testHome() + "/load";
    std::string kml = testHome() + "/load.kml";
    writeFoldersKML(kml);
    HeadlessProgram program(home, {"--port", "0", "--file-port", "0"});
    ASSERT_TRUE(program.readShareURLs(kLoadStartSeconds)) << program.standardError();
    std::string output =
        runPython(kLoadScript, program.itemURL() + "\n" + kml + "\n" +
                                   headlessDatabasePath(home) + "\n" +
                                   std::to_string(loadSeconds()));
    EXPECT_NE(std::string::npos, output.find("import {\"status\": 2, \"progress\": 1.0}\n"))
        << output;
    EXPECT_NE(std::string::npos, output.find("folders 4 places 40\n")) << output;
    EXPECT_EQ(std::string::npos, output.find("unexpected")) << output;
    EXPECT_EQ(std::string::npos, output.find("Traceback")) << output;
    // Every route was asked, and exports went all the way to their files.
    std::map<std::string, int> counts = routeCounts(output);
    for (const char* route : {"export", "progress", "downloaded", "category", "listicon",
                              "mapicon", "mapjson", "media", "search"})
        EXPECT_GT(counts[route], 0) << route << "\n" << output;

    // Still serving, then a clean stop: nothing reported on the way.
    EXPECT_FALSE(program.waitForExit(0).has_value()) << program.standardError();
    EXPECT_EQ(200, headlessStatusOfGet(program.itemURL()));
    program.sendSignal(SIGTERM);
    EXPECT_EQ(0, program.waitForExit(kLoadStopSeconds)) << program.standardError();
    const std::string errors = program.standardError();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error",
                               "does not hold its owner's lock"})
        EXPECT_EQ(std::string::npos, errors.find(report)) << report << "\n" << errors;
}

} // namespace
