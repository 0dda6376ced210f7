// Single fields of shapes (t_shape) and text overlays (t_text_overlay), the
// text-overlay styles of feature classes, the overlays that refer to items,
// and hiding every item at once.

#include <optional>
#include <string>

#include "foundation/files/KSValueObject.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/shape/TRMapShape.h"
#include "platform/Clock.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"

using namespace TRUserDataDAOQueries;

namespace {

// Reads and writes single columns of shape and text-overlay rows, so that one changed property
// does not need the whole object saved again. Most writes build a small column dictionary and hand
// it to updateTableOfItemIDWithValuesUpdateItemDate. The id-based shape setters take the value and
// pass the caller's error on, while the object-based ones check the shape with isStoredShape, take
// the value from it and report only true or false. The style writer for overlays sets the overlay
// in memory first and then stores what it holds. Text and display mode of an overlay go through
// item writers instead of its own table.
constexpr const char* kShapeTable = "t_shape";
constexpr const char* kTextOverlayTable = "t_text_overlay";
// Parent ids bound into the NOT IN list of hideAllItems: items directly under either of these two
// keep their visibility.
constexpr uint64_t kDropPinCategoryID = 3;
constexpr uint64_t kSearchResultCategoryID = 4;

// Shape colour columns keep no-colour as NULL.
platform::Value shapeColorValue(KSColor color) {
    // shapeColorOfColumn turns the NULL back into KSColorNone, so the two functions have to agree
    // on this form.
    return KSColorIsNone(color) ? platform::Value() : platform::Value(uint32_t(color));
}

// The object-based writers log the same expectation for a missing shape.
bool isStoredShape(const std::shared_ptr<TRMapShape>& shape) {
    // Id 0 marks a shape without a row to update. The pointer is tested first because the id is
    // read through it.
    if (shape && shape->itemID() != 0)
        return true;
    ks_detail::expectationFailed("shape && shape.itemID != TRItemIDInvalid", __PRETTY_FUNCTION__,
                                 __FILE__, __LINE__);
    return false;
}

// A packed colour column of a shape; none for NULL or no row.
KSColor shapeColorOfColumn(KSSqliteDatabase& db, const char* column, uint64_t shapeID) {
    // A column name can not be bound as a parameter, so it is spliced into the SQL text. Pass only
    // fixed column names here, as both callers do; the shape id stays a bound value.
    auto rs = db.executeQuery(std::string("SELECT ") + column + " FROM t_shape WHERE item_id = ?",
                              shapeID);
    KSColor color = KSColorNone;
    if (rs && rs->next()) {
        // The NULL test comes before the number is read, so that an empty column leaves
        // KSColorNone in place instead of becoming an ordinary colour number.
        if (!rs->columnIndexIsNull(0))
            color = KSColor(rs->unsignedIntegerForColumnIndex(0));
        rs->close();
    }
    return color;
}

// The columns of one text-overlay column code; nothing for an unknown code.
std::optional<platform::Dictionary> textOverlayColumnValues(uint32_t column,
                                                            const TRMapTextOverlay& overlay) {
    // Region and type are wrapped in lambdas so that the blob is encoded only for the codes that
    // store it, 4 and 13.
    auto region = [&] {
        return platform::Value(TRCoordinateRegionEncodeBlob(overlay.recordTextBoundingRegion()));
    };
    auto type = [&] { return platform::Value(uint8_t(overlay.recordCoordinateType())); };
    TRLocationCoordinate target = overlay.recordTargetCoordinate();
    switch (column) {
    case 2:
        return platform::Dictionary{{"box_type", uint32_t(overlay.boxType())}};
    case 3:
        return platform::Dictionary{{"ctype", type()}};
    case 4:
        return platform::Dictionary{{"text_bounding", region()}};
    case 5:
        return platform::Dictionary{{"text_rotation", overlay.rotation()}};
    case 6:
        return platform::Dictionary{{"text_scale", overlay.textScale()}};
    case 7:
        // Overlay colours are written as plain numbers even when there is no colour, unlike the
        // shape columns, which go through shapeColorValue and become NULL.
        return platform::Dictionary{{"text_color", uint32_t(overlay.textColor())}};
    case 8:
        return platform::Dictionary{{"halo_color", uint32_t(overlay.haloColor())}};
    case 9:
        return platform::Dictionary{{"fill_color", uint32_t(overlay.fillColor())}};
    case 10:
        return platform::Dictionary{{"line_color", uint32_t(overlay.lineColor())}};
    case 11:
        return platform::Dictionary{{"line_width", overlay.lineWidth()}};
    case 12:
        return platform::Dictionary{{"target_lat", target.latitude},
                                    {"target_lng", target.longitude}};
    // Code 13 joins codes 3, 4 and 12 in one update, so the bounding region, the target and the
    // coordinate type that belongs to them change together.
    case 13:
        return platform::Dictionary{{"text_bounding", region()},
                                    {"ctype", type()},
                                    {"target_lat", target.latitude},
                                    {"target_lng", target.longitude}};
    // Code 1, the text, has no column here and is handled by updateColumnOfTextOverlay before it
    // calls this function. For any other unlisted code the empty answer makes that method return
    // false without a write.
    default:
        return std::nullopt;
    }
}

// The text of style 400: anything but a text counts as none.
std::optional<std::string> textOfValueObject(const platform::Value& value) {
    if (value.isString())
        return value.stringValue();
    return std::nullopt;
}

// Sets the overlay's field of a numeric style when it changes; answers the
// column to write, or nothing when the overlay already holds the value.
std::optional<platform::Dictionary> applyNumericStyle(TRMapTextOverlay& overlay,
                                                      const platform::Value& value,
                                                      TRFeatureStyleID styleID) {
    // `set` is a pointer to a member function, which lets one lambda serve the four colour styles.
    // Equal colours return before the setter runs, so neither the overlay nor the table is
    // touched.
    auto colorStyle = [&](KSColor current, auto set,
                          const char* column) -> std::optional<platform::Dictionary> {
        KSColor color = KSColorFromValueObject(value);
        if (color == current)
            return std::nullopt;
        (overlay.*set)(color);
        return platform::Dictionary{{column, uint32_t(color)}};
    };
    auto floatStyle = [&](float current, auto set, auto get,
                          const char* column) -> std::optional<platform::Dictionary> {
        float number = KSFloatFromValueObject(value);
        // The comparison is exact: any difference in the float, however small, counts as a change
        // and is written.
        if (number == current)
            return std::nullopt;
        (overlay.*set)(number);
        // The column takes the value from the getter and not from `number`, so the row matches
        // whatever the overlay holds after its setter has run.
        return platform::Dictionary{{column, (overlay.*get)()}};
    };
    switch (styleID) {
    case 401: {
        uint32_t boxType = KSUnsignedIntFromValueObject(value);
        if (boxType == overlay.boxType())
            return std::nullopt;
        overlay.setBoxType(boxType);
        return platform::Dictionary{{"box_type", overlay.boxType()}};
    }
    case 402:
        return floatStyle(overlay.rotation(), &TRMapTextOverlay::setRotation,
                          &TRMapTextOverlay::rotation, "text_rotation");
    case 403:
        return floatStyle(overlay.textScale(), &TRMapTextOverlay::setTextScale,
                          &TRMapTextOverlay::textScale, "text_scale");
    case 408:
        return floatStyle(overlay.lineWidth(), &TRMapTextOverlay::setLineWidth,
                          &TRMapTextOverlay::lineWidth, "line_width");
    case 404:
        return colorStyle(overlay.textColor(), &TRMapTextOverlay::setTextColor, "text_color");
    case 405:
        return colorStyle(overlay.haloColor(), &TRMapTextOverlay::setHaloColor, "halo_color");
    case 406:
        return colorStyle(overlay.fillColor(), &TRMapTextOverlay::setFillColor, "fill_color");
    case 407:
        return colorStyle(overlay.lineColor(), &TRMapTextOverlay::setLineColor, "line_color");
    // Styles 400, 409 and 410 are dealt with by the caller and do not get here. The empty answer
    // reads there as "nothing to change", not as a failure.
    default:
        return std::nullopt;
    }
}

} // namespace

