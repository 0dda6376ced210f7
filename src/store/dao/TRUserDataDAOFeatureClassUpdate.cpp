// Applying a feature class to items: the binding, the class's private
// properties, title and tags, and the class's style set written into each
// member's rows (columns, display-mode bits, encoded styles). Both
// operations run inside the caller's update runner, whose transaction makes
// the change atomic.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "foundation/files/KSValueObject.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/runtime/KSTypeCachedCast.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapAreaShapeBase.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"

using TRUserDataDAOQueries::query;
using TRUserDataDAOQueries::update;

namespace {

// Members are found through their parent row, so an item without a parent row does not come back.
// Features lying directly in a layer are left out, while a classified layer is itself returned
// when its own parent is not a layer. Column 0 is read as the id and column 1 as the shown flag,
// so the order of the select list matters.
constexpr const char* kSelectAssociatedItems =
    "SELECT t_item.id, t_item.show_on_map FROM t_item, t_item AS t_parent_item WHERE "
    "t_item.parent_id = t_parent_item.id AND t_item.feature_class_id = ? AND "
    "t_parent_item.type <> ?";

// A write the store's helper reports without an error: the connection's.
bool failedWithDatabaseError(KSSqliteDatabase& db, KSError* error) {
    // Only an error the caller asked for and that is still empty is filled, so a more specific one
    // set earlier survives. The connection keeps just its latest error, so call this right after
    // the failed helper, before another statement runs.
    if (error && !*error)
        *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
            "KSSqliteDatabaseError", db.lastErrorCode(), db.lastErrorMessage(), std::nullopt);
    // The constant result lets a caller fill the error and fail in one return statement.
    return false;
}

bool isGISLayer(const TRItem& item) {
    // With no class registered for the layer type, no item counts as a layer and the item goes the
    // ordinary feature way.
    const TRItemClass* layerClass = TRItemClassOfType(TRItemTypeGISLayer);
    return layerClass && item.itemClass().isSubclassOfClass(*layerClass);
}

platform::Value colorOrNull(KSColor color) {
    // A missing colour is bound as an empty value, so the column never holds the marker number for
    // none as if it were a real colour.
    return KSColorIsNone(color) ? platform::Value() : platform::Value(uint32_t(color));
}

// The percentage of an alpha style, halves away from zero, in the byte.
uint8_t alphaByteOfValue(const platform::Value& value) {
    // Rounding matters because the value passes through a float: 0.29 is held slightly below 0.29,
    // so times 100 it is just under 29, and truncation would give 28.
    double percent = std::round(double(KSFloatFromValueObject(value)) * 100.0);
    // The limit of 2.0e9 stays inside the range of int32_t, outside which the cast below would be
    // undefined. Infinities and NaN give 0 for the same reason.
    if (!std::isfinite(percent) || std::fabs(percent) >= 2.0e9)
        return 0;
    // Values beyond a byte keep their low eight bits: 0.5 gives 50, but 3.0 gives 300, which wraps
    // to 44. No clamping to 100 takes place.
    return uint8_t(uint32_t(int32_t(percent)));
}

uint8_t alphaByteOfColor(KSColor color) {
    // Alpha bytes are percentages here, so 0xFF lies outside the usual 0 to 100 and marks a colour
    // that has no alpha to compare with.
    return KSColorIsNone(color) ? 0xFF : KSColorAlphaByte(color);
}

KSColor colorWithAlphaByte(KSColor color, uint8_t alpha) {
    // Without this test an alpha style would turn a missing colour into a visible one made of the
    // marker's red, green and blue bytes.
    if (KSColorIsNone(color))
        return KSColorNone;
    return KSColorMake(KSColorRedByte(color), KSColorGreenByte(color), KSColorBlueByte(color),
                       alpha);
}

// The colour as a style names it: alpha 100, none staying none.
KSColor opaqueColor(KSColor color) {
    // Full opacity is 100 and not 255, as the byte holds a percentage.
    return colorWithAlphaByte(color, 100);
}

// One item while a class is applied to it: its kinds, the working display
// mode and what has been loaded and changed. Every step answers NO only for
// a failed read or write, with its error.
class ClassStyleWriter {
public:
    // The item's kinds are worked out once here, so each style only has to test a pointer. The raw
    // pointers point into the object that item_ keeps alive and must not outlive the writer. The
    // parameter has been moved from, so the body reads item_ only. The database must be open, as
    // its pointer is dereferenced at once.
    ClassStyleWriter(TRUserDataDAO& dao, std::shared_ptr<TRItem> item)
        : dao_(dao), db_(*dao.sqliteDB()), item_(std::move(item)) {
        itemID_ = item_->itemID();
        mapItem_ = KSTypeCachedCast<TRMapItem>(item_.get());
        placemark_ = KSTypeCachedCast<TRUserPlacemark>(item_.get());
        // Every shape kind is a TRMapShape: they are looked for in shapes only.
        static_assert(std::is_base_of_v<TRMapShape, TRMapPolygon> &&
                      std::is_base_of_v<TRMapShape, TRMapAreaShapeBase> &&
                      std::is_base_of_v<TRMapShape, TRMapPolyline> &&
                      std::is_base_of_v<TRMapShape, TRMapTrackPath> &&
                      std::is_base_of_v<TRMapShape, TRUserPolyline>);
        if (auto* shape = KSTypeCachedCast<TRMapShape>(item_.get())) {
            // An area is settled first and then barred from being a line, so at most one of line_
            // and area_ is set and a shape answers to just one of the two shape style ranges.
            bool area = KSTypeCachedCast<TRMapPolygon>(shape) ||
                        KSTypeCachedCast<TRMapAreaShapeBase>(shape);
            area_ = area ? shape : nullptr;
            line_ = !area && KSTypeCachedCast<TRMapPolyline>(shape) ? shape : nullptr;
            // Tracks and user polylines are noted apart from line_, because path ends and the
            // gradient depend on the exact kind.
            track_ = KSTypeCachedCast<TRMapTrackPath>(shape);
            userPolyline_ = KSTypeCachedCast<TRUserPolyline>(shape);
        }
        // Held as a shared pointer, unlike the other kinds, since the store's text overlay call is
        // handed one.
        textOverlay_ = KSTypeCachedPointerCast<TRUserTextOverlay>(item_);
        encoded_ = KSTypeCachedCast<TREncodedStyleSupportItem>(item_.get()) != nullptr;
        // An item that is not a map item gets 0 here, and writeDisplayMode skips it.
        storedMode_ = mapItem_ ? mapItem_->displayMode() : 0;
        mode_ = storedMode_;
    }

