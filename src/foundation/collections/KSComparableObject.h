#pragma once

#include "platform/Value.h"

// An object that stands in comparisons for something else: a model object
// is matched by its id rather than by object equality. Items answer their
// item id, property definitions their property id, property relations the
// id of their property, each as an unsigned number.
class KSComparableObject {
public:
    virtual ~KSComparableObject() = default;
    // Compared by equality; never nil for the model objects.
    virtual platform::Value comparableReplacement() const = 0;
};
