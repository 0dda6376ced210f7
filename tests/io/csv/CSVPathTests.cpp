#include <gtest/gtest.h>

#include <filesystem>

#include "CSVTestSupport.h"
#include "foundation/image/KSImageCodec.h"

namespace tervio::test {
namespace {

std::string csvPathTestPNG() {
    auto png = KSImageCodecEncodePNG(KSImage(6, 4), {});
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// Cells name files relative to the CSV file's folder. A file comes from
// whoever wrote it: nothing outside that folder (the item database first)
// and nothing that is not a picture (or, for MEDIA, a video) may become an
// attachment; the row itself still imports.
class CSVPathTests : public CSVTest {
protected:
    void SetUp() override {
        CSVTest::SetUp();
        write("ok.png", csvPathTestPNG());
        write("photo.jpg", "just some text, no picture\n");
        write("notes.txt", "a file value\n");
        outside_ = platform::paths::join(testHome(), "outside.png");
        std::ofstream(outside_, std::ios::binary) << csvPathTestPNG();
        std::filesystem::create_symlink(outside_, platform::paths::join(folder_, "link.png"));
        database_ = std::filesystem::relative(TRUserDataDAO::databaseFilePath(), folder_).string();
    }
    uint64_t mediaOf(const std::string& name) {
        return countOf(KSFormat("SELECT ifnull(image_id, 0) FROM t_item WHERE name = '%@'", name));
    }
    uint64_t imageCount() { return countOf("SELECT count(*) FROM t_image WHERE type = 9"); }

    std::string outside_;
    std::string database_;
};

TEST_F(CSVPathTests, MediaPhotoAndFileCellsStayInsideTheFolder) {
    ASSERT_EQ(database_.rfind("../", 0), 0u) << database_;
    struct Case {
        const char* name;
        std::string media;
        std::string photo;
        std::string file;
        bool stored;
    } cases[] = {
        {"Good", "ok.png", "ok.png", "notes.txt", true},
        {"Database", database_, database_, database_, false},
        {"Absolute", outside_, outside_, outside_, false},
        {"Symlink", "link.png", "link.png", "link.png", false},
        {"TextAsPicture", "photo.jpg", "photo.jpg", "", false},
    };
    std::string sheet = "NAME,GEOMETRY,MEDIA,Shot:MEDIA,Doc:FILE\n";
    for (const auto& c : cases)
        sheet += KSFormat("%@,POINT (1 2),%@,%@,%@\n", c.name, c.media, c.photo, c.file);
    KSError error;
    ASSERT_TRUE(importText("paths.csv", sheet, &error)) << error.description();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t itemID = idNamed(c.name);
        ASSERT_NE(itemID, 0u) << "the row imports";
        EXPECT_EQ(mediaOf(c.name) != 0, c.stored);
        EXPECT_EQ(valueOf(itemID, "Shot", TRPropertyValueTypePhoto).has_value(), c.stored);
        EXPECT_EQ(valueOf(itemID, "Doc", TRPropertyValueTypeFile).has_value(), c.stored);
    }
    EXPECT_EQ(countOf("SELECT count(*) FROM t_file"), 1u);
}

TEST_F(CSVPathTests, UpdateFileMediaStaysInsideTheFolder) {
    KSError error;
    ASSERT_TRUE(importText("base.csv", "NAME,GEOMETRY\nA,POINT (1 2)\nB,POINT (3 4)\n", &error))
        << error.description();
    CSVImportOptions update;
    update.asType = 2;
    ASSERT_TRUE(importText("update.csv",
                           KSFormat("UPDATEKEY:NAME,MEDIA\nA,%@\nB,ok.png\n", database_), &error,
                           update))
        << error.description();
    EXPECT_EQ(mediaOf("A"), 0u);
    EXPECT_NE(mediaOf("B"), 0u);
}

// Photo and file cells of an update file are stored as the import stores
// them: from inside the CSV's folder only, for every matched item (each
// photo its own picture; equal files are kept once by the store); a cell
// naming nothing allowed changes nothing, an empty one removes the value.
// Read back with python's sqlite3.
TEST_F(CSVPathTests, UpdateFilePhotoAndFileCellsStoredLikeOnImport) {
    KSError error;
    ASSERT_TRUE(importText("base.csv",
                           "NAME,GEOMETRY\nA,POINT (1 2)\nB,POINT (3 4)\nC,POINT (5 6)\n"
                           "C,POINT (7 8)\n",
                           &error))
        << error.description();
    CSVImportOptions update;
    update.asType = 2;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(importText("update.csv",
                           KSFormat("UPDATEKEY:NAME,Shot:MEDIA,Doc:FILE\nA,ok.png,notes.txt\n"
                                    "B,%@,%@\nC,ok.png,notes.txt\n",
                                    database_, outside_),
                           &error, update, &results))
        << error.description();
    EXPECT_EQ(KSDictionary::updatedItemIDs(results)->size(), 4u);
    std::string valuesProgram =
        "c = sqlite3.connect(path)\n"
        "rows = c.execute('SELECT t_item.name, t_property.name, value FROM t_property_lkp JOIN "
        "t_item ON t_item.id = item_id JOIN t_property ON t_property.id = property_id WHERE "
        "t_property.name IN (\\'Shot\\', \\'Doc\\') AND value IS NOT NULL ORDER BY "
        "t_item.name, t_property.name').fetchall()\n"
        "print(' '.join(n + '.' + p for n, p, v in rows))\n"
        "print(len(set((p, bytes(v)) for n, p, v in rows)))\n"
        "print(c.execute('SELECT count(*) FROM t_file').fetchone()[0], "
        "c.execute('SELECT count(*) FROM t_image WHERE type = 9').fetchone()[0])\n";
    EXPECT_EQ(pythonOverStore(valuesProgram), "A.Doc A.Shot C.Doc C.Doc C.Shot C.Shot\n4\n1 3\n");
    // The stored file is the CSV folder's one.
    uint64_t a = idNamed("A");
    auto fileValue = dao()->customPropertyRelationOfNameExpectedValueTypeForItemID(
        "Doc", TRPropertyValueTypeFile, a);
    ASSERT_TRUE(fileValue);
    auto stored = dao()->filePathOfFileID(fileValue->fileIDValue());
    ASSERT_TRUE(stored);
    EXPECT_EQ(readFile(*stored), "a file value\n");

    // An empty cell removes the value; the file stays for the others.
    ASSERT_TRUE(importText("clear.csv", "UPDATEKEY:NAME,Doc:FILE\nA,\n", &error, update))
        << error.description();
    EXPECT_EQ(pythonOverStore(valuesProgram), "A.Shot C.Doc C.Doc C.Shot C.Shot\n4\n1 3\n");
    EXPECT_EQ(readFile(*stored), "a file value\n");
}

} // namespace
} // namespace tervio::test