    bool changed() const { return changed_; }
    // For changes made to the item's row outside the writer, such as a new title, so that they
    // count in the final report as well.
    void setChanged() { changed_ = true; }
    // The item in hand was just written with its detail: nothing to read.
    void setDetailLoaded() { detailLoaded_ = true; }
    TRMapItemDisplayMode workingMode() const { return mode_; }
    // Touches only the working copy: neither the item nor its row sees the bits until
    // writeDisplayMode. A mask of several bits sets or clears them together. The changed flag is
    // left alone, so a bit switched on and off again ends as no change.
    void setModeMask(TRMapItemDisplayMode mask, bool enable) {
        mode_ = enable ? (mode_ | mask) : (mode_ & ~mask);
    }

    bool applyStyle(TRFeatureStyleID styleID, const platform::Value& value, KSError* error);
    // The working mode, when it differs from the stored one.
    bool writeDisplayMode(KSError* error);

private:
    bool loadDetail(KSError* error);
    bool applyGeneralStyle(TRFeatureStyleID styleID, const platform::Value& value);
    bool applyPlacemarkStyle(TRFeatureStyleID styleID, const platform::Value& value,
                             KSError* error);
    bool applyPlacemarkDetailStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                   KSError* error);
    bool applyShapeStyle(TRFeatureStyleID styleID, const platform::Value& value, KSError* error);
    bool applyTextOverlayStyle(TRFeatureStyleID styleID, const platform::Value& value,
                               KSError* error);
    bool applyEncodedStyle(TRFeatureStyleID styleID, const platform::Value& value, KSError* error);
    bool applyLineStyle(TRFeatureStyleID styleID, const platform::Value& value, KSError* error);
    bool applyAreaStyle(TRFeatureStyleID styleID, const platform::Value& value, KSError* error);
    bool applyColor(TRMapShape& shape, const platform::Value& value, bool fill, KSError* error);
    bool applyAlpha(TRMapShape& shape, const platform::Value& value, bool fill, KSError* error);
    bool applyLineWidth(TRMapShape& shape, const platform::Value& value, KSError* error);
    // Unchanged colours are not written: the shape already shows them.
    bool writeShapeColor(TRMapShape& shape, KSColor color, bool fill, KSError* error);
    bool writeItemColumn(const char* sql, const platform::Value& value, KSError* error);
    bool writePlaceColumn(const char* column, const platform::Value& value, KSError* error);
    bool writeLabelText(const platform::Value& value, KSError* error);
    // The mode bits a step changes at once on the item too.
    void setItemModeMask(TRMapItemDisplayMode mask, bool enable) {
        // The working mode goes first, since the item is then given the whole of it, including
        // bits that earlier steps changed only in the working copy.
        setModeMask(mask, enable);
        if (mapItem_)
            mapItem_->setDisplayMode(mode_);
    }

    TRUserDataDAO& dao_;
    KSSqliteDatabase& db_;
    std::shared_ptr<TRItem> item_;
    uint64_t itemID_ = 0;
    TRMapItem* mapItem_ = nullptr;
    TRUserPlacemark* placemark_ = nullptr;
    TRMapShape* line_ = nullptr;
    TRMapShape* area_ = nullptr;
    TRMapTrackPath* track_ = nullptr;
    TRUserPolyline* userPolyline_ = nullptr;
    std::shared_ptr<TRUserTextOverlay> textOverlay_;
    bool encoded_ = false;
    // The mode the row is taken to hold. It is compared with mode_ at the end, so it may move only
    // when the mode is read at the start or has been written.
    TRMapItemDisplayMode storedMode_ = 0;
    TRMapItemDisplayMode mode_ = 0;
    // Set once a write has succeeded or been reported by the store, or by setChanged. Styles that
    // match what the item has leave it false.
    bool changed_ = false;
    // A loaded detail also stands in for the separate read of encoded styles; encodedLoaded_
    // covers the case where only those were read.
    bool detailLoaded_ = false;
    bool encodedLoaded_ = false;
};

