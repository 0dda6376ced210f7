#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "app/shell/TRBrowserScreenBindings.h"
#include "browser/screen/TRBrowserScreenSeams.h"
#include "platform/KSError.h"
#include "ui/ViewController.h"

namespace {

// A socket listening on a port of every interface; closed with the object.
class BrowserMenusPortHolder {
public:
    explicit BrowserMenusPortHolder(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // When this fails another program already holds the port (or it
        // is reserved): either way the share cannot take it.
        if (fd_ >= 0 && (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
                         ::listen(fd_, 1) != 0)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~BrowserMenusPortHolder() {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_ = -1;
};

} // namespace

// The more menu's web share through the application's binding: with every
// port it tries taken, no panel comes back, and it says which ports those
// were so the browser's message can name them all.
TEST(BrowserMenusBinding, AWebShareWithEveryPortTakenReportsThePortsTried) {
    TRBrowserScreenBindAppParts();
    const auto& start = TRBrowserScreenBindingBound().startWebSharePanel;
    ASSERT_TRUE(start);
    BrowserMenusPortHolder p80(80), p8888(8888), p8889(8889);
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
