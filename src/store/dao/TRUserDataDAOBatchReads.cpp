// Listings with detail read in batches. Read one by one, each item of a
// list costs about five statements of its own (its place row, its time
// zone, its parent's id, the parent's row, its styles); a list of 100,000
// placemarks then takes many times the one join over the same rows. Here a
// page of placemarks has its place rows and time zones read by one joined
// statement, every parent's type and visibility are read once per listing,
// and each distinct style text is decoded once. The items come out equal to
// those the per-item read makes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSPopulatedMemory.h"
#include "foundation/runtime/KSTypeCachedCast.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "model/item/TRItemDetailRows.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Format.h"
#include "store/dao/TRHeldItemRows.h"
#include "store/dao/TRItemRowColumns.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

// Placemarks whose place rows one statement reads.
constexpr size_t kPlacemarkPageRows = 256;
// Items under a parent above this id may be members of a GIS layer.
constexpr uint64_t kFirstStoredParentID = 10000;
// The time zone a place without one answers.
constexpr int32_t kBatchNoTimeZoneOffset = 86400;

// The time zone of a joined property value, read as the per-item read does.
int32_t timeZoneOfColumn(KSSqliteResultSet& rs, uint32_t column) {
    if (rs.columnIndexIsNull(column))
        return kBatchNoTimeZoneOffset;
    platform::Bytes bytes;
    if (rs.columnTypeOfIndex(column) == KSSqliteColumnTypeText) {
        std::string text = rs.stringForColumnIndex(column).value_or("");
        bytes.assign(text.begin(), text.end());
    } else if (auto data = rs.dataNoCopyForColumnIndex(column)) {
        bytes.assign(data->begin(), data->end());
    } else {
        return kBatchNoTimeZoneOffset;
    }
    if (!KSExpect(bytes.size() == sizeof(int32_t)))
        return kBatchNoTimeZoneOffset;
    int32_t value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

struct ParentFlags {
    bool isLayer = false;
    bool shown = false;
};

} // namespace

// What one listing reads once: the parents' flags and the decoded styles;
// and the page of placemarks waiting for their place rows.
class TRBatchedDetailReader {
public:
    explicit TRBatchedDetailReader(TRUserDataDAO& dao) : dao_(dao), db_(*dao.sqliteDB()) {}

    // Maps the current row; its detail is read now or with its page.
    void addRow(KSSqliteResultSet& rs, const TRUserDataDAO::RowVisitor& visit) {
        using C = TRItemRowColumns;
        const TRItemRowColumns::ClassOfRow& row =
            columns_.classOfType(rs.unsignedIntegerForColumnIndex(columns_(rs, C::Type)));
        const TRItemClass* cls = row.cls;
        // Shortcuts read their origin, feature classes and tiled maps always
        // their detail: those are left to the per-item read.
        if (row.mapsItselfWithDetail) {
            keep(dao_.itemFromRecordSetWithDetail(rs, true, columns_), rs, visit);
            return;
        }
        std::shared_ptr<TRItem> item = dao_.itemFromRecordSetWithDetail(rs, false, columns_);
        if (!item)
            return;
        Pending pending{items_.size(),
                        rs.unsignedIntegerForColumnIndexDefaultValue(columns_(rs, C::ParentID), 0),
                        rs.stringForColumnIndex(columns_(rs, C::Style))};
        keep(item, rs, visit);
        if (cls == &TRUserPlacemark::classObject()) {
            page_.push_back(std::move(pending));
            if (page_.size() == kPlacemarkPageRows)
                flushPage();
            return;
        }
        KSError error;
        if (!item->getDetailDataFromUserDataDAO(dao_, &error)) {
            dropWithError(pending.index, error);
            return;
        }
        finish(pending);
    }

    // A placemark whose rows the caller holds: made as addRow and the page
    // read make it from the same stored rows (it has no time zone value).
    void addHeldPlacemark(const TRHeldPlacemarkRows& rows) {
        std::shared_ptr<TRUserPlacemark> placemark =
            TRUserDataRowsListedPlacemarkOfHeldRow(rows, heldBlock_);
        if (placemark)
            addMadePlacemark(std::move(placemark), uint64_t(rows.parentID.value_or(0)), rows.style);
    }

    // A placemark the caller made of held rows: its parent and style.
    void addMadePlacemark(std::shared_ptr<TRUserPlacemark> placemark, uint64_t parentID,
                          std::optional<std::string> style) {
        Pending pending{items_.size(), parentID, std::move(style)};
        items_.push_back(std::move(placemark));
        finish(pending);
    }

