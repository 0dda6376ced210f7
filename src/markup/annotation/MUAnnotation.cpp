/*
 * Implements the shared base of the drawing items: set-up and copying, the link to a container,
 * editing moves and the binary record. The geometry holds the shape, while the editing handles are
 * a parallel list that prepareForEditing creates and clearEditing drops, so the offset, transform
 * and bounding-rect edits must change both. Set-up and decoding reach the subclass through virtual
 * calls for its rect geometry and its geometry check.
 */
#include "markup/annotation/MUAnnotation.h"

#include <cmath>

#include "foundation/data/KSDataExtension.h"
#include "foundation/data/KSDataScanner.h"
#include "foundation/log/KSFileLog.h"
#include "markup/encoding/MUByteView.h"
#include "markup/encoding/MUEncoding.h"
#include "platform/Format.h"

std::string MUControlUnit::debugDescription() const {
    return KSFormat("type:%d, num: %lu, point: (%.1f, %.1f)", int(type_), number_, point_.x,
                    point_.y);
}

MUAnnotation::~MUAnnotation() {
    if (container_) {
        // The link is cleared before the container is told, so a container that answers with
        // setContainer(nullptr) returns at once instead of being asked to remove twice. The
        // subclass part is already destroyed here, so the pointer serves as an address and not for
        // calling the subclass's methods.
        MUContainer* c = container_;
        container_ = nullptr;
        c->removeAnnotation(this);
    }
}

// Runs after construction because generateGeometryForRect is virtual: called from the base
// constructor it would reach the base version, which returns none.
bool MUAnnotation::setUpWithRectStyle(const KSGRect& rect, const MUAnnotationStyle* style) {
    style_ = MUAnnotationStyle::initWithStyle(style);
    geometry_ = generateGeometryForRect(rect);
    if (!geometry_) {
        KSLogError("Can not init geometry!");
        return false;
    }
    return true;
}

std::shared_ptr<MUAnnotation> MUAnnotation::initWithAnnotation(const MUAnnotation& other) {
    std::shared_ptr<MUAnnotation> copy = other.newAnnotationOfSameClass();
    if (!copy)
        return nullptr;
    copy->rotateAngle_ = other.rotateAngle_;
    if (other.geometry_) {
        copy->geometry_ = MUGeometry::initWithGeometry(*other.geometry_);
        if (!copy->geometry_) {
            KSLogError("Can not copy geometry from %@", std::string(other.geometry_->className()));
            return nullptr;
        }
    }
    if (other.style_)
        copy->style_ = MUAnnotationStyle::initWithStyle(other.style_.get());
    return copy;
}

bool MUAnnotation::acceptsGeometry(const MUGeometry& geometry) const {
    return geometry.hasFiniteValues();
}

// The new link is stored before either container is called, so a callback that sets the same
// container again ends at the first check.
void MUAnnotation::setContainer(MUContainer* container) {
    if (container == container_)
        return;
    MUContainer* old = container_;
    container_ = container;
    if (old)
        old->removeAnnotation(this);
    if (container)
        container->addAnnotation(this);
}

bool MUAnnotation::isSelected() const {
    return container_ && container_->selectedAnnotation() == this;
}

// Passing the style already held keeps it without a copy; null clears it.
void MUAnnotation::setStyleAsCopyOf(const std::shared_ptr<MUAnnotationStyle>& style) {
    if (style == style_ && style)
        return;
    style_ = style ? MUAnnotationStyle::initWithStyle(style.get()) : nullptr;
}

KSGRect MUAnnotation::geometryBounds() const {
    return geometry_ ? geometry_->boundingRect() : KSGRectNull;
}

void MUAnnotation::invalidateBoundingRect() {
    if (geometry_)
        geometry_->invalidateBoundingRect();
}

// The list's presence marks that handles are in use, even when it is empty; the edit methods skip
// the handles while it is absent.
MUControlUnitList& MUAnnotation::mutableUnits() {
    if (!editingUnits_) {
        editingUnits_.emplace();
        editingUnits_->reserve(8);
    }
    return *editingUnits_;
}

void MUAnnotation::prepareForEditing() {
    mutableUnits();
}

void MUAnnotation::editWithOffset(double dx, double dy) {
    if (geometry_)
        geometry_->offset(dx, dy);
    if (editingUnits_)
        for (auto& unit : *editingUnits_)
            unit->offset(dx, dy);
}

void MUAnnotation::editWithTransform(const KSGAffineTransform2D& transform) {
    if (geometry_)
        geometry_->applyTransform(transform);
    if (editingUnits_)
        for (auto& unit : *editingUnits_)
            unit->applyTransform(transform);
}

