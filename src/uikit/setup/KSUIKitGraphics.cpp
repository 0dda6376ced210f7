#include "uikit/setup/KSUIKitGraphics.h"

#include "foundation/image/KSMediaUtility.h"
#include "uikit/image/KSImageProcessExtension.h"

void KSUIKitSetUpGraphics() {
    // The band in the UI kit's own text and background colours.
    KSMediaSetInfoBandRenderer([](const std::shared_ptr<KSImage>& image, double width,
                                  double height, const std::vector<std::string>& lines) {
        return KSImageProcess::resizeImageWithSizeInfoBottomTextsWithTextColorBgColor(
            image, KSGSizeMake(width, height), lines, std::nullopt, std::nullopt);
    });
}
