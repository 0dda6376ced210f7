// The base map of a fresh home in the running program's main window. The
// settings of a new installation ask for the satellite type, which the
// bundle's base maps do not have: the road map of the bundle is drawn (its
// URL template pointed at a loopback tile server) and the layer menu names
// it. With nothing answering where the template points, or nothing but
// errors or pages that are no pictures, one small notice on the map says
// that its tiles cannot be loaded.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/net/LocalHTTPServer.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostPixel;
using tervio::test::hostPixelAt;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::HTTPAnswer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;
using tervio::test::runCommand;
using tervio::test::shellQuoted;
using tervio::test::testHome;

namespace {

constexpr double kMbmSeconds = 60;
// How long the main window may take to ask for its first base-map tile.
constexpr double kMbmFirstTileSeconds = 30;

struct MbmColour {
    int r, g, b;
};
// Far from the map's grey background, the world layer's blue and the
// controls' whites and greys.
constexpr MbmColour kMbmTileColour{200, 120, 30};

bool mbmIsTileColour(const HostPixel& p) {
    return std::abs(p.r - kMbmTileColour.r) <= 6 && std::abs(p.g - kMbmTileColour.g) <= 6 &&
           std::abs(p.b - kMbmTileColour.b) <= 6;
}

// A 256-pixel PNG tile of the one colour, written by python's zlib.
std::string mbmTile() {
    const std::string path = testHome() + "/basemap-tile.png";
    const std::string script = KSFormat(
        "import struct, zlib, sys\n"
        "w = h = 256\n"
        "row = b'\\x00' + bytes([%d, %d, %d]) * w\n"
        "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + "
        "struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
        "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, "
        "0, 0)) + chunk(b'IDAT', zlib.compress(row * h)) + chunk(b'IEND', b'')\n"
        "open(sys.argv[1], 'wb').write(png)\n",
        kMbmTileColour.r, kMbmTileColour.g, kMbmTileColour.b);
    EXPECT_EQ(runCommand("python3 -c " + shellQuoted(script) + " " + shellQuoted(path)).status, 0);
    return tervio::test::readFile(path);
}

// The template standing in for the bundle's road map in the programs this
// test starts (the test programs' own value, empty, leaves it out); the
// old value is put back at the end.
class MbmDefaultBaseMap {
public:
    explicit MbmDefaultBaseMap(const std::string& url) {
        if (const char* old = std::getenv(kName))
            old_ = old;
        setenv(kName, url.c_str(), 1);
    }
    ~MbmDefaultBaseMap() {
        if (old_)
            setenv(kName, old_->c_str(), 1);
        else
            unsetenv(kName);
    }
    MbmDefaultBaseMap(const MbmDefaultBaseMap&) = delete;
    MbmDefaultBaseMap& operator=(const MbmDefaultBaseMap&) = delete;

private:
    static constexpr const char* kName = "TERVIO_DEFAULT_BASEMAP_URL";
    std::optional<std::string> old_;
};

// A loopback port nothing answers on: bound and never listening, so a
// connection is refused at once, and no other program takes the port while
// the object lives.
class MbmDeadPort {
public:
    MbmDeadPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~MbmDeadPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MbmDeadPort(const MbmDeadPort&) = delete;
    MbmDeadPort& operator=(const MbmDeadPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::string mbmLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The dump lines of views showing `text` exactly, and not hidden.
int mbmShownViewsWithText(const std::string& dump, const std::string& text) {
    int count = 0;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
        if (line.find("text=\"" + text + "\"") != std::string::npos &&
            line.find(" hidden") == std::string::npos)
            ++count;
    return count;
}

// The middle of the first view whose dump line holds `text`.
std::optional<std::pair<int, int>> mbmMiddleOf(const std::string& dump, const std::string& text) {
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find(text) != std::string::npos)
            return std::make_pair(int(v.x + v.width / 2), int(v.y + v.height / 2));
    return std::nullopt;
}

class MainWindowBaseMap : public tervio::test::MainWindowTest {
protected:
    // Clicks the view whose dump line holds `text` until `done` holds: a
    // window still starting up may miss a click.
    bool clickUntil(HostProgram& program, const std::string& window, const std::string& text,
                    const std::function<bool()>& done) {
        return hostWaitUntil(
            [&] {
                if (done())
                    return true;
                auto at = mbmMiddleOf(program.dump(), text);
                if (!at)
                    return false;
                display_->run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1",
                                       window, at->first, at->second));
                return hostWaitUntil(done, 3);
            },
            kMbmSeconds);
    }
};

