// The editors of the time rows (a point's time stamp and an item's time
// zone) and of the extent rows of area items (region bounds, centre,
// north and west radius, a circle's radius, a text overlay's text box).
// Each checks what was typed, changes the item, redraws the rows, stores
// the value and tells the others, all through the one write-back: a store
// that refuses the write puts the old value back on screen and in the item.

#include "detail/rows/TRDetailTimeRegionRows.h"

#include <cmath>
#include <memory>
#include <utility>

#include "detail/editors/TRInputTimeZoneViewController.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/input/TRInputRegionViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTimeStampViewController.h"
#include "detail/rows/TRDetailValueWriteBack.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/measure/TRSphereMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

using TimeRegionScreen = std::weak_ptr<TRDetailInfoViewController>;
using TimeRegionEditor = std::shared_ptr<platform::ViewController>;
using TRVF = TRDetailValueFormatter;

// Keyboard types of the text editors: numbers and punctuation, decimal pad.
constexpr int64_t kTimeRegionKeyboardNumbers = 2;
constexpr int64_t kTimeRegionKeyboardDecimalPad = 8;
// Metres with one decimal, the number alone.
constexpr int8_t kTimeRegionDistanceFormat = 7;
constexpr int8_t kTimeRegionDistanceReturnType = 1;
// The text overlay's text box column.
constexpr uint32_t kTimeRegionTextBoxColumn = 4;

// Allocated once and left in place for the life of the process, so no destructor runs on it at
// exit. It holds an empty function until a test sets one, and TRDetailTimeRowsNow reads empty as
// "use the wall clock".
std::function<double()>& timeRegionClock() {
    static auto* clock = new std::function<double()>();
    return *clock;
}

// A store call that answers only yes or no: the connection's last error
// says why when it refused. In one transaction, so a write refused half-way
// (the row written, the item's date not) leaves the store as the screen
// shows it after the old value is back.
bool timeRegionStoreWrite(KSError* error, const std::function<bool(TRUserDataDAO&)>& call) {
    // The lambda's own result decides the outcome: true when the call accepted the write, false
    // with `e` filled in when it did not. The DAO handed to `call` belongs to this block, so
    // `call` must not keep it.
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        if (call(dao))
            return true;
        // Read before the block returns, because SQLite keeps only the last error of a connection
        // and a later statement on it would replace the text. With no connection at hand the code
        // falls back to 1 and the reason to the fixed sentence.
        std::string reason = dao.sqliteDB() ? dao.sqliteDB()->lastErrorMessage() : std::string();
        KSSetError(e, KSError::errorWithDomainCodeSimpleMessage(
                          std::string("TRUserDataDAO"),
                          dao.sqliteDB() ? dao.sqliteDB()->lastErrorCode() : 1,
                          reason.empty() ? std::string("The store refused the write") : reason));
        return false;
    });
}

// Returns an empty function for a shape that is not in the store, which leaves the edit without a
// write step. Otherwise the shape is held by pointer and its coordinates are read when the
// function runs, so it must run after the edit's apply step, or the old coordinates would be
// stored.
std::function<bool(KSError*)> timeRegionShapeWrite(const std::shared_ptr<TRMapShape>& shape) {
    if (!shape->isInDB())
        return {};
    return [shape](KSError* error) {
        return timeRegionStoreWrite(
            error, [&](TRUserDataDAO& dao) { return dao.updateCoordinatesOfShape(shape); });
    };
}

// ---- Time stamp ----

struct TimeRegionTimes {
    // What the item holds now and what a revert puts back; 0 stands for no time. It is never
    // shifted to another zone.
    double stored = 0;
    // What the editor opens with. It differs from `stored` when a stored item has no time yet, and
    // later when the editor shifts it to the item's zone.
    double time = 0;
    // Both limits stay 0 unless a track vertex supplies a usable range.
    double minTime = 0;
    double maxTime = 0;
};

