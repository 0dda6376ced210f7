// Saving map items into a category: stored items are moved, transient map
// objects become new stored items.

#include "store/mapitems/TRSaveMapItem.h"

#include <optional>
#include <string>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSLocale.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRShapeMeasureTexts.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Compared with annotationType() in three places below: such a source keeps its shown title, is
// stamped with the current time and takes the device's time zone.
constexpr TRAnnotationType kAnnotationTypeCurrentPosition = 1;
constexpr int8_t kTrackTitleDateFormat = 16;
constexpr int8_t kTrackSummaryDurationFormat = 4;
constexpr const char* kTrackCreator = "com.kesora.Tervio";

// Localization keys, not titles. suggestedTitle turns one into the localized prefix and asks the
// DAO for a title that begins with it.
constexpr const char* kPlacemarkPrefix = "Detail_Placemark_Default_Title_Prefix";
constexpr const char* kTrackPointPrefix = "Placemark_Save_TT_For_TrackPoint_Prefix";
constexpr const char* kTrackPathPrefix = "GPSTrack_User_Path_Name_Prefix";
constexpr const char* kDirectionsPrefix = "Detail_Directions_Default_Title_Prefix";

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Called from inside update blocks with the DAO of that block, so the title is chosen in the same
// transaction as the write that uses it.
std::string suggestedTitle(TRUserDataDAO& dao, const char* prefixKey) {
    return dao.suggestedTitleOfNewItemWithPrefix(localized(prefixKey));
}

// Tells marks of a track from other annotations, so that placemarkOfAnnotation can give them the
// track point prefix.
bool isTrackMarkType(TRAnnotationType type) {
    return type == TRAnnotationTypeTrackStart || type == TRAnnotationTypeTrackKey ||
           type == TRAnnotationTypeTrackEnd || type == TRAnnotationTypeStoredTrackStart ||
           type == TRAnnotationTypeStoredTrackEnd;
}

// Treats nil and an empty text alike, so callers need one test before they join or keep a text.
bool isNonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// ---- Items already in the database

// A drop pin or search result leaves its fixed category as a user
// placemark; the in-memory item is put back when the write fails.
std::shared_ptr<TRItem> savePinOrSearchResult(const std::shared_ptr<TRUserPlacemark>& placemark,
                                              uint64_t categoryID) {
    // All five values changed below are remembered first, the title too, because the block may
    // replace it before the write fails.
    const TRAnnotationType oldType = placemark->annotationType();
    const std::optional<std::string> oldLabel = placemark->labelText();
    const uint64_t oldIcon = placemark->mapIconID();
    const TRMapItemDisplayMode oldMode = placemark->displayMode();
    const std::optional<std::string> oldTitle = placemark->title();
    const bool wasSearchResult = oldType == TRAnnotationTypeSearchResult;

    // The object is changed before the write because the update statement reads its new values
    // back from the placemark.
    placemark->setAnnotationType(TRAnnotationTypeUserPlacemark);
    placemark->setLabelText(std::nullopt);
    placemark->setMapIconID(TRSettingsDAO::sharedDAO().placemarkDefaultIconID());
    placemark->setDisplayMode(TRAnnotationDisplayModeDefault);
    KSError error;
    bool saved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        // A search result already carries the name it was found under and keeps it. A pin gets a
        // free title, which needs the DAO and so has to wait for the block.
        if (!wasSearchResult)
            placemark->setTitle(suggestedTitle(dao, kPlacemarkPrefix));
        // One statement writes the new values together with the new parent, so the row cannot end
        // up in the category while still typed as a pin or search result.
        return dao.updatePlaceOfIDNameLabelTextIconIDAnnotationTypeDisplayModeParentCategoryID(
            placemark->itemID(), placemark->title(), placemark->labelText(), placemark->mapIconID(),
            placemark->annotationType(), placemark->displayMode(), categoryID);
    });
    if (saved)
        return placemark;
    // The write did not happen, so the object goes back to the remembered values and again matches
    // its unchanged row.
    placemark->setAnnotationType(oldType);
    placemark->setLabelText(oldLabel);
    placemark->setMapIconID(oldIcon);
    placemark->setDisplayMode(oldMode);
    placemark->setTitle(oldTitle);
    KSLogError("Failed Add New Item with title %@ to category: %ld", oldTitle, int64_t(categoryID));
    return nullptr;
}

