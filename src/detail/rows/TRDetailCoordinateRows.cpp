// The editors of a point's position rows on the detail screen: latitude and
// longitude (of a point or of a text overlay's target), the position typed
// as UTM, MGRS or plus code, the coordinate type and the altitude. Each
// writes through the value write-back, so a store that refuses the write
// leaves item and rows as they were.

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/info/TRDetailValueFormatter.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/rows/TRDetailValueWriteBack.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/grid/TRPlusCode.h"
#include "geometry/grid/TRUTMGrid.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

using F = TRDetailValueFormatter;
using Screen = TRDetailInfoViewController;
using ScreenRef = std::weak_ptr<TRDetailInfoViewController>;
using Message = std::optional<std::string>;

// Stands for "no altitude" in a point's record and also bounds what the altitude editor accepts:
// only metres strictly between -100000 and 100000 count as an altitude. A float holds the number
// exactly, so comparing with == when the editor opens works.
constexpr float kCoordRowsNoAltitude = -100000;
// Metres in one foot. Typed feet are multiplied by it before they are kept, and kept metres are
// divided by it for the editor.
constexpr double kCoordRowsFoot = 0.3048;
// Columns of a text overlay's row in the store.
constexpr uint32_t kCoordRowsTextOverlayTypeColumn = 3;
constexpr uint32_t kCoordRowsTextOverlayTargetColumn = 12;
// Keyboards of the editors (the platform's numbers).
constexpr int64_t kCoordRowsKeyboardASCII = 1;
constexpr int64_t kCoordRowsKeyboardNumberPad = 4;
constexpr int64_t kCoordRowsKeyboardDecimalPad = 8;

std::string coordRowsLocalized(const std::string& key) {
    return TRDetailLocalizedString(key);
}

// Goes by the class of the item, whereas coordRowsStoresPlace asks for the annotation type; the
// altitude editor applies both tests.
bool coordRowsIsControlPoint(const TRItem& item) {
    return dynamic_cast<const TRMapControlPoint*>(&item) != nullptr;
}

// Writes a point's recorded position; the related items the store moved
// with it (lines snapped to it, for one) are collected for the post.
bool coordRowsStorePlace(const TRMapAnnotation& point, platform::IndexSet* related,
                         KSError* error) {
    // Identifier and position are read from the point when the write runs, not when the edit is
    // built. The point must already carry the new values by then, otherwise the old position is
    // written again.
    const uint64_t id = point.itemID();
    const TRCoordinate3D coordinate = point.recordCoordinate();
    return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError* e) {
        // The update call needs a list for the items shown on the map, but nothing here uses it,
        // so it ends with the block. Only `related` reaches the caller.
        TRUserDataDAO::ItemList shown;
        return dao.updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
            id, coordinate, related, &shown, e);
    });
}

// Whether the position of the point goes to the store at all: handles of
// an edited shape live on the map only, and an unstored point has no row.
bool coordRowsStoresPlace(const TRMapAnnotation& point) {
    return point.annotationType() != TRAnnotationTypeControlPoint && point.isInDB();
}

// A placemark whose shown label draws one of the texts into its icon gets
// the icon drawn again.
void coordRowsRefreshLabelIcon(Screen& screen, const std::vector<const char*>& texts) {
    // The cast of an empty item or of another kind of item gives null, so both leave here without
    // touching any icon.
    auto* place = dynamic_cast<TRUserPlacemark*>(screen.item().get());
    if (!place || place->annotationType() != TRAnnotationTypeUserPlacemark ||
        !place->needDisplayTextOnMap() || !place->labelText())
        return;
    const std::string& label = *place->labelText();
    bool shows = false;
    // A plain substring search, brackets included. "[:lat]" is not found inside "[:flat]", which
    // is why callers must list each spelling they mean.
    for (const char* text : texts)
        shows = shows || label.find(text) != std::string::npos;
    if (!shows)
        return;
    // The cached images go first: the icon set next has to be drawn with the new text, not taken
    // from an image that still shows the old one.
    TRUserImage::removeAllIconCachesOfImageID(place->mapIconID());
    screen.setItemIcon();
}

