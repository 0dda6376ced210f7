/*
 * Turns the parameters of a web share request into a JSON answer, mostly read from the user's
 * store. JSONForRequestParameters picks the handler by the "operation" value; an unknown
 * operation, or a delegate's operation while no delegate is set, gives nullopt and not a JSON
 * error. Search, category and map answers are written into one growing string inside store query
 * blocks, each under an AnswerReadGroup. The map answer is cut into batches that give the store
 * back in between and can stop early once the request is abandoned. The media info answer takes
 * its item from the store first and looks at the file after the query block has ended.
 */
#include "webshare/json/TRWebShareJSONQuery.h"

#include <algorithm>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCameraMetadata.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSURLExtension.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::optional<std::string> parameterOf(const TRWebShareParameters& parameters, const char* name) {
    auto entry = parameters.find(name);
    if (entry == parameters.end())
        return std::nullopt;
    return entry->second;
}

// The parameter's integer value; 0 when it is absent or no number.
uint64_t integerParameterOf(const TRWebShareParameters& parameters, const char* name) {
    std::optional<std::string> text = parameterOf(parameters, name);
    return text ? uint64_t(KSString::longLongValue(*text)) : 0;
}

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// The first of the user's languages that the main bundle is localized in;
// nil when the bundle has none of them.
std::optional<std::string> preferredLocalizationOfMainBundle() {
    std::string bundlePath = platform::Bundle::main()->bundlePath();
    // The full tag is tried before its base language: "zh-Hans-CN" looks for zh-Hans-CN.lproj,
    // then zh.lproj, and only then does the next language get its turn. A tag without "-" is its
    // own base.
    for (const std::string& language : platform::preferredLanguages()) {
        std::string base = language.substr(0, language.find('-'));
        for (const std::string& name : {language, base})
            if (!name.empty() &&
                KSDirectoryExistAtPath(platform::paths::join(bundlePath, name + ".lproj")))
                return name;
    }
    return std::nullopt;
}

// Compares the first two letters without regard to case, so "zh", "zh-Hans" and "ZH" all match.
bool startsWithZh(const std::string& text) {
    return text.size() >= 2 && (text[0] == 'z' || text[0] == 'Z') &&
           (text[1] == 'h' || text[1] == 'H');
}

std::string escaped(std::string_view text) {
    return KSString::stringByAddingDashExcapseForJsonString(text);
}

// The reads of one answer in one read transaction of the store, their
// statements kept prepared: each statement outside a transaction takes and
// drops the file's lock and checks the file for changes, and each lookup of a
// list's item (its media id) would be prepared anew; both cost more than the
// reads themselves. The answer is made inside one query runner, which holds
// the store's lock throughout anyway; the group also gives the answer one
// state of the file.
class AnswerReadGroup {
public:
    // Remembers whether the group was really begun, so that the destructor ends only a group this
    // object opened. Without a database handle no statements are kept.
    explicit AnswerReadGroup(TRUserDataDAO& dao) : dao_(dao), open_(dao.beginReadGroup()) {
        if (dao.sqliteDB())
            kept_.emplace(*dao.sqliteDB());
    }
    // The body runs before the members are destroyed, so the read group ends first and the kept
    // statements are let go after it.
    ~AnswerReadGroup() {
        if (open_)
            dao_.endReadGroup();
    }
    // A copy would end the same read group a second time.
    AnswerReadGroup(const AnswerReadGroup&) = delete;
    AnswerReadGroup& operator=(const AnswerReadGroup&) = delete;

private:
    TRUserDataDAO& dao_;
    bool open_;
    std::optional<TRKeptStatementsScope> kept_;
};

// A category of thousands of children is answered in one piece; room for
// the usual object of each saves the string's regrowth.
constexpr size_t kTypicalItemObjectLength = 160;

} // namespace

// Without a sender the query stands for itself, so the notifications of its edits still carry an
// identity.
TRWebShareJSONQuery::TRWebShareJSONQuery(const void* sender) : sender_(sender ? sender : this) {}

