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
// white, at the main screen's scale. Every module is a whole number of
// points and the symbol is centred with a quiet zone of four modules where
// the side allows one, so that scanners read the code on any background.
class KSQRCodeGenerator {
public:
    // Nil for a nil or empty text, or one that cannot be encoded. The
    // text's UTF-8 bytes are encoded in 8-bit mode, case-sensitive.
    static std::shared_ptr<KSImage> imageForStringSideLength(const std::optional<std::string>& text,
                                                             double sideLength);
    // Nil for empty data or data that cannot be encoded.
    static std::shared_ptr<KSImage> imageForDataSideLength(const platform::Bytes& data,
                                                           double sideLength);
    // Nil when the side (points) is smaller than the symbol's width.
    static std::shared_ptr<KSImage> imageOfQRcodeSideLength(const QRcode* symbol,
                                                            double sideLength);

    // Where the modules go on a side of the given length: the module size
    // and the margin before the first module, both in whole points.
    struct Layout {
        int64_t module = 0;
        int64_t margin = 0;
    };
    static std::optional<Layout> layoutForSymbolWidthSideLength(int64_t width, double sideLength);
};