// The write-back of a changed point position: the store, then the post of
// the related items, then the screen's own post (`notifyMap` as
// handleDidEditItemAndNotifyMapIfNecessary takes it, asked after the write).
TRValueWriteBack coordRowsPlaceWriteBack(Screen& screen,
                                         const std::shared_ptr<TRMapAnnotation>& point,
                                         std::function<bool()> notifyMap = nullptr) {
    // Shared by two closures: the write fills the set and the announcement reads it later. Shared
    // ownership keeps it alive for as long as either closure exists.
    auto related = std::make_shared<platform::IndexSet>();
    // Only write, announce and failureLog are prepared here. The caller adds apply, revert and
    // refresh, and may replace the log text, before it hands the edit to TRDetailWriteBackValue.
    TRValueWriteBack edit;
    // For a point without a place of its own in the store the write stays unset, and the change
    // lives in memory alone.
    if (coordRowsStoresPlace(*point))
        edit.write = [point, related](KSError* error) {
            return coordRowsStorePlace(*point, related.get(), error);
        };
    // The screen is captured by reference, so this closure must not outlive it. The editors'
    // completions hold a locked pointer to the screen while they commit.
    edit.announce = [&screen, related, notifyMap] {
        // An empty set means that the store moved nothing along with the point, so there is
        // nothing to post for other items.
        if (!related->empty())
            screen.postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(*related, nullptr,
                                                                            TROnMapOperationReload);
        // Without a `notifyMap` function the map is told. With one, it is called here and not
        // earlier, because its answer may depend on the new value and the call may have effects of
        // its own, as in the altitude edit.
        screen.handleDidEditItemAndNotifyMapIfNecessary(notifyMap ? notifyMap() : true);
    };
    edit.failureLog = "Can not update place of item";
    return edit;
}

// ---- Latitude and longitude ----

// A plain number passes the parsers unchecked elsewhere; these rows never
// store a value outside the earth's range.
std::optional<double> coordRowsParseDegrees(const std::string& text, bool latitude) {
    bool invalid = false;
    double value = latitude ? KSString::latitudeValue(text, &invalid)
                            : KSString::longitudeValue(text, &invalid);
    // The bounds themselves are allowed: 90 passes as a latitude and 90.5 is refused, while 120 is
    // refused as a latitude but passes as a longitude. NaN would slip through both comparisons,
    // hence the separate test for a finite value.
    const double bound = latitude ? 90 : 180;
    if (invalid || !std::isfinite(value) || value < -bound || value > bound)
        return std::nullopt;
    return value;
}

// Writes both rows from one coordinate, whichever half was edited. The cell IDs are parameters so
// that a point's own rows and the rows of a text overlay's target can share this. Each row takes
// one text to show and another to copy.
void coordRowsRefreshLatLngRows(Screen& screen, TRLocationCoordinate c, int64_t latitudeID,
                                int64_t longitudeID) {
    screen.updateInformationCellWithTextValueCopyValueRefreshUI(
        latitudeID, F::formattedLatitue(c), F::formattedLatitueForCopy(c), true);
    screen.updateInformationCellWithTextValueCopyValueRefreshUI(
        longitudeID, F::formattedLongitude(c), F::formattedLongitudeForCopy(c), true);
}

// Builds the edit of one half of the target and hands it over. The result is true even when the
// store refuses, because it tells the editor only that the typed text was acceptable.
bool coordRowsCommitTextTarget(Screen& screen, const std::shared_ptr<TRMapTextOverlay>& overlay,
                               bool latitude, double value) {
    const TRLocationCoordinate old = overlay->recordTargetCoordinate();
    // Starting from the old target keeps the other half: with (48.1, 11.5) and a typed latitude of
    // 48.2 the result is (48.2, 11.5).
    TRLocationCoordinate moved = old;
    (latitude ? moved.latitude : moved.longitude) = value;
    // Null for an overlay of another class. Such an overlay, like one not yet in the store, is
    // changed in memory without a write.
    auto stored = std::dynamic_pointer_cast<TRUserTextOverlay>(overlay);
    TRValueWriteBack edit;
    edit.apply = [overlay, moved] { overlay->setRecordTargetCoordinate(moved); };
    edit.revert = [overlay, old] { overlay->setRecordTargetCoordinate(old); };
    // Reads the overlay again instead of using `moved`, so the same closure shows the right
    // numbers whether the new target stands or the old one was put back.
    edit.refresh = [&screen, overlay] {
        coordRowsRefreshLatLngRows(screen, overlay->recordTargetCoordinate(),
                                   TRDetailCellIDTextTargetLatitude,
                                   TRDetailCellIDTextTargetLongitude);
    };
    if (stored && stored->isInDB())
        // The target's row and the item's date together or not at all.
        edit.write = [stored](KSError* error) {
            return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError*) {
                return dao.updateColumnOfTextOverlay(kCoordRowsTextOverlayTargetColumn, stored);
            });
        };
    edit.announce = [&screen, stored] {
        if (stored && stored->isInDB())
            screen.setItemIcon();
        screen.handleDidEditItem();
    };
    edit.failureLog = "Can not update target of text overlay";
    TRDetailWriteBackValue(screen, std::move(edit));
    return true;
}

