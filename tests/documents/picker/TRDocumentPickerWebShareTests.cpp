#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "documents/picker/DocumentPickerTestSupport.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "foundation/net/KSNetworkReachability.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/panel/TRWebSharPanelViewController.h"

namespace {

class FixedFlags : public KSReachabilityFlagsSource {
public:
    explicit FixedFlags(uint32_t flags) : flags_(flags) {}
    bool getFlags(uint32_t* flags) override {
        *flags = flags_;
        return true;
    }
    bool startWatching(std::function<void()>) override { return true; }
    void stopWatching() override {}

private:
    uint32_t flags_;
};

// A socket that holds a port on 127.0.0.1 for the test.
struct TakenPort {
    TakenPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(fd); }
    int fd = -1;
    uint16_t port = 0;
};

class DocumentListWebShareTest : public DocumentPickerScreenTest {
protected:
    void TearDown() override {
        TRDocumentPickerViewController::setWebShareStarter(nullptr);
        // Back to the local link's own source (169.254.0.0).
        sockaddr_in link{};
        link.sin_family = AF_INET;
        link.sin_addr.s_addr = htonl(0xA9FE0000);
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(link));
        DocumentPickerScreenTest::TearDown();
    }
    void setWiFi(bool reachable) {
        KSNetworkReachability::localWiFiReachability()->setFlagsSource(std::make_shared<FixedFlags>(
            reachable ? KSReachabilityFlagReachable | KSReachabilityFlagIsDirect : 0));
    }
};

} // namespace

// From the document list: without Wi-Fi an alert asks for it; a taken port
// says the share failed, naming 8888; a started share shows the panel.
TEST_F(DocumentListWebShareTest, StartsTheFileShare) {
    auto picker = std::make_shared<TRDocumentPickerViewController>(TRDocumentPickerContentTypeLocal,
                                                                   false, nullptr, nullptr);
    root->pushViewControllerAnimated(picker, false);
    ASSERT_TRUE(driveUntil([&] { return !picker->isShowingBusyScreen(); }));

    setWiFi(false);
    picker->startFileWebShare();
    driver->advance(0.5);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertMessage(), localized("WiFi_Need_Turn_On"));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    setWiFi(true);
    TakenPort taken;
    TRDocumentPickerViewController::setWebShareStarter([&](KSError* error) {
        return std::static_pointer_cast<HTTPServer>(
            TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(std::string("127.0.0.1"),
                                                                      {taken.port}, error));
    });
    picker->startFileWebShare();
    driver->advance(0.5);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertTitle(), localized("Share_Web_Failed_TT"));
    EXPECT_NE(shownAlert()->alertMessage().value_or("").find("8888"), std::string::npos);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    TRDocumentPickerViewController::setWebShareStarter([](KSError* error) {
        return std::static_pointer_cast<HTTPServer>(
            TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(std::string("127.0.0.1"), {0},
                                                                      error));
    });
    picker->startFileWebShare();
    driver->advance(0.5);
    std::shared_ptr<TRWebSharPanelViewController> panel;
    for (const auto& child : picker->childViewControllers())
        if (auto p = std::dynamic_pointer_cast<TRWebSharPanelViewController>(child))
            panel = p;
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->server()->isRunning());
    panel->clickStop();
    driver->advance(0.5);
}
