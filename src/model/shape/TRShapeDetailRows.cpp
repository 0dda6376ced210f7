// Detail rows of the shapes: the t_shape row, a track's times and creator,
// the lines of a multi-line as child items, and dividing a line in two.

#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRItemDetailRows.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapShape.h"
#include "model/shape/TRMapTrackPath.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

// Moves shapes between memory and the item store, and splits a stored line. An insert writes the
// t_shape row first and then what the row cannot hold, as item properties or child items; a load
// finds the row by item id, decodes its blob and sets the geometry before the styles. Both
// directions share the helpers below, so what one side stores as NULL or as a masked byte the
// other must read the same way. Dividing keeps the first piece in the line's own item and gives
// further pieces to stored copies. A failed step returns false at once and leaves the remaining
// steps undone.
constexpr uint64_t kPropertyTrackCreator = 200;
constexpr uint64_t kPropertyTrackStartTime = 201;
constexpr uint64_t kPropertyDuration = 210;
// Lines stored before their blobs named a geometry are polylines.
constexpr uint8_t kGeometryTypeLine = 2;

// The order of the columns is fixed by insertShapeRow, which binds by position starting at 1. A
// column put in the middle shifts the numbers of those after it.
constexpr std::string_view kInsertShapeRow =
    "INSERT INTO t_shape (item_id, coordinates, coord_dimension, coord_type, line_color, "
    "fill_color, line_width, zorder) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// NULL stands for "not set" here: no encoded coordinates, a colour that TRDetailRowsStoredColor
// answers nothing for, or a width of 0 or less. The item id must be set before the call, as it is
// the key the readers search by.
bool insertShapeRow(TRUserDataDAO& dao, const TRMapShape& shape, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    std::optional<platform::Bytes> coordinates = shape.encodedCoordinatesData();
    TRRowStatement statement(*dao.sqliteDB(), kInsertShapeRow, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, shape.itemID());
    if (coordinates)
        statement.bindBlob(2, *coordinates);
    else
        statement.bindNull(2);
    statement.bindInt64(3, shape.coordinateDimension());
    // Stored as a single byte, which is why the readers mask the column with 0xFF before they cast
    // it back to the type.
    statement.bindInt64(4, uint8_t(shape.recordCoordinateType()));
    if (std::optional<KSColor> color = TRDetailRowsStoredColor(shape.lineColor()))
        statement.bindUInt64(5, *color);
    else
        statement.bindNull(5);
    if (std::optional<KSColor> color = TRDetailRowsStoredColor(shape.fillColor()))
        statement.bindUInt64(6, *color);
    else
        statement.bindNull(6);
    if (shape.lineWidth() > 0)
        statement.bindDouble(7, shape.lineWidth());
    else
        statement.bindNull(7);
    statement.bindInt64(8, shape.zOrder());
    return statement.step(error);
}

// A missing database, a failed query and an absent row all give null. Otherwise the set already
// stands on its first row, so callers read columns without calling next() again.
std::shared_ptr<KSSqliteResultSet> shapeRowOfItem(TRUserDataDAO& dao, uint64_t itemID) {
    if (!KSExpect(dao.sqliteDB()))
        return nullptr;
    auto rs = dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(itemID, "item_id", "t_shape");
    if (!rs || !rs->next())
        return nullptr;
    return rs;
}

// The counterpart of the NULL bound by insertShapeRow: it is tested before the column is read as a
// number, so that an unset colour comes back as KSColorNone.
KSColor colorOrNone(KSSqliteResultSet& rs, const std::string& column) {
    if (rs.columnIsNull(column))
        return KSColorNone;
    return rs.colorForColumn(column);
}

// The stored line of a track or a route: geometry type 2 when the blob names none.
std::shared_ptr<TRCoordinateList> lineListOfRow(KSSqliteResultSet& rs) {
    // The span refers to the result set's own memory, so it has to be decoded while the set is
    // open and still on this row. A NULL blob is passed on as an empty span.
    std::optional<std::span<const uint8_t>> blob = rs.dataNoCopyForColumn("coordinates");
    return TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
        blob ? *blob : std::span<const uint8_t>(),
        TRCoordinateType(rs.intForColumn("coord_type") & 0xFF), kGeometryTypeLine);
}

} // namespace

// ---- Shape ----

bool TRMapShape::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    return insertShapeRow(dao, *this, error);
}

