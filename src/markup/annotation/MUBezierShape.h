/*
 * Declares curve annotations that are edited as a whole. MUBezierLine and MUBezierArea share the
 * check and outline of MUBezierShape, while the line group stands beside them because its geometry
 * is a collection.
 */
#pragma once

#include "markup/annotation/MUShapes.h"

// Hand-drawn curves: no handles; moved, scaled or deleted as a whole.
class MUBezierShape : public MUShape {
public:
    // Copying through initWithAnnotation starts from this method, so a subclass that did not
    // override it would be copied as a plain MUBezierShape.
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUBezierShape>();
    }
    const char* className() const override { return "MUBezierShape"; }
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    // Left empty so that no handle list is created; the base edits then change the geometry alone.
    void prepareForEditing() override {}
    std::optional<platform::Path> newEditingPath() const override;
    std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* transform) const override;
};

// One open curve: it answers false to isShapeOfArea, and its rect geometry is a single bent
// segment.
class MUBezierLine : public MUBezierShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUBezierLine>();
    }
    const char* className() const override { return "MUBezierLine"; }
    bool isShapeOfArea() const override { return false; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
};

// Inherits isShapeOfArea from above MUBezierShape instead of overriding it as the line does.
class MUBezierArea : public MUBezierShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUBezierArea>();
    }
    const char* className() const override { return "MUBezierArea"; }
    // The rect's outline as straight segments (the editor makes bezier areas
    // only by hand drawing).
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
};

// A collection of bezier curves drawn as open lines.
class MUBezierLineGroup : public MUShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUBezierLineGroup>();
    }
    const char* className() const override { return "MUBezierLineGroup"; }
    bool isShapeOfArea() const override { return false; }
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    // As in MUBezierShape, no handles are made, so the group moves and scales as one.
    void prepareForEditing() override {}
    std::optional<platform::Path> newEditingPath() const override;
    std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* transform) const override;
};
