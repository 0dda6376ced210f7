#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/Value.h"

class MUAnnotation;

// The markup editor screen. For now it holds only the two operations on a
// whole drawing, the markup data kept in the image rows of the store.
class TRMarkUpViewController {
public:
    // Version 1, the count as an LB integer, then each annotation record as
    // LB data; nil for no annotations.
    static std::optional<platform::Bytes>
    encodedDataOfAnnotations(const std::vector<std::shared_ptr<MUAnnotation>>* annotations);
    // The annotations of markup data; nil for nil or empty data and for data
    // refused as a whole (version 0, a count below 1). Records that do not
    // decode are skipped; a record that cannot be read ends the list.
    static std::optional<std::vector<std::shared_ptr<MUAnnotation>>>
    annotationsFromEncodedData(const std::optional<platform::Bytes>& data);
};