// Replaces one half of the point's position and keeps its coordinate type: the typed number is
// taken in the type the point already has, with no conversion. True means, as for the text target,
// that the text was accepted, not that the store took it.
bool coordRowsCommitPointDegrees(Screen& screen, const std::shared_ptr<TRMapAnnotation>& point,
                                 bool latitude, double value) {
    const TRCoordinate3D old = point->recordCoordinate();
    TRLocationCoordinate moved = old.latlng;
    (latitude ? moved.latitude : moved.longitude) = value;
    TRValueWriteBack edit = coordRowsPlaceWriteBack(screen, point);
    edit.apply = [point, moved, type = old.type] {
        point->setRecordCoordinateRecordType(moved, type);
    };
    // Restores numbers and type together from the copy taken before the edit.
    edit.revert = [point, old] { point->setRecordCoordinateRecordType(old.latlng, old.type); };
    edit.refresh = [&screen, point, latitude] {
        const TRCoordinate2D now = point->recordCoordinate2D();
        coordRowsRefreshLatLngRows(screen, now.latlng, TRDetailCellIDLatitude,
                                   TRDetailCellIDLongitude);
        screen.updateAssistCoordinateCellWithCoordinateRefreshUI(now, true);
        // Only the placeholders of the edited half matter. A label that holds just "[:lon]" keeps
        // its icon after a latitude edit.
        if (latitude)
            coordRowsRefreshLabelIcon(screen, {"[latitude]", "[:lat]", "[:flat]"});
        else
            coordRowsRefreshLabelIcon(screen, {"[:lon]", "[:flon]"});
    };
    TRDetailWriteBackValue(screen, std::move(edit));
    return true;
}

// Opens the editor for any of four rows. Two independent questions sort them out: which half of
// the coordinate is meant, and whether it belongs to the point itself or to the target of a text
// overlay.
void coordRowsEditDegrees(Screen& screen, const ScreenRef& weak, int64_t cellID) {
    const bool latitude =
        cellID == TRDetailCellIDLatitude || cellID == TRDetailCellIDTextTargetLatitude;
    const bool target =
        cellID == TRDetailCellIDTextTargetLatitude || cellID == TRDetailCellIDTextTargetLongitude;
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(screen.item());
    auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(screen.item());
    // The item must fit the row: a target row needs an overlay, the others a point. The completion
    // relies on this check when it uses `overlay` or `point` without testing them again.
    if (target ? !overlay : !point)
        return;
    // The whole coordinate is needed even for a single row, since the formatters take a coordinate
    // and pick their half from it.
    const TRLocationCoordinate where =
        target ? overlay->recordTargetCoordinate() : point->recordCoordinate().latlng;
    const auto format = TRCoordinateFormat(TRSettingsDAO::sharedDAO().latlngFormat());
    const Message initial =
        latitude ? TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                       where, format, true)
                 : TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                       where, format, true);
    // The item is held strongly, so it stays valid while the editor is open. The screen is held
    // weakly, so the editor does not prolong its life.
    auto completion = [weak, latitude, point, overlay, target](const std::string& text,
                                                               Message* message) {
        auto self = weak.lock();
        // With the screen gone there is nothing left to refresh or announce, so the text is
        // accepted without a message and the item stays unchanged.
        if (!self)
            return true;
        auto value = coordRowsParseDegrees(text, latitude);
        // A refused text sets the message and returns false before any edit is built, so neither
        // item nor store has been touched.
        if (!value) {
            *message = coordRowsLocalized(latitude ? "Detail_Edit_Latitude_Invalid"
                                                   : "Detail_Edit_Longitude_Invalid");
            return false;
        }
        if (target)
            return coordRowsCommitTextTarget(*self, overlay, latitude, *value);
        return coordRowsCommitPointDegrees(*self, point, latitude, *value);
    };
    auto editor = TRInputTextViewController::
        controllerWithTitleSubTitleInitValueShouldNotBeEmptyPlaceholderKeyboardTypeContentTypeCompleton(
            coordRowsLocalized(latitude ? "Detail_Edit_Latitude_TT" : "Detail_Edit_Longitude_TT"),
            coordRowsLocalized(latitude ? "Detail_Edit_Latitude_MSG" : "Detail_Edit_Longitude_MSG"),
            initial, true, std::nullopt, kCoordRowsKeyboardNumberPad,
            TRInputTextContentTypeCoordinate, completion);
    screen.pushViewControllerAnimated(editor, true);
}

