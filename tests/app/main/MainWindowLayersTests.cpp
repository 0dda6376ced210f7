// The layers screen opened from the main screen of the running program and
// a layer dragged above another, with the desktop's pointer: two tile
// layers of different colours from a loopback server overlap in the middle
// of the world, and the dragged layer's tiles are drawn there from then on.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "foundation/net/LocalHTTPServer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostDisplay;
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

constexpr double kMwlSeconds = 60;

struct MwlColour {
    int r, g, b;
};
constexpr MwlColour kMwlRed{220, 30, 30};
constexpr MwlColour kMwlBlue{30, 60, 220};

// The layers are drawn a little see-through over the grey map: told apart
// by which channel leads.
bool mwlIs(const HostPixel& p, MwlColour c) {
    if (c.r > c.b)
        return p.r > p.b + 60 && p.r > p.g + 60;
    return p.b > p.r + 60 && p.b > p.g + 60;
}

// A 256-pixel tile of one colour, written by python's zlib.
std::string mwlTile(MwlColour c) {
    const std::string path = testHome() + KSFormat("/tile-%d-%d-%d.png", c.r, c.g, c.b);
    const std::string script = KSFormat(
        "import struct, zlib, sys\n"
        "w = h = 256\n"
        "row = b'\\x00' + bytes([%d, %d, %d]) * w\n"
        "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + "
        "struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
        "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, "
        "0, 0)) + chunk(b'IDAT', zlib.compress(row * h)) + chunk(b'IEND', b'')\n"
        "open(sys.argv[1], 'wb').write(png)\n",
        c.r, c.g, c.b);
    EXPECT_EQ(runCommand("python3 -c " + shellQuoted(script) + " " + shellQuoted(path)).status, 0);
    return tervio::test::readFile(path);
}

// "/<layer>/<z>/<x>/<y>.png": the red layer covers the world west of 45
// degrees east, the blue one east of 45 degrees west; both the middle.
HTTPAnswer mwlAnswer(const HTTPRequest& request, const std::string& red, const std::string& blue) {
    char layer[16] = {0};
    int z = 0, x = 0, y = 0;
    HTTPAnswer answer;
    answer.status = 404;
    if (std::sscanf(request.path.c_str(), "/%15[a-z]/%d/%d/%d.png", layer, &z, &x, &y) != 4)
        return answer;
    answer.status = 200;
    const double n = double(1 << z);
    const double west = x * 360.0 / n - 180, east = (x + 1) * 360.0 / n - 180;
    answer.headers = {{"Content-Type", "image/png"}};
    if (std::string(layer) == "red" && west < 45)
        answer.body = red;
    else if (std::string(layer) == "blue" && east > -45)
        answer.body = blue;
    else
        answer.status = 404;
    return answer;
}

// A home whose store holds the two layers: blue above red.
void mwlMakeStoreForHome(const std::string& home, const LocalHTTPServer& server) {
    std::string message;
    ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
    TRHeadlessService service;
    ASSERT_TRUE(service.openStore({}, &message)) << message;
    struct Layer {
        const char* title;
        const char* path;
        int32_t zOrder;
    };
    for (const Layer& l : {Layer{"Blue layer", "/blue", 2}, Layer{"Red layer", "/red", 1}}) {
        auto layer = std::make_shared<TRUserOnlineTiledMap>();
        layer->setTitle(std::string(l.title));
        layer->setUrl(server.url(std::string(l.path) + "/{z}/{x}/{y}.png"));
        layer->setTiledMapType(TRTiledMapTypeOnlineURL);
        layer->setShowOnMap(true);
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
                   dao.updateTileMapZOrderOfItemID(l.zOrder, layer->itemID());
        }));
    }
    ASSERT_TRUE(service.stop(10));
    tervio::test::copyTestLibraryTo(home);
}