// Finds the times in one of two places: the store, by item ID, for an item that is in it, or the
// vertex itself when its dimension includes time. For anything else all four values stay 0.
TimeRegionTimes timeRegionTimesOfItem(const std::shared_ptr<TRItem>& item) {
    TimeRegionTimes times;
    auto handle = std::dynamic_pointer_cast<TRMapControlPoint>(item);
    if (item->isInDB()) {
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { times.stored = dao.timestampOfPlaceID(item->itemID()); });
        // An item without a time opens at the current moment, yet `stored` stays 0, so a refused
        // write goes back to "no time" and not to that moment. With 1700000000 in the store both
        // values are 1700000000.
        times.time = times.stored == 0 ? TRDetailTimeRowsNow() : times.stored;
    } else if (handle && (handle->dimension() & TRControlPointDimensionTime)) {
        times.stored = times.time = handle->timestamp();
        // The track decides which times a vertex may take between its neighbours.
        if (auto shape = std::dynamic_pointer_cast<TRMapShape>(handle->targetItem())) {
            // The shape is asked through the vertex's target item; a vertex whose target is not a
            // shape gets no limits.
            auto [start, end] = shape->validTimeRangeForControlPoint(handle.get());
            // Both limits are taken or neither. A range of 0 to 500 passes and gives a limit of
            // 500 with the lower one left at 0; a start of -1, an end of 0 or an end before the
            // start leaves both at 0.
            if (start >= 0 && end > 0 && end >= start) {
                times.minTime = start;
                times.maxTime = end;
            }
        }
    }
    return times;
}

// Opens the editor on a time shifted to the item's zone and undoes the same shift on the way back,
// so what reaches the item and the store is always the real time stamp. The shift is worked out
// once, on opening, and captured, which keeps both directions equal.
TimeRegionEditor timeRegionTimestampEditor(TRDetailInfoViewController& screen,
                                           TimeRegionScreen weak) {
    const auto item = screen.item();
    TimeRegionTimes times = timeRegionTimesOfItem(item);
    int32_t offset = TRTimeZoneUTCOffsetNone;
    double shift = 0;
    std::string title = TRDetailLocalizedString("Detail_Edit_TimeStamp_TT");
    auto zoned = std::dynamic_pointer_cast<TRTimeZoneSupportItem>(item);
    if (zoned && zoned->timeZoneUTCOffset() != TRTimeZoneUTCOffsetNone) {
        // The editor shows the device's wall clock: shifted, it shows the
        // item's own.
        offset = zoned->timeZoneUTCOffset();
        // With the device at +7200 s and the item at +32400 s the shift is -25200. Subtracting it
        // moves the time 25200 s forward; the device's own 7200 s then bring the displayed clock
        // to +32400, the item's wall time.
        shift = double(KSLocalGMTOffset()) - double(offset);
        // The limits move together with the time, or the editor would compare values on two
        // different clocks. A 0 means "none" and has to stay 0, since a shifted 0 would pass for a
        // real time or limit.
        for (double* value : {&times.time, &times.minTime, &times.maxTime})
            if (*value != 0)
                *value -= shift;
        title += KSFormat(" (%@)", KSTimeZoneNameOfGMTOffset(offset));
    }
    const double stored = times.stored;
    auto editor = TRInputTimeStampViewController::
        viewControllerWithTitleSubTitleInitValueCanBeClearedCompleton(
            title, TRDetailLocalizedString("Detail_Edit_TimeStamp_MSG"), times.time, true,
            [weak, item, offset, shift, stored](double seconds, std::optional<std::string>*) {
                // The screen is held weakly, so an editor that outlives it changes nothing and
                // just reports the input as handled.
                auto self = weak.lock();
                if (!self)
                    return true;
                // A cleared time arrives as 0 and must skip the shift; otherwise clearing would
                // save the bare shift, -25200 in the example above, as a time.
                if (offset != TRTimeZoneUTCOffsetNone && seconds != 0)
                    seconds += shift;
                // The value the cell shows, shared by apply, revert and refresh. A stored item
                // that is not a vertex gets no new time in memory here, so the cell's text has to
                // come from this copy and not from the item.
                auto shown = std::make_shared<double>(stored);
                auto handle = std::dynamic_pointer_cast<TRMapControlPoint>(item);
                TRValueWriteBack edit;
                edit.apply = [shown, handle, seconds] {
                    *shown = seconds;
                    if (handle)
                        handle->setTimestamp(seconds);
                };
                // Mirrors apply step by step. Whatever apply is made to change must be restored
                // here too, or a refused write would leave the vertex and the cell disagreeing.
                edit.revert = [shown, handle, stored] {
                    *shown = stored;
                    if (handle)
                        handle->setTimestamp(stored);
                };
                // The raw pointer relies on `self`, which holds the screen until this callback
                // returns. An edit step that ran later than that would need its own hold on the
                // screen.
                TRDetailInfoViewController* screen = self.get();
                // Takes the real time and the item's offset, not the shifted time: the formatter
                // is given the zone and so needs the unshifted value.
                edit.refresh = [screen, shown, offset] {
                    screen->updateInformationCellWithTextValueRefreshUI(
                        TRDetailCellIDTimestamp,
                        TRVF::formattedTimestampTimeZoneUTCOffset(*shown, offset), true);
                };
                // A vertex of a shape being edited lives on the map only.
                if (!handle && item->isInDB()) {
                    // Only the ID and the new time are captured, so this write does not depend on
                    // whether apply has run, unlike the shape writes, which read the shape.
                    const uint64_t itemID = item->itemID();
                    edit.write = [itemID, seconds](KSError* error) {
                        return timeRegionStoreWrite(error, [&](TRUserDataDAO& dao) {
                            return dao.updatePlaceOfIDTimestamp(itemID, seconds);
                        });
                    };
                }
                // Of the edits built in these editors, this is the only one that sets an announce
                // step.
                edit.announce = [screen] {
                    screen->handleDidEditItemAndNotifyMapIfNecessary(false);
                };
                edit.failureLog = "Can not update time of item";
                TRDetailWriteBackValue(*self, std::move(edit));
                return true;
            });
    // Already shifted like the opening time, so the editor compares like with like. For a stored
    // item, or a vertex without a usable range, both are 0.
    editor->setMinTime(times.minTime);
    editor->setMaxTime(times.maxTime);
    return editor;
}