// The summary wins over the old subtitle, and only one of them is appended. With distance text T,
// summary S and old subtitle O the result is "T, S"; without S it is "T, O"; with neither it is T
// alone.
std::string routeSubtitle(const TRUserDirectionRoute& route) {
    std::string text = route.stringForDistanceAndDuration();
    if (isNonEmpty(route.summary()))
        return KSFormat("%@, %@", text, *route.summary());
    if (std::optional<std::string> old = route.subtitle(); isNonEmpty(old))
        return KSFormat("%@, %@", text, *old);
    return text;
}

std::shared_ptr<TRItem> saveSearchedRoute(const std::shared_ptr<TRUserDirectionRoute>& route,
                                          uint64_t categoryID) {
    // Taken before the setters below, since both texts are overwritten on the object before it is
    // known whether the row can be written.
    const std::optional<std::string> oldTitle = route->title();
    const std::optional<std::string> oldSubtitle = route->subtitle();
    // Needs no database, so it is done ahead of the block. It has to come before the update, which
    // reads the subtitle from the route.
    route->setSubtitle(routeSubtitle(*route));
    KSError error;
    bool saved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        route->setTitle(suggestedTitle(dao, kDirectionsPrefix));
        return dao.updateItemOfIDNameDescriptionParentCategoryID(route->itemID(), route->title(),
                                                                 route->subtitle(), categoryID);
    });
    if (saved)
        return route;
    // Puts both texts back. Otherwise the old subtitle would already be folded into the new one,
    // and another attempt could append it again.
    route->setTitle(oldTitle);
    route->setSubtitle(oldSubtitle);
    KSLogError("Failed Add New Item with title %@ to category: %ld", oldTitle, int64_t(categoryID));
    return nullptr;
}

// Moves an item that already has a row. An editable one only changes its parent; the un-editable
// kinds handled here also need a new title or type, which their own helpers write along with the
// parent.
std::shared_ptr<TRItem> saveStoredItem(const std::shared_ptr<TRItem>& item, uint64_t categoryID) {
    if (item->isEditable()) {
        KSError error;
        if (TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
                // Only the parent in the row changes. The item object is not touched here, so a
                // failure has nothing to restore.
                return dao.updateItemOfIDParentCategoryID(item->itemID(), categoryID);
            }))
            return item;
        KSLogError("Failed Add New Item with title %@ to category: %ld", item->title(),
                   int64_t(categoryID));
        return nullptr;
    }
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item))
        return savePinOrSearchResult(placemark, categoryID);
    if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item))
        return saveSearchedRoute(route, categoryID);
    // Un-editable items that are neither placemark nor route have no conversion, so they are
    // refused and stay where they are.
    KSLogError("Do not support save un-editable item class: %@", item->itemClass().name);
    return nullptr;
}

// ---- New items

// The item to add and the localization key of its title prefix (none:
// keep the title).
struct NewItem {
    // Null means the source cannot be saved; saveNewItem then stops before it opens a transaction.
    // It can also be the source object itself and not a copy.
    std::shared_ptr<TRItem> item;
    // When set, addNewItem replaces the title inside the transaction, where a free one can be
    // looked up.
    const char* prefixKey = nullptr;
};

