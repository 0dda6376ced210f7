#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Compares every object of a fixed group with every later object, and lets
// the comparison drop objects from the group as it goes, so that dropped
// objects take part in no further comparison: for instance, keeping one
// object per value. The group keeps its own references to the objects.
template <typename T> class KSFullCompareArray {
public:
    using TargetInitBlock = std::function<void(const T& target)>;
    using TargetCompareBlock =
        std::function<void(const T& target, const T& other, bool* stop, bool* remove)>;
    using TargetCompareEndBlock = std::function<void(const T& target)>;

    // Nil for fewer than 2 objects.
    static std::shared_ptr<KSFullCompareArray> initWithArray(const std::vector<T>& array) {
        if (array.size() < 2)
            return nullptr;
        return std::shared_ptr<KSFullCompareArray>(new KSFullCompareArray(array));
    }
    // The set's objects in its order; nil for fewer than 2.
    template <typename Set> static std::shared_ptr<KSFullCompareArray> initWithSet(const Set& set) {
        return initWithArray(std::vector<T>(set.begin(), set.end()));
    }

    uint64_t count() const { return objects_.size(); }
    uint64_t validCount() const { return validCount_; }

    // For each target position while targets remain: the init block, the
    // compare block with every later remaining object (remove drops that
    // object, whose place the last remaining object takes and which is
    // compared next; stop ends this target's comparisons), the end block.
    // Every run starts from the whole group: dropped objects wait at the end.
    void startCompareWithTargetInitBlockTargetCompareBlockTargetCompareEndBlock(
        const TargetInitBlock& targetInit, const TargetCompareBlock& targetCompare,
        const TargetCompareEndBlock& targetCompareEnd) {
        validCount_ = objects_.size();
        for (uint64_t i = 0; i < validCount_; ++i) {
            if (targetInit)
                targetInit(objects_[i]);
            for (uint64_t j = i + 1; j < validCount_;) {
                bool stop = false;
                bool remove = false;
                if (targetCompare)
                    targetCompare(objects_[i], objects_[j], &stop, &remove);
                if (remove) {
                    --validCount_;
                    if (j < validCount_)
                        std::swap(objects_[j], objects_[validCount_]);
                } else {
                    ++j;
                }
                if (stop)
                    break;
            }
            if (targetCompareEnd)
                targetCompareEnd(objects_[i]);
        }
    }

private:
    explicit KSFullCompareArray(const std::vector<T>& objects)
        : objects_(objects), validCount_(objects.size()) {}

    std::vector<T> objects_;
    uint64_t validCount_;
};
