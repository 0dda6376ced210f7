// Rows an import holds as it writes them, read as the row readers read them.

#include "store/dao/TRHeldItemRows.h"

#include <array>
#include <cstring>

#include <sqlite3.h>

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

bool TRHeldPlaceColumn(TRHeldPlaceRow& place, std::string_view column, sqlite3_value* value,
                       unsigned* seen) {
    struct Column {
        const char* name;
        std::optional<int64_t> TRHeldPlaceRow::*integer;
        std::optional<double> TRHeldPlaceRow::*number;
    };
    static constexpr std::array<Column, 9> kColumns = {{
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
    for (size_t i = 0; i < kColumns.size(); ++i) {
        const Column& known = kColumns[i];
        if (column.size() != std::strlen(known.name) ||
            sqlite3_strnicmp(column.data(), known.name, int(column.size())) != 0)
            continue;
        // A name twice: the reader would take the first.
        if (*seen & (1u << i))
            return false;
        *seen |= 1u << i;
        return known.integer ? TRHoldInteger(value, &(place.*known.integer))
                             : TRHoldNumber(value, &(place.*known.number));
    }
    return true;
}
