#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/data/KSDataExtension.h"
#include "foundation/log/KSFileLog.h"
#include "markup/encoding/MUByteView.h"

// The flat, owned array of a poly or bezier geometry: `capacity` slots of
// plain records, the first `count` in use. It grows in steps (doubling, at
// least 8, at most 1024 slots for single additions), never shrinks except
// to nothing, and never writes past its capacity.
template <class T> class MUPointBuffer {
public:
    static constexpr uint64_t kMinimumCapacity = 8;
    static constexpr uint64_t kMaximumStepCapacity = 1024;

    MUPointBuffer() = default;
    MUPointBuffer(const MUPointBuffer&) = delete;
    MUPointBuffer& operator=(const MUPointBuffer&) = delete;

    uint64_t count() const { return count_; }
    uint64_t capacity() const { return capacity_; }
    const T* items() const { return items_.get(); }
    T* items() { return items_.get(); }

    // 0 frees the array; a size above both the capacity and the count grows
    // it; anything else is refused with a message.
    bool setCapacity(uint64_t n) {
        if (n == 0) {
            items_.reset();
            count_ = capacity_ = 0;
            return true;
        }
        if (n > capacity_ && n > count_) {
            std::unique_ptr<T[]> grown(new (std::nothrow) T[n]);
            if (!grown)
                return false;
            if (count_ > 0)
                std::memcpy(grown.get(), items_.get(), size_t(count_) * sizeof(T));
            items_ = std::move(grown);
            capacity_ = n;
            return true;
        }
        KSLogError("Can not resize MUGeometry from %ld to %ld", int64_t(capacity_), int64_t(n));
        return false;
    }

    // The growth before a single addition; whether a free slot exists after.
    bool prepareForOneMore() {
        if (count_ + 1 >= capacity_) {
            uint64_t want =
                std::clamp<uint64_t>(capacity_ * 2, kMinimumCapacity, kMaximumStepCapacity);
            setCapacity(want);
        }
        return count_ < capacity_;
    }

    // Room for `total` records in all (at least 8), grown only when needed.
    bool ensureCapacity(uint64_t total) {
        if (total <= capacity_)
            return true;
        return setCapacity(std::max(total, kMinimumCapacity));
    }

    bool add(const T& item) {
        if (!prepareForOneMore())
            return false;
        items_[count_++] = item;
        return true;
    }

    // i <= count.
    bool insert(const T& item, uint64_t i) {
        if (!prepareForOneMore())
            return false;
        std::memmove(items_.get() + i + 1, items_.get() + i, size_t(count_ - i) * sizeof(T));
        items_[i] = item;
        ++count_;
        return true;
    }

    // i < count.
    void remove(uint64_t i) {
        std::memmove(items_.get() + i, items_.get() + i + 1, size_t(count_ - i - 1) * sizeof(T));
        --count_;
    }

    void removeAll() { count_ = 0; }

    // Room for n records (at least 8), all counted as in use; the caller
    // writes every one of them. Nil when the array cannot grow.
    T* resizeForOverwrite(uint64_t n) {
        if (!ensureCapacity(n))
            return nullptr;
        count_ = n;
        return items_.get();
    }

    bool append(const T* items, uint64_t n) {
        if (n > UINT64_MAX / sizeof(T) - count_ || !ensureCapacity(count_ + n))
            return false;
        std::memcpy(items_.get() + count_, items, size_t(n) * sizeof(T));
        count_ += n;
        return true;
    }

    bool assign(const T* items, uint64_t n) {
        if (!ensureCapacity(n))
            return false;
        std::memcpy(items_.get(), items, size_t(n) * sizeof(T));
        count_ = n;
        return true;
    }

    // No records (nil or 0) empties the array; false only when it cannot grow.
    bool replaceWith(const T* items, uint64_t n) {
        if (!items || n == 0) {
            removeAll();
            return true;
        }
        return assign(items, n);
    }

    // Whether i names a record (i < count), or with `atEnd` a place to
    // insert one (i <= count); else logs "<operation> <owner> with index out
    // of range i/count".
    bool hasIndex(uint64_t i, bool atEnd, const char* operation, const char* owner) const {
        if (atEnd ? i <= count_ : i < count_)
            return true;
        KSLogError("%s %s with index out of range %ld/%ld", operation, owner, int64_t(i),
                   int64_t(count_));
        return false;
    }

private:
    std::unique_ptr<T[]> items_;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
};

// Version 0 is no encoding of a point list; `kind` names the list in the message.
inline bool MUPointListVersionKnown(uint8_t version, const char* kind) {
    if (version != 0)
        return true;
    KSLogError("Unknown markup encode version for %s geometry %d", kind, int(version));
    return false;
}

// The encoded body of a point list is its count, then `recordSize` bytes a
// record. Sizes the buffer for exactly that many records and returns where
// they start in `bytes`; nil when the count is missing or does not match the
// bytes left. The count is checked before anything is reserved for it.
template <class T>
const uint8_t* MUPointBufferReadFrame(MUPointBuffer<T>& buffer, const uint8_t* bytes, size_t length,
                                      size_t recordSize) {
    std::optional<KSDataScanner> scanner = MUScannerOfBytes(bytes, length);
    int64_t n = 0;
    if (!scanner || !scanner->scanLBEncodedInt(&n) || n <= 0)
        return nullptr;
    uint64_t left = length - scanner->currentOffset();
    if (uint64_t(n) > left / recordSize || uint64_t(n) * recordSize != left) {
        KSLogError("can not decode polypoint markup geo with length (%ld)", int64_t(length));
        return nullptr;
    }
    if (!buffer.resizeForOverwrite(uint64_t(n)))
        return nullptr;
    return bytes + scanner->currentOffset();
}

// Appends the count and room for `recordSize` bytes a record; returns where
// the first record goes.
inline uint8_t* MUPointBufferAppendFrame(platform::Bytes& out, uint64_t count, size_t recordSize) {
    KSData::appendLBEncodedInt(out, int64_t(count));
    size_t at = out.size();
    out.resize(at + size_t(count) * recordSize);
    return out.data() + at;
}