// ---- Time zone ----

TimeRegionEditor timeRegionTimeZoneEditor(TRDetailInfoViewController& screen,
                                          TimeRegionScreen weak) {
    const auto item = screen.item();
    // Only user placemarks and user tracks get this editor. For any other item the null result
    // makes the caller push nothing.
    if (!std::dynamic_pointer_cast<TRUserPlacemark>(item) &&
        !std::dynamic_pointer_cast<TRUserTrackPath>(item))
        return nullptr;
    auto zoned = std::dynamic_pointer_cast<TRTimeZoneSupportItem>(item);
    const int32_t current = zoned ? zoned->timeZoneUTCOffset() : TRTimeZoneUTCOffsetNone;
    return TRInputTimeZoneViewController::
        inputViewControllerWithTitleSubTitleTimeZoneUTCOffsetCompletion(
            TRDetailLocalizedString("Detail_Edit_TimeZone_TT"),
            KSFormat(TRDetailLocalizedString("Detail_Edit_TimeZone_MSG"),
                     TRDetailLocalizedString("Detail_Edit_TimeZone_Opt_System_TT")),
            current, [weak, item, zoned](int32_t offset, std::optional<std::string>&) {
                auto self = weak.lock();
                if (!self || !zoned)
                    return true;
                // Read when the choice is made and not when the editor opened, so a revert
                // restores exactly what the item held just before this change.
                const int32_t old = zoned->timeZoneUTCOffset();
                TRDetailInfoViewController* screen = self.get();
                TRValueWriteBack edit;
                edit.apply = [zoned, offset] { zoned->setTimeZoneUTCOffset(offset); };
                edit.revert = [zoned, old] { zoned->setTimeZoneUTCOffset(old); };
                // Reads the offset from the item instead of capturing the new one, so the same
                // function draws the right rows both after apply and after revert.
                edit.refresh = [screen, zoned] {
                    screen->handleTimeZoneChangesTo(zoned->timeZoneUTCOffset());
                };
                // An item that is not in the store keeps its new zone in memory only; the edit
                // then has no write step.
                if (item->isInDB()) {
                    const uint64_t itemID = item->itemID();
                    edit.write = [itemID, offset](KSError* error) {
                        // Both calls below take the error object themselves, so this goes to
                        // updateWithBlock directly and not through timeRegionStoreWrite, which
                        // builds an error from the connection.
                        return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao,
                                                                         KSError* e) {
                            // No zone of its own: the stored offset goes.
                            if (offset == TRTimeZoneUTCOffsetNone)
                                return dao.deleteTimeZoneOffsetForItemOfID(itemID, e);
                            return dao.insertOrUpdateTimeZoneOffsetForItemOfID(offset, itemID, e);
                        });
                    };
                }
                edit.failureLog = "Can not update time zone of item";
                TRDetailWriteBackValue(*self, std::move(edit));
                return true;
            });
}

// ---- Region bounds and text box ----

