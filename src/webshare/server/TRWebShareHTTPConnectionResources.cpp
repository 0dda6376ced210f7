// The item share's image, photo, tile and download routes.
#include "webshare/server/TRWebShareHTTPConnection.h"

#include <chrono>
#include <cmath>
#include <future>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSURLExtension.h"
#include "geometry/tiles/TRTileMath.h"
#include "http/core/responses/HTTPFileResponse.h"
#include "http/core/responses/HTTPRedirectResponse.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "model/image/TRImage.h"
#include "model/item/TRItem.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRUserImage.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/server/TRWebShareDeferredResponse.h"
#include "webshare/server/TRWebShareHTTPDownloadResponse.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace {

// A null image and a failed encoding both give empty bytes, so a caller cannot tell one from the
// other.
platform::Bytes itemResPNGOf(const std::shared_ptr<KSImage>& image) {
    if (!image)
        return {};
    return KSImageCodecEncodePNG(*image, {}).value_or(platform::Bytes{});
}

std::shared_ptr<HTTPResponse> itemResPNGResponse(const std::shared_ptr<KSImage>& image) {
    platform::Bytes png = itemResPNGOf(image);
    return TRWebShareConnection::dataResponse(std::string(png.begin(), png.end()), "image/png");
}

// The parameter's integer value, 0 when absent.
int64_t itemResInteger(const std::optional<std::string>& text) {
    return text ? KSString::longLongValue(*text) : 0;
}

// Gives null for ID 0, without a store, or when the store has no such item. The detail flag goes
// straight to the store: the icon and download routes pass false, the tiled map lookup passes
// true.
std::shared_ptr<TRItem> itemResItemOfID(uint64_t itemID, bool detail) {
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao || !itemID)
        return nullptr;
    // The window and the connections of another share read the store at
    // the same time: the read keeps prepared statements in the store's
    // connection, which only one thread may touch at a time.
    dao->lockForAccess();
    // The lock is released by hand, so a return added between these calls would leave the store
    // locked for the other threads.
    std::shared_ptr<TRItem> item = dao->itemOfIDWithDetail(itemID, detail, nullptr);
    dao->unlockForAccess();
    return item;
}

// A tile number of the request: a plain decimal number within [0, limit).
std::optional<int32_t> itemResTileNumber(const std::optional<std::string>& text, int64_t limit) {
    // Signs, spaces and decimal points are refused here, so "-1", "+3" and "1.5" give no number.
    // The cap of 10 digits keeps the parse below far from overflowing 64 bits.
    if (!text || text->empty() || text->size() > 10 ||
        text->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int64_t value = KSString::longLongValue(*text);
    // The limit itself is out of range: with a limit of 8, "7" passes and "8" does not. The
    // callers' limits are at most 2^30, so the narrowing to 32 bits loses nothing.
    if (value < 0 || value >= limit)
        return std::nullopt;
    return int32_t(value);
}

// The deepest zoom a tile of the base map is asked for.
constexpr int32_t kItemResBaseMapDeepestZoom = 30;
// The longest a tile is waited for: the store's own request and queue
// limits end a fetch well before.
constexpr double kItemResBaseMapTileWaitSeconds = 30;

// A tile of the base map as the map window gets it: a store that caches
// fetches it into its cache first (on the stores' shared queue, merged with
// a fetch of the same tile already under way), then the tile is read from
// the cache; other stores read it from their source.
std::optional<platform::Bytes> itemResBaseMapTile(const std::shared_ptr<TRMapTiledMap>& map,
                                                  int32_t z, int32_t x, int32_t y,
                                                  const std::atomic<bool>& abandoned) {
    // Blocks its caller for as long as the fetch takes, so it belongs on a worker queue and not on
    // the connection's own.
    auto tileDAO = map->tileDAO();
    if (!tileDAO)
        return std::nullopt;
    if (tileDAO->needPrepareTileDataForMapTileZoomTileXTileY(map, z, x, y)) {
        // The promise is shared with the callback because the wait below can end first; a fetch
        // that reports later then still has a live promise to set.
        auto prepared = std::make_shared<std::promise<void>>();
        std::future<void> done = prepared->get_future();
        // The callback ignores the error it is given: a failed fetch only ends the wait, and the
        // read at the end decides whether there is a tile.
        tileDAO->prepareTileDataForMapTileZoomTileXTileYForMapRectResult(
            map, z, x, y, TRMapRectForTile(z, x, y),
            [prepared](const KSError&, const TRMapRect&) { prepared->set_value(); });
        // A fetch merged into one under way reports to that one only: the
        // cache tells when it has arrived.
        const double deadline = platform::monotonicSeconds() + kItemResBaseMapTileWaitSeconds;
        // Wakes at once when the callback reports, else every 250 ms to see whether the request
        // was abandoned, the deadline has passed or the tile is in the cache. A merged fetch that
        // lands after 600 ms is thus noticed at about 750 ms.
        while (done.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready &&
               !abandoned.load() && platform::monotonicSeconds() < deadline &&
               tileDAO->needPrepareTileDataForMapTileZoomTileXTileY(map, z, x, y)) {
        }
    }
    // Runs however the wait ended, so a timeout or an abandoned request also ends in a read, and
    // the caller must expect no bytes.
    return tileDAO->preparedTileDataForMapTileZoomTileXTileY(map, z, x, y, nullptr);
}

} // namespace

