// KMZ export through the export front over a real store: the archive's
// layout read by unzip and python3's zipfile, the work folder beside the
// destination gone on every way out, one standing there refusing the export,
// and GDAL reading the features out of the archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// Runs whole exports from a store filled by addTrip() into folder_. That folder holds nothing but
// what the exports and the tests put there, so its listing shows any leftover of the work.
class KMZExportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        TRUserItemExportDAO::resetForTesting();
        folder_ = platform::paths::join(testHome(), "export");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder_, nullptr));
        kmzPath_ = platform::paths::join(folder_, "Trip.kmz");
        // Eleven bytes, not a full picture. With size reduction off in options(), the archive test
        // expects them back unchanged.
        photo_ = {0xFF, 0xD8, 0xFF, 0xE0, 'p', 'h', 'o', 't', 'o', 0xFF, 0xD9};
    }

    // Stores the item and hands the same pointer back, so that callers can read its ID afterwards
    // and use it as a parent or for a photo. It uses EXPECT because gtest's ASSERT macros work
    // only in functions returning void.
    template <typename T> std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        })) << error.description();
        return item;
    }
    std::shared_ptr<TRUserPlacemark> place(const std::string& title, double latitude,
                                           double longitude, uint64_t parentID) {
        auto p =
            std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, longitude},
                                              TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        p->setTitle(title);
        p->setShowOnMap(true);
        return add(p, parentID);
    }
    // Stores the image row and its file in one update, then points the item at the image. A failed
    // ASSERT leaves this method alone; the calling test goes on.
    void attachPhoto(uint64_t itemID, uint64_t imageID) {
        auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
        image->setImageID(imageID);
        image->setOriginalFileType("jpg");
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.insertUserImageWithSHA1(image, std::nullopt, e) &&
                   dao.dirManager()->addImageOfIDWithImageDataFileType(imageID, photo_, "jpg", e);
        })) << error.description();
        exec(KSFormat("UPDATE t_item SET image_id = %llu WHERE id = %llu", imageID, itemID));
    }
    // "Trip": "Well" with a photo, "Gate" without.
    std::shared_ptr<TRItem> addTrip() {
        auto trip = TRUserCategory::categoryWithID(0);
        trip->setTitle("Trip");
        // The category has to be stored before its places, which name its ID as their parent.
        add(trip, TRUserCategoryIDUserRoot);
        auto well = place("Well", 52.5, 13.4, trip->itemID());
        place("Gate", 48.25, 16.5, trip->itemID());
        attachPhoto(well->itemID(), 20001);
        return trip;
    }

    // With internal file naming off, the photo is expected under its item's title: the one on
    // "Well" becomes files/Well.jpg although its image ID is 20001.
    static platform::Dictionary options() {
        return {{TRExportOptionCoordinateType, platform::Value(uint8_t(TRCoordinateTypeReal))},
                {TRExportOptionUseInternalFileNaming, platform::Value(false)},
                {TRExportOptionReduceSizeOfLargeImage, platform::Value(false)},
                {TRExportOptionCustomPropertiesToExtendedData, platform::Value(false)}};
    }
    bool exportKMZ(const std::shared_ptr<TRItem>& root, const std::string& path, KSError* error,
                   const KSQuitFlag* quit = nullptr) {
        // The export takes a pointer to the options, so they need a named copy that lives through
        // the call.
        platform::Dictionary given = options();
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                {root}, TRItemExportTypeKMZ, &given, path, {}, quit, error);
    }

    // The names in the export folder, sorted, hidden ones too.
    std::vector<std::string> folderListing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The name the export uses for its work folder beside the destination. Tests put things at
    // this path to block an export, so it has to match the exporter's own choice.
    std::string workFolder() const { return platform::paths::join(folder_, "kmz_files"); }
    // What stands at the work folder's path: its entries with their texts,
    // or the text of a file.
    std::string workFolderSnapshot() const {
        // Gives "folder doc.kml=k", "folder" or "file f" for the three cases below. Entries are
        // not sorted, which is enough while a case puts at most one in the folder.
        if (!KSDirectoryExistAtPath(workFolder()))
            return "file " + readFile(workFolder());
        std::string snapshot = "folder";
        for (const auto& entry : std::filesystem::directory_iterator(workFolder()))
            snapshot +=
                " " + entry.path().filename().string() + "=" + readFile(entry.path().string());
        return snapshot;
    }

    std::string folder_;
    std::string kmzPath_;
    platform::Bytes photo_;
};

TEST_F(KMZExportTest, TheDocumentIsAtTheTopAndThePhotoUnderFilesNamedInTheDescription) {
    auto trip = addTrip();
    KSError error;
    ASSERT_TRUE(exportKMZ(trip, kmzPath_, &error)) << error.description();

    CommandResult listing = runCommand("unzip -Z1 " + shellQuoted(kmzPath_));
    ASSERT_EQ(listing.status, 0) << listing.output;
    EXPECT_EQ(listing.output, "doc.kml\nfiles/\nfiles/Well.jpg\n");
    // testzip() gives None when the checksums of all members hold. The other two checks are that
    // the description links the photo by its path inside the archive and that the document was
    // written to its closing tag.
    std::string facts = runPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdin.read())\n"
        "doc = z.read('doc.kml').decode()\n"
        "print(z.testzip(), 'src=\"files/Well.jpg\"' in doc, doc.rstrip().endswith('</kml>'))\n"
        "print(z.read('files/Well.jpg').hex())\n",
        kmzPath_);
    EXPECT_EQ(facts, "None True True\nffd8ffe070686f746fffd9\n");
    // Only the archive stays beside it: no work folder, no side file.
    EXPECT_EQ(folderListing(), std::vector<std::string>{"Trip.kmz"});

    // The next export into the same folder finds the place free again.
    std::string second = platform::paths::join(folder_, "Again.kmz");
    ASSERT_TRUE(exportKMZ(trip, second, &error)) << error.description();
    EXPECT_EQ(runCommand("unzip -Z1 " + shellQuoted(second)).output,
              "doc.kml\nfiles/\nfiles/Well.jpg\n");
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"Again.kmz", "Trip.kmz"}));
}

