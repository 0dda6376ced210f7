// A GDB file made by gpsbabel, imported the way a new user imports it: the
// import driver with the headless host, "Yes" to the icon download, and the
// marker server pointed at a web server on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>

#include "GarminTestSupport.h"
#include "foundation/net/LocalHTTPServer.h"
#include "io/importdriver/ImportDriverSupport.h"
#include "store/settings/TRAppInfo.h"

using namespace tervio::test;

namespace {

// A real 2x2 PNG, written by python's zlib and struct.
std::string garminServedPNG() {
    std::string path = testHome() + "/marker.png";
    // Each of the two rows is a filter byte 0 followed by two RGB pixels, so the raw data is 2 *
    // (1 + 6) = 14 bytes before compression. The script takes all of stdin as the output path, so
    // the path is passed without a newline.
    runPython("import struct, zlib, sys\n"
              "def chunk(t, d):\n"
              "    c = struct.pack('>I', len(d)) + t + d\n"
              "    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
              "raw = b''.join(b'\\x00' + b'\\x00\\x80\\xff' * 2 for _ in range(2))\n"
              "png = (b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, "
              "2, 0, 0, 0))\n"
              "       + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))\n"
              "open(sys.stdin.read(), 'wb').write(png)\n",
              path);
    return readFile(path);
}

// Runs the import driver against a local web server that plays the marker server. The fixture owns
// the served bytes, so a test can compare them with what the store kept.
class GarminEndToEnd : public ImportDriverTest {
protected:
    void SetUp() override {
        ImportDriverTest::SetUp();
        png_ = garminServedPNG();
        // A PNG signature alone is 8 bytes, so this stops the test when the script wrote nothing
        // useful.
        ASSERT_GT(png_.size(), 8u);
        // The handler reads png_ through `this` on each request, so png_ is filled before the
        // server starts and must stay unchanged while it runs.
        server_ = std::make_unique<LocalHTTPServer>([this](const HTTPRequest& request) {
            HTTPAnswer answer;
            // rfind with start position 0 can match only at index 0, which makes this a prefix
            // test. Other paths get 404.
            if (request.path.rfind("/apps/tervio/marker/garmin/", 0) == 0) {
                answer.headers = {{"Content-Type", "image/png"}};
                answer.body = png_;
            } else {
                answer.status = 404;
            }
            return answer;
        });
        TRSetServerBaseURLForTesting(server_->url(""));
    }
    void TearDown() override {
        // The override goes first, so the base URL no longer names the server when that is
        // destroyed.
        TRSetServerBaseURLForTesting(std::nullopt);
        server_.reset();
        ImportDriverTest::TearDown();
    }

    // Answers 0 when no item has the name, which is why the test rules out 0 before it compares
    // icons.
    uint64_t iconOfItemNamed(const std::string& name) {
        return db()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT icon_id FROM t_item WHERE name = ?", name);
    }

    std::string png_;
    std::unique_ptr<LocalHTTPServer> server_;
};

} // namespace

TEST_F(GarminEndToEnd, AirportsShowTheServedMarkerAfterYes) {
    std::string path = garminMakeGDB(garminSourceGPX(), 3, "Airports.gdb");
    // Set before the import runs, because the question comes up while it is running.
    presenter_->setAnswer(localized("Yes"));
    runImport(path);

    std::vector<DriverEvent> got = events();
    ASSERT_FALSE(got.empty());
    ASSERT_EQ(got[0].kind, DriverEvent::Completion);
    EXPECT_FALSE(got[0].error) << got[0].error.description();
    ASSERT_TRUE(got[0].rootItems);
    ASSERT_EQ(got[0].rootItems->size(), 1u);
    EXPECT_EQ(got[0].rootItems->front()->title(), "Airports");

    // The name mixes Latin and Cyrillic letters. If its text were stored wrongly, the lookup would
    // find no item and answer 0.
    uint64_t gate = iconOfItemNamed("Ärger Стол");
    uint64_t munich = iconOfItemNamed("Munich");
    ASSERT_NE(gate, 0u);
    EXPECT_EQ(gate, munich) << "one icon for the shared symbol";
    ASSERT_TRUE(folder().existImageOfID(gate));
    // Compares every byte of the stored image with the served one; the next lines also load it
    // through the store.
    EXPECT_EQ(readFile(folder().imageFilePathOfID(gate)), png_);
    auto picture = dao()->imageFromFileWithID(gate);
    ASSERT_TRUE(picture);

    std::vector<std::string> paths;
    for (const HTTPRequest& request : server_->requests())
        paths.push_back(request.path);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/apps/tervio/marker/garmin/107.png"), 1)
        << "each symbol is fetched once";
    EXPECT_EQ(host_->busyScreenCount(), 0);
}
