/*
 * Tells whether the network can be reached and reports changes to observers. The flags source
 * builds a snapshot from the kernel's route tables and interface list and turns it into flags for
 * one address; KSNetworkReachability turns the flags into a status. For changes, a thread listens
 * to routing messages and its callback posts to the main queue, where the observers are called.
 * The first observer starts that thread and removing the last one stops it. Two shared objects,
 * one for the internet and one for the local link, together give currentStatus.
 */
#include "foundation/net/KSNetworkReachability.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/route.h>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/Dispatch.h"

// ---- the Linux source of flags ----

namespace {

struct NetworkState {
    bool hasDefaultRoute = false;
    bool defaultRouteIsWWAN = false;
    bool hasLink = false; // a non-loopback interface is up with an IPv4 address
    // IPv4 networks attached directly to an up interface (address, mask).
    std::vector<std::pair<in_addr_t, in_addr_t>> attached;
};

bool isWWANInterface(const std::string& name) {
    return name.starts_with("wwan");
}

// A default route is a line with destination 00000000: eth0 with flags 0003, up and gateway,
// counts. If the file cannot be opened, the reads fail and state stays as it was.
void readIPv4Routes(NetworkState& state) {
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line); // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        unsigned flags = 0;
        fields >> iface >> destination >> gateway >> std::hex >> flags;
        if (destination == "00000000" && (flags & RTF_UP) && iface != "lo") {
            state.hasDefaultRoute = true;
            // Accumulated over the lines, so one WWAN default route among several is enough.
            state.defaultRouteIsWWAN = state.defaultRouteIsWWAN || isWWANInterface(iface);
        }
    }
}

void readIPv6Routes(NetworkState& state) {
    std::ifstream in("/proc/net/ipv6_route");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags,
            iface;
        fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >>
            use >> flags >> iface;
        // A line cut short leaves flags empty, which converts to 0 and fails the RTF_UP test.
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        // The prefix is tested too, since an all-zero destination with a longer prefix is not a
        // default route.
        if (destination == std::string(32, '0') && prefix == "00" && (flagBits & RTF_UP) &&
            (flagBits & RTF_GATEWAY) && iface != "lo") {
            state.hasDefaultRoute = true;
            state.defaultRouteIsWWAN = state.defaultRouteIsWWAN || isWWANInterface(iface);
        }
    }
}

void readInterfaces(NetworkState& state) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // getifaddrs may give a null ifa_addr for an interface, so it is tested before the family
        // is read.
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING))
            continue;
        int family = i->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        // The local shares listen on IPv4: an interface with only IPv6
        // addresses gives a browser on the network no address to reach.
        if (family == AF_INET && !(i->ifa_flags & IFF_LOOPBACK))
            state.hasLink = true;
        // Loopback is not excluded here, unlike for hasLink. An interface with several IPv4
        // addresses adds an entry for each.
        if (family == AF_INET && i->ifa_netmask) {
            auto* address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            auto* mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask);
            state.attached.emplace_back(address->sin_addr.s_addr, mask->sin_addr.s_addr);
        }
    }
    ::freeifaddrs(list);
}

NetworkState currentNetworkState() {
    NetworkState state;
    readIPv4Routes(state);
    readIPv6Routes(state);
    readInterfaces(state);
    return state;
}

bool inNetwork(in_addr_t address, in_addr_t network, uint32_t prefixBits) {
    uint32_t mask = prefixBits == 0 ? 0 : htonl(~uint32_t(0) << (32 - prefixBits));
    return (address & mask) == (network & mask);
}

