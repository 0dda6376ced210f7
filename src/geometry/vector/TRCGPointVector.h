#pragma once

#include "foundation/data/KSDataVector.h"
#include "foundation/plane/KSGTypes.h"

// A growable contiguous array of plane points (x then y, 16 bytes each) that
// drawing code takes as one block. Not thread-safe: one thread at a time.
class TRCGPointVector : public KSTypedDataVector<KSGPoint> {
public:
    using KSTypedDataVector<KSGPoint>::KSTypedDataVector;
};

static_assert(sizeof(KSGPoint) == 16, "a point is two packed doubles");
