// The running program's wireless panel, opened from the item browser's add
// menu while another device (a session of this test, found through the
// shared peer directory) is near: the connected device's name is drawn in
// ink on the panel's white, as the program's own scheme draws it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/headless/TRHeadlessService.h"
#include "http/peer/MCNearbyService.h"
#include "http/peer/MCSession.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "support/TestHome.h"

#if TERVIO_HAVE_GTK_HOST
#include "MainWindowDumpViews.h"
#include "host/window/HostSession.h"

using tervio::test::HostDisplay;
using tervio::test::HostProgram;
using tervio::test::HostProgramKind;
using tervio::test::hostWaitUntil;
using tervio::test::runCommand;
using tervio::test::shellQuoted;

namespace {

constexpr double kMwwSeconds = 60;
constexpr const char* kMwwDeviceName = "Survey tablet";

std::string mwwText(const char* key) {
    return "text=\"" + platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "") +
           "\"";
}

// The middle of the first shown view whose line holds `text`.
std::optional<tervio::test::DumpView> mwwViewOf(const std::string& dump, const std::string& text) {
    for (const tervio::test::DumpView& v : tervio::test::dumpViewsInWindowPoints(dump))
        if (v.line.find(text) != std::string::npos && v.line.find(" hidden") == std::string::npos)
            return v;
    return std::nullopt;
}

// A device sending files, as another running program would be: it
// advertises "hv-wi-send" and takes every invitation into its session.
struct MwwSendingDevice : platform::MCNearbyServiceAdvertiserDelegate {
    std::shared_ptr<platform::MCPeerID> peer =
        std::make_shared<platform::MCPeerID>(std::string(kMwwDeviceName));
    std::shared_ptr<platform::MCSession> session = platform::MCSession::create(peer);
    std::shared_ptr<platform::MCNearbyServiceAdvertiser> advertiser =
        platform::MCNearbyServiceAdvertiser::create(peer, "hv-wi-send");
    void advertiserDidReceiveInvitationFromPeer(platform::MCNearbyServiceAdvertiser&,
                                                const std::shared_ptr<platform::MCPeerID>&,
                                                InvitationHandler handler) override {
        handler(true, session);
    }
};

class MainWindowWireless : public tervio::test::MainWindowTest {
protected:
    void TearDown() override { unsetenv("TERVIO_PEER_DIRECTORY"); }

    // Clicks the view holding `text` until `done` holds (a panel or menu
    // still moving in takes no click yet, so the click is made again).
    void clickUntil(HostProgram& program, const std::string& window, const std::string& text,
                    const std::function<bool()>& done) {
        bool reached = hostWaitUntil(
            [&] {
                if (done())
                    return true;
                auto v = mwwViewOf(program.dump(), text);
                if (!v)
                    return false;
                display_->run(KSFormat("xdotool mousemove --window %@ %d %d sleep 0.3 click 1",
                                       window, int(v->x + v->width / 2),
                                       int(v->y + v->height / 2)));
                return hostWaitUntil(done, 6);
            },
            kMwwSeconds);
        ASSERT_TRUE(reached) << text << "\n" << program.dump();
    }
    bool dumpHas(HostProgram& program, const std::string& text) {
        return program.dump().find(text) != std::string::npos;
    }
};

// Ink of a rectangle of the screenshot: the pixels darker than mid-grey.
// -1 when there is no reading.
int mwwInk(const std::string& shot, int x, int y, int width, int height) {
    const auto r = runCommand(KSFormat("timeout 10 convert %@ -crop %dx%d+%d+%d -colorspace Gray "
                                       "-threshold 60%% -format '%%[fx:int(w*h*(1-mean)+0.5)]' "
                                       "info:",
                                       shellQuoted(shot), width, height, x, y));
    int ink = -1;
    char rest = 0;
    if (r.status != 0 || std::sscanf(r.output.c_str(), "%d %c", &ink, &rest) != 1)
        return -1;
    return ink;
}

