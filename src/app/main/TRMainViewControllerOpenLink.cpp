// Links of the program's own "trps" scheme handed over by other programs:
// view links that only move the map, selections of features, and shared
// items stored into the target category.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "app/main/TRMainViewControllerOpenURL.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringURL.h"
#include "foundation/text/KSTextScanner.h"
#include "io/common/TRAppLinkItem.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapItem.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// How far around a viewed point the map shows, in metres.
constexpr double kOpenLinkViewRadius = 300;

// Both arguments are keys into the localized strings, not finished text, so a caller with a ready
// message has to go to the alert controller directly, as the storing failure further down does.
void openLinkAlert(const char* titleKey, const char* messageKey) {
    KSPopAlertController::showAlertWithTitleMessageInViewController(
        TRMainLocalizedString(titleKey), TRMainLocalizedString(messageKey), nullptr);
}

// Matches case by case and only at the start. A text shorter than the prefix simply fails to
// match, since compare clamps the length. The output is written only on a match, so a caller may
// try several prefixes in a row with the same string.
bool openLinkHasPrefix(const std::string& text, std::string_view prefix, std::string* rest) {
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    *rest = text.substr(prefix.size());
    return true;
}

// An optional trailing coordinate type: only 0 and 1 count.
TRCoordinateType openLinkCoordinateType(KSTextScanner& scanner) {
    // Reads from where the coordinates ended. A missing number, or one such as 2, falls back to
    // the real type rather than rejecting the link.
    int32_t type = 0;
    if (scanner.scanInt(&type) && (type == 0 || type == 1))
        return TRCoordinateType(type);
    return TRCoordinateTypeReal;
}

void openLinkViewAt(TRMapViewManager& map, const std::string& query) {
    KSTextScanner scanner(query);
    scanner.setCaseSensitive(true);
    double latitude = 0;
    double longitude = 0;
    if (!scanner.scanDouble(&latitude) || !scanner.scanString(",") ||
        !scanner.scanDouble(&longitude))
        return;
    TRLocationCoordinate coordinate = TRLocationCoordinateMake(latitude, longitude);
    if (!TRLocationCoordinateIsValid(coordinate))
        return;
    TRCoordinateType type = openLinkCoordinateType(scanner);
    map.panToCoordinateOfTypeWithRegionRadiusAnimated(coordinate, type, kOpenLinkViewRadius, true);
}

// Looks on the map first and in the store second, so an item already shown is selected rather than
// added again. A query that is not "itemID=" plus a number is dropped silently; a well-formed one
// that finds nothing ends in the alert.
void openLinkViewItem(TRMapViewManager& map, const std::string& query) {
    KSTextScanner scanner(query);
    scanner.setCaseSensitive(true);
    int64_t itemID = 0;
    if (!scanner.scanString("itemID") || !scanner.scanString("=") || !scanner.scanLongLong(&itemID))
        return;
    // The number is scanned signed and checked before the cast, because -1 cast to unsigned would
    // turn into a huge, plausible id. Zero and negatives fall through to the alert.
    if (itemID > 0) {
        uint64_t id = uint64_t(itemID);
        if (std::shared_ptr<TRMapItem> shown = map.existsItemOfID(id)) {
            map.selectItemWithMessageAnimated(shown, std::nullopt, true);
            return;
        }
        // Stays null both when the id is unknown and when the stored item is not a map item, so
        // both cases reach the same alert.
        std::shared_ptr<TRMapItem> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (dao.existItemOfID(id))
                stored =
                    std::dynamic_pointer_cast<TRMapItem>(dao.itemOfIDWithDetail(id, true, nullptr));
        });
        if (stored) {
            map.addItemSelectedAnimated(stored, true, true);
            return;
        }
    }
    openLinkAlert("OpenURL_Item_Not_Exist_TT", "OpenURL_Item_Not_Exist");
}

// The query runs west, south, east, north, while the region below is built as south, west, north,
// east; keep the two orders apart when editing.
void openLinkViewport(TRMapViewManager& map, const std::string& query) {
    KSTextScanner scanner(query);
    scanner.setCaseSensitive(true);
    double west = 0, south = 0, east = 0, north = 0;
    if (!scanner.scanDouble(&west) || !scanner.scanString(",") || !scanner.scanDouble(&south) ||
        !scanner.scanString(",") || !scanner.scanDouble(&east) || !scanner.scanString(",") ||
        !scanner.scanDouble(&north))
        return;
    TRCoordinateType type = openLinkCoordinateType(scanner);
    // Latitudes must also be in order: south 10 with north 5 is refused. Longitudes are only
    // checked for range, so west 170 with east -170 passes. A NaN fails these comparisons and is
    // refused too.
    bool latitudesOK = -90 <= south && south <= north && north <= 90;
    bool longitudesOK = -180 <= west && west <= 180 && -180 <= east && east <= 180;
    if (!latitudesOK || !longitudesOK)
        return;
    map.setVisibleRegionOfTypeExceptEdgePaddingAnimated(
        TRCoordinateRegionMake(south, west, north, east), type, true, true);
}

