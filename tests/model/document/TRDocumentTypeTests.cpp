/*
 * Checks the link between file paths and numeric document type codes in both directions: a path
 * gives a code, and a code gives its ordered lists of main and companion extensions. Single paths
 * are pinned first, then the set of codes is walked and its listed extensions are fed back as
 * paths. The remaining tests pin list order, codes that have no list, and the sharing of one code
 * set between threads. Code 0 is the answer for a path that matches nothing.
 */
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text/KSStringCore.h"
#include "model/document/TRDocumentType.h"

namespace {

using Strings = std::vector<std::string>;

struct NameCase {
    // An absent path is kept apart from an empty one, though both must give 0.
    std::optional<std::string> path;
    TRDocumentType type;
};

TEST(TRDocumentType, TypeOfFileNames) {
    const NameCase cases[] = {
        {"Points.KML", 7},
        {"archive.tar.gz", 20},
        {"archive.tgz", 20},
        {"mysettings.xml", 27},
        {"settings.xml", 27},
        {"/var/maps/settings.xml", 27},
        // The settings test keeps letter case; the extension test does not.
        {"Settings.xml", 3},
        {"mysettings.XML", 3},
        // A companion is classified by its last extension.
        {"roads.shp.xml", 3},
        {"plan.dwg", 0},
        {"README", 0},
        {"notes.txt", 0},
        {"map.json", 18},
        {"map.geojson", 18},
        {"/data/trips.gpx", 9},
        {"track.PLT", 23},
        {"photo.JPEG", 4},
        {"clip.m4v", 5},
        {"backup.trr", 26},
        {"shop.tab", 13},
        // Only the last component counts.
        {"/maps/lines.kml/README", 0},
        {"/maps/lines.kml/", 7},
        {"", 0},
        {std::nullopt, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRDocumentTypeOfFileAtPath(c.path), c.type) << c.path.value_or("(nil)");
}

// Every listed extension, in either case, leads back to its own code: no
// list hides another's extension.
TEST(TRDocumentType, EveryListedExtensionGivesItsType) {
    for (TRDocumentType type : TRAllDocumentTypes()) {
        auto extensions = TRFileExtensionsOfDocumentType(type);
        // Codes such as 1, 15 and 27 have no list and cannot be reached by extension alone; 27
        // comes from the end of the file name instead.
        if (!extensions)
            continue;
        for (const auto& e : *extensions) {
            EXPECT_EQ(TRDocumentTypeOfFileAtPath("a." + e), type) << e;
            EXPECT_EQ(TRDocumentTypeOfFileAtPath("/x/B." + KSString::uppercaseString(e)), type)
                << e;
        }
    }
}

TEST(TRDocumentType, ListsInTableOrder) {
    EXPECT_EQ(TRCompanionFileExtensionsOfDocumentType(TRDocumentTypeOfFileAtPath("roads.shp")),
              (Strings{"dbf", "prj", "sbn", "sbx", "shp.xml", "shx"}));
    EXPECT_EQ(TRCompanionFileExtensionsOfDocumentType(TRDocumentTypeOfFileAtPath("area.gml.gz")),
              (Strings{"gz.properties", "gfs"}));
    EXPECT_EQ(TRCompanionFileExtensionsOfDocumentType(13), (Strings{"dat", "id", "map"}));
    EXPECT_EQ(TRCompanionFileExtensionsOfDocumentType(17), Strings{"gfs"});
    EXPECT_EQ(TRCompanionFileExtensionsOfDocumentType(0), Strings{"gfs"});
    EXPECT_EQ(TRFileExtensionsOfDocumentType(18), (Strings{"geojson", "json"}));
    EXPECT_EQ(TRFileExtensionsOfDocumentType(20), (Strings{"gz", "tgz"}));
    EXPECT_EQ(TRFileExtensionsOfDocumentType(2),
              (Strings{"sqlitedb", "mbtiles", "trtiles", "sqlite", "nmap"}));
    EXPECT_EQ(TRFileExtensionsOfDocumentType(5),
              (Strings{"mov", "avi", "mpg", "mpeg", "mp4", "3gp", "rm", "wm", "wmv", "wmp", "flv",
                       "mkv", "m4v"}));
    // Only the length and both ends are pinned, so a change of order inside the list would pass
    // here.
    auto images = TRFileExtensionsOfDocumentType(4);
    ASSERT_TRUE(images);
    EXPECT_EQ(images->size(), 21u);
    EXPECT_EQ(images->front(), "tiff");
    EXPECT_EQ(images->back(), "fpx");
}

TEST(TRDocumentType, CodesWithoutLists) {
    for (TRDocumentType type : {0u, 1u, 15u, 27u, 28u, 1000u})
        EXPECT_FALSE(TRFileExtensionsOfDocumentType(type)) << type;
    // Code 0 is left out on purpose: it has no main extensions but does have the companion "gfs".
    for (TRDocumentType type : {1u, 2u, 7u, 14u + 1, 18u, 27u, 28u})
        EXPECT_FALSE(TRCompanionFileExtensionsOfDocumentType(type)) << type;
}

TEST(TRDocumentType, AllTypesMadeOnceForEveryThread) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<const std::set<TRDocumentType>*>> seen;
    // The async policy gives each task its own thread; a deferred task would run one by one inside
    // get().
    for (int i = 0; i < 4; ++i)
        seen.push_back(std::async(std::launch::async, [start] {
            // Holding the tasks here until the promise is set makes their first calls likely to
            // overlap.
            start.wait();
            return &TRAllDocumentTypes();
        }));
    go.set_value();
    const std::set<TRDocumentType>* first = seen[0].get();
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].get(), first);
    // Twenty-seven distinct whole numbers with smallest 1 and largest 27 leave no gap, so the set
    // holds exactly 1 to 27.
    EXPECT_EQ(first->size(), 27u);
    EXPECT_EQ(*first->begin(), 1u);
    EXPECT_EQ(*first->rbegin(), 27u);
}

} // namespace
