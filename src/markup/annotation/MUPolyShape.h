#pragma once

#include "markup/annotation/MUShapes.h"

class MUPolyGeometry;

// A shape over a poly geometry with vertex (point) and insert handles: point
// unit i sits on point i, insert unit k between points k - 1 and k. A closed
// ring (first point repeated as last) has no unit for the repeated point.
class MUPolyShape : public MUShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUPolyShape>();
    }
    const char* className() const override { return "MUPolyShape"; }
    bool acceptsGeometry(const MUGeometry& geometry) const override;
    void prepareForEditing() override;
    void editWithControlUnitOffset(MUControlUnit* unit, double dx, double dy) override;
    bool canDeleteWithControlUnit(const MUControlUnit* unit) const override;
    bool deleteWithControlUnit(MUControlUnit* unit) override;
    std::optional<platform::Path>
    newPathWithTransform(const KSGAffineTransform2D* transform) const override;

    std::shared_ptr<MUControlUnit> editingUnitOfTypeNumber(int32_t type, uint64_t number) const;

protected:
    MUPolyGeometry* poly() const;

private:
    void dragInsertUnit(MUControlUnit* unit, double dx, double dy);
    void dragPointUnit(MUControlUnit* unit, double dx, double dy);
    void moveInsertUnit(uint64_t number, uint64_t a, uint64_t b);
};

// An open line that can grow at its ends.
class MUPolyline : public MUPolyShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUPolyline>();
    }
    const char* className() const override { return "MUPolyline"; }
    bool isShapeOfArea() const override { return false; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
    bool canFreeInsertNextToControlUnit(const MUControlUnit* unit) const;
    // Adds q before the first or after the last point (by the unit) and
    // answers the new point unit; none when refused.
    std::shared_ptr<MUControlUnit> freeInsertNextToControlUnitAtPoint(MUControlUnit* unit,
                                                                      KSGPoint q);
};

// A closed ring: the first point repeated as the last.
class MUPolygon : public MUPolyShape {
public:
    std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const override {
        return std::make_shared<MUPolygon>();
    }
    const char* className() const override { return "MUPolygon"; }
    std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& rect) const override;
};
