/*
 * Starts and holds the HTTP share for one category. The static starters build the server, set its
 * web root and connection class, and only then open a port. Two maps are kept behind mapMutex_:
 * one is whatever was last stored through the setter, the other is read from the configuration
 * once and kept for the server's life.
 */
#include "webshare/server/TRWebShareHTTPServer.h"

#include "foundation/log/KSFileLog.h"
#include "map/platform/TRBaseMapConfiguration.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Paths.h"
#include "webshare/server/TRWebShareHTTPConnection.h"

TRWebShareHTTPServer::TRWebShareHTTPServer(uint64_t categoryID)
    : lastQueriedCategoryID_(categoryID) {}

std::shared_ptr<TRWebShareHTTPServer>
TRWebShareHTTPServer::initWithCategoryID(uint64_t categoryID) {
    return std::make_shared<TRWebShareHTTPServer>(categoryID);
}

std::string TRWebShareHTTPServer::webRootDirectory() {
    return platform::paths::join(platform::paths::bundle(), "WebRoot");
}

std::shared_ptr<TRWebShareHTTPServer>
TRWebShareHTTPServer::serverStartedWithCategoryID(uint64_t categoryID, KSError* error) {
    return serverStartedWithCategoryIDInterfacePorts(categoryID, std::nullopt,
                                                     TRWebShareDefaultPorts(), error);
}

std::shared_ptr<TRWebShareHTTPServer>
TRWebShareHTTPServer::serverStartedWithCategoryIDInterfacePorts(
    uint64_t categoryID, const std::optional<std::string>& interface,
    const std::vector<uint16_t>& ports, KSError* error) {
    auto server = initWithCategoryID(categoryID);
    // Root and connection class are set before the start, since a connection may come in as soon
    // as a port is open.
    server->setDocumentRoot(webRootDirectory());
    server->setConnectionClass(HTTPConnectionClassOf<TRWebShareHTTPConnection>());
    if (!server->startOnInterfaceFirstFreeOfPorts(interface, ports, error))
        return nullptr;
    return server;
}

std::shared_ptr<TRMapTiledMap> TRWebShareHTTPServer::cachedTiledMap() const {
    std::lock_guard lock(mapMutex_);
    return cachedTiledMap_;
}

void TRWebShareHTTPServer::setCachedTiledMap(std::shared_ptr<TRMapTiledMap> map) {
    std::lock_guard lock(mapMutex_);
    cachedTiledMap_ = std::move(map);
}

std::shared_ptr<TRMapTiledMap> TRWebShareHTTPServer::baseTiledMap(std::string* attribution) {
    std::lock_guard lock(mapMutex_);
    if (!baseMapRead_) {
        // Set before reading, so a configuration that fails is not read again: later calls return
        // whatever the first one got. The lock stays held through the read, which makes a second
        // caller wait for the result instead of reading too.
        baseMapRead_ = true;
        KSError error;
        // What the map window reads: the home's file, else the bundle's.
        TRBaseMapConfiguration configuration = TRBaseMapConfiguration::homeConfiguration(&error);
        if (error)
            KSLogError("The base maps are not read: %@", error.description());
        // Layer type 0, the road map: the ground a new map window shows.
        baseTiledMap_ = configuration.newTiledMapForLayerType(0);
        // The credit is taken only along with a map, so a source whose map could not be made
        // leaves it empty.
        if (auto source = configuration.sourceForLayerType(0); source && baseTiledMap_)
            baseMapAttribution_ = source->attribution;
    }
    if (attribution)
        *attribution = baseMapAttribution_;
    return baseTiledMap_;
}
