#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "markup/annotation/MUContainer.h"
#include "markup/annotation/MUControlUnit.h"
#include "markup/encoding/MUEncodeSupportObject.h"
#include "markup/geometry/MUGeometry.h"
#include "markup/style/MUAnnotationStyle.h"
#include "platform/graphics/Path.h"
#include "uikit/drawing/KSDrawingHelpers.h"

// Where an anchored label goes (the text drawers' placement record).
using KSDrawTextGeoParameter = KSTextLabelPlacement;

using MUControlUnitList = std::vector<std::shared_ptr<MUControlUnit>>;

// One item of a markup drawing: a geometry (its shape) and a style, kept by a
// container in zOrder. Subclasses make their geometry for a rect and offer
// editing handles (control units).
class MUAnnotation : public MUEncodeSupportObject {
public:
    MUAnnotation() = default;
    // An annotation leaves its container when it goes.
    ~MUAnnotation() override;
    MUAnnotation(const MUAnnotation&) = delete;
    MUAnnotation& operator=(const MUAnnotation&) = delete;

    // A new annotation of the receiver's own class, as `init` makes it.
    virtual std::shared_ptr<MUAnnotation> newAnnotationOfSameClass() const = 0;
    virtual const char* className() const = 0;

    // A new annotation of class T for the rect, with a copy of the style (an
    // empty style without one); nil, after "Can not init geometry!", when
    // the class makes no geometry.
    template <class T>
    static std::shared_ptr<T> initWithRectStyle(const KSGRect& rect,
                                                const MUAnnotationStyle* style) {
        auto a = std::make_shared<T>();
        if (!a->setUpWithRectStyle(rect, style))
            return nullptr;
        return a;
    }
    // A copy of the other with its own class: rotateAngle, a copy of the
    // geometry and of the style; zOrder, container, units and buffer flags
    // are not copied. Nil when the geometry cannot be copied.
    static std::shared_ptr<MUAnnotation> initWithAnnotation(const MUAnnotation& other);

    // The geometry the class makes for a rect (none in the base).
    virtual std::shared_ptr<MUGeometry> generateGeometryForRect(const KSGRect& /*rect*/) const {
        return nullptr;
    }
    // Whether a decoded geometry is of the kind this class makes and can be
    // edited and drawn (finite values, enough points).
    virtual bool acceptsGeometry(const MUGeometry& geometry) const;

    // Container link.
    void setContainer(MUContainer* container);
    void editContainer(MUContainer* container) { container_ = container; }
    MUContainer* container() const { return container_; }
    bool isSelected() const;

    int64_t zOrder() const { return zOrder_; }
    void setZOrder(int64_t z) { zOrder_ = z; }
    double rotateAngle() const { return rotateAngle_; }
    void setRotateAngle(double angle) { rotateAngle_ = angle; }
    const std::shared_ptr<MUAnnotationStyle>& style() const { return style_; }
    void setStyle(std::shared_ptr<MUAnnotationStyle> style) { style_ = std::move(style); }
    void setStyleAsCopyOf(const std::shared_ptr<MUAnnotationStyle>& style);
    const std::shared_ptr<MUGeometry>& geometry() const { return geometry_; }
    void setGeometry(std::shared_ptr<MUGeometry> geometry) { geometry_ = std::move(geometry); }
    KSGRect geometryBounds() const;
    void invalidateBoundingRect();
    bool enableBuffer() const { return enableBuffer_; }
    void setEnableBuffer(bool enable) { enableBuffer_ = enable; }
    bool needUpdateBuffer() const { return needUpdateBuffer_; }
    void setNeedUpdateBuffer(bool need) { needUpdateBuffer_ = need; }

    // Editing.
    virtual void prepareForEditing();
    const std::optional<MUControlUnitList>& editingUnits() const { return editingUnits_; }
    // The outline drawn around the annotation while it is edited.
    virtual std::optional<platform::Path> newEditingPath() const { return std::nullopt; }
    virtual void editWithControlUnitOffset(MUControlUnit* /*unit*/, double /*dx*/, double /*dy*/) {}
    virtual bool canDeleteWithControlUnit(const MUControlUnit* /*unit*/) const { return false; }
    virtual bool deleteWithControlUnit(MUControlUnit* /*unit*/) { return false; }
    void editWithOffset(double dx, double dy);
    void editWithTransform(const KSGAffineTransform2D& transform);
    void editWithBoundingRect(const KSGRect& rect);
    void clearEditing();

    bool setWithEncodedDataVersion(const std::optional<platform::Bytes>& data,
                                   uint8_t version) override;
    // The same for a body given as bytes that stay the caller's.
    bool setWithEncodedBytesVersion(const uint8_t* bytes, size_t length, uint8_t version);
    std::optional<platform::Bytes> encodedDataOfVersion(uint8_t version) const override;
    // Appends the body to `out`; false, with nothing appended, for version 0.
    bool appendEncodedBodyOfVersion(platform::Bytes& out, uint8_t version) const;

protected:
    bool setUpWithRectStyle(const KSGRect& rect, const MUAnnotationStyle* style);
    MUControlUnitList& mutableUnits();
    void setEditingUnits(std::optional<MUControlUnitList> units) {
        editingUnits_ = std::move(units);
    }

private:
    MUContainer* container_ = nullptr; // not owned
    int64_t zOrder_ = 0;
    double rotateAngle_ = 0;
    std::shared_ptr<MUAnnotationStyle> style_;
    std::shared_ptr<MUGeometry> geometry_;
    std::optional<MUControlUnitList> editingUnits_;
    bool enableBuffer_ = false;
    bool needUpdateBuffer_ = false;
};

// An annotation whose label is placed along an anchor (the arrow).
class MUAnchorTextSupportAnnotation {
public:
    virtual ~MUAnchorTextSupportAnnotation() = default;
    virtual KSDrawTextGeoParameter geoParamForDrawingTextAtAnchorPoint() const = 0;
};
