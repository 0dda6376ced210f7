// KML icons and style values written to a scratch store as a KML import
// makes it: one image per href, remote icons left for download, built-in
// icons copied, and hrefs naming files the document may not read stored as
// placeholders without data. Rows are read back with the sqlite3 tool.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KMLStyleTestSupport.h"
#include "foundation/files/KSFileReaders.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "io/kml/TRKMLStyleSetters.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"

using namespace tervio::test;

namespace {

// Drives the KML style setter against a fresh scratch database for each test and checks what it
// left behind. A test writes icon files under the import folder, wraps an href in style text, and
// passes it through apply, which hands the setter the fixture's DAO, download list and icon cache.
// The resulting image ID then leads to the checks: rows through an outside sqlite3 process, image
// files through the DAO. Downloads and cache gather over all calls within one test, so the order
// of calls inside a test matters.
constexpr const char* kSecretMarker = "TERVIO-SECRET-7731";
// Differs from the other marker so that a failing search tells which of the two source files had
// its content stored.
constexpr const char* kNotesMarker = "TERVIO-NOTES-4411";

// GoogleTest builds a new fixture object for each test, so both maps start empty. A fatal failure
// in SetUp skips the test body but still runs TearDown, where resetting an empty dao_ does
// nothing.
class KMLIconStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        kmlFolder_ = homePath("import/kml");
        scratchFolder_ = homePath("scratch");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(kmlFolder_, nullptr));
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(scratchFolder_, nullptr));
        dbPath_ = platform::paths::join(scratchFolder_, "import.sqlite");
        // As the KML import makes its scratch database: an empty file first.
        ASSERT_TRUE(KSFileCreateFileAtPath(dbPath_, nullptr));
        // The DAO opens the file created just above. It has to be checked for null before the next
        // step reaches through it to the directory manager.
        dao_ = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(dbPath_, 0x8002);
        ASSERT_TRUE(dao_);
        ASSERT_TRUE(dao_->dirManager()->createSubDirectory());
        dao_->disableCreateGUIDByItemID();
    }
    void TearDown() override { dao_.reset(); }

    // A 2 x 2 PNG written by python3's zlib.
    void writePNG(const std::string& path) {
        // The target path goes in through standard input, so it needs no quoting inside the
        // script. Each row is a zero filter byte plus two RGBA pixels of 4 bytes, so raw holds 2 x
        // 9 = 18 bytes before compression. The checksum of a chunk covers its type and data but
        // not its length.
        std::string out = runPython(
            "import struct, sys, zlib\n"
            "def chunk(t, d):\n"
            "    c = struct.pack('>I', len(d)) + t + d\n"
            "    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
            "raw = b''.join(b'\\x00' + b'\\xff\\x00\\x00\\xff' * 2 for _ in range(2))\n"
            "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, 2, 8, "
            "6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
            "open(sys.stdin.read(), 'wb').write(png)\n"
            "print('ok')\n",
            path);
        // The script prints ok as its last step, so an exception anywhere before it changes the
        // output. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(out, "ok\n") << path;
    }

    // Relative hrefs are given to the setter with kmlFolder_ as their base, whatever the policy
    // says. The result is the placemark's icon ID, or 0 for items of another kind such as a
    // polygon, whose values are checked through the database instead.
    uint64_t apply(TRMapItem& item, const std::string& style, bool addToDB = true,
                   const TRKMLPathPolicy* policy = nullptr) {
        TRKMLSetStylesFromElementDataFolderPathAddToDBUserDataDAOImageInfosNeedDownloadExistIconIDForHref(
            item, styleOf(style), kmlFolder_, addToDB, dao_, &downloads_, &iconCache_, policy);
        // The pointer form of the cast gives null for other item types, where the reference form
        // would throw.
        auto* placemark = dynamic_cast<TRUserPlacemark*>(&item);
        return placemark ? placemark->mapIconID() : 0;
    }
    // The placemark is a throwaway that is not added to the database; just the image the setter
    // stores for it, and that image's ID, matter to the caller.
    uint64_t iconIDOfHref(const std::string& href, bool addToDB = true,
                          const TRKMLPathPolicy* policy = nullptr) {
        TRUserPlacemark placemark;
        return apply(placemark, iconStyle(href), addToDB, policy);
    }
    // The extra text lands beside Icon inside IconStyle. Both arguments go in unescaped, so an
    // href holding an ampersand or a less-than sign must come already escaped.
    static std::string iconStyle(const std::string& href, const std::string& extra = "") {
        return "<IconStyle><Icon><href>" + href + "</href></Icon>" + extra + "</IconStyle>";
    }

    // The rows the sqlite3 tool prints for the query, fields joined by "|".
    std::string query(const std::string& sql) {
        // The SQL stands between double quotes on the command line, so text values inside it must
        // use single quotes. A separate process sees committed rows only, so a matching row also
        // shows that the write was finished.
        CommandResult result = runCommand("sqlite3 '" + dbPath_ + "' \"" + sql + "\"");
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }
    // Whether any file below the scratch folder holds the text.
    bool scratchHolds(const std::string& text) {
        // Root and text are joined by one newline and split again in the script, so neither may
        // contain a newline itself.
        std::string out = runPython("import os, sys\n"
                                    "root, needle = sys.stdin.read().split('\\n')\n"
                                    "hit = False\n"
                                    "for d, _, names in os.walk(root):\n"
                                    "    for n in names:\n"
                                    "        if needle.encode() in open(os.path.join(d, n), "
                                    "'rb').read():\n"
                                    "            hit = True\n"
                                    "print(hit)\n",
                                    scratchFolder_ + "\n" + text);
        // Anything but a clean False counts as a hit. A script that crashed therefore fails the
        // tests that expect no hit, rather than passing them.
        return out != "False\n";
    }

    // Lies outside scratchFolder_, so scratchHolds does not come across the source files
    // themselves.
    std::string kmlFolder_;
    std::string scratchFolder_;
    std::string dbPath_;
    std::shared_ptr<TRUserDataDAO> dao_;
    // Image ID to the href it is to be fetched from, filled by the setter.
    std::map<uint64_t, std::string> downloads_;
    // Href to image ID, carried from one apply call to the next. Clearing it forces the setter to
    // look elsewhere for a known image.
    std::map<std::string, uint64_t> iconCache_;
};