// The middle of the first view whose line holds `text` (after the first
// one holding `after`, when given).
std::optional<std::pair<int, int>> mwlMiddleOf(const std::string& dump, const std::string& text,
                                               const std::string& after = "") {
    bool passed = after.empty();
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump)) {
        if (!passed) {
            passed = v.line.find(after) != std::string::npos;
            continue;
        }
        if (v.line.find(text) != std::string::npos)
            return std::make_pair(int(v.x + v.width / 2), int(v.y + v.height / 2));
    }
    return std::nullopt;
}

// A shadow menu drawn part-transparent is still fading in or out.
bool mwlMenuIsFading(const std::string& dump) {
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);)
        if (line.find("TRShadowMenu (") != std::string::npos &&
            line.find(" alpha=") != std::string::npos)
            return true;
    return false;
}

std::string mwlLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class MainWindowLayers : public tervio::test::MainWindowTest {
protected:
    // Clicks the view holding `text` (after the one holding `after`) until
    // `done` holds: a menu or panel still popping in takes no click yet, so
    // a click that changed nothing within a few seconds is made again.
    void clickUntil(HostProgram& program, const std::string& window, const std::string& text,
                    const std::string& after, const std::function<bool()>& done) {
        bool reached = hostWaitUntil(
            [&] {
                if (done())
                    return true;
                // A menu still fading in or out takes no click yet.
                const std::string dump = program.dump();
                auto at = mwlMiddleOf(dump, text, after);
                if (!at || mwlMenuIsFading(dump))
                    return false;
                // No wait for a motion: the pointer may stand there already.
                display_->run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1",
                                       window, at->first, at->second));
                return hostWaitUntil(done, 3);
            },
            kMwlSeconds);
        ASSERT_TRUE(reached) << text << "\n" << program.dump();
    }
    bool dumpHas(HostProgram& program, const std::string& text) {
        return program.dump().find(text) != std::string::npos;
    }
};