void timeRegionRefreshBounds(TRDetailInfoViewController& screen, const TRCoordinateRegion& region) {
    // An ellipse has radius rows beside its bounds, and these depend on the region as well, so one
    // call redraws them together. Other items only need the four bounds below.
    if (std::dynamic_pointer_cast<TRUserEllipse>(screen.item())) {
        screen.updateRegionAndRadiusInforCellsForRegionRefreshUI(region, true);
        return;
    }
    // Two corners feed four rows: the north-east one gives north and east, the south-west one
    // south and west. Corners at 49, 3 and 48, 2 show north 49, east 3, south 48 and west 2.
    const TRLocationCoordinate ne = region.northeast;
    const TRLocationCoordinate sw = region.southwest;
    // Each row takes two texts, one to show and one to put on the clipboard, so both must be built
    // from the same corner.
    screen.updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDRegionNorth, TRVF::formattedLatitue(ne), TRVF::formattedLatitueForCopy(ne),
        true);
    screen.updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDRegionEast, TRVF::formattedLongitude(ne), TRVF::formattedLongitudeForCopy(ne),
        true);
    screen.updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDRegionSouth, TRVF::formattedLatitue(sw), TRVF::formattedLatitueForCopy(sw),
        true);
    screen.updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDRegionWest, TRVF::formattedLongitude(sw), TRVF::formattedLongitudeForCopy(sw),
        true);
}

// The store call of a new recorded region, by the item's class.
std::function<bool(KSError*)> timeRegionBoundsWrite(const std::shared_ptr<TRItem>& item,
                                                    const TRCoordinateRegionWithType& region) {
    // Without a store row there is nothing to write, and the empty function tells the edit so.
    if (!item->isInDB())
        return {};
    // A tiled map has its own store call, so it is picked out before the general one by item ID at
    // the end, which would otherwise take it.
    if (auto map = std::dynamic_pointer_cast<TRMapTiledMap>(item)) {
        return [map, region](KSError* error) {
            return timeRegionStoreWrite(error, [&](TRUserDataDAO& dao) {
                return dao.updateTileMapBoundingRegionCoordinateTypeOfItemID(
                    region.region, region.type, map->itemID());
            });
        };
    }
    // The shape's write ignores `region` and reads the shape itself. It therefore stores the new
    // bounds only once apply has set them, whereas the other two writes carry their own copy of
    // the region.
    if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item))
        return timeRegionShapeWrite(shape);
    const uint64_t itemID = item->itemID();
    return [itemID, region](KSError* error) {
        return timeRegionStoreWrite(error, [&](TRUserDataDAO& dao) {
            return dao.updateItemOfIDRegionType(itemID, region.region, region.type);
        });
    };
}

// A region typed in the region editor: refused unless it is one, else
// handed to `store` while the screen is still there.
using TimeRegionStore =
    std::function<void(TRDetailInfoViewController& screen, const TRCoordinateRegion& region)>;

// Shared by the bounds and the text box editors, which differ only in their texts, the region they
// open with and `store`. `store` is moved into the callback and lives as long as the editor keeps
// that callback.
TimeRegionEditor timeRegionRegionEditor(const char* titleKey, const char* messageKey,
                                        const TRCoordinateRegion& initial, TimeRegionScreen weak,
                                        TimeRegionStore store) {
    return TRInputRegionViewController::inputViewControllerWithTitleSubTitleInitRegionCompletion(
        TRDetailLocalizedString(titleKey), TRDetailLocalizedString(messageKey), initial,
        [weak, store = std::move(store)](const TRCoordinateRegion& region,
                                         std::optional<std::string>* message) {
            auto self = weak.lock();
            if (!self)
                return true;
            // The check comes before `store`, so a refused region leaves the item, the rows and
            // the store untouched. False together with the message reports the refusal to the
            // editor.
            if (auto refusal = TRDetailRegionRefusalMessage(region)) {
                *message = refusal;
                return false;
            }
            store(*self, region);
            return true;
        });
}