// ---- Shape fields by id

uint32_t TRUserDataDAO::lineColorOfShapeID(uint64_t shapeID) {
    // A missing row and a shape without a line colour both answer KSColorNone, so the result can
    // not tell whether the shape exists.
    return shapeColorOfColumn(*m_sqliteDB, "line_color", shapeID);
}

uint32_t TRUserDataDAO::fillColorOfShapeID(uint64_t shapeID) {
    return shapeColorOfColumn(*m_sqliteDB, "fill_color", shapeID);
}

// Answers 0 when there is no row or no stored width. This fits updateLineWidthOfShape, which
// stores widths of 0 or less as NULL: a shape with width -1 is saved as NULL and reads back as 0.
double TRUserDataDAO::lineWidthOfShapeID(uint64_t shapeID) {
    auto rs = m_sqliteDB->executeQuery("SELECT line_width FROM t_shape WHERE item_id = ?", shapeID);
    double width = 0;
    if (rs && rs->next()) {
        width = rs->doubleForColumnIndexDefaultValue(0, 0);
        rs->close();
    }
    return width;
}

bool TRUserDataDAO::updateShapeOfIDWithLineColor(uint64_t shapeID, uint32_t lineColor,
                                                 KSError* error) {
    return updateTableOfItemIDWithValuesUpdateItemDate(
        kShapeTable, shapeID, {{"line_color", shapeColorValue(lineColor)}}, true, error);
}