// Builds a separate placemark and leaves the annotation as it was. The title is either copied here
// or left open, with the returned prefix key telling addNewItem which kind to suggest.
NewItem placemarkOfAnnotation(const TRMapAnnotation& annotation) {
    auto placemark = std::make_shared<TRUserPlacemark>();
    TRCoordinate3D coordinate = annotation.recordCoordinate();
    // The latitude and longitude go over together with their record type, because the pair is only
    // meaningful with the type it was recorded in. The altitude is set separately.
    placemark->pureSetRecordCoordinateRecordType(coordinate.latlng, coordinate.type);
    placemark->setRecordAltitude(coordinate.altitude);
    placemark->setAnnotationType(TRAnnotationTypeUserPlacemark);
    placemark->setShowOnMap(true);
    placemark->setSubtitle(annotation.subtitle());
    placemark->setLabelText(std::nullopt);
    placemark->setDisplayMode(TRAnnotationDisplayModeDefault);
    placemark->setMapIconID(TRSettingsDAO::sharedDAO().placemarkDefaultIconID());
    // The position marker and a search result keep the name they were shown
    // with; a search result without one gets a free title like a pin.
    if (annotation.annotationType() == kAnnotationTypeCurrentPosition ||
        (annotation.annotationType() == TRAnnotationTypeSearchResult &&
         isNonEmpty(annotation.title()))) {
        // The null prefix key keeps addNewItem from replacing this title. For the current position
        // it is copied even when nil or empty; only a search result is tested for a text.
        placemark->setTitle(annotation.title());
        return {placemark, nullptr};
    }
    return {placemark,
            isTrackMarkType(annotation.annotationType()) ? kTrackPointPrefix : kPlacemarkPrefix};
}

// A copy of the line's points, read under its lock: a recording track
// grows while it is saved.
std::shared_ptr<TRCoordinateList> copyOfCoordinates(const TRMapPolyline& line) {
    // The lock has to cover both fetching the list and copying it, since the returned pointer
    // still refers to the line's own list. After the unlock only the private copy is used.
    line.lockForReading();
    std::shared_ptr<TRCoordinateList> list = line.coordinateList();
    // A line without a list gives a null copy, not an empty list.
    auto copy = list ? std::make_shared<TRCoordinateList>(*list) : nullptr;
    line.unlock();
    return copy;
}

// Turns a track on the map into a new stored track with its own copy of the points, so points
// added to the source later do not reach the saved one.
NewItem userTrackOfTrack(const TRMapTrackPath& source) {
    auto track = std::make_shared<TRUserTrackPath>();
    // A start of 0 is stored as it is. Only the title further down swaps it for the current time,
    // so that the name does not show the epoch.
    double start = source.timestampStart();
    double end = source.timestampEnd();
    track->setCoordinateListStartTimeEndTime(copyOfCoordinates(source), start, end);
    track->setShowOnMap(true);
    track->setSubtitle(TRTrackPathSummaryText(source));
    track->setDisplayMode(TRShapeDisplayModeStroke);
    track->setLineColor(TRUserShapeDefaultLineColor);
    track->setLineWidth(TRMapTrackPathDefaultLineWidth);
    track->setCreator(std::string(kTrackCreator));
    // A name for the person, in the user's region; the time itself is kept
    // as a number.
    std::optional<std::string> title = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        start == 0 ? platform::wallSeconds() : start, std::nullopt, kTrackTitleDateFormat);
    // Without a date text the title stays open and addNewItem picks a free one from the track
    // prefix.
    if (!isNonEmpty(title))
        return {track, kTrackPathPrefix};
    track->setTitle(title);
    return {track, nullptr};
}

