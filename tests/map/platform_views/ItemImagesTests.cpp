#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/image/TRImage.h"
#include "model/item/TRMapAnnotation.h"

namespace {

// The images of the map's items: pins and their drag images, the shadow
// cycle and snap mark of a drag, item kind icons, fallbacks for missing
// icons, the fixed folders' icons, routes' travel modes and the map kinds'
// icons.
const std::vector<std::string>& itemImageNames() {
    static const std::vector<std::string> names = {
        "marker_pin_red", "marker_pin_purple", "marker_pin_red_fly", "marker_pin_purple_fly",
        "marker_pin_shadow_1", "marker_pin_shadow_2", "marker_pin_shadow_3",
        "marker_pin_shadow_4", "marker_snap_point", "marker_dummy", "icon_pin_red",
        "icon_pin_purple", "icon_pin_track_start", "icon_pin_track_end",
        "icon_pin_track_start_small", "icon_pin_track_end_small", "icon_album_asset",
        "icon_textoverlay", "icon_table_item", "icon_data_item", "icon_recent", "icon_unknown",
        "menu_icon_downloadmap", "menu_icon_imagemap", "menu_icon_offlinemap",
        "menu_icon_onlinemap", "marker_pin_invalid", "icon_default", "icon_tag",
        "icon_track_path_tracking", "icon_track_path_stop", "list_icon_unknown", "list_icon_none",
        "list_icon_featureclass", "list_icon_gis_layer", "folder_icon_droppin",
        "folder_icon_recent", "folder_icon_search", "folder_icon_tag", "folder_icon_temp",
        "search_route_icon_unknown", "search_route_icon_car", "search_route_icon_walk",
        "search_route_icon_bike", "search_route_icon_transit", "detail_travel_mode_unknown",
        "detail_travel_mode_car", "detail_travel_mode_walk", "detail_travel_mode_bike",
        "detail_travel_mode_bus", "detail_travel_mode_train", "detail_travel_mode_boat",
        "detail_travel_mode_lift", "imageoverlay_thumb_bg", "bad_tile_512",
        "list_icon_featureclass_bg", "list_icon_featureclass_bg_icon",
        "grid_icon_featureclass_bg_icon"};
    return names;
}

uint8_t itemImageAlphaAt(const KSImage& image, double xPoints, double yPoints) {
    auto x = uint32_t(std::clamp(xPoints * image.scale(), 0.0, double(image.pixelWidth() - 1)));
    auto y = uint32_t(std::clamp(yPoints * image.scale(), 0.0, double(image.pixelHeight() - 1)));
    return image.pixelAt(x, y)[3];
}

bool itemImageShowsSomething(const KSImage& image) {
    for (size_t i = 3; i < image.rgba().size(); i += 4)
        if (image.rgba()[i] > 0)
            return true;
    return false;
}

// Where the hot spot of a type's map icon falls, in points from the top left:
// the fractions count x from the left and y from the bottom.
KSGPoint itemImageHotspotPoint(TRAnnotationType type, const KSImage& image) {
    TRAnnotationTypeAppearance look = TRAnnotationTypeAppearanceOfType(type);
    return {image.width() * look.hotspotX, image.height() * (1 - look.hotspotY)};
}

} // namespace

TEST(ItemImagesTest, EveryNamedImageIsInTheBundleAndShowsSomething) {
    for (const std::string& name : itemImageNames()) {
        std::shared_ptr<KSImage> image = KSImageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->width(), 0) << name;
        EXPECT_GT(image->height(), 0) << name;
        EXPECT_EQ(image->scale(), 2) << name;
        EXPECT_TRUE(itemImageShowsSomething(*image)) << name << " is fully transparent";
    }
    // List icons share the 30-point square of the other list icons.
    for (const std::string& name : itemImageNames()) {
        if (name.rfind("marker_", 0) == 0 || name == "imageoverlay_thumb_bg" ||
            name == "bad_tile_512" || name.find("_bg_icon") != std::string::npos)
            continue;
        auto image = KSImageNamed(name);
        EXPECT_EQ(image->width(), 30) << name;
        EXPECT_EQ(image->height(), 30) << name;
    }
}

