// KMZ archives: which KML document inside is read, hostile entries, and the
// extraction folder that never outlives the import.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KMLImportTestSupport.h"
#include "io/import/TRImporterRegistry.h"
#include "io/kml/TRKMZParser.h"
#include "model/document/TRDocumentType.h"

using namespace tervio::test;

namespace {

class KMZImportTest : public KMLImportTest {
protected:
    // Names of everything below the test's home whose name is "evil".
    std::string evilFiles() {
        std::string found;
        std::error_code ec;
        // Only the exact name counts, so each hostile entry has to end in /evil.
        for (std::filesystem::recursive_directory_iterator it(testHome(), ec), end;
             !ec && it != end; it.increment(ec))
            if (it->path().filename() == "evil")
                found += it->path().string() + " ";
        return found;
    }
};

TEST_F(KMZImportTest, TheFirstTopLevelKMLByNameIsRead) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        const char* imported; // placemark expected, "" for import error 3
    };
    // Capitals in the extension do not matter. In the archive of six, a.kml comes last, so taking
    // the first entry would give FromQ. The name .hidden.kml sorts before z.kml, so it would win
    // if hidden files were not skipped.
    const std::vector<Case> cases = {
        {"doc.kml", {{"doc.kml", kmlDocument("D", placemarkKML("InDoc"))}}, "InDoc"},
        {"capitals", {{"DOC.KML", kmlDocument("D", placemarkKML("InCaps"))}}, "InCaps"},
        {"any name", {{"Trail 2.Kml", kmlDocument("D", placemarkKML("AnyName"))}}, "AnyName"},
        {"several, the first by name last in the archive",
         {{"q.kml", kmlDocument("Q", placemarkKML("FromQ"))},
          {"m.kml", kmlDocument("M", placemarkKML("FromM"))},
          {"z.kml", kmlDocument("Z", placemarkKML("FromZ"))},
          {"c.kml", kmlDocument("C", placemarkKML("FromC"))},
          {"h.kml", kmlDocument("H", placemarkKML("FromH"))},
          {"a.kml", kmlDocument("A", placemarkKML("FromA"))}},
         "FromA"},
        {"hidden file skipped",
         {{".hidden.kml", kmlDocument("H", placemarkKML("FromHidden"))},
          {"z.kml", kmlDocument("Z", placemarkKML("FromZ"))}},
         "FromZ"},
        {"only in a sub-folder", {{"sub/doc.kml", kmlDocument("S", placemarkKML("InSub"))}}, ""},
        {"no KML", {{"readme.txt", "text"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = platform::paths::join(folder_, "in.kmz");
        ASSERT_EQ(writeZip(archive, c.entries), "ok\n");
        // A new target in each round lets isBelow and childCount see this round's items alone,
        // although the store keeps the earlier ones.
        uint64_t target = addCategory(std::string("Target ") + c.name);
        // Taken after the target is added, since that category is itself a row in t_item.
        std::string counts = storeRowCounts();
        KSError error;
        bool ok = importFile(archive, target, &error);
        if (std::string(c.imported).empty()) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error.domain(), TRErrorDomainUserItemImport);
            EXPECT_EQ(error.code(), TRUserItemImportErrorParse);
            EXPECT_EQ(storeRowCounts(), counts);
        } else {
            ASSERT_TRUE(ok) << error.description();
            EXPECT_TRUE(isBelow(c.imported, target));
            EXPECT_EQ(childCount(target), 1u); // one document's category
        }
        EXPECT_EQ(importFolderLeftovers(), "");
    }
}

