#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/log/KSFileLog.h"

// Growable contiguous arrays of plain values that can be handed to plain
// functions as one block: `datas()` holds `count()` elements, `length()`
// bytes. Not thread-safe: one thread at a time.
class KSDataVector {
public:
    KSDataVector() = default;
    // The base keeps no elements and ignores the capacity.
    explicit KSDataVector(uint64_t /*capacity*/) {}
    virtual ~KSDataVector() = default;

    virtual uint64_t count() const { return 0; }
    virtual uint64_t length() const { return length_; }
    virtual void removeAtIndex(uint64_t /*index*/) {}
    virtual void removeAll() {}

protected:
    uint64_t length_ = 0;
};

// The vector of one element type E, stored in native layout in insertion
// order. Growth takes the larger of twice the capacity and the room needed,
// so appends are amortised constant time; reserving never shrinks.
template <typename E> class KSTypedDataVector : public KSDataVector {
public:
    static constexpr uint64_t kDefaultCapacity = 128;

    KSTypedDataVector() : KSTypedDataVector(kDefaultCapacity) {}
    // Room for `capacity` elements; the count stays 0.
    explicit KSTypedDataVector(uint64_t capacity) : KSDataVector(capacity) {
        m_array.reserve(size_t(capacity));
    }
    // A copy of `count` elements.
    KSTypedDataVector(const E* datas, uint64_t count) : KSTypedDataVector(count) {
        addDatasCount(datas, count);
    }
    // `count` copies of the value.
    KSTypedDataVector(const E& value, uint64_t count) : KSTypedDataVector(count) {
        addCount(value, count);
    }

    uint64_t count() const override { return m_array.size(); }
    uint64_t length() const override { return count() * sizeof(E); }
    uint64_t capacity() const { return m_array.capacity(); }
    // The first element (null before any room was reserved); valid until the
    // next change of the vector.
    E* datas() { return m_array.data(); }
    const E* datas() const { return m_array.data(); }

    void add(E value) {
        reserveFor(1);
        m_array.push_back(value);
    }

    void addDatasCount(const E* datas, uint64_t count) {
        if (!datas || count == 0)
            return;
        // The source may lie inside this vector, which growing would move.
        if (datas >= m_array.data() && datas < m_array.data() + m_array.size()) {
            std::vector<E> copy(datas, datas + count);
            addDatasCount(copy.data(), count);
            return;
        }
        reserveFor(count);
        m_array.insert(m_array.end(), datas, datas + count);
    }

    void addCount(E value, uint64_t count) {
        reserveFor(count);
        m_array.insert(m_array.end(), size_t(count), value);
    }

    // Inserts before the element at `index`; index = count() appends. An
    // index past the end is logged and changes nothing.
    void insertAtIndex(E value, uint64_t index) {
        if (!KSExpect(index <= m_array.size()))
            return;
        reserveFor(1);
        m_array.insert(m_array.begin() + long(index), value);
    }

    // An index outside the vector is logged and changes nothing.
    void removeAtIndex(uint64_t index) override {
        if (!KSExpect(index < m_array.size()))
            return;
        m_array.erase(m_array.begin() + long(index));
    }

    // Keeps the capacity.
    void removeAll() override { m_array.clear(); }

private:
    void reserveFor(uint64_t more) {
        uint64_t needed = m_array.size() + more;
        if (needed > m_array.capacity())
            m_array.reserve(size_t(std::max<uint64_t>(2 * m_array.capacity(), needed)));
    }

    std::vector<E> m_array;
};

class KSDoubleVector : public KSTypedDataVector<double> {
public:
    using KSTypedDataVector<double>::KSTypedDataVector;
};

class KSFloatVector : public KSTypedDataVector<float> {
public:
    using KSTypedDataVector<float>::KSTypedDataVector;
};
