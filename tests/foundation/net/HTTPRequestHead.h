#pragma once

// Reading the head of an HTTP request, shared by the tests' own servers.

#include <functional>
#include <string>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace net_test {

struct HTTPRequestHead {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Reads up to the blank line ending the head; false when the client leaves
// or `waitReadable` gives up first.
inline bool readHTTPRequestHead(int client, const std::function<bool(int)>& waitReadable,
                                HTTPRequestHead* head) {
    std::string raw;
    char buffer[4096];
    while (raw.find("\r\n\r\n") == std::string::npos) {
        if (!waitReadable(client))
            return false;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        raw.append(buffer, size_t(n));
    }
    size_t lineEnd = raw.find("\r\n");
    std::string line = raw.substr(0, lineEnd);
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    head->method = line.substr(0, sp1);
    head->path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd + 2;
    while (pos < raw.size()) {
        size_t end = raw.find("\r\n", pos);
        if (end == pos || end == std::string::npos)
            break;
        std::string header = raw.substr(pos, end - pos);
        size_t colon = header.find(':');
        if (colon != std::string::npos) {
            size_t v = header.find_first_not_of(' ', colon + 1);
            head->headers.emplace_back(header.substr(0, colon),
                                       v == std::string::npos ? "" : header.substr(v));
        }
        pos = end + 2;
    }
    return true;
}

} // namespace net_test