// ---- UTM, MGRS and plus code ----

struct CoordRowsGrid {
    TRGridKind kind;
    // These three are keys for coordRowsLocalized, not texts to show. They point to string
    // literals, so the completion can keep a copy of the struct without owning them.
    const char* title;
    const char* message;
    const char* invalid;
};

// Ties a row to its grid and its texts. Plus code is the default branch, so a row for a further
// grid needs a case of its own here, or its text would be read as a plus code.
CoordRowsGrid coordRowsGridOfCell(int64_t cellID) {
    switch (cellID) {
    case TRDetailCellIDUTM:
        return {TRGridKindUTM, "AssistCType_Set_UTM_TT", "AssistCType_Set_UTM_MSG",
                "AssistCType_Set_UTM_Invalid_Alert_MSG"};
    case TRDetailCellIDMGRS:
        return {TRGridKindMGRS, "AssistCType_Set_MGRS_TT", "AssistCType_Set_MGRS_MSG",
                "AssistCType_Set_MGRS_Invalid_Alert_MSG"};
    default:
        return {TRGridKindOpenLocationCode, "AssistCType_Set_PlusCode_TT",
                "AssistCType_Set_PlusCode_MSG", "AssistCType_Set_PlusCode_Invalid_Alert_MSG"};
    }
}

// The position the text names; none with the refusal message.
std::optional<TRLocationCoordinate> coordRowsParseGrid(const CoordRowsGrid& grid,
                                                       const std::string& typed,
                                                       TRLocationCoordinate reference,
                                                       Message* message) {
    // Only a plus code is trimmed. Typed as two spaces it becomes empty and is refused just below,
    // whereas for UTM and MGRS the spaces go on to the parser as they are.
    const std::string text = grid.kind == TRGridKindOpenLocationCode
                                 ? KSString::stringByTrimmingWhitespace(typed)
                                 : typed;
    const std::string invalid = coordRowsLocalized(grid.invalid);
    if (text.empty()) {
        *message = invalid;
        return std::nullopt;
    }
    // Filled by the UTM and MGRS parsers only. The plus code call is given no error object.
    KSError error;
    TRLocationCoordinate parsed;
    if (grid.kind == TRGridKindUTM)
        parsed = TRCoordinateFromUTMString(text, &error);
    else if (grid.kind == TRGridKindMGRS)
        parsed = TRCoordinateFromMGRSString(text, &error);
    else
        parsed = TRCoordinateFromPlusCode(text, nullptr, reference);
    // Both tests are needed: a bad plus code can show itself only through an invalid coordinate,
    // since that branch leaves `error` unset.
    if (!error && TRLocationCoordinateIsValid(parsed))
        return parsed;
    // A reason from the parser is added in brackets, so a message "Not valid" with the reason
    // "zone" reads "Not valid [zone]". Without a reason the plain message stands alone.
    const std::string reason = error ? error.localizedDescription() : std::string();
    *message = reason.empty() ? invalid : KSFormat("%@ [%@]", invalid, reason);
    return std::nullopt;
}

// Replaces the whole position of the point, both halves and the type, by what the typed text
// named. The text has been parsed by now, so only the store can still refuse.
void coordRowsCommitGrid(Screen& screen, const std::shared_ptr<TRMapAnnotation>& point,
                         int64_t cellID, TRGridKind kind, TRLocationCoordinate parsed) {
    const TRCoordinate3D old = point->recordCoordinate();
    TRValueWriteBack edit = coordRowsPlaceWriteBack(screen, point);
    // Typed grid texts are always WGS-84.
    edit.apply = [point, parsed] {
        point->setRecordCoordinateRecordType(parsed, TRCoordinateTypeReal);
    };
    // The type has to go back along with the numbers: a GCJ-02 point has become a WGS-84 one by
    // the edit, and its old numbers would mean another place under the new type.
    edit.revert = [point, old] { point->setRecordCoordinateRecordType(old.latlng, old.type); };
    // Both halves and possibly the type have changed, so more rows are written than the one
    // edited. The grid row gets a text formed from the point's current position, not the text as
    // typed.
    edit.refresh = [&screen, point, cellID, kind] {
        const TRCoordinate2D now = point->recordCoordinate2D();
        coordRowsRefreshLatLngRows(screen, now.latlng, TRDetailCellIDLatitude,
                                   TRDetailCellIDLongitude);
        screen.updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDCoordinateType,
            TRMeasurementFormatter::stringFromCoordinateType(now.type), true);
        screen.updateInformationCellWithTextValueRefreshUI(
            cellID, TRGridStringFromCoordinate(now.type, kind, now.latlng), true);
        coordRowsRefreshLabelIcon(screen, {"[:lat]", "[:flat]", "[:lon]", "[:flon]"});
    };
    TRDetailWriteBackValue(screen, std::move(edit));
}

