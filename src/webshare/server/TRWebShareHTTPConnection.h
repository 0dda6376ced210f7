#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/export/TRUserItemExportDAO.h"
#include "webshare/server/TRWebShareConnection.h"

class TRMapTiledMap;
class TRWebShareAction;
class TRWebShareHTTPServer;

// A connection of the item share: its pages and static files, icons,
// photos, tiles, downloads, the JSON API, export and upload.
class TRWebShareHTTPConnection : public TRWebShareConnection {
public:
    using TRWebShareConnection::TRWebShareConnection;

    std::shared_ptr<HTTPResponse> httpResponseForMethodURI(const std::string& method,
                                                           const std::string& path) override;

    // Lower-cased "trz" 1, "kml" 2, "kmz" 3, "gpx" 4, "csv" 5, "tab" 6,
    // "shp" 7, "geojson" 9, "original_file" 10, "dxf" 12; else 0.
    static TRItemExportType itemExportTypeFromString(const std::optional<std::string>& text);

    // The tiled map of the ID: the server's cached one when it matches, else
    // the store's (cached when it is one); nil for 0 or none.
    std::shared_ptr<TRMapTiledMap> cachedTileMapWithID(uint64_t mapID);

private:
    std::shared_ptr<TRWebShareHTTPServer> itemServer() const;
    std::shared_ptr<HTTPResponse> responseForPost(const std::string& uri);
    std::shared_ptr<HTTPResponse> responseForGet(const std::string& uri,
                                                 const std::string& rawPath);
    std::shared_ptr<HTTPResponse> jsonResponse(const std::string& uri);
    std::shared_ptr<HTTPResponse> exportResponse();
    std::shared_ptr<HTTPResponse> uploadResponse();
    // The checks of an upload, its files made ready for the importer and the
    // import queued; answers the upload's JSON. Runs on a global queue.
    static std::string startImportOfUpload(const std::shared_ptr<TRWebShareAction>& action,
                                           uint64_t categoryID,
                                           const std::vector<std::string>& paths,
                                           const std::string& uploadFolder, const void* sender);
    std::shared_ptr<HTTPResponse> listIconResponse();
    std::shared_ptr<HTTPResponse> mapIconResponse();
    std::shared_ptr<HTTPResponse> mediaResponse();
    std::shared_ptr<HTTPResponse> tileResponse();
    // "/basemap.json": where the pages get their base map's tiles, its
    // credit line and zoom range; "{}" when there is none.
    std::shared_ptr<HTTPResponse> baseMapDescriptionResponse();
    // "/basemap.get?z=&x=&y=": one tile of the base map, fetched off the
    // connection queue through the map's tile store; 404 when there is none.
    std::shared_ptr<HTTPResponse> baseMapTileResponse();
    std::shared_ptr<HTTPResponse> downloadResponse();
    // The finished export a download asks for: that of its "action"
    // parameter, else the newest of the item as the type.
    std::shared_ptr<TRWebShareAction> exportForDownload(uint64_t itemID,
                                                        TRItemExportType exportType) const;
    // A file of the bundle as "image/png"; nil when it is missing.
    std::shared_ptr<HTTPResponse> bundleFileResponse(const std::string& name,
                                                     const std::string& type);
    // The PNG form of a bundle image; an empty body when it cannot be loaded.
    std::shared_ptr<HTTPResponse> bundleImageResponse(const std::string& name);
};
