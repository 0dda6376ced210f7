#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/KSError.h"
#include "webshare/server/TRWebShareServer.h"

class TRMapTiledMap;

// The item share: a browser on the network browses, searches, edits,
// exports and uploads the items below a category. Its connections are
// TRWebShareHTTPConnections answering from the bundle's "WebRoot".
class TRWebShareHTTPServer : public TRWebShareServer {
public:
    // Empties the share's temporary folder.
    explicit TRWebShareHTTPServer(uint64_t categoryID);
    static std::shared_ptr<TRWebShareHTTPServer> initWithCategoryID(uint64_t categoryID);

    // A running share on the first free of the ports 80, 8888 and 8889 (on
    // every interface), or nil with the error of the last port.
    static std::shared_ptr<TRWebShareHTTPServer> serverStartedWithCategoryID(uint64_t categoryID,
                                                                             KSError* error);
    // The same on the interface (nil: every interface) and the ports tried in
    // turn (0: any free port).
    static std::shared_ptr<TRWebShareHTTPServer>
    serverStartedWithCategoryIDInterfacePorts(uint64_t categoryID,
                                              const std::optional<std::string>& interface,
                                              const std::vector<uint16_t>& ports, KSError* error);

    // The bundle's "WebRoot".
    static std::string webRootDirectory();

    uint64_t lastQueriedCategoryID() const { return lastQueriedCategoryID_; }
    void setLastQueriedCategoryID(uint64_t categoryID) { lastQueriedCategoryID_ = categoryID; }
    // The tiled map of the last tile request (connection queue only).
    std::shared_ptr<TRMapTiledMap> cachedTiledMap() const;
    void setCachedTiledMap(std::shared_ptr<TRMapTiledMap> map);

    // The base map the share's pages draw under the items: the road map the
    // map window shows (of the home's "BaseMaps.json", or the bundle's when
    // the home has none), read at the first call; nil when none is
    // configured. Its tiles come through the map's tile store and cache, as
    // the map window gets them. The credit line goes into `attribution`.
    std::shared_ptr<TRMapTiledMap> baseTiledMap(std::string* attribution);

private:
    uint64_t lastQueriedCategoryID_;
    mutable std::mutex mapMutex_;
    std::shared_ptr<TRMapTiledMap> cachedTiledMap_;
    bool baseMapRead_ = false;
    std::shared_ptr<TRMapTiledMap> baseTiledMap_;
    std::string baseMapAttribution_;
};
