#include <gtest/gtest.h>

#include <set>

#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserImage.h"

namespace {

const std::string kPins = "http://maps.google.com/mapfiles/kml/";

TRBundleResourceDAO& dao() {
    return TRBundleResourceDAO::sharedDAO();
}

} // namespace

TEST(TRBundleResourceDAO, TablesHoldTheirIdsInOrder) {
    const auto& markers = dao().defaultMarkerTable();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].iconID, 300u);
    EXPECT_EQ(markers[1].iconID, 301u);
    EXPECT_EQ(markers[2].iconID, 302u);
    const auto& standard = dao().standardTable();
    ASSERT_EQ(standard.size(), 167u);
    std::set<std::string> urls, paths;
    for (size_t i = 0; i < standard.size(); ++i) {
        EXPECT_EQ(standard[i].iconID, i + 1);
        urls.insert(standard[i].referenceURL);
        paths.insert(standard[i].resourcePath);
    }
    EXPECT_EQ(urls.size(), 167u);
    EXPECT_EQ(paths.size(), 167u);
}

// Ids, file names, links and hot spots at the edges of every group.
TEST(TRBundleResourceDAO, RowsOfEachGroup) {
    struct Case {
        uint64_t iconID;
        const char* path;
        std::string url;
        float x, y;
        TRImageHotspotUnit unit;
    };
    const Case cases[] = {
        {1, "GooglePins/ylw-pushpin.png", kPins + "pushpin/ylw-pushpin.png", 20, 2, 2},
        {8, "GooglePins/wht-pushpin.png", kPins + "pushpin/wht-pushpin.png", 20, 2, 2},
        {9, "GooglePins/A.png", kPins + "paddle/A.png", 32, 1, 2},
        {34, "GooglePins/Z.png", kPins + "paddle/Z.png", 32, 1, 2},
        {35, "GooglePins/1.png", kPins + "paddle/1.png", 32, 1, 2},
        {44, "GooglePins/10.png", kPins + "paddle/10.png", 32, 1, 2},
        {45, "GooglePins/blu-blank.png", kPins + "paddle/blu-blank.png", 32, 1, 2},
        {64, "GooglePins/pink-stars.png", kPins + "paddle/pink-stars.png", 32, 1, 2},
        {65, "GooglePins/ylw-diamond.png", kPins + "paddle/ylw-diamond.png", 32, 1, 2},
        {69, "GooglePins/wht-blank.png", kPins + "paddle/wht-blank.png", 32, 1, 2},
        {74, "GooglePins/red-diamond.png", kPins + "paddle/red-diamond.png", 32, 1, 2},
        {81, "GooglePins/purple-stars.png", kPins + "paddle/purple-stars.png", 32, 1, 2},
        {82, "GooglePins/arrow-reverse.png", kPins + "shapes/arrow-reverse.png", 54, 42, 2},
        {83, "GooglePins/arrow.png", kPins + "shapes/arrow.png", 32, 1, 2},
        {97, "GooglePins/shaded_dot.png", kPins + "shapes/shaded_dot.png", 0.5f, 0.5f, 1},
        {98, "GooglePins/dining.png", kPins + "shapes/dining.png", 0.5f, 0.0f, 1},
        {99, "GooglePins/coffee.png", kPins + "shapes/coffee.png", 0.5f, 0.2f, 1},
        {101, "GooglePins/snack_bar.png", kPins + "shapes/snack_bar.png", 0.5f, 0.1f, 1},
        {102, "GooglePins/man.png", kPins + "shapes/man.png", 0.5f, 0.5f, 1},
        {103, "GooglePins/woman.png", kPins + "shapes/woman.png", 0.5f, 0.5f, 1},
        {104, "GooglePins/wheel_chair_accessible.png", kPins + "shapes/wheel_chair_accessible.png",
         0.5f, 0.0f, 1},
        {164, "GooglePins/partly_cloudy.png", kPins + "shapes/partly_cloudy.png", 0.5f, 0.1f, 1},
        {165, "GooglePins/volcano.png", kPins + "shapes/volcano.png", 0.5f, 0.0f, 1},
        {167, "GooglePins/webcam.png", kPins + "shapes/webcam.png", 0.5f, 0.2f, 1},
        {300, "marker_default_point2@2x.png",
         "https://www.kesora.com/apps/tervio/marker/marker_default_point2@2x.png", 0.5f, 0.5f, 1},
        {302, "marker_default_point3@2x.png",
         "https://www.kesora.com/apps/tervio/marker/marker_default_point3@2x.png", 0.5f, 0.5f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iconID);
        const TRBundleIconData* row = dao().pBundleIconDataOfID(c.iconID);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->resourcePath, c.path);
        EXPECT_EQ(row->referenceURL, c.url);
        EXPECT_FLOAT_EQ(row->hotspotX, c.x);
        EXPECT_FLOAT_EQ(row->hotspotY, c.y);
        EXPECT_EQ(row->hotspotXUnit, c.unit);
        EXPECT_EQ(row->hotspotYUnit, c.unit);
    }
}