// The type only serves to find the file; the content type stays "image/png" whatever is passed, so
// this suits PNG resources only.
std::shared_ptr<HTTPResponse>
TRWebShareHTTPConnection::bundleFileResponse(const std::string& name, const std::string& type) {
    auto path = platform::Bundle::main()->pathForResourceOfType(name, type);
    if (!path)
        return nullptr;
    return HTTPFileResponse::initWithFilePathContentTypeForConnection(
        *path, std::string("image/png"), shared_from_this());
}

// Loads and re-encodes the image instead of sending the file, and so never answers nil, unlike
// bundleFileResponse.
std::shared_ptr<HTTPResponse>
TRWebShareHTTPConnection::bundleImageResponse(const std::string& name) {
    return itemResPNGResponse(KSImageNamed(name));
}

// Tells two cases apart for the page: "icon_blank" is an item without an icon of its own,
// "icon_error" an ID that is absent, 0 or unknown.
std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::listIconResponse() {
    int64_t itemID = itemResInteger(requestParameter("id"));
    if (auto item = itemResItemOfID(uint64_t(itemID), false)) {
        if (auto icon = item->iconImageForList())
            return itemResPNGResponse(icon);
        return bundleFileResponse("icon_blank", "png");
    }
    return bundleFileResponse("icon_error", "png");
}

// Works in two modes. A non-zero "id" asks for the icon of that annotation, and "name" and
// "rotate" are then ignored; otherwise "name" picks a bundle marker, which "rotate" may turn.
std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::mapIconResponse() {
    int64_t itemID = itemResInteger(requestParameter("id"));
    if (itemID != 0) {
        auto item = itemResItemOfID(uint64_t(itemID), false);
        // The cast below is unchecked, so this class test has to come first. Items of other
        // classes, and unknown ones, get the default marker.
        if (item && item->itemClass().isSubclassOfClass(TRMapAnnotation::classObject())) {
            auto annotation = std::static_pointer_cast<TRMapAnnotation>(item);
            // The icon object can exist without a picture, so both are tested before falling back
            // to the default user icon. If that is missing too, the reply is an empty PNG.
            std::shared_ptr<TRImage> icon = annotation->iconForMap();
            if (!icon || !icon->image())
                icon = TRUserImage::defaultUserIcon();
            return itemResPNGResponse(icon ? icon->image() : nullptr);
        }
        return bundleFileResponse("marker_default", "png");
    }
    // The name comes from the request, so it must both pass as a resource name and exist in the
    // bundle as a PNG. Anything else quietly becomes "marker_default", which keeps a marker on the
    // page.
    std::string name = requestParameter("name").value_or("");
    if (name.empty() || !KSImageIsResourceName(name) ||
        !platform::Bundle::main()->pathForResourceOfType(name, "png"))
        name = "marker_default";
    // The angle is in radians: "1.5708" is about a quarter turn. Absent, zero, infinite and NaN
    // angles skip the image work and send the bundle file as it is.
    auto rotate = requestParameter("rotate");
    double radians = rotate ? double(KSString::floatValue(*rotate)) : 0;
    if (radians == 0 || !std::isfinite(radians))
        return bundleFileResponse(name, "png");
    auto image = KSImageNamed(name);
    return itemResPNGResponse(
        image ? KSImageProcess::imageRotatedByRadiansKeepSize(image, radians, true) : nullptr);
}

