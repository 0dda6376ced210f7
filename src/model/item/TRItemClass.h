#pragma once

#include <memory>

class TRItem;

// The class object of an item class: what the type registry and the row
// reader need of a class without an instance (its name, its superclass and
// how to make an empty instance). Every item class has exactly one, answered
// by its static classObject() and, for an instance, by itemClass().
struct TRItemClass {
    const char* name = "";
    const TRItemClass* superclass = nullptr;
    // A new empty instance; null for abstract classes.
    std::shared_ptr<TRItem> (*make)() = nullptr;

    // The class itself or one of its superclasses.
    bool isSubclassOfClass(const TRItemClass& other) const {
        for (const TRItemClass* c = this; c; c = c->superclass) {
            if (c == &other)
                return true;
        }
        return false;
    }
};

// The factory of a concrete class, for the descriptors.
template <typename T> std::shared_ptr<TRItem> TRItemClassMake() {
    return std::make_shared<T>();
}