// All four bounds rows lead here, since the bounds are edited as one region. An item without a
// recorded region gets no editor.
TimeRegionEditor timeRegionBoundsEditor(TRDetailInfoViewController& screen, TimeRegionScreen weak) {
    const auto item = screen.item();
    auto bounded = std::dynamic_pointer_cast<TRRecordBoundingRegionItem>(item);
    if (!bounded)
        return nullptr;
    auto store = [item, bounded](TRDetailInfoViewController& self,
                                 const TRCoordinateRegion& region) {
        // Comes before the old region is read and before apply changes the item; keep it ahead of
        // both.
        self.handleWillEditRenderShareItem();
        const TRCoordinateRegionWithType old = bounded->recordBoundingRegionWithType();
        // A shape keeps its coordinate type; anything else its region's.
        auto shape = std::dynamic_pointer_cast<TRMapShape>(item);
        const TRCoordinateRegionWithType updated{region,
                                                 shape ? shape->recordCoordinateType() : old.type};
        TRDetailInfoViewController* shown = &self;
        TRValueWriteBack edit;
        edit.apply = [bounded, updated] { bounded->setRecordBoundingRegionWithType(updated); };
        // Puts back the coordinate type along with the corners, as apply may have replaced both.
        edit.revert = [bounded, old] { bounded->setRecordBoundingRegionWithType(old); };
        // Asks the item for its region again instead of drawing the typed one, so the rows show
        // what the item really took, and the old bounds after a revert.
        edit.refresh = [shown, bounded] {
            timeRegionRefreshBounds(*shown, bounded->recordBoundingRegionWithType().region);
        };
        edit.write = timeRegionBoundsWrite(item, updated);
        edit.failureLog = "Can not update region of item";
        TRDetailWriteBackValue(self, std::move(edit));
    };
    return timeRegionRegionEditor("Detail_Edit_Region_TT", "Detail_Edit_RegionN_MSG",
                                  bounded->recordBoundingRegionWithType().region, weak, store);
}

TimeRegionEditor timeRegionTextBoxEditor(TRDetailInfoViewController& screen,
                                         TimeRegionScreen weak) {
    auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(screen.item());
    if (!overlay)
        return nullptr;
    auto store = [overlay](TRDetailInfoViewController& self, const TRCoordinateRegion& region) {
        // Taken at the moment of saving, so the revert undoes this edit alone and not one made
        // since the editor opened.
        const TRCoordinateRegion old = overlay->recordTextBoundingRegion();
        TRDetailInfoViewController* shown = &self;
        TRValueWriteBack edit;
        edit.apply = [overlay, region] { overlay->setRecordTextBoundingRegion(region); };
        edit.revert = [overlay, old] { overlay->setRecordTextBoundingRegion(old); };
        // Only a user's overlay that is in the store gets a refresh and a write. For any other
        // text overlay the edit consists of apply and revert, and the new box lives in memory.
        if (std::dynamic_pointer_cast<TRUserTextOverlay>(overlay) && overlay->isInDB()) {
            // The icon draws the text in its box.
            edit.refresh = [shown] { shown->setItemIcon(); };
            edit.write = [overlay](KSError* error) {
                return timeRegionStoreWrite(error, [&](TRUserDataDAO& dao) {
                    // Writes this one column and takes its value from the overlay, so apply must
                    // already have set the new box.
                    return dao.updateColumnOfTextOverlay(kTimeRegionTextBoxColumn, overlay);
                });
            };
        }
        edit.failureLog = "Can not update text region of item";
        TRDetailWriteBackValue(self, std::move(edit));
    };
    return timeRegionRegionEditor("Detail_Edit_Text_Region_TT", "Detail_Edit_Text_Region_MSG",
                                  overlay->recordTextBoundingRegion(), weak, store);
}

// ---- Centre, radii ----

// A positive number of metres, or none.
std::optional<double> timeRegionRadiusOfText(const std::string& text) {
    const double metres = KSString::doubleValue(text);
    // Written as "not above 0" so that NaN, which fails every comparison, is refused along with 0
    // and -3. Infinity is above 0 and needs the separate finite test. A text read as 250 gives
    // 250.
    if (!std::isfinite(metres) || !(metres > 0))
        return std::nullopt;
    return metres;
}

// Gives the text the radius editors open with. The float holds about seven significant digits, so
// 1234567.8 becomes 1234567.75 before formatting; what the user types is parsed as a double and
// does not pass through here.
std::optional<std::string> timeRegionDistanceText(double metres) {
    return KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
        float(metres), kTimeRegionDistanceFormat, kTimeRegionDistanceReturnType);
}