void coordRowsEditGrid(Screen& screen, const ScreenRef& weak, int64_t cellID) {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(screen.item());
    if (!point)
        return;
    const CoordRowsGrid grid = coordRowsGridOfCell(cellID);
    // The position at the time of opening serves twice: it gives the initial text, and it is the
    // reference for a plus code.
    const TRCoordinate3D opened = point->recordCoordinate();
    auto completion = [weak, point, grid, cellID, opened](const std::string& text,
                                                          Message* message) {
        auto self = weak.lock();
        if (!self)
            return true;
        // A shortened plus code names a place only in relation to a nearby one, so the point's
        // position on opening is passed as the reference. The UTM and MGRS branches do not use it.
        auto parsed = coordRowsParseGrid(grid, text, opened.latlng, message);
        if (!parsed)
            return false;
        coordRowsCommitGrid(*self, point, cellID, grid.kind, *parsed);
        return true;
    };
    // The initial text is made from the numbers together with their type, because the same
    // latitude and longitude mean different places in WGS-84 and GCJ-02.
    auto editor =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            coordRowsLocalized(grid.title), coordRowsLocalized(grid.message),
            TRGridStringFromCoordinate(opened.type, grid.kind, opened.latlng),
            kCoordRowsKeyboardASCII, completion);
    screen.pushViewControllerAnimated(editor, true);
}

// ---- Coordinate type ----

struct CoordRowsTypeChoice {
    TRCoordinateType current = TRCoordinateTypeReal;
    // When false, WGS-84 is the single choice in the editor.
    bool bothOffered = false;
};

// The current type and whether GCJ-02 is offered too; none when the item
// has no coordinate type to edit.
std::optional<CoordRowsTypeChoice> coordRowsTypeChoiceOf(const TRItem& item, int64_t cellID) {
    // GCJ-02 stays on offer for an item that already uses it, wherever it lies; otherwise the
    // current type would be missing from the list. A WGS-84 item gets it only when near China.
    auto choice = [](TRCoordinateType type, bool nearChina) {
        return CoordRowsTypeChoice{type, type == TRCoordinateTypeGCJ02 || nearChina};
    };
    if (auto* point = dynamic_cast<const TRMapAnnotation*>(&item)) {
        TRCoordinate2D c = point->recordCoordinate2D();
        return choice(c.type, TRCoordinateIsNearChina(c.type, c.latlng));
    }
    if (auto* line = dynamic_cast<const TRMapPolyline*>(&item)) {
        auto list = line->coordinateList();
        // A line without a coordinate list cannot be tested, so GCJ-02 is offered rather than
        // withheld.
        return choice(line->recordCoordinateType(), !list || list->hasCoordinateInChina());
    }
    if (auto* circle = dynamic_cast<const TRMapCircle*>(&item)) {
        TRCoordinate2D c = circle->recordCenterCoordinate();
        return choice(c.type, TRCoordinateIsNearChina(c.type, c.latlng));
    }
    if (auto* text = dynamic_cast<const TRMapTextOverlay*>(&item)) {
        TRCoordinateType type = text->recordCoordinateType();
        // An overlay is judged by its target coordinate, read in the overlay's own type.
        return choice(type, TRCoordinateIsNearChina(type, text->recordTargetCoordinate()));
    }
    if (auto* area = dynamic_cast<const TRRecordBoundingRegionItem*>(&item)) {
        TRCoordinateRegionWithType r = area->recordBoundingRegionWithType();
        // The cell matters only for items with a bounding region: the region type row asks for a
        // corner near China, other rows for an overlap with the bounds of China.
        bool near = cellID == TRDetailCellIDRegionCoordinateType
                        ? TRCoordinateRegionHasCornerNearChina(r.type, r.region)
                        : TRCoordinateRegionIntersectsChinaBounds(r.type, r.region);
        return choice(r.type, near);
    }
    return std::nullopt;
}