std::optional<std::string>
TRWebShareJSONQuery::JSONForRequestParameters(const TRWebShareParameters& parameters) {
    // An absent operation becomes the empty text, which matches no branch and ends in the nullopt
    // at the bottom.
    std::string operation = parameterOf(parameters, "operation").value_or("");
    if (operation == "config")
        return JSONForConfig();
    if (operation == "progress")
        return actionDelegate_
                   ? actionDelegate_->JSONForProgressOfType(parameterOf(parameters, "type"))
                   : std::nullopt;
    if (operation == "cancel")
        return actionDelegate_ ? actionDelegate_->JSONForCancel() : std::nullopt;
    if (operation == "exclusive")
        return actionDelegate_ ? actionDelegate_->JSONForExclusive() : std::nullopt;
    if (operation == "clearExclusive")
        return actionDelegate_ ? actionDelegate_->JSONForClearExclusive() : std::nullopt;
    if (operation == "search")
        return JSONForSearchWithKeywords(parameterOf(parameters, "keywords"));
    if (operation == "category")
        return JSONForCategoryOfID(integerParameterOf(parameters, "id"));
    if (operation == "edit")
        return JSONForEditWithParameters(parameters);
    // The one handler that gets the abandoned flag, since its answer can span many store queries.
    if (operation == "mapjson")
        return JSONForMapOfIDsCoordinateType(parameterOf(parameters, "ids"),
                                             parameterOf(parameters, "ctype"), abandoned_);
    if (operation == "mediainfo")
        return JSONForMediaInfoOfItemID(integerParameterOf(parameters, "id"));
    if (operation == "medialist")
        return JSONForMediaListOfItemID(integerParameterOf(parameters, "id"));
    return std::nullopt;
}

// ---- Configuration

bool TRWebShareJSONQuery::operationUsesTheStore(const std::optional<std::string>& operation) {
    // Keep this in step with the dispatch above: it names the operations whose handlers run
    // TRUserDataDAO blocks. "config" and the four answered by the delegate are left out.
    static const char* const operations[] = {"search",  "category",  "edit",
                                             "mapjson", "mediainfo", "medialist"};
    if (!operation)
        return false;
    return std::any_of(std::begin(operations), std::end(operations),
                       [&](const char* name) { return *operation == name; });
}

std::string TRWebShareJSONQuery::JSONForConfig() {
    std::optional<std::string> localization = preferredLocalizationOfMainBundle();
    // Two languages are told apart; any other localization, or none found, gives "en".
    std::string language = localization && startsWithZh(*localization) ? "zh" : "en";
    // The pages take these four members as they are; the base map comes
    // from a route of its own.
    return KSFormat("{ \"language\":\"%@\", \"app_name\":\"%@\", \"rootItemID\": %lu, "
                    "\"googleMapJSAPISrc\":\"%@\"}",
                    language, TRAppInfo::appLocalizedName().value_or(""), uint64_t(1),
                    TRSettingsDAO::googleMapURLPrefix() + "/maps/api/js?sensor=false");
}

// ---- Search and category

std::string
TRWebShareJSONQuery::JSONForSearchWithKeywords(const std::optional<std::string>& keywords) {
    // No keywords gives an object without a "results" member, while a search that finds nothing
    // gives an empty "results" array.
    if (!keywords || keywords->empty())
        return "{}";
    std::string json = "{\"results\": [";
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        AnswerReadGroup group(dao);
        TRUserDataDAO::ItemList results;
        // Both brackets anywhere in the text make it an expression: "[a]" goes this way, "a[b" is
        // searched as a plain keyword. An expression that yields no list counts as no matches, not
        // as an error.
        if (keywords->find('[') != std::string::npos && keywords->find(']') != std::string::npos)
            results =
                dao.itemsMatchedExpressionLimitedCountLimitedTypeOrderByTitle(*keywords, 0, 0, true)
                    .value_or(TRUserDataDAO::ItemList{});
        else
            results = dao.itemsMatchedKeywordLimitedCountLimitedTypeWithDropPinSortByTitle(
                *keywords, 0, 0, false, true);
        // An estimate, not a limit: 200 results reserve 32,000 bytes beyond the opening text, and
        // longer objects just make the string grow.
        json.reserve(json.size() + results.size() * kTypicalItemObjectLength);
        for (size_t i = 0; i < results.size(); ++i) {
            if (i)
                json += ",";
            appendJSONOfItemToString(results[i], json, dao);
        }
    });
    return json + "]}";
}

