// Pictures and videos made here by ffmpeg, exiftool and qrencode, imported
// as placemarks carrying them, as image overlays and as the places or map
// sources their QR codes hold; and what the document list shows of a
// picture file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/image/KSImageCodec.h"
#include "io/import/TRImporterRegistry.h"
#include "io/media/TRImageDAO.h"
#include "io/media/TRVideoFileDAO.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Screen.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// Expected texts are looked up by key in the bundle, so the tests do not depend on the wording or
// language of the strings.
std::string mediaLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

std::string mediaPath(const std::string& name) {
    return testHome() + "/" + name;
}

// A failed ASSERT leaves this function but not its caller. When a tool is missing or fails, the
// command and its output are reported here, and the test goes on to fail again on the absent file.
void mediaRun(const std::string& command) {
    CommandResult result = runCommand(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// ffmpeg's test picture, 640 x 480 unless told, in the format of the
// name's extension.
std::string makePicture(const std::string& name, int width = 640, int height = 480) {
    std::string path = mediaPath(name);
    // One frame of the generated picture is enough; -y replaces a file of the same name without
    // asking.
    mediaRun(KSFormat("ffmpeg -v error -f lavfi -i testsrc=size=%dx%d -frames:v 1 -y %@", width,
                      height, shellQuoted(path)));
    return path;
}

std::string makeQRCode(const std::string& name, const std::string& text) {
    std::string path = mediaPath(name);
    // The text is quoted for the shell because the map definition holds double quotes, angle
    // brackets and a line break.
    mediaRun(KSFormat("qrencode -s 6 -o %@ %@", shellQuoted(path), shellQuoted(text)));
    return path;
}

// Zero bytes after the picture's end marker, to the given size.
void padFileTo(const std::string& path, uint64_t size) {
    uint64_t now = std::filesystem::file_size(path);
    // The size must be above the present one: both are unsigned, and a smaller target would wrap
    // size - now to a huge count.
    ASSERT_LT(now, size);
    std::ofstream(path, std::ios::app | std::ios::binary) << std::string(size - now, '\0');
}

// The name in it, "Served", is the title the imported map is expected to carry.
const char* kMediaTileDefinition = "<?xml version=\"1.0\"?>\n<customMapSource><name>Served</name>"
                                   "<url>https://t/{z}/{x}/{y}.png</url></customMapSource>";

// Imports go into one category made for the test, so what an import added can be found as the
// children of targetID_.
class MediaImportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imports");
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        // Read after the insert, since the category is made with ID 0 and the store gives it its
        // real one.
        targetID_ = category->itemID();
    }

    // The number picks what becomes of a picture: 0 a placemark, 1 an overlay, 2 the content of
    // its QR code; 3 is used below as a choice that imports nothing. The coordinate places
    // pictures that carry none of their own.
    platform::Dictionary options(uint16_t importAs) {
        platform::Dictionary o;
        KSDictionary::setImportImageAsType(o, importAs);
        KSDictionary::setVisibility(o, 1);
        KSDictionary::setCoordinate(o, TRLocationCoordinateMake(52.5, 13.4));
        KSDictionary::setCoordinateType(o, TRCoordinateTypeReal);
        return o;
    }

    template <typename DAO>
    bool importMedia(const std::string& path, const platform::Dictionary& o, KSError* error,
                     const KSProgressBlock& progress = {}) {
        // The containers are renewed for each import, so the counts checked afterwards belong to
        // the last one alone. In the call below, true asks for a transaction and nullptr means
        // there is no quit flag.
        results_ = TRImportResultsWithEmptyContainers();
        return DAO::initWithFilePath(path)
            ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                targetID_, o, true, progress, &results_, nullptr, error);
    }

    // The one item the import added under the target.
    std::shared_ptr<TRItem> onlyImported() {
        // Gives null unless there is exactly one child, which also keeps front() off an empty
        // list. Callers cast the result and assert it, and casting a null pointer gives null
        // again, so a missing item and one of the wrong type stop the test at the same place.
        auto ids = dao()->subItemIDsOfID(targetID_);
        EXPECT_TRUE(ids && ids->size() == 1);
        if (!ids || ids->size() != 1)
            return nullptr;
        return dao()->itemOfIDWithDetail(ids->front(), true, nullptr);
    }

    // The href is kept in the key column of t_image. The two texts in parentheses tell a missing
    // image row from a row whose key is null when a comparison fails.
    std::string hrefOfMediaOf(uint64_t itemID) {
        auto rows = db()->executeQueryWithArguments(
            "SELECT key FROM t_image WHERE id = (SELECT image_id FROM t_item WHERE id = ?)",
            platform::Array{platform::Value(itemID)});
        if (!rows || !rows->next())
            return "(no media)";
        return rows->stringForColumnIndex(0).value_or("(no key)");
    }

    uint64_t targetID_ = 0;
    platform::Dictionary results_;
};

