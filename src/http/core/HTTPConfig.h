#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Dispatch.h"

class HTTPServer;

// Time-outs of a connection, in seconds. The defaults are the program's;
// tests pass short ones.
struct HTTPTimeouts {
    // One header line (and the write of a header or an error answer).
    double headerLine = 30;
    // A whole request header, from its first byte to its empty line.
    double header = 60;
    // Waiting for the next byte of a request body.
    double bodyIdle = 120;
    // Writing a response header, a chunk line or an error answer.
    double write = 30;
};

// What a server gives each new connection: the server (referenced, not owned), the
// document root (in standardized form) and the queue the connection runs on.
class HTTPConfig {
public:
    HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
               std::shared_ptr<platform::DispatchQueue> queue = nullptr,
               HTTPTimeouts timeouts = {});

    static std::shared_ptr<HTTPConfig>
    initWithServerDocumentRootQueue(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
                                    std::shared_ptr<platform::DispatchQueue> queue);
    static std::shared_ptr<HTTPConfig>
    initWithServerDocumentRoot(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot);

    // Null once the server is gone.
    std::shared_ptr<HTTPServer> server() const { return server_.lock(); }
    const std::optional<std::string>& documentRoot() const { return documentRoot_; }
    const std::shared_ptr<platform::DispatchQueue>& queue() const { return queue_; }
    const HTTPTimeouts& timeouts() const { return timeouts_; }

private:
    std::weak_ptr<HTTPServer> server_;
    std::optional<std::string> documentRoot_;
    std::shared_ptr<platform::DispatchQueue> queue_;
    HTTPTimeouts timeouts_;
};
