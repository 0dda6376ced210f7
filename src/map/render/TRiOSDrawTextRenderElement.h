#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"

class TRCoordinateList;
namespace platform {
class OverlayRenderer;
}

// One label drawn straight into a map tile (GIS features, the label layer)
// over a contrasting halo. Making one with the overlap check is the map's
// label thinning: a label whose approximate box meets that of a label
// already accepted for the tile is not made at all, so the order in which a
// renderer offers labels is their priority.
class TRiOSDrawTextRenderElement {
public:
    // Where a label sits against its anchor.
    static constexpr uint8_t alignmentCentre = 0;
    static constexpr uint8_t alignmentAbove = 1;
    static constexpr uint8_t alignmentBelow = 2;

    using List = std::vector<std::shared_ptr<TRiOSDrawTextRenderElement>>;

    static std::shared_ptr<TRiOSDrawTextRenderElement>
    textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScale(
        uint64_t featureID, uint64_t classID, std::optional<std::string> text, bool evaluated,
        TRMapPoint anchor, double rotate, TRMapSize maxSize, TRMapPoint offset, uint8_t alignment,
        KSColor color, double scale);
    // The same after the overlap check against the labels already accepted
    // (zoom factor: map units per screen point); nil when refused. The
    // caller appends an accepted label to the list.
    static std::shared_ptr<TRiOSDrawTextRenderElement>
    textElementOfFeatureIDClassIDTextEvaluatedAnchorRotateMaxSizeOffsetAlignmentColorScaleCheckOverlapInAtZoomFactor(
        uint64_t featureID, uint64_t classID, std::optional<std::string> text, bool evaluated,
        TRMapPoint anchor, double rotate, TRMapSize maxSize, TRMapPoint offset, uint8_t alignment,
        KSColor color, double scale, const List& accepted, double zoomFactor);

    uint64_t featureID() const { return featureID_; }
    uint64_t classID() const { return classID_; }
    bool isEvaluated() const { return evaluated_; }
    const std::optional<std::string>& textOrExpression() const { return textOrExpression_; }
    TRMapPoint anchor() const { return anchor_; }
    double rotate() const { return rotate_; }
    TRMapSize maxSize() const { return maxSize_; }
    TRMapPoint offset() const { return offset_; }
    uint8_t alignment() const { return alignment_; }
    KSColor color() const { return color_; }
    double scale() const { return scale_; }

    // The final text, evaluating the expression first when needed.
    std::string evaluatedText();
    // Evaluates the expression through the shared label manager (with its
    // cache), once.
    void evaluate();
    void setEvaluatedText(std::optional<std::string> text);
    // Evaluates for a line or polygon over its points as drawn, once.
    void evaluateForPolyShapeTextWithCoordinateList(
        const std::shared_ptr<const TRCoordinateList>& coordinateList);

    // Draws into the calling thread's current context, whose user space is
    // the renderer's drawing units (zoom factor: map units per screen
    // point). Leaves the context's alpha at the label's opacity.
    void drawForRenderAtZoomFactor(const platform::OverlayRenderer& render, double zoomFactor);

    // The label box of the overlap check, for a box size in map units.
    TRMapRect overlapBoxOfSize(double width, double height) const;

private:
    uint64_t featureID_ = 0;
    uint64_t classID_ = 0;
    bool evaluated_ = false;
    std::optional<std::string> textOrExpression_;
    TRMapPoint anchor_;
    double rotate_ = 0;
    TRMapSize maxSize_;
    TRMapPoint offset_;
    uint8_t alignment_ = alignmentCentre;
    KSColor color_ = KSColorNone;
    double scale_ = 1;
};
