#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace tervio::test {

// Listening sockets on ports of every interface, so a server that tries
// them finds them taken; closed with the object. A port that cannot be
// bound is held by another program already (or reserved): either way a
// server cannot take it, so it counts as held too.
class HeldPorts {
public:
    explicit HeldPorts(const std::vector<uint16_t>& ports) {
        for (uint16_t port : ports) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 1) == 0)
                fds_.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
    }
    ~HeldPorts() {
        for (int fd : fds_)
            ::close(fd);
    }
    HeldPorts(const HeldPorts&) = delete;
    HeldPorts& operator=(const HeldPorts&) = delete;

private:
    std::vector<int> fds_;
};

// Whether a server could listen on the port of the loopback address now.
inline bool portIsFreeOnLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(fd, 1) == 0;
    ::close(fd);
    return free;
}

// The ports the program's shares try first: 80 only for root, who may
// listen there.
inline std::vector<uint16_t> usualSharePorts() {
    if (::geteuid() == 0)
        return {80, 8888, 8889};
    return {8888, 8889};
}

} // namespace tervio::test