// A circle's centre or radius: the region rows follow its new ring.
void timeRegionWriteCircle(TRDetailInfoViewController& screen,
                           const std::shared_ptr<TRMapCircle>& circle, const TRCoordinate2D& centre,
                           double radius) {
    // Centre and radius are saved as a pair because one setter takes both; a revert with only the
    // changed half would need to guess the other.
    const TRCoordinate2D oldCentre = circle->recordCenterCoordinate();
    const double oldRadius = circle->radiusInMeters();
    TRDetailInfoViewController* shown = &screen;
    TRValueWriteBack edit;
    edit.apply = [circle, centre, radius] {
        circle->setRecordCenterCoordinate2DRadiusInMeters(centre, radius);
    };
    edit.revert = [circle, oldCentre, oldRadius] {
        circle->setRecordCenterCoordinate2DRadiusInMeters(oldCentre, oldRadius);
    };
    // The bounds are read from the circle after it has changed, so they belong to the new centre
    // and radius, and to the old ones after a revert.
    edit.refresh = [shown, circle] {
        shown->updateRegionAndRadiusInforCellsForRegionRefreshUI(circle->recordBoundingRegion(),
                                                                 true);
    };
    edit.write = timeRegionShapeWrite(circle);
    edit.failureLog = "Can not update circle";
    TRDetailWriteBackValue(screen, std::move(edit));
}

// Any other shape takes the region; its rows follow.
void timeRegionWriteShapeRegion(TRDetailInfoViewController& screen,
                                const std::shared_ptr<TRMapShape>& shape,
                                const TRCoordinateRegion& region) {
    // Saved with its coordinate type, so the revert hands back the complete old value.
    const TRCoordinateRegionWithType old = shape->recordBoundingRegionWithType();
    // The region was computed from the shape's own recorded numbers, so it keeps the shape's
    // coordinate type; another type would give the same numbers a different meaning.
    const TRCoordinateRegionWithType updated{region, shape->recordCoordinateType()};
    TRDetailInfoViewController* shown = &screen;
    TRValueWriteBack edit;
    edit.apply = [shape, updated] { shape->setRecordBoundingRegionWithType(updated); };
    edit.revert = [shape, old] { shape->setRecordBoundingRegionWithType(old); };
    edit.refresh = [shown, shape] {
        shown->updateRegionAndRadiusInforCellsForRegionRefreshUI(shape->recordBoundingRegion(),
                                                                 true);
    };
    edit.write = timeRegionShapeWrite(shape);
    edit.failureLog = "Can not update region of shape";
    TRDetailWriteBackValue(screen, std::move(edit));
}

// Edits one half of the centre at a time: `latitude` picks the texts, the parser, the limit and
// the field that changes, while the other half keeps its value.
TimeRegionEditor timeRegionCentreEditor(TRDetailInfoViewController& screen, TimeRegionScreen weak,
                                        bool latitude) {
    const auto item = screen.item();
    auto bounded = std::dynamic_pointer_cast<TRRecordBoundingRegionItem>(item);
    if (!bounded)
        return nullptr;
    const TRCoordinateRegion region = bounded->recordBoundingRegionWithType().region;
    // The size in degrees, kept from the opening of the editor so that a shape which is not a
    // circle can be rebuilt around its new centre at the same span.
    const TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(region);
    auto circle = std::dynamic_pointer_cast<TRMapCircle>(item);
    // A circle records its centre, so that is used as it stands. Other items have only their
    // bounds, and the centre is worked out from them.
    const TRLocationCoordinate centre = circle ? circle->recordCenterCoordinate().latlng
                                               : TRCoordinateRegionGetGeographicCenter(region);
    const TRCoordinateFormat format = TRSettingsDAO::sharedDAO().latlngFormat();
    std::optional<std::string> initial =
        latitude ? TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                       centre, format, true)
                 : TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                       centre, format, true);
    const char* titleKey = latitude ? "Detail_Edit_Latitude_TT" : "Detail_Edit_Longitude_TT";
    const char* messageKey = latitude ? "Detail_Edit_Latitude_MSG" : "Detail_Edit_Longitude_MSG";
    return TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
        TRDetailLocalizedString(titleKey), TRDetailLocalizedString(messageKey), initial,
        kTimeRegionKeyboardNumbers,
        [weak, item, latitude, centre, span](const std::string& text,
                                             std::optional<std::string>* message) {
            auto self = weak.lock();
            if (!self)
                return true;
            bool invalid = false;
            const double value = latitude ? KSString::latitudeValue(text, &invalid)
                                          : KSString::longitudeValue(text, &invalid);
            // Never a position off the globe, whatever the parser lets through.
            const double limit = latitude ? 90 : 180;
            // The range test is negated as a whole so that NaN is refused too. The limits
            // themselves are valid: latitude 90 passes and 90.5 does not, while longitude goes up
            // to 180.
            if (invalid || !(value >= -limit && value <= limit)) {
                *message = TRDetailLocalizedString(latitude ? "Detail_Edit_Latitude_Invalid"
                                                            : "Detail_Edit_Longitude_Invalid");
                return false;
            }
            // Reached only with a valid number, so a refused text never starts an edit.
            self->handleWillEditRenderShareItem();
            if (auto circle = std::dynamic_pointer_cast<TRMapCircle>(item)) {
                // Starts from a copy of the circle's present centre, so the other coordinate, and
                // whatever else the value carries, stays as it is.
                TRCoordinate2D moved = circle->recordCenterCoordinate();
                (latitude ? moved.latlng.latitude : moved.latlng.longitude) = value;
                timeRegionWriteCircle(*self, circle, moved, circle->radiusInMeters());
            } else if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item)) {
                // With centre 10, 20, a span of 2 by 4 degrees and 12 typed as latitude, the
                // centre becomes 12, 20 and the region runs from 11 to 13 north and from 18 to 22
                // east.
                TRLocationCoordinate moved = centre;
                (latitude ? moved.latitude : moved.longitude) = value;
                timeRegionWriteShapeRegion(*self, shape,
                                           TRCoordinateRegionMakeWithCenterAndSpan(
                                               moved, span.latitudeDelta, span.longitudeDelta));
            }
            return true;
        });
}