// Answers the category itself, its children and its parents as "item", "subitems" and "ancestors",
// all read under one group so that they agree with each other.
std::string TRWebShareJSONQuery::JSONForCategoryOfID(uint64_t categoryID) {
    std::string json;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        AnswerReadGroup group(dao);
        // Id 0 is not looked up and is answered like an id without a row.
        std::shared_ptr<TRItem> category =
            categoryID ? dao.itemOfIDWithDetail(categoryID, false, nullptr) : nullptr;
        if (!category) {
            json = JSONForErrorCodeMessageKey(TRWebShareJSONErrorItemNotExist,
                                              "Share_Web_Item_Not_Found");
            // Leaves only the block; the error text already stored in the string is what the
            // method returns.
            return;
        }
        if (!std::dynamic_pointer_cast<TRUserCategory>(category)) {
            json = JSONForErrorCodeMessageKey(TRWebShareJSONErrorInvalidCategory,
                                              "Share_Web_Error_Invalid_Category");
            return;
        }
        // Filled by the same call that reads the children and passed along with each child below,
        // so their media ids need no lookup one by one.
        std::unordered_map<uint64_t, uint64_t> mediaIDs;
        TRUserDataDAO::ItemList children =
            dao.subitemsOfItemIDWithDetailMediaIDs(categoryID, false, mediaIDs)
                .value_or(TRUserDataDAO::ItemList{});
        TRUserDataDAO::ItemList parents = dao.parentsOfItemID(categoryID);
        // The extra one is the category itself: 1000 children and 3 parents reserve room for 1004
        // objects, 160,640 bytes.
        json.reserve((children.size() + parents.size() + 1) * kTypicalItemObjectLength);
        json = "{\"item\":";
        appendJSONOfItemToString(category, json, dao);
        json += ", \"subitems\": [";
        for (size_t i = 0; i < children.size(); ++i) {
            if (i)
                json += ",";
            appendJSONOfItemToString(children[i], json, dao, &mediaIDs);
        }
        json += "], \"ancestors\": [";
        for (size_t i = 0; i < parents.size(); ++i) {
            if (i)
                json += ",";
            std::optional<std::string> title = parents[i]->title();
            // Only a missing title gets the localized text; a title that is present but empty is
            // sent empty.
            json += KSFormat("{\"itemID\":%llu, \"title\": \"%@\"}", parents[i]->itemID(),
                             escaped(title ? *title : localized("Detail_Title_Empty")));
        }
        json += "]}";
    });
    return json;
}

// ---- Geometry of items

