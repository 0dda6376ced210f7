#pragma once

#include <cstdint>

namespace platform {

// A row of a table: its section and its row inside the section.
struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;

    static IndexPath indexPathForRowInSection(int64_t row, int64_t section) {
        return IndexPath{section, row};
    }
    auto operator<=>(const IndexPath&) const = default;
};

} // namespace platform
