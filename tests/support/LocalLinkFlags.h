#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/net/KSNetworkReachability.h"

namespace tervio::test {

// Flags of the local link as a test wants them.
class FixedLinkFlags : public KSReachabilityFlagsSource {
public:
    explicit FixedLinkFlags(uint32_t flags) : flags_(flags) {}
    bool getFlags(uint32_t* flags) override {
        *flags = flags_;
        return true;
    }
    bool startWatching(std::function<void()>) override { return true; }
    void stopWatching() override {}

private:
    uint32_t flags_;
};

// The local link reports Wi-Fi (reachable and direct), or nothing.
inline void setLocalWiFi(bool reachable) {
    KSNetworkReachability::localWiFiReachability()->setFlagsSource(std::make_shared<FixedLinkFlags>(
        reachable ? KSReachabilityFlagReachable | KSReachabilityFlagIsDirect : 0));
}

// Back to the local link's own source (169.254.0.0).
inline void restoreLocalLinkFlags() {
    sockaddr_in link{};
    link.sin_family = AF_INET;
    link.sin_addr.s_addr = htonl(0xA9FE0000);
    KSNetworkReachability::localWiFiReachability()->setFlagsSource(
        KSLinuxReachabilityFlagsSource::sourceWithAddress(link));
}

} // namespace tervio::test