TEST_F(MediaImportTest, PhotoAsPlacemark) {
    std::string photo = makePicture("Field photo.jpg");
    KSError error;
    ASSERT_TRUE(importMedia<TRImageDAO>(photo, options(0), &error)) << error.description();
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(onlyImported());
    ASSERT_TRUE(placemark);
    // The title is the file name without its extension, while the stored href keeps it:
    // files/Field photo.jpg.
    EXPECT_EQ(placemark->title(), "Field photo");
    EXPECT_EQ(placemark->displayMode(), 53);
    EXPECT_TRUE(placemark->isShowOnMap());
    EXPECT_NEAR(placemark->recordCoordinate().latlng.latitude, 52.5, 1e-9);
    EXPECT_NEAR(placemark->recordCoordinate().latlng.longitude, 13.4, 1e-9);
    // The store holds its own copy; the picture imported stays.
    EXPECT_EQ(hrefOfMediaOf(placemark->itemID()), "files/Field photo.jpg");
    EXPECT_TRUE(std::filesystem::exists(photo));
    // Its icon is the photo's thumbnail.
    EXPECT_NE(placemark->mapIconID(), 0u);
    // The new item is reported twice in the results, as an added root and as an item to show on
    // the map.
    EXPECT_EQ(KSDictionary::appendedRootItems(results_)->size(), 1u);
    EXPECT_EQ(KSDictionary::showOnMapItems(results_)->size(), 1u);
}

TEST_F(MediaImportTest, PhotoAsImageOverlay) {
    std::string photo = makePicture("plan.jpg");
    platform::Dictionary o = options(1);
    // The corners go in as southwest, then northeast, and the four checks below follow that order.
    TRCoordinateRegion region{TRLocationCoordinateMake(52.4, 13.3),
                              TRLocationCoordinateMake(52.6, 13.5)};
    KSDictionary::setRegion(o, region);
    KSError error;
    ASSERT_TRUE(importMedia<TRImageDAO>(photo, o, &error)) << error.description();
    auto overlay = std::dynamic_pointer_cast<TRUserImageOverlay>(onlyImported());
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->title(), "plan");
    TRCoordinateRegion stored = overlay->recordBoundingRegion();
    EXPECT_NEAR(stored.southwest.latitude, 52.4, 1e-9);
    EXPECT_NEAR(stored.southwest.longitude, 13.3, 1e-9);
    EXPECT_NEAR(stored.northeast.latitude, 52.6, 1e-9);
    EXPECT_NEAR(stored.northeast.longitude, 13.5, 1e-9);
    EXPECT_EQ(hrefOfMediaOf(overlay->itemID()), "files/plan.jpg");
    EXPECT_TRUE(std::filesystem::exists(photo));

    // Without a region there is nowhere to stretch it: nothing is stored.
    uint64_t before = countOf("SELECT count(*) FROM t_item");
    EXPECT_FALSE(importMedia<TRImageDAO>(photo, options(1), &error));
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), before);
}

