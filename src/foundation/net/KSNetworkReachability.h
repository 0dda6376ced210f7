#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

// Reachability flags, bit for bit as the phone platform reports them.
enum KSReachabilityFlags : uint32_t {
    KSReachabilityFlagReachable = 2,
    KSReachabilityFlagConnectionRequired = 4,
    KSReachabilityFlagConnectionOnTraffic = 8,
    KSReachabilityFlagInterventionRequired = 16,
    KSReachabilityFlagConnectionOnDemand = 32,
    KSReachabilityFlagIsDirect = 131072,
    KSReachabilityFlagIsWWAN = 262144,
};

// Statuses. From the class-level currentStatus: 0 nothing reachable, 1 the
// local link (Wi-Fi) is reachable, 2 only another network. From an
// instance: 0 not reachable, 1 reachable, 2 reachable only through a
// cellular link that needs a connection first.
enum KSNetworkStatus : int32_t {
    KSNetworkStatusNotReachable = 0,
    KSNetworkStatusReachableViaWiFi = 1,
    KSNetworkStatusReachableViaWWAN = 2,
};

// Where the flags of one target come from, and who says that they may have
// changed. The callback may run on any thread.
class KSReachabilityFlagsSource {
public:
    virtual ~KSReachabilityFlagsSource() = default;
    // False when the flags cannot be read.
    virtual bool getFlags(uint32_t* flags) = 0;
    virtual bool startWatching(std::function<void()> onChange) = 0;
    virtual void stopWatching() = 0;
};

// The flags of a target on Linux: an address in the loopback network or a
// directly attached subnet is reachable and direct; the link-local network
// (169.254.0.0) is reachable and direct while a non-loopback interface is up
// with an IPv4 address; any other address, and every host name but "localhost",
// is reachable while a default route exists (through a "wwan" interface it
// is marked as cellular). Changes are heard from the kernel's routing
// notifications (netlink).
class KSLinuxReachabilityFlagsSource : public KSReachabilityFlagsSource {
public:
    static std::shared_ptr<KSLinuxReachabilityFlagsSource> sourceWithAddress(const sockaddr_in& a);
    static std::shared_ptr<KSLinuxReachabilityFlagsSource> sourceWithHostName(std::string host);
    ~KSLinuxReachabilityFlagsSource() override;

    bool getFlags(uint32_t* flags) override;
    bool startWatching(std::function<void()> onChange) override;
    void stopWatching() override;

private:
    KSLinuxReachabilityFlagsSource() = default;
    struct Watch;

    bool isHostName_ = false;
    std::string hostName_;
    in_addr_t address_ = 0; // network byte order
    std::mutex mutex_;
    std::unique_ptr<Watch> watch_;
};

class KSNetworkReachabilityObserver {
public:
    virtual ~KSNetworkReachabilityObserver() = default;
    virtual void networkReachabilityStatusChanged(int32_t status) = 0;
};

// Whether the network can be reached, and through the local link or another
// network; observers hear of changes. Two shared instances watch the
// internet (0.0.0.0) and the local link (169.254.0.0). The notifier of an
// instance runs exactly while it has observers; observers are called on the
// main thread, inside the instance's lock, with the class-level status.
// Instances are owned by shared pointers.
class KSNetworkReachability : public std::enable_shared_from_this<KSNetworkReachability> {
public:
    KSNetworkReachability(std::shared_ptr<KSReachabilityFlagsSource> source, bool localWiFi);
    ~KSNetworkReachability();
    KSNetworkReachability(const KSNetworkReachability&) = delete;
    KSNetworkReachability& operator=(const KSNetworkReachability&) = delete;

    // 1 when the local link is reachable, else 2 when the internet is, else 0.
    static int32_t currentStatus();
    // Observers of the shared internet instance.
    static void addObserver(const std::shared_ptr<KSNetworkReachabilityObserver>& observer);
    static void removeObserver(const std::shared_ptr<KSNetworkReachabilityObserver>& observer);
    // Nil for an empty host name.
    static std::shared_ptr<KSNetworkReachability> reachabilityWithHostName(const std::string& host);
    static std::shared_ptr<KSNetworkReachability>
    reachabilityWithAddress(const sockaddr_in& address);
    static const std::shared_ptr<KSNetworkReachability>& internetReachability();
    static const std::shared_ptr<KSNetworkReachability>& localWiFiReachability();

    bool startNotifier();
    void stopNotifier();
    // The instance's own observers (the class methods above use the internet
    // instance's). The first observer starts the notifier, removing the last
    // stops it.
    void instanceAddObserver(const std::shared_ptr<KSNetworkReachabilityObserver>& observer);
    void instanceRemoveObserver(const std::shared_ptr<KSNetworkReachabilityObserver>& observer);
    void notifyObservers();
    int32_t currentReachabilityStatus() const;
    bool connectionRequired() const;
    bool isLocalWiFi() const { return m_localWiFiRef; }
    // Replaces where the flags come from (a running notifier moves along).
    void setFlagsSource(std::shared_ptr<KSReachabilityFlagsSource> source);

    // Reachable and direct: 1, else 0.
    static int32_t localWiFiStatusForFlags(uint32_t flags);
    static int32_t networkStatusForFlags(uint32_t flags);

private:
    std::shared_ptr<KSReachabilityFlagsSource> source() const;

    const bool m_localWiFiRef;
    mutable std::recursive_mutex mutex_;
    std::shared_ptr<KSReachabilityFlagsSource> m_reachabilityRef;
    std::vector<std::shared_ptr<KSNetworkReachabilityObserver>> m_observers;
    bool notifierRunning_ = false;
};