// Reads the detail on first need, so a class that only switches mode bits costs no extra read.
// Every comparison with a detail value must come after this call, or it would compare with values
// that were not loaded. A failed read leaves the flag clear.
bool ClassStyleWriter::loadDetail(KSError* error) {
    if (detailLoaded_)
        return true;
    if (!dao_.getDetailDataOfItem(item_, error))
        return false;
    detailLoaded_ = true;
    // The detail read takes the stored mode bits again; the steps so far
    // are in the working mode.
    if (mapItem_)
        mapItem_->setDisplayMode(mode_);
    return true;
}

// The statement must have three placeholders in this order: new value, update date, item id. The
// date is written in the same statement, so a column cannot change without it.
bool ClassStyleWriter::writeItemColumn(const char* sql, const platform::Value& value,
                                       KSError* error) {
    return update(db_, error, sql, value, platform::wallSeconds(), itemID_);
}

// The counterpart of writeItemColumn for the place row. The true argument asks the store to renew
// the item's date too, which lies in another table than the value.
bool ClassStyleWriter::writePlaceColumn(const char* column, const platform::Value& value,
                                        KSError* error) {
    return dao_.updateTableOfItemIDWithValuesUpdateItemDate("t_place", itemID_, {{column, value}},
                                                            true, error);
}

bool ClassStyleWriter::writeLabelText(const platform::Value& value, KSError* error) {
    // A value that is not a string leaves the text empty, which removes the label text instead of
    // storing a converted number.
    std::optional<std::string> text;
    if (value.isString())
        text = value.string();
    // Placemarks, lines and areas all keep this text in the same column. It is written without a
    // comparison, so an item given a label text style counts as changed even when the text is the
    // same.
    if (!writeItemColumn("UPDATE t_item SET short_name = ?, update_date = ? WHERE id = ?",
                         platform::Value(text), error))
        return false;
    // Only annotations are given the text in memory; for lines and areas the row alone is updated.
    if (auto* point = KSTypeCachedCast<TRMapAnnotation>(item_.get()))
        point->setLabelText(text);
    changed_ = true;
    return true;
}

// The id picks the group: below 100 general, 100 to 199 placemark, 200 to 399 shape, 400 to 410
// text overlay, and anything above is passed over. A style for another kind of item succeeds
// without effect, so one class may hold styles for several kinds: id 250 on a placemark finds no
// line and answers true.
bool ClassStyleWriter::applyStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                  KSError* error) {
    if (styleID < 100)
        return applyGeneralStyle(styleID, value);
    if (styleID < 200)
        return !placemark_ || applyPlacemarkStyle(styleID, value, error);
    if (styleID < 400)
        return applyShapeStyle(styleID, value, error);
    if (styleID <= 410)
        return !textOverlay_ || applyTextOverlayStyle(styleID, value, error);
    return true;
}

// Takes no error because it only moves bits of the working mode; a database failure can appear
// later, in writeDisplayMode.
bool ClassStyleWriter::applyGeneralStyle(TRFeatureStyleID styleID, const platform::Value& value) {
    if (!mapItem_)
        return true;
    // The stored bit has the opposite sense: a true value clears NotSelectable. Items that do not
    // support being shown on the map keep their bit.
    if (styleID == TRFeatureStyleIDTappable &&
        KSTypeCachedCast<TRShowOnMapSupportItem>(item_.get()))
        setModeMask(TRMapItemDisplayModeNotSelectable, !KSBoolFromValueObject(value));
    else if (styleID == TRFeatureStyleIDNeatCallout)
        setModeMask(TRMapItemDisplayModeNeatCallout, KSBoolFromValueObject(value));
    return true;
}