TEST_F(KMLIconStoreTest, OneHrefInManyPlacemarksIsOneImage) {
    std::string iconPath = platform::paths::join(kmlFolder_, "icons/pin.png");
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(kmlFolder_ + "/icons", nullptr));
    writePNG(iconPath);
    // The escaped space must stay as written: the download list is later compared with this very
    // text.
    const std::string remote = "http://example.com/icons/a%20b.png";
    const std::string hotSpot =
        "<hotSpot x=\"0.5\" y=\"0\" xunits=\"fraction\" yunits=\"pixels\"/>";
    std::vector<uint64_t> localIDs, remoteIDs;
    for (int i = 0; i < 500; ++i) {
        TRUserPlacemark local, far;
        // The blank before the href and the newline after it must be trimmed, since the stored key
        // is expected to be icons/pin.png.
        localIDs.push_back(apply(local, iconStyle(" icons/pin.png\n", hotSpot)));
        remoteIDs.push_back(apply(far, iconStyle(remote)));
    }
    // Checked before the counts, because 500 zeros would also be 500 equal IDs.
    ASSERT_NE(localIDs[0], 0u);
    ASSERT_NE(remoteIDs[0], 0u);
    EXPECT_EQ(std::count(localIDs.begin(), localIDs.end(), localIDs[0]), 500);
    EXPECT_EQ(std::count(remoteIDs.begin(), remoteIDs.end(), remoteIDs[0]), 500);
    EXPECT_EQ(query("SELECT COUNT(*) FROM t_image"), "2\n");
    // The units come back as numbers, fraction as 1 and pixels as 2, and the y of 0 as the real
    // number 0.0.
    EXPECT_EQ(query(KSFormat("SELECT type, key, file_type, hotspot_x, hotspot_y, hotspot_xunits, "
                             "hotspot_yunits FROM t_image WHERE id = %llu",
                             (unsigned long long)localIDs[0])),
              "2|icons/pin.png|png|0.5|0.0|1|2\n");
    // The local icon is stored with the file's bytes; the remote one waits
    // for its download.
    auto storedPath = dao_->userImageFilePathOfImageID(localIDs[0]);
    ASSERT_TRUE(storedPath);
    EXPECT_EQ(readFile(*storedPath), readFile(iconPath));
    EXPECT_FALSE(dao_->existUserImageFileOfID(remoteIDs[0]));
    // Comparing the whole map also proves that the local icon was not queued and that 500 uses of
    // the remote one made a single entry.
    EXPECT_EQ(downloads_, (std::map<uint64_t, std::string>{{remoteIDs[0], remote}}));

    // A later import of the same file finds the stored image again.
    iconCache_.clear();
    // With the cache empty the ID can only match if the stored row is found by its key.
    EXPECT_EQ(iconIDOfHref("icons/pin.png"), localIDs[0]);
    EXPECT_EQ(query("SELECT COUNT(*) FROM t_image"), "2\n");
}

