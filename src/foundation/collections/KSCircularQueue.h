#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "foundation/collections/KSCollectionTraits.h"
#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSException.h"
#include "foundation/runtime/KSMemory.h"

inline constexpr const char* KSCircularQueueFullFillException = "KSCircularQueueFullFillException";

// What a full queue does with a new object.
enum KSCircularQueueMemoryMode : int32_t {
    // Replaces the object at the far end.
    KSCircularQueueMemoryModeOverwrite = 0,
    // Raises "KSCircularQueueFullFillException".
    KSCircularQueueMemoryModeException = 1,
    // Doubles the capacity.
    KSCircularQueueMemoryModeExpand = 2,
    // Doubles the capacity up to the maximum, then overwrites.
    KSCircularQueueMemoryModeExpandToMax = 3,
};

namespace ks_detail {
[[noreturn]] void raiseCircularQueueFull();
void logCircularQueueAllocationFailed(uint64_t from, uint64_t to);
} // namespace ks_detail

// A double-ended ring buffer of objects with positional access: a fixed-size
// history or a cheap deque. Position i (0 = first, the oldest) lives in slot
// (firstIndex + i) mod capacity. Nil objects are refused. Adding or removing
// while iterating raises the mutation-during-enumeration error. Not
// thread-safe: each queue belongs to one thread.
template <typename T> class KSCircularQueue {
public:
    using Object = KSNullable<T>;

    // Capacity 8, mode 0.
    KSCircularQueue() : KSCircularQueue(8, KSCircularQueueMemoryModeOverwrite) {}
    // A capacity of 0 means 8; the maximum for mode 3 is the same capacity.
    KSCircularQueue(uint64_t capacity, int32_t memoryMode) : memoryMode_(memoryMode) {
        if (capacity == 0)
            capacity = 8;
        maxCapacity_ = capacity;
        setCapacity(capacity);
    }
    // Mode 3: starts at the minimum (0 means 8) and grows up to the maximum.
    static std::shared_ptr<KSCircularQueue> initWithMinCapacityMaxCapacity(uint64_t minCapacity,
                                                                           uint64_t maxCapacity) {
        auto q =
            std::make_shared<KSCircularQueue>(minCapacity, KSCircularQueueMemoryModeExpandToMax);
        q->maxCapacity_ = maxCapacity;
        return q;
    }
    static std::shared_ptr<KSCircularQueue> queueWithCapacity(uint64_t capacity) {
        return std::make_shared<KSCircularQueue>(capacity, KSCircularQueueMemoryModeOverwrite);
    }

    KSCircularQueue(const KSCircularQueue&) = delete;
    KSCircularQueue& operator=(const KSCircularQueue&) = delete;
    ~KSCircularQueue() { freeBuffer(data_, capacity_); }

    uint64_t count() const { return count_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t maxCapacity() const { return maxCapacity_; }
    uint64_t firstIndex() const { return firstIndex_; }
    int32_t memoryMode() const { return memoryMode_; }

    // Only grows: a value not above the capacity does nothing. A wrapped
    // range is unrolled to the start of the new buffer (first index 0).
    void setCapacity(uint64_t capacity) {
        if (capacity <= capacity_)
            return;
        Object* fresh = allocateBuffer(capacity);
        if (!fresh)
            return;
        if (data_ && count_ > 0 && firstIndex_ + count_ > capacity_) {
            uint64_t k = 0;
            for (uint64_t s = firstIndex_; s < capacity_; ++s)
                fresh[k++] = std::move(data_[s]);
            for (uint64_t s = 0; k < count_; ++s)
                fresh[k++] = std::move(data_[s]);
            firstIndex_ = 0;
        } else {
            for (uint64_t s = 0; s < capacity_; ++s)
                fresh[s] = std::move(data_[s]);
        }
        freeBuffer(data_, capacity_);
        data_ = fresh;
        capacity_ = capacity;
    }

    // Adds at the back; true when stored, false for nil. On a full queue the
    // memory mode decides (mode 0 drops the oldest object).
    bool queue(Object object) {
        if (KSIsNil(object))
            return false;
        ++mutationFlag_;
        if (count_ < capacity_) {
            data_[slotOf(count_)] = std::move(object);
            ++count_;
            return true;
        }
        switch (memoryMode_) {
        case KSCircularQueueMemoryModeException:
            ks_detail::raiseCircularQueueFull();
        case KSCircularQueueMemoryModeExpand:
            setCapacity(count_ == 0 ? 2 : count_ * 2);
            // A buffer that could not grow stores nothing.
            return count_ < capacity_ && queue(std::move(object));
        case KSCircularQueueMemoryModeExpandToMax:
            if (count_ < maxCapacity_) {
                setCapacity(std::min(count_ * 2, maxCapacity_));
                return count_ < capacity_ && queue(std::move(object));
            }
            break;
        default:
            break;
        }
        // Overwrite: the oldest object goes, the new one becomes the last.
        data_[firstIndex_] = std::move(object);
        firstIndex_ = (firstIndex_ + 1) % capacity_;
        return true;
    }

    // Adds in front of the first object; true when stored, false for nil. On
    // a full queue mode 0 drops the newest object.
    bool backQueue(Object object) {
        if (KSIsNil(object))
            return false;
        ++mutationFlag_;
        uint64_t slot = (firstIndex_ + capacity_ - 1) % capacity_;
        if (count_ < capacity_) {
            data_[slot] = std::move(object);
            ++count_;
            firstIndex_ = slot;
            return true;
        }
        switch (memoryMode_) {
        case KSCircularQueueMemoryModeException:
            ks_detail::raiseCircularQueueFull();
        case KSCircularQueueMemoryModeExpand:
            setCapacity(capacity_ * 2);
            return count_ < capacity_ && backQueue(std::move(object));
        case KSCircularQueueMemoryModeExpandToMax:
            if (capacity_ < maxCapacity_) {
                setCapacity(std::min(capacity_ * 2, maxCapacity_));
                return count_ < capacity_ && backQueue(std::move(object));
            }
            break;
        default:
            break;
        }
        data_[slot] = std::move(object);
        firstIndex_ = slot;
        return true;
    }

    // queue() for each object of the collection, in its order.
    template <typename Collection> void addObjectsFromQueue(const Collection& objects) {
        for (const auto& o : objects)
            queue(o);
    }

    // Position 0 ... count; served from the nearer end, whose full-queue rule
    // applies. Nil or a position above the count does nothing.
    void insertObjectAtIndex(Object object, uint64_t index) {
        if (KSIsNil(object) || index > count_)
            return;
        if (index < count_ / 2) {
            if (backQueue(std::move(object)))
                moveObjectFromIndexToIndex(0, index);
        } else {
            if (queue(std::move(object)))
                moveObjectFromIndexToIndex(count_ - 1, index);
        }
    }

    // The first (last) object, removed; nil on an empty queue.
    Object dequeue() {
        ++mutationFlag_;
        if (count_ == 0)
            return Object();
        Object out = std::move(data_[firstIndex_]);
        data_[firstIndex_] = Object();
        firstIndex_ = (firstIndex_ + 1) % capacity_;
        afterRemoval();
        return out;
    }
    Object backDequeue() {
        ++mutationFlag_;
        if (count_ == 0)
            return Object();
        uint64_t slot = slotOf(count_ - 1);
        Object out = std::move(data_[slot]);
        data_[slot] = Object();
        afterRemoval();
        return out;
    }
    void removeFirstObject() { dequeue(); }
    void removeLastObject() { backDequeue(); }

    // Removes through the nearer end; a position at or beyond the count does
    // nothing.
    void removeObjectAtIndex(uint64_t index) {
        if (index >= count_)
            return;
        ++mutationFlag_;
        if (index < count_ / 2) {
            moveObjectFromIndexToIndex(index, 0);
            removeFirstObject();
        } else {
            moveObjectFromIndexToIndex(index, count_ - 1);
            removeLastObject();
        }
    }
    // Buffer and capacity stay.
    void removeAllObjects() {
        ++mutationFlag_;
        for (uint64_t i = 0; i < count_; ++i)
            data_[slotOf(i)] = Object();
        firstIndex_ = 0;
        count_ = 0;
    }

    Object firstObject() const { return count_ ? data_[firstIndex_] : Object(); }
    Object lastObject() const { return count_ ? data_[slotOf(count_ - 1)] : Object(); }
    // Nil for a position at or beyond the count.
    Object objectAtIndex(uint64_t index) const {
        return index < count_ ? data_[slotOf(index)] : Object();
    }
    // Nil or a position at or beyond the count does nothing.
    void setObjectAtIndex(Object object, uint64_t index) {
        if (KSIsNil(object) || index >= count_)
            return;
        data_[slotOf(index)] = std::move(object);
    }
    void exchangeObjectAtWithObjectAtIndex(uint64_t a, uint64_t b) {
        if (a >= count_ || b >= count_)
            return;
        std::swap(data_[slotOf(a)], data_[slotOf(b)]);
    }
    // Lifts the object out, shifts those between one step toward the gap and
    // puts it at the second position.
    void moveObjectFromIndexToIndex(uint64_t from, uint64_t to) {
        if (from == to || from >= count_ || to >= count_)
            return;
        ++mutationFlag_;
        Object lifted = std::move(data_[slotOf(from)]);
        if (from < to) {
            for (uint64_t i = from; i < to; ++i)
                data_[slotOf(i)] = std::move(data_[slotOf(i + 1)]);
        } else {
            for (uint64_t i = from; i > to; --i)
                data_[slotOf(i)] = std::move(data_[slotOf(i - 1)]);
        }
        data_[slotOf(to)] = std::move(lifted);
    }

    // "KSCircularQueue 0x%p [count/capacity]{", one line per object, "}".
    std::string description() const {
        std::string out = header();
        for (uint64_t i = 0; i < count_; ++i)
            out += KSFormat("  %@,\n", KSObjectDescription(data_[slotOf(i)]));
        return out + "}";
    }
    // One line per buffer slot, with the logical position it stands for.
    std::string debugDescription() const {
        std::string out = header();
        for (uint64_t s = 0; s < capacity_; ++s) {
            if (s == firstIndex_)
                out += KSFormat("* [%lu]%@,\n", uint64_t(0), KSObjectDescription(data_[s]));
            else
                out += KSFormat("  [%lu]%@,\n", (s + capacity_ - firstIndex_) % capacity_,
                                KSObjectDescription(data_[s]));
        }
        return out + "}";
    }

    // Iteration from the first object to the last.
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        iterator() = default;
        iterator(const KSCircularQueue* q, uint64_t position)
            : q_(q), position_(position), expected_(q->mutationFlag_) {}
        reference operator*() const {
            check();
            return ks_detail::unwrapNullable<T>(q_->data_[q_->slotOf(position_)]);
        }
        pointer operator->() const { return &**this; }
        iterator& operator++() {
            check();
            ++position_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return position_ == o.position_; }

    private:
        void check() const {
            if (q_->mutationFlag_ != expected_)
                ks_detail::raiseMutatedWhileEnumerated("KSCircularQueue", q_);
        }
        const KSCircularQueue* q_ = nullptr;
        uint64_t position_ = 0;
        uint64_t expected_ = 0;
    };
    using const_iterator = iterator;
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, count_); }

