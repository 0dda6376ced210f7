#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/Value.h"

class MUAnnotation;
class MUGeometry;

// The records of the markup data: a type byte chosen by the exact class,
// followed directly by the object's body.
//
// Annotation types: 1 MUText, 2 MUArrow, 3 MUBox, 4 MUPolyline, 5 MUPolygon,
// 6 MUCircle, 7 MUEllipse, 8 MUBezierLine, 9 MUBezierArea,
// 10 MUBezierLineGroup; 0 for any other class (never read back).
// Geometry types: 1 point, 2 rect, 3 poly, 4 bezier, 5 ellipse,
// 6 collection; 0 for any other class.

// Nil for a nil annotation.
std::optional<platform::Bytes> MUEncodedDataOfAnnotation(const MUAnnotation* annotation,
                                                         uint8_t version);
std::shared_ptr<MUAnnotation>
MUAnnotationFromEncodedData(const std::optional<platform::Bytes>& data, uint8_t version);
// Nil for a nil geometry.
std::optional<platform::Bytes> MUEncodedDataOfGeometry(const MUGeometry* geometry, uint8_t version);
std::shared_ptr<MUGeometry> MUGeometryFromEncodedData(const std::optional<platform::Bytes>& data,
                                                      uint8_t version);

// The same for records given as bytes that stay the caller's.
std::shared_ptr<MUAnnotation> MUAnnotationFromEncodedBytes(const uint8_t* bytes, size_t length,
                                                           uint8_t version);
std::shared_ptr<MUGeometry> MUGeometryFromEncodedBytes(const uint8_t* bytes, size_t length,
                                                       uint8_t version);

// The type byte of the annotation's or geometry's exact class (0 for none).
uint8_t MUAnnotationEncodingType(const MUAnnotation& annotation);
uint8_t MUGeometryEncodingType(const MUGeometry& geometry);
// A new, empty object of the class of a type byte; nil for other types.
std::shared_ptr<MUAnnotation> MUNewAnnotationOfEncodingType(uint8_t type);
std::shared_ptr<MUGeometry> MUNewGeometryOfEncodingType(uint8_t type);
