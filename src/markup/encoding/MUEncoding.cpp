/*
 * Turns annotations and geometries into records and back, a record being one type byte and the
 * object's body. Writing looks the object's class name up in a table to get the byte and lets the
 * object append its own body behind it. Reading goes the other way: a switch on the byte makes an
 * empty object, which then fills itself from the remaining bytes. A collection geometry calls the
 * geometry pair for its members, so those functions are entered again while an outer record is
 * being read or written.
 */
#include "markup/encoding/MUEncoding.h"

#include <cstring>

#include "foundation/log/KSFileLog.h"
#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/geometry/MUBezierGeometry.h"
#include "markup/geometry/MUCollectionGeometry.h"
#include "markup/geometry/MUPolyGeometry.h"

namespace {

// The index of a name is its type byte, so the order is part of the stored format: a new class
// goes at the end, and the cases of MUNewAnnotationOfEncodingType must keep the same numbers.
// "MUBox" stands at index 3, and case 3 makes an MUBox.
const char* const muEncodingAnnotationClasses[] = {
    nullptr,    "MUText",    "MUArrow",      "MUBox",        "MUPolyline",        "MUPolygon",
    "MUCircle", "MUEllipse", "MUBezierLine", "MUBezierArea", "MUBezierLineGroup",
};

// Tied in the same way to the cases of MUNewGeometryOfEncodingType.
const char* const muEncodingGeometryClasses[] = {
    nullptr,
    "MUPointGeometry",
    "MURectGeometry",
    "MUPolyGeometry",
    "MUBezierGeometry",
    "MUEllipseGeometry",
    "MUCollectionGeometry",
};

template <size_t N> uint8_t muEncodingTypeOfName(const char* const (&names)[N], const char* name) {
    // Slot 0 holds a null pointer, which strcmp must not be given; 0 is also the answer for a name
    // that is not listed.
    for (size_t i = 1; i < N; ++i)
        if (std::strcmp(names[i], name) == 0)
            return uint8_t(i);
    return 0;
}

} // namespace

uint8_t MUAnnotationEncodingType(const MUAnnotation& annotation) {
    return muEncodingTypeOfName(muEncodingAnnotationClasses, annotation.className());
}

uint8_t MUGeometryEncodingType(const MUGeometry& geometry) {
    return muEncodingTypeOfName(muEncodingGeometryClasses, geometry.className());
}

std::shared_ptr<MUAnnotation> MUNewAnnotationOfEncodingType(uint8_t type) {
    switch (type) {
    case 1:
        return std::make_shared<MUText>();
    case 2:
        return std::make_shared<MUArrow>();
    case 3:
        return std::make_shared<MUBox>();
    case 4:
        return std::make_shared<MUPolyline>();
    case 5:
        return std::make_shared<MUPolygon>();
    case 6:
        return std::make_shared<MUCircle>();
    case 7:
        return std::make_shared<MUEllipse>();
    case 8:
        return std::make_shared<MUBezierLine>();
    case 9:
        return std::make_shared<MUBezierArea>();
    case 10:
        return std::make_shared<MUBezierLineGroup>();
    default:
        return nullptr;
    }
}

std::shared_ptr<MUGeometry> MUNewGeometryOfEncodingType(uint8_t type) {
    switch (type) {
    case 1:
        return std::make_shared<MUPointGeometry>();
    case 2:
        return std::make_shared<MURectGeometry>();
    case 3:
        return std::make_shared<MUPolyGeometry>();
    case 4:
        return std::make_shared<MUBezierGeometry>();
    case 5:
        return std::make_shared<MUEllipseGeometry>();
    case 6:
        return std::make_shared<MUCollectionGeometry>();
    default:
        return nullptr;
    }
}

std::optional<platform::Bytes> MUEncodedDataOfAnnotation(const MUAnnotation* annotation,
                                                         uint8_t version) {
    if (!annotation)
        return std::nullopt;
    uint8_t type = MUAnnotationEncodingType(*annotation);
    // An unlisted class is logged but still gets a record, with type byte 0; the reader has no
    // case 0 and returns nil for it.
    if (type == 0)
        KSLogError("Markup annotation of type [%@] does not support encoding/saving.",
                   std::string(annotation->className()));
    platform::Bytes out{type};
    annotation->appendEncodedBodyOfVersion(out, version);
    return out;
}

std::optional<platform::Bytes> MUEncodedDataOfGeometry(const MUGeometry* geometry,
                                                       uint8_t version) {
    if (!geometry)
        return std::nullopt;
    uint8_t type = MUGeometryEncodingType(*geometry);
    if (type == 0)
        KSLogError("Markup geometry of type [%@] does not support encoding/saving.",
                   std::string(geometry->className()));
    platform::Bytes out{type};
    geometry->appendEncodedBodyOfVersion(out, version);
    return out;
}

std::shared_ptr<MUAnnotation> MUAnnotationFromEncodedBytes(const uint8_t* bytes, size_t length,
                                                           uint8_t version) {
    // A record is its type byte and a body of at least one byte.
    if (!bytes || length < 2)
        return nullptr;
    // Type 0 and types above 10 give nil without a log line, while a body that the object refuses
    // is logged below.
    std::shared_ptr<MUAnnotation> annotation = MUNewAnnotationOfEncodingType(bytes[0]);
    if (!annotation)
        return nullptr;
    if (!annotation->setWithEncodedBytesVersion(bytes + 1, length - 1, version)) {
        KSLogError("Could not decode markup geometry from invalid data");
        return nullptr;
    }
    return annotation;
}

std::shared_ptr<MUAnnotation>
MUAnnotationFromEncodedData(const std::optional<platform::Bytes>& data, uint8_t version) {
    return data ? MUAnnotationFromEncodedBytes(data->data(), data->size(), version) : nullptr;
}

std::shared_ptr<MUGeometry> MUGeometryFromEncodedBytes(const uint8_t* bytes, size_t length,
                                                       uint8_t version) {
    // A lone type byte is refused here, and the check also makes reading bytes[0] valid.
    if (!bytes || length < 2)
        return nullptr;
    std::shared_ptr<MUGeometry> geometry = MUNewGeometryOfEncodingType(bytes[0]);
    if (!geometry)
        return nullptr;
    // The object sees only its body: a point record has 9 bytes, so the point gets bytes + 1 and
    // length 8. The helper logs a refused body itself, which is why no log line stands here.
    return MUGeometry::initWithEncodedBytesVersion(std::move(geometry), bytes + 1, length - 1,
                                                   version);
}

std::shared_ptr<MUGeometry> MUGeometryFromEncodedData(const std::optional<platform::Bytes>& data,
                                                      uint8_t version) {
    return data ? MUGeometryFromEncodedBytes(data->data(), data->size(), version) : nullptr;
}