void MUAnnotation::editWithBoundingRect(const KSGRect& r) {
    if (!geometry_)
        return;
    if (editingUnits_) {
        // The old bounds must be read before scaleToFit changes them. Handles are scaled about the
        // old centre: with bounds (0, 0, 10, 20) and a new size of 20 by 10, the centre is (5,
        // 10), sx is 2 and sy is 0.5, so a handle at (10, 20) goes to (15, 15). A side of zero
        // length gives factor 0 instead of a division by zero.
        KSGRect b = geometry_->boundingRect();
        KSGPoint c{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
        double sx = b.size.width > 0 ? r.size.width / b.size.width : 0;
        double sy = b.size.height > 0 ? r.size.height / b.size.height : 0;
        for (auto& unit : *editingUnits_) {
            KSGPoint p = unit->point();
            unit->setPoint(KSGPoint{c.x + (p.x - c.x) * sx, c.y + (p.y - c.y) * sy});
        }
    }
    geometry_->scaleToFit(r);
}

void MUAnnotation::clearEditing() {
    editingUnits_.reset();
    needUpdateBuffer_ = true;
}

bool MUAnnotation::setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                             uint8_t version) {
    return setWithEncodedBytesVersion(data ? data->data() : nullptr, data ? data->size() : 0,
                                      version);
}

bool MUAnnotation::setWithEncodedBytesVersion(const uint8_t* bytes, size_t length,
                                              uint8_t version) {
    if (version == 0) {
        KSLogError("Unknown markup encode version (%d) for annotation of class [%@]", 0,
                   std::string(className()));
        return false;
    }
    if (!bytes || length == 0) {
        KSLogError("Could not decode from empty data for markup annotation of class [%@]",
                   std::string(className()));
        return false;
    }
    auto scanner = MUScannerOfBytes(bytes, length);
    MUByteView geometryData, styleData;
    int64_t z = 0;
    float angle = 0;
    // Fields are read in the order appendEncodedBodyOfVersion writes them: geometry, style,
    // zOrder, angle. Bytes left over after the angle refuse the record.
    if (!scanner || !MUScanLBView(*scanner, bytes, length, &geometryData) ||
        !MUScanLBView(*scanner, bytes, length, &styleData) || !scanner->scanLBEncodedInt(&z) ||
        !scanner->scanFloat(&angle) || !scanner->isAtEnd())
        return false;
    // Results go into locals first. The members change only after the last check, so a refused
    // record leaves the annotation as it was.
    std::shared_ptr<MUGeometry> geometry =
        MUGeometryFromEncodedBytes(geometryData.bytes, geometryData.length, version);
    // Editing and drawing rely on a geometry of the class's own kind with
    // finite values; a record without one is refused whole.
    if (!geometry || !acceptsGeometry(*geometry) || !std::isfinite(angle))
        return false;
    // An absent style is passed on as nullopt and an empty one as an empty buffer, which keeps the
    // two cases distinct for the style decoder.
    std::optional<platform::Bytes> styleBytes;
    if (!styleData.absent)
        styleBytes.emplace(styleData.bytes, styleData.bytes + styleData.length);
    std::shared_ptr<MUAnnotationStyle> style =
        MUAnnotationStyle::initWithEncodedDataVersion(styleBytes, version);
    // A style record that does not decode costs the style, not the drawing.
    geometry_ = std::move(geometry);
    style_ = style ? std::move(style) : MUAnnotationStyle::style();
    zOrder_ = z;
    rotateAngle_ = angle;
    return true;
}

bool MUAnnotation::appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const {
    if (version == 0) {
        KSLogError("Unknown markup encode version (%d) for annotation of class [%@]", 0,
                   std::string(className()));
        return false;
    }
    KSData::appendLBEncodedData(out, MUEncodedDataOfGeometry(geometry_.get(), version));
    std::optional<platform::Bytes> styleData;
    if (style_)
        styleData = style_->encodedDataOfVersion(version);
    KSData::appendLBEncodedData(out, styleData);
    KSData::appendLBEncodedInt(out, zOrder_);
    // The angle is a double in memory but a float in the record, so 0.1 comes back as the nearest
    // float and not as the same double.
    KSData::appendFloat(out, float(rotateAngle_));
    return true;
}

std::optional<platform::Bytes> MUAnnotation::encodedDataOfVersion(uint8_t version) const {
    platform::Bytes out;
    if (!appendEncodedBodyOfVersion(out, version))
        return std::nullopt;
    return out;
}