// The toolbox's layers entry opens the screen; the red layer's grip
// dragged above the blue row stores the new order; the map of the next
// start draws red in the middle of the world, where both layers have tiles.
TEST_F(MainWindowLayers, ALayerDraggedAboveAnotherIsDrawnAboveIt) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string red = mwlTile(kMwlRed), blue = mwlTile(kMwlBlue);
    LocalHTTPServer server([&](const HTTPRequest& r) { return mwlAnswer(r, red, blue); });
    const std::string home = HostProgram::homeOfNextProgram();
    ASSERT_NO_FATAL_FAILURE(mwlMakeStoreForHome(home, server));
    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwlSeconds);
    ASSERT_TRUE(window) << program.output();

    // The middle of the map below the header: blue, the upper layer.
    auto middle = display_->pointerAt(*window, 195, 440);
    ASSERT_TRUE(middle);
    auto middleIs = [&](MwlColour colour) {
        return hostWaitUntil(
            [&] {
                std::string shot = display_->screenshot("main-window-layers");
                return mwlIs(hostPixelAt(shot, middle->first, middle->second), colour);
            },
            kMwlSeconds);
    };
    // The layers are drawn in a projection the base map is not: the map
    // turns the base map off and says so.
    const std::string hidden = mwlLocalized("Layers_AutoHide_When_Projection_Missmatch_TT");
    ASSERT_TRUE(hostWaitUntil([&] { return program.dump().find(hidden) != std::string::npos; },
                              kMwlSeconds))
        << program.dump();
    ASSERT_NO_FATAL_FAILURE(clickUntil(program, *window, "text=\"OK\"", hidden,
                                       [&] { return !dumpHas(program, hidden); }));
    ASSERT_TRUE(middleIs(kMwlBlue)) << program.dump() << [&] {
        std::string asked;
        for (const auto& r : server.requests())
            asked += r.path + " ";
        return asked;
    }();

    const std::string tools = "text=\"" + mwlLocalized("Tool_Menu_TT_Tools") + "\"";
    const std::string layers = "text=\"" + mwlLocalized("Tool_Menu_TT_CustomMapZOrder") + "\"";
    const std::string screen = "controller: TRLayersViewController";
    // The tool button's menu, its toolbox and the toolbox's layers entry;
    // a click that missed a menu still opening leaves a step to do again.
    ASSERT_TRUE(hostWaitUntil(
        [&] {
            if (dumpHas(program, screen))
                return true;
            const char* step = dumpHas(program, layers)  ? "layers"
                               : dumpHas(program, tools) ? "tools"
                                                         : "button";
            const std::string text = step == std::string("layers")  ? layers
                                     : step == std::string("tools") ? tools
                                                                    : "text=\"id=3 mode=";
            clickUntil(program, *window, text, "", [&] {
                return dumpHas(program, screen) ||
                       (step == std::string("button") && dumpHas(program, tools)) ||
                       (step == std::string("tools") && dumpHas(program, layers));
            });
            return dumpHas(program, screen);
        },
        kMwlSeconds * 2))
        << program.dump();

    const std::string store = home + "/Library/com.kesora.tervio/database/data.sdb";
    auto storedOrder = [&] {
        return runCommand("sqlite3 " + shellQuoted(store) +
                          " \"SELECT group_concat(name, '|') FROM (SELECT name FROM t_item JOIN "
                          "t_tiled_map ON item_id = id ORDER BY zorder DESC)\"")
            .output;
    };
    // The red row's grip dragged above the blue row. A press the busy
    // window missed moves nothing, so the drag is made again then, from
    // where the rows stand now; a red row already shown on top is not
    // dragged again but waited for in the store.
    const auto redOnTop = [&] { return storedOrder() == "Red layer|Blue layer\n"; };
    for (int attempt = 0; attempt < 3 && !redOnTop(); ++attempt) {
        std::optional<std::pair<int, int>> grip, blueRow;
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                const std::string dump = program.dump();
                grip = mwlMiddleOf(dump, "ReorderControl", "text=\"Red layer\"");
                blueRow = mwlMiddleOf(dump, "text=\"Blue layer\"");
                return grip && blueRow;
            },
            kMwlSeconds))
            << program.dump();
        const int x = grip->first, y = grip->second;
        const int rise = y - blueRow->second + 20;
        if (rise <= 20) {
            hostWaitUntil(redOnTop, 15);
            continue;
        }
        ASSERT_EQ(display_
                      ->run(KSFormat("xdotool mousemove --window %@ --sync %d %d mousedown 1",
                                     *window, x, y))
                      .status,
                  0);
        for (int step = 1; step <= 10; ++step)
            display_->run(KSFormat("xdotool mousemove --window %@ --sync %d %d", *window, x,
                                   y - rise * step / 10));
        ASSERT_EQ(display_->run("xdotool mouseup 1").status, 0);
        hostWaitUntil(redOnTop, 15);
    }
    EXPECT_TRUE(redOnTop()) << storedOrder() << program.dump();

    // Back to the map (the footer's only tool).
    ASSERT_NO_FATAL_FAILURE(clickUntil(program, *window, "TRButtonToolView", "TRToolViewContainer",
                                       [&] { return !dumpHas(program, screen); }));
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwlSeconds), 0) << program.output();

    // The next start draws the layers in their stored order: red above.
    HostProgram again(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(again.started());
    window = display_->waitForWindow("Tervio", kMwlSeconds);
    ASSERT_TRUE(window) << again.output();
    middle = display_->pointerAt(*window, 195, 440);
    ASSERT_TRUE(middle);
    // The base map stays off as the first run left it (the map's type is
    // kept in the settings): nothing to say about it this time.
    EXPECT_TRUE(middleIs(kMwlRed)) << again.dump();
    EXPECT_FALSE(dumpHas(again, hidden)) << again.dump();
    again.sendSignal(SIGTERM);
    EXPECT_EQ(again.waitForExit(kMwlSeconds), 0) << again.output();
}

} // namespace

#endif