// "st" chooses the form: "tb" sends the stored file, "fs" a JPEG scaled to fit 1024 by 1024, and
// any other value the stored file under its own MIME type. Without "imageid" or "st" the answer is
// nil.
std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::mediaResponse() {
    auto imageIDText = requestParameter("imageid");
    auto st = requestParameter("st");
    if (!imageIDText || imageIDText->empty() || !st)
        return nullptr;
    uint64_t imageID = uint64_t(KSString::longLongValue(*imageIDText));
    std::optional<std::string> path;
    // The block writes to a local by reference, and the path is used right after: this relies on
    // the query running the block before it returns.
    if (TRUserDataDAO::sharedDAO())
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { path = dao.userImageFilePathOfImageID(imageID); });
    // ID 0, an image the store has no path for and a file gone from disk are all treated alike
    // from here on.
    bool exists = imageID != 0 && path && KSRegularFileExistAtPath(*path);
    auto defaultIcon = [] {
        auto icon = TRUserImage::defaultUserIcon();
        return itemResPNGResponse(icon ? icon->image() : nullptr);
    };
    if (*st == "tb") {
        if (!exists)
            return defaultIcon();
        return HTTPFileResponse::initWithFilePathContentTypeForConnection(
            *path, std::string("image/png"), shared_from_this());
    }
    if (*st == "fs") {
        if (!exists)
            return defaultIcon();
        // Decoding or encoding may fail although the file exists; the reply is then an empty JPEG
        // body and not the default icon.
        auto image = KSImageOfURLFittingSize(KSURL::fileURLWithPath(*path), true, {}, nullptr, 1024,
                                             1024, 1);
        platform::Bytes jpeg;
        if (image)
            jpeg = KSImageCodecEncodeJPEG(*image, {}, 0.9f, false).value_or(platform::Bytes{});
        return dataResponse(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    }
    if (!exists)
        return nullptr;
    // "jpg" remains when the store has no record of the image. The type comes from that record and
    // not from the path; "image." is put before it only to give the MIME lookup a file name, as in
    // "image.jpg".
    std::string type = "jpg";
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        if (auto image = dao.userImageOfID(imageID))
            type = image->presentFileType();
    });
    return HTTPFileResponse::initWithFilePathContentTypeForConnection(
        *path, KSMIMETypeOfPath("image." + type), shared_from_this());
}

// The server keeps a single map, so requests that alternate between two maps read the store each
// time.
std::shared_ptr<TRMapTiledMap> TRWebShareHTTPConnection::cachedTileMapWithID(uint64_t mapID) {
    if (mapID == 0)
        return nullptr;
    auto server = itemServer();
    if (server)
        if (auto cached = server->cachedTiledMap(); cached && cached->itemID() == mapID)
            return cached;
    auto item = itemResItemOfID(mapID, true);
    if (!item || !item->itemClass().isSubclassOfClass(TRMapTiledMap::classObject()))
        return nullptr;
    auto map = std::static_pointer_cast<TRMapTiledMap>(item);
    // The map is stored only after its class was checked, so the cache never receives another kind
    // of item from here. Without a server it is still returned, just not kept.
    if (server)
        server->setCachedTiledMap(map);
    return map;
}