TEST_F(KMLIconStoreTest, HrefsOutsideTheImportFolderOrNotImagesArePlaceholders) {
    std::string secretPath = homePath("secret.jpg");
    // The file begins like a real JPEG, so its place outside the import folder is what has to keep
    // it out, not its content.
    writeTextFile(secretPath, std::string("\xFF\xD8\xFF\xE0", 4) + kSecretMarker);
    // The opposite case: inside the folder and named as an image, but holding plain text.
    writeTextFile(platform::paths::join(kmlFolder_, "notes.png"), kNotesMarker);
    // The link's own path is inside the folder while its target is not.
    std::filesystem::create_symlink(secretPath, platform::paths::join(kmlFolder_, "link.png"));
    struct Case {
        std::string href;
        std::string fileType;
    };
    // From import/kml the first href climbs two folders to secret.jpg in the test home. The
    // expected type follows the href's extension, so link.png gives png although its target is a
    // jpg.
    const std::vector<Case> cases = {
        {"../../secret.jpg", "jpg"}, {secretPath, "jpg"},    {"link.png", "png"},
        {"notes.png", "png"},        {"missing.gif", "gif"}, {"file://" + secretPath, "jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        uint64_t imageID = iconIDOfHref(c.href);
        ASSERT_NE(imageID, 0u);
        // The key is the href exactly as the document wrote it, even with a file scheme or parent
        // steps. It can be quoted this simply because none of these hrefs holds a single quote.
        EXPECT_EQ(query(KSFormat("SELECT type, file_type FROM t_image WHERE key = '%@'", c.href)),
                  "2|" + c.fileType + "\n");
        EXPECT_FALSE(dao_->existUserImageFileOfID(imageID));
    }
    // Checked after the loop, so it covers all the cases together; the file URL in particular must
    // not be queued as a download.
    EXPECT_TRUE(downloads_.empty());
    EXPECT_FALSE(scratchHolds(kSecretMarker));
    EXPECT_FALSE(scratchHolds(kNotesMarker));
}

TEST_F(KMLIconStoreTest, OnlyThePolicysRootsAreRead) {
    std::string extracted = homePath("import/kmz");
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(extracted, nullptr));
    writePNG(platform::paths::join(extracted, "in-kmz.png"));
    writePNG(platform::paths::join(kmlFolder_, "beside.png"));
    TRKMLPathPolicy policy(kmlFolder_);
    policy.addAllowedRoot(extracted);
    // The KMZ folder is a root, reached from the KML folder.
    uint64_t inKMZ = iconIDOfHref("../kmz/in-kmz.png", true, &policy);
    EXPECT_TRUE(dao_->existUserImageFileOfID(inKMZ));
    // A policy without the KML folder refuses files there.
    TRKMLPathPolicy onlyKMZ(extracted);
    // The href still resolves against kmlFolder_, where the file exists, so the policy alone
    // decides. The icon gets an ID but no image file.
    uint64_t beside = iconIDOfHref("beside.png", true, &onlyKMZ);
    ASSERT_NE(beside, 0u);
    EXPECT_FALSE(dao_->existUserImageFileOfID(beside));
}