TEST_F(KMZImportTest, HostileArchivesWriteAndReadNothingOutside) {
    std::string secret = platform::paths::join(testHome(), "secret.png");
    // A valid picture, so the overlay cannot be missing merely because the file does not decode.
    std::ofstream(secret, std::ios::binary) << pngBytes();
    std::string overlay = "<GroundOverlay><name>Stolen</name><Icon><href>../../../secret.png"
                          "</href></Icon></GroundOverlay>";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // The climbing entry stands before doc.kml in one archive and after it in others, so it is met
    // both before and after the document has been unpacked.
    const std::vector<Case> cases = {
        {"entry ../evil", {{"../evil", "x"}, {"doc.kml", kmlDocument("D", placemarkKML("P"))}}},
        {"entry a/../../evil", {{"doc.kml", kmlDocument("D", "")}, {"a/../../evil", "x"}}},
        {"absolute entry", {{"doc.kml", kmlDocument("D", "")}, {"/" + testHome() + "/evil", "x"}}},
        {"overlay outside the archive", {{"doc.kml", kmlDocument("D", overlay)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string archive = platform::paths::join(folder_, "hostile.kmz");
        ASSERT_EQ(writeZip(archive, c.entries), "ok\n");
        uint64_t target = addCategory(std::string("Target ") + c.name);
        KSError error;
        // The result is ignored on purpose: the import may refuse the archive or read the rest of
        // it, as long as nothing lands outside and no overlay is made.
        importFile(archive, target, &error);
        EXPECT_EQ(evilFiles(), "");
        EXPECT_EQ(countNamed("Stolen"), 0u);
        // No case here may make an overlay, so the total stays at zero over all rounds and needs
        // no count from before.
        EXPECT_EQ(countOf("SELECT count(*) FROM t_tiled_map"), 0u);
        EXPECT_EQ(importFolderLeftovers(), "");
    }
}

TEST_F(KMZImportTest, AnUnreadableArchiveFailsWithTheZipError) {
    // Starts with the signature of a zip entry but has no central directory, so it looks like an
    // archive and cannot be opened as one.
    std::string archive = write("broken.kmz", "PK\x03\x04 not really");
    uint64_t target = addCategory("Target");
    KSError error;
    EXPECT_FALSE(importFile(archive, target, &error));
    EXPECT_TRUE(error);
    // An archive that opens but holds no KML gives the import's own parse error; here the error
    // must come from another domain, so the two cases can be told apart.
    EXPECT_NE(error.domain(), TRErrorDomainUserItemImport);
    EXPECT_EQ(childCount(target), 0u);
    EXPECT_EQ(importFolderLeftovers(), "");
}

TEST_F(KMZImportTest, TheImportFrontPicksTheKMLAndKMZReaders) {
    struct Case {
        const char* file;
        TRDocumentType type;
        const char* importer;
    };
    const Case cases[] = {
        {"a.kml", TRDocumentItemTypeKML, "TRKMLParser"},
        {"B.KML", TRDocumentItemTypeKML, "TRKMLParser"},
        {"c.kmz", TRDocumentItemTypeKMZ, "TRKMZParser"},
        {"D.Kmz", TRDocumentItemTypeKMZ, "TRKMZParser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The text is neither KML nor a zip archive, so the reader has to be picked by the file's
        // extension, whatever its case.
        std::string path = write(c.file, "content");
        // The importer is looked up by document type and again by file; both ways must lead to the
        // same one.
        auto byType = TRImporterClassOfDocumentType(c.type);
        ASSERT_TRUE(byType);
        EXPECT_EQ(byType->name, c.importer);
        EXPECT_FALSE(byType->isGDALDAO());
        auto byFile = TRUserItemImportDAO::importorClassOfFileAtPath(path);
        ASSERT_TRUE(byFile);
        EXPECT_EQ(byFile->name, c.importer);
        auto reader = byFile->initWithFilePath(path);
        ASSERT_TRUE(reader);
        EXPECT_TRUE(reader->isSupportedProgress());
        EXPECT_FALSE(reader->fileMetadatas(nullptr));
        if (c.type == TRDocumentItemTypeKML) {
            // The class name alone does not prove which object was made, so the cast checks it.
            // The pointer is only borrowed; reader keeps ownership.
            auto* kml = dynamic_cast<TRKMLParser*>(reader.get());
            ASSERT_TRUE(kml);
            EXPECT_EQ(kml->filePath(), path);
        } else {
            auto* kmz = dynamic_cast<TRKMZParser*>(reader.get());
            ASSERT_TRUE(kmz);
            EXPECT_EQ(kmz->filePath(), path);
        }
    }
}

} // namespace
