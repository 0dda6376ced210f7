// The local link's reachability read from real interfaces: a process of its
// own in a new, empty network namespace adds interfaces with the ip tool
// and reads the flags there (root only; skipped where namespaces are not
// allowed).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "foundation/net/KSNetworkReachability.h"

namespace {

// Exit codes of the child: the local link's status after each step.
constexpr int kChildCannotUnshare = 100;
constexpr int kChildSetupFailed = 101;

int linkStatusHere() {
    sockaddr_in link{};
    link.sin_family = AF_INET;
    link.sin_addr.s_addr = inet_addr("169.254.0.0");
    uint32_t flags = 0;
    if (!KSLinuxReachabilityFlagsSource::sourceWithAddress(link)->getFlags(&flags))
        return 9;
    return KSNetworkReachability::localWiFiStatusForFlags(flags);
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs in the child: the statuses with only loopback, with a link carrying
// only IPv6, and with an IPv4 address added, as three digits.
int childStatuses() {
    if (::unshare(CLONE_NEWNET) != 0)
        return kChildCannotUnshare;
    if (!run("ip link set lo up"))
        return kChildSetupFailed;
    const int loopbackOnly = linkStatusHere();
    if (!run("ip link add rv0 type veth peer name rv1") || !run("ip link set rv0 up") ||
        !run("ip link set rv1 up") || !run("ip -6 addr add fd00:77::1/64 dev rv0 nodad"))
        return kChildSetupFailed;
    const int ipv6Only = linkStatusHere();
    if (!run("ip addr add 10.77.0.1/24 dev rv0"))
        return kChildSetupFailed;
    const int ipv4 = linkStatusHere();
    return loopbackOnly * 16 + ipv6Only * 4 + ipv4;
}

} // namespace

TEST(KSReachabilityInterfaces, TheLocalLinkNeedsAnIPv4InterfaceBesideLoopback) {
    if (::geteuid() != 0 || !run("command -v ip"))
        GTEST_SKIP() << "needs root and the ip tool";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(childStatuses());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    if (code == kChildCannotUnshare || code == kChildSetupFailed)
        GTEST_SKIP() << "network namespaces are not available here (" << code << ")";
    EXPECT_EQ(code / 16, 0) << "loopback only";
    EXPECT_EQ(code / 4 % 4, 0) << "a link with only IPv6 addresses";
    EXPECT_EQ(code % 4, 1) << "a link with an IPv4 address";
}
