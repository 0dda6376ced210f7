// What a whole import reports to the import front: the category it added and
// the remote icons left for the icon download after the import.

#include <gtest/gtest.h>

#include <string>

#include "KMLImportTestSupport.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"

using namespace tervio::test;

namespace {

using ImportResultsTest = KMLImportTest;

TEST_F(ImportResultsTest, RemoteIconsAreLeftToTheIconDownloadOncePerHref) {
    // The test starts no server for this address: the href only has to be reported, not fetched.
    const std::string href = "http://127.0.0.1:9/icons/pin.png";
    std::string style =
        "<Style id=\"s\"><IconStyle><Icon><href>" + href + "</href></Icon></IconStyle></Style>\n";
    std::string placemarks;
    for (const char* name : {"A", "B"})
        placemarks += std::string("<Placemark><name>") + name +
                      "</name><styleUrl>#s</styleUrl><Point><coordinates>10,20</coordinates>"
                      "</Point></Placemark>\n";
    std::string path = write("icons.kml", kmlDocument("Doc", style + placemarks));
    uint64_t target = addCategory("Target");

    // The parser is called directly here because importFile passes no results dictionary.
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    ASSERT_TRUE(TRKMLParser::initWithFilePath(path)
                    ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                        target, {}, true, {}, &results, nullptr, &error))
        << error.description();

    auto infos = KSDictionary::imageInfosNeedDownload(results);
    ASSERT_TRUE(infos);
    // Each entry maps an icon's id to its href. Two placemarks use the style, yet one href must
    // give one entry, or the same picture would be downloaded twice.
    ASSERT_EQ(infos->size(), 1u);
    uint64_t iconID = infos->begin()->first;
    EXPECT_EQ(infos->begin()->second, href);
    // Both placemarks must point at that one icon id, so a single download serves them both.
    EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE name IN ('A', 'B') AND "
                               "icon_id = %llu",
                               (unsigned long long)iconID)),
              2u);
    auto appended = KSDictionary::appendedRootItems(results);
    ASSERT_TRUE(appended);
    // The root added is the category made from the Document, titled by its name, not the
    // placemarks inside it.
    ASSERT_EQ(appended->size(), 1u);
    EXPECT_EQ(appended->front()->title().value_or(""), "Doc");
}

} // namespace
