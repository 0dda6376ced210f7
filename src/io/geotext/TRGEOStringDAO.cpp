/*
 * Turns a short text into one map item and stores it under a category. The text is read as a
 * placemark or an app link by its prefix, and when that gives no item the tile source reader tries
 * it. The import sets the item's visibility before storing it and touches the caller's result
 * lists after the store succeeded.
 */
#include "io/geotext/TRGEOStringDAO.h"

#include <array>
#include <string_view>

#include "io/common/TRAppLinkItem.h"
#include "map/tiled/TRTiledMapParser.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserPlacemark.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// The link prefixes, in the order they are tried; compared case-sensitively.
constexpr std::array<std::string_view, 3> kGeoTextSchemes = {"otrs:", "trld:", "trps:"};
constexpr std::array<std::string_view, 3> kGeoTextKinds = {"//polyline?", "//polygon?", "//place?"};

std::shared_ptr<TRItem> geoTextAppLinkItem(const std::string& text) {
    for (std::string_view scheme : kGeoTextSchemes) {
        if (!std::string_view(text).starts_with(scheme))
            continue;
        std::string_view rest = std::string_view(text).substr(scheme.size());
        for (std::string_view kind : kGeoTextKinds)
            if (rest.starts_with(kind))
                return TRMapItemFromAppLinkURL(rest, true);
        // No two schemes share a start, so after one match the others need no try.
        return nullptr;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<TRItem> TRGEOStringDAO::itemFromString(const std::string& text) {
    std::shared_ptr<TRItem> item;
    if (std::string_view(text).starts_with("GEO:"))
        item = TRUserPlacemark::initWithQRCodeString(text);
    else
        item = geoTextAppLinkItem(text);
    // Also reached by a "GEO:" text or a link that gave no item above.
    if (!item)
        item = TRTiledMapParser::userTiledMapFromQRCodeString(text);
    return item;
}

bool TRGEOStringDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock&, platform::Dictionary* results, const KSQuitFlag*, KSError* error) {
    std::shared_ptr<TRItem> item = itemFromString(m_string);
    if (!item) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorContent));
        return false;
    }
    bool shown = KSDictionary::visibility(options) != 0;
    // An item without this interface is stored all the same, but does not enter the shown list.
    auto showable = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item);
    if (showable)
        showable->setShowOnMap(shown);
    if (!TRUserDataDAO::updateInTransactionWithBlock(
            inTransaction, error, [&](TRUserDataDAO& dao, KSError* updateError) {
                return dao.addItemToParentOfID(item, categoryID, updateError);
            }))
        return false;
    // The lists are optional one by one, so each is checked before the item is added.
    if (results) {
        if (auto appended = KSDictionary::appendedRootItems(*results))
            appended->push_back(item);
        if (auto shownItems = KSDictionary::showOnMapItems(*results);
            shownItems && showable && shown)
            shownItems->push_back(item);
    }
    return true;
}