// Sets the type on the item (only the meaning of the stored numbers
// changes) and, with `write`, stores it; false when the store refused.
bool coordRowsSetTypeOfShape(const std::shared_ptr<TRMapShape>& shape, TRCoordinateType type,
                             TRUserDataDAO* dao) {
    // Stays empty for a shape that is not a line of parts, so that the loop below does nothing and
    // only the shape itself is handled. Subitems that are not shapes are left out.
    std::vector<std::shared_ptr<TRMapShape>> parts;
    if (auto* multi = dynamic_cast<TRMapMultiLineInterpolate*>(shape.get()))
        for (const auto& sub : multi->subitems())
            if (auto part = std::dynamic_pointer_cast<TRMapShape>(sub))
                parts.push_back(part);
    // Once a write fails this stays false and stops further writes, while the types in memory are
    // still set. If the second of three parts fails, the third part and the shape itself change in
    // memory only, and the false result reaches updateWithBlock.
    bool written = true;
    for (const auto& part : parts) {
        part->setRecordCoordinateType(type);
        if (dao && written)
            written = dao->updateCoordinatesTypeOfShape(part);
    }
    shape->setRecordCoordinateType(type);
    if (dao && written)
        written = dao->updateCoordinatesTypeOfShape(shape);
    return written;
}

// One step of the type change: in memory always, in the store when asked.
bool coordRowsApplyType(const std::shared_ptr<TRItem>& item, TRCoordinateType type,
                        TRUserDataDAO* dao) {
    if (auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item)) {
        // The numbers are kept and not converted: 39.9, 116.4 in WGS-84 becomes 39.9, 116.4 in
        // GCJ-02. No write happens here even with a `dao`, since a point's store step comes from
        // coordRowsPlaceWriteBack.
        point->setRecordCoordinateRecordType(point->recordCoordinate().latlng, type);
        return true;
    }
    if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item))
        return coordRowsSetTypeOfShape(shape, type, dao);
    if (auto map = std::dynamic_pointer_cast<TRMapTiledMap>(item)) {
        // The store step comes after the memory step has set the type
        // already: it must write all the same.
        if (map->recordBoundingRegionType() != type)
            map->setRecordBoundingRegionWithType(map->recordBoundingRegion(), type);
        // Without a `dao` the first test already yields true and no store call is made. The same
        // pattern serves the screenshot and the text overlay below.
        return !dao || dao->updateTileMapBoundingRegionCoordinateTypeOfItemID(
                           map->recordBoundingRegion(), type, map->itemID());
    }
    if (auto shot = std::dynamic_pointer_cast<TRUserScreenshot>(item)) {
        shot->setRecordBoundingRegionWithType(shot->recordBoundingRegion(), type);
        return !dao ||
               dao->updateItemOfIDRegionType(shot->itemID(), shot->recordBoundingRegion(), type);
    }
    if (auto text = std::dynamic_pointer_cast<TRMapTextOverlay>(item)) {
        text->setRecordCoordinateType(type);
        auto stored = std::dynamic_pointer_cast<TRUserTextOverlay>(item);
        // An overlay that is not a TRUserTextOverlay has no row to update and counts as done.
        return !dao || !stored ||
               dao->updateColumnOfTextOverlay(kCoordRowsTextOverlayTypeColumn, stored);
    }
    // Other kinds of item are left as they are and reported as done, so they do not make the write
    // fail.
    return true;
}

void coordRowsCommitType(Screen& screen, int64_t cellID, TRCoordinateType from,
                         TRCoordinateType to) {
    auto item = screen.item();
    // Called while the item still has its old type, before the edit is built or applied.
    screen.handleWillEditRenderShareItem();
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item);
    // The helper for points returns a complete edit, so it has to be assigned before apply, revert
    // and refresh are set below; assigned later it would wipe them out.
    TRValueWriteBack edit;
    if (point)
        edit = coordRowsPlaceWriteBack(screen, point);
    else if (item->isInDB())
        edit.write = [item, to](KSError* error) {
            // Several rows for a line of parts: all of them or none.
            return TRUserDataDAO::updateWithBlock(error, [&](TRUserDataDAO& dao, KSError*) {
                // This also sets the type in memory once more. As it is the type the memory step
                // has set already, only the store changes.
                return coordRowsApplyType(item, to, &dao);
            });
        };
    edit.apply = [item, to] { coordRowsApplyType(item, to, nullptr); };
    edit.revert = [item, from] { coordRowsApplyType(item, from, nullptr); };
    // The current type is asked of the item again, so the row is right after a change as well as
    // after a revert. WGS-84 is the fallback should the item yield no choice.
    edit.refresh = [&screen, cellID, item, point] {
        if (point)
            screen.updateAssistCoordinateCellWithCoordinateRefreshUI(point->recordCoordinate2D(),
                                                                     true);
        auto choice = coordRowsTypeChoiceOf(*item, cellID);
        screen.updateInformationCellWithTextValueRefreshUI(
            cellID,
            TRMeasurementFormatter::stringFromCoordinateType(choice ? choice->current
                                                                    : TRCoordinateTypeReal),
            true);
    };
    edit.failureLog = "Can not update coordinate type of item";
    TRDetailWriteBackValue(screen, std::move(edit));
}