// Passing KSColorNone clears the column to NULL, by the same conversion as for the line colour.
bool TRUserDataDAO::updateShapeOfIDWithFillColor(uint64_t shapeID, uint32_t fillColor,
                                                 KSError* error) {
    return updateTableOfItemIDWithValuesUpdateItemDate(
        kShapeTable, shapeID, {{"fill_color", shapeColorValue(fillColor)}}, true, error);
}

// Stores the number as given. The rule that turns 0 or less into NULL belongs to
// updateLineWidthOfShape and is not applied here.
bool TRUserDataDAO::updateShapeOfIDWithLineWidth(uint64_t shapeID, double lineWidth,
                                                 KSError* error) {
    return updateTableOfItemIDWithValuesUpdateItemDate(kShapeTable, shapeID,
                                                       {{"line_width", lineWidth}}, true, error);
}

// ---- Shape fields from the shape

bool TRUserDataDAO::updateCoordinatesOfShape(const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    // The dimension travels in the same update as the encoded points, so a row does not pair new
    // points with the dimension of the old ones.
    platform::Dictionary values{{"coordinates", platform::Value(shape->encodedCoordinatesData())},
                                {"coord_dimension", shape->coordinateDimension()}};
    return updateTableOfItemIDWithValuesUpdateItemDate(kShapeTable, shape->itemID(), values, true,
                                                       nullptr);
}

// Only the type column changes and the stored points stay as they are.
// coordinateListOfShapeIDCloseSubPath decodes the points with this type, so when both change, use
// updateCoordinatesAndCoordinateTypeOfShape.
bool TRUserDataDAO::updateCoordinatesTypeOfShape(const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    return updateTableOfItemIDWithValuesUpdateItemDate(
        kShapeTable, shape->itemID(), {{"coord_type", uint8_t(shape->recordCoordinateType())}},
        true, nullptr);
}

// Writes points, dimension and type in one update, and for a direction route goes on to the
// coordinates of its steps and segments. The result is true only if the line and each place that
// was present were written.
bool TRUserDataDAO::updateCoordinatesAndCoordinateTypeOfShape(
    const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    platform::Dictionary values{{"coordinates", platform::Value(shape->encodedCoordinatesData())},
                                {"coord_dimension", shape->coordinateDimension()},
                                {"coord_type", uint8_t(shape->recordCoordinateType())}};
    bool ok = updateTableOfItemIDWithValuesUpdateItemDate(kShapeTable, shape->itemID(), values,
                                                          true, nullptr);
    // The cast gives null for any shape that is not a route, and then the result of the line's own
    // update is the answer.
    const auto* route = dynamic_cast<const TRUserDirectionRoute*>(shape.get());
    if (!route)
        return ok;
    // The route's places follow its line; after a failure the rest is left.
    auto writePlace = [&](const std::shared_ptr<TRMapDirectionStepAnnotation>& place) {
        // `ok` is captured by reference and serves as the stop flag: once it is false the loops
        // still run, but each further call does nothing. If the line itself failed, no place is
        // written. A null place is passed over and does not count as a failure.
        if (ok && place)
            ok = updatePlaceOfIDCoordinate(place->itemID(), place->recordCoordinate(), nullptr);
    };
    for (const auto& step : route->steps())
        writePlace(step);
    for (const auto& segment : route->segments()) {
        writePlace(segment);
        // writePlace tolerates a null segment, but reading its steps would dereference it, so it
        // is tested again here.
        if (segment)
            for (const auto& step : segment->steps())
                writePlace(step);
    }
    return ok;
}

