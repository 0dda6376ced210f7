#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <qrencode.h>

#include "foundation/image/KSImage.h"
#include "platform/Value.h"

// QR code images of texts and data: symbols from libqrencode (the smallest
// version that fits, error correction L), drawn square, black modules on
// white, at the main screen's scale. The symbol is centred with a quiet zone
// of at least four modules on every side, so that scanners read the code
// on any background: on a small side the modules shrink, never the quiet
// zone. Modules are a whole number of points where that leaves room for the
// quiet zone, else a whole number of pixels.
class KSQRCodeGenerator {
public:
    // Nil for a nil or empty text, or one that cannot be encoded. The
    // text's UTF-8 bytes are encoded in 8-bit mode, case-sensitive.
    static std::shared_ptr<KSImage> imageForStringSideLength(const std::optional<std::string>& text,
                                                             double sideLength);
    // Nil for empty data or data that cannot be encoded.
    static std::shared_ptr<KSImage> imageForDataSideLength(const platform::Bytes& data,
                                                           double sideLength);
    // Nil when the side (points) has too few pixels for the symbol's width
    // and the quiet zone at one pixel a module.
    static std::shared_ptr<KSImage> imageOfQRcodeSideLength(const QRcode* symbol,
                                                            double sideLength);

    // Where the modules go on a side of the given length (points) drawn at
    // the given scale (pixels a point): the module size and the margin
    // before the first module, in points; whole points, or whole pixels
    // where a module gets less than a point. Nil without room for a
    // module of one pixel and the quiet zone.
    struct Layout {
        double module = 0;
        double margin = 0;
    };
    static std::optional<Layout>
    layoutForSymbolWidthSideLengthScale(int64_t width, double sideLength, double scale);
};