    // Room for `held` placemarks to make from held rows (carved from one
    // block when they are many) and `made` the caller made.
    void reserveHeldPlacemarks(size_t held, size_t made) {
        items_.reserve(items_.size() + held + made);
        heldBlock_ = TRUserDataRowsPlacemarkBlock(held);
    }

    TRUserDataDAO::ItemList finishList() {
        flushPage();
        TRUserDataDAO::ItemList list;
        list.reserve(items_.size());
        for (auto& item : items_)
            if (item)
                list.push_back(std::move(item));
        return list;
    }

private:
    struct Pending {
        size_t index;
        uint64_t parentID;
        std::optional<std::string> style;
    };

    void keep(std::shared_ptr<TRItem> item, KSSqliteResultSet& rs,
              const TRUserDataDAO::RowVisitor& visit) {
        if (!item)
            return;
        if (visit)
            visit(rs, item);
        items_.push_back(std::move(item));
    }

    void dropWithError(size_t index, const KSError& error) {
        const auto& item = items_[index];
        KSLogError("Can not get detail for item: %@. id %ld, with error: %@",
                   item->debugDescription(), int64_t(item->itemID()), error);
        items_[index] = nullptr;
    }

    // The place rows and time zones of the page's placemarks, one statement.
    void flushPage() {
        if (page_.empty())
            return;
        std::unordered_map<uint64_t, size_t> byID;
        platform::Array ids;
        // Grown value by value, the array copied the values it held again.
        ids.reserve(page_.size());
        byID.reserve(page_.size());
        uint64_t lowest = UINT64_MAX;
        uint64_t highest = 0;
        for (size_t i = 0; i < page_.size(); ++i) {
            uint64_t itemID = items_[page_[i].index]->itemID();
            byID.emplace(itemID, i);
            ids.emplace_back(itemID);
            lowest = std::min(lowest, itemID);
            highest = std::max(highest, itemID);
        }
        // Distinct consecutive ids (placemarks made one after another) are
        // one range, read without the list SQLite would first build a table
        // of.
        bool range = byID.size() == page_.size() && highest - lowest == page_.size() - 1;
        if (range)
            ids = platform::Array{platform::Value(lowest), platform::Value(highest)};
        std::string sql =
            KSFormat("SELECT p.*, z.value AS tz_value FROM t_place p LEFT JOIN t_property_lkp z ON "
                     "z.item_id = p.item_id AND z.property_id = %lu WHERE p.item_id %@",
                     uint64_t(TRSystemPropertyIDTimeZoneOffset),
                     range ? std::string("BETWEEN ? AND ?")
                           : "IN (" + TRUserDataDAOQueries::placeholders(ids.size()) + ")");
        std::vector<bool> read(page_.size(), false);
        {
            TRKeptStatementsScope keepStatement(db_);
            // The array passed as it is: through the optional it was copied.
            auto rs = db_.executeQueryWithArgumentsOrVAList(sql, &ids, nullptr, nullptr);
            uint32_t idColumn = KSSqliteColumnNotFound;
            uint32_t zoneColumn = KSSqliteColumnNotFound;
            while (rs && rs->next()) {
                if (idColumn == KSSqliteColumnNotFound) {
                    idColumn = rs->columnIndexForName("item_id");
                    zoneColumn = rs->columnIndexForName("tz_value");
                }
                auto found = byID.find(rs->unsignedIntegerForColumnIndex(idColumn));
                if (found == byID.end() || read[found->second])
                    continue;
                read[found->second] = true;
                auto& placemark =
                    static_cast<TRUserPlacemark&>(*items_[page_[found->second].index]);
                TRDetailRowsApplyPlacemarkRow(placemark, *rs);
                placemark.setTimeZoneUTCOffset(timeZoneOfColumn(*rs, zoneColumn));
            }
        }
        for (size_t i = 0; i < page_.size(); ++i) {
            if (!read[i]) {
                // No place row: the per-item read reports it as it always has.
                KSError error;
                auto& item = items_[page_[i].index];
                if (!item->getDetailDataFromUserDataDAO(dao_, &error)) {
                    dropWithError(page_[i].index, error);
                    continue;
                }
            }
            finish(page_[i]);
        }
        page_.clear();
    }

