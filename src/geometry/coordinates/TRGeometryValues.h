#pragma once

#include <memory>

#include "geometry/coordinates/TRCoordinateTypes.h"

// Immutable boxes that let the geometry records travel in collections (the
// import options keep a region and a coordinate this way). Nothing beyond
// the record: no equality or hashing other than identity.
template <typename Record, typename Tag> class TRBoxedGeometryValue {
public:
    explicit TRBoxedGeometryValue(const Record& data) : data_(data) {}
    static std::shared_ptr<const TRBoxedGeometryValue> valueWithData(const Record& data) {
        return std::make_shared<const TRBoxedGeometryValue>(data);
    }
    Record data() const { return data_; }

private:
    const Record data_;
};

struct TRCoordinateValueTag;
struct TRMapRectValueTag;
struct TRCoordinateRegionValueTag;
struct TRCoordinateRegionWithTypeValueTag;

using TRCoordinateValue = TRBoxedGeometryValue<TRLocationCoordinate, TRCoordinateValueTag>;
using TRMapRectValue = TRBoxedGeometryValue<TRMapRect, TRMapRectValueTag>;
using TRCoordinateRegionValue =
    TRBoxedGeometryValue<TRCoordinateRegion, TRCoordinateRegionValueTag>;
using TRCoordinateRegionWithTypeValue =
    TRBoxedGeometryValue<TRCoordinateRegionWithType, TRCoordinateRegionWithTypeValueTag>;
