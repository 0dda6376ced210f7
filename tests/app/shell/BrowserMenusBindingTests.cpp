#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/shell/TRBrowserScreenBindings.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "platform/KSError.h"
#include "support/HeldPorts.h"
#include "ui/ViewController.h"

// The more menu's web share through the application's binding: with every
// port it tries taken, no panel comes back, and it says which ports those
// were so the browser's message can name them all.
TEST(BrowserMenusBinding, AWebShareWithEveryPortTakenReportsThePortsTried) {
    TRBrowserScreenBindAppParts();
    const auto& start = TRBrowserScreenBindingBound().startWebSharePanel;
    ASSERT_TRUE(start);
    tervio::test::HeldPorts held({80, 8888, 8889});
    std::vector<uint16_t> tried;
    KSError error;
    auto panel = start(1, "Web Share", "Open the address", &tried, &error);
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(tried, (std::vector<uint16_t>{80, 8888, 8889}));
    EXPECT_TRUE(error);
    EXPECT_TRUE(TRBrowserScreenBindingBound().shareItems);
    EXPECT_TRUE(TRBrowserScreenBindingBound().backupScreen);
    TRBrowserSetScreenBinding(TRBrowserScreenBinding{});
}
