/*
 * Finds out which kind of map definition a file, a text or a link holds and passes it to the
 * builder for that kind. Files are told apart by extension and QR-code texts by prefix, while the
 * body of a link is fetched and read as XML. A source that yields no map gives a null pointer,
 * which the import turns into an error. The import builds the item, applies the caller's options
 * to it, stores it, and reports it in the results once the store has accepted it.
 */
#include "map/tiled/TRTiledMapParser.h"

#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/net/KSURLConnection.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/xml/KSXMLParser.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRTiledMapDefinitionValues.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "model/item/TRItemProtocols.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Definitions and tile scripts are a few kilobytes; a file far larger is
// none of them and is not read whole into memory.
constexpr size_t kMaxDefinitionFileLength = 16 * 1024 * 1024;

std::optional<std::string> textOfFile(const std::string& path) {
    std::string text;
    bool tooLong = false;
    bool read = KSFileReadInChunks(
        path, 16384,
        [&](const platform::Bytes& chunk, KSError*) {
            // Tested before the chunk is appended, so the text never grows past 16777216 bytes; a
            // file of exactly that size is still accepted.
            tooLong = text.size() + chunk.size() > kMaxDefinitionFileLength;
            if (!tooLong)
                text.append(chunk.begin(), chunk.end());
            return !tooLong;
        },
        {}, nullptr, nullptr);
    // The length flag is tested separately, so the outcome does not depend on what the reader
    // returns for a read that the callback stopped.
    if (!read || tooLong)
        return std::nullopt;
    // Editors that save with a byte order mark still mean plain UTF-8 text;
    // left in, the mark is a syntax error to the Lua loader.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    return text;
}

// The substring is cut at the end of a short text, which then simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The text after whichever of the two prefixes the text starts with.
std::optional<std::string> afterPrefixes(const std::string& text, std::string_view first,
                                         std::string_view second) {
    if (startsWith(text, first))
        return text.substr(first.size());
    if (startsWith(text, second))
        return text.substr(second.size());
    return std::nullopt;
}

} // namespace

std::shared_ptr<TRItem> TRTiledMapParser::userTiledMapFromFileAtPath(const std::string& path) {
    // Lower case makes "MAP.XML" and "map.xml" take the same branch.
    std::string extension = KSString::lowercaseString(KSString::pathExtension(path));
    if (KSString::isImageFileExtension(extension))
        return TRUserImageOverlay::initWithImageFilePath(path);
    // An unreadable file arrives as none, which the XML route answers with a null pointer.
    if (extension == "xml")
        return userTiledMapFromXMLString(textOfFile(path));
    if (extension == "js") {
        std::optional<std::string> script = textOfFile(path);
        return script ? TRUserOnlineTiledMap::initWithJavaScripts(*script) : nullptr;
    }
    if (extension == "lua") {
        std::optional<std::string> script = textOfFile(path);
        return script ? TRUserOnlineTiledMap::initWithLUAScripts(*script) : nullptr;
    }
    return TRUserOfflineTiledMap::initWithFilePath(path);
}

std::shared_ptr<TRItem>
TRTiledMapParser::userTiledMapFromXMLString(const std::optional<std::string>& text) {
    if (!text || text->empty())
        return nullptr;
    // "cloudMade" is a root the parser knows but no map accepts.
    for (const char* root : {"customMapSource", "customWmsMapSource", "cloudMade"}) {
        // The text is parsed anew for each expected root. The first parse that succeeds settles
        // the answer, even when the map refuses the element, and no later root is tried.
        KSXMLElementDataRef element =
            KSXMLParser::parseUTF8StringWithExpectedRootElement(text, std::string(root), nullptr);
        if (element)
            return TRUserOnlineTiledMap::initWithXMLElementData(element.get());
    }
    KSXMLElementDataRef element = KSXMLParser::parseUTF8StringWithExpectedRootElement(
        text, std::string("customMultiLayerMapSource"), nullptr);
    return element ? TRUserMultiLayerTiledMap::initWithXMLElementData(element.get()) : nullptr;
}

std::shared_ptr<TRItem>
TRTiledMapParser::userTiledMapFromTRLineFormatedString(std::string_view text) {
    std::vector<std::vector<std::string>> groups = lineGroupsOfString(text);
    // Empty groups are already dropped, so a separator line before or after a single map does not
    // turn it into a layered one. A text with no usable line has no group and gives null.
    if (groups.size() == 1)
        return TRUserOnlineTiledMap::initWithTRFormatedLines(groups[0]);
    if (groups.size() >= 2)
        return TRUserMultiLayerTiledMap::initWithFormatedLineArray(groups);
    return nullptr;
}