// Runs pictures with different QR contents through the same choice, 2. Successful cases leave
// their items in the store, so later cases compare with counts taken at their own start.
TEST_F(MediaImportTest, QRCodes) {
    struct Case {
        const char* label;
        std::string text;    // what the code holds; empty: a picture without a code
        const char* outcome; // "place", "map", or the failure reason's key
    };
    const Case cases[] = {
        {"place", "GEO:52.5,13.4", "place"},
        {"map source", kMediaTileDefinition, "map"},
        {"no code", "", "Import_Image_QR_Code_Not_Found"},
        // Not a place after all, and no map source either.
        {"broken place", "GEO:north", "MyMap_QRScan_Not_Recognize"},
        {"plain words", "hello there", "MyMap_QRScan_Not_Recognize"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string picture = c.text.empty() ? makePicture(std::string(c.label) + ".png", 200, 200)
                                             : makeQRCode(std::string(c.label) + ".png", c.text);
        uint64_t before = countOf("SELECT count(*) FROM t_item");
        KSError error;
        bool imported = importMedia<TRImageDAO>(picture, options(2), &error);
        // Made a string so that the comparisons below look at the text and not at pointers.
        std::string outcome(c.outcome);
        if (outcome == "place" || outcome == "map") {
            ASSERT_TRUE(imported) << error.description();
            auto ids = dao()->subItemIDsOfID(targetID_);
            ASSERT_TRUE(ids && !ids->empty());
            // The place from the first case is still there when the map arrives, so the newest
            // child is taken, which relies on children being listed in the order they were added.
            auto item = dao()->itemOfIDWithDetail(ids->back(), true, nullptr);
            if (outcome == "place") {
                auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
                ASSERT_TRUE(placemark);
                EXPECT_NEAR(placemark->recordCoordinate().latlng.latitude, 52.5, 1e-9);
                EXPECT_NEAR(placemark->recordCoordinate().latlng.longitude, 13.4, 1e-9);
                EXPECT_TRUE(placemark->isShowOnMap());
            } else {
                auto map = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item);
                ASSERT_TRUE(map);
                EXPECT_EQ(map->title(), "Served");
            }
            continue;
        }
        EXPECT_FALSE(imported);
        // The failures share one domain and code 0, so the reason text is what tells a picture
        // without a code from a code that is not understood.
        EXPECT_EQ(error.domain(), "com.kesora.tervio.image.importing");
        EXPECT_EQ(error.code(), 0);
        EXPECT_EQ(error.localizedFailureReason(), mediaLocalized(outcome));
        EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), before);
    }
}

// An import choice outside 0 to 2 gives false with the error left empty, so a caller cannot count
// on an error being set whenever an import fails.
TEST_F(MediaImportTest, OtherImportChoicesAnswerNoWithoutError) {
    std::string photo = makePicture("photo.jpg");
    KSError error;
    EXPECT_FALSE(importMedia<TRImageDAO>(photo, options(3), &error));
    EXPECT_FALSE(error);
    EXPECT_FALSE(dao()->subItemIDsOfID(targetID_).value_or(std::vector<uint64_t>{}).size());
}

TEST_F(MediaImportTest, VideoAsPlacemarkReportsProgress) {
    std::string clip = mediaPath("walk.mp4");
    // Two seconds at 10 frames a second, 20 frames in all.
    mediaRun(KSFormat("ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=10 -t 2 "
                      "-pix_fmt yuv420p -y %@",
                      shellQuoted(clip)));
    // Starts below zero, so the check fails both when no progress is reported and when the last
    // report is 0.
    float lastProgress = -1;
    KSError error;
    ASSERT_TRUE(importMedia<TRVideoFileDAO>(clip, options(0), &error, [&](float rate) {
        lastProgress = rate;
    })) << error.description();
    EXPECT_GT(lastProgress, 0.0f);
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(onlyImported());
    ASSERT_TRUE(placemark);
    EXPECT_EQ(placemark->title(), "walk");
    EXPECT_EQ(placemark->displayMode(), 53);
    EXPECT_EQ(hrefOfMediaOf(placemark->itemID()), "files/walk.mp4");
    EXPECT_TRUE(std::filesystem::exists(clip));
    EXPECT_EQ(KSDictionary::showOnMapItems(results_)->size(), 1u);
    EXPECT_TRUE(TRVideoFileDAO::initWithFilePath(clip)->isSupportedProgress());
    // Videos give no metadata at all, unlike pictures, which give a dictionary even when the file
    // cannot be read as one.
    EXPECT_FALSE(TRVideoFileDAO::initWithFilePath(clip)->fileMetadatas(nullptr));
}

