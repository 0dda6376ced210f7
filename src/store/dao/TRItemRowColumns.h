#pragma once

#include <array>
#include <cstdint>

#include "foundation/sqlite/KSSqliteResultSet.h"
#include "model/item/TRItemClass.h"

// The columns of a t_item row that the row reader looks at, each found by
// name the first time it is read, and the item class of the last type met.
// A listing keeps one for all its rows: looking every name up again per row
// cost as much as reading the rows themselves. A name the result set lacks
// is reported once, when first read, and then reads as missing.
class TRItemRowColumns {
public:
    enum Column : uint8_t {
        ID,
        Type,
        ParentID,
        Name,
        Description,
        ShortName,
        IconID,
        IconColor,
        ShowOnMap,
        DisplayMode,
        Subtype,
        IndicatorIndex,
        RemindDistance,
        FeatureClassID,
        ShortcutID,
        GUID,
        Style,
        ColumnCount
    };

    TRItemRowColumns() { indexes_.fill(kUnresolved); }

    uint32_t operator()(KSSqliteResultSet& rs, Column column) {
        uint32_t& index = indexes_[column];
        if (index == kUnresolved)
            index = rs.columnIndexForName(kNames[column]);
        return index;
    }

    // The registered class of the row's type, remembered with what the
    // reader asks of it per row.
    struct ClassOfRow {
        const TRItemClass* cls = nullptr;
        // Feature classes and tiled maps always read their detail.
        bool alwaysReadsDetail = false;
        // Shortcuts read their origin: a batch leaves them to the item read.
        bool mapsItselfWithDetail = false;
    };
    const ClassOfRow& classOfType(uint64_t type);

private:
    static constexpr uint32_t kUnresolved = 0xFFFFFFFE;
    static constexpr std::array<const char*, ColumnCount> kNames{
        "id",          "type",           "parent_id",       "name",
        "description", "short_name",     "icon_id",         "icon_color",
        "show_on_map", "display_mode",   "subtype",         "indicator_index",
        "remind_distance", "feature_class_id", "shortcut_id", "guid",
        "style"};
    std::array<uint32_t, ColumnCount> indexes_;
    uint64_t lastType_ = UINT64_MAX;
    ClassOfRow lastClass_;
};