TEST_F(KMZExportTest, AWorkFolderStandingThereRefusesTheExportAndIsKept) {
    auto trip = addTrip();
    struct Case {
        const char* label;
        std::function<void(const std::string& workFolder)> prepare;
    };
    // The first case relies on the file call creating the missing work folder along with doc.kml.
    // The empty folder shows that its mere existence is enough for a refusal.
    const std::vector<Case> cases = {
        {"document",
         [](const std::string& work) {
             KSFileCreateFileWithContents(platform::paths::join(work, "doc.kml"), {'k'}, nullptr);
         }},
        {"empty folder",
         [](const std::string& work) { KSFileCreateDirectoryAtPath(work, nullptr); }},
        {"a file",
         [](const std::string& work) { KSFileCreateFileWithContents(work, {'f'}, nullptr); }},
    };
    for (const auto& c : cases) {
        // A refused export keeps what it found, so the previous case's obstacle is still there and
        // has to go before the next one is set up.
        KSFileRemoveIfExistAtPath(workFolder());
        c.prepare(workFolder());
        // Taken after the preparation and before the export, so that any change the refused export
        // made would show in the comparison.
        std::string before = workFolderSnapshot();
        KSError error;
        EXPECT_FALSE(exportKMZ(trip, kmzPath_, &error)) << c.label;
        // Domain and code together tell this refusal from a failure later on, such as the zip
        // error in the next test.
        EXPECT_EQ(error.domain(), KSErrorDomainFileUltilities) << c.label;
        EXPECT_EQ(error.code(), KSFileErrorAlreadyExists) << c.label;
        EXPECT_EQ(workFolderSnapshot(), before) << c.label;
        EXPECT_FALSE(KSItemExistAtPath(kmzPath_)) << c.label;
    }
}

TEST_F(KMZExportTest, EveryFailureRemovesTheWorkFolderAndLeavesTheDestinationAsItWas) {
    auto trip = addTrip();
    // Quit before the walk: the writer stops with its side file half done.
    ASSERT_TRUE(KSFileCreateFileWithContents(kmzPath_, {'o', 'l', 'd'}, nullptr));
    // The flag is up before the call, so the export stops at the first place that looks at it. The
    // old file has to survive with its text, and no half-written file may stay beside it.
    KSQuitFlag quit{true};
    EXPECT_FALSE(exportKMZ(trip, kmzPath_, nullptr, &quit));
    EXPECT_EQ(folderListing(), std::vector<std::string>{"Trip.kmz"});
    EXPECT_EQ(readFile(kmzPath_), "old");

    // A folder at the destination: the document is written, the zip fails.
    std::string taken = platform::paths::join(folder_, "Taken.kmz");
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(taken, nullptr));
    KSError error;
    EXPECT_FALSE(exportKMZ(trip, taken, &error));
    // The zip domain shows that the export got past the work folder check and failed at the
    // archive itself.
    EXPECT_EQ(error.domain(), "KSZipArchiveError");
    EXPECT_EQ(folderListing(), (std::vector<std::string>{"Taken.kmz", "Trip.kmz"}));
    EXPECT_TRUE(KSDirectoryExistAtPath(taken));

    // Neither failure blocks the next export.
    EXPECT_TRUE(exportKMZ(trip, kmzPath_, &error)) << error.description();
    EXPECT_EQ(runCommand("unzip -Z1 " + shellQuoted(kmzPath_)).output,
              "doc.kml\nfiles/\nfiles/Well.jpg\n");
}

TEST_F(KMZExportTest, GDALReadsTheFeaturesOutOfTheArchive) {
    auto trip = addTrip();
    KSError error;
    ASSERT_TRUE(exportKMZ(trip, kmzPath_, &error)) << error.description();
    std::string geojson = platform::paths::join(testHome(), "out.geojson");
    // /vsizip/ is GDAL's prefix for reading a member straight out of an archive, so nothing is
    // unpacked here.
    CommandResult converted = runCommand(KSFormat("ogr2ogr -f GeoJSON %@ %@", shellQuoted(geojson),
                                                  shellQuoted("/vsizip/" + kmzPath_ + "/doc.kml")));
    ASSERT_EQ(converted.status, 0) << converted.output;
    std::string features =
        runPython("import sys, json\n"
                  "for f in json.load(open(sys.stdin.read()))['features']:\n"
                  "    c = f['geometry']['coordinates']\n"
                  "    print(f['properties']['Name'], round(c[0], 6), round(c[1], 6))\n",
                  geojson);
    // GeoJSON puts longitude first: "Well", placed at latitude 52.5 and longitude 13.4, reads 13.4
    // 52.5.
    EXPECT_EQ(features, "Well 13.4 52.5\nGate 16.5 48.25\n");
}

} // namespace