// Overwrites the geometry, both colours, the width and the z-order of the object. Without a row
// nothing is changed and the result is that of TRDetailRowsMissing.
bool TRMapShape::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    auto rs = shapeRowOfItem(dao, itemID());
    if (!rs)
        return TRDetailRowsMissing(
            KSFormat("shape (%lu) not exist while getting its details.", itemID()), error);
    std::optional<std::span<const uint8_t>> blob = rs->dataNoCopyForColumn("coordinates");
    setCoordinatesWithDataCoordinateType(blob ? *blob : std::span<const uint8_t>(),
                                         TRCoordinateType(rs->intForColumn("coord_type") & 0xFF));
    setLineColor(colorOrNone(*rs, "line_color"));
    setFillColor(colorOrNone(*rs, "fill_color"));
    setLineWidth(rs->doubleForColumn("line_width"));
    setZOrder(int16_t(rs->intForColumn("zorder")));
    return true;
}

// The answer for shapes that cannot be divided: no item is added and the error stays untouched.
// TRMapPolyline overrides it with the real work.
bool TRMapShape::divideAtPointOfIndexToItemsInUserDataDAO(uint64_t,
                                                          std::vector<std::shared_ptr<TRItem>>*,
                                                          TRUserDataDAO&, KSError*) {
    return false;
}

// ---- Track ----

bool TRMapTrackPath::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!insertShapeRow(dao, *this, error))
        return false;
    // Points with time stamps carry the times in the blob, so just a list without them needs the
    // two properties. The end is kept as a duration: times 1000 and 1600 are stored as start 1000
    // and duration 600, and the load adds them up to 1600 again.
    if (!(coordinateDimension() & TRCoordinateListDimensionTimestamps)) {
        double start = timestampStart();
        if (!TRDetailRowsWriteDoubleProperty(dao, kPropertyDuration, timestampEnd() - start,
                                             itemID(), error) ||
            !TRDetailRowsWriteDoubleProperty(dao, kPropertyTrackStartTime, start, itemID(), error))
            return false;
    }
    if (TRDetailRowsIsNonEmpty(creator_) &&
        !TRDetailRowsWriteStringProperty(dao, kPropertyTrackCreator, *creator_, itemID(), error))
        return false;
    return true;
}

// Decodes the blob itself instead of calling the TRMapShape version, because it must know whether
// the points have times before it chooses how to set the list.
bool TRMapTrackPath::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    auto rs = shapeRowOfItem(dao, itemID());
    if (!rs)
        return TRDetailRowsMissing(
            KSFormat("no trackPath %lu exists while getting detail.", itemID()), error);
    std::shared_ptr<TRCoordinateList> list = lineListOfRow(*rs);
    bool withTimes = list && (list->dimension() & TRCoordinateListDimensionTimestamps);
    double duration = 0;
    double start = 0;
    // A property that was never stored yields the default 0, which the test below takes as "no
    // times known".
    if (!withTimes) {
        duration =
            dao.queryDoubleValueOfPropertyIDItemIDDefaultValue(kPropertyDuration, itemID(), 0);
        start = dao.queryDoubleValueOfPropertyIDItemIDDefaultValue(kPropertyTrackStartTime,
                                                                   itemID(), 0);
    }
    // Stored times are used only when both are meaningful. With start 1000 and duration 0, for
    // example, the list is set without them, as it is when the points bring their own times.
    if (!withTimes && duration > 0 && start != 0)
        setCoordinateListStartTimeEndTime(list, start, start + duration);
    else
        setCoordinateList(list);
    setLineColor(colorOrNone(*rs, "line_color"));
    setLineWidth(rs->doubleForColumn("line_width"));
    setFillColor(colorOrNone(*rs, "fill_color"));
    // Closed only after the last column is read; the creator and the time zone come from separate
    // queries.
    rs->close();
    setCreator(dao.queryStringValueOfPropertyIDItemID(kPropertyTrackCreator, itemID()));
    setTimeZoneUTCOffset(dao.timeZoneOffsetForItemOfID(itemID()));
    return true;
}

// ---- Multi-line ----

bool TRMapMultiLineInterpolate::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    // The parent's row goes in before its lines are added beneath its item id. One line that fails
    // ends the insert with false.
    if (!insertShapeRow(dao, *this, error))
        return false;
    for (const auto& line : polylines())
        if (!dao.addItemToParentOfID(line, itemID(), error))
            return false;
    return true;
}

// The lines have two possible sources: the shape's own blob, or child items when decoding the blob
// gave no lines.
bool TRMapMultiLineInterpolate::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!TRMapShape::getDetailDataFromUserDataDAO(dao, error))
        return false;
    // Lines are already there, so the children are not read; adding them as well would give the
    // same lines twice.
    if (!polylines().empty())
        return true;
    std::optional<TRUserDataDAO::ItemList> children =
        dao.subitemsOfItemIDShouldBeTypesWithDetail(itemID(), {}, true);
    // A failed query and an empty answer are treated alike: a multi-line without lines counts as
    // missing.
    if (!children || children->empty())
        return TRDetailRowsMissing(
            KSFormat("no subitems not exist while getting multiPolyine %lu.", itemID()), error);
    for (const auto& child : *children) {
        // A child of another type is skipped and does not make the load fail.
        auto line = std::dynamic_pointer_cast<TRMapPolyline>(child);
        if (!KSExpect(line))
            continue;
        addPolyline(line);
    }
    return true;
}

