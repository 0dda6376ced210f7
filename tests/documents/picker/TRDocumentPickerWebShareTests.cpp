/*
 * Drives the document picker's file share through four situations in one test: no Wi-Fi, the usual
 * ports held, a starter that fails and a starter that succeeds. The steps share one picker and run
 * in sequence, so an alert has to be dismissed and a panel stopped before the next share starts. A
 * small socket helper keeps one loopback port busy, which makes a start on that port fail for
 * certain. The fixture undoes the process-wide settings that the steps change.
 */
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
    // The port field stays zero, so bind lets the system choose a free port; the test needs no
    // fixed number that another program might hold.
    TakenPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 1);
        // getsockname reads this as the buffer size and writes back the size used, so it must be
        // set before the call.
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
    // The starter is static and one of the test's lambdas captures a local by reference, so it
    // must be cleared before another test could call it.
    void TearDown() override {
        TRDocumentPickerViewController::setWebShareStarter(nullptr);
        tervio::test::restoreLocalLinkFlags();
        DocumentPickerScreenTest::TearDown();
    }
};

} // namespace

// From the document list: without Wi-Fi an alert asks for it; with the
// usual ports taken the share takes one the system gives; a share that
// cannot start says so, naming every port the starter reports; a started
// share shows the panel.
TEST_F(DocumentListWebShareTest, StartsTheFileShare) {
    auto picker = std::make_shared<TRDocumentPickerViewController>(TRDocumentPickerContentTypeLocal,
                                                                   false, nullptr, nullptr);
    root->pushViewControllerAnimated(picker, false);
    // The share starts from a loaded list; the wait ends once the busy screen is gone.
    ASSERT_TRUE(driveUntil([&] { return !picker->isShowingBusyScreen(); }));

    tervio::test::setLocalWiFi(false);
    picker->startFileWebShare();
    driver->advance(0.5);
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->alertMessage(), localized("WiFi_Need_Turn_On"));
    // Without this, the later check that no alert is shown would still find this one.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    tervio::test::setLocalWiFi(true);
    {
        // The usual ports held (by the program's own shares started at
        // launch, or another program): a port the system gives.
        tervio::test::HeldPorts held(TRWebShareDefaultPorts());
        picker->startFileWebShare();
        driver->advance(0.5);
        EXPECT_FALSE(shownAlert());
        std::shared_ptr<TRWebSharPanelViewController> panel;
        for (const auto& child : picker->childViewControllers())
            if (auto p = std::dynamic_pointer_cast<TRWebSharPanelViewController>(child))
                panel = p;
        // Guards the calls below: a missing panel or server ends the test here instead of being
        // dereferenced.
        ASSERT_TRUE(panel && panel->server() && panel->server()->isRunning());
        // The port is read from the running server, since the number is not known beforehand.
        const uint16_t port = panel->server()->listeningPort();
        EXPECT_NE(port, 0);
        for (uint16_t usual : TRWebShareDefaultPorts())
            EXPECT_NE(port, usual);
        panel->clickStop();
        driver->advance(0.5);
    }

    // Declared before the starter that captures it, and alive to the end of the test, so the port
    // stays occupied while the share tries it.
    TakenPort taken;
    // The starter reports the ports it tried through the first argument; the picker's failure
    // message is expected to name exactly that list, here a single port.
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

    // Port 0 asks the system for a free port, so this start does not depend on which ports are in
    // use.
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
