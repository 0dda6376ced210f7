/*
 * Encodes text or bytes as a QR symbol with libqrencode and draws it as a square image, black on
 * white. Both entry points end in the same drawing routine, which asks the layout function for
 * module size and margin before it paints. Empty input, a failed encoding or too small a side
 * gives a null image.
 */
#include "foundation/qr/KSQRCodeGenerator.h"

#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "platform/Device.h"

namespace {

constexpr int64_t kQuietZoneModules = 4;

// Frees the symbol on every return path; the drawing routine only borrows it.
struct SymbolDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using SymbolPtr = std::unique_ptr<QRcode, SymbolDeleter>;

} // namespace

std::optional<KSQRCodeGenerator::Layout>
KSQRCodeGenerator::layoutForSymbolWidthSideLengthScale(int64_t width, double sideLength,
                                                       double scale) {
    // The negated comparisons also reject NaN, which fails every ordered comparison.
    if (width <= 0 || !(sideLength >= 0) || !std::isfinite(sideLength) || !(scale > 0) ||
        !std::isfinite(scale))
        return std::nullopt;
    int64_t modules = width + 2 * kQuietZoneModules;
    auto side = int64_t(std::floor(sideLength));
    if (side >= modules) {
        // Whole points per module, with the remainder shared between the margins. Width 21 at side
        // 100: 29 modules with the quiet zone, module 3, margin (100 - 63) / 2 = 18, never below
        // four modules.
        int64_t module = side / modules;
        return Layout{double(module), double((side - module * width) / 2)};
    }
    // Less than a point a module: whole pixels keep the edges sharp.
    auto pixels = int64_t(std::floor(sideLength * scale));
    // The same division in pixels, turned back into points: width 21, side 20, scale 2 gives 40
    // pixels, module 1 and margin 9, so 0.5 and 4.5 points.
    int64_t module = pixels / modules;
    if (module == 0)
        return std::nullopt; // no room for the quiet zone: the code would not scan
    return Layout{double(module) / scale, double((pixels - module * width) / 2) / scale};
}

std::shared_ptr<KSImage>
KSQRCodeGenerator::imageForStringSideLength(const std::optional<std::string>& text,
                                            double sideLength) {
    if (!text || text->empty())
        return nullptr;
    // Version 0 lets the library pick the smallest symbol that fits; the last argument keeps
    // letter case.
    SymbolPtr symbol(QRcode_encodeString(text->c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!symbol)
        return nullptr;
    return imageOfQRcodeSideLength(symbol.get(), sideLength);
}

std::shared_ptr<KSImage> KSQRCodeGenerator::imageForDataSideLength(const platform::Bytes& data,
                                                                   double sideLength) {
    // The encoder takes its length as an int, so larger sizes are refused before the cast.
    if (data.empty() || data.size() > INT32_MAX)
        return nullptr;
    SymbolPtr symbol(QRcode_encodeData(int(data.size()), data.data(), 0, QR_ECLEVEL_L));
    if (!symbol)
        return nullptr;
    return imageOfQRcodeSideLength(symbol.get(), sideLength);
}

std::shared_ptr<KSImage> KSQRCodeGenerator::imageOfQRcodeSideLength(const QRcode* symbol,
                                                                    double sideLength) {
    if (!symbol || !symbol->data)
        return nullptr;
    double scale = platform::currentDevice().screenScale;
    auto layout = layoutForSymbolWidthSideLengthScale(symbol->width, sideLength, scale);
    if (!layout)
        return nullptr;
    double side = sideLength;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        side, side, false, scale, [&](platform::GraphicsContext& context) {
            context.setShouldAntialias(false);
            context.setFillColor(platform::Color{1, 1, 1, 1});
            context.fillRect(platform::Rect{0, 0, side, side});
            context.setFillColor(platform::Color{0, 0, 0, 1});
            int width = symbol->width;
            for (int r = 0; r < width; ++r) {
                for (int c = 0; c < width; ++c) {
                    // Only the lowest bit of a module's byte tells black from white; the others
                    // carry flags about its role.
                    if (!(symbol->data[size_t(r) * width + c] & 1))
                        continue;
                    context.addRect(platform::Rect{layout->margin + c * layout->module,
                                                   layout->margin + r * layout->module,
                                                   layout->module, layout->module});
                }
            }
            context.fillPath();
        });
}
