#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/shell/TRBrowserScreenBindings.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "platform/Format.h"
#include "platform/KSError.h"
#include "support/HeldPorts.h"
#include "support/TestHome.h"
#include "ui/ViewController.h"
#include "webshare/panel/TRWebSharPanelViewController.h"

// The more menu's web share through the application's binding: with the
// usual ports held (by the program's own shares started at launch, or by
// another program) the panel's share takes a port the system gives and
// answers there; the ports a failure would name are the usual ones.
TEST(BrowserMenusBinding, AWebShareWithTheUsualPortsTakenListensOnAPortTheSystemGives) {
    TRBrowserScreenBindAppParts();
    const auto& start = TRBrowserScreenBindingBound().startWebSharePanel;
    ASSERT_TRUE(start);
    const std::vector<uint16_t> usual = {80, 8888, 8889};
    tervio::test::HeldPorts held(usual);
    std::vector<uint16_t> tried;
    KSError error;
    auto panel = start(1, "Web Share", "Open the address", &tried, &error);
    ASSERT_NE(panel, nullptr) << error.description();
    EXPECT_EQ(tried, usual);
    auto* share = dynamic_cast<TRWebSharPanelViewController*>(panel.get());
    ASSERT_TRUE(share && share->server() && share->server()->isRunning());
    const uint16_t port = share->server()->listeningPort();
    EXPECT_NE(port, 0);
    for (uint16_t taken : usual)
        EXPECT_NE(port, taken);
    auto get = tervio::test::runCommand(
        "curl -s -o /dev/null --max-time 20 -w '%{http_code}' " +
        tervio::test::shellQuoted(KSFormat("http://127.0.0.1:%d/appicon", int(port))));
    EXPECT_EQ(get.output, "200");
    EXPECT_TRUE(TRBrowserScreenBindingBound().shareItems);
    EXPECT_TRUE(TRBrowserScreenBindingBound().backupScreen);
    panel.reset();
    TRBrowserSetScreenBinding(TRBrowserScreenBinding{});
}