// A new home: the main window asks the road map's server for tiles within
// its bound and draws them, credits them as the bundle does, and its layer
// menu names the road map as the base map.
TEST_F(MainWindowBaseMap, AFreshHomeDrawsTheRoadMapFromItsTileServer) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string tile = mbmTile();
    LocalHTTPServer server([&](const HTTPRequest& request) {
        HTTPAnswer answer;
        int z = 0, x = 0, y = 0;
        if (std::sscanf(request.path.c_str(), "/road/%d/%d/%d.png", &z, &x, &y) != 3) {
            answer.status = 404;
            return answer;
        }
        answer.headers = {{"Content-Type", "image/png"}};
        answer.body = tile;
        return answer;
    });
    MbmDefaultBaseMap road(server.url("/road/{z}/{x}/{y}.png"));
    HostProgram program(HostProgramKind::Program, display_, {});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMbmSeconds);
    ASSERT_TRUE(window) << program.output();

    EXPECT_TRUE(hostWaitUntil([&] { return !server.requests().empty(); }, kMbmFirstTileSeconds))
        << program.dump() << program.output();
    // The middle of the map below the header shows the tiles' colour.
    auto middle = display_->pointerAt(*window, 195, 440);
    ASSERT_TRUE(middle);
    std::string shot;
    EXPECT_TRUE(hostWaitUntil(
        [&] {
            shot = display_->screenshot("main-window-fresh-home-road-map");
            return mbmIsTileColour(hostPixelAt(shot, middle->first, middle->second));
        },
        kMbmSeconds))
        << shot << "\n"
        << program.dump();
    // The bundle's credit line for the road map, and no notice.
    const std::string dump = program.dump();
    EXPECT_EQ(mbmShownViewsWithText(dump, "© OpenStreetMap contributors"), 1) << dump;
    EXPECT_EQ(mbmShownViewsWithText(dump, mbmLocalized("OnMap_BaseMap_Tiles_Unreachable_MSG")), 0)
        << dump;

    // The layer menu: the base-map row reads the road map.
    const std::string baseMapRow = "text=\"" + mbmLocalized("Tool_Menu_TT_SystemMapLayer") + "\"";
    ASSERT_TRUE(clickUntil(program, *window, "text=\"id=5 mode=", [&] {
        return program.dump().find(baseMapRow) != std::string::npos;
    })) << program.dump();
    const std::string menu = program.dump();
    const std::string afterRow = menu.substr(menu.find(baseMapRow));
    const std::string roadMap = "text=\"" + mbmLocalized("Layers_iOS_RoadMap") + "\"";
    const size_t nextLine = afterRow.find('\n');
    const size_t subtitle = afterRow.find("text=\"", nextLine);
    ASSERT_NE(subtitle, std::string::npos) << menu;
    EXPECT_EQ(afterRow.compare(subtitle, roadMap.size(), roadMap), 0) << afterRow;
    EXPECT_EQ(menu.find("text=\"" + mbmLocalized("Layers_iOS_SatelliteMap") + "\""),
              std::string::npos)
        << menu;
    display_->screenshot("main-window-fresh-home-layer-menu");

    // Only tiles of the road map's template were asked for.
    for (const HTTPRequest& request : server.requests())
        EXPECT_EQ(request.path.rfind("/road/", 0), 0u) << request.path;
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMbmSeconds), 0) << program.output();
}

// Nothing answers where the road map's template points: one small notice
// says so, and stays the only one while the map is moved to places whose
// tiles fail as well; no alert pops up.
TEST_F(MainWindowBaseMap, WithoutATileServerOneNoticeSaysSo) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    MbmDeadPort dead;
    ASSERT_GT(dead.port(), 0);
    MbmDefaultBaseMap road(KSFormat("http://127.0.0.1:%d/{z}/{x}/{y}.png", dead.port()));
    HostProgram program(HostProgramKind::Program, display_, {});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMbmSeconds);
    ASSERT_TRUE(window) << program.output();

    const std::string notice = mbmLocalized("OnMap_BaseMap_Tiles_Unreachable_MSG");
    ASSERT_FALSE(notice.empty());
    ASSERT_TRUE(hostWaitUntil([&] { return mbmShownViewsWithText(program.dump(), notice) > 0; },
                              kMbmSeconds))
        << program.dump() << program.output();
    EXPECT_EQ(mbmShownViewsWithText(program.dump(), notice), 1) << program.dump();

    // The map dragged about and zoomed in: more tiles are asked for, and
    // fail, while the one notice stays.
    auto from = display_->pointerAt(*window, 195, 420);
    ASSERT_TRUE(from);
    for (int step = 0; step < 3; ++step) {
        display_->run(
            KSFormat("xdotool mousemove --window %@ --sync 195 420 mousedown 1", *window));
        for (int i = 1; i <= 8; ++i)
            display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d", *window,
                                   195 - 15 * i, 420 - 10 * i));
        display_->run("xdotool mouseup 1");
        display_->run(KSFormat("xdotool mousemove --window %@ 195 420 click 4 click 4", *window));
    }
    // Failed fetches are settled within a few seconds (the connection is
    // refused): waited for, then counted.
    hostWaitUntil([] { return false; }, 5);
    const std::string dump = program.dump();
    EXPECT_EQ(mbmShownViewsWithText(dump, notice), 1) << dump;
    EXPECT_EQ(dump.find("KSPopAlertController"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("KSPopAlertView"), std::string::npos) << dump;
    // The notice sits in the upper part of the map, clear of the on-map
    // buttons along the bottom: its pixels are the notice's white.
    std::optional<tervio::test::DumpView> view;
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find("text=\"" + notice + "\"") != std::string::npos)
            view = v;
    ASSERT_TRUE(view) << dump;
    EXPECT_LT(view->y + view->height, 200) << dump;
    // Inside the notice's left margin, beside its text, once the dragged
    // and zoomed map stands still.
    auto screen = display_->pointerAt(*window, int(view->x + 3), int(view->y + view->height / 2));
    ASSERT_TRUE(screen);
    const auto shot =
        tervio::test::stillScreenshot(*display_, program, "main-window-no-tile-server-notice");
    ASSERT_TRUE(shot) << program.dump();
    const HostPixel p = hostPixelAt(*shot, screen->first, screen->second);
    EXPECT_TRUE(p.r > 235 && p.g > 235 && p.b > 235) << p.r << "," << p.g << "," << p.b;

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMbmSeconds), 0) << program.output();
}

