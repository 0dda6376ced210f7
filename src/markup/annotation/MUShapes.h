#pragma once

#include "markup/annotation/MUAnnotation.h"

class MURectGeometry;
class MUPolyGeometry;

// A text box over a rect geometry.
class MUText : public MUAnnotation {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUText>();
    }
    const char* className() const override { return "MUText"; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    void prepareForEditing() override;
    std::optional<platform::Path> newEditingPath() const override;
    void editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) override;
};

// Everything drawn from a path. Areas are filled, lines stroked.
class MUShape : public MUAnnotation {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUShape>();
    }
    const char* className() const override { return "MUShape"; }
    virtual bool isShapeOfArea() const { return true; }
    // The path of the shape, the transform (when given) applied to it; none
    // for the base class and for shapes without points.
    virtual std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* /*transform*/) const {
        return std::nullopt;
    }
};

class MUBox : public MUShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUBox>();
    }
    const char* className() const override { return "MUBox"; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    void prepareForEditing() override;
    void editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) override;
    std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* transform) const override;
};

// The outline points of an arrow (pt0 ... pt11) and its line width.
struct MUArrowPathPoints {
    KSGPoint pt[12];
    double lineWidth = 0;
};

// An arrow over a poly geometry of two points: heads by the end type.
class MUArrow : public MUShape, public MUAnchorTextSupportAnnotation {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUArrow>();
    }
    const char* className() const override { return "MUArrow"; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    void prepareForEditing() override;
    void editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) override;
    std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* transform) const override {
        return newPolygonWithTransform(transform);
    }

    // Id 5 of the style (0 without one); id 4 (3 without one).
    int64_t arrowEndType() const;
    double lineWidth() const;
    // Whether both points coincide: such an arrow has no direction and is
    // drawn as a round dot of diameter W.
    bool isDegenerate() const;
    MUArrowPathPoints pathPoints() const;
    std::optional<platform::Path> newPolygonWithTransform(const KSGAffineTransform2D* t) const;
    KSDrawTextGeoParameter geoParamForDrawingTextAtAnchorPoint() const override;

private:
    bool endPoints(KSGPoint* p0, KSGPoint* p1) const;
};

class MUEllipse : public MUShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUEllipse>();
    }
    const char* className() const override { return "MUEllipse"; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    void prepareForEditing() override;
    void editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) override;
    std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* transform) const override;

private:
    void placeUnits();
};

// Differs from the ellipse only in its template.
class MUCircle : public MUEllipse {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUCircle>();
    }
    const char* className() const override { return "MUCircle"; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
};

// The line width drawing uses: widths from other people's data are kept
// within +-100,000 points. A stroke that wide already covers any canvas,
// while Cairo spends seconds on the round pens of far wider ones.
double MUDrawableLineWidth(double width);

// A closed outline through the four corners of the rect, for the editing
// outline of boxes without handles of their own.
platform::Path MURectOutlinePath(const KSGRect& rect);
// The path with the transform applied when one is given.
platform::Path MUPathApplyingTransform(platform::Path path, const KSGAffineTransform2D* t);