// The first rule that fits decides, from near to far: this machine, link-local, an attached
// network, the default route. Only the first three can give IsDirect.
uint32_t flagsForAddress(in_addr_t address, const NetworkState& state) {
    constexpr uint32_t kDirect = KSReachabilityFlagReachable | KSReachabilityFlagIsDirect;
    if (inNetwork(address, inet_addr("127.0.0.0"), 8))
        return kDirect;
    if (inNetwork(address, inet_addr("169.254.0.0"), 16))
        return state.hasLink ? kDirect : 0;
    if (address != INADDR_ANY) {
        // A zero mask would match every address, so such an entry is passed over.
        for (const auto& [own, mask] : state.attached)
            if (mask != 0 && (address & mask) == (own & mask))
                return kDirect;
    }
    if (!state.hasDefaultRoute)
        return 0;
    return uint32_t(KSReachabilityFlagReachable) |
           (state.defaultRouteIsWWAN ? uint32_t(KSReachabilityFlagIsWWAN) : 0u);
}

} // namespace

// The kernel's routing notifications, heard on a thread of their own.
struct KSLinuxReachabilityFlagsSource::Watch {
    int socket = -1;
    int wake = -1;
    std::thread thread;

    // The order matters: the write ends the poll, join waits for run to return, and only then are
    // the descriptors closed, which the thread would otherwise still use. This must not happen on
    // the watching thread, which cannot join itself. After a failed start there is no thread, and
    // just the descriptors that were opened are closed.
    ~Watch() {
        if (wake >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake, &one, sizeof one);
        }
        if (thread.joinable())
            thread.join();
        if (socket >= 0)
            ::close(socket);
        if (wake >= 0)
            ::close(wake);
    }

    // Sleeps until a message or the wake-up arrives. The messages are not parsed: they only say
    // that something changed, and the listener reads the state anew.
    void run(const std::function<void()>& onChange) {
        char buffer[8192];
        while (true) {
            pollfd fds[2] = {{socket, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Tested before the socket, so a stop wins over pending messages.
            if (fds[1].revents)
                return;
            bool heard = false;
            // Drains the socket without blocking, so a burst of messages leads to one onChange.
            while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
                heard = true;
            if (heard)
                onChange();
        }
    }
};

std::shared_ptr<KSLinuxReachabilityFlagsSource>
KSLinuxReachabilityFlagsSource::sourceWithAddress(const sockaddr_in& a) {
    auto source =
        std::shared_ptr<KSLinuxReachabilityFlagsSource>(new KSLinuxReachabilityFlagsSource);
    source->address_ = a.sin_addr.s_addr;
    return source;
}

std::shared_ptr<KSLinuxReachabilityFlagsSource>
KSLinuxReachabilityFlagsSource::sourceWithHostName(std::string host) {
    auto source =
        std::shared_ptr<KSLinuxReachabilityFlagsSource>(new KSLinuxReachabilityFlagsSource);
    source->isHostName_ = true;
    source->hostName_ = std::move(host);
    return source;
}

KSLinuxReachabilityFlagsSource::~KSLinuxReachabilityFlagsSource() {
    stopWatching();
}

// The state is read anew at each call, so the flags do not depend on startWatching.
bool KSLinuxReachabilityFlagsSource::getFlags(uint32_t* flags) {
    NetworkState state = currentNetworkState();
    in_addr_t address = address_;
    // A name is resolved only when a connection is made; until then only
    // "localhost" is known to stay on this machine.
    if (isHostName_)
        address = hostName_ == "localhost" ? inet_addr("127.0.0.1") : INADDR_ANY;
    *flags = flagsForAddress(address, state);
    return true;
}

// While a watch exists, a further call returns true but drops its onChange; the first callback
// stays. On failure the local watch cleans up after itself and watch_ stays empty, so a later call
// can try again.
bool KSLinuxReachabilityFlagsSource::startWatching(std::function<void()> onChange) {
    std::lock_guard lock(mutex_);
    if (watch_)
        return true;
    auto watch = std::make_unique<Watch>();
    watch->socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    watch->wake = ::eventfd(0, EFD_CLOEXEC);
    if (watch->socket < 0 || watch->wake < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                        RTMGRP_IPV6_ROUTE;
    if (::bind(watch->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    // Moving the unique_ptr leaves the Watch where it is on the heap, and its destructor joins the
    // thread, so raw stays valid as long as run uses it.
    Watch* raw = watch.get();
    watch->thread = std::thread([raw, onChange = std::move(onChange)] { raw->run(onChange); });
    watch_ = std::move(watch);
    return true;
}

void KSLinuxReachabilityFlagsSource::stopWatching() {
    // Declared outside the inner block, so the join in ~Watch comes after mutex_ is released.
    // Otherwise a callback that needs this mutex would block the join forever.
    std::unique_ptr<Watch> watch;
    {
        std::lock_guard lock(mutex_);
        watch = std::move(watch_);
    }
}

// ---- KSNetworkReachability ----

KSNetworkReachability::KSNetworkReachability(std::shared_ptr<KSReachabilityFlagsSource> source,
                                             bool localWiFi)
    : m_localWiFiRef(localWiFi), m_reachabilityRef(std::move(source)) {
    m_observers.reserve(5);
}

KSNetworkReachability::~KSNetworkReachability() {
    stopNotifier();
}

namespace {

sockaddr_in addressOf(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = inet_addr(text);
    return address;
}

} // namespace

const std::shared_ptr<KSNetworkReachability>& KSNetworkReachability::internetReachability() {
    static const auto* shared =
        new std::shared_ptr<KSNetworkReachability>(reachabilityWithAddress(addressOf("0.0.0.0")));
    return *shared;
}

const std::shared_ptr<KSNetworkReachability>& KSNetworkReachability::localWiFiReachability() {
    static const auto* shared =
        new std::shared_ptr<KSNetworkReachability>(std::make_shared<KSNetworkReachability>(
            KSLinuxReachabilityFlagsSource::sourceWithAddress(addressOf("169.254.0.0")), true));
    return *shared;
}

// The local link is asked first, so a network without a default route still counts as WiFi. So
// does a wired one, because hasLink ignores the kind of interface.
int32_t KSNetworkReachability::currentStatus() {
    if (localWiFiReachability()->currentReachabilityStatus() != KSNetworkStatusNotReachable)
        return KSNetworkStatusReachableViaWiFi;
    if (internetReachability()->currentReachabilityStatus() != KSNetworkStatusNotReachable)
        return KSNetworkStatusReachableViaWWAN;
    return KSNetworkStatusNotReachable;
}

void KSNetworkReachability::addObserver(
    const std::shared_ptr<KSNetworkReachabilityObserver>& observer) {
    internetReachability()->instanceAddObserver(observer);
}

void KSNetworkReachability::removeObserver(
    const std::shared_ptr<KSNetworkReachabilityObserver>& observer) {
    internetReachability()->instanceRemoveObserver(observer);
}

std::shared_ptr<KSNetworkReachability>
KSNetworkReachability::reachabilityWithHostName(const std::string& host) {
    if (host.empty())
        return nullptr;
    return std::make_shared<KSNetworkReachability>(
        KSLinuxReachabilityFlagsSource::sourceWithHostName(host), false);
}

std::shared_ptr<KSNetworkReachability>
KSNetworkReachability::reachabilityWithAddress(const sockaddr_in& address) {
    if (address.sin_family != AF_INET)
        return nullptr;
    return std::make_shared<KSNetworkReachability>(
        KSLinuxReachabilityFlagsSource::sourceWithAddress(address), false);
}

// Returns a copy taken under the lock, so the source outlives a getFlags call even if
// setFlagsSource replaces it meanwhile.
std::shared_ptr<KSReachabilityFlagsSource> KSNetworkReachability::source() const {
    std::lock_guard lock(mutex_);
    return m_reachabilityRef;
}

bool KSNetworkReachability::startNotifier() {
    std::lock_guard lock(mutex_);
    if (notifierRunning_)
        return true;
    if (!m_reachabilityRef)
        return false;
    // Weak, because this object owns the source and the source keeps the callback: a strong
    // pointer would make a cycle, and the destructor would not run.
    std::weak_ptr<KSNetworkReachability> weak = weak_from_this();
    // The platform calls back on the run loop that started the notifier:
    // here, the main thread's.
    notifierRunning_ = m_reachabilityRef->startWatching([weak] {
        platform::DispatchQueue::main()->async([weak] {
            // If the object is gone by the time the main queue gets here, the notification is
            // dropped.
            if (auto self = weak.lock())
                self->notifyObservers();
        });
    });
    return notifierRunning_;
}

void KSNetworkReachability::stopNotifier() {
    std::lock_guard lock(mutex_);
    if (!notifierRunning_)
        return;
    notifierRunning_ = false;
    // For the Linux source this joins the watching thread while mutex_ is held, so the callback
    // must not take that mutex; it only posts to the main queue.
    if (m_reachabilityRef)
        m_reachabilityRef->stopWatching();
}

// startNotifier locks mutex_ again on the same thread, so the mutex has to be recursive. An
// observer added twice is called twice and needs two removals; until removed it is kept alive by
// the list.
void KSNetworkReachability::instanceAddObserver(
    const std::shared_ptr<KSNetworkReachabilityObserver>& observer) {
    if (!observer)
        return;
    std::lock_guard lock(mutex_);
    if (m_observers.empty())
        startNotifier();
    m_observers.push_back(observer);
}

void KSNetworkReachability::instanceRemoveObserver(
    const std::shared_ptr<KSNetworkReachabilityObserver>& observer) {
    std::lock_guard lock(mutex_);
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end())
        return;
    m_observers.erase(it);
    if (m_observers.empty())
        stopNotifier();
}

// Called for each change heard, even if the status is the same as before. Observers get the
// overall currentStatus, not this object's own. The lock is held throughout, so other threads wait
// to add or remove observers.
void KSNetworkReachability::notifyObservers() {
    std::lock_guard lock(mutex_);
    int32_t status = currentStatus();
    // A copy: an observer may remove itself (on this thread) while called.
    auto observers = m_observers;
    for (const auto& observer : observers)
        observer->networkReachabilityStatusChanged(status);
}

int32_t KSNetworkReachability::currentReachabilityStatus() const {
    auto flagsSource = source();
    uint32_t flags = 0;
    if (!flagsSource || !flagsSource->getFlags(&flags))
        return KSNetworkStatusNotReachable;
    return m_localWiFiRef ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}

// The Linux source does not set this flag, so with it the answer is false.
bool KSNetworkReachability::connectionRequired() const {
    auto flagsSource = source();
    uint32_t flags = 0;
    if (!flagsSource || !flagsSource->getFlags(&flags))
        return false;
    return (flags & KSReachabilityFlagConnectionRequired) != 0;
}

void KSNetworkReachability::setFlagsSource(std::shared_ptr<KSReachabilityFlagsSource> source) {
    std::lock_guard lock(mutex_);
    // Saved first, because stopNotifier clears notifierRunning_. The old source must be stopped
    // before it is replaced, since stopNotifier acts on whatever m_reachabilityRef holds.
    bool running = notifierRunning_;
    stopNotifier();
    m_reachabilityRef = std::move(source);
    if (running)
        startNotifier();
}

// Both bits are needed: Reachable alone, as a default route gives it, is not a local link.
int32_t KSNetworkReachability::localWiFiStatusForFlags(uint32_t flags) {
    constexpr uint32_t kBoth = KSReachabilityFlagReachable | KSReachabilityFlagIsDirect;
    return (flags & kBoth) == kBoth ? KSNetworkStatusReachableViaWiFi : KSNetworkStatusNotReachable;
}

int32_t KSNetworkReachability::networkStatusForFlags(uint32_t flags) {
    if (!(flags & KSReachabilityFlagReachable))
        return KSNetworkStatusNotReachable;
    if (!(flags & KSReachabilityFlagConnectionRequired))
        return KSNetworkStatusReachableViaWiFi;
    // A connection still to be made counts as reachable when demand or traffic brings it up
    // without the user stepping in.
    if ((flags & (KSReachabilityFlagConnectionOnDemand | KSReachabilityFlagConnectionOnTraffic)) &&
        !(flags & KSReachabilityFlagInterventionRequired))
        return KSNetworkStatusReachableViaWiFi;
    if (flags & KSReachabilityFlagIsWWAN)
        return KSNetworkStatusReachableViaWWAN;
    return KSNetworkStatusNotReachable;
}
