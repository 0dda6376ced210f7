/*
 * Exercises the share panel and its address helper with a list of network interfaces that the
 * fixture owns, so no result depends on the machine's real network. A test assigns `interfaces`
 * and then either asks the helper directly or lets the driver advance and reads the panel's
 * labels. The servers listen on the loopback address and a port the system picks, so expected
 * addresses are built from the port the server reports. The interface list and the keep-awake
 * state are static and outlive a test, which is why TearDown puts both back.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/panel/TRHTTPServerAddress.h"
#include "webshare/panel/TRWebSharPanelViewController.h"
#include "webshare/panel/WebSharePanelTestSupport.h"

namespace {

// A socket that holds a port on 127.0.0.1 for the test.
struct TakenPort {
    TakenPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        // The zeroed sin_port lets the system choose a free port in bind, so the number is known
        // only by asking the socket. It comes back in network byte order.
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

class WebSharePanelTest : public WebSharePanelScreenTest {
protected:
    // The hook reads `interfaces` at each call, so a test changes the network by plain assignment,
    // even while a panel is on screen.
    void SetUp() override {
        WebSharePanelScreenTest::SetUp();
        interfaces = {};
        TRHTTPServerAddress::setInterfaceList([this] { return interfaces; });
    }
    void TearDown() override {
        // The hook captured this fixture, so it must go before the fixture does.
        TRHTTPServerAddress::setInterfaceList(nullptr);
        KSScreenAlwaysOnManager::reset();
        WebSharePanelScreenTest::TearDown();
    }
    // Port 0 asks for a free port, so read the real one from listeningPort(). Callers assert the
    // result, since a failed start is not reported here.
    static std::shared_ptr<TRFileWebShareHTTPServer> loopbackShare() {
        KSError error;
        return TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(std::string("127.0.0.1"),
                                                                         {0}, &error);
    }
    // `server` may be null: the panel then shows the text of a share that does not run.
    std::shared_ptr<TRWebSharPanelViewController> showPanel(std::shared_ptr<HTTPServer> server,
                                                            const std::string& instruction) {
        auto panel = std::make_shared<TRWebSharPanelViewController>(server, "Share", instruction);
        root->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        driver->advance(0.5);
        return panel;
    }

    TRHTTPServerAddress::Addresses interfaces;
};

} // namespace

// en0 wins over en1 and other interfaces; the port is left out on 80 only.
TEST_F(WebSharePanelTest, DeviceAddressAndFullURL) {
    // Loopback is passed over although it comes first.
    interfaces = {{"lo", "127.0.0.1"}, {"eth0", "10.0.0.7"}};
    EXPECT_EQ(TRHTTPServerAddress::deviceIPAdress(), std::string("10.0.0.7"));
    // en0 wins although en1 is listed earlier, and of two en0 entries the later one counts: .20,
    // not .2.
    interfaces = {{"en1", "10.0.0.9"}, {"en0", "192.168.1.2"}, {"en0", "192.168.1.20"}};
    EXPECT_EQ(TRHTTPServerAddress::deviceIPAdress(), std::string("192.168.1.20"));
    interfaces = {{"lo", "127.0.0.1"}};
    EXPECT_FALSE(TRHTTPServerAddress::deviceIPAdress());

    interfaces = {{"en0", "192.168.1.20"}};
    EXPECT_EQ(TRHTTPServerAddress::fullURLStringForPort(8888), "http://192.168.1.20:8888");
    EXPECT_EQ(TRHTTPServerAddress::fullURLStringForPort(80), "http://192.168.1.20");
    auto share = loopbackShare();
    ASSERT_TRUE(share);
    EXPECT_EQ(TRHTTPServerAddress::fullURLString(*share),
              "http://192.168.1.20:" + std::to_string(share->listeningPort()));
    share->stop();
    TakenPort taken;
    EXPECT_TRUE(TRHTTPServerAddress::portIsOpened(taken.port));
}

// No address: the red message, then the address within a second of en0
// appearing; a stopped share says so; stop ends keep-awake reason 1.
TEST_F(WebSharePanelTest, AddressStatesAndStop) {
    auto share = loopbackShare();
    ASSERT_TRUE(share);
    auto panel = showPanel(share, localized("Share_Web_File_Guide"));
    const auto& scheme = TRUIResourceManager::currentScheme();
    EXPECT_EQ(panel->addressLabel()->text(), localized("Share_Web_Error_No_URL"));
    EXPECT_EQ(panel->addressLabel()->textColor(), scheme.cellValueRedColor());
    EXPECT_TRUE(panel->busyIndicator()->isAnimating());
    EXPECT_TRUE(KSScreenAlwaysOnManager::isEnable());

    // Nothing tells the panel about the change; its own refresh has to find it while the driver
    // advances.
    interfaces = {{"en0", "192.168.1.20"}};
    driver->advance(1.0);
    EXPECT_EQ(panel->addressLabel()->text(),
              "http://192.168.1.20:" + std::to_string(share->listeningPort()));
    EXPECT_EQ(panel->addressLabel()->textColor(), scheme.cellValueGreenColor());
    EXPECT_FALSE(panel->busyIndicator()->isAnimating());

    // en0 still has an address here, so this also shows that a stopped share takes precedence over
    // a known address. The direct call saves waiting for the refresh.
    share->stop();
    panel->updateURLAddress();
    EXPECT_EQ(panel->addressLabel()->text(), localized("Share_Web_Error_Not_Run"));

    driver->tap(middleOf(*panel->stopButton()));
    driver->advance(0.5);
    EXPECT_FALSE(panel->server());
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
}

// The estimate: zero for no instruction, else 296 wide.
TEST_F(WebSharePanelTest, EstimatedSize) {
    auto empty = showPanel(nullptr, "");
    TRBasicPanel& panel = *empty->panelView();
    EXPECT_EQ(empty->panelEstimatedContentSizeThatFit(panel, KSGSize{390, 800}), (KSGSize{0, 0}));
    EXPECT_EQ(empty->addressLabel()->text(), localized("Share_Web_Error_Not_Run"));
    // The width stays at 296 though 390 is offered. The height follows the text but is capped by
    // the space given: above 152 with 800 to fill, exactly 100 with 100.
    auto guided = showPanel(nullptr, localized("Share_Web_File_Guide"));
    const KSGSize size =
        guided->panelEstimatedContentSizeThatFit(*guided->panelView(), KSGSize{390, 800});
    EXPECT_EQ(size.width, 296);
    EXPECT_GT(size.height, 152);
    EXPECT_EQ(
        guided->panelEstimatedContentSizeThatFit(*guided->panelView(), KSGSize{390, 100}).height,
        100);
}