namespace {

// The ids of one "mapjson" request are read this many at a time: each batch
// is one query under one hold of the store's lock, so other requests reach
// the store between batches, and thousands of ids cost a few dozen queries.
constexpr size_t kMapJSONBatchSize = 256;

// Built on first use and kept for the life of the program, with one "?" for each of the 256 places
// of a batch.
const std::string& mapJSONBatchQuery() {
    static const std::string* sql = new std::string([] {
        std::string text = "SELECT * FROM t_item WHERE id IN (";
        for (size_t i = 0; i < kMapJSONBatchSize; ++i)
            text += i ? ",?" : "?";
        return text + ")";
    }());
    return *sql;
}

// The items of the ids that name a row, with their details, by id. A short
// batch repeats its first id, so every batch runs the one prepared
// statement.
std::unordered_map<uint64_t, std::shared_ptr<TRItem>>
mapJSONItemsOfIDs(TRUserDataDAO& dao, const std::vector<uint64_t>& ids) {
    std::unordered_map<uint64_t, std::shared_ptr<TRItem>> items;
    // The check for an empty list also guards the front() below, which needs at least one id.
    if (ids.empty() || !dao.sqliteDB())
        return items;
    platform::Array arguments;
    arguments.reserve(kMapJSONBatchSize);
    // Three ids are bound as those three followed by 253 copies of the first; IN returns a row
    // once however often its id is repeated. Ids past the batch size would not be bound, so
    // callers must not pass more.
    for (size_t i = 0; i < kMapJSONBatchSize; ++i)
        arguments.push_back(platform::Value(i < ids.size() ? ids[i] : ids.front()));
    auto rs = dao.sqliteDB()->executeQueryWithArguments(mapJSONBatchQuery(), arguments);
    while (rs && rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumn("id");
        // A row that yields no item is left out of the map, and the caller then counts its id as
        // unknown.
        if (auto item = dao.itemFromRecordSetWithDetail(*rs, true))
            items.emplace(itemID, std::move(item));
    }
    // Closed here, before the caller's read group ends.
    if (rs)
        rs->close();
    return items;
}

// The objects of one batch of ids in their order; answers how many ids
// named no item.
size_t mapJSONAppendBatch(TRUserDataDAO& dao, const std::vector<uint64_t>& ids,
                          TRCoordinateType type, std::string& json, bool& first) {
    std::unordered_map<uint64_t, std::shared_ptr<TRItem>> items = mapJSONItemsOfIDs(dao, ids);
    size_t unknown = 0;
    // Walks the ids and not the rows, because the query promises no order. An id sent twice is
    // written twice.
    for (uint64_t itemID : ids) {
        auto found = items.find(itemID);
        if (found == items.end()) {
            ++unknown;
            continue;
        }
        std::shared_ptr<TRItem> item = found->second;
        // A shortcut is answered by the item it points to. If that is null, the cast below gives
        // null too and the id is passed over.
        if (auto shortcut = std::dynamic_pointer_cast<TRUserShortcut>(item))
            item = shortcut->originItem();
        auto mapItem = std::dynamic_pointer_cast<TRMapItem>(item);
        // The id does name an item, just not one for the map, so it is skipped without being
        // counted as unknown.
        if (!mapItem)
            continue;
        // The flag belongs to the caller and lives across batches, so the comma between the last
        // object of one batch and the first of the next is right. Skipped ids leave it untouched.
        if (!first)
            json += ",";
        first = false;
        TRWebShareJSONQuery::appendJSONGeoForItemMapCoordinateTypeToString(*mapItem, type, json);
        // Subitems follow their item as further elements of the same flat array. The item's own
        // object has just been written, so a comma is right before each of them.
        for (const std::shared_ptr<TRMapItem>& subitem : mapItem->subitems()) {
            if (!subitem)
                continue;
            json += ",";
            TRWebShareJSONQuery::appendJSONGeoForItemMapCoordinateTypeToString(*subitem, type,
                                                                               json);
        }
    }
    return unknown;
}

} // namespace

std::string
TRWebShareJSONQuery::JSONForMapOfIDsCoordinateType(const std::optional<std::string>& ids,
                                                   const std::optional<std::string>& ctype,
                                                   const std::atomic<bool>* abandoned) {
    // An absent type counts as 0, whereas "edit" refuses a request without one.
    auto type = TRCoordinateType(ctype ? KSString::longLongValue(*ctype) : 0);
    if (!ids || type == TRCoordinateTypeInvalid) {
        KSLog("Invalid Query Parameters: ids: %@, ctype: %d", ids.value_or("(null)"),
              int32_t(type));
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorBadType,
                                          "Share_Web_Error_Invalid_Parameters");
    }
    std::vector<uint64_t> itemIDs;
    size_t unknown = 0;
    const std::vector<std::string> parts = KSString::componentsSeparatedByString(*ids, ",");
    // Parts that give no number are counted and dropped: "5,x,7" leaves the ids 5 and 7 and one
    // unknown.
    for (const std::string& part : parts) {
        auto itemID = uint64_t(KSString::longLongValue(part));
        if (itemID)
            itemIDs.push_back(itemID);
        else
            ++unknown;
    }
    std::string json = "[";
    bool first = true;
    // 600 ids run as batches starting at 0, 256 and 512, the last one holding 88.
    for (size_t start = 0; start < itemIDs.size(); start += kMapJSONBatchSize) {
        // Looked at between batches, so a batch under way is finished first. The array is still
        // closed, which keeps the partial answer valid JSON, and the log line below is skipped.
        if (abandoned && abandoned->load())
            return json + "]";
        std::vector<uint64_t> batch(
            itemIDs.begin() + std::ptrdiff_t(start),
            itemIDs.begin() + std::ptrdiff_t(std::min(itemIDs.size(), start + kMapJSONBatchSize)));
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            // One group for each batch, ended before the store is given back. An edit that lands
            // between two batches can therefore show in the later one only.
            AnswerReadGroup group(dao);
            unknown += mapJSONAppendBatch(dao, batch, type, json, first);
        });
    }
    // A page asking for thousands of ids that are gone must not write a
    // line for each of them.
    if (unknown)
        KSLogError("Map JSON passed over %lu of %lu ids that name no item", uint64_t(unknown),
                   uint64_t(parts.size()));
    return json + "]";
}

