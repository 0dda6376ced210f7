// The drawn pictures of feature classes and rules: a small sample of what
// their styles look like, for lists, grids and the style screens.
#include <algorithm>
#include <cmath>

#include "foundation/files/KSValueObject.h"
#include "foundation/image/KSImageProcess.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRUserImage.h"
#include "platform/graphics/Text.h"

namespace {

using platform::GraphicsContext;
using platform::Rect;

// The platform's default font size, for letters too small to read.
constexpr double kDefaultFontSize = 14;

// The defaults are what the sample shows for styles the dictionary leaves out. The present flag
// records whether an entry of the group was met at all; without it the group is not drawn.
struct PointGroup {
    bool present = false;
    bool iconDisplay = true;
    uint64_t iconID = 0;
    KSColor iconColor = KSColorNone;
    float iconAlpha = 1;
    float rotation = 0;
    float labelAlpha = 1;
};

// Modes are kept as stored numbers: 2 draws dashed and other values draw solid.
struct LineGroup {
    bool present = false;
    uint32_t mode = 1;
    KSColor color = KSColorBlack;
    float alpha = 1;
    float width = 2;
    bool gradient = false;
};

// Unlike a line, a shape needs mode 1 or 2 to get an outline. The fill starts switched on but
// without a colour, so nothing is filled until a fill colour is read.
struct ShapeGroup {
    bool present = false;
    uint32_t strokeMode = 1;
    KSColor strokeColor = KSColorBlack;
    float strokeAlpha = 1;
    float strokeWidth = 2;
    uint32_t fillMode = 1;
    KSColor fillColor = KSColorNone;
    float fillAlpha = 1;
};

// The defaults are all none, so a box or a halo appears only when its colour was given.
struct TextGroup {
    bool present = false;
    KSColor textColor = KSColorNone;
    KSColor haloColor = KSColorNone;
    KSColor fillColor = KSColorNone;
    KSColor lineColor = KSColorNone;
};

struct ThumbnailStyles {
    PointGroup point;
    LineGroup line;
    ShapeGroup shape;
    TextGroup text;
    // One label shared by the groups: the last entry read wins.
    bool labelDisplay = false;
    // The shape, line and point groups draw this label; the text group draws its own letter and
    // ignores it.
    KSColor labelColor = KSColorBlack;