TEST(TRBundleResourceDAO, EveryRowRoundTripsByIdAndLink) {
    for (const auto* table : {&dao().standardTable(), &dao().defaultMarkerTable()})
        for (const TRBundleIconData& row : *table) {
            SCOPED_TRACE(row.iconID);
            EXPECT_EQ(dao().pBundleIconDataOfID(row.iconID), &row);
            EXPECT_EQ(dao().bundleImageIDOfURL(row.referenceURL), row.iconID);
        }
}

TEST(TRBundleResourceDAO, UnknownIdsAndLinksAnswerNothing) {
    for (uint64_t iconID : {0, 168, 299, 303, 10001}) {
        SCOPED_TRACE(iconID);
        EXPECT_EQ(dao().pBundleIconDataOfID(iconID), nullptr);
        EXPECT_FALSE(dao().bundleImagePathOfID(iconID));
        EXPECT_EQ(dao().bundleImageOfID(iconID), nullptr);
    }
    const std::optional<std::string> texts[] = {
        std::nullopt,
        "",
        kPins + "pushpin/YLW-pushpin.png",
        "https://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png",
        kPins + "pushpin/ylw-pushpin.png ",
        "http://www.kesora.com/apps/tervio/marker/marker_default_point2@2x.png",
    };
    for (const auto& text : texts)
        EXPECT_EQ(dao().bundleImageIDOfURL(text), 0u) << text.value_or("(nil)");
}

// The placeholders committed under resources/ cover every row and decode.
TEST(TRBundleResourceDAO, EveryRowHasItsPictureInTheBundle) {
    for (const auto* table : {&dao().standardTable(), &dao().defaultMarkerTable()})
        for (const TRBundleIconData& row : *table) {
            SCOPED_TRACE(row.resourcePath);
            std::optional<std::string> path = dao().bundleImagePathOfID(row.iconID);
            ASSERT_TRUE(path);
            EXPECT_EQ(*path,
                      *TRBundleResourceDAO::bundleImagePathFromResourcePath(row.resourcePath));
            std::shared_ptr<TRUserImage> image = dao().bundleImageOfID(row.iconID);
            ASSERT_TRUE(image);
            ASSERT_TRUE(image->image());
            EXPECT_GT(image->image()->pixelWidth(), 0u);
        }
    EXPECT_FALSE(TRBundleResourceDAO::bundleImagePathFromResourcePath("GooglePins/none.png"));
    EXPECT_FALSE(TRBundleResourceDAO::bundleImagePathFromResourcePath(""));
}

TEST(TRBundleResourceDAO, RecordOfAMarkerAndOfAPixelHotspot) {
    std::shared_ptr<TRUserImage> marker = dao().bundleImageOfID(301);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->imageType(), TRUserImageTypeBundleIcon);
    EXPECT_EQ(marker->imageID(), 301u);
    EXPECT_FLOAT_EQ(marker->hotspotX(), 0.5f);
    EXPECT_FLOAT_EQ(marker->hotspotY(), 0.5f);
    EXPECT_EQ(marker->hotspotXUnit(), TRImageHotspotUnitFraction);
    EXPECT_EQ(marker->hotspotYUnit(), TRImageHotspotUnitFraction);
    EXPECT_EQ(marker->originalFileType(), "png");
    EXPECT_EQ(marker->href(),
              "https://www.kesora.com/apps/tervio/marker/marker_default_point1@2x.png");
    ASSERT_TRUE(marker->image());
    EXPECT_EQ(marker->image()->scale(), 2.0); // an "@2x" file

    std::shared_ptr<TRUserImage> arrow = dao().bundleImageOfID(82);
    ASSERT_TRUE(arrow);
    EXPECT_FLOAT_EQ(arrow->hotspotX(), 54);
    EXPECT_FLOAT_EQ(arrow->hotspotY(), 42);
    EXPECT_EQ(arrow->hotspotXUnit(), TRImageHotspotUnitPixels);
    EXPECT_EQ(arrow->hotspotYUnit(), TRImageHotspotUnitPixels);
    ASSERT_TRUE(arrow->image());
    EXPECT_EQ(arrow->image()->scale(), 1.0);

    // Every record is new and the caller's to change.
    EXPECT_NE(dao().bundleImageOfID(82), arrow);
}

TEST(TRBundleResourceDAO, AllRecordsMarkersFirst) {
    std::vector<std::shared_ptr<TRUserImage>> lazy = dao().allBundleImagesWithLoadData(false);
    ASSERT_EQ(lazy.size(), 170u);
    EXPECT_EQ(lazy.front()->imageID(), 300u);
    EXPECT_EQ(lazy[1]->imageID(), 301u);
    EXPECT_EQ(lazy[2]->imageID(), 302u);
    EXPECT_EQ(lazy[3]->imageID(), 1u);
    EXPECT_EQ(lazy.back()->imageID(), 167u);
    for (const auto& image : lazy) {
        EXPECT_FALSE(image->image());
        EXPECT_FALSE(image->isProcessed());
        EXPECT_EQ(image->imageType(), TRUserImageTypeBundleIcon);
    }
    std::vector<std::shared_ptr<TRUserImage>> loaded = dao().allBundleImagesWithLoadData(true);
    ASSERT_EQ(loaded.size(), 170u);
    for (const auto& image : loaded)
        EXPECT_TRUE(image->image()) << image->imageID();
}