TEST(ItemImagesTest, ImageOverlayStandInsFitTheirUse) {
    // The stand-in for an unreadable overlay picture is 512 pixels square.
    auto unreadable = KSImageNamed("bad_tile_512");
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->pixelWidth(), 512u);
    EXPECT_EQ(unreadable->pixelHeight(), 512u);
    // The thumbnail border is stretched with caps of 4 + 6 points high and
    // 5 + 5 wide, so it must be larger than both.
    auto border = KSImageNamed("imageoverlay_thumb_bg");
    ASSERT_TRUE(border);
    EXPECT_GT(border->width(), 10);
    EXPECT_GT(border->height(), 10);
}

TEST(ItemImagesTest, FeatureClassBadgesFitInTheCornerOfTheirThumbnail) {
    // The background is stretched with caps of 14 points on every side; a
    // badge sits in the corner of a 30 (list) or 60 (grid) point square
    // whose middle 20 or 40 points hold the style thumbnail.
    auto background = KSImageNamed("list_icon_featureclass_bg");
    ASSERT_TRUE(background);
    EXPECT_GE(background->width(), 28);
    EXPECT_GE(background->height(), 28);
    for (auto [name, side] : {std::pair{"list_icon_featureclass_bg_icon", 30.0},
                              std::pair{"grid_icon_featureclass_bg_icon", 60.0}}) {
        auto badge = KSImageNamed(name);
        ASSERT_TRUE(badge) << name;
        EXPECT_LE(badge->width(), side / 2) << name;
        EXPECT_LE(badge->height(), side / 2) << name;
    }
}

TEST(ItemImagesTest, EveryAnnotationTypeFindsItsIconsAndFlyImage) {
    for (int type = 0; type <= 255; ++type) {
        TRAnnotationTypeAppearance look = TRAnnotationTypeAppearanceOfType(TRAnnotationType(type));
        for (const char* name : {look.listIcon, look.mapIcon})
            if (name)
                EXPECT_TRUE(KSImageNamed(name)) << type << " " << name;
    }
    for (TRAnnotationType type : {TRAnnotationTypeDropPin, TRAnnotationTypeSearchResult}) {
        TRMapAnnotation pin(TRLocationCoordinateMake(48.2, 16.4), TRCoordinateTypeReal, type);
        ASSERT_TRUE(pin.iconImageNameForFly()) << int(type);
        auto fly = KSImageNamed(*pin.iconImageNameForFly());
        ASSERT_TRUE(fly) << int(type);
        std::shared_ptr<TRImage> icon = pin.iconForMap();
        ASSERT_TRUE(icon && icon->image()) << int(type);
        // The drag lifts the fly image with the resting pin's anchor, so both
        // share one canvas.
        EXPECT_EQ(fly->width(), icon->image()->width()) << int(type);
        EXPECT_EQ(fly->height(), icon->image()->height()) << int(type);
    }
    EXPECT_TRUE(TRImage::defaultEmptyIcon() && TRImage::defaultEmptyIcon()->image());
    // The stand-in for a lost placemark picture is centred on its position.
    auto invalid = KSImageNamed("marker_pin_invalid");
    EXPECT_EQ(itemImageAlphaAt(*invalid, invalid->width() / 2 - 4, invalid->height() / 2), 255);
}

