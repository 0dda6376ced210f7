/*
 * Answers a small set of FTP commands from a background thread, so a client in the test can run a
 * real exchange over sockets. The thread accepts a client, runs its session to the end and then
 * takes the next, with a separate listening socket for each passive transfer. Waits for a socket
 * to become readable check the stop flag, which lets the destructor end the thread. The file map
 * does not change after construction and is read without a lock, while the command record is
 * shared with the test thread and guarded by the mutex.
 */
#pragma once

// A small FTP server on 127.0.0.1 for the tests of ftp addresses: one control
// connection at a time, passive mode (EPSV or PASV) for the data, files from
// a map of paths to contents, and a record of the commands it received.

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "HTTPTestSocket.h"

namespace tervio::test {

class LocalFTPServer {
public:
    // Paths are absolute ("/maps/topo.xml"); CWD moves relative names.
    explicit LocalFTPServer(std::map<std::string, std::string> files) : files_(std::move(files)) {
        // Listening begins before the thread does, so port_ is set and url() usable as soon as the
        // constructor returns.
        listener_ = net_test::listenOnLoopback(&port_);
        thread_ = std::thread([this] { serve(); });
    }

    // The thread must be joined before the listener is closed, since it may still be waiting on
    // that descriptor.
    ~LocalFTPServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    std::string url(const std::string& path) const {
        return "ftp://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<std::string> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    bool waitReadable(int fd) {
        return net_test::waitReadableWhile(fd, [this] { return !stopping_; });
    }

    void serve() {
        while (waitReadable(listener_)) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            session(client);
            ::close(client);
        }
    }

    // Loops because send may take only part of the text. MSG_NOSIGNAL turns a client that has gone
    // into an error result instead of a SIGPIPE that would end the test process.
    static bool sendAll(int fd, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += size_t(n);
        }
        return true;
    }

    // One read may bring more than a line, so the rest stays in pending for the next call:
    // "PWD\r\nTYPE I\r\n" returns "PWD" and keeps "TYPE I\r\n".
    bool readLine(int fd, std::string& pending, std::string* line) {
        while (pending.find("\r\n") == std::string::npos) {
            if (!waitReadable(fd))
                return false;
            char buffer[512];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            pending.append(buffer, size_t(n));
        }
        size_t end = pending.find("\r\n");
        *line = pending.substr(0, end);
        pending.erase(0, end + 2);
        return true;
    }

    std::string resolve(const std::string& directory, const std::string& name) const {
        if (!name.empty() && name[0] == '/')
            return name;
        // The root is treated as empty to avoid a double slash: "/" and "maps" give "/maps",
        // "/maps" and "topo.xml" give "/maps/topo.xml".
        return (directory == "/" ? "" : directory) + "/" + name;
    }

    void session(int control) {
        std::string pending, line, directory = "/";
        int data = -1;
        if (!sendAll(control, "220 test server ready\r\n"))
            return;
        while (readLine(control, pending, &line)) {
            size_t space = line.find(' ');
            std::string verb = line.substr(0, space);
            std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
            {
                // Recorded before the reply is sent, so a client that has its reply will find the
                // command in commands().
                std::lock_guard lock(mutex_);
                commands_.push_back(line);
            }
            std::string reply;
            if (verb == "USER") {
                reply = "331 any password\r\n";
            } else if (verb == "PASS") {
                reply = "230 logged in\r\n";
            } else if (verb == "PWD") {
                reply = "257 \"" + directory + "\"\r\n";
            } else if (verb == "CWD") {
                directory = resolve(directory, argument);
                reply = "250 ok\r\n";
            } else if (verb == "TYPE") {
                reply = "200 ok\r\n";
            } else if (verb == "EPSV" || verb == "PASV") {
                // A repeated passive command replaces the waiting data socket, so the old one is
                // closed first.
                if (data >= 0)
                    ::close(data);
                int port = 0;
                data = net_test::listenOnLoopback(&port);
                // EPSV names the port whole, PASV as two bytes: 50000 becomes 195,80, since 195 *
                // 256 + 80 = 50000.
                reply = verb == "EPSV" ? "229 passive (|||" + std::to_string(port) + "|)\r\n"
                                       : "227 passive (127,0,0,1," + std::to_string(port / 256) +
                                             "," + std::to_string(port % 256) + ")\r\n";
            } else if (verb == "SIZE") {
                auto file = files_.find(resolve(directory, argument));
                reply = file == files_.end()
                            ? "550 no such file\r\n"
                            : "213 " + std::to_string(file->second.size()) + "\r\n";
            } else if (verb == "RETR") {
                auto file = files_.find(resolve(directory, argument));
                if (file == files_.end() || data < 0) {
                    reply = "550 no such file\r\n";
                } else {
                    if (!sendAll(control, "150 sending\r\n"))
                        break;
                    if (waitReadable(data)) {
                        int transfer = ::accept(data, nullptr, nullptr);
                        if (transfer >= 0) {
                            sendAll(transfer, file->second);
                            ::close(transfer);
                        }
                    }
                    ::close(data);
                    // A data socket serves one transfer. Another RETR without a new EPSV or PASV
                    // finds -1 and gets the 550 reply.
                    data = -1;
                    reply = "226 sent\r\n";
                }
            } else if (verb == "QUIT") {
                sendAll(control, "221 bye\r\n");
                break;
            } else {
                reply = "502 not here\r\n";
            }
            if (!sendAll(control, reply))
                break;
        }
        // Closes a data socket that was opened but never used for a transfer.
        if (data >= 0)
            ::close(data);
    }

    std::map<std::string, std::string> files_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
};

} // namespace tervio::test