    // Tells a dictionary worth drawing from one with no usable entry, so that no image is made for
    // the latter.
    bool anyPresent() const {
        return point.present || line.present || shape.present || text.present;
    }
};

// Stored style values may hold any number: what is no finite number (or a
// negative width) draws as the default.
float finiteOr(const platform::Value& v, float fallback) {
    float value = KSFloatFromValueObject(v);
    return std::isfinite(value) ? value : fallback;
}

float widthOr(const platform::Value& v, float fallback) {
    float value = finiteOr(v, fallback);
    return value >= 0 ? value : fallback;
}

// Reads one entry; ids that do not change the picture are ignored.
void readPointStyle(ThumbnailStyles& s, TRFeatureStyleID styleID, const platform::Value& v) {
    switch (styleID) {
    case 110:
        s.point.iconDisplay = KSBoolFromValueObject(v);
        break;
    case 111:
        s.point.iconID = KSUnsignedIntegerFromValueObject(v);
        break;
    case 112:
        s.point.iconColor = KSColorFromValueObject(v);
        break;
    case 113:
        s.point.iconAlpha = finiteOr(v, 1);
        break;
    case 120:
        s.labelDisplay = KSBoolFromValueObject(v);
        break;
    case 121:
        s.labelColor = KSColorFromValueObject(v);
        break;
    case 122:
        s.point.labelAlpha = finiteOr(v, 1);
        break;
    case 131:
        s.point.rotation = finiteOr(v, 0);
        break;
    // The values of these ids are not read, yet they mark the group present. A dictionary that
    // holds just one of them still gets a sample, drawn with the default icon settings.
    case 130:
    case 140:
    case 141:
    case 142:
    case 144:
    case 160:
        break;
    default:
        // An unknown id returns before the flag below is set, so it cannot make the group appear.
        return;
    }
    s.point.present = true;
}

void readLineStyle(ThumbnailStyles& s, TRFeatureStyleID styleID, const platform::Value& v) {
    switch (styleID) {
    case 210:
        s.line.mode = KSUnsignedIntFromValueObject(v);
        break;
    case 211:
        s.line.color = KSColorFromValueObject(v);
        break;
    case 212:
        s.line.alpha = finiteOr(v, 1);
        break;
    case 213:
        // A width of -3 or NaN becomes 2, the same value LineGroup starts with.
        s.line.width = widthOr(v, 2);
        break;
    case 220:
        s.labelDisplay = KSBoolFromValueObject(v);
        break;
    case 231:
        s.labelColor = KSColorFromValueObject(v);
        break;
    case 235:
        // The sample has one gradient look, so the kind of gradient is reduced to on or off.
        s.line.gradient = KSUnsignedIntFromValueObject(v) != 0;
        break;
    case 230:
    case 232:
    case 233:
    case 234:
        break;
    default:
        return;
    }
    s.line.present = true;
}

void readShapeStyle(ThumbnailStyles& s, TRFeatureStyleID styleID, const platform::Value& v) {
    switch (styleID) {
    case 310:
        s.shape.strokeMode = KSUnsignedIntFromValueObject(v);
        break;
    case 311:
        s.shape.strokeColor = KSColorFromValueObject(v);
        break;
    case 312:
        s.shape.strokeAlpha = finiteOr(v, 1);
        break;
    case 313:
        s.shape.strokeWidth = widthOr(v, 2);
        break;
    case 320:
        s.shape.fillMode = KSUnsignedIntFromValueObject(v);
        break;
    case 321:
        s.shape.fillColor = KSColorFromValueObject(v);
        break;
    case 322:
        s.shape.fillAlpha = finiteOr(v, 1);
        break;
    case 330:
        s.labelDisplay = KSBoolFromValueObject(v);
        break;
    case 332:
        s.labelColor = KSColorFromValueObject(v);
        break;
    case 333:
        // The label size changes nothing in the sample, whose letter is sized from the picture,
        // but it does make the group present.
        break;
    default:
        return;
    }
    s.shape.present = true;
}

// The text colours are read whenever they are there, but only the other
// text styles make the group present.
void readTextStyle(ThumbnailStyles& s, TRFeatureStyleID styleID, const platform::Value& v) {
    switch (styleID) {
    case 404:
        s.text.textColor = KSColorFromValueObject(v);
        // Returning here skips the flag at the end: a dictionary whose only text entry is 404 gets
        // no text sample, though the colour is kept for when another entry makes the group
        // present.
        return;
    case 405:
        s.text.haloColor = KSColorFromValueObject(v);
        break;
    case 406:
        s.text.fillColor = KSColorFromValueObject(v);
        return;
    case 407:
        s.text.lineColor = KSColorFromValueObject(v);
        return;
    case 400:
    case 401:
    case 402:
    case 403:
    case 408:
    case 409:
    case 410:
        break;
    default:
        return;
    }
    s.text.present = true;
}

ThumbnailStyles readStyles(const TRStyleDictionary& values) {
    ThumbnailStyles s;
    for (const auto& [styleID, value] : values) {
        // A null value counts as no entry: it neither replaces a default nor makes its group
        // present.
        if (value.isNull())
            continue;
        // The hundreds digit of the id selects the group. The label fields are shared, so with
        // values for 120, 220 and 330 read in ascending order, 330 decides whether the label
        // shows.
        if (styleID >= 100 && styleID < 200)
            readPointStyle(s, styleID, value);
        else if (styleID >= 200 && styleID < 300)
            readLineStyle(s, styleID, value);
        else if (styleID >= 300 && styleID < 400)
            readShapeStyle(s, styleID, value);
        else if (styleID >= 400 && styleID < 500)
            readTextStyle(s, styleID, value);
    }
    return s;
}

bool isVisible(KSColor color) {
    // An alpha of 0 and one of 255 both count as nothing to draw; alphas are percentages in this
    // code, so drawn colours lie within the accepted range.
    uint8_t alpha = KSColorAlphaByte(color);
    return alpha >= 1 && alpha <= 254;
}

uint8_t alphaPercent(float alpha) {
    // Rounds to whole percent and limits the result: 0.456 gives 46, 1.5 gives 100 and -0.2 gives
    // 0.
    return uint8_t(std::clamp<long>(std::lround(double(alpha) * 100), 0, 100));
}

KSColor withAlpha(KSColor color, float alpha) {
    // The alpha is replaced, not multiplied, so the alpha byte stored in the colour has no effect
    // on strokes and fills that pass through here. None stays none, so that later tests for a
    // missing colour still work.
    return KSColorIsNone(color) ? color
                                : KSColorMake(KSColorRedByte(color), KSColorGreenByte(color),
                                              KSColorBlueByte(color), alphaPercent(alpha));
}

platform::Color platformColor(KSColor color) {
    // The colour bytes run to 255 but the alpha runs to 100, hence the two divisors. An alpha byte
    // of 50 becomes 0.5.
    return platform::Color{KSColorRedByte(color) / 255.0, KSColorGreenByte(color) / 255.0,
                           KSColorBlueByte(color) / 255.0, KSColorAlphaByte(color) / 100.0};
}

std::optional<platform::Color> optionalColor(KSColor color) {
    // Leaves the text colour unset when there is none, instead of passing on the bytes of the none
    // value as a colour.
    return KSColorIsNone(color) ? std::nullopt : std::optional(platformColor(color));
}

void setRoundLines(GraphicsContext& c, double width) {
    c.setLineWidth(width);
    c.setLineJoin(platform::LineJoin::Round);
    c.setLineCap(platform::LineCap::Round);
}

void setDashIfNeeded(GraphicsContext& c, uint32_t mode, double width) {
    // The dash lengths grow with the stroke: a width of 2 gives 4 and 6. Other modes leave the
    // dash setting as it was, so callers save the state first and restore it afterwards.
    if (mode == 2)
        c.setLineDash(0, {2 * width, 3 * width});
}

platform::Font labelFont(const Rect& rect) {
    // A 40 point thumbnail has a drawing rect 32 high and gets a font size of 8. A 20 point one
    // has a rect 12 high, which would give 3, so it falls back to 14.
    double size = rect.height / 4;
    return platform::Font::boldSystemFont(size > 4 ? size : kDefaultFontSize);
}

platform::TextAttributes letterAttributes(platform::Font font, KSColor color) {
    platform::TextAttributes attributes;
    attributes.font = std::move(font);
    // Centred is the starting point for the sample letters; the corner label changes it to left.
    attributes.alignment = platform::TextAlignment::Center;
    attributes.color = optionalColor(color);
    return attributes;
}

void drawLabelCentred(GraphicsContext& c, const Rect& rect, KSColor color) {
    platform::TextAttributes attributes = letterAttributes(labelFont(rect), color);
    // The measured height is needed because the alignment centres the letter only across the
    // width. With a rect 32 high at y 4 and a letter 10 high, the box starts at 4 + 11 = 15.
    platform::Size size = platform::measureText("A", attributes, {rect.width, rect.height});
    Rect box{rect.x, rect.y + (rect.height - size.height) / 2, rect.width, size.height};
    platform::drawText(c, "A", box, attributes);
}

void drawLabelTopRight(GraphicsContext& c, const Rect& rect, KSColor color) {
    platform::TextAttributes attributes = letterAttributes(labelFont(rect), color);
    // The box is made exactly as wide as the letter and pushed against the right edge, so the
    // position comes from the box and the alignment has nothing left to do.
    attributes.alignment = platform::TextAlignment::Left;
    platform::Size size = platform::measureText("A", attributes, {rect.width, rect.height});
    platform::drawText(c, "A", Rect{rect.maxX() - size.width, rect.y, size.width, size.height},
                       attributes);
}

platform::Path roundedRectPath(const Rect& r, double radius) {
    platform::Path path;
    // Starts one radius to the right of the top left corner, then rounds top right, bottom right,
    // bottom left and top left in turn, each arc being aimed at the next corner. The radius must
    // not exceed half the shorter side.
    path.moveTo({r.x + radius, r.y});
    path.arcTo({r.maxX(), r.y}, {r.maxX(), r.maxY()}, radius);
    path.arcTo({r.maxX(), r.maxY()}, {r.x, r.maxY()}, radius);
    path.arcTo({r.x, r.maxY()}, {r.x, r.y}, radius);
    path.arcTo({r.x, r.y}, {r.maxX(), r.y}, radius);
    path.close();
    return path;
}

void drawTextGroup(GraphicsContext& c, const TextGroup& g, const Rect& rect) {
    // The box is optional and depends on these two colours alone; the letter further down is drawn
    // in either case.
    bool fill = isVisible(g.fillColor);
    bool line = isVisible(g.lineColor);
    if (fill || line) {
        c.saveState();
        // The radius follows the shorter side: a 32 by 32 rect gets 0.08 * 32 = 2.56.
        platform::Path path = roundedRectPath(rect, 0.08 * std::min(rect.width, rect.height));
        if (fill) {
            c.setFillColor(platformColor(g.fillColor));
            c.addPath(path);
            c.fillPath();
        }
        // The outline comes after the fill, so its inner half is not covered by it.
        if (line) {
            c.setStrokeColor(platformColor(g.lineColor));
            setRoundLines(c, 2);
            c.addPath(path);
            c.strokePath();
        }
        c.restoreState();
    }
    // A rect 32 high gives a letter of size 22. One 12 high would give 2, so the default size is
    // used.
    double size = rect.height - 10;
    platform::TextAttributes attributes = letterAttributes(
        platform::Font::systemFont(size > 10 ? size : kDefaultFontSize), g.textColor);
    // The halo is the same letter with a wide stroke, and it has to be drawn first so that the
    // plain letter lies on top.
    if (isVisible(g.haloColor)) {
        platform::TextAttributes halo = attributes;
        halo.strokeWidth = 10;
        halo.strokeColor = platformColor(g.haloColor);
        platform::drawText(c, "A", rect, halo);
    }
    platform::drawText(c, "A", rect, attributes);
}

// Returns whether something was put on the canvas. A shape with stroke mode 0, no fill colour and
// no label draws nothing, and the caller must then not count it as a picture.
bool drawShapeGroup(GraphicsContext& c, const ThumbnailStyles& s, const Rect& rect) {
    const ShapeGroup& g = s.shape;
    bool drawn = false;
    // The cap keeps the outline inside the image: a stroke of 4 reaches 2 beyond the rect, and the
    // caller leaves a margin of 4.
    double width = std::min<double>(g.strokeWidth, 4);
    if ((g.strokeMode == 1 || g.strokeMode == 2) && !KSColorIsNone(g.strokeColor)) {
        // The saved state confines the dash and line settings to this outline, so a dashed shape
        // does not make the line sample dashed too.
        c.saveState();
        c.setStrokeColor(platformColor(withAlpha(g.strokeColor, g.strokeAlpha)));
        setRoundLines(c, width);
        setDashIfNeeded(c, g.strokeMode, width);
        c.strokeRect(rect);
        c.restoreState();
        drawn = true;
    }
    if (g.fillMode == 1 && !KSColorIsNone(g.fillColor)) {
        // The fill follows the stroke and covers the inner half of the outline where the fill is
        // opaque.
        c.setFillColor(platformColor(withAlpha(g.fillColor, g.fillAlpha)));
        c.fillRect(rect);
        drawn = true;
    }
    if (s.labelDisplay) {
        drawLabelCentred(c, rect, s.labelColor);
        drawn = true;
    }
    return drawn;
}

platform::Path zigzagPath(const Rect& r) {
    double w = r.width, h = r.height;
    platform::Path path;
    // The number 4 repeats the margin of the caller's rect, whose x and y are not read. For a 32
    // by 32 rect the points are (4, 20), (20, 4), (20, 36) and (36, 20). If the margin changes,
    // these offsets and those of the gradient must change with it.
    path.moveTo({4, h / 2 + 4});
    path.lineTo({w / 2 + 4, 4});
    path.lineTo({w / 2 + 4, 4});
    path.lineTo({w / 2 + 4, h + 4});
    path.lineTo({w / 2 + 4, h + 4});
    path.lineTo({w + 4, h / 2 + 4});
    return path;
}

std::optional<platform::Gradient> spectrumGradient() {
    double locations[KSGradientMaxStopCount];
    // Four numbers per stop, in the order red, green, blue, alpha, which is why the loop steps
    // through the array by four.
    double colors[KSGradientMaxStopCount * 4];
    uint64_t count = 0;
    // The call fills both arrays and the count. If it fails, there is no gradient and the line is
    // stroked in its plain colour instead.
    if (!KSGradientStopsForValueRange(KSGradientTableSpectrum, locations, colors, &count, 0, 1, 0,
                                      1))
        return std::nullopt;
    platform::Gradient gradient;
    for (uint64_t i = 0; i < count; ++i) {
        const double* rgba = colors + i * 4;
        gradient.stops.emplace_back(locations[i],
                                    platform::Color{rgba[0], rgba[1], rgba[2], rgba[3]});
    }
    return gradient;
}

// The gradient limited to the stroked outline: the stroke is drawn into a
// layer and the gradient painted only where the stroke is.
bool strokeWithGradient(GraphicsContext& c, const platform::Path& path, const Rect& rect) {
    std::optional<platform::Gradient> gradient = spectrumGradient();
    // Gives up before drawing, so the caller can still stroke the path normally without painting
    // it twice.
    if (!gradient)
        return false;
    // The layer is what makes the blend work. Drawn straight onto the canvas, the gradient would
    // also show on whatever the text and shape groups had painted before.
    c.beginTransparencyLayer();
    // Opaque black serves only as a mask: the gradient replaces it, so the line's own colour and
    // alpha do not show. Width, joins and caps are those the caller has already set.
    c.setStrokeColor(platform::Color{0, 0, 0, 1});
    c.addPath(path);
    c.strokePath();
    c.saveState();
    // Source-in keeps the new paint only where the layer already has coverage, which is the
    // stroked line.
    c.setBlendMode(platform::BlendMode::SourceIn);
    c.drawLinearGradient(*gradient, {4, rect.height / 2 + 4}, {rect.width + 4, rect.height / 2 + 4},
                         true, true);
    c.restoreState();
    c.endTransparencyLayer();
    return true;
}

void drawLineGroup(GraphicsContext& c, const ThumbnailStyles& s, const Rect& rect) {
    const LineGroup& g = s.line;
    double width = std::min<double>(g.width, 4);
    c.saveState();
    // The line alpha stands in for the colour's own alpha byte, as with the shape outline.
    if (!KSColorIsNone(g.color))
        c.setStrokeColor(platformColor(withAlpha(g.color, g.alpha)));
    setRoundLines(c, width);
    setDashIfNeeded(c, g.mode, width);
    platform::Path path = zigzagPath(rect);
    // The tests run left to right, and strokeWithGradient draws as a side effect. A dashed line or
    // one without a gradient does not call it, and only when it returns false is the plain stroke
    // made.
    if (g.mode == 2 || !g.gradient || !strokeWithGradient(c, path, rect)) {
        c.addPath(path);
        c.strokePath();
    }
    c.restoreState();
    // After the state is restored, and in the corner, so that the letter does not sit on the
    // middle of the zigzag.
    if (s.labelDisplay)
        drawLabelTopRight(c, rect, s.labelColor);
}

// The picture turned without keeping its size and fitted into the rect.
void drawIconFitted(GraphicsContext& c, const KSImage& image, double radians, const Rect& rect) {
    // An empty picture would lead to a division by zero in the scale below.
    double iw = image.width(), ih = image.height();
    if (iw <= 0 || ih <= 0)
        return;
    // Absolute values, because an angle beyond a quarter turn has a negative sine or cosine while
    // the box around the picture still has a positive size.
    double cosA = std::fabs(std::cos(radians)), sinA = std::fabs(std::sin(radians));
    // The size of the upright box around the turned picture. A 20 by 10 picture turned a quarter
    // needs 10 by 20; in a 32 by 32 rect the scale is min(3.2, 1.6) = 1.6, so it is drawn as 32 by
    // 16 before turning and just fits.
    double bw = iw * cosA + ih * sinA, bh = iw * sinA + ih * cosA;
    double scale = std::min(rect.width / bw, rect.height / bh);
    c.saveState();
    // The origin moves to the centre of the rect first, so that the rotation turns the picture
    // about its middle. The picture is then drawn around that origin.
    c.translate(rect.x + rect.width / 2, rect.y + rect.height / 2);
    if (radians != 0)
        c.rotate(radians);
    KSImageProcess::drawImageInRect(c, image,
                                    Rect{-iw * scale / 2, -ih * scale / 2, iw * scale, ih * scale});
    c.restoreState();
}

// Takes what the earlier groups reported and hands it back with its own result added, so a true
// does not turn false here. The same flag decides where the label goes.
bool drawPointGroup(GraphicsContext& c, const ThumbnailStyles& s, const Rect& rect,
                    double requestedWidth, bool drawnBefore) {
    const PointGroup& g = s.point;
    bool drawn = drawnBefore;
    if (g.iconDisplay) {
        // The usage depends on the width asked for, not on the smaller rect: above 45 the grid
        // picture is requested, otherwise the list one.
        TRUserImageUsage usage = requestedWidth > 45 ? TRUserImageUsageGrid : TRUserImageUsageList;
        std::shared_ptr<TRUserImage> icon =
            TRUserImage::imageWithIDForUsageUseCache(g.iconID, usage, true);
        // An id without an image, such as the default 0 when none is found for it, falls back to
        // the default icon.
        if (!icon)
            icon = TRUserImage::defaultGISIcon();
        std::shared_ptr<KSImage> picture = icon ? icon->image() : nullptr;
        if (picture) {
            // Multiplying by opaque white would change nothing, so that case is left out along
            // with a missing colour. White with an alpha below 1 still goes through, as the blend
            // also applies the alpha.
            if (!KSColorIsNone(g.iconColor) && (g.iconColor != KSColorWhite || g.iconAlpha < 1)) {
                std::shared_ptr<KSImage> blended =
                    KSImageProcess::imageBlendWithColorBlendModeAlpha(
                        picture, platformColor(g.iconColor), platform::BlendMode::Multiply,
                        g.iconAlpha);
                // If the blend fails, the icon is shown in its own colours instead of being
                // dropped.
                if (blended)
                    picture = blended;
            }
            drawIconFitted(c, *picture, g.rotation, rect);
            drawn = true;
        }
    }
    if (s.labelDisplay) {
        // Unlike the icon alpha, a label alpha of 1 leaves the colour's own alpha byte in force;
        // only a smaller one replaces it.
        KSColor color = g.labelAlpha < 1 ? withAlpha(s.labelColor, g.labelAlpha) : s.labelColor;
        // With something already on the canvas the letter moves to the corner to keep it visible;
        // alone it takes the centre.
        if (drawn)
            drawLabelTopRight(c, rect, color);
        else
            drawLabelCentred(c, rect, color);
        drawn = true;
    }
    return drawn;
}

// Draws a picture with cap insets: the corners keep their size, the edges
// stretch along and the centre both ways.
void drawImageWithCapInsets(GraphicsContext& c, const KSImage& image, const Rect& rect,
                            double inset) {
    double iw = image.width(), ih = image.height();
    // The caps are held to half the picture, so that left and right, or top and bottom, do not
    // overlap in the source.
    double capX = std::min(inset, iw / 2), capY = std::min(inset, ih / 2);
    // Four edges bound the three columns of the source, and dstX gives the matching edges in the
    // target. For a picture 60 wide and a target of 30 with an inset of 14, the middle column
    // shrinks from 32 to 2 while the outer ones stay 14.
    const double srcX[4] = {0, capX, iw - capX, iw};
    const double srcY[4] = {0, capY, ih - capY, ih};
    const double dstX[4] = {rect.x, rect.x + capX, rect.maxX() - capX, rect.maxX()};
    const double dstY[4] = {rect.y, rect.y + capY, rect.maxY() - capY, rect.maxY()};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double sw = srcX[col + 1] - srcX[col], sh = srcY[row + 1] - srcY[row];
            double dw = dstX[col + 1] - dstX[col], dh = dstY[row + 1] - dstY[row];
            // Leaves out cells without area, such as the middle of a picture no wider than two
            // caps. This also guards the divisions below.
            if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
                continue;
            // Corners come out as a scale of 1 both ways, edges are scaled along one axis and the
            // centre along both.
            double sx = dw / sw, sy = dh / sh;
            c.saveState();
            c.clipToRect(Rect{dstX[col], dstY[row], dw, dh});
            // The whole picture is drawn scaled for this cell and shifted so that the cell's
            // source part lands in the clip. In the example above the middle column has sx = 2 /
            // 32 = 0.0625, so the picture starts at 14 - 14 * 0.0625 = 13.125 and its column from
            // 14 to 46 covers 14 to 16.
            KSImageProcess::drawImageInRect(
                c, image,
                Rect{dstX[col] - srcX[col] * sx, dstY[row] - srcY[row] * sy, iw * sx, ih * sy});
            c.restoreState();
        }
    }
}

} // namespace

