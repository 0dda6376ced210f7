/*
 * Holds what a server passes to its connections. Both factories go through the one constructor and
 * keep the default time-outs.
 */
#include "http/core/HTTPConfig.h"

#include "foundation/text/KSStringCore.h"

HTTPConfig::HTTPConfig(std::weak_ptr<HTTPServer> server, std::optional<std::string> documentRoot,
                       std::shared_ptr<platform::DispatchQueue> queue, HTTPTimeouts timeouts)
    : server_(std::move(server)), queue_(std::move(queue)), timeouts_(timeouts) {
    // An absent root stays absent instead of becoming an empty path; a given one is standardized
    // once, for all readers of documentRoot().
    if (documentRoot)
        documentRoot_ = KSString::stringByStandardizingPath(*documentRoot);
}

std::shared_ptr<HTTPConfig>
HTTPConfig::initWithServerDocumentRootQueue(std::weak_ptr<HTTPServer> server,
                                            std::optional<std::string> documentRoot,
                                            std::shared_ptr<platform::DispatchQueue> queue) {
    return std::make_shared<HTTPConfig>(std::move(server), std::move(documentRoot),
                                        std::move(queue));
}

std::shared_ptr<HTTPConfig>
HTTPConfig::initWithServerDocumentRoot(std::weak_ptr<HTTPServer> server,
                                       std::optional<std::string> documentRoot) {
    // The queue stays null here, and HTTPConnection then creates one of its own.
    return std::make_shared<HTTPConfig>(std::move(server), std::move(documentRoot));
}