    // What the store adds to the class's own detail: the layer membership
    // and visibility from the parent, then the item's encoded styles.
    void finish(const Pending& pending) {
        const std::shared_ptr<TRItem>& item = items_[pending.index];
        // Lists hold many items of few types: the casts are kept per type.
        auto* mapItem = KSTypeCachedCast<TRMapItem>(item.get());
        if (mapItem && pending.parentID > kFirstStoredParentID) {
            std::optional<ParentFlags> parent = parentFlags(pending.parentID);
            if (parent && parent->isLayer) {
                mapItem->setGISLayerID(pending.parentID);
                if (auto* shown = KSTypeCachedCast<TRShowOnMapSupportItem>(item.get()))
                    shown->setShowOnMap(parent->shown);
            } else {
                mapItem->setGISLayerID(0);
            }
        }
        bool layerMember = mapItem && mapItem->GISLayerID() != 0;
        auto* styled = KSTypeCachedCast<TREncodedStyleSupportItem>(item.get());
        if (!styled || layerMember || item->itemID() == 0)
            return;
        styled->clearAllEncodeStyles();
        if (!pending.style)
            return;
        auto decoded = styles_.find(*pending.style);
        if (decoded == styles_.end())
            decoded = styles_
                          .emplace(*pending.style,
                                   TRFeatureStyle::styleValuesFromJSONEncodedString(*pending.style))
                          .first;
        if (decoded->second)
            for (const auto& [styleID, value] : *decoded->second)
                styled->setStyleOfIDWithEncodedStyleValue(styleID, value);
    }

    std::optional<ParentFlags> parentFlags(uint64_t parentID) {
        auto known = parents_.find(parentID);
        if (known != parents_.end())
            return known->second;
        std::optional<ParentFlags> flags;
        auto rs = db_.executeQuery("SELECT type, show_on_map FROM t_item WHERE id = ?", parentID);
        if (rs && rs->next()) {
            flags = ParentFlags{rs->unsignedIntegerForColumnIndex(0) == TRItemTypeGISLayer,
                                rs->boolForColumnIndex(1)};
            rs->close();
        }
        parents_.emplace(parentID, flags);
        return flags;
    }

    TRUserDataDAO& dao_;
    KSSqliteDatabase& db_;
    TRItemRowColumns columns_;
    TRUserDataDAO::ItemList items_;
    std::shared_ptr<KSPopulatedBlock> heldBlock_;
    std::vector<Pending> page_;
    std::unordered_map<uint64_t, std::optional<ParentFlags>> parents_;
    std::unordered_map<std::string, std::optional<TRStyleDictionary>> styles_;
};

std::shared_ptr<KSPopulatedBlock> TRUserDataRowsPlacemarkBlock(size_t count,
                                                               bool populateAhead) {
    // A placemark with its shared owner's counts and allocator.
    constexpr size_t kMadeSize = sizeof(TRUserPlacemark) + 64;
    if (count < KSPopulatedMemoryThreshold / kMadeSize)
        return nullptr;
    return populateAhead ? KSPopulatedBlock::blockPopulatedAhead(count * kMadeSize)
                         : KSPopulatedBlock::blockOfSize(count * kMadeSize);
}

std::shared_ptr<TRUserPlacemark>
TRUserDataRowsListedPlacemarkOfHeldRow(const TRHeldPlacemarkRows& rows,
                                       const std::shared_ptr<KSPopulatedBlock>& block) {
    std::shared_ptr<TRUserPlacemark> placemark = TRUserDataRowsPlacemarkOfHeldRow(rows, block);
    if (!placemark)
        return nullptr;
    TRDetailRowsApplyHeldPlacemarkRow(*placemark, rows.place);
    placemark->setTimeZoneUTCOffset(kBatchNoTimeZoneOffset);
    return placemark;
}

TRUserDataDAO::ItemList TRUserDataDAO::placemarksWithBatchedDetailFromHeldRows(
    const std::vector<const TRHeldPlacemarkRows*>& rows,
    const std::vector<TRMadeShownPlacemark>* made) {
    TRBatchedDetailReader reader(*this);
    TRKeptStatementsScope keep(*m_sqliteDB);
    reader.reserveHeldPlacemarks(rows.size(), made ? made->size() : 0);
    auto next = rows.begin();
    if (made)
        for (const TRMadeShownPlacemark& placemark : *made) {
            uint64_t id = placemark.placemark->itemID();
            for (; next != rows.end() && (*next)->id < id; ++next)
                reader.addHeldPlacemark(**next);
            reader.addMadePlacemark(placemark.placemark, placemark.parentID, placemark.style);
        }
    for (; next != rows.end(); ++next)
        reader.addHeldPlacemark(**next);
    return reader.finishList();
}

TRUserDataDAO::ItemList
TRUserDataDAO::itemsWithBatchedDetailFromRecordSet(KSSqliteResultSet& rs, const RowVisitor& visit) {
    TRBatchedDetailReader reader(*this);
    // The few statements every row asks again are prepared once.
    TRKeptStatementsScope keep(*m_sqliteDB);
    while (rs.next())
        reader.addRow(rs, visit);
    return reader.finishList();
}