std::shared_ptr<KSImage>
TRUserFeatureClass::thumbnailOfStyleValuesForSize(const TRStyleDictionary& values, double width,
                                                  double height) {
    ThumbnailStyles s = readStyles(values);
    // Returns null when no known style was found, which callers must expect.
    if (!s.anyPresent())
        return nullptr;
    // The margin of 4 on each side leaves room for half of the widest stroke. Sizes of 8 or less
    // leave no drawing area.
    Rect rect{4, 4, width - 8, height - 8};
    // Set from inside the drawing function through the reference capture and read after the call,
    // so the drawing has to take place within that call.
    bool drawn = false;
    std::shared_ptr<KSImage> image = KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, false, 0, [&](GraphicsContext& c) {
            // The groups are painted from back to front: text, shape, line, then point. The point
            // comes last because it needs to know whether there is something beneath its label.
            if (s.text.present) {
                drawn = true;
                drawTextGroup(c, s.text, rect);
            }
            if (s.shape.present && drawShapeGroup(c, s, rect))
                drawn = true;
            if (s.line.present) {
                drawLineGroup(c, s, rect);
                drawn = true;
            }
            if (s.point.present)
                drawn = drawPointGroup(c, s, rect, width, drawn);
        });
    // A group can be present and still draw nothing; the blank image is then thrown away and null
    // returned.
    return drawn ? image : nullptr;
}

