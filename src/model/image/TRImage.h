#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
#include "foundation/values/KSColor.h"
#include "foundation/plane/KSGTypes.h"
#include "platform/graphics/GraphicsTypes.h"

// Units of hot-spot values (the KML hotSpot units; any other value means
// the centre).
using TRImageHotspotUnit = uint32_t;
inline constexpr TRImageHotspotUnit TRImageHotspotUnitFraction = 1;
inline constexpr TRImageHotspotUnit TRImageHotspotUnitPixels = 2;
inline constexpr TRImageHotspotUnit TRImageHotspotUnitInsetPixels = 3;

// An icon: a bitmap and its hot spot, the point of the bitmap that sits on
// the geographic position. Hot spots keep the unit they arrived in:
//   1 fraction: x of the width from the left, y of the height from the bottom;
//   2 pixels: x from the left, y from the bottom;
//   3 inset pixels: x from the right, y from the top.
// Pixels are bitmap pixels (the point size times the scale).
class TRImage {
public:
    // No bitmap, hot spot (0.5, 0.5) in fractions.
    TRImage() = default;
    TRImage(std::shared_ptr<KSImage> image, float hotspotXFraction, float hotspotYFraction);
    virtual ~TRImage() = default;

    // Nil for a nil image; the hot spot at the centre, or at the fractions.
    static std::shared_ptr<TRImage> imageOfImage(const std::shared_ptr<KSImage>& image);
    static std::shared_ptr<TRImage>
    imageOfImageHotspotFXHotspotFY(const std::shared_ptr<KSImage>& image, float hotspotFX,
                                   float hotspotFY);
    // A text drawn as an icon: bold, 15 x scale points, with a halo, at the
    // alpha; hot spot at the centre. An empty text draws a blank. Nil when no
    // bitmap can be made.
    static std::shared_ptr<TRImage>
    imageOfTextColorAlphaScale(const std::string& text, KSColor color, float alpha, double scale);
    // The bundle images "marker_default" and "icon_unknown" with the hot
    // spot at the centre; made once, kept for the whole run.
    static std::shared_ptr<TRImage> defaultIcon();
    static std::shared_ptr<TRImage> defaultEmptyIcon();

    // The colours of a text icon: the text's and its halo's.
    struct TextColors {
        platform::Color text;
        platform::Color halo;
    };
    static TextColors textColorsOfColor(KSColor color);

    // The icon tinted with the colour (multiplied; none leaves it as it is)
    // and drawn at the alpha; the hot spot is kept. Nil without a bitmap.
    std::shared_ptr<TRImage> imageBlendWithColorAlpha(KSColor color, float alpha) const;
    // The same with the text drawn as a label (see imageOfTextColorAlphaScale)
    // on the side of the icon its hot spot leaves free; the canvas grows to
    // hold both and the hot spot stays on the same point of the icon.
    std::shared_ptr<TRImage>
    imageBlendWithColorAlphaCombineWithTextTextColorTextAlphaTextScale(KSColor color, float alpha,
                                                                       const std::string& text,
                                                                       KSColor textColor,
                                                                       float textAlpha,
                                                                       double textScale) const;

    // Shares the bitmap, copies the hot spot.
    std::shared_ptr<TRImage> clone() const;

    // Replaces the bitmap and the hot spot, in fractions.
    void setImageHotspotXFractionHotspotYFraction(std::shared_ptr<KSImage> image,
                                                  float hotspotXFraction, float hotspotYFraction);
    // The hot spot as fractions (x from the left, y from the bottom); 0.5 for
    // pixel units without a bitmap and for unknown units.
    double hotspotXOfUnitFraction() const;
    double hotspotYOfUnitFraction() const;
    // Turns both axes into fractions of the current bitmap, so that pixel hot
    // spots stay on the same point of the picture when it is resized.
    void updateHotspotToFactionUnit();
    // Where the hot spot lies from the bitmap's centre, in pixels, x to the
    // right and y downwards; (0, 0) without a bitmap.
    KSGPoint centerOffset() const;

    const std::shared_ptr<KSImage>& image() const { return image_; }
    virtual void setImage(std::shared_ptr<KSImage> image) { image_ = std::move(image); }
    float hotspotX() const { return hotspotX_; }
    void setHotspotX(float value) { hotspotX_ = value; }
    float hotspotY() const { return hotspotY_; }
    void setHotspotY(float value) { hotspotY_ = value; }
    TRImageHotspotUnit hotspotXUnit() const { return hotspotXUnit_; }
    void setHotspotXUnit(TRImageHotspotUnit unit) { hotspotXUnit_ = unit; }
    TRImageHotspotUnit hotspotYUnit() const { return hotspotYUnit_; }
    void setHotspotYUnit(TRImageHotspotUnit unit) { hotspotYUnit_ = unit; }

    std::string debugDescription() const;

private:
    std::shared_ptr<KSImage> image_;
    float hotspotX_ = 0.5f;
    float hotspotY_ = 0.5f;
    TRImageHotspotUnit hotspotXUnit_ = TRImageHotspotUnitFraction;
    TRImageHotspotUnit hotspotYUnit_ = TRImageHotspotUnitFraction;
};