void coordRowsEditType(Screen& screen, const ScreenRef& weak, int64_t cellID) {
    auto item = screen.item();
    auto choice = item ? coordRowsTypeChoiceOf(*item, cellID) : std::nullopt;
    // Covers both a screen without an item and an item without a coordinate type; no editor opens
    // in either case.
    if (!choice)
        return;
    const std::string real = coordRowsLocalized("TR_CoordsType_Real");
    // Keys and values run in parallel: the entry at one index of `values` is the text for the key
    // at the same index. The key is the number of the enum, which the completion turns back into a
    // type.
    std::vector<platform::Value> keys{platform::Value(int32_t(TRCoordinateTypeReal))};
    std::vector<std::string> values{real};
    std::string subTitle = coordRowsLocalized("Detail_Edit_Coordinate_Type_MSG");
    if (choice->bothOffered) {
        const std::string gcj = coordRowsLocalized("TR_CoordsType_GCJ02");
        keys.push_back(platform::Value(int32_t(TRCoordinateTypeGCJ02)));
        values.push_back(gcj);
        // The format takes the name of GCJ-02 first and that of WGS-84 second.
        subTitle = KSFormat(coordRowsLocalized("Detail_Edit_Coordinate_Type_GCJ02_MSG"), gcj, real);
    }
    // Fixed when the editor opens: it marks the selected option and is the type to go back to if
    // the store refuses.
    const TRCoordinateType from = choice->current;
    auto completion = [weak, cellID, from](const platform::Value& key, const std::string&,
                                           Message*) {
        if (auto self = weak.lock())
            coordRowsCommitType(*self, cellID, from, TRCoordinateType(key.int64Value()));
        return true;
    };
    auto editor = TRInputOptionsViewController::
        inputViewControllerWithTitleSubTitleKeysValuesSelectedKeyCompletion(
            coordRowsLocalized("Detail_Edit_Coordinate_Type_TT"), subTitle, keys, values,
            platform::Value(int32_t(from)), completion);
    // The options editor may come back empty, in which case nothing is pushed.
    if (editor)
        screen.pushViewControllerAnimated(editor, true);
}

// ---- Altitude ----

bool coordRowsAltitudeInFeet() {
    // The value 2 is treated as feet, every other value as metres. The setting is read when the
    // editor opens and again when the typed text is parsed.
    return TRSettingsDAO::sharedDAO().altitudeFormat() == 2;
}

// Metres from the typed text: no altitude for an empty text or one beyond
// the mark; none with the message for a text that is no number.
std::optional<float> coordRowsParseAltitude(const std::string& text, Message* message) {
    // An empty text is a valid way to remove the altitude, so it yields the mark and not an empty
    // result, which would mean refusal.
    if (KSString::stringByTrimmingWhitespace(text).empty())
        return kCoordRowsNoAltitude;
    // Checked before the conversion, so that a text that is no number is refused with a message
    // instead of being turned into some value.
    if (!KSString::isNumber(text)) {
        *message = coordRowsLocalized("InputText_Error_Number");
        return std::nullopt;
    }
    double metres = KSString::doubleValue(text);
    // From here on the value is in metres: 1000 typed as feet becomes 304.8.
    if (coordRowsAltitudeInFeet())
        metres *= kCoordRowsFoot;
    // The range applies to metres: 300000 feet are 91440 m and are kept, while 400000 feet are
    // 121920 m and become no altitude. The negated form also sends NaN to that result, as NaN
    // fails both comparisons.
    if (!(metres > kCoordRowsNoAltitude && metres < -kCoordRowsNoAltitude))
        return kCoordRowsNoAltitude;
    return float(metres);
}