// The sender's name as a person reads it: the last part of its id,
// capitalised.
std::string openLinkSenderName(const std::string& sourceApplication) {
    // For "com.example.maps" the last dot is at index 11 and the part from index 12, "maps", is
    // capitalised. An id without a dot comes back unchanged.
    size_t dot = sourceApplication.rfind('.');
    if (dot == std::string::npos)
        return sourceApplication;
    return KSString::capitalizedString(sourceApplication.substr(dot + 1));
}

// Returns true only once the item is in the store. The subtitle and the map flag are set before
// the store call so that they are saved with the item; the notification and the map selection come
// after it, so nothing is announced that was not kept.
bool openLinkSharedItem(TRMainViewController& main, const std::string& specifier,
                        const std::string& link,
                        const std::optional<std::string>& sourceApplication,
                        const std::shared_ptr<TRBasicViewController>& screen, uint64_t categoryID) {
    std::shared_ptr<TRMapItem> item = TRMapItemFromAppLinkURL(specifier, true);
    if (!item) {
        openLinkAlert("Common_Error_TT", "Common_Error_MSG");
        return false;
    }
    if (sourceApplication && !sourceApplication->empty())
        item->setSubtitle(KSFormat(TRMainLocalizedString("OpenURL_Default_From_Subtitle").c_str(),
                                   openLinkSenderName(*sourceApplication)));
    // Only item kinds that support the flag get it; for the others the cast is null and the step
    // is skipped.
    if (auto shownFlag = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item))
        shownFlag->setShowOnMap(true);
    KSError error;
    // The block's result becomes the outcome, and the error it fills supplies both the log line
    // and the reason shown to the user.
    bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(item, categoryID, e);
    });
    if (!added) {
        KSLogError("Can not add import item from url:%@, with Errors: %@", link, error);
        // The store's reason (a full disk, a read-only store) follows the
        // fixed text, so the person learns what to mend.
        std::string message = TRMainLocalizedString("Common_Error_MSG");
        if (std::optional<std::string> reason = error.localizedFailureReason();
            reason && !reason->empty())
            message = KSFormat("%@ (%@)", message, *reason);
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            TRMainLocalizedString("Common_Error_TT"), message, nullptr);
        return false;
    }
    main.postNotificationForDidImportItemCategoryIDTryToShow(item, categoryID, false);
    // The item is added to the map and selected only if the receiving screen has its view loaded
    // and a main map exists; the item is stored either way.
    if (screen && screen->isViewLoaded()) {
        if (auto map = TRMapViewManager::mainMapViewManager())
            map->addItemSelectedAnimated(item, true, true);
    }
    return true;
}

} // namespace

// Tries the view and selection prefixes in turn and treats whatever is left as a shared item. The
// result tells whether an item was stored, so links that only move the map or select features
// return false even when they worked.
bool TROpenURLLink(TRMainViewController& main, const std::string& specifier,
                   const std::optional<std::string>& sourceApplication,
                   const std::shared_ptr<TRBasicViewController>& screen, uint64_t categoryID) {
    // Text that cannot be decoded is matched as it came instead of being dropped.
    std::string text = KSString::stringByRemovingPercentEncoding(specifier).value_or(specifier);
    std::shared_ptr<TRMapViewManager> map = TRMapViewManager::mainMapViewManager();
    std::string rest;
    if (openLinkHasPrefix(text, "//viewat?", &rest)) {
        if (map)
            openLinkViewAt(*map, rest);
        return false;
    }
    if (openLinkHasPrefix(text, "//viewitem?", &rest)) {
        if (map)
            openLinkViewItem(*map, rest);
        return false;
    }
    if (openLinkHasPrefix(text, "//viewport?", &rest)) {
        if (map)
            openLinkViewport(*map, rest);
        return false;
    }
    if (openLinkHasPrefix(text, "//selectby?", &rest)) {
        if (map)
            TRSelectFeaturesOfLink(*map, KSString::httpParams(rest));
        return false;
    }
    // The shared item is parsed from the specifier as received, not from the decoded text used for
    // the prefixes. The scheme is put back in front only for the log.
    return openLinkSharedItem(main, specifier, "trps:" + specifier, sourceApplication, screen,
                              categoryID);
}