private:
    uint64_t slotOf(uint64_t position) const { return (firstIndex_ + position) % capacity_; }

    void afterRemoval() {
        --count_;
        if (count_ == 0)
            firstIndex_ = 0;
    }

    std::string header() const {
        return KSFormat("KSCircularQueue 0x%p [%lu/%lu]{\n", static_cast<const void*>(this), count_,
                        capacity_);
    }

    // Null (with the error logged) when the size cannot be represented.
    Object* allocateBuffer(uint64_t capacity) {
        if (capacity > SIZE_MAX / sizeof(Object)) {
            ks_detail::logCircularQueueAllocationFailed(capacity_, capacity);
            return nullptr;
        }
        auto* fresh = static_cast<Object*>(KSMemoryAlloc(size_t(capacity) * sizeof(Object)));
        if (!fresh) {
            ks_detail::logCircularQueueAllocationFailed(capacity_, capacity);
            return nullptr;
        }
        for (uint64_t s = 0; s < capacity; ++s)
            new (&fresh[s]) Object();
        return fresh;
    }
    static void freeBuffer(Object* buffer, uint64_t capacity) {
        if (!buffer)
            return;
        for (uint64_t s = 0; s < capacity; ++s)
            buffer[s].~Object();
        KSMemoryFree(buffer);
    }

    uint64_t firstIndex_ = 0;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
    uint64_t maxCapacity_ = 0;
    Object* data_ = nullptr;
    int32_t memoryMode_ = KSCircularQueueMemoryModeOverwrite;
    uint64_t mutationFlag_ = 0;
};