std::shared_ptr<TRItem> TRTiledMapParser::userTiledMapFromQRCodeString(const std::string& text) {
    return userTiledMapFromQRCodeStringTimeout(text, kDefinitionLinkTimeout);
}

std::shared_ptr<TRItem>
TRTiledMapParser::userTiledMapFromQRCodeStringTimeout(const std::string& text, double timeout) {
    // Prefixes are matched by exact case and at the very first character, so a text with a leading
    // space falls through to null.
    if (startsWith(text, "<?xml"))
        return userTiledMapFromXMLString(text);
    if (auto script = afterPrefixes(text, "trps://js?", "otrs://js?"))
        return TRUserOnlineTiledMap::initWithJavaScripts(*script);
    if (auto script = afterPrefixes(text, "trps://lua?", "otrs://lua?"))
        return TRUserOnlineTiledMap::initWithLUAScripts(*script);
    if (auto lines = afterPrefixes(text, "trps://sh?", "otrs://sh?"))
        return userTiledMapFromTRLineFormatedString(*lines);
    // The fetched body goes to the XML route alone; a link to a script or to line text is not read
    // as one.
    if (startsWith(text, "http://") || startsWith(text, "https://") || startsWith(text, "ftp://"))
        return userTiledMapFromXMLString(textOfDefinitionLinkTimeout(text, timeout));
    return nullptr;
}

std::optional<std::string> TRTiledMapParser::textOfDefinitionLinkTimeout(const std::string& url,
                                                                         double timeout) {
    auto connection = std::make_shared<KSURLConnection>(url, timeout, nullptr, nullptr);
    KSError error;
    // The fetch is synchronous, so the calling thread waits here.
    std::shared_ptr<const platform::Bytes> data = connection->synchronousData(&error);
    if (!data || error)
        return std::nullopt;
    net::URLResponseRef response = connection->response();
    // Refuses just a status that is present and outside 200 to 299: 204 passes, 404 does not. A
    // status of 0 or no response object passes, since an answer over ftp need not carry an HTTP
    // status.
    if (response && response->statusCode() != 0 &&
        (response->statusCode() < 200 || response->statusCode() > 299))
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

// Gives no metadata for any file and leaves the error argument alone.
std::optional<platform::Dictionary> TRTiledMapParser::fileMetadatas(KSError*) {
    return std::nullopt;
}

bool TRTiledMapParser::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock&, platform::Dictionary* results, const KSQuitFlag* quit, KSError* error) {
    // Cancelling is looked at once, before the file is read, and returns false without setting an
    // error.
    if (KSQuitRequested(quit))
        return false;
    std::shared_ptr<TRItem> item = userTiledMapFromFileAtPath(path_);
    if (!item) {
        // The builders give no reason for a null item, so the error can only be the general one.
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    auto* showable = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
    if (showable)
        showable->setShowOnMap(KSDictionary::visibility(options) != 0);
    if (auto* tiled = dynamic_cast<TRMapTiledMap*>(item.get())) {
        auto* offline = dynamic_cast<TRMapOfflineTiledMap*>(tiled);
        // A store of the own format records its projection, which takeValuesOfStore reads, so the
        // option is applied to the other formats alone. The wish to remove the original file is
        // likewise passed on just for those.
        if (offline && offline->tiledMapType() != TRTiledMapTypeTRTiles) {
            offline->setProjectionID(KSDictionary::mapProjectionID(options));
            offline->setDeleteOriginalFileWhenImporting(KSDictionary::removeOriginalFile(options));
        }
        if (KSDictionary::ignoreOriginalBounding(options)) {
            TRCoordinateRegionWithType world = TRTiledMapDefinitionValue::worldRegion();
            tiled->setRecordBoundingRegionWithType(world.region, world.type);
        }
    }
    // Runs after the options have been applied, so the item is handed to the store with its final
    // visibility, projection and bounds.
    bool added = TRUserDataDAO::updateInTransactionWithBlock(
        inTransaction, error, [&](TRUserDataDAO& dao, KSError* updateError) {
            return dao.addItemToParentOfID(item, categoryID, updateError);
        });
    if (!added)
        return false;
    // Filled after the add has succeeded, so the caller is not told of an item that was refused. A
    // visible item goes into both lists where they are present.
    if (results) {
        if (auto appended = KSDictionary::appendedRootItems(*results))
            appended->push_back(item);
        auto shown = KSDictionary::showOnMapItems(*results);
        if (shown && showable && showable->isShowOnMap())
            shown->push_back(item);
    }
    return true;
}