bool ClassStyleWriter::applyPlacemarkStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                           KSError* error) {
    // Valid because applyStyle comes here only when the item is a placemark.
    TRUserPlacemark& placemark = *placemark_;
    switch (styleID) {
    case TRFeatureStyleIDPlaceIconDisplay:
        setModeMask(TRAnnotationDisplayModeIcon, KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDPlaceIcon: {
        uint64_t iconID = KSUnsignedIntegerFromValueObject(value);
        // The comparison also saves the store's icon handling, which goes beyond writing one
        // column.
        if (placemark.mapIconID() == iconID)
            return true;
        // The previous icon goes only when it was the item's own and no
        // other item shows it any more.
        if (!dao_.updateItemOfIDIconID(itemID_, iconID, error))
            return false;
        placemark.setMapIconID(iconID);
        changed_ = true;
        return true;
    }
    case TRFeatureStyleIDPlaceIconColor: {
        KSColor color = KSColorFromValueObject(value);
        // The colours are compared without regard to the item's alpha. A red icon at 40 percent
        // matches a red style and is left alone, while a blue style goes on to be merged with that
        // 40.
        if (placemark.iconOpaqueColor() == color)
            return true;
        KSColor merged = TRStyleColorKeepingAlpha(color, placemark.iconColorAndAlpha());
        if (!writeItemColumn("UPDATE t_item SET icon_color = ?, update_date = ? WHERE id = ?",
                             colorOrNull(merged), error))
            return false;
        // Memory follows the row, so a failed write leaves the placemark showing its former
        // colour.
        placemark.setIconColorAndAlpha(merged);
        changed_ = true;
        return true;
    }
    case TRFeatureStyleIDPlaceIconAlpha: {
        uint8_t alpha = alphaByteOfValue(value);
        if (placemark.iconAlphaByte() == alpha)
            return true;
        // Set before the write because the value to write, colour and alpha together, is read back
        // from the placemark.
        placemark.setIconAlphaByte(alpha);
        if (!writeItemColumn("UPDATE t_item SET icon_color = ?, update_date = ? WHERE id = ?",
                             colorOrNull(placemark.iconColorAndAlpha()), error))
            return false;
        changed_ = true;
        return true;
    }
    case TRFeatureStyleIDPlaceLabelDisplay:
        setModeMask(TRAnnotationDisplayModeLabel, KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDPlaceLabelText:
        return writeLabelText(value, error);
    case TRFeatureStyleIDPlacePhotoMode:
        // One style drives both bits, so photo mode and automatic grouping go on and off together.
        setModeMask(TRAnnotationDisplayModePhotoMode | TRAnnotationDisplayModeAutoGrouping,
                    KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDPlaceScaleWithMap:
        setModeMask(TRAnnotationDisplayModeScaleWithMap, KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDPlaceRotateWithMap:
        setModeMask(TRAnnotationDisplayModeRotateWithMap, KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDPlaceLabelColor:
    case TRFeatureStyleIDPlaceLabelAlpha:
    case TRFeatureStyleIDPlaceScale:
    case TRFeatureStyleIDPlaceRotate:
    case TRFeatureStyleIDPlaceLabelScale:
        // These values belong to the place row and are not at hand until the detail is read. When
        // that read fails the second call is not made, and the error is the read's.
        return loadDetail(error) && applyPlacemarkDetailStyle(styleID, value, error);
    default:
        return true;
    }
}

// The styles kept in the place row, compared with the loaded detail.
bool ClassStyleWriter::applyPlacemarkDetailStyle(TRFeatureStyleID styleID,
                                                 const platform::Value& value, KSError* error) {
    TRUserPlacemark& placemark = *placemark_;
    switch (styleID) {
    case TRFeatureStyleIDPlaceLabelColor: {
        KSColor color = KSColorFromValueObject(value);
        if (placemark.labelOpaqueColor() == color)
            return true;
        // Column and setter take colour and alpha as one number, so the present alpha has to be
        // carried over or a hue style would reset it.
        KSColor merged = TRStyleColorKeepingAlpha(color, placemark.labelColorAndAlpha());
        if (!writePlaceColumn("label_color", colorOrNull(merged), error))
            return false;
        placemark.setLabelColorAndAlpha(merged);
        break;
    }
    case TRFeatureStyleIDPlaceLabelAlpha: {
        uint8_t alpha = alphaByteOfValue(value);
        if (placemark.labelAlphaByte() == alpha)
            return true;
        // As with the icon alpha, the placemark is changed first, since the combined value for the
        // column comes from it.
        placemark.setLabelAlphaByte(alpha);
        if (!writePlaceColumn("label_color", colorOrNull(placemark.labelColorAndAlpha()), error))
            return false;
        break;
    }
    case TRFeatureStyleIDPlaceScale: {
        float scale = KSFloatFromValueObject(value);
        if (placemark.iconScale() == scale)
            return true;
        // Widening a float to a double is exact, so the column receives the very number that was
        // compared above.
        if (!writePlaceColumn("icon_scale", platform::Value(double(scale)), error))
            return false;
        placemark.setIconScale(scale);
        break;
    }
    case TRFeatureStyleIDPlaceRotate: {
        float rotate = KSFloatFromValueObject(value);
        if (placemark.iconRotate() == rotate)
            return true;
        if (!writePlaceColumn("icon_rotate", platform::Value(double(rotate)), error))
            return false;
        placemark.setIconRotate(rotate);
        break;
    }
    case TRFeatureStyleIDPlaceLabelScale: {
        float scale = KSFloatFromValueObject(value);
        if (placemark.labelScale() == scale)
            return true;
        if (!writePlaceColumn("label_scale", platform::Value(double(scale)), error))
            return false;
        placemark.setLabelScale(scale);
        break;
    }
    default:
        return true;
    }
    // Reached only by a case that has written its column; an equal value has returned earlier and
    // leaves the flag as it was.
    changed_ = true;
    return true;
}

bool ClassStyleWriter::writeShapeColor(TRMapShape& shape, KSColor color, bool fill,
                                       KSError* error) {
    // The whole colour is compared here, alpha included, after the partial comparisons in
    // applyColor and applyAlpha. It stops a write they let through: with no colour and an alpha
    // style of 50, 50 differs from 0xFF, but the new colour is still none, equal to the present
    // one.
    if (color == (fill ? shape.fillColor() : shape.lineColor()))
        return true;
    bool ok = fill ? dao_.updateShapeOfIDWithFillColor(itemID_, color, error)
                   : dao_.updateShapeOfIDWithLineColor(itemID_, color, error);
    if (!ok)
        return false;
    if (fill)
        shape.setFillColor(color);
    else
        shape.setLineColor(color);
    changed_ = true;
    return true;
}

bool ClassStyleWriter::applyShapeStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                       KSError* error) {
    // Handled before the split at 300, because it depends on the exact kind and not on line or
    // area. The two bits have opposite senses: a track's bit hides the ends, a user polyline's bit
    // shows them. Showing therefore clears the first but sets the second, and other shapes ignore
    // the style.
    if (styleID == TRFeatureStyleIDPathEndsDisplay) {
        bool shown = TRFeatureStyleBoolValue(value, styleID);
        if (track_)
            setModeMask(TRShapeDisplayModeHidePathEnds, !shown);
        else if (userPolyline_)
            setModeMask(TRShapeDisplayModeLineEnds, shown);
        return true;
    }
    if (styleID < 300)
        return !line_ || applyLineStyle(styleID, value, error);
    return !area_ || applyAreaStyle(styleID, value, error);
}

bool ClassStyleWriter::applyLineStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                      KSError* error) {
    switch (styleID) {
    case TRFeatureStyleIDLineStrokeMode:
        if (!loadDetail(error))
            return false;
        // Only the value 2 gives a dashed line; any other number clears the dash. The item takes
        // the new mode at once, not only at the final write.
        setItemModeMask(TRShapeDisplayModeDash, KSUnsignedIntFromValueObject(value) == 2);
        return true;
    case TRFeatureStyleIDLineStrokeColor:
        return applyColor(*line_, value, false, error);
    case TRFeatureStyleIDLineStrokeAlpha:
        return applyAlpha(*line_, value, false, error);
    case TRFeatureStyleIDLineStrokeWidth:
        return applyLineWidth(*line_, value, error);
    case TRFeatureStyleIDLineLabelDisplay:
        setModeMask(TRShapeDisplayModeLabel, KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDLineLabelText:
        return writeLabelText(value, error);
    case TRFeatureStyleIDLineLabelColor:
    case TRFeatureStyleIDLineLabelSize:
        // Label colour and size have no column written here; they go through the encoded styles,
        // and an item that cannot hold those skips them without failing.
        return !encoded_ || applyEncodedStyle(styleID, value, error);
    case TRFeatureStyleIDLineStrokeWithEdge:
        setModeMask(TRShapeDisplayModeStrokeEdge, TRFeatureStyleBoolValue(value, styleID));
        return true;
    case TRFeatureStyleIDLineStrokeWithDirArrow:
        setModeMask(TRShapeDisplayModeDirectionArrows, TRFeatureStyleBoolValue(value, styleID));
        return true;
    case TRFeatureStyleIDLineStrokeWithGradient:
        // The gradient needs a track as well as support for encoded styles, so an ordinary
        // polyline passes over it.
        return !track_ || !encoded_ || applyEncodedStyle(styleID, value, error);
    default:
        return true;
    }
}

bool ClassStyleWriter::applyAreaStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                      KSError* error) {
    switch (styleID) {
    case TRFeatureStyleIDShapeStrokeMode: {
        if (!loadDetail(error))
            return false;
        constexpr TRMapItemDisplayMode outline = TRShapeDisplayModeStroke | TRShapeDisplayModeDash;
        uint32_t mode = KSUnsignedIntFromValueObject(value);
        // Both bits are cleared first so nothing of the former outline remains. A dashed shape
        // given mode 1 loses stroke and dash, then gets stroke back and is solid. Mode 2 sets
        // both, and any other number leaves the shape without an outline.
        setItemModeMask(outline, false);
        if (mode == 2)
            setItemModeMask(outline, true);
        else if (mode == 1)
            setItemModeMask(TRShapeDisplayModeStroke, true);
        return true;
    }
    case TRFeatureStyleIDShapeStrokeColor:
        return applyColor(*area_, value, false, error);
    case TRFeatureStyleIDShapeStrokeAlpha:
        return applyAlpha(*area_, value, false, error);
    case TRFeatureStyleIDShapeStrokeWidth:
        return applyLineWidth(*area_, value, error);
    case TRFeatureStyleIDShapeFillMode:
        if (!loadDetail(error))
            return false;
        // Only 1 means filled; any other number clears the fill bit and leaves the fill colour as
        // it is.
        setItemModeMask(TRShapeDisplayModeFill, KSUnsignedIntFromValueObject(value) == 1);
        return true;
    case TRFeatureStyleIDShapeFillColor:
        return applyColor(*area_, value, true, error);
    case TRFeatureStyleIDShapeFillAlpha:
        return applyAlpha(*area_, value, true, error);
    case TRFeatureStyleIDShapeLabelDisplay:
        setModeMask(TRShapeDisplayModeLabel, KSBoolFromValueObject(value));
        return true;
    case TRFeatureStyleIDShapeLabelText:
        return writeLabelText(value, error);
    case TRFeatureStyleIDShapeLabelColor:
    case TRFeatureStyleIDShapeLabelSize:
        return !encoded_ || applyEncodedStyle(styleID, value, error);
    default:
        return true;
    }
}

// A colour style changes the hue and keeps the shape's alpha; the colour
// compares at full alpha, as the style names it.
bool ClassStyleWriter::applyColor(TRMapShape& shape, const platform::Value& value, bool fill,
                                  KSError* error) {
    // The shape's colours are part of the detail, so they have to be loaded before the present one
    // is read below.
    if (!loadDetail(error))
        return false;
    KSColor current = fill ? shape.fillColor() : shape.lineColor();
    KSColor color = KSColorFromValueObject(value);
    // A line in red at 40 percent becomes red at 100 for this test, so a red style changes
    // nothing, while a blue one writes blue at 40. With no colour present, a style of none also
    // matches.
    if (color == opaqueColor(current))
        return true;
    return writeShapeColor(shape, TRStyleColorKeepingAlpha(color, current), fill, error);
}

// No colour has no alpha to set and stays none.
bool ClassStyleWriter::applyAlpha(TRMapShape& shape, const platform::Value& value, bool fill,
                                  KSError* error) {
    if (!loadDetail(error))
        return false;
    KSColor current = fill ? shape.fillColor() : shape.lineColor();
    uint8_t alpha = alphaByteOfValue(value);
    // A colour at 40 percent given 0.4 becomes 40 on both sides and is left alone; given 0.75 it
    // is rewritten with the byte 75 and the same hue.
    if (alpha == alphaByteOfColor(current))
        return true;
    return writeShapeColor(shape, colorWithAlphaByte(current, alpha), fill, error);
}

bool ClassStyleWriter::applyLineWidth(TRMapShape& shape, const platform::Value& value,
                                      KSError* error) {
    if (!loadDetail(error))
        return false;
    // Stroke width of lines and areas alike. The width comes from a float and is compared exactly,
    // so a stored width that differs only in the digits a float cannot hold is written again.
    double width = KSFloatFromValueObject(value);
    if (shape.lineWidth() == width)
        return true;
    if (!dao_.updateShapeOfIDWithLineWidth(itemID_, width, error))
        return false;
    shape.setLineWidth(width);
    changed_ = true;
    return true;
}

bool ClassStyleWriter::applyTextOverlayStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                             KSError* error) {
    // The two automatic sizing styles are plain mode bits, so they are dealt with before the
    // detail has to be read.
    if (styleID == TRFeatureStyleIDAutoFitBox) {
        setModeMask(TRTextOverlayDisplayModeAutoFontSize, KSBoolFromValueObject(value));
        return true;
    }
    if (styleID == TRFeatureStyleIDAutoBoxSize) {
        setModeMask(TRTextOverlayDisplayModeAutoBoxHeight, KSBoolFromValueObject(value));
        return true;
    }
    if (!loadDetail(error))
        return false;
    bool textChanged = false;
    // The store compares and writes by itself and reports through textChanged whether anything
    // differed. It has no error argument, which is why a failure takes its error from the
    // connection.
    if (!dao_.updateTextOverlayWithValueObjectFeatureClassStyleIDChanged(textOverlay_, value,
                                                                         styleID, &textChanged))
        return failedWithDatabaseError(db_, error);
    if (textChanged)
        changed_ = true;
    return true;
}

bool ClassStyleWriter::applyEncodedStyle(TRFeatureStyleID styleID, const platform::Value& value,
                                         KSError* error) {
    // Skipped once the detail is loaded, which covers the encoded styles. Otherwise they are read
    // alone and once, which keeps a class with only label colour and size from reading the full
    // detail.
    if (!encodedLoaded_ && !detailLoaded_) {
        if (!dao_.getEncodedStylesOfItem(item_, error))
            return false;
        encodedLoaded_ = true;
    }
    bool styleChanged = false;
    // The item has to hold its present encoded styles by now, since the call checks the new value
    // against the item before it saves.
    if (!dao_.checkAndSaveEncodedStyleOfIDWithValueForItemChanged(styleID, value, item_,
                                                                  &styleChanged))
        return failedWithDatabaseError(db_, error);
    if (styleChanged)
        changed_ = true;
    return true;
}

// Belongs after the last style, so that many bit changes cost one update. With a stored mode equal
// to the working one nothing is written and the item does not count as changed.
bool ClassStyleWriter::writeDisplayMode(KSError* error) {
    if (!mapItem_ || mode_ == storedMode_)
        return true;
    if (!writeItemColumn("UPDATE t_item SET display_mode = ?, update_date = ? WHERE id = ?",
                         platform::Value(uint32_t(mode_)), error))
        return false;
    mapItem_->setDisplayMode(mode_);
    // Makes the written mode the new reference, so a second call without further changes writes
    // nothing.
    storedMode_ = mode_;
    changed_ = true;
    return true;
}

} // namespace

// ---- One item

namespace {

// The private properties of the class for every target, then the binding
// of a layer's features; NO stops at the first failure or a quit request.
bool bindTargets(TRUserDataDAO& dao, const std::shared_ptr<TRUserFeatureClass>& featureClass,
                 const std::shared_ptr<TRItem>& item, bool layer, const KSProgressBlock& progress,
                 const KSQuitFlag* quit, KSError* error) {
    uint64_t itemID = item->itemID();
    // A single item is its own only target. For a layer the set is replaced by its subitems, and
    // the layer itself gets none of the class's private properties.
    platform::IndexSet targets{itemID};
    if (layer) {
        dao.clearAllPrivateCustomPropertiesForItemOfID(itemID, nullptr);
        // An empty layer gives no targets: the loop does nothing, but the layer itself is still
        // bound below.
        targets = dao.subitemIDsOfItemIDShouldBeTypes(itemID, {});
    }
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(targets.size(), progress);
    // Read on first need: a fresh item holds no other class's values.
    std::optional<TRUserDataDAO::PropertyList> publicProperties;
    for (uint64_t targetID : targets) {
        // A quit gives false without an error, which is how the caller can tell it from a failure.
        // Properties already moved are left to the surrounding transaction to undo.
        if (KSQuitRequested(quit))
            return false;
        // The same optional list is handed to each target, so what is read for one can serve those
        // that follow.
        if (!dao.associatePrivateCustomPropertiesOfFeatureClassToItemOfIDPublicPropertiesOnDemand(
                featureClass, targetID, publicProperties, error))
            return false;
        if (counter)
            counter->increase();
    }
    KSSqliteDatabase& db = *dao.sqliteDB();
    // Taken once, so a layer and its features carry the same update date.
    double now = platform::wallSeconds();
    // The features are bound with one statement over the parent id instead of one for each target.
    if (layer && !update(db, error,
                         "UPDATE t_item SET feature_class_id = ?, update_date = ? WHERE "
                         "parent_id = ?",
                         featureClass->itemID(), now, itemID))
        return false;
    return update(db, error, "UPDATE t_item SET feature_class_id = ?, update_date = ? WHERE id = ?",
                  featureClass->itemID(), now, itemID);
}

// A layer takes only the class's Tappable style.
bool applyLayerStyle(ClassStyleWriter& writer, const TRUserFeatureClass& featureClass,
                     bool* changed, TRStyleDictionary* styleChangedByValues, KSError* error) {
    // Looked up in the class's base values, since a layer does not go through the style set made
    // for one item. A missing value or one that is not a number leaves the layer as it is.
    auto tappable = featureClass.baseStyleValues().find(TRFeatureStyleIDTappable);
    if (tappable == featureClass.baseStyleValues().end() || !tappable->second.isNumber())
        return true;
    // The mode before and after is compared, so a layer that already agrees with the class is
    // neither written nor reported.
    TRMapItemDisplayMode before = writer.workingMode();
    writer.setModeMask(TRMapItemDisplayModeNotSelectable, !KSBoolFromValueObject(tappable->second));
    if (writer.workingMode() == before)
        return true;
    if (!writer.writeDisplayMode(error))
        return false;
    if (changed)
        *changed = true;
    // The report names Tappable alone, even when the class has more styles, because nothing else
    // was applied.
    if (styleChangedByValues)
        *styleChangedByValues = TRStyleDictionary{{TRFeatureStyleIDTappable, tappable->second}};
    return true;
}

// Applies the class's styles to one feature and reports the result. The two outputs are touched
// only when something changed, so the caller must give them starting values.
bool applyStyleSet(ClassStyleWriter& writer, const TRUserFeatureClass& featureClass,
                   uint64_t itemID, bool* changed, TRStyleDictionary* styleChangedByValues,
                   KSError* error) {
    // Ascending style ids: a colour is in place before its alpha meets it.
    TRStyleDictionary styles =
        featureClass.styleSetForApplyingToItemOfIDExtraParam(itemID, nullptr);
    if (!styles.empty()) {
        for (const auto& [styleID, value] : styles) {
            if (!writer.applyStyle(styleID, value, error))
                return false;
        }
        // One write for all mode bits, after the last style, as any style may still alter the
        // working mode.
        if (!writer.writeDisplayMode(error))
            return false;
    }
    // The flag may have been set before the styles ran: a new title alone is enough to report a
    // change.
    if (!writer.changed())
        return true;
    if (changed)
        *changed = true;
    // The whole set is reported, not just the styles that differed. Moving it is fine because this
    // is its last use.
    if (styleChangedByValues)
        *styleChangedByValues = std::move(styles);
    return true;
}

} // namespace

// The item is read once, then bound if asked, then titled, cleared of tags and styled. All these
// steps work on the same item object. A layer keeps its title and tags. False comes with an error
// after a failed statement but without one after a quit.
bool TRUserDataDAO::
    updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
        uint64_t itemID, const std::shared_ptr<TRUserFeatureClass>& featureClass, bool binding,
        bool removeOriginalTags, bool applyTitle, const KSProgressBlock& progress, bool* changed,
        TRStyleDictionary* styleChangedByValues, const KSQuitFlag* quit, KSError* error) {
    if (!KSExpect(featureClass != nullptr))
        return false;
    std::shared_ptr<TRItem> item = itemOfIDWithDetail(itemID, false, error);
    if (!item)
        return false;
    bool layer = isGISLayer(*item);
    if (binding && !bindTargets(*this, featureClass, item, layer, progress, quit, error))
        return false;

    // The writer takes its starting display mode from the item as read above, so the mode must not
    // be changed elsewhere while it works.
    ClassStyleWriter writer(*this, item);
    if (!layer && applyTitle) {
        if (!updateItemOfIDName(itemID, featureClass->title()))
            return failedWithDatabaseError(*m_sqliteDB, error);
        item->setTitle(featureClass->title());
        // The title is written outside the writer, which would otherwise report no change when the
        // styles all match.
        writer.setChanged();
    }
    if (!layer && removeOriginalTags &&
        !update(*m_sqliteDB, error, "DELETE FROM t_tag_lkp WHERE item_id = ?", itemID))
        return false;

    bool ok =
        layer ? applyLayerStyle(writer, *featureClass, changed, styleChangedByValues, error)
              : applyStyleSet(writer, *featureClass, itemID, changed, styleChangedByValues, error);
    if (!ok)
        return false;
    // Rows may already be written at this point; answering false gives the surrounding transaction
    // its reason to drop them.
    if (KSQuitRequested(quit))
        return false;
    // Without binding, or when a layer is empty, no target has moved the counter, so the end is
    // reported here in any case.
    if (progress)
        progress(1.0f);
    return true;
}