TEST_F(MainWindowWireless, AConnectedDeviceNameIsReadableOnThePanel) {
    ASSERT_TRUE(display_ && display_->isReady()) << "no private display (xvfb-run, openbox)";
    const std::string peers = tervio::test::testHome() + "/peers";
    std::filesystem::create_directories(peers);
    setenv("TERVIO_PEER_DIRECTORY", peers.c_str(), 1);
    const std::string home = HostProgram::homeOfNextProgram();
    {
        std::string message;
        ASSERT_TRUE(TRHeadlessService::prepareHome(&message)) << message;
        TRHeadlessService service;
        ASSERT_TRUE(service.openStore({}, &message)) << message;
        ASSERT_TRUE(service.stop(10));
        tervio::test::copyTestLibraryTo(home);
    }
    auto device = std::make_shared<MwwSendingDevice>();
    device->advertiser->setDelegate(device);
    device->advertiser->startAdvertisingPeer();
    ASSERT_NE(device->advertiser->port(), 0);

    HostProgram program(HostProgramKind::Program, display_, {}, home);
    ASSERT_TRUE(program.started());
    auto window = display_->waitForWindow("Tervio", kMwwSeconds);
    ASSERT_TRUE(window) << program.output();
    // The item browser from the map's button, its add menu, the wireless row.
    clickUntil(program, *window, "text=\"id=2 mode=", [&] {
        return dumpHas(program, "controller: TRUserItemViewController");
    });
    const std::string wirelessRow = mwwText("Wireless_Receive_TT");
    clickUntil(program, *window, mwwText("MyMap_Tool_Title_Add"),
               [&] { return dumpHas(program, wirelessRow); });
    clickUntil(program, *window, wirelessRow, [&] {
        return dumpHas(program, "TRBasicPanel (") &&
               (dumpHas(program, mwwText("Wireless_Select_Device_Operation")) ||
                dumpHas(program, mwwText("Wireless_Looking_For_Device")));
    });
    // Listed and connected: the row's name in its final colour once the
    // reload's fade has passed.
    const std::string nameText = std::string("text=\"") + kMwwDeviceName + "\"";
    ASSERT_TRUE(hostWaitUntil(
        [&] { return dumpHas(program, nameText) && !device->session->connectedPeers().empty(); },
        kMwwSeconds))
        << program.dump();
    auto origin = display_->pointerAt(*window, 0, 0);
    ASSERT_TRUE(origin);
    // Once the panel stands still (three dumps alike, a third of a second
    // apart), the name is inked inside its label, nowhere above it in the
    // row, into the label's middle third and not in its last (a short name
    // at the size of its line ends there): drawn dark, at its size, whole.
    std::string shot, last;
    int ink = -1, above = -1, middle = -1, tail = -1, still = 0;
    bool readable = hostWaitUntil(
        [&] {
            const std::string dump = program.dump();
            still = dump == last ? still + 1 : 0;
            last = dump;
            std::this_thread::sleep_for(std::chrono::milliseconds(330));
            auto label = mwwViewOf(dump, nameText);
            if (!label || still < 2)
                return false;
            shot = display_->screenshot("main-window-wireless-panel");
            const int x = origin->first + int(label->x), y = origin->second + int(label->y);
            ink = mwwInk(shot, x, y, int(label->width), int(label->height));
            above = mwwInk(shot, x, y - 10, int(label->width), 8);
            const int third = int(label->width / 3);
            middle = mwwInk(shot, x + third, y, third, int(label->height));
            tail = mwwInk(shot, x + 2 * third, y, third, int(label->height));
            return ink >= 20 && above == 0 && middle > 0 && tail == 0;
        },
        kMwwSeconds);
    EXPECT_TRUE(readable) << "ink " << ink << ", above it " << above << ", in its thirds " << middle
                          << " " << tail << " in " << shot << "\n"
                          << program.dump();
    // Still so a while later: nothing keeps drawing it over.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (auto label = mwwViewOf(program.dump(), nameText)) {
        const std::string later = display_->screenshot("main-window-wireless-panel-later");
        const int x = origin->first + int(label->x), y = origin->second + int(label->y);
        EXPECT_EQ(mwwInk(later, x, y, int(label->width), int(label->height)), ink) << later;
    }
    program.sendSignal(SIGTERM);
    EXPECT_EQ(program.waitForExit(kMwwSeconds), 0) << program.output();
    device->advertiser->stopAdvertisingPeer();
    device->session->disconnect();
}

} // namespace

#endif
