/*
 * Checks the pictures that the map's views and markers fetch by name. One helper builds the list
 * of names, partly written out and partly numbered, and the first test walks it for presence,
 * size, scale and at least one visible pixel. The other tests read single alpha values, at
 * positions given in points, to check where a shape lies, and ask the position annotation for its
 * icon by colour index and status.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageNamed.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "platform/Format.h"

namespace {

// Every image the map's views, controls and markers look up by name.
std::vector<std::string> mapViewImageNames() {
    std::vector<std::string> names = {
        "marker_user_location_bg", "marker_user_location_off", "marker_user_location_dot",
        "marker_user_location_arrow", "marker_user_location_light", "marker_user_location_wave",
        "icon_user_location", "indicator_user_pos", "indicator_text_bg_user_pos",
        "marker_callout_circle", "ombtn_compass", "coords_picker_pointer_bd", "scale_ruler_bg",
        "scale_ruler_bg_hl", "scale_level_bg", "marker_control_insert", "marker_control_move",
        "marker_control_move_fly", "marker_control_fix", "icon_control_fix",
        "menu_icon_layer_roadmap", "menu_icon_layer_saterllite", "menu_icon_layer_hybird",
        "menu_icon_layer_terrain", "menu_icon_layer_disable"};
    // The numbers run over the same range, 1 to 6, as the colour indexes tested at the end, so a
    // further colour needs both loops widened.
    for (int i = 1; i <= 6; ++i) {
        names.push_back(KSFormat("marker_user_location_bg_%d", i));
        names.push_back(KSFormat("icon_user_location_%d", i));
    }
    // The counter is an unsigned long to match the %lu in the two formats.
    for (unsigned long k = 1; k <= 5; ++k) {
        names.push_back(KSFormat("indicator_%lu", k));
        names.push_back(KSFormat("indicator_text_bg_%lu", k));
    }
    return names;
}

// Turns points into pixels with the image's scale: in a picture 20 points wide at scale 2, x =
// 19.4 gives 38.8 and so column 38. Only the upper end is limited, so callers must pass
// coordinates of zero or more.
uint8_t mapImageAlphaAt(const KSImage& image, double xPoints, double yPoints) {
    auto x = uint32_t(std::min(xPoints * image.scale(), double(image.pixelWidth() - 1)));
    auto y = uint32_t(std::min(yPoints * image.scale(), double(image.pixelHeight() - 1)));
    return image.pixelAt(x, y)[3];
}

} // namespace

TEST(MapViewImagesTest, EveryNamedImageIsInTheBundleAndShowsSomething) {
    for (const std::string& name : mapViewImageNames()) {
        std::shared_ptr<KSImage> image = KSImageNamed(name);
        ASSERT_TRUE(image) << name;
        EXPECT_GT(image->width(), 0) << name;
        EXPECT_GT(image->height(), 0) << name;
        // Drawn at twice the screen density, like the other bundle images.
        EXPECT_EQ(image->scale(), 2) << name;
        bool visible = false;
        // Starts at byte 3 and steps by 4 to read alpha alone, stopping at the first visible
        // pixel.
        for (size_t i = 3; i < image->rgba().size() && !visible; i += 4)
            visible = image->rgba()[i] > 0;
        EXPECT_TRUE(visible) << name << " is fully transparent";
    }
}

TEST(MapViewImagesTest, ShapesSitWhereTheViewsAnchorThem) {
    // The ruler and the zoom level background are stretched to 12 points high.
    for (const char* name : {"scale_ruler_bg", "scale_ruler_bg_hl", "scale_level_bg"})
        EXPECT_EQ(KSImageNamed(name)->height(), 12) << name;
    // An indicator arrow is anchored at the middle of its right edge: its tip.
    for (const char* name : {"indicator_1", "indicator_5", "indicator_user_pos"}) {
        auto arrow = KSImageNamed(name);
        // At scale 2, 0.6 points from the right edge is the last column but one. It must be
        // covered at mid height and empty in the top row.
        EXPECT_GT(mapImageAlphaAt(*arrow, arrow->width() - 0.6, arrow->height() / 2), 0) << name;
        EXPECT_EQ(mapImageAlphaAt(*arrow, arrow->width() - 0.6, 0), 0) << name;
    }
    // The heading light opens upwards from the middle of its bottom edge.
    auto light = KSImageNamed("marker_user_location_light");
    EXPECT_GT(mapImageAlphaAt(*light, light->width() / 2, light->height() - 2), 0);
    EXPECT_EQ(mapImageAlphaAt(*light, 0, light->height() - 2), 0);
    EXPECT_EQ(mapImageAlphaAt(*light, light->width() - 0.5, light->height() - 2), 0);
}

TEST(MapViewImagesTest, PositionMarkerFindsAnImageForEveryColourAndStatus) {
    auto fallback = KSImageNamed("icon_user_location");
    for (int32_t index = 1; index <= 6; ++index) {
        auto icon = TRMapCurrentPositionAnnotation::iconImageOfColorIndex(index);
        ASSERT_TRUE(icon) << index;
        // This compares pointers, not pixels. The check for index 0 below therefore also needs
        // repeated lookups of one name to return the same object.
        EXPECT_NE(icon, fallback) << index;
    }
    EXPECT_EQ(TRMapCurrentPositionAnnotation::iconImageOfColorIndex(0), fallback);
    for (int32_t status : {1, 2, 3}) {
        // Colour 0 takes the fallback, while 1 and 6 are the ends of the numbered range.
        for (int32_t colour : {0, 1, 6}) {
            TRMapCurrentPositionAnnotation marker(status);
            marker.setColorIndex(colour);
            EXPECT_TRUE(marker.iconImageForMap()) << status << " " << colour;
            EXPECT_TRUE(marker.iconImageForList()) << status << " " << colour;
        }
    }
}
