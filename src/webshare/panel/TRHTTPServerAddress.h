#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class HTTPServer;

// The address a browser on the same network types to reach a running
// share: the device's IPv4 address on the Wi-Fi interface.
namespace TRHTTPServerAddress {

// Interface names with their dotted IPv4 addresses, in the system's order.
using Addresses = std::vector<std::pair<std::string, std::string>>;
using InterfaceList = std::function<Addresses()>;
// The system's list (getifaddrs), up interfaces only.
Addresses systemInterfaceAddresses();
// Replaces where the list comes from; empty: the system's.
void setInterfaceList(InterfaceList list);

// "en0", else "en1" (a later entry of a name replacing an earlier one),
// else the first non-loopback interface (desktops name their interfaces
// otherwise); nil when none has an address.
std::optional<std::string> deviceIPAdress();
// The port is taken: a fresh server on it cannot start.
bool portIsOpened(uint16_t port);
// "http://address" on port 80, else "http://address:port"; empty without
// an address.
std::string fullURLString(HTTPServer& server);
std::string fullURLStringForPort(uint16_t port);

} // namespace TRHTTPServerAddress
