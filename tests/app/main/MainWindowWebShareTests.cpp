// The program's own web-share panels while the usual ports (80, 8888,
// 8889) are held, as the program's own shares started at launch hold them
// for a user who is not root, or another program does: the item browser's
// More > Web Share and the documents screen's File Web Share each show an
// address, and the share answers a browser there. Stop ends the share the
// panel started.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Bundle.h"
#include "platform/Format.h"
#include "support/HeldPorts.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

constexpr double kMwsSeconds = 60;

std::string mwsText(const char* key) {
    return "text=\"" + platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "") +
           "\"";
}

// A menu still fading in or out (its own alpha part-way).
bool mwsMenuFading(const std::string& dump) {
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find("TRShadowMenu (") != std::string::npos &&
            v.line.find(" alpha=0.") != std::string::npos)
            return true;
    return false;
}

// The address a panel shows ("http://" up to the closing quote), or "".
std::string mwsShownAddress(const std::string& dump) {
    const size_t at = dump.find("text=\"http://");
    if (at == std::string::npos)
        return "";
    const size_t start = at + 6;
    return dump.substr(start, dump.find('"', start) - start);
}

// The port of an address "http://host:port" (80 when it names none).
int mwsPortOfAddress(const std::string& address) {
    const size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon < 6)
        return 80;
    return std::atoi(address.c_str() + colon + 1);
}

// The status a browser gets for the page on the loopback address at the
// port ("000" when nothing answers).
std::string mwsStatusOnLoopback(int port) {
    return runCommand("curl -s -o /dev/null --max-time 20 -w '%{http_code}' " +
                      shellQuoted(KSFormat("http://127.0.0.1:%d/", port)))
        .output;
}

class MainWindowWebShare : public tervio::test::MainWindowTest {
protected:
    using Finder = std::function<std::optional<std::vector<double>>(const std::string& dump)>;
    // Clicks the view `find` gives until `done` holds; a menu still fading
    // in takes no click yet, so a click that changed nothing is made again.
    void clickFoundUntil(HostProgram& program, const std::string& window, const std::string& what,
                         const Finder& find, const std::function<bool()>& done) {
        bool reached = hostWaitUntil(
            [&] {
                if (done())
                    return true;
                const std::string dump = program.dump();
                auto frame = find(dump);
                if (!frame || mwsMenuFading(dump))
                    return false;
                display_->run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1",
                                       window, int((*frame)[0] + (*frame)[2] / 2),
                                       int((*frame)[1] + (*frame)[3] / 2)));
                return hostWaitUntil(done, 6);
            },
            kMwsSeconds);
        ASSERT_TRUE(reached) << what << "\n" << program.dump();
    }
    void clickUntil(HostProgram& program, const std::string& window, const std::string& text,
                    const std::function<bool()>& done) {
        clickFoundUntil(
            program, window, text,
            [&](const std::string& dump) { return tervio::test::lastFrameWithText(dump, text); },
            done);
    }
    bool dumpHas(HostProgram& program, const std::string& text) {
        return program.dump().find(text) != std::string::npos;
    }
    // The panel's address once it shows one; the share answers there and
    // on none of the held ports. Then Stop ends it.
    void checkPanelAndStop(HostProgram& program, const std::string& window,
                           const std::vector<uint16_t>& held, const std::string& shot) {
        std::string address;
        ASSERT_TRUE(hostWaitUntil(
            [&] {
                address = mwsShownAddress(program.dump());
                return !address.empty();
            },
            kMwsSeconds))
            << program.dump();
        EXPECT_EQ(program.dump().find(mwsText("Share_Web_Failed_TT")), std::string::npos);
        const int port = mwsPortOfAddress(address);
        ASSERT_GT(port, 0) << address;
        for (uint16_t taken : held)
            EXPECT_NE(port, int(taken)) << address;
        EXPECT_EQ(mwsStatusOnLoopback(port), "200") << address;
        // As a person sees it once the menu has faded and the panel stands.
        hostWaitUntil(
            [&] {
                const std::string dump = program.dump();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return !mwsMenuFading(dump) && dump == program.dump();
            },
            10);
        display_->screenshot(shot);
        clickUntil(program, window, mwsText("Share_Web_Stop"),
                   [&] { return mwsShownAddress(program.dump()).empty(); });
        EXPECT_TRUE(hostWaitUntil([&] { return mwsStatusOnLoopback(port) == "000"; }, 10))
            << address;
    }
};

TEST_F(MainWindowWebShare, ThePanelsShareWhileTheUsualPortsAreHeld) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::vector<uint16_t> usual = {80, 8888, 8889};
    tervio::test::HeldPorts held(usual);
    for (uint16_t port : usual)
        ASSERT_FALSE(tervio::test::portIsFreeOnLoopback(port)) << port;
    HostProgram program(HostProgramKind::Program, display_, {});
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwsSeconds);
    ASSERT_TRUE(window) << program.output();
    ASSERT_TRUE(hostWaitUntil([&] { return dumpHas(program, "text=\"id=2 mode="); }, kMwsSeconds))
        << program.dump();

    // The item browser's More > Web Share.
    clickUntil(program, *window, "text=\"id=2 mode=", [&] {
        return dumpHas(program, "controller: TRUserItemViewController");
    });
    clickUntil(program, *window, mwsText("more"),
               [&] { return dumpHas(program, mwsText("Share_Web_Title")); });
    clickUntil(program, *window, mwsText("Share_Web_Title"),
               [&] { return dumpHas(program, mwsText("Share_Web_Stop")); });
    ASSERT_NO_FATAL_FAILURE(
        checkPanelAndStop(program, *window, usual, "main-window-web-share-panel"));

    // The documents screen's File Web Share, from its tool menu (the tool
    // bar's buttons: back, the tool menu, refresh).
    clickUntil(program, *window, mwsText("more"),
               [&] { return dumpHas(program, mwsText("DataManage_File_TT")); });
    clickUntil(program, *window, mwsText("DataManage_File_TT"),
               [&] { return dumpHas(program, "controller: TRImportViewController"); });
    auto toolMenuButton = [](const std::string& dump) -> std::optional<std::vector<double>> {
        std::vector<std::vector<double>> tools;
        for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump)) {
            if (v.line.find("TRToolViewContainer (") != std::string::npos)
                tools.clear();
            else if (v.line.find("TRButtonToolView (") != std::string::npos && v.shown)
                tools.push_back({v.x, v.y, v.width, v.height});
        }
        if (tools.size() != 3)
            return std::nullopt;
        return tools[1];
    };
    const std::string fileShare = mwsText("Share_Web_File_Title");
    clickFoundUntil(program, *window, "the tool menu's button", toolMenuButton,
                    [&] { return dumpHas(program, fileShare); });
    clickUntil(program, *window, fileShare,
               [&] { return dumpHas(program, mwsText("Share_Web_Stop")); });
    ASSERT_NO_FATAL_FAILURE(
        checkPanelAndStop(program, *window, usual, "main-window-file-web-share-panel"));

    // The shares started at launch still answer: a panel's Stop ends only
    // the share the panel started.
    for (const char* line : {"Item share: ", "File share: "}) {
        const std::string output = program.output();
        const size_t at = output.find(line);
        ASSERT_NE(at, std::string::npos) << output;
        const size_t start = at + std::string(line).size();
        const std::string url = output.substr(start, output.find('\n', start) - start);
        EXPECT_EQ(mwsStatusOnLoopback(mwsPortOfAddress(url.substr(0, url.rfind('/')))), "200")
            << url;
    }

    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwsSeconds), 0) << program.output();
}

} // namespace
#endif