// The short way for an item that was just written. It avoids reading back what the caller holds,
// so heldPropertyIDs has to name the properties the item has values for: a missing id would have
// its value replaced by the class default.
bool TRUserDataDAO::associateNewItemWithFeatureClassHoldingPropertyIDsStyleChangedByValues(
    const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRUserFeatureClass>& featureClass,
    const std::set<uint64_t>& heldPropertyIDs, TRStyleDictionary* styleChangedByValues,
    KSError* error) {
    if (!KSExpect(item != nullptr && featureClass != nullptr))
        return false;
    uint64_t itemID = item->itemID();
    // A layer binds its members too: the general path reads them.
    if (isGISLayer(*item))
        return associateItemWithFeatureClassStyleChangedByValues(item, featureClass,
                                                                 styleChangedByValues, error);
    // The item holds no value of another class or of a public field, so
    // nothing moves: scripts it holds go, the other fields of the class take
    // the class default where the item holds nothing.
    for (const auto& relation : featureClass->customPropertyRelations()) {
        const auto& property = relation ? relation->property() : nullptr;
        if (!property)
            continue;
        // Suppose the class has fields 7 and 9 and the item holds 7. Then 7 keeps its value and 9
        // gets the class default. If 7 is a script it is removed, and if 9 is a script nothing is
        // stored for it.
        bool held = heldPropertyIDs.count(property->propertyID()) != 0;
        if (property->valueType() == TRPropertyValueTypeScript) {
            if (held && !removePropertyFromItemOfID(property, itemID, error))
                return false;
        } else if (!held && !updatePropertyOfIDWithValueForItemOfID(
                                property->propertyID(), &relation->value(), itemID, error)) {
            return false;
        }
    }
    auto* classified = KSTypeCachedCast<TRClassifiedItem>(item.get());
    if (!KSExpect(classified != nullptr))
        return false;
    // An item added with the class's id has it in its row already.
    if (classified->associatedClassID() != featureClass->itemID() &&
        !update(*m_sqliteDB, error,
                "UPDATE t_item SET feature_class_id = ?, update_date = ? WHERE id = ?",
                featureClass->itemID(), platform::wallSeconds(), itemID))
        return false;
    ClassStyleWriter writer(*this, item);
    // Spares the detail read and the read of encoded styles. It holds only because the item in
    // memory is what was written; with a partly filled item the styles would be compared with
    // wrong values.
    writer.setDetailLoaded();
    // No changed flag is asked for; the caller learns of a change only through the style
    // dictionary, which stays untouched when there is none.
    return applyStyleSet(writer, *featureClass, itemID, nullptr, styleChangedByValues, error);
}