// Changes the altitude alone and leaves latitude, longitude and type untouched. An altitude equal
// to the mark goes the same way, so removing one is an ordinary edit.
void coordRowsCommitAltitude(Screen& screen, const std::shared_ptr<TRMapAnnotation>& point,
                             float altitude) {
    const float old = point->recordCoordinate().altitude;
    // The icon is drawn again (and the map asked to reload the item) only
    // when the label shows the altitude.
    auto drawsAltitude = [&screen, point] {
        auto* place = dynamic_cast<TRUserPlacemark*>(point.get());
        const bool draws = place && place->annotationType() == TRAnnotationTypeUserPlacemark &&
                           place->needDisplayTextOnMap() && place->labelText() &&
                           place->labelText()->find("[altitude]") != std::string::npos;
        // This function answers a question and acts as well: it drops the cached icons and sets
        // the icon again. It is therefore passed on uncalled, to run from the announcement once
        // the point has its new altitude.
        if (draws) {
            TRUserImage::removeAllIconCachesOfImageID(place->mapIconID());
            screen.setItemIcon();
        }
        return draws;
    };
    TRValueWriteBack edit = coordRowsPlaceWriteBack(screen, point, drawsAltitude);
    // Takes away any write the helper has set, so the altitude of a control point is kept in
    // memory only. This has to come after the helper's edit is assigned.
    if (coordRowsIsControlPoint(*point))
        edit.write = nullptr;
    edit.apply = [point, altitude] { point->setRecordAltitude(altitude); };
    edit.revert = [point, old] { point->setRecordAltitude(old); };
    edit.refresh = [&screen, point] {
        screen.updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDAltitude, F::formattedAltitude(point->recordCoordinate().altitude), true);
    };
    edit.failureLog = "Can not update altitude of item";
    TRDetailWriteBackValue(screen, std::move(edit));
}

void coordRowsEditAltitude(Screen& screen, const ScreenRef& weak) {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(screen.item());
    if (!point)
        return;
    const bool feet = coordRowsAltitudeInFeet();
    const float altitude = point->recordCoordinate().altitude;
    // The mark opens as an empty field, and an empty field is parsed back to the mark. Otherwise
    // the kept metres are shown in the unit of the setting without decimals: 304.8 m appears as
    // 1000 in feet.
    const std::string initial =
        altitude == kCoordRowsNoAltitude
            ? std::string()
            : KSFormat("%.0f", feet ? double(altitude) / kCoordRowsFoot : double(altitude));
    auto completion = [weak, point](const std::string& text, Message* message) {
        auto self = weak.lock();
        if (!self)
            return true;
        auto metres = coordRowsParseAltitude(text, message);
        // Empty here means that the text was refused. "No altitude" arrives as the mark, a value
        // like any other, and is committed.
        if (!metres)
            return false;
        coordRowsCommitAltitude(*self, point, *metres);
        return true;
    };
    // The subtitle names the unit, because the field holds a bare number that is read as feet or
    // metres by the setting alone.
    auto editor =
        TRInputTextViewController::controllerWithTitleSubTitleInitValueKeyboardTypeCompleton(
            coordRowsLocalized("Detail_Edit_Altitude_TT"),
            KSFormat(coordRowsLocalized("Detail_Edit_Altitude_MSG_Fmt"),
                     KSLibraryLocalizedString(feet ? "Unit_FOOT_PL" : "Unit_METER_PL")),
            initial, kCoordRowsKeyboardDecimalPad, completion);
    screen.pushViewControllerAnimated(editor, true);
}

} // namespace

// Picks the editor by the row's cell ID alone. Each editor then checks for itself that the item is
// of a kind it can change, and returns without opening anything if it is not.
void TRDetailInfoViewController::editCoordinateRowAtIndexPath(const TRDetailListItem& row,
                                                              platform::IndexPath indexPath) {
    (void)indexPath;
    // The editors look at the item's class first, so a screen without an item is turned away here
    // for all of them.
    if (!item_)
        return;
    const int64_t cellID = row.cellID();
    // The completions run after this call has returned, when the screen may be gone. They get this
    // weak reference and lock it before they touch the screen.
    const ScreenRef weak = selfAs<TRDetailInfoViewController>();
    switch (cellID) {
    case TRDetailCellIDLatitude:
    case TRDetailCellIDLongitude:
    case TRDetailCellIDTextTargetLatitude:
    case TRDetailCellIDTextTargetLongitude:
        coordRowsEditDegrees(*this, weak, cellID);
        break;
    case TRDetailCellIDUTM:
    case TRDetailCellIDMGRS:
    case TRDetailCellIDPlusCode:
        coordRowsEditGrid(*this, weak, cellID);
        break;
    case TRDetailCellIDCoordinateType:
    case TRDetailCellIDTextCoordinateType:
    case TRDetailCellIDRegionCoordinateType:
        coordRowsEditType(*this, weak, cellID);
        break;
    case TRDetailCellIDAltitude:
        coordRowsEditAltitude(*this, weak);
        break;
    // Rows of other kinds are not edited here and are ignored.
    default:
        break;
    }
}
