// Rows an import holds as it writes them, read as the row readers read them.

#include "store/dao/TRHeldItemRows.h"

#include <array>
#include <cstring>

#include <sqlite3.h>

// The cast is there because SQLite's value functions take a pointer to non-const; the value is
// only read. When the answer is false, *held keeps what it had before.
bool TRHoldInteger(const sqlite3_value* value, std::optional<int64_t>* held) {
    auto* v = const_cast<sqlite3_value*>(value);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        held->reset();
        return true;
    case SQLITE_INTEGER:
        *held = sqlite3_value_int64(v);
        return true;
    default:
        return false;
    }
}

// Takes integers as well as floating values, since SQLite may hand back a whole number as an
// integer: a stored 3 is held as 3.0. Text and blobs are refused, not converted.
bool TRHoldNumber(const sqlite3_value* value, std::optional<double>* held) {
    auto* v = const_cast<sqlite3_value*>(value);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        held->reset();
        return true;
    case SQLITE_INTEGER:
        *held = double(sqlite3_value_int64(v));
        return true;
    case SQLITE_FLOAT: {
        // A number column keeps a zero as the integer 0, so a negative zero
        // (kept by a column of no type) reads back as zero.
        double number = sqlite3_value_double(v);
        *held = number == 0.0 ? 0.0 : number;
        return true;
    }
    default:
        return false;
    }
}

bool TRHoldText(const sqlite3_value* value, std::optional<std::string>* held) {
    auto* v = const_cast<sqlite3_value*>(value);
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        held->reset();
        return true;
    case SQLITE_TEXT: {
        // The text is asked for before its length, because this call may convert the value to
        // UTF-8 and the byte count must be that of the converted text. Taking the length from
        // SQLite also keeps text with a zero byte inside whole.
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        if (!text)
            return false;
        *held = std::string(text, size_t(sqlite3_value_bytes(v)));
        return true;
    }
    default:
        return false;
    }
}

namespace {

// Exactly one of the two member pointers is set in each entry; TRHeldPlaceColumnAt chooses the
// integer or the number reading by it.
struct HeldPlaceColumn {
    const char* name;
    std::optional<int64_t> TRHeldPlaceRow::*integer;
    std::optional<double> TRHeldPlaceRow::*number;
};
// An entry's position is also its bit in `seen`: longitude, at index 2, sets the value 4. Nine
// entries fill bits 0 to 8, 511 together, so TRHeldPlaceAllColumns must change whenever an entry
// is added or removed.
constexpr std::array<HeldPlaceColumn, 9> kHeldPlaceColumns = {{
    {"type", &TRHeldPlaceRow::type, nullptr},
    {"latitude", nullptr, &TRHeldPlaceRow::latitude},
    {"longitude", nullptr, &TRHeldPlaceRow::longitude},
    {"coord_type", &TRHeldPlaceRow::coordType, nullptr},
    {"altitude", nullptr, &TRHeldPlaceRow::altitude},
    {"icon_scale", nullptr, &TRHeldPlaceRow::iconScale},
    {"icon_rotate", nullptr, &TRHeldPlaceRow::iconRotate},
    {"label_color", &TRHeldPlaceRow::labelColor, nullptr},
    {"label_scale", nullptr, &TRHeldPlaceRow::labelScale},
}};

} // namespace

int TRHeldPlaceColumnIndex(std::string_view column) {
    for (size_t i = 0; i < kHeldPlaceColumns.size(); ++i)
        if (column.size() == std::strlen(kHeldPlaceColumns[i].name) &&
            sqlite3_strnicmp(column.data(), kHeldPlaceColumns[i].name, int(column.size())) == 0)
            return int(i);
    return -1;
}

bool TRHeldPlaceColumnAt(TRHeldPlaceRow& place, int index, sqlite3_value* value,
                         unsigned* seen) {
    // A column outside the table is no failure: it leaves the row and `seen` as they are.
    if (index < 0 || size_t(index) >= kHeldPlaceColumns.size())
        return true;
    // A name twice: the reader would take the first.
    if (*seen & (1u << index))
        return false;
    *seen |= 1u << index;
    // The bit is already set at this point, even if the value is then refused. A full mask alone
    // does not prove that all nine values were taken; the answer of each call counts too.
    const HeldPlaceColumn& known = kHeldPlaceColumns[size_t(index)];
    return known.integer ? TRHoldInteger(value, &(place.*known.integer))
                         : TRHoldNumber(value, &(place.*known.number));
}

bool TRHeldPlaceColumn(TRHeldPlaceRow& place, std::string_view column, sqlite3_value* value,
                       unsigned* seen) {
    return TRHeldPlaceColumnAt(place, TRHeldPlaceColumnIndex(column), value, seen);
}