// Answers in one of two ways: a redirect to the tile's own URL when the browser can fetch it by
// itself, else the bytes read through the map's tile store.
std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::tileResponse() {
    auto idText = requestParameter("id");
    auto x = requestParameter("x");
    auto y = requestParameter("y");
    auto z = requestParameter("z");
    if (!idText || !x || !y || !z) {
        KSLogError("query tile with invalid param: %@, %@, %@, %@", idText.value_or("(null)"),
                   x.value_or("(null)"), y.value_or("(null)"), z.value_or("(null)"));
        return nullptr;
    }
    auto map = cachedTileMapWithID(uint64_t(KSString::longLongValue(*idText)));
    if (!map) {
        KSLogError("tiled map not exist of ID: %@", *idText);
        return nullptr;
    }
    int32_t tileX = KSString::intValue(*x);
    int32_t tileY = KSString::intValue(*y);
    int32_t tileZ = KSString::intValue(*z);
    if (auto* formatter = dynamic_cast<TRTiledMapOnlineDAOURLFormatter*>(map.get())) {
        auto* online = dynamic_cast<TRMapOnlineTiledMap*>(map.get());
        // A browser following a redirect would not send the extra headers such a map needs, so its
        // tiles are read here instead. A URL-making map of another class has no such demand and is
        // redirected.
        if (!online || !online->requiresExtraRequestHeaders()) {
            auto url = formatter->tileURLForTileZoomTileXTileY(tileZ, tileX, tileY);
            if (!url || url->empty())
                return nullptr;
            return HTTPRedirectResponse::initWithPath(*url);
        }
    }
    std::optional<platform::Bytes> bytes;
    if (auto tileDAO = map->tileDAO())
        bytes = tileDAO->tileDataForMapTileZoomTileXTileY(map, tileZ, tileX, tileY, nullptr);
    // No tile store, no data and empty data all show as the "missing_tile" picture, while bad
    // parameters, an unknown map or an empty tile URL give nil.
    if (!bytes || bytes->empty())
        return bundleFileResponse("missing_tile", "png");
    // The format is taken from the bytes themselves, with "png" when they are not recognised, and
    // doubles as the MIME subtype.
    std::string extension = KSImageFileExtensionOfData(&*bytes, true, "png").value_or("png");
    return dataResponse(std::string(bytes->begin(), bytes->end()), "image/" + extension);
}

// Serves two kinds of file: with type "media" the item's own media file, otherwise an export that
// has already finished. It never starts an export; without a finished one the answer is nil.
std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::downloadResponse() {
    uint64_t itemID = uint64_t(itemResInteger(requestParameter("id")));
    auto item = itemResItemOfID(itemID, false);
    if (!item) {
        KSLogError("Web Browser Access export item not exists with id: %lu", itemID);
        // The one failure here that the page gets as a JSON error; the later ones are logged and
        // answered with nil.
        return dataResponse(TRWebShareJSONQuery::JSONForErrorCodeMessageKey(
                                TRWebShareJSONErrorItemNotExist, "Share_Web_Error_Item_Not_Exist"),
                            "text/html");
    }
    std::string title = item->title().value_or("");
    auto type = requestParameter("type");
    if (type && *type == "media") {
        std::shared_ptr<KSMediaItem> media;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { media = dao.mediaOfItemID(itemID); });
        const auto& url = media ? media->fileURL() : std::nullopt;
        // Only media held in a local file can be sent, so media without a URL or with a remote one
        // stops here.
        if (!url || !KSURL::isFileURL(*url)) {
            KSLogError("meida do not support download: %@", url.value_or("(null)"));
            return nullptr;
        }
        std::string path = KSURL::path(*url);
        if (!KSRegularFileExistAtPath(path)) {
            KSLogError("Download meida file not exist at: %@", path);
            return nullptr;
        }
        bool isImage = media->type() == KSMediaItemTypeImageFile ||
                       media->type() == KSMediaItemTypeAlbumImage ||
                       media->type() == KSMediaItemTypeImageInMemory;
        // An untitled photo with the suggested extension "jpg" is offered as "IMAGE.jpg"; media of
        // the non-image types becomes "VIDEO" instead.
        std::string name = title.empty() ? (isImage ? "IMAGE" : "VIDEO") : title;
        if (auto ext = media->suggestedExtName(); ext && !ext->empty())
            name += "." + *ext;
        return TRWebShareHTTPDownloadResponse::initWithFilePathDownloadNameForConnection(
            path, name, shared_from_this());
    }
    TRItemExportType exportType = itemExportTypeFromString(type);
    auto extension = TRFileExtensionOfItemExportTypeAndItems(exportType, {item});
    auto action = exportForDownload(itemID, exportType);
    auto file = action ? action->exportFile() : std::nullopt;
    // Having a file implies having an action, which is what lets the code below use the action
    // without a test of its own.
    if (!extension || !file || !KSRegularFileExistAtPath(file->path)) {
        KSLogError("Exported file not exist at: %@",
                   file ? file->path : std::string("(no finished export)"));
        return nullptr;
    }
    // Marked when the reply is built, not when the transfer ends, and only once the file is known
    // to exist.
    action->setFileWasFetched();
    std::string name = (title.empty() ? std::string("export") : title) + "." + *extension;
    return TRWebShareHTTPDownloadResponse::initWithFilePathDownloadNameForConnection(
        file->path, name, shared_from_this());
}

