#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "foundation/collections/KSCollectionTraits.h"

namespace ks_detail {

// A forward iterator over a vector that raises the mutation-during-
// enumeration error instead of reading a collection that changed under it:
// it remembers the owner's mutation counter at its creation and checks it
// before every access.
template <typename Element> class CheckedIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Element;
    using difference_type = std::ptrdiff_t;
    using pointer = const Element*;
    using reference = const Element&;

    CheckedIterator() = default;
    CheckedIterator(const std::vector<Element>* items, size_t index, const uint64_t* mutations,
                    const char* ownerName, const void* owner)
        : items_(items), index_(index), mutations_(mutations),
          expected_(mutations ? *mutations : 0), ownerName_(ownerName), owner_(owner) {}

    reference operator*() const {
        check();
        return (*items_)[index_];
    }
    pointer operator->() const { return &**this; }
    CheckedIterator& operator++() {
        check();
        ++index_;
        return *this;
    }
    CheckedIterator operator++(int) {
        CheckedIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CheckedIterator& o) const { return index_ == o.index_; }

private:
    void check() const {
        if (mutations_ && *mutations_ != expected_)
            raiseMutatedWhileEnumerated(ownerName_, owner_);
    }

    const std::vector<Element>* items_ = nullptr;
    size_t index_ = 0;
    const uint64_t* mutations_ = nullptr;
    uint64_t expected_ = 0;
    const char* ownerName_ = "";
    const void* owner_ = nullptr;
};

// A stable merge sort that stays in bounds whatever the comparator answers
// (the library's comparators need not be consistent orders).
template <typename Element, typename Less>
void robustStableSort(std::vector<Element>& items, Less less) {
    size_t n = items.size();
    if (n < 2)
        return;
    std::vector<Element> buffer(items);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            size_t mid = std::min(lo + width, n);
            size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo;
            size_t j = mid;
            size_t k = lo;
            while (i < mid && j < hi) {
                if (less(items[j], items[i]))
                    buffer[k++] = items[j++];
                else
                    buffer[k++] = items[i++];
            }
            while (i < mid)
                buffer[k++] = items[i++];
            while (j < hi)
                buffer[k++] = items[j++];
        }
        items.swap(buffer);
    }
}

} // namespace ks_detail