// Chooses what is stored for a transient item. The order of the tests matters: a track path is
// also a polyline, so it must be caught before the line test or it would be saved as a plain
// measured line without its times.
NewItem newItemToAdd(const std::shared_ptr<TRItem>& item) {
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
        // The empty result makes saveNewItem answer null without a write.
        if (annotation->annotationType() == TRAnnotationTypeAlbumAsset) {
            KSLogError("Do not support import asset photo");
            return {};
        }
        // An editable annotation is stored itself, not copied. Its title and id may therefore
        // change during the save, which is why saveNewItem remembers them.
        if (annotation->isEditable())
            return {item, nullptr};
        return placemarkOfAnnotation(*annotation);
    }
    if (auto track = std::dynamic_pointer_cast<TRMapTrackPath>(item))
        return userTrackOfTrack(*track);
    // Three points are the least that enclose an area. A polygon with two does not enter here and
    // goes on to the tests below.
    if (auto polygon = std::dynamic_pointer_cast<TRMapPolygon>(item);
        polygon && polygon->pointCount() >= 3) {
        // The points are copied under the lock, so the stored shape shares no list with the one on
        // the map. Its title is the measured area, so no prefix is needed.
        auto shape = std::make_shared<TRUserPolygon>(copyOfCoordinates(*polygon));
        shape->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
        shape->setTitle(TRShapeAreaText(polygon->areaInSquarMeters()));
        shape->setShowOnMap(true);
        return {shape, nullptr};
    }
    // Closed shapes are kept out because a polygon with too few points can still pass the cast,
    // being a polyline too. Two points are the least that give a distance.
    if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
        line && !line->isClosedShape() && line->pointCount() >= 2) {
        auto shape = std::make_shared<TRUserPolyline>(copyOfCoordinates(*line));
        shape->setDisplayMode(TRShapeDisplayModeStroke);
        shape->setTitle(TRShapeDistanceText(line->distanceInMeters()));
        shape->setShowOnMap(true);
        return {shape, nullptr};
    }
    // What matched nothing above is offered as it is; the stored-type check in saveNewItem then
    // decides whether its class can be written.
    return {item, nullptr};
}

// The time of the new place: now for the current position, the handle's
// own time for an editing handle that has one; 0 for none.
double placeTimeOfSource(const TRItem& source) {
    const auto* annotation = dynamic_cast<const TRMapAnnotation*>(&source);
    if (annotation && annotation->annotationType() == kAnnotationTypeCurrentPosition)
        return platform::wallSeconds();
    // Time is one bit of dimension(), so it is tested with a mask. A handle without that bit, or
    // whose timestamp is not above 0, falls through to 0, which addNewItem takes as nothing to
    // stamp.
    if (const auto* handle = dynamic_cast<const TRMapControlPoint*>(&source);
        handle && (handle->dimension() & TRControlPointDimensionTime) &&
        handle->recordCoordinate4D().timestamp > 0)
        return handle->recordCoordinate4D().timestamp;
    return 0;
}

// Looks at the source, not at the new item: the current position becomes an ordinary user
// placemark, so after the conversion its type no longer tells where it came from.
bool sourceTakesDeviceTimeZone(const TRItem& source) {
    const auto* annotation = dynamic_cast<const TRMapAnnotation*>(&source);
    return (annotation && annotation->annotationType() == kAnnotationTypeCurrentPosition) ||
           dynamic_cast<const TRMapTrackPath*>(&source) != nullptr;
}

// Everything after the row itself belongs to the same transaction: a save
// that cannot stamp its time or zone leaves nothing behind.
bool addNewItem(TRUserDataDAO& dao, const TRItem& source, const NewItem& added, uint64_t categoryID,
                KSError* error) {
    TRItem& item = *added.item;
    // The title has to be set before the insert, so that the row is written with it.
    if (added.prefixKey)
        item.setTitle(suggestedTitle(dao, added.prefixKey));
    // The insert comes first because the statements after it address the row by the item's id.
    if (!dao.addItemToParentOfID(added.item, categoryID, error))
        return false;
    // With a time of 0 the update is skipped and the save goes on. With a time above 0 a failed
    // update answers false, which fails the whole block.
    if (double time = placeTimeOfSource(source);
        time > 0 && !dao.updatePlaceOfIDTimestamp(item.itemID(), time))
        return false;
    // An item that cannot hold a zone, or a source that should not get one, is already complete
    // here and counts as saved.
    auto* zoned = dynamic_cast<TRTimeZoneSupportItem*>(&item);
    if (!zoned || !sourceTakesDeviceTimeZone(source))
        return true;
    int32_t offset = KSLocalGMTOffset();
    // The offset is set on the object as well as in the database, so the returned item agrees with
    // its stored data without being read again.
    zoned->setTimeZoneUTCOffset(offset);
    return dao.insertOrUpdateTimeZoneOffsetForItemOfID(offset, item.itemID(), error);
}