// ---- Dividing a line ----

namespace {

// The copy of the line that becomes a further piece, placed after the
// previous piece; nothing (with `done`) when no copy was made.
std::shared_ptr<TRMapPolyline> copiedPiece(TRUserDataDAO& dao,
                                           const std::shared_ptr<TRMapPolyline>& line,
                                           uint64_t parentID, uint64_t afterID, bool* done,
                                           KSError* error) {
    // The copy is made under the line's own parent and then moved behind afterID, so that the
    // pieces stand in the list in the order in which they follow each other. A null result with
    // `done` still false means failure.
    TRUserDataDAO::ItemList copies;
    if (!dao.copyItemsFromRootItemsToCategoryOfIDOnProgressAppendedRootItemsAddToFeatureClassesAddToShowOnMapItemsAddToQuit(
            {line}, parentID, {}, &copies, nullptr, nullptr, nullptr, error))
        return nullptr;
    if (copies.empty()) {
        *done = true;
        return nullptr;
    }
    auto copy = std::dynamic_pointer_cast<TRMapPolyline>(copies.front());
    if (!KSExpect(copy))
        return nullptr;
    if (!dao.changeItemsOrderOfCategoryOfIDInsertIDAfterID(parentID, copy->itemID(), afterID,
                                                           error))
        return nullptr;
    return copy;
}

// Changes the links that start at the item; those that lead to it keep their target.
bool moveOutgoingLinks(TRUserDataDAO& dao, uint64_t fromID, uint64_t toID, KSError* error) {
    if (!dao.sqliteDB()->executeUpdate("UPDATE t_link SET from_item_id = ? WHERE from_item_id = ?",
                                       toID, fromID)) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              "Can not move the links of a divided line", std::nullopt));
        return false;
    }
    return true;
}

} // namespace

// Pieces are handled in line order, the line itself being piece 0. `items` may be null; otherwise
// it receives each piece once its coordinates are stored. A line without a list has no pieces, and
// the call succeeds without changing anything.
bool TRMapPolyline::divideAtPointOfIndexToItemsInUserDataDAO(
    uint64_t pointIndex, std::vector<std::shared_ptr<TRItem>>* items, TRUserDataDAO& dao,
    KSError* error) {
    if (!KSExpect(supportDividingAtPointOfIndex(pointIndex)))
        return false;
    auto self = std::static_pointer_cast<TRMapPolyline>(shared_from_this());
    // Read once before the loop, since the first pass renames this very line. Read later, "Ridge"
    // would already be "Ridge - 1" and the second piece would become "Ridge - 1 - 2".
    std::optional<std::string> title = this->title();
    uint64_t parentID = dao.parentIDOfItemID(itemID());
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    // Cut before the loop too, because the first pass replaces the line's list with its first
    // piece.
    std::vector<std::shared_ptr<TRCoordinateList>> pieces =
        list ? list->coordinateListsByDividingAtIndex(pointIndex)
             : std::vector<std::shared_ptr<TRCoordinateList>>();
    uint64_t previousID = itemID();
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::shared_ptr<TRMapPolyline> piece = self;
        if (i > 0) {
            bool done = false;
            piece = copiedPiece(dao, self, parentID, previousID, &done, error);
            if (done)
                return true;
            if (!piece)
                return false;
            // The line's far end now belongs to the last piece, so links going out from the line
            // must start there. Links leading to the line stay with piece 0, which keeps the
            // original id.
            if (i + 1 == pieces.size() && !moveOutgoingLinks(dao, itemID(), piece->itemID(), error))
                return false;
        }
        // Must come before the new coordinates are set: loading the details fills in the stored
        // geometry and would overwrite the piece.
        if (!dao.getDetailDataOfItem(piece, error))
            return false;
        if (TRDetailRowsIsNonEmpty(title)) {
            std::string name = KSFormat("%@ - %u", *title, uint32_t(i + 1));
            if (!dao.updateItemOfIDName(piece->itemID(), name))
                return false;
            piece->setTitle(name);
        }
        piece->setCoordinateList(pieces[i]);
        if (!dao.updateCoordinatesOfShape(piece))
            return false;
        if (items)
            items->push_back(piece);
        // The next copy is placed after this piece. Using the line's own id each time would put
        // later pieces in front of earlier ones.
        previousID = piece->itemID();
    }
    return true;
}
