#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class KSError;

// Keeps objects alive past an inner scope: a long loop makes the keeper
// outside and puts into it what must outlive one step.
class KSPoolKeeper {
public:
    static std::shared_ptr<KSPoolKeeper> keeper();
    static std::shared_ptr<KSPoolKeeper> keeperWithCapacity(uint64_t capacity);
    explicit KSPoolKeeper(uint64_t capacity = 1);

    // Keeps a non-null object and answers it.
    template <typename T> std::shared_ptr<T> keep(std::shared_ptr<T> object) {
        if (object)
            array_.push_back(object);
        return object;
    }
    // Keeps the object a non-null pointer points at (nothing for a null
    // object) and answers the pointer, so a call can be wrapped around an
    // out-argument.
    template <typename T> std::shared_ptr<T>* keepPointer(std::shared_ptr<T>* pointer) {
        if (pointer && *pointer)
            array_.push_back(*pointer);
        return pointer;
    }
    // An error is a value that its caller owns: there is nothing to keep.
    KSError* keepPointer(KSError* error) { return error; }

    const std::vector<std::shared_ptr<const void>>& array() const { return array_; }
    void clear() { array_.clear(); }

private:
    std::vector<std::shared_ptr<const void>> array_;
};

// An object that tells when it may be let go.
class KSAsynchronousReleaseObject {
public:
    virtual ~KSAsynchronousReleaseObject() = default;
    virtual bool canRelease() = 0;
};

// A pair held by the release pool until its main object can be released.
class KSAsynchronousPoolItem {
public:
    KSAsynchronousPoolItem(std::shared_ptr<KSAsynchronousReleaseObject> mainObject,
                           std::shared_ptr<void> subObject)
        : mainObj_(std::move(mainObject)), subObj_(std::move(subObject)) {}

    const std::shared_ptr<KSAsynchronousReleaseObject>& mainObj() const { return mainObj_; }
    void setMainObj(std::shared_ptr<KSAsynchronousReleaseObject> object) {
        mainObj_ = std::move(object);
    }
    const std::shared_ptr<void>& subObj() const { return subObj_; }
    void setSubObj(std::shared_ptr<void> object) { subObj_ = std::move(object); }

private:
    std::shared_ptr<KSAsynchronousReleaseObject> mainObj_;
    std::shared_ptr<void> subObj_;
};

// Defers the release of pairs of objects until the first object of a pair
// says it can go. One process-wide list; canRelease must not call back into
// the pool.
class KSAsynchronousReleasePool {
public:
    // Nothing when the main object is null or can already be released.
    // Otherwise the pair takes the place of the first item whose main object
    // is null or can be released, or is appended.
    static void addObjectWithObject(std::shared_ptr<KSAsynchronousReleaseObject> mainObject,
                                    std::shared_ptr<void> subObject);
    // Drops every item whose main object can be released (items with a null
    // main object stay).
    static void checkRelease();
    static void drain();
};
