#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Value.h"

class TRItem;

// Orders items by a list of keys tried in turn. An item without a key comes
// after one with it, two without go on to the next key; two texts compare in
// the file browser's order, two numbers by value, anything else counts as a
// tie. Descending negates every non-zero result.
class TRKeyedComparator {
public:
    using KeyGetter = std::function<std::optional<platform::Value>(const TRItem& item)>;

    explicit TRKeyedComparator(std::vector<KeyGetter> keys, bool descending = false)
        : keys_(std::move(keys)), descending_(descending) {}

    // -1, 0 or 1. A null item has no keys.
    int64_t compare(const TRItem* a, const TRItem* b) const;
    static int64_t compareKeys(const std::optional<platform::Value>& a,
                               const std::optional<platform::Value>& b);

private:
    std::vector<KeyGetter> keys_;
    bool descending_ = false;
};
