#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "model/item/TRMapControlPoint.h"
#include "platform/Value.h"
#include "platform/graphics/Bitmap.h"
#include "support/GeometryTestSupport.h"

namespace area_shape_test {

using tervio::test::bytesOfHex;
using tervio::test::hexOf;
using ErrorLog = tervio::test::ErrorLogCapture;

// The interaction-mode options of hit tests.
inline platform::Dictionary interactMode(uint8_t mode) {
    return platform::Dictionary{{"mapitem.interact.mode", platform::Value(mode)}};
}

// What one call of an edit completion reported.
struct EditReport {
    int calls = 0;
    TRControlPointArray added;
    TRControlPointArray changed;
    TRControlPointArray removed;
    TRMapRect rect = TRMapRectNull;

    TRControlEditCompletion completion() {
        return [this](const TRControlPointArray& a, const TRControlPointArray& c,
                      const TRControlPointArray& r, const TRMapRect& updateRect) {
            ++calls;
            added = a;
            changed = c;
            removed = r;
            rect = updateRect;
        };
    }
};

// Moves a handle as the on-map editor does before it reports the drag.
inline void drag(const std::shared_ptr<TRMapControlPoint>& handle, double latitude,
                 double longitude) {
    handle->setRecordCoordinateRecordType({latitude, longitude}, TRCoordinateTypeReal);
}

struct Pixel {
    int red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const Pixel&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(" << p.red << ", " << p.green << ", " << p.blue << ", " << p.alpha << ")";
}

// Straight RGBA pixels of a bitmap for probing.
class Pixels {
public:
    explicit Pixels(const platform::Bitmap& bitmap)
        : width_(bitmap.width()), rgba_(size_t(bitmap.width()) * bitmap.height() * 4) {
        bitmap.copyToRGBA(rgba_.data());
    }
    Pixel at(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgba_[(size_t(y) * width_ + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

private:
    uint32_t width_;
    std::vector<uint8_t> rgba_;
};

} // namespace area_shape_test

namespace area_shape_test {

// Sets the map's projection for a scope.
class ProjectionSwitch {
public:
    explicit ProjectionSwitch(TRMapProjectionID projection)
        : saved_(TRCurrentMapProjectionID.exchange(projection)) {}
    ~ProjectionSwitch() { TRCurrentMapProjectionID.store(saved_); }

private:
    TRMapProjectionID saved_;
};

} // namespace area_shape_test