std::shared_ptr<KSImage> TRFeatureClassComposedThumbnail(const TRStyleDictionary& values,
                                                         double width, const char* badgeName) {
    // The width only chooses between two fixed sizes and is not the size of the result: above 45
    // it is a 40 point sample on a 60 point tile, otherwise 20 on 30.
    bool large = width > 45;
    double thumbSide = large ? 40 : 20;
    std::shared_ptr<KSImage> thumbnail =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, thumbSide, thumbSide);
    // Without a sample there is no tile either, so a bare background with a badge is not produced.
    if (!thumbnail)
        return nullptr;
    double side = large ? 60 : 30;
    std::shared_ptr<KSImage> background = TRBundleImageNamed("list_icon_featureclass_bg");
    std::shared_ptr<KSImage> badge = badgeName ? TRBundleImageNamed(badgeName) : nullptr;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        side, side, false, 0, [&](GraphicsContext& c) {
            // The background is optional and goes first, beneath the rest. The inset of 14 fits
            // twice into the small tile of 30, which leaves 2 for the stretched middle.
            if (background)
                drawImageWithCapInsets(c, *background, Rect{0, 0, side, side}, 14);
            // Centres the sample: (60 - 40) / 2 = 10 for the large tile and (30 - 20) / 2 = 5 for
            // the small one.
            double offset = (side - thumbSide) / 2;
            KSImageProcess::drawImageInRect(c, *thumbnail,
                                            Rect{offset, offset, thumbSide, thumbSide});
            // The badge keeps its natural size and sits in the bottom right corner over the
            // sample. A null name or an image that was not found just leaves it out.
            if (badge) {
                double bw = badge->width(), bh = badge->height();
                KSImageProcess::drawImageInRect(c, *badge, Rect{side - bw, side - bh, bw, bh});
            }
        });
}
