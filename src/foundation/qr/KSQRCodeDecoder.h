#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/image/KSImage.h"
// Only the plane records (header-only): the geometry library itself sits
// above this one.
#include "foundation/plane/KSGTypes.h"

// Finds a QR code in a still image (through ZXing-cpp) and answers its text
// with the code's top-left and bottom-right corners in normalised image
// coordinates (0 to 1, origin at the lower left). An image larger than 512
// points either way is read from a copy that fits in 512 x 512 points.
// Transparent pixels read as white paper.
class KSQRCodeDecoder {
public:
    using Completion = std::function<void(const std::optional<std::string>& text, KSGPoint topLeft,
                                          KSGPoint bottomRight)>;

    // The completion runs exactly once, before the call returns: with nil
    // and two zero points when there is no image or no code.
    static void decodeFromImageCompletion(const std::shared_ptr<KSImage>& image,
                                          const Completion& completion);
    static std::optional<std::string> syncDecodeImage(const std::shared_ptr<KSImage>& image);

    // The image the code is looked for in: the image, or its copy fitting
    // 512 x 512 points at the image's own scale.
    static std::shared_ptr<KSImage> imageForDecoding(const std::shared_ptr<KSImage>& image);
};
