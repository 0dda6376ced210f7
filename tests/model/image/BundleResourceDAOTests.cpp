/*
 * Checks the bundled icon tables, the lookups over them by id and by link, the image records made
 * from their rows, and the pixels of the pictures. All access goes through one shared DAO, which
 * the tests read without changing its tables, so they need no set-up and no particular order. The
 * first tests fix the table contents, the next ones the lookups and records that rest on them, and
 * the last two decode the pictures and measure their RGBA bytes against the hot spots and tints.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserImage.h"

namespace {

// The common start of the standard icons' links. Links act as lookup keys, so they are compared as
// text and nothing is fetched.
const std::string kPins = "http://maps.google.com/mapfiles/kml/";

TRBundleResourceDAO& dao() {
    return TRBundleResourceDAO::sharedDAO();
}

} // namespace

// The size is asserted before indexing, because a shorter table would be read past its end.
// Standard ids run without a gap, so the row at index i has id i + 1: index 0 is icon 1 and index
// 166 is icon 167.
TEST(TRBundleResourceDAO, TablesHoldTheirIdsInOrder) {
    const auto& markers = dao().defaultMarkerTable();
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].iconID, 300u);
    EXPECT_EQ(markers[1].iconID, 301u);
    EXPECT_EQ(markers[2].iconID, 302u);
    const auto& standard = dao().standardTable();
    ASSERT_EQ(standard.size(), 167u);
    // Sets drop duplicates, so a size of 167 after as many inserts proves that no two rows share a
    // link or a file.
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
        // One unit serves both axes, as no row listed here mixes them. Unit 2 goes with pixel
        // positions such as 20, 2 and unit 1 with fractions of the picture such as 0.5, 0.5.
        TRImageHotspotUnit unit;
    };
    // The rows sit where a group starts or ends, or where a hot spot departs from its neighbours,
    // so an id shifted by one shows up. Icon 82, for example, has its point at 54, 42, while icon
    // 83 goes back to 32, 1.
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
        // A null row ends the test here, before the lines below would dereference it.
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
    // Walks both tables by pointer, which avoids copying them and keeps each row's address the one
    // that the lookup must return.
    for (const auto* table : {&dao().standardTable(), &dao().defaultMarkerTable()})
        for (const TRBundleIconData& row : *table) {
            SCOPED_TRACE(row.iconID);
            // Compares addresses: the lookup must hand out the table's own row, not an equal copy.
            EXPECT_EQ(dao().pBundleIconDataOfID(row.iconID), &row);
            EXPECT_EQ(dao().bundleImageIDOfURL(row.referenceURL), row.iconID);
        }
}

TEST(TRBundleResourceDAO, UnknownIdsAndLinksAnswerNothing) {
    // The ids just outside the two ranges: 0 and 168 around 1 to 167, 299 and 303 around 300 to
    // 302, and one far beyond.
    for (uint64_t iconID : {0, 168, 299, 303, 10001}) {
        SCOPED_TRACE(iconID);
        EXPECT_EQ(dao().pBundleIconDataOfID(iconID), nullptr);
        EXPECT_FALSE(dao().bundleImagePathOfID(iconID));
        EXPECT_EQ(dao().bundleImageOfID(iconID), nullptr);
    }
    // A link matches by its exact text. A change of case, the other scheme in either direction or
    // a trailing space each makes it unknown, and a missing or empty text also gives 0, which no
    // row uses as an id.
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
            // The path is looked up by id and then compared with the one resolved from the row's
            // file name, so the two ways must agree for each row.
            std::optional<std::string> path = dao().bundleImagePathOfID(row.iconID);
            ASSERT_TRUE(path);
            EXPECT_EQ(*path,
                      *TRBundleResourceDAO::bundleImagePathFromResourcePath(row.resourcePath));
            std::shared_ptr<TRUserImage> image = dao().bundleImageOfID(row.iconID);
            ASSERT_TRUE(image);
            ASSERT_TRUE(image->image());
            // A width above zero shows that the file was decoded, not merely found.
            EXPECT_GT(image->image()->pixelWidth(), 0u);
        }
    // A name without a file gives no path, and neither does an empty name, which must not resolve
    // to the bundle's directory.
    EXPECT_FALSE(TRBundleResourceDAO::bundleImagePathFromResourcePath("GooglePins/none.png"));
    EXPECT_FALSE(TRBundleResourceDAO::bundleImagePathFromResourcePath(""));
}

// One record with a fractional hot spot and one with a pixel hot spot, so that a unit lost or
// swapped between row and record is noticed.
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
    // The file name of icon 82 has no "@2x", so its scale stays 1.
    EXPECT_EQ(arrow->image()->scale(), 1.0);

    // Every record is new and the caller's to change.
    EXPECT_NE(dao().bundleImageOfID(82), arrow);
}

// The three markers come first although their ids are the highest, then the standard icons in id
// order: 3 + 167 = 170.
TEST(TRBundleResourceDAO, AllRecordsMarkersFirst) {
    std::vector<std::shared_ptr<TRUserImage>> lazy = dao().allBundleImagesWithLoadData(false);
    ASSERT_EQ(lazy.size(), 170u);
    EXPECT_EQ(lazy.front()->imageID(), 300u);
    EXPECT_EQ(lazy[1]->imageID(), 301u);
    EXPECT_EQ(lazy[2]->imageID(), 302u);
    EXPECT_EQ(lazy[3]->imageID(), 1u);
    EXPECT_EQ(lazy.back()->imageID(), 167u);
    // Without loading, a record has its id and type but no picture, and it must not count as
    // processed.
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

namespace {

// Whether the icon's file name begins with a colour ("red-pushpin",
// "ylw-stars"); the others take all their colour from a tint.
bool iconNamesAColour(const std::string& resourcePath) {
    // Without a slash, find gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name.
    const std::string name = resourcePath.substr(resourcePath.find('/') + 1);
    // "blu-blank.png" gives "blu". A name without a hyphen gives the whole name, which the
    // comparison with name below rejects, so a colour counts only when a hyphen follows it.
    // "arrow-reverse.png" gives "arrow", which is no colour.
    const std::string prefix = name.substr(0, name.find('-'));
    for (const char* colour :
         {"ylw", "blue", "blu", "grn", "ltblu", "pink", "purple", "red", "wht"})
        if (prefix == colour && prefix != name)
            return true;
    return false;
}

// How many opaque pixels read as the colour: its strong channels high, its
// absent ones low.
size_t pixelsReading(const KSImage& image, bool red, bool green, bool blue) {
    size_t count = 0;
    const auto& rgba = image.rgba();
    // Four bytes make a pixel, with alpha last. The bound i + 3 keeps an empty or cut-off buffer
    // from being read past its end.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        // Skips soft edges, whose partly transparent pixels would blur the count.
        if (rgba[i + 3] < 250)
            continue;
        // Wanted channels must be above 190 and the others below 70. A pixel of 230, 30, 30 reads
        // as red; white fails because its green and blue are high, and a mid grey fails for any
        // colour.
        const bool want[3] = {red, green, blue};
        bool reads = true;
        for (int c = 0; c < 3; ++c)
            reads = reads && (want[c] ? rgba[i + c] > 190 : rgba[i + c] < 70);
        count += reads;
    }
    return count;
}

size_t opaquePixels(const KSImage& image) {
    size_t count = 0;
    const auto& rgba = image.rgba();
    // Starts at the first alpha byte and uses the same limit of 250 as pixelsReading, so that the
    // two counts can be compared as shares.
    for (size_t i = 3; i < rgba.size(); i += 4)
        count += rgba[i] >= 250;
    return count;
}

} // namespace

// Every icon is a picture of its own: no two alike, its drawing on its hot
// spot (the point of a pin or paddle, the foot of a badge's pointer, the
// centre of a mark), in the sizes of its table.
TEST(TRBundleResourceDAO, EveryIconIsItsOwnPictureWithItsPointOnTheHotspot) {
    // Keyed by the complete pixel data, with the id of the icon that first had it.
    std::map<std::vector<uint8_t>, uint64_t> seen;
    for (const auto* table : {&dao().standardTable(), &dao().defaultMarkerTable()})
        for (const TRBundleIconData& row : *table) {
            SCOPED_TRACE(row.resourcePath);
            std::shared_ptr<TRUserImage> icon = dao().bundleImageOfID(row.iconID);
            ASSERT_TRUE(icon && icon->image());
            const KSImage& image = *icon->image();
            // Marker ids start at 300, well above the last standard id of 167, so the id alone
            // tells the two sizes apart.
            const bool marker = row.iconID >= 300;
            EXPECT_EQ(image.pixelWidth(), marker ? 24u : 64u);
            EXPECT_EQ(image.pixelHeight(), marker ? 24u : 64u);
            // An insert that finds an equal key changes nothing, so the entry returned is the
            // earlier icon and can be named in the message.
            auto [at, fresh] = seen.emplace(image.rgba(), row.iconID);
            EXPECT_TRUE(fresh) << "looks like icon " << at->second;

            // The hot spot from the table, in pixels from the top left.
            const double w = image.pixelWidth(), h = image.pixelHeight();
            const double hx =
                row.hotspotXUnit == TRImageHotspotUnitPixels ? row.hotspotX : row.hotspotX * w;
            // The table measures y from the bottom edge, the pixels from the top, so y is flipped.
            // In a 64 pixel picture, icon 1 with 20, 2 lands at 20, 62, and a fraction of 0.5, 0.2
            // lands at 32, 51.2.
            const double hy = h - (row.hotspotYUnit == TRImageHotspotUnitPixels ? row.hotspotY
                                                                                : row.hotspotY * h);
            // Comparing floats for equality works here because 0.5 has an exact binary form.
            if (row.hotspotXUnit == TRImageHotspotUnitFraction && row.hotspotX == 0.5f &&
                row.hotspotYUnit == TRImageHotspotUnitFraction && row.hotspotY == 0.5f) {
                // A centred hot spot: the drawing (a ring may be hollow
                // there) is centred on it.
                double x0 = w, y0 = h, x1 = 0, y1 = 0;
                // Finds the box around the visible pixels. Its edges start inside out, at the far
                // side for the minimum and at 0 for the maximum, so the first visible pixel sets
                // all four.
                for (uint32_t y = 0; y < image.pixelHeight(); ++y)
                    for (uint32_t x = 0; x < image.pixelWidth(); ++x)
                        if (image.pixelAt(x, y)[3] > 128) {
                            x0 = std::min(x0, double(x));
                            y0 = std::min(y0, double(y));
                            // Adds 1 to take the pixel's far edge. A drawing over columns 0 to 63
                            // then gives 0 and 64, with its centre at 32 and not 31.5.
                            x1 = std::max(x1, double(x + 1));
                            y1 = std::max(y1, double(y + 1));
                        }
                // The tolerance leaves room for drawings that are slightly off balance.
                EXPECT_NEAR((x0 + x1) / 2, hx, 2.5);
                EXPECT_NEAR((y0 + y1) / 2, hy, 2.5);
                // The search below would fail for a ring with an empty middle, so centred icons
                // are finished here.
                continue;
            }
            // Elsewhere the drawing ends on it: a needle, a point, a pointer.
            bool drawn = false;
            // Looks through a square of 7 by 7 pixels around the hot spot, and both loops stop at
            // the first visible one.
            for (int dy = -3; dy <= 3 && !drawn; ++dy)
                for (int dx = -3; dx <= 3 && !drawn; ++dx) {
                    // A hot spot at the bottom edge gives hy equal to h, one row below the
                    // picture; it is brought back to the last row, 63 of 64.
                    const int x = int(hx) + dx, y = int(std::min(hy, h - 1)) + dy;
                    // The bounds are tested while the values are still signed, since a negative
                    // one would become huge as a uint32_t.
                    if (x >= 0 && y >= 0 && x < int(w) && y < int(h))
                        drawn = image.pixelAt(uint32_t(x), uint32_t(y))[3] > 128;
                }
            EXPECT_TRUE(drawn) << "nothing drawn at " << hx << ", " << hy;
        }
}

// Fault: the icons were grey discs, so a red tint made them near-black and a
// yellow one olive. The icons whose name gives no colour are white with a
// dark drawing: tinted red most of them reads red, tinted yellow yellow,
// while the drawing stays dark.
TEST(TRBundleResourceDAO, ATintShowsTheChosenColour) {
    // Counts the icons that reach the end of the loop, so that a name filter that skipped too much
    // cannot let the test pass unnoticed.
    size_t checked = 0;
    for (const TRBundleIconData& row : dao().standardTable()) {
        if (iconNamesAColour(row.resourcePath))
            continue;
        SCOPED_TRACE(row.resourcePath);
        std::shared_ptr<TRUserImage> icon = dao().bundleImageOfID(row.iconID);
        ASSERT_TRUE(icon && icon->image());
        const size_t opaque = opaquePixels(*icon->image());
        ASSERT_GT(opaque, 0u);
        // No pixel may read as red beforehand, so the red found later must come from the tint.
        EXPECT_EQ(pixelsReading(*icon->image(), true, false, false), 0u);
        // Both tints lie within the limits of pixelsReading: red has 230 above 190 and 30 below
        // 70, and yellow has 250 and 215 above 190 and 20 below 70.
        auto red = icon->imageBlendWithColorAlpha(KSColorMake(230, 30, 30, 100), 1);
        auto yellow = icon->imageBlendWithColorAlpha(KSColorMake(250, 215, 20, 100), 1);
        ASSERT_TRUE(red && red->image() && yellow && yellow->image());
        // The thresholds are shares of the icon's own opaque area, so small marks and large
        // paddles are judged alike.
        EXPECT_GT(pixelsReading(*red->image(), true, false, false), opaque / 4);
        EXPECT_GT(pixelsReading(*yellow->image(), true, true, false), opaque / 4);
        // The drawing stays dark under both.
        size_t darkRed = 0;
        const auto& rgba = red->image()->rgba();
        // The red tint itself has a red channel of 230, so a pixel below 80 belongs to the dark
        // drawing and not to the tinted surface.
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            darkRed += rgba[i + 3] >= 250 && rgba[i] < 80 && rgba[i + 1] < 80;
        EXPECT_GT(darkRed, opaque / 20);
        ++checked;
    }
    // The letter and number paddles, the arrows, marks and symbols.
    EXPECT_EQ(checked, 36u + 2 + 14 + 70);
}
