/*
 * Sets up the file share's server: it fixes the shared folder, connects the web root and
 * connection class, and starts listening on the first usable port.
 */
#include "webshare/file/TRFileWebShareHTTPServer.h"

#include "platform/Paths.h"
#include "webshare/file/TRFileWebShareHTTPConnection.h"
#include "webshare/server/TRWebShareHTTPServer.h"

TRFileWebShareHTTPServer::TRFileWebShareHTTPServer(std::string sharedFolder)
    : sharedFolder_(sharedFolder.empty() ? platform::paths::documents() : std::move(sharedFolder)) {
}

std::shared_ptr<TRFileWebShareHTTPServer>
TRFileWebShareHTTPServer::serverStartedWithError(KSError* error) {
    return serverStartedWithInterfacePorts(std::nullopt, TRWebShareDefaultPorts(), error);
}

std::shared_ptr<TRFileWebShareHTTPServer>
TRFileWebShareHTTPServer::serverStartedWithInterfacePorts(
    const std::optional<std::string>& interface, const std::vector<uint16_t>& ports,
    KSError* error) {
    auto server = std::make_shared<TRFileWebShareHTTPServer>();
    // Web root and connection class must be set before the start, because a browser may connect as
    // soon as a port is open. If no port can be opened, the server is dropped.
    server->setDocumentRoot(TRWebShareHTTPServer::webRootDirectory());
    server->setConnectionClass(HTTPConnectionClassOf<TRFileWebShareHTTPConnection>());
    if (!server->startOnInterfaceFirstFreeOfPorts(interface, ports, error))
        return nullptr;
    return server;
}

std::string TRFileWebShareHTTPServer::uploadFileTempDirectory() {
    return platform::paths::join(temporaryFileDirectory(), "fileupload");
}