// A distance in metres typed in the text editor: refused unless above 0,
// else handed to `resize` while the screen is still there.
using TimeRegionResize = std::function<void(TRDetailInfoViewController& screen, double metres)>;

// Serves the circle's radius and both region radii: it parses and checks the text, while `resize`
// alone knows what the metres mean for the item.
TimeRegionEditor timeRegionMetresEditor(const char* titleKey, const char* messageKey, double metres,
                                        TimeRegionScreen weak, TimeRegionResize resize) {
    return TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
        TRDetailLocalizedString(titleKey), TRDetailLocalizedString(messageKey),
        timeRegionDistanceText(metres), kTimeRegionKeyboardDecimalPad,
        [weak, resize = std::move(resize)](const std::string& text,
                                           std::optional<std::string>* message) {
            auto self = weak.lock();
            if (!self)
                return true;
            const auto typed = timeRegionRadiusOfText(text);
            // Refused before the screen is told of an edit, so nothing has to be undone.
            if (!typed) {
                *message = TRDetailLocalizedString("InputText_Error_Range_GE_0");
                return false;
            }
            self->handleWillEditRenderShareItem();
            resize(*self, *typed);
            return true;
        });
}

// Treats half the height or half the width of the region as a radius. `north` picks the height;
// otherwise it is the width.
TimeRegionEditor timeRegionRadiusEditor(TRDetailInfoViewController& screen, TimeRegionScreen weak,
                                        bool north) {
    const auto item = screen.item();
    auto bounded = std::dynamic_pointer_cast<TRRecordBoundingRegionItem>(item);
    if (!bounded)
        return nullptr;
    const TRCoordinateRegion region = bounded->recordBoundingRegionWithType().region;
    const TRMKCoordinateSpan span = TRCoordinateRegionGetSpan(region);
    const TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    // Each end point borrows one coordinate from the centre, so the distance runs straight north
    // to the upper edge or straight west to the left edge, not out to a corner.
    const double radius =
        north ? TRMetersBetweenCoodinates(centre, {region.northeast.latitude, centre.longitude})
              : TRMetersBetweenCoodinates(centre, {centre.latitude, region.southwest.longitude});
    auto resize = [item, north, centre, span](TRDetailInfoViewController& self, double metres) {
        // The span covers both sides of the centre, hence the factor 2; the other span is passed
        // on unchanged. If a degree of latitude is 111,000 m, typing 11,100 gives a span of 0.2
        // degrees, 0.1 on each side.
        const TRCoordinateRegion resized =
            north ? TRCoordinateRegionMakeWithCenterAndSpan(
                        centre, 2 * metres / TRMetersPerLatitudeDegree(), span.longitudeDelta)
                  : TRCoordinateRegionMakeWithCenterAndSpan(
                        centre, span.latitudeDelta,
                        2 * TRLongitudeDeltaForDistanceAtLatitude(metres, centre.latitude));
        // Works for the west radius only because the longitude span above was computed at the
        // centre's latitude: degrees of longitude shrink towards the poles, and at 60 degrees the
        // same metres need about twice as many as at the equator.
        if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item))
            timeRegionWriteShapeRegion(self, shape, resized);
    };
    return timeRegionMetresEditor(north ? "Detail_Edit_Region_Radius_North_TT"
                                        : "Detail_Edit_Region_Radius_West_TT",
                                  "Detail_Edit_Region_Radius_North_MSG", radius, weak, resize);
}