// The icon comes from the full picture up to kLimit bytes. Above that it needs an embedded
// thumbnail, and without one there is no icon, though the pixel size is still reported. Both large
// files are padded to kLimit + 1, one byte over.
TEST_F(MediaImportTest, PictureMetadata) {
    constexpr uint64_t kLimit = TRImageDAO::kFullImageIconFileSizeLimit;
    std::string photo = makePicture("photo.jpg");
    std::string text = mediaPath("x.jpg");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is read.
    std::ofstream(text) << "not a picture at all\n";
    std::string large = makePicture("large.jpg");
    padFileTo(large, kLimit + 1);
    std::string largeWithThumbnail = makePicture("thumbed.jpg");
    std::string thumbnail = makePicture("thumb.jpg", 160, 120);
    // The thumbnail goes in before the padding because exiftool rewrites the file; padding last
    // fixes the final size. The single quotes keep the shell from taking < as a redirection.
    mediaRun(KSFormat("exiftool -q -overwrite_original '-ThumbnailImage<=%s' %@", thumbnail,
                      shellQuoted(largeWithThumbnail)));
    padFileTo(largeWithThumbnail, kLimit + 1);

    struct Case {
        const char* label;
        std::string path;
        double width, height;
        bool invalid;
        bool icon;
    };
    const Case cases[] = {
        {"photo", photo, 640, 480, false, true},
        {"text named .jpg", text, 0, 0, true, false},
        {"large, no thumbnail", large, 640, 480, false, false},
        {"large with thumbnail", largeWithThumbnail, 640, 480, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<platform::Dictionary> metadata =
            TRImageDAO::initWithFilePath(c.path)->fileMetadatas(nullptr);
        // The text file passes here too: it is reported by a size of 0 x 0 and the invalid
        // description, not by missing metadata.
        ASSERT_TRUE(metadata);
        KSGSize size = KSDictionary::imageSize(*metadata);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(KSDictionary::invalidDescription(*metadata),
                  c.invalid ? std::optional<std::string>(mediaLocalized("Import_Image_Invalid"))
                            : std::nullopt);
        auto icon = metadata->find(TRDocumentItemMetadataIconImageKey);
        EXPECT_EQ(icon != metadata->end(), c.icon);
        // The icon is looked into only where one was found; end() must not be dereferenced.
        if (icon != metadata->end()) {
            ASSERT_TRUE(icon->second.isBytes());
            auto decoded = KSImageCodecDecodeData(icon->second.bytes(), nullptr);
            ASSERT_TRUE(decoded);
            // 30 points at the screen's scale.
            EXPECT_LE(std::max(decoded->pixelWidth(), decoded->pixelHeight()),
                      TRImageDAO::kIconSide * platform::mainScreenScale() + 0.5);
        }
    }
    EXPECT_FALSE(TRImageDAO::initWithFilePath(photo)->isSupportedProgress());
}

// Ties the document types to the readers tested above, which those tests name directly and so
// would not notice a wrong entry here.
TEST(MediaRegistry, DocumentTypesHaveTheirReaders) {
    EXPECT_EQ(TRImporterClassOfDocumentType(TRDocumentItemTypeImage)->name, "TRImageDAO");
    EXPECT_EQ(TRImporterClassOfDocumentType(TRDocumentItemTypeVideo)->name, "TRVideoFileDAO");
}

} // namespace