// ---- Every member

bool TRUserDataDAO::
    updateAllAssociatedItemsOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
        const std::shared_ptr<TRUserFeatureClass>& featureClass, platform::IndexSet* changedItemIDs,
        platform::IndexSet* changedAndShownItemIDs, const KSProgressBlock& progress,
        const KSQuitFlag* quit, KSError* error) {
    if (!featureClass)
        return false;
    // The shown ids are kept apart and gathered only on request, since the shown flag is read here
    // and not asked for again later.
    platform::IndexSet itemIDs;
    platform::IndexSet shownIDs;
    auto rs = query(*m_sqliteDB, error, kSelectAssociatedItems, featureClass->itemID(),
                    uint64_t(TRItemTypeGISLayer));
    if (!rs)
        return false;
    // All ids are collected before the first update. The updates write to the table this query
    // reads, and changing rows under an open SQLite query can affect which rows it still returns.
    while (rs->next()) {
        uint64_t itemID = rs->unsignedIntegerForColumnIndex(0);
        itemIDs.insert(itemID);
        if (changedAndShownItemIDs && rs->boolForColumnIndex(1))
            shownIDs.insert(itemID);
    }
    rs->close();
    // A class without members is a success, with no progress call and nothing added to either
    // output.
    if (itemIDs.empty())
        return true;

    // Progress counts members, so the call for each one gets no progress block; its own 1.0 would
    // otherwise announce the end after the first member.
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(itemIDs.size(), progress);
    {
        // The same few statements run for every member.
        TRKeptStatementsScope keptStatements(*m_sqliteDB);
        for (uint64_t itemID : itemIDs) {
            // A quit request lets the rest pass untouched; the runner rolls back.
            if (!KSQuitRequested(quit) &&
                !updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                    itemID, featureClass, false, false, false, {}, nullptr, nullptr, nullptr,
                    error))
                return false;
            // Members passed over after a quit are counted as well, so the counter still runs to
            // its total.
            if (counter)
                counter->increase();
        }
    }
    // All members are added, whether or not a value differed, because the calls above do not ask
    // for that. Ids the caller has already gathered stay.
    if (changedItemIDs) {
        changedItemIDs->insert(itemIDs.begin(), itemIDs.end());
        // Text overlays that refer to a member are reported along with it. When the lookup gives
        // no result, the members alone are reported and the call still succeeds.
        if (std::optional<platform::IndexSet> overlays = textOverlayIDsReferredItemOfIDs(itemIDs))
            changedItemIDs->insert(overlays->begin(), overlays->end());
    }
    // Holds members only: the overlays found above are not added here.
    if (changedAndShownItemIDs)
        changedAndShownItemIDs->insert(shownIDs.begin(), shownIDs.end());
    return true;
}