std::shared_ptr<TRWebShareAction>
TRWebShareHTTPConnection::exportForDownload(uint64_t itemID, TRItemExportType exportType) const {
    auto server = shareServer();
    if (!server)
        return nullptr;
    // Only a finished export: while one is being written its file is
    // incomplete.
    auto isDoneExportOfItem = [&](const std::shared_ptr<TRWebShareAction>& action) {
        // Accepts a null action, so the result of a serial lookup can be passed in unchecked. Item
        // and type must match as well as the status.
        auto file = action ? action->exportFile() : std::nullopt;
        return file && action->status() == TRWebShareActionStatusDone && file->itemID == itemID &&
               file->exportType == exportType;
    };
    // A named action is binding: if it is unknown, unfinished or belongs to another item or type,
    // the answer is null and not the newest export.
    if (requestParameter("action")) {
        auto action = server->keptActionOfSerial(requestedActionSerial());
        return isDoneExportOfItem(action) ? action : nullptr;
    }
    return server->latestDoneExportOfItemType(itemID, exportType);
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::baseMapDescriptionResponse() {
    auto server = itemServer();
    std::string attribution;
    auto map = server ? server->baseTiledMap(&attribution) : nullptr;
    if (!map)
        return dataResponse("{}", "application/json");
    // The braces around z, x and y are sent as they stand, for the page to fill in per tile. The
    // credit line is escaped because it sits inside a JSON string.
    return dataResponse(
        KSFormat("{\"tiles\":\"/basemap.get?z={z}&x={x}&y={y}\", \"attribution\":\"%@\", "
                 "\"minZoom\":%d, \"maxZoom\":%d}",
                 KSString::stringByAddingDashExcapseForJsonString(attribution), map->minTileZoom(),
                 map->maxTileZoom()),
        "application/json");
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::baseMapTileResponse() {
    auto server = itemServer();
    auto map = server ? server->baseTiledMap(nullptr) : nullptr;
    // The zoom is read first because the range of x and y depends on it. The limit is exclusive,
    // so 0 to 30 are accepted.
    auto z = itemResTileNumber(requestParameter("z"), kItemResBaseMapDeepestZoom + 1);
    if (!map || !z)
        return nullptr;
    // A zoom level has 2^z tiles a side: zoom 0 allows only tile 0, zoom 3 allows 0 to 7. The
    // 64-bit shift gives 2^30 at the deepest zoom.
    const int64_t side = int64_t(1) << *z;
    auto x = itemResTileNumber(requestParameter("x"), side);
    auto y = itemResTileNumber(requestParameter("y"), side);
    if (!x || !y)
        return nullptr;
    // A tile server that is slow or gone must not hold the share's other
    // requests: the fetch waits on a global queue. Without a tile the page
    // shows its background.
    return TRWebShareDeferredResponse::responseForConnectionWork(
        shared_from_this(),
        [map, z = *z, x = *x, y = *y](const std::atomic<bool>& abandoned)
            -> std::optional<TRWebShareDeferredResponse::Answer> {
            // The work holds its own reference to the map and copies of the numbers, so the map
            // stays alive even if the server switches base maps meanwhile.
            std::optional<platform::Bytes> bytes = itemResBaseMapTile(map, z, x, y, abandoned);
            if (!bytes || bytes->empty())
                return std::nullopt;
            // This must precede the move below, which empties the bytes the format is read from.
            std::string extension =
                KSImageFileExtensionOfData(&*bytes, true, "png").value_or("png");
            return TRWebShareDeferredResponse::Answer{std::move(*bytes), "image/" + extension, 200};
        });
}