TEST(ItemImagesTest, PinPointSitsOnTheHotSpotAndTheLabelOnItsHead) {
    for (TRAnnotationType type : {TRAnnotationTypeDropPin, TRAnnotationTypeSearchResult}) {
        TRMapAnnotation pin(TRLocationCoordinateMake(48.2, 16.4), TRCoordinateTypeReal, type);
        std::shared_ptr<TRImage> icon = pin.iconForMap();
        ASSERT_TRUE(icon && icon->image()) << int(type);
        const KSImage& image = *icon->image();
        KSGPoint tip = itemImageHotspotPoint(type, image);
        // Just above the hot spot is the needle; a little to either side is
        // the open map (the shadow falls to the upper right, not beside it).
        EXPECT_GT(itemImageAlphaAt(image, tip.x, tip.y - 1.5), 200) << int(type);
        EXPECT_EQ(itemImageAlphaAt(image, tip.x - 4, tip.y - 1), 0) << int(type);
        EXPECT_EQ(itemImageAlphaAt(image, tip.x, tip.y + 2.5), 0) << int(type);
        // Nothing of the pin lies below its point.
        for (double x = 0; x < image.width(); x += 0.5)
            EXPECT_EQ(itemImageAlphaAt(image, x, tip.y + 2.5), 0) << int(type) << " " << x;
        // The pin's label is centred at (11.5, 12) on the opaque head.
        EXPECT_EQ(itemImageAlphaAt(image, 11.5, 12), 255) << int(type);
        // The lifted pin leaves its point above the hot spot, where a
        // translucent shadow marks the landing place.
        auto fly = KSImageNamed(*pin.iconImageNameForFly());
        uint8_t landing = itemImageAlphaAt(*fly, tip.x, tip.y);
        EXPECT_GT(landing, 0) << int(type);
        EXPECT_LT(landing, 160) << int(type);
        EXPECT_GT(itemImageAlphaAt(*fly, tip.x, tip.y - 7.5), 200) << int(type);
    }
    // List pins stand on the middle of their bottom edge.
    for (const char* name : {"icon_pin_red", "icon_pin_purple", "icon_pin_track_start",
                             "icon_pin_track_end"}) {
        auto image = KSImageNamed(name);
        EXPECT_GT(itemImageAlphaAt(*image, 15, 27), 150) << name;
        EXPECT_EQ(itemImageAlphaAt(*image, 5, 27), 0) << name;
    }
}

TEST(ItemImagesTest, DragShadowFramesShareTheFirstFramesSizeAndGrow) {
    // The target view takes the size of the first frame and animates the rest
    // in it.
    auto first = KSImageNamed("marker_pin_shadow_1");
    ASSERT_TRUE(first);
    int previousWidth = 0;
    for (const char* name : {"marker_pin_shadow_1", "marker_pin_shadow_2", "marker_pin_shadow_3",
                             "marker_pin_shadow_4"}) {
        auto frame = KSImageNamed(name);
        ASSERT_TRUE(frame) << name;
        EXPECT_EQ(frame->width(), first->width()) << name;
        EXPECT_EQ(frame->height(), first->height()) << name;
        // Centred on the target: the middle row's covered width grows.
        int covered = 0;
        for (double x = 0; x < frame->width(); x += 0.5)
            covered += itemImageAlphaAt(*frame, x, frame->height() / 2) > 0;
        EXPECT_GT(covered, previousWidth) << name;
        EXPECT_GT(itemImageAlphaAt(*frame, frame->width() / 2, frame->height() / 2), 0) << name;
        previousWidth = covered;
    }
}

TEST(ItemImagesTest, EveryTravelModeAndVehicleOfAStepHasAnIcon) {
    // Unknown modes fall back to a drawn icon of their own too.
    for (TRDirectionTravelMode mode = 0; mode <= 12; ++mode) {
        auto icon = TRMapDirectionStepAnnotation::iconImageForTravelMode(mode);
        ASSERT_TRUE(icon) << mode;
        EXPECT_TRUE(itemImageShowsSomething(*icon)) << mode;
    }
    for (TRDirectionVerhicleType type = 0; type <= 40; ++type)
        if (TRMapDirectionStepAnnotation::stringForVerticleType(type))
            EXPECT_TRUE(TRMapDirectionStepAnnotation::iconImageForVerticleType(type)) << type;
}