// Goes through the id-based setter, so KSColorNone ends up as NULL here too.
bool TRUserDataDAO::updateLineColorOfShape(const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    return updateShapeOfIDWithLineColor(shape->itemID(), shape->lineColor(), nullptr);
}

bool TRUserDataDAO::updateLineWidthOfShape(const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    double width = shape->lineWidth();
    // Only a positive width is stored as a number: 2.5 is written as 2.5, while 0 and -1 become
    // NULL.
    platform::Value value = width > 0 ? platform::Value(width) : platform::Value();
    return updateTableOfItemIDWithValuesUpdateItemDate(kShapeTable, shape->itemID(),
                                                       {{"line_width", value}}, true, nullptr);
}

bool TRUserDataDAO::updateFillColorOfShape(const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    return updateTableOfItemIDWithValuesUpdateItemDate(
        kShapeTable, shape->itemID(), {{"fill_color", shapeColorValue(shape->fillColor())}}, true,
        nullptr);
}

bool TRUserDataDAO::updateZOrderOfShape(const std::shared_ptr<TRMapShape>& shape) {
    if (!isStoredShape(shape))
        return false;
    // The cast limits the stored order to 16 bits, which means the range -32768 to 32767.
    return updateTableOfItemIDWithValuesUpdateItemDate(
        kShapeTable, shape->itemID(), {{"zorder", int16_t(shape->zOrder())}}, true, nullptr);
}

// Answers null for id 0 and for a shape without a row. Otherwise the stored points are decoded
// with the type from the same row, and closeSubPath decides whether polygon or line is handed over
// as the geometry.
std::shared_ptr<TRCoordinateList>
TRUserDataDAO::coordinateListOfShapeIDCloseSubPath(uint64_t shapeID, bool closeSubPath) {
    if (shapeID == 0)
        return nullptr;
    auto rs = m_sqliteDB->executeQuery(
        "SELECT coordinates, coord_type FROM t_shape WHERE item_id = ?", shapeID);
    if (!rs || !rs->next())
        return nullptr;
    // Both columns are copied out before the result set is closed, since its row can not be read
    // afterwards.
    std::optional<platform::Bytes> data = rs->dataForColumnIndex(0);
    auto type = TRCoordinateType(uint8_t(rs->unsignedIntegerForColumnIndex(1)));
    rs->close();
    uint8_t geometry =
        closeSubPath ? TRCoordinateListGeometryPolygon : TRCoordinateListGeometryLine;
    // NULL coordinates are passed on as empty bytes, so the factory decides what a shape without
    // points yields.
    platform::Bytes bytes = data.value_or(platform::Bytes());
    return TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(bytes, type,
                                                                                     geometry);
}

// ---- Text overlays

bool TRUserDataDAO::updateColumnOfTextOverlay(uint32_t column,
                                              const std::shared_ptr<TRMapTextOverlay>& overlay) {
    // Code 0 names no column, and an overlay with id 0 has no row. Both are refused before any
    // value is built.
    if (column == 0 || !overlay || overlay->itemID() == 0)
        return false;
    // The text is kept as the label of the item and not in t_text_overlay, so it needs its own
    // writer.
    if (column == 1)
        return updateItemOfIDLabelText(overlay->itemID(), overlay->text());
    std::optional<platform::Dictionary> values = textOverlayColumnValues(column, *overlay);
    if (!values)
        return false;
    return updateTableOfItemIDWithValuesUpdateItemDate(kTextOverlayTable, overlay->itemID(),
                                                       *values, true, nullptr);
}

