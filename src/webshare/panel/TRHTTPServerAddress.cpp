/*
 * Finds the device's IPv4 address and turns it, with a port, into the URL shown for a share. The
 * interfaces come from getifaddrs unless setInterfaceList has put another source in place; that
 * source is the shared state here, kept behind one mutex. Each URL is built from a fresh list, so
 * a change of network shows on the next call.
 */
#include "webshare/panel/TRHTTPServerAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>

#include "http/core/HTTPServer.h"
#include "platform/Format.h"

namespace {

std::mutex& serverAddressLock() {
    static std::mutex lock;
    return lock;
}

TRHTTPServerAddress::InterfaceList& serverAddressList() {
    static auto* list = new TRHTTPServerAddress::InterfaceList(); // read off the main thread
    return *list;
}

} // namespace

namespace TRHTTPServerAddress {

Addresses systemInterfaceAddresses() {
    Addresses found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs leaves ifa_addr null for an interface without an address, so this is tested
        // before the family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name)
            continue;
        if (!(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            found.emplace_back(entry->ifa_name, text);
    }
    freeifaddrs(list);
    return found;
}

void setInterfaceList(InterfaceList list) {
    std::lock_guard<std::mutex> hold(serverAddressLock());
    serverAddressList() = std::move(list);
}

std::optional<std::string> deviceIPAdress() {
    InterfaceList list;
    {
        std::lock_guard<std::mutex> hold(serverAddressLock());
        // Copied under the lock and called after it is released, so a source that itself calls
        // setInterfaceList does not deadlock.
        list = serverAddressList();
    }
    const Addresses addresses = list ? list() : systemInterfaceAddresses();
    for (const char* name : {"en0", "en1"}) {
        std::optional<std::string> last;
        for (const auto& [interface, address] : addresses)
            if (interface == name)
                last = address;
        if (last)
            return last;
    }
    for (const auto& [name, address] : addresses)
        if (address.rfind("127.", 0) != 0)
            return address;
    return std::nullopt;
}

bool portIsOpened(uint16_t port) {
    auto probe = HTTPServer::create();
    probe->setPort(port);
    KSError error;
    const bool started = probe->start(&error);
    // Stopped whatever the outcome, so a port found free is let go before the caller uses it.
    probe->stop();
    return !started;
}

std::string fullURLString(HTTPServer& server) {
    return fullURLStringForPort(server.listeningPort());
}

std::string fullURLStringForPort(uint16_t port) {
    auto address = deviceIPAdress();
    if (!address)
        return {};
    if (port == 80)
        return KSFormat("http://%@", *address);
    return KSFormat("http://%@:%d", *address, int(port));
}

} // namespace TRHTTPServerAddress