TEST_F(KMLIconStoreTest, WithoutWritingNothingIsStored) {
    writePNG(platform::paths::join(kmlFolder_, "pin.png"));
    // One readable local icon, one remote and one missing: with writing off, each must give 0 even
    // though a DAO is passed.
    for (const char* href : {"pin.png", "http://example.com/x.png", "missing.png"}) {
        SCOPED_TRACE(href);
        EXPECT_EQ(iconIDOfHref(href, false), 0u);
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM t_image"), "0\n");
    EXPECT_TRUE(downloads_.empty());
}

TEST_F(KMLIconStoreTest, BuiltInIconsAreCopiedUnderTheirOwnID) {
    const std::string href = "http://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png";
    uint64_t bundleID = TRBundleResourceDAO::sharedDAO().bundleImageIDOfURL(href);
    // A lookup that found nothing would give 0, and the next comparison could then pass without
    // any icon.
    ASSERT_NE(bundleID, 0u);
    EXPECT_EQ(iconIDOfHref(href), bundleID);
    EXPECT_EQ(query(KSFormat("SELECT COUNT(*) FROM t_image WHERE id = %llu",
                             (unsigned long long)bundleID)),
              "1\n");
    // The href is an http address, yet a built-in icon must not be queued for download.
    EXPECT_TRUE(downloads_.empty());
}

std::shared_ptr<TRCoordinateList> ringOf(std::vector<TRLocationCoordinate> points) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon,
        uint32_t(points.size()));
}

TEST_F(KMLIconStoreTest, StoredItemsGetTheirValuesWritten) {
    writePNG(platform::paths::join(kmlFolder_, "pin.png"));
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setTitle(std::string("p"));
    placemark->setDisplayMode(TRAnnotationDisplayModeDefault);
    KSError error;
    // The item must be in the database before the styles are applied, so that there are rows for
    // the setter to update and an itemID to query by.
    ASSERT_TRUE(dao_->addItemToParentOfID(placemark, TRUserCategoryIDUserRoot, &error))
        << error.description();
    // KML writes colours as alpha, blue, green, red. 7f0000ff is therefore red with alpha 127 of
    // 255, about 49.8 percent, stored as 50. The label's ff00ff00 is green at 100.
    uint64_t iconID =
        apply(*placemark, iconStyle("pin.png", "<color>7f0000ff</color><heading>90</heading>"
                                               "<scale>2</scale>") +
                              "<LabelStyle><color>ff00ff00</color><scale>1</scale>"
                              "</LabelStyle>");
    ASSERT_NE(iconID, 0u);
    uint64_t id = placemark->itemID();
    // The item began with the default display mode alone; applying a LabelStyle must add the label
    // bit and keep the rest.
    EXPECT_EQ(query(KSFormat("SELECT icon_id, icon_color, display_mode FROM t_item WHERE id = %llu",
                             (unsigned long long)id)),
              KSFormat("%llu|%u|%u\n", (unsigned long long)iconID,
                       unsigned(KSColorMake(255, 0, 0, 50)),
                       unsigned(TRAnnotationDisplayModeDefault | TRAnnotationDisplayModeLabel)));
    // The heading of 90 degrees is stored in radians, 1.570796 after rounding. A label scale of 1
    // is stored as 0.5, while the icon scale of 2 stays 2.0.
    EXPECT_EQ(query(KSFormat("SELECT icon_scale, round(icon_rotate, 6), label_color, label_scale "
                             "FROM t_place WHERE item_id = %llu",
                             (unsigned long long)id)),
              KSFormat("2.0|1.570796|%u|0.5\n", unsigned(KSColorMake(0, 255, 0, 100))));

    auto polygon = std::make_shared<TRUserPolygon>(ringOf({{1, 2}, {3, 4}, {5, 2}}));
    // Both bits start set so that the fill value of 0 has something to clear.
    polygon->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    ASSERT_TRUE(dao_->addItemToParentOfID(polygon, TRUserCategoryIDUserRoot, &error))
        << error.description();
    apply(*polygon, "<LineStyle><color>ff0000ff</color><width>3</width></LineStyle>"
                    "<PolyStyle><color>80ff0000</color><fill>0</fill></PolyStyle>");
    // The fill colour is kept although filling is off: 80ff0000 is blue with alpha 128 of 255,
    // stored as 50. The display mode must have lost its fill bit, and it lives in t_item, hence
    // the join.
    EXPECT_EQ(query(KSFormat("SELECT s.line_color, s.line_width, s.fill_color, i.display_mode "
                             "FROM t_shape s JOIN t_item i ON i.id = s.item_id "
                             "WHERE s.item_id = %llu",
                             (unsigned long long)polygon->itemID())),
              KSFormat("%u|3.0|%u|%u\n", unsigned(KSColorMake(255, 0, 0, 100)),
                       unsigned(KSColorMake(0, 0, 255, 50)), unsigned(TRShapeDisplayModeStroke)));
}

} // namespace