// ---- Media

std::string TRWebShareJSONQuery::JSONForMediaInfoOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorInvalidItemID,
                                          "Share_Web_Error_Invalid_ItemID");
    std::shared_ptr<KSMediaItem> media;
    // Only the media item is fetched under the store's lock; the file checks and the metadata read
    // below happen after it is released.
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) { media = dao.mediaOfItemID(itemID); });
    if (!media)
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorNoMedia, "Share_Web_No_Media");
    std::string url = media->fileURL().value_or("");
    if (!KSURL::isFileURL(url))
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorMediaNotLocal,
                                          "Share_Web_Not_Support_Preview_Media");
    std::string path = KSURL::path(url);
    if (!KSFileExistAtPath(path))
        return JSONForErrorCodeMessageKey(TRWebShareJSONErrorNoMediaFile, "Share_Web_No_Media");

    std::optional<std::string> sizeText;
    // A size of 0 leaves the text unset, and the answer then has no "filesize" member.
    if (uint64_t size = KSFileSizeAtPath(path)) // a text the page shows to the person
        sizeText = TRMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(size, 1, 0);
    std::string json;
    // Each branch leaves its object open for the size and the closing brace at the end. A photo
    // whose metadata can't be read is still answered, without orientation and pixel size.
    if (media->type() == KSMediaItemTypeImageFile) {
        json = "{\"type\":\"photo\"";
        if (std::optional<platform::Dictionary> metadata =
                KSImageMetadataOfURLWithDateFix(url, nullptr)) {
            json += KSFormat(
                ", \"orientation\": %ld",
                KSEXIFOrientationFromImageOrientation(KSDictionary::cameraOrientation(*metadata)));
            KSGSize pixels = KSDictionary::cameraImagePixelSize(*metadata);
            json += KSFormat(", \"size\": {\"width\":%.0f, \"height\":%.0f}", pixels.width,
                             pixels.height);
        }
    } else if (media->type() == KSMediaItemTypeVideoFile) {
        json = "{\"type\":\"video\"";
    } else {
        // Returns a complete object at once, so other media types carry no file size.
        return "{ \"type\":\"unknown\" }";
    }
    if (sizeText)
        json += ", \"filesize\":\"" + escaped(*sizeText) + "\"";
    return json + "}";
}

std::optional<std::string> TRWebShareJSONQuery::JSONForMediaListOfItemID(uint64_t itemID) {
    std::optional<std::string> medias;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // Item 0 and an item without a parent skip the list query and end in nullopt.
        uint64_t parentID = itemID ? dao.parentIDOfItemID(itemID) : 0;
        if (parentID != 0)
            medias = dao.jsonForMediasOfPlacesWithSameParentIDCurrentItemID(parentID, itemID);
    });
    // An empty JSON array "[]" is two characters long, so a text no longer than that holds no
    // entry and is answered as nothing.
    if (!medias || medias->size() <= 2)
        return std::nullopt;
    // The list is JSON already and goes in unescaped.
    return "{\"medias\":" + *medias + "}";
}
