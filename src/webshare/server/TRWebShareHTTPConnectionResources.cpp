// The item share's image, photo, tile and download routes.
#include "webshare/server/TRWebShareHTTPConnection.h"

#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSMIMEType.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSURLExtension.h"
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
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/image/KSImageProcessExtension.h"
#include "webshare/actions/TRWebShareAction.h"
#include "webshare/server/TRWebShareHTTPDownloadResponse.h"
#include "webshare/server/TRWebShareHTTPServer.h"

namespace {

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

std::shared_ptr<TRItem> itemResItemOfID(uint64_t itemID, bool detail) {
    auto dao = TRUserDataDAO::sharedDAO();
    return dao && itemID ? dao->itemOfIDWithDetail(itemID, detail, nullptr) : nullptr;
}

} // namespace

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::bundleFileResponse(const std::string& name,
                                                                           const std::string& type) {
    auto path = platform::Bundle::main()->pathForResourceOfType(name, type);
    if (!path)
        return nullptr;
    return HTTPFileResponse::initWithFilePathContentTypeForConnection(*path, std::string("image/png"),
                                                                      shared_from_this());
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::bundleImageResponse(const std::string& name) {
    return itemResPNGResponse(KSImageNamed(name));
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::listIconResponse() {
    int64_t itemID = itemResInteger(requestParameter("id"));
    if (auto item = itemResItemOfID(uint64_t(itemID), false)) {
        if (auto icon = item->iconImageForList())
            return itemResPNGResponse(icon);
        return bundleFileResponse("icon_blank", "png");
    }
    return bundleFileResponse("icon_error", "png");
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::mapIconResponse() {
    int64_t itemID = itemResInteger(requestParameter("id"));
    if (itemID != 0) {
        auto item = itemResItemOfID(uint64_t(itemID), false);
        if (item && item->itemClass().isSubclassOfClass(TRMapAnnotation::classObject())) {
            auto annotation = std::static_pointer_cast<TRMapAnnotation>(item);
            std::shared_ptr<TRImage> icon = annotation->iconForMap();
            if (!icon || !icon->image())
                icon = TRUserImage::defaultUserIcon();
            return itemResPNGResponse(icon ? icon->image() : nullptr);
        }
        return bundleFileResponse("marker_default", "png");
    }
    std::string name = requestParameter("name").value_or("");
    if (name.empty() || !KSImageIsResourceName(name) ||
        !platform::Bundle::main()->pathForResourceOfType(name, "png"))
        name = "marker_default";
    auto rotate = requestParameter("rotate");
    double radians = rotate ? double(KSString::floatValue(*rotate)) : 0;
    if (radians == 0 || !std::isfinite(radians))
        return bundleFileResponse(name, "png");
    auto image = KSImageNamed(name);
    return itemResPNGResponse(
        image ? KSImageProcess::imageRotatedByRadiansKeepSize(image, radians, true) : nullptr);
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::mediaResponse() {
    auto imageIDText = requestParameter("imageid");
    auto st = requestParameter("st");
    if (!imageIDText || imageIDText->empty() || !st)
        return nullptr;
    uint64_t imageID = uint64_t(KSString::longLongValue(*imageIDText));
    std::optional<std::string> path;
    if (TRUserDataDAO::sharedDAO())
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { path = dao.userImageFilePathOfImageID(imageID); });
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
        auto image = KSImageOfURLFittingSize(KSURL::fileURLWithPath(*path), true, {}, nullptr,
                                             1024, 1024, 1);
        platform::Bytes jpeg;
        if (image)
            jpeg = KSImageCodecEncodeJPEG(*image, {}, 0.9f, false).value_or(platform::Bytes{});
        return dataResponse(std::string(jpeg.begin(), jpeg.end()), "image/jpeg");
    }
    if (!exists)
        return nullptr;
    std::string type = "jpg";
    if (auto dao = TRUserDataDAO::sharedDAO())
        if (auto image = dao->userImageOfID(imageID))
            type = image->presentFileType();
    return HTTPFileResponse::initWithFilePathContentTypeForConnection(
        *path, KSMIMETypeOfPath("image." + type), shared_from_this());
}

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
    if (server)
        server->setCachedTiledMap(map);
    return map;
}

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
    if (!bytes || bytes->empty())
        return bundleFileResponse("missing_tile", "png");
    std::string extension = KSImageFileExtensionOfData(&*bytes, true, "png").value_or("png");
    return dataResponse(std::string(bytes->begin(), bytes->end()), "image/" + extension);
}

std::shared_ptr<HTTPResponse> TRWebShareHTTPConnection::downloadResponse() {
    uint64_t itemID = uint64_t(itemResInteger(requestParameter("id")));
    auto item = itemResItemOfID(itemID, false);
    if (!item) {
        KSLogError("Web Browser Access export item not exists with id: %lu", itemID);
        return dataResponse(
            TRWebShareJSONQuery::JSONForErrorCodeMessageKey(TRWebShareJSONErrorItemNotExist,
                                                            "Share_Web_Error_Item_Not_Exist"),
            "text/html");
    }
    std::string title = item->title().value_or("");
    auto type = requestParameter("type");
    if (type && *type == "media") {
        auto dao = TRUserDataDAO::sharedDAO();
        std::shared_ptr<KSMediaItem> media;
        dao->lockForAccess();
        media = dao->mediaOfItemID(itemID);
        dao->unlockForAccess();
        const auto& url = media ? media->fileURL() : std::nullopt;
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
        std::string name = title.empty() ? (isImage ? "IMAGE" : "VIDEO") : title;
        if (auto ext = media->suggestedExtName(); ext && !ext->empty())
            name += "." + *ext;
        return TRWebShareHTTPDownloadResponse::initWithFilePathDownloadNameForConnection(
            path, name, shared_from_this());
    }
    // While an export is being written its file is incomplete: it is not
    // handed out until the export has ended.
    if (auto action = currentExclusiveAction();
        action && action->isRunning() && action->actionID() == TRWebShareActionIDExport) {
        KSLogError("Exported file not exist at: %@", std::string("(export running)"));
        return nullptr;
    }
    TRItemExportType exportType = itemExportTypeFromString(type);
    auto extension = TRFileExtensionOfItemExportTypeAndItems(exportType, {item});
    std::string folder = platform::paths::join(TRWebShareServer::exportFileTempDirectory(),
                                               KSFormat("%llu", (unsigned long long)itemID));
    std::string path = platform::paths::join(folder, "export." + extension.value_or(""));
    if (!extension || !KSRegularFileExistAtPath(path)) {
        KSLogError("Exported file not exist at: %@", path);
        return nullptr;
    }
    std::string name = (title.empty() ? std::string("export") : title) + "." + *extension;
    return TRWebShareHTTPDownloadResponse::initWithFilePathDownloadNameForConnection(
        path, name, shared_from_this());
}
