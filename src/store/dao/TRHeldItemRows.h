#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/item/TRItemDetailRows.h"

class KSPopulatedBlock;
class TRUserPlacemark;
struct sqlite3_value;

// A placemark's rows as held by the code that has just written them: the
// stored value of each t_item column a listing reads (NULL as nothing;
// integer columns hold integers, text columns text), and its place row.
// Made into an item, they give the placemark a listing reads from the same
// stored rows, without reading them back.
struct TRHeldPlacemarkRows {
    uint64_t id = 0;
    std::optional<int64_t> parentID;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> shortName;
    std::optional<int64_t> featureClassID;
    std::optional<int64_t> iconID;
    std::optional<int64_t> iconColor;
    std::optional<int64_t> showOnMap;
    std::optional<int64_t> displayMode;
    std::optional<int64_t> indicatorIndex;
    std::optional<int64_t> remindDistance;
    std::optional<std::string> style;
    TRHeldPlaceRow place;
};

// The placemark the row reader makes of the same t_item row, before its
// detail (null when placemarks are not registered); carved from `block`
// while it has room (a batch made at once).
std::shared_ptr<TRUserPlacemark>
TRUserDataRowsPlacemarkOfHeldRow(const TRHeldPlacemarkRows& rows,
                                 const std::shared_ptr<KSPopulatedBlock>& block = nullptr);

// Room for `count` placemarks made at once, when they are so many that
// their pages are best taken together (null when fewer); with
// `populateAhead`, put in place by a thread of its own while the caller goes
// on.
std::shared_ptr<KSPopulatedBlock> TRUserDataRowsPlacemarkBlock(size_t count,
                                                               bool populateAhead = false);

// The placemark a batched listing makes of the rows before its parent and
// style are applied: the row reader's item with its place row and no time
// zone value (null when placemarks are not registered).
std::shared_ptr<TRUserPlacemark>
TRUserDataRowsListedPlacemarkOfHeldRow(const TRHeldPlacemarkRows& rows,
                                       const std::shared_ptr<KSPopulatedBlock>& block = nullptr);

// A placemark made from its held rows as they were read, waiting for what
// its parent and style give it.
struct TRMadeShownPlacemark {
    std::shared_ptr<TRUserPlacemark> placemark;
    uint64_t parentID = 0;
    std::optional<std::string> style;
};

// A stored value taken into a held row as the row reader reads it: false
// for a value of another type than the column's (the reader would convert
// it and report that), whose item is then read back instead.
bool TRHoldInteger(const sqlite3_value* value, std::optional<int64_t>* held);
bool TRHoldNumber(const sqlite3_value* value, std::optional<double>* held);
bool TRHoldText(const sqlite3_value* value, std::optional<std::string>* held);

// A column of a copied place row (any other column than the nine a
// placemark reads is passed over); `seen` gathers which of the nine have
// come, all of them making TRHeldPlaceAllColumns. False for a value of
// another type, or a name met twice.
bool TRHeldPlaceColumn(TRHeldPlaceRow& place, std::string_view column, sqlite3_value* value,
                       unsigned* seen);
// The same in two steps, for many rows of one statement: the column's place
// among the nine (-1 for another) found once, then a value taken by it.
int TRHeldPlaceColumnIndex(std::string_view column);
bool TRHeldPlaceColumnAt(TRHeldPlaceRow& place, int index, sqlite3_value* value, unsigned* seen);
inline constexpr unsigned TRHeldPlaceAllColumns = (1u << 9) - 1;