std::shared_ptr<TRItem> saveNewItem(const std::shared_ptr<TRItem>& source, uint64_t categoryID) {
    NewItem added = newItemToAdd(source);
    // newItemToAdd refused the source and has logged why.
    if (!added.item)
        return nullptr;
    TRItem& item = *added.item;
    // A class without a stored type would become a row no read turns back
    // into an item; the store refuses it too, this only spares the write.
    if (TRItemTypeOfClass(item.itemClass()) == 0) {
        KSLogError("Can not save item of class %@ to category %ld: it has no stored type.",
                   item.itemClass().name, int64_t(categoryID));
        return nullptr;
    }
    // The item may be the caller's own object, and addNewItem changes its title and id before the
    // outcome is known. Both must be read before the block runs.
    const std::optional<std::string> oldTitle = item.title();
    const uint64_t oldID = item.itemID();
    KSError error;
    bool saved = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return addNewItem(dao, *source, added, categoryID, e);
    });
    if (saved)
        return added.item;
    // Logged before the title is put back, so the message names the title that was tried.
    KSLogError("Failed Add New Item with title %@ to category: %ld", item.title(),
               int64_t(categoryID));
    // The rolled-back row leaves the caller's item as it was.
    item.setItemID(oldID);
    item.setTitle(oldTitle);
    return nullptr;
}

} // namespace

std::shared_ptr<TRItem> TRSaveMapItemToCategory(const std::shared_ptr<TRItem>& item,
                                                uint64_t categoryID) {
    if (!item) {
        KSLogError("Saving a empty item to category: %ld.", int64_t(categoryID));
        return nullptr;
    }
    // An item with a row keeps it and is returned itself. One without a row goes through
    // conversion, so the returned object may differ from the one passed in.
    if (item->isInDB())
        return saveStoredItem(item, categoryID);
    return saveNewItem(item, categoryID);
}

uint64_t TRSaveRecordedTrackOnce(const std::shared_ptr<TRMapTrackPath>& track, uint64_t categoryID,
                                 const std::string& session, bool* savedBefore,
                                 std::shared_ptr<TRItem>* item) {
    *savedBefore = false;
    // Cleared up front, so a failed save or an already stored track cannot leave an older item
    // with the caller.
    if (item)
        item->reset();
    uint64_t itemID = 0;
    std::shared_ptr<TRItem> saved;
    KSError error;
    bool ok = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // The assignment inside the condition keeps the id that was found. If the session's GUID
        // belongs to item 57, the block succeeds with itemID 57 and saved still null, so the
        // caller gets 57 and a nil item.
        if (!session.empty() && (itemID = dao.itemIDOfGUID(session)) != 0) {
            *savedBefore = true;
            return true;
        }
        // This opens its own update block within the outer one. The outer block still has to
        // succeed afterwards, because the GUID is written only once the new id is known.
        saved = TRSaveMapItemToCategory(track, categoryID);
        if (!saved)
            return false;
        itemID = saved->itemID();
        // An empty session has no GUID to write and counts as done. Otherwise a failed write
        // answers false, and the new item is given up with it.
        return session.empty() || dao.updateItemOfIDGUID(itemID, session, e);
    });
    if (!ok) {
        KSLogError("Saving the recorded track failed: %@", error);
        // itemID may already hold the id of the row that was given up, so 0 is answered instead of
        // the variable.
        return 0;
    }
    if (item)
        *item = saved;
    return itemID;
}

std::string TRTrackPathSummaryText(const TRMapTrackPath& track) {
    std::string distance = TRShapeDistanceText(track.distanceInMeters()).value_or("");
    // The duration is end minus start in seconds: a track from 1000 to 4600 is formatted as 3600
    // seconds.
    std::optional<std::string> duration =
        KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
            track.timestampEnd() - track.timestampStart(), kTrackSummaryDurationFormat, true);
    if (!isNonEmpty(duration))
        return distance;
    return KSFormat("%@, %@", distance, *duration);
}
