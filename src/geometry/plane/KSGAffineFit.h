#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/collections/KSOrderedDictionary.h"
#include "foundation/plane/KSGTypes.h"

// The affine transform that places a calibrated image: it maps picked
// source points (pixels) onto their target points.

// A control-point pair: the source point first, the target point second.
using KSGPointPair = std::pair<KSGPoint, KSGPoint>;

// One pair: the translation. Two pairs: the similarity (rotation, uniform
// scale, translation) through both. Three pairs: the affine transform
// through all three. Any other count, three source points on one line, or
// two pairs sharing their source point: the identity.
KSGAffineTransform2D KSGAffineTransform2DFromPointPairs(const std::vector<KSGPointPair>& pairs);

// The same for the pairs as the calibration screens keep them: the source
// point boxed as the key, the target point boxed as the value. A pair or a
// point that is missing leaves nothing to fit: the identity.
using KSGPointValuePair =
    KSPair<std::shared_ptr<const KSGPointValue>, std::shared_ptr<const KSGPointValue>>;
KSGAffineTransform2D
KSGAffineTransform2DFromPointPairs(const std::vector<std::shared_ptr<KSGPointValuePair>>& pairs);

// Inverts an n x n matrix of doubles in place (column-major) by LU
// factorisation with partial pivoting. Answers 0 on success, i > 0 when
// the i-th pivot (1-based) is zero and the matrix has no inverse (the
// matrix is then left partly factorised), -1 for a bad argument.
int64_t KSGMatrixInvert(int64_t n, double* matrix);