bool TRUserDataDAO::updateTextOverlayWithValueObjectFeatureClassStyleIDChanged(
    const std::shared_ptr<TRMapTextOverlay>& overlay, const platform::Value& value,
    TRFeatureStyleID styleID, bool* changed) {
    // Accepts styles 400 to 410 on a stored overlay only. True means either written or already up
    // to date, and `changed` tells the two apart. It is set to true after a successful write and
    // never reset to false, so callers have to initialise it themselves. The pointer may be null.
    if (!overlay || overlay->itemID() == 0 || styleID < 400 || styleID > 410)
        return false;
    uint64_t itemID = overlay->itemID();
    bool ok = false;
    if (styleID == 400) {
        std::optional<std::string> text = textOfValueObject(value);
        // The comparison covers the missing text as well: no text equals no text, but no text and
        // an empty string are different. A value that is not a string therefore clears an existing
        // text.
        if (text == overlay->text())
            return true;
        overlay->setText(text);
        ok = updateItemOfIDLabelText(itemID, overlay->text());
    } else if (styleID == 409 || styleID == 410) {
        bool enable = KSBoolFromValueObject(value);
        bool current = styleID == 409 ? overlay->enableAutoAdjustFontSize()
                                      : overlay->enableAutoAdjustBoxHeight();
        if (enable == current)
            return true;
        if (styleID == 409)
            overlay->setEnableAutoAdjustFontSize(enable);
        else
            overlay->setEnableAutoAdjustBoxHeight(enable);
        // Both switches are stored through the one display mode of the item. It is read after the
        // setter has run, so it contains the new switch along with the other one.
        ok = updateItemOfIDDisplayMode(itemID, overlay->displayMode());
    } else {
        std::optional<platform::Dictionary> values = applyNumericStyle(*overlay, value, styleID);
        // No columns means the overlay already has this value. That is a success without a write,
        // and `changed` stays untouched.
        if (!values)
            return true;
        ok = updateTableOfItemIDWithValuesUpdateItemDate(kTextOverlayTable, itemID, *values, true,
                                                         nullptr);
    }
    if (ok && changed)
        *changed = true;
    return ok;
}

std::optional<platform::IndexSet>
TRUserDataDAO::textOverlayIDsReferredItemOfIDs(const platform::IndexSet& itemIDs) {
    // No ids to look for gives nothing at all, whereas ids that no overlay refers to give an empty
    // set.
    if (itemIDs.empty())
        return std::nullopt;
    platform::IndexSet overlayIDs;
    // Reads the reference links of all text overlays and picks the matching ones below, so the
    // work grows with the number of links and the ids need not be bound into the SQL. Column 0 is
    // the overlay and column 1 the item it refers to: with a link from 7 to 12 and itemIDs {12},
    // the answer contains 7.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT k.from_item_id, k.to_item_id FROM t_link k, t_item m WHERE k.type = ? and m.id = "
        "k.from_item_id and m.type=?",
        uint32_t(TRItemLinkTypeReference), uint64_t(TRItemTypeTextOverlay));
    while (rs && rs->next())
        if (itemIDs.contains(rs->unsignedIntegerForColumnIndex(1)))
            overlayIDs.insert(rs->unsignedIntegerForColumnIndex(0));
    return overlayIDs;
}

// ---- Hiding

bool TRUserDataDAO::hideAllItems(KSError* error) {
    // The last condition limits the update to items that are shown, so items already hidden keep
    // their old update_date. A row whose parent_id is NULL is not matched either, because NOT IN
    // on NULL is not true in SQL. The arguments must follow the order of the placeholders: new
    // visibility, time, the two parents, old visibility.
    return update(*m_sqliteDB, error,
                  "UPDATE t_item SET show_on_map = ?, update_date = ? WHERE parent_id NOT IN(?, ?) "
                  "AND show_on_map = ?",
                  false, platform::wallSeconds(), kDropPinCategoryID, kSearchResultCategoryID,
                  true);
}
