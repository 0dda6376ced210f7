#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "documents/picker/DocumentPickerTestSupport.h"
#include "documents/picker/TRDocumentPickerViewController.h"
#include "platform/Format.h"
#include "support/HeldPorts.h"
#include "support/LocalLinkFlags.h"
#include "webshare/file/TRFileWebShareHTTPServer.h"
#include "webshare/panel/TRWebSharPanelViewController.h"
#include "webshare/server/TRWebShareServer.h"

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
        tervio::test::restoreLocalLinkFlags();
        DocumentPickerScreenTest::TearDown();
    }
};

} // namespace

// From the document list: without Wi-Fi an alert asks for it; taken ports
// say the share failed, naming every port tried (the usual ones, or those
// the starter reports); a started share shows the panel.
TEST_F(DocumentListWebShareTest, StartsTheFileShare) {
    auto picker = std::make_shared<TRDocumentPickerViewController>(TRDocumentPickerContentTypeLocal,
                                                                   false, nullptr, nullptr);
    root->pushViewControllerAnimated(picker, false);
    ASSERT_TRUE(driveUntil([&] { return !picker->isShowingBusyScreen(); }));

    tervio::test::setLocalWiFi(false);
    picker->startFileWebShare();
    driver->advance(0.5);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertMessage(), localized("WiFi_Need_Turn_On"));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    tervio::test::setLocalWiFi(true);
    {
        tervio::test::HeldPorts held(TRWebShareDefaultPorts());
        picker->startFileWebShare();
        driver->advance(0.5);
        ASSERT_TRUE(shownAlert());
        EXPECT_EQ(shownAlert()->alertTitle(), localized("Share_Web_Failed_TT"));
        EXPECT_EQ(shownAlert()->alertMessage(),
                  KSFormat(localized("Share_Web_Failed_MSG"), std::string("80, 8888, 8889")));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }

    TakenPort taken;
    TRDocumentPickerViewController::setWebShareStarter(
        [&](std::vector<uint16_t>* portsTried, KSError* error) {
            *portsTried = {taken.port};
            return std::static_pointer_cast<HTTPServer>(
                TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(std::string("127.0.0.1"),
                                                                          *portsTried, error));
        });
    picker->startFileWebShare();
    driver->advance(0.5);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertMessage(),
              KSFormat(localized("Share_Web_Failed_MSG"), std::to_string(taken.port)));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    TRDocumentPickerViewController::setWebShareStarter([](std::vector<uint16_t>*, KSError* error) {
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