TimeRegionEditor timeRegionCircleRadiusEditor(TRDetailInfoViewController& screen,
                                              TimeRegionScreen weak) {
    auto circle = std::dynamic_pointer_cast<TRMapCircle>(screen.item());
    if (!circle)
        return nullptr;
    // The centre is read when the radius is saved, so a centre changed since the editor opened is
    // kept.
    auto resize = [circle](TRDetailInfoViewController& self, double metres) {
        timeRegionWriteCircle(self, circle, circle->recordCenterCoordinate(), metres);
    };
    return timeRegionMetresEditor("Detail_Edit_Radius_TT", "Detail_Edit_Radius_MSG",
                                  circle->radiusInMeters(), weak, resize);
}

} // namespace

// No value means the region is accepted; otherwise the text to show is returned. A region with
// south equal to north passes, one with south 10 and north 5 does not, and NaN in any bound fails
// its comparison and is refused.
std::optional<std::string> TRDetailRegionRefusalMessage(const TRCoordinateRegion& region) {
    const double south = region.southwest.latitude;
    const double north = region.northeast.latitude;
    const double west = region.southwest.longitude;
    const double east = region.northeast.longitude;
    auto isLongitude = [](double value) { return value >= -180 && value <= 180; };
    // West and east are checked one by one and never against each other, because a region across
    // the 180th meridian has west above east, for example 170 and -170.
    if (south >= -90 && south <= north && north <= 90 && isLongitude(west) && isLongitude(east))
        return std::nullopt;
    return TRDetailLocalizedString("InputRegion_Error_Region");
}

double TRDetailTimeRowsNow() {
    const auto& clock = timeRegionClock();
    // An empty clock is tested before it is called, since calling an empty std::function throws.
    return clock ? clock() : platform::wallSeconds();
}

void TRDetailSetTimeRowsClockForTesting(std::function<double()> clock) {
    // The clock is shared by the whole process and stays until it is replaced; passing an empty
    // function brings the wall clock back.
    timeRegionClock() = std::move(clock);
}

// Time stamp, time zone, region bounds, centre, radii and text box.
void TRDetailInfoViewController::editTimeOrRegionRowAtIndexPath(const TRDetailListItem& row,
                                                                platform::IndexPath indexPath) {
    (void)indexPath;
    if (!item_)
        return;
    // The editors' callbacks get only this weak pointer, so an open editor does not keep the
    // screen alive or form a cycle with it.
    TimeRegionScreen weak = selfAs<TRDetailInfoViewController>();
    // Stays null for a row not listed below and when a builder finds that the item does not fit
    // the row.
    TimeRegionEditor editor;
    switch (row.cellID()) {
    case TRDetailCellIDTimestamp:
        editor = timeRegionTimestampEditor(*this, weak);
        break;
    case TRDetailCellIDTimeZone:
        editor = timeRegionTimeZoneEditor(*this, weak);
        break;
    // The four bounds share one editor because they are checked against each other, south against
    // north.
    case TRDetailCellIDRegionNorth:
    case TRDetailCellIDRegionEast:
    case TRDetailCellIDRegionWest:
    case TRDetailCellIDRegionSouth:
        editor = timeRegionBoundsEditor(*this, weak);
        break;
    case TRDetailCellIDCenterLatitude:
    case TRDetailCellIDCenterLongitude:
        editor = timeRegionCentreEditor(*this, weak, row.cellID() == TRDetailCellIDCenterLatitude);
        break;
    case TRDetailCellIDRadiusNorth:
    case TRDetailCellIDRadiusWest:
        editor = timeRegionRadiusEditor(*this, weak, row.cellID() == TRDetailCellIDRadiusNorth);
        break;
    case TRDetailCellIDRadius:
        editor = timeRegionCircleRadiusEditor(*this, weak);
        break;
    case TRDetailCellIDTextBounding:
        editor = timeRegionTextBoxEditor(*this, weak);
        break;
    default:
        break;
    }
    // A null editor means there is nothing to edit here, so the tap has no effect.
    if (editor)
        pushViewControllerAnimated(editor, true);
}
