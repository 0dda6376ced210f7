/*
 * Maps a style id to the image name of its group and loads that image from the bundle. Both image
 * functions go through the name function, so an id it answers with nil gives a null image without
 * a lookup.
 */
#include "model/style/TRFeatureStyleIcons.h"

#include "model/item/TRBundleImages.h"

std::optional<std::string> TRFeatureStyleIconNameForStyleOfID(TRFeatureStyleID styleID,
                                                              bool highlighted) {
    // The catalogue is asked first because the ranges below have gaps: 143 lies between 100 and
    // 200 but is no listed style.
    if (TRFeatureStyle::valueTypeOfStyleID(styleID) == TRFeatureStyleValueTypeNone)
        return std::nullopt;
    std::string name;
    if (styleID == TRFeatureStyleIDTappable)
        name = "icon_selectable";
    else if (styleID == TRFeatureStyleIDNeatCallout)
        name = "icon_callout";
    else if (styleID >= 100 && styleID < 200)
        name = "cell_icon_place_style";
    else if (styleID >= 200 && styleID < 300)
        name = "cell_icon_line_style";
    else if (styleID >= 300 && styleID < 400)
        name = "cell_icon_shape_style";
    else if (styleID >= TRFeatureStyleIDTextContent && styleID <= TRFeatureStyleIDAutoBoxSize)
        name = "cell_icon_textoverlay_style";
    else
        return std::nullopt;
    // With highlighted set, id 211 gives "cell_icon_line_style_hl".
    return highlighted ? name + "_hl" : name;
}

std::shared_ptr<KSImage> TRFeatureStyleIconForStyleOfID(TRFeatureStyleID styleID) {
    auto name = TRFeatureStyleIconNameForStyleOfID(styleID, false);
    return name ? TRBundleImageNamed(*name) : nullptr;
}

std::shared_ptr<KSImage> TRFeatureStyleHightlightedIconForStyleOfID(TRFeatureStyleID styleID) {
    auto name = TRFeatureStyleIconNameForStyleOfID(styleID, true);
    return name ? TRBundleImageNamed(*name) : nullptr;
}
