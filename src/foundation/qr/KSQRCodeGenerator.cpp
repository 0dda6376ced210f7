#include "foundation/qr/KSQRCodeGenerator.h"

#include <cmath>

#include "foundation/image/KSImageProcess.h"
#include "platform/Device.h"

namespace {

constexpr int64_t kQuietZoneModules = 4;

struct SymbolDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
using SymbolPtr = std::unique_ptr<QRcode, SymbolDeleter>;

} // namespace

std::optional<KSQRCodeGenerator::Layout>
KSQRCodeGenerator::layoutForSymbolWidthSideLength(int64_t width, double sideLength) {
    if (width <= 0 || !(sideLength >= 0) || !std::isfinite(sideLength))
        return std::nullopt;
    auto side = int64_t(std::floor(sideLength));
    if (side < width)
        return std::nullopt;
    Layout layout;
    layout.module = std::max<int64_t>(1, side / (width + 2 * kQuietZoneModules));
    layout.margin = (side - layout.module * width) / 2;
    return layout;
}

std::shared_ptr<KSImage>
KSQRCodeGenerator::imageForStringSideLength(const std::optional<std::string>& text,
                                            double sideLength) {
    if (!text || text->empty())
        return nullptr;
    SymbolPtr symbol(QRcode_encodeString(text->c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!symbol)
        return nullptr;
    return imageOfQRcodeSideLength(symbol.get(), sideLength);
}

std::shared_ptr<KSImage> KSQRCodeGenerator::imageForDataSideLength(const platform::Bytes& data,
                                                                   double sideLength) {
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
    auto layout = layoutForSymbolWidthSideLength(symbol->width, sideLength);
    if (!layout)
        return nullptr;
    double side = sideLength;
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        side, side, false, platform::currentDevice().screenScale, [&](cairo_t* context) {
            cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
            cairo_set_source_rgb(context, 1, 1, 1);
            cairo_rectangle(context, 0, 0, side, side);
            cairo_fill(context);
            cairo_set_source_rgb(context, 0, 0, 0);
            int width = symbol->width;
            for (int r = 0; r < width; ++r) {
                for (int c = 0; c < width; ++c) {
                    if (!(symbol->data[size_t(r) * width + c] & 1))
                        continue;
                    cairo_rectangle(context, double(layout->margin + c * layout->module),
                                    double(layout->margin + r * layout->module),
                                    double(layout->module), double(layout->module));
                }
            }
            cairo_fill(context);
        });
}