// The road map's server answers 403 to every tile, or 200 with a sign-in
// page (the network of a hotel or a train answers every address so): the
// same one notice as for a server that cannot be reached. Once it serves
// tiles again on the same port, the map dragged a little (no zoom) asks for
// them again and draws them, and the notice goes.
TEST_F(MainWindowBaseMap, AServerAnsweringWithoutTilesGivesTheNoticeUntilItServesAgain) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string tile = mbmTile();
    struct Case {
        const char* name;
        int status;
        const char* contentType;
        const char* body;
    };
    const Case cases[] = {
        {"forbidden", 403, "text/plain", "Forbidden"},
        {"sign-in-page", 200, "text/html; charset=utf-8",
         "<!DOCTYPE html><html><head><title>Welcome aboard</title></head><body>"
         "<form method=\"post\" action=\"/login\">Accept the terms to go online "
         "<button>Connect</button></form></body></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> serving{false};
        LocalHTTPServer server([&](const HTTPRequest&) {
            HTTPAnswer answer;
            if (!serving.load()) {
                answer.status = c.status;
                answer.headers = {{"Content-Type", c.contentType}};
                answer.body = c.body;
                return answer;
            }
            answer.headers = {{"Content-Type", "image/png"}};
            answer.body = tile;
            return answer;
        });
        MbmDefaultBaseMap road(server.url("/road/{z}/{x}/{y}.png"));
        HostProgram program(HostProgramKind::Program, display_, {});
        ASSERT_TRUE(program.started());
        auto window = display_->waitForWindow("Tervio", kMbmSeconds);
        ASSERT_TRUE(window) << program.output();

        const std::string notice = mbmLocalized("OnMap_BaseMap_Tiles_Unreachable_MSG");
        ASSERT_TRUE(hostWaitUntil([&] { return mbmShownViewsWithText(program.dump(), notice) > 0; },
                                  kMbmSeconds))
            << program.dump() << program.output();
        EXPECT_FALSE(server.requests().empty());
        const std::string dump = program.dump();
        EXPECT_EQ(mbmShownViewsWithText(dump, notice), 1) << dump;
        EXPECT_EQ(dump.find("KSPopAlertView"), std::string::npos);
        // As a person sees it: the notice's white box where the dump puts it.
        std::optional<tervio::test::DumpView> view;
        for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump))
            if (v.line.find("text=\"" + notice + "\"") != std::string::npos)
                view = v;
        ASSERT_TRUE(view) << dump;
        auto margin =
            display_->pointerAt(*window, int(view->x + 3), int(view->y + view->height / 2));
        ASSERT_TRUE(margin);
        const auto noticeShot = tervio::test::stillScreenshot(
            *display_, program, std::string("main-window-") + c.name + "-tiles-notice");
        ASSERT_TRUE(noticeShot) << program.dump();
        const HostPixel p = hostPixelAt(*noticeShot, margin->first, margin->second);
        EXPECT_TRUE(p.r > 235 && p.g > 235 && p.b > 235) << p.r << "," << p.g << "," << p.b;

        serving = true;
        const size_t asked = server.requests().size();
        auto middle = display_->pointerAt(*window, 195, 440);
        ASSERT_TRUE(middle);
        std::string shot;
        EXPECT_TRUE(hostWaitUntil(
            [&] {
                // A short drag, as the map is nudged.
                display_->run(
                    KSFormat("xdotool mousemove --window %@ --sync 195 420 mousedown 1", *window));
                for (int i = 1; i <= 4; ++i)
                    display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d", *window,
                                           195 + 5 * i, 420 + 4 * i));
                display_->run("xdotool mouseup 1");
                if (!hostWaitUntil([&] { return server.requests().size() > asked; }, 5))
                    return false;
                shot = display_->screenshot(std::string("main-window-") + c.name +
                                            "-tiles-served-again");
                return mbmIsTileColour(hostPixelAt(shot, middle->first, middle->second));
            },
            kMbmSeconds))
            << shot << "\n"
            << program.dump();
        EXPECT_TRUE(hostWaitUntil(
            [&] { return mbmShownViewsWithText(program.dump(), notice) == 0; }, kMbmSeconds))
            << program.dump();
        program.sendSignal(SIGTERM);
        EXPECT_EQ(program.waitForExit(kMbmSeconds), 0) << program.output();
    }
}

} // namespace

#endif
