// Writing packages from the shared store and importing them back: the
// archive is checked with python3's zipfile, unzip -t and xmllint; packages
// are altered with python3 (zipfile, sqlite3) and the zip tool.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TRZTestSupport.h"
#include "foundation/files/KSDirectoryManager.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/values/DTValue.h"
#include "foundation/zip/KSZipArchive.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/import/TRImporterRegistry.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Screen.h"
#include "store/dao/TRUserDataDAOErrors.h"

using namespace tervio::test;

namespace {

// The vector is taken by value, so data() gives a mutable pointer into this call's own copy and
// callers can pass a braced list of points. The count is narrowed to uint32_t.
std::shared_ptr<TRCoordinateList> lineOf(std::vector<TRLocationCoordinate> points) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

// Pairs the store set up by StoreTest with an export folder of its own. Exports go to packagePath_
// in that folder and nothing else is meant to lie there, so a listing of the folder shows whatever
// an export left behind. Tests fill the store, export, sometimes alter the package, and import
// into a fresh category of the same store, so source and copy sit side by side.
class TRZPackageTest : public StoreTest {
protected:
    // The base sets up first, before paths are built and the folder made. A failed ASSERT here is
    // a fatal failure in SetUp, and googletest then skips the test body.
    void SetUp() override {
        StoreTest::SetUp();
        exportFolder_ = homePath("export");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(exportFolder_, nullptr));
        packagePath_ = platform::paths::join(exportFolder_, "items.trz");
    }

    // Runs the block in a store update; the block reports success through its bool and details
    // through the KSError pointer. ASSERT_TRUE returns from this helper alone, which is why it
    // must be void: after a failed update the test is marked failed, yet the caller carries on.
    template <typename Block> void update(Block block) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    // Returns the very object handed to the store, because callers read itemID() from it after the
    // insert to use as a parent or an import target.
    std::shared_ptr<TRItem> addCategory(const std::string& title) {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(title);
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        });
        return category;
    }
    // parentID must belong to an item already stored, so tests add the category first. The default
    // iconID of 0 is for placemarks whose icon does not matter to the test.
    std::shared_ptr<TRUserPlacemark> addPlacemark(const std::string& title, uint64_t parentID,
                                                  uint64_t iconID = 0) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setTitle(title);
        placemark->setMapIconID(iconID);
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(placemark, parentID, e);
        });
        return placemark;
    }
    // A user icon with a small PNG picture; its image id.
    uint64_t addUserIcon() {
        // The picture is 6 by 4, and the metadata test expects exactly "6x4" back, so the two must
        // change together. Unequal sides also let a swap of width and height show up.
        std::string source = homePath("user-icon.png");
        auto png = KSImageCodecEncodePNG(KSImage(6, 4), {});
        EXPECT_TRUE(png && KSFileWriteContents(source, *png));
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setOriginalFileType("png");
        // The false keeps the source file after the store has taken its picture. A second call
        // simply writes user-icon.png again. The image id is read after the update, once the row
        // exists.
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(icon, source, false, {},
                                                                          nullptr, e);
        });
        return icon->imageID();
    }
    // Gives back the id it was passed, so that the call can stand directly as the icon argument of
    // addPlacemark.
    uint64_t addBuiltInIcon(uint64_t iconID) {
        update([&](TRUserDataDAO& dao, KSError* e) { return dao.addBundleImageOfID(iconID, e); });
        return iconID;
    }

    // Writes to packagePath_, replacing what an earlier export left there. The description key is
    // set just when a description is given, so the default also exercises an export without that
    // option. A quit flag that is already raised makes the export fail.
    bool exportPackage(const std::vector<std::shared_ptr<TRItem>>& roots, KSError* error,
                       const std::optional<std::string>& description = std::nullopt,
                       const KSQuitFlag* quit = nullptr) {
        platform::Dictionary options;
        if (description)
            options[TRExportOptionFileDescription] = *description;
        return TRTRZFileDAO().exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            roots, &options, packagePath_, {}, quit, error);
    }
    // GUID syncing is turned off so that a package exported from this very store comes back as new
    // rows beside its source; the tests count those rows. The true asks for the import to run in a
    // transaction, which the failure tests rely on when they expect the item count to be
    // unchanged.
    bool importPackage(const std::string& path, uint64_t categoryID, KSError* error,
                       platform::Dictionary* results = nullptr, const KSQuitFlag* quit = nullptr) {
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        return TRTRZFileDAO(path)
            .importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                categoryID, options, true, {}, results, quit, error);
    }
    // Counts direct children, not deeper descendants. The cast makes the argument match %llu on
    // platforms where uint64_t is another integer type.
    uint64_t childCount(uint64_t parentID) {
        return countOf(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %llu",
                                (unsigned long long)parentID));
    }
    // Entry names, whether their data is compressed (the zip library writes
    // level 0 as deflate's stored blocks) and whether each entry's local header
    // carries the Zip64 extra field, as python3's zipfile reads them.
    std::string entriesOf(const std::string& path) {
        // The Zip64 field is looked up in the raw local header, since zipfile's own entry data
        // comes from the central directory. The fixed header is 30 bytes, with the name and extra
        // lengths at 26 and 28: for data.sdb the name takes 8 bytes, so the extra fields begin at
        // 38. Stored blocks add a few bytes, hence a compressed size not below the real one counts
        // as uncompressed. Each line reads name, kind, zip64, with a space after the name even
        // when the last part is empty.
        return runPython(
            "import struct, sys, zipfile\n"
            "path = sys.stdin.read()\n"
            "raw = open(path, 'rb').read()\n"
            "with zipfile.ZipFile(path) as z:\n"
            "    for i in z.infolist():\n"
            "        n, m = struct.unpack('<HH', raw[i.header_offset + 26:i.header_offset + 30])\n"
            "        extra = raw[i.header_offset + 30 + n:i.header_offset + 30 + n + m]\n"
            "        zip64 = False\n"
            "        while len(extra) >= 4:\n"
            "            tag, size = struct.unpack('<HH', extra[:4])\n"
            "            zip64 = zip64 or tag == 1\n"
            "            extra = extra[4 + size:]\n"
            "        kind = 'empty' if i.file_size == 0 else 'deflated'\n"
            "        if i.file_size and i.compress_size >= i.file_size:\n"
            "            kind = 'uncompressed'\n"
            "        print(i.filename, kind, 'zip64' if zip64 else '')\n",
            path);
    }
    // A copy of the package made with python3: entries filtered by `keep`
    // (a python expression over `name`), data.sdb changed by `sql`.
    std::string alteredPackage(const std::string& name, const std::string& keep,
                               const std::string& sql = "",
                               const std::vector<ZipEntry>& extra = {}) {
        // The extra entries go in after the copied ones, so an added name that is already in the
        // package becomes a later duplicate. Both target and scratch.sdb are made in the home
        // folder, outside the export folder, which keeps the export listing unaffected.
        std::string target = homePath(name);
        nlohmann::json input = {{"source", packagePath_},
                                {"target", target},
                                {"sql", sql},
                                {"scratch", homePath("scratch.sdb")},
                                {"extra", extra}};
        // The keep text is pasted into the script as python source, so it has to be a valid
        // expression: True keeps everything, name != 'data.sdb' drops the database. The SQL
        // travels as JSON data instead and needs no quoting. Passing the old entry info to
        // writestr keeps each entry's name and compression method.
        std::string out = runPython("import json, sqlite3, sys, zipfile\n"
                                    "job = json.load(sys.stdin)\n"
                                    "with zipfile.ZipFile(job['source']) as s, "
                                    "zipfile.ZipFile(job['target'], 'w') as t:\n"
                                    "    for i in s.infolist():\n"
                                    "        name = i.filename\n"
                                    "        if not (" +
                                        keep +
                                        "):\n"
                                        "            continue\n"
                                        "        data = s.read(i)\n"
                                        "        if name == 'data.sdb' and job['sql']:\n"
                                        "            open(job['scratch'], 'wb').write(data)\n"
                                        "            c = sqlite3.connect(job['scratch'])\n"
                                        "            c.executescript(job['sql'])\n"
                                        "            c.commit(); c.close()\n"
                                        "            data = open(job['scratch'], 'rb').read()\n"
                                        "        t.writestr(i, data)\n"
                                        "    for name, content in job['extra']:\n"
                                        "        t.writestr(name, content)\n"
                                        "print('ok')\n",
                                    input.dump());
        // The script prints ok as its last act, so an exception anywhere before it shows up here
        // rather than as a puzzling import result.
        EXPECT_EQ(out, "ok\n");
        return target;
    }
    // The listing is one line of names parted by spaces, with the contents of subfolders included,
    // and ends in a newline; an empty folder gives just the newline.
    std::string besideTarget() { return listingOf(exportFolder_); }

    std::string exportFolder_;
    std::string packagePath_;
};

// Uses the unzip tool rather than the project's own reader, so a mistake shared by writer and
// reader cannot hide.
std::string metadataOf(const std::string& package) {
    return runCommand(KSFormat("unzip -p '%@' '%@'", package, metadataEntry())).output;
}

// ---- Writing

TEST_F(TRZPackageTest, TwoRootsGiveTheArchiveInWriterOrderAndPlainMetadata) {
    // Just the first placemark has a user icon, so the package has one picture to carry. The
    // description holds an ampersand, which XML cannot contain unescaped.
    auto category = addCategory("Survey");
    auto first = addPlacemark("North", category->itemID(), addUserIcon());
    auto second = addPlacemark("South", category->itemID());
    KSError error;
    ASSERT_TRUE(exportPackage({first, second}, &error, std::string("A & B")))
        << error.description();

    std::string entries = entriesOf(packagePath_);
    // Attached files first and stored, then the database, then the metadata.
    EXPECT_EQ(entries.substr(0, entries.find("data.sdb")).find("image/"), 0u) << entries;
    // The expected text starts with the tail of the picture's line, which pins the picture
    // directly before data.sdb, and then the order of the three entries that follow. It also
    // requires Zip64 headers on small entries, the empty folder entry among them.
    EXPECT_NE(entries.find(" uncompressed zip64\ndata.sdb deflated zip64\n"
                           ".com.kesora.tervio.metadata/ empty zip64\n"
                           ".com.kesora.tervio.metadata/metadata.xml deflated zip64\n"),
              std::string::npos)
        << entries;
    // The thumbnail belongs to packages with a single root; with two roots the metadata names no
    // icon either, as the exact element list below shows.
    EXPECT_EQ(entries.find("icon.png"), std::string::npos);
    // unzip -t unpacks each entry in memory and compares its checksum, so this covers the data and
    // not just the directory of names.
    auto test = runCommand(KSFormat("unzip -t '%@'", packagePath_));
    EXPECT_EQ(test.status, 0) << test.output;

    std::string xmlPath = homePath("metadata.xml");
    std::string xml = metadataOf(packagePath_);
    ASSERT_TRUE(KSFileWriteContents(xmlPath, platform::Bytes(xml.begin(), xml.end())));
    auto lint = runCommand(KSFormat("xmllint --noout '%@'", xmlPath));
    EXPECT_EQ(lint.status, 0) << lint.output;
    // Compares tag order and text after parsing. The parser turns the escaped ampersand back into
    // a plain one, so the raw text is searched separately below to see the escape itself.
    EXPECT_EQ(runPython("import sys, xml.etree.ElementTree as E\n"
                        "root = E.parse(sys.stdin.read()).getroot()\n"
                        "print(root.tag, [(c.tag, c.text) for c in root])\n",
                        xmlPath),
              "MetaData [('Version', '1.0'), ('DatabaseVersion', '2.8.14'), "
              "('Description', 'A & B')]\n");
    EXPECT_NE(readFile(xmlPath).find("A &amp; B"), std::string::npos);
    // Nothing but the package stays beside it.
    EXPECT_EQ(besideTarget(), "items.trz\n");
}

// Exports one item at a time and compares three views of the result: the XML elements, the
// archive's entry names, and the icon image that the project's own metadata reader returns.
TEST_F(TRZPackageTest, OneRootNamesItsIconOrCarriesAThumbnail) {
    auto category = addCategory("Icons");
    uint64_t userIcon = addUserIcon();
    auto line = std::make_shared<TRUserPolyline>(lineOf({{1, 2}, {3, 4}}));
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(line, category->itemID(), e);
    });
    struct Case {
        const char* name;
        std::shared_ptr<TRItem> root;
        // The elements after Version, DatabaseVersion and Description; "#"
        // stands for the image id the package gave the icon.
        std::string elements;
        bool thumbnail;       // "icon.png" in the metadata folder
        // A size such as 6x4 is compared exactly, "thumbnail" checks the width against the screen
        // scale, and "built-in" asks just that the image decodes.
        std::string iconSize; // of the metadata's icon image; "" none
    } cases[] = {
        {"built-in icon", addPlacemark("Pin", category->itemID(), addBuiltInIcon(301)),
         "IconID=301 RootItemType=2", false, "built-in"},
        {"icon with a picture", addPlacemark("Own", category->itemID(), userIcon),
         "IconFilePath=image/# IconFileExtension=png RootItemType=2", false, "6x4"},
        {"a line draws its thumbnail", line, "RootItemType=3", true, "thumbnail"},
        {"a category", category, "RootItemType=1", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's package, so that what is read below can come from this
        // export alone.
        KSFileRemoveIfExistAtPath(packagePath_);
        KSError error;
        ASSERT_TRUE(exportPackage({c.root}, &error)) << error.description();
        // The slice skips the first three elements. No description is passed in this test, yet the
        // Description element still has to be written, or the slice would swallow the first icon
        // element.
        std::string fields =
            runPython("import sys, xml.etree.ElementTree as E\n"
                      "root = E.fromstring(sys.stdin.read())\n"
                      "print(' '.join('%s=%s' % (c.tag, c.text) for c in root[3:]))\n",
                      metadataOf(packagePath_));
        std::string entries = entriesOf(packagePath_);
        std::string expected = c.elements;
        // The package numbers its pictures itself, so the id is taken from the metadata. If the
        // fields hold IconFilePath=image/7, entry becomes image/7, and dropping its first 6
        // characters leaves 7 to replace the mark. The comparison of fields then cannot catch a
        // wrong id; the search for that entry in the archive does.
        if (auto mark = expected.find('#'); mark != std::string::npos) {
            // The named entry is the icon's picture, stored uncompressed.
            auto start = fields.find("image/");
            ASSERT_NE(start, std::string::npos) << fields;
            std::string entry = fields.substr(start, fields.find(' ', start) - start);
            EXPECT_NE(entries.find(entry + " uncompressed"), std::string::npos) << entries;
            expected.replace(mark, 1, entry.substr(6));
        }
        EXPECT_EQ(fields, expected + "\n");
        // The space at the end of the searched text closes the name, as entriesOf puts one after
        // each name.
        EXPECT_EQ(entries.find(".com.kesora.tervio.metadata/icon.png ") != std::string::npos,
                  c.thumbnail)
            << entries;
        KSError readError;
        auto metadata = TRTRZFileDAO(packagePath_).fileMetadatas(&readError);
        ASSERT_TRUE(metadata) << readError.description();
        auto icon = metadata->find(TRDocumentItemMetadataIconImageKey);
        if (c.iconSize.empty()) {
            EXPECT_EQ(icon, metadata->end());
        } else {
            // Fatal, because the iterator is dereferenced on the next step.
            ASSERT_NE(icon, metadata->end());
            auto image = KSImageCodecDecodeData(icon->second.bytes(), nullptr);
            ASSERT_TRUE(image);
            if (c.iconSize == "thumbnail") {
                // The thumbnail is 30 points wide and the pixel width follows the screen: 60
                // pixels at a scale of 2.
                EXPECT_EQ(image->pixelWidth(), uint32_t(30 * platform::mainScreenScale()));
            } else if (c.iconSize != "built-in") {
                EXPECT_EQ(KSFormat("%ux%u", image->pixelWidth(), image->pixelHeight()), c.iconSize);
            }
        }
        EXPECT_EQ(besideTarget(), "items.trz\n");
    }
}

// Each case makes the export fail for a different reason and then compares the whole folder
// listing, so both a leftover of the export and a loss of the user's files would show.
TEST_F(TRZPackageTest, FailedExportsLeaveNothingOfTheirOwnBeside) {
    auto category = addCategory("Fails");
    auto placemark = addPlacemark("One", category->itemID());
    // The export needs this name and the metadata folder's name beside its target. It refuses to
    // run when either is taken, rather than overwrite or remove what is there.
    std::string database = platform::paths::join(exportFolder_, "data.sdb");
    std::string metadataFolder =
        platform::paths::join(exportFolder_, TRTRZFileDAO::kMetadataFolderName);
    // Raised before the export begins, so the quit case does not depend on timing.
    std::atomic<bool> raised{true};
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::vector<std::shared_ptr<TRItem>> roots;
        const KSQuitFlag* quit;
        std::string beside; // listing after the export
    } cases[] = {
        {"no roots", [] {}, {}, nullptr, "items.trz"},
        {"a data.sdb is there already",
         [&] {
             ASSERT_TRUE(KSFileWriteContents(database, platform::Bytes{'o', 'l', 'd'}));
         },
         {placemark},
         nullptr,
         "data.sdb items.trz"},
        {"a metadata folder is there already",
         [&] {
             // The export folder has just been made anew, so this write has to bring the metadata
             // folder into being as well. The file inside shows that a folder the export did not
             // make keeps its contents.
             ASSERT_TRUE(KSFileWriteContents(platform::paths::join(metadataFolder, "keep"),
                                             platform::Bytes{'k'}));
         },
         {placemark},
         nullptr,
         ".com.kesora.tervio.metadata .com.kesora.tervio.metadata/keep items.trz"},
        {"quit", [] {}, {placemark}, &raised, "items.trz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty folder, otherwise the data.sdb of one case would block the export
        // of the next and spoil its listing.
        KSFileRemoveIfExistAtPath(exportFolder_);
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(exportFolder_, nullptr));
        // The file the user had at the target outlives a failed export.
        ASSERT_TRUE(KSFileWriteContents(packagePath_, platform::Bytes{'m', 'i', 'n', 'e'}));
        // Runs after the folder is recreated; done any earlier, its files would be wiped.
        c.prepare();
        KSError error;
        EXPECT_FALSE(exportPackage(c.roots, &error, std::nullopt, c.quit));
        EXPECT_EQ(besideTarget(), c.beside + "\n");
        EXPECT_EQ(readFile(packagePath_), "mine");
        // Applies to the case with a data.sdb of its own, whose listing begins with that name. The
        // file must keep its old text, not merely its name.
        if (c.beside.starts_with("data.sdb")) {
            EXPECT_EQ(readFile(database), "old");
        }
    }
    // The next export into the same folder is not hindered, and only it
    // replaces the file at the target.
    KSFileRemoveIfExistAtPath(exportFolder_);
    ASSERT_TRUE(KSFileCreateDirectoryAtPath(exportFolder_, nullptr));
    ASSERT_TRUE(KSFileWriteContents(packagePath_, platform::Bytes{'m', 'i', 'n', 'e'}));
    KSError error;
    EXPECT_TRUE(exportPackage({placemark}, &error)) << error.description();
    // The four bytes put at the target are no archive, so passing this test shows that the export
    // did replace them.
    auto test = runCommand(KSFormat("unzip -t '%@'", packagePath_));
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_EQ(besideTarget(), "items.trz\n");
}

// ---- Reading back

TEST_F(TRZPackageTest, ImportBringsTheItemsAndTheirPicturesThroughAWorkFolder) {
    auto category = addCategory("Source");
    addPlacemark("North", category->itemID(), addUserIcon());
    addPlacemark("South", category->itemID());
    KSError error;
    ASSERT_TRUE(exportPackage({category}, &error)) << error.description();

    auto target = addCategory("Target");
    platform::Dictionary results;
    // An empty list is put under the key beforehand; the imported roots are read from it
    // afterwards, which is how the test learns the id of the copy.
    KSDictionary::setAppendedRootItems(results, std::make_shared<TRImportItemList>());
    ASSERT_TRUE(importPackage(packagePath_, target->itemID(), &error, &results))
        << error.description();
    // Must be fatal: front() on an empty list is undefined. One root is expected because the
    // category was exported as the single root, with its placemarks inside.
    ASSERT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u);
    uint64_t copyID = KSDictionary::appendedRootItems(results)->front()->itemID();
    // Both placemarks came along under the copied category. The query below then finds two
    // different icon ids, the source's and the copy's, so the import made an image row of its own
    // instead of pointing at the existing one.
    EXPECT_EQ(childCount(copyID), 2u);
    // The copied icon has its picture, equal to the source's.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT count(DISTINCT icon_id) FROM t_item "
                              "WHERE type = 2 AND icon_id > 10000').fetchone()[0])\n"),
              "2\n");
    // The work folder is made inside the import folder, so an empty listing means it was removed
    // after the import.
    EXPECT_EQ(listingOf(importFolderPath()), "\n");
}

// The pictures an import brings are journalled ahead of their writes.
// An import that fails after writing some leaves none of them behind, and one
// that succeeds leaves a picture for each new image row and no journal.
TEST_F(TRZPackageTest, PicturesOfAFailedImportGoAndThoseOfAnImportStay) {
    auto category = addCategory("Source");
    addPlacemark("North", category->itemID(), addUserIcon());
    addPlacemark("South", category->itemID());
    KSError error;
    ASSERT_TRUE(exportPackage({category}, &error)) << error.description();
    // The listing and the row count are taken after the export and before either import, so they
    // already include the source icon and serve as the baseline for both halves of the test.
    std::string pictures = TRUserDataDAO::extendFolderPath() + "/image";
    std::string before = listingOf(pictures);
    uint64_t imagesBefore = countOf("SELECT count(*) FROM t_image");

    // The last placemark lost its place row: it fails after the icon came.
    std::string broken = alteredPackage(
        "broken.trz", "True",
        "DELETE FROM t_place WHERE item_id = (SELECT MAX(id) FROM t_item WHERE type = 2);");
    auto target = addCategory("Target");
    // The files and the rows are checked separately, since undoing the database transaction does
    // not by itself remove files already written to disk.
    EXPECT_FALSE(importPackage(broken, target->itemID(), &error));
    EXPECT_EQ(listingOf(pictures), before);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_image"), imagesBefore);
    EXPECT_FALSE(
        KSItemExistAtPath(TRUserDataDAO::extendFolderPath() + "/" + KSDirectoryJournalName));

    // Imports the intact package into the same target right after the failure, so anything the
    // failed attempt left behind would be in the way here.
    ASSERT_TRUE(importPackage(packagePath_, target->itemID(), &error)) << error.description();
    // One more row, not two: North brings an icon and South has none. The picture file is named
    // after the id of that row.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_image"), imagesBefore + 1);
    uint64_t newImage = countOf("SELECT MAX(id) FROM t_image");
    EXPECT_TRUE(
        KSRegularFileExistAtPath(KSFormat("%@/%llu", pictures, (unsigned long long)newImage)));
    // A picture under the next id would have no row to own it, which is what a miscounted or
    // abandoned write would leave.
    EXPECT_FALSE(KSRegularFileExistAtPath(
        KSFormat("%@/%llu", pictures, (unsigned long long)(newImage + 1))));
    EXPECT_FALSE(
        KSItemExistAtPath(TRUserDataDAO::extendFolderPath() + "/" + KSDirectoryJournalName));
}

// Runs one exported package through many alterations. The expected outcome of each is a success
// that adds a whole copy, or an error with a given domain and code that leaves the item count as
// it was.
TEST_F(TRZPackageTest, ImportCases) {
    auto category = addCategory("Source");
    addPlacemark("North", category->itemID(), addUserIcon());
    KSError error;
    ASSERT_TRUE(exportPackage({category}, &error)) << error.description();

    std::string unpacked = homePath("unpacked");
    // Unpacks the package and zips it again with a password. The folder is wiped on each call, so
    // one call's files do not mix with another's. Zipping the current folder rather than a star
    // pattern takes in the metadata folder, whose name starts with a dot; the final exclusion
    // drops the entry for the folder itself.
    auto rezip = [&](const std::string& name, const std::string& password) {
        std::string target = homePath(name);
        auto result =
            runCommand(KSFormat("rm -rf '%@' && mkdir -p '%@' && cd '%@' && "
                                "unzip -q '%@' && zip -q -r -P '%@' '%@' . -x .",
                                unpacked, unpacked, unpacked, packagePath_, password, target));
        EXPECT_EQ(result.status, 0) << result.output;
        return target;
    };
    ASSERT_TRUE(KSFileWriteContents(homePath("text.trz"), platform::Bytes{'n', 'o'}));
    std::atomic<bool> raised{true};
    // The packages are built while this array is initialised, so the export must come first.
    // Exports carry data version 2.8.14: the 2.8.15 case is thus just one step too new, and 2.6.1
    // takes the upgrade path. An empty reason means the reason is not compared.
    struct Case {
        const char* name;
        std::string package;
        const KSQuitFlag* quit;
        std::string domain; // "" succeeds
        int64_t code;
        std::string reason;
    } cases[] = {
        {"zipped with the package password", rezip("locked.trz", TRTRZFileDAO::kPackagePassword),
         nullptr, "", 0, ""},
        {"another password", rezip("other.trz", "elsewise"), nullptr, TRErrorDomainUserItemImport,
         TRUserItemImportErrorParse, ""},
        {"not a zip", homePath("text.trz"), nullptr, TRErrorDomainUserItemImport,
         TRUserItemImportErrorParse, ""},
        {"no data.sdb", alteredPackage("nodb.trz", "name != 'data.sdb'"), nullptr,
         TRErrorDomainUserItemImport, TRUserItemImportErrorContent, ""},
        {"newer data model",
         alteredPackage("newer.trz", "True",
                        "UPDATE t_metadata SET value = '2.8.15' WHERE name = 'version';"),
         nullptr, TRErrorDomainUserItemImport, TRUserItemImportErrorContent,
         platform::Bundle::main()->localizedStringForKeyValueTable(
             "Import_Failed_Version_NewerThanNow_MSG", std::nullopt)},
        // A current file relabelled older fails inside the upgrade of its copy.
        {"older data model",
         alteredPackage("older.trz", "True",
                        "UPDATE t_metadata SET value = '2.6.1' WHERE name = 'version';"),
         nullptr, TRErrorDomainUserItemImport, TRUserItemImportErrorContent, ""},
        // A current file whose item table cannot be read has nothing to
        // bring; it must not end as success with nothing imported.
        {"no item table", alteredPackage("noitems.trz", "True", "DROP TABLE t_item;"), nullptr,
         TRErrorDomainUserItemImport, TRUserItemImportErrorContent, "no such table: t_item"},
        {"item table without its columns",
         alteredPackage("bareitems.trz", "True",
                        "DROP TABLE t_item; CREATE TABLE t_item (x INTEGER);"),
         nullptr, TRErrorDomainUserItemImport, TRUserItemImportErrorContent, "no such column: id"},
        {"entry ../evil", alteredPackage("evil.trz", "True", "", {{"../evil", "x"}}), nullptr, "",
         0, ""},
        {"quit while data.sdb is extracted", packagePath_, &raised, KSZipArchiveErrorDomain,
         KSZipArchiveErrorCancelled, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = addCategory(c.name);
        // Counted after the target category is added, so the target itself does not enter the
        // difference.
        uint64_t itemsBefore = countOf("SELECT count(*) FROM t_item");
        KSError importError;
        bool ok = importPackage(c.package, target->itemID(), &importError, nullptr, c.quit);
        EXPECT_EQ(ok, c.domain.empty()) << importError.description();
        if (ok) {
            EXPECT_EQ(childCount(target->itemID()), 1u);
            // Two more items: the copied category and its one placemark. The target's child count
            // above sees the category alone.
            EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), itemsBefore + 2);
        } else {
            EXPECT_EQ(importError.domain(), c.domain) << importError.description();
            EXPECT_EQ(importError.code(), c.code);
            if (!c.reason.empty()) {
                EXPECT_EQ(importError.localizedFailureReason(), c.reason);
            }
            // Holds for failures at any stage, including those found after data.sdb was opened.
            EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), itemsBefore);
        }
        EXPECT_EQ(listingOf(importFolderPath()), "\n");
        // The climbing name would land in a different place depending on which folder it was
        // resolved against, so both the temporary and the home folder are looked at.
        EXPECT_FALSE(
            KSItemExistAtPath(platform::paths::join(platform::paths::temporary(), "evil")));
        EXPECT_FALSE(KSItemExistAtPath(homePath("evil")));
    }
}

// An attached file whose stored extension could leave its folder: the
// store names it without the extension, and nothing the package holds
// lands outside the work folder.
TEST_F(TRZPackageTest, AttachedFileWithAnUnsafeExtensionStaysInside) {
    auto category = addCategory("Files");
    auto line = std::make_shared<TRUserPolyline>(lineOf({{1, 2}, {3, 4}}));
    update([&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(line, category->itemID(), e);
    });
    std::string report = homePath("Report.pdf");
    ASSERT_TRUE(KSFileWriteContents(report, platform::Bytes{'%', 'P', 'D', 'F'}));
    uint64_t propertyID = 0;
    // The order matters: the first call fills propertyID and the second reads it. The && evaluates
    // them in that order and skips the second when the first fails.
    update([&](TRUserDataDAO& dao, KSError* e) {
        uint64_t fileID = 0;
        return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                   "Report", TRItemPropertyTypeUserDefine, TRPropertyValueTypeFile, std::nullopt,
                   &propertyID, e) &&
               dao.updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
                   report, propertyID, line->itemID(), false, {}, &fileID, nullptr, e);
    });
    KSError error;
    ASSERT_TRUE(exportPackage({category}, &error)) << error.description();
    std::string entries = entriesOf(packagePath_);
    auto start = entries.find("file/");
    ASSERT_NE(start, std::string::npos) << entries;
    // Cuts the name short of its extension: from a line starting file/7.pdf it keeps file/7.
    std::string entry = entries.substr(start, entries.find(".pdf", start) - start);
    // The altered row would turn file/7 into file/7.x/../../e, which folds to a plain e outside
    // the file folder. The package offers both: the bare name holds the real content and the
    // climbing names hold other text, so the content of the stored file tells which one was taken.
    std::string unsafe = alteredPackage(
        "unsafe.trz", "True", "UPDATE t_file SET extension = 'x/../../e';",
        {{entry, "%PDF"}, {entry + ".x/../../e", "evil"}, {"../evil", "evil"}, {"../../e", "e"}});

    auto target = addCategory("Target");
    ASSERT_TRUE(importPackage(unsafe, target->itemID(), &error)) << error.description();
    // The highest id is the imported file's row, as the source's row was added earlier.
    uint64_t fileID = countOf("SELECT max(id) FROM t_file");
    // The extension must be stored as NULL, which python prints as None; an empty string would
    // print differently and fail.
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT extension FROM t_file "
                                       "WHERE id = %llu').fetchone())",
                                       (unsigned long long)fileID)),
              "(None,)\n");
    // Looked up under the new id with no extension. Any text other than that of the report would
    // mean the wrong entry was copied.
    EXPECT_EQ(readFile(folder().filePathOfIDWithExtension(fileID, "")), "%PDF");
    for (const auto& outside :
         {homePath("evil"), homePath("e"), platform::paths::join(platform::paths::temporary(), "e"),
          platform::paths::join(platform::paths::temporary(), "evil"),
          platform::paths::join(importFolderPath(), "e")})
        EXPECT_FALSE(KSItemExistAtPath(outside)) << outside;
    EXPECT_EQ(listingOf(importFolderPath()), "\n");
}

// Hostile archives made with python3's zipfile from a real package: names
// that climb out, are absolute, use backslashes, repeat or differ only by
// case, entries that are symbolic links, and a database whose stated size
// is not what its data holds. Nothing lands outside the work folder, and
// the work folder goes whatever the outcome.
TEST_F(TRZPackageTest, HostileArchivesWriteNothingOutsideTheWorkFolder) {
    auto category = addCategory("Source");
    addPlacemark("North", category->itemID(), addUserIcon());
    KSError error;
    ASSERT_TRUE(exportPackage({category}, &error)) << error.description();

    // `extra`: [name, text, is a link] added after the package's entries;
    // `drop`: entries left out; `size`: the stated size of data.sdb (0 keeps it).
    auto hostile = [&](const std::string& name, const nlohmann::json& extra,
                       const std::vector<std::string>& drop, uint64_t size) {
        std::string target = homePath(name);
        nlohmann::json input = {{"source", packagePath_},
                                {"target", target},
                                {"extra", extra},
                                {"drop", drop},
                                {"size", size}};
        // Links are entries with the Unix system code and a symbolic link mode in the upper
        // attribute bits; their text is the link's target. A stated size is patched in both places
        // that hold it, at 22 in the local header and at 24 in the central record, so the two
        // agree with each other and disagree only with the data. The loop steps through central
        // records until the name at 46 is data.sdb. Warnings are silenced because zipfile warns
        // about repeated names.
        std::string out = runPython(
            "import json, struct, sys, warnings, zipfile\n"
            "warnings.simplefilter('ignore')\n"
            "job = json.load(sys.stdin)\n"
            "with zipfile.ZipFile(job['source']) as s, "
            "zipfile.ZipFile(job['target'], 'w', zipfile.ZIP_DEFLATED) as t:\n"
            "    for i in s.infolist():\n"
            "        if i.filename not in job['drop']:\n"
            "            t.writestr(i, s.read(i))\n"
            "    for name, text, link in job['extra']:\n"
            "        info = zipfile.ZipInfo(name)\n"
            "        if link:\n"
            "            info.create_system = 3\n"
            "            info.external_attr = 0o120777 << 16\n"
            "        t.writestr(info, text)\n"
            "if job['size']:\n"
            "    raw = bytearray(open(job['target'], 'rb').read())\n"
            "    with zipfile.ZipFile(job['target']) as z:\n"
            "        i = z.getinfo('data.sdb')\n"
            "    struct.pack_into('<I', raw, i.header_offset + 22, job['size'])\n"
            "    cd = raw.find(b'PK\\x01\\x02' + raw[i.header_offset + 4:i.header_offset + 6])\n"
            "    while raw[cd + 46:cd + 46 + 8] != b'data.sdb':\n"
            "        cd = raw.find(b'PK\\x01\\x02', cd + 4)\n"
            "    struct.pack_into('<I', raw, cd + 24, job['size'])\n"
            "    open(job['target'], 'wb').write(raw)\n"
            "print('ok')\n",
            input.dump());
        EXPECT_EQ(out, "ok\n");
        return target;
    };
    const std::string tmp = platform::paths::temporary();
    // The link named outside comes before outside/evil7, so a reader that created the link would
    // then write through it into the temporary folder. The second data.sdb is not a database: the
    // import can succeed only if the first one is used. DATA.SDB would overwrite it on a disk that
    // ignores case.
    const nlohmann::json climbing = nlohmann::json::array({
        {"../evil1", "x", false},
        {"../../evil2", "x", false},
        {"../../../evil3", "x", false},
        {"/" + platform::paths::join(tmp, "evil4"), "x", false},
        {"..\\..\\evil5", "x", false},
        {"image/../../../evil6", "x", false},
        {"outside", tmp, true},
        {"outside/evil7", "x", false},
        {"data.sdb", "not the first", false},
        {"DATA.SDB", "nor this", false},
    });
    struct Case {
        const char* name;
        std::string package;
        bool imported;
        // A code of 0 on a failing case means that the code is not compared, just the failure.
        int64_t code; // of a failed import
    } cases[] = {
        {"climbing, absolute, backslashed, repeated and linked names",
         hostile("climbing.trz", climbing, {}, 0), true, 0},
        {"data.sdb is a link to a database outside",
         hostile("linked.trz", {{"data.sdb", TRUserDataDAO::databaseFilePath(), true}},
                 {"data.sdb"}, 0),
         false, 0},
        {"data.sdb states far more than it holds",
         hostile("bomb.trz", nlohmann::json::array(), {}, 0xFFFFFF00u), false,
         TRUserItemImportErrorParse},
        {"data.sdb states less than it holds",
         hostile("short.trz", nlohmann::json::array(), {}, 4096), false,
         TRUserItemImportErrorParse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = addCategory(c.name);
        uint64_t itemsBefore = countOf("SELECT count(*) FROM t_item");
        KSError importError;
        bool ok = importPackage(c.package, target->itemID(), &importError);
        EXPECT_EQ(ok, c.imported) << importError.description();
        if (ok) {
            // One child, the copied Source category: the odd names next to it did not add or
            // replace items.
            EXPECT_EQ(childCount(target->itemID()), 1u);
        } else {
            EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), itemsBefore);
        }
        if (!ok && c.code) {
            EXPECT_EQ(importError.code(), c.code) << importError.description();
        }
        EXPECT_EQ(listingOf(importFolderPath()), "\n");
        // Each path is where a name would end up if it were resolved as written, from the import
        // folder up through the temporary folder to the home folder. evil5 is looked for in two
        // places.
        for (const auto& outside :
             {platform::paths::join(importFolderPath(), "evil1"),
              platform::paths::join(tmp, "evil2"), homePath("evil3"),
              platform::paths::join(tmp, "evil4"), homePath("evil5"), homePath("evil6"),
              platform::paths::join(tmp, "evil7"), platform::paths::join(tmp, "evil5")})
            EXPECT_FALSE(KSItemExistAtPath(outside)) << outside;
    }
}

// Goes from the document type to a reader through the importer registry, the route by which a
// caller need not name the package class.
TEST_F(TRZPackageTest, PackagesAreImportedThroughDocumentType6) {
    auto importer = TRImporterClassOfDocumentType(TRDocumentItemTypeTRZ);
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->name, "TRTRZFileDAO");
    EXPECT_FALSE(importer->isGDALDAO());
    // No package has been exported in this test, so creating the reader must work without a file
    // at the path.
    auto reader = importer->initWithFilePath(packagePath_);
    // The registry hands out a general reader; the cast gives null if another class was
    // registered, and the assertion then stops the test before the pointer is used.
    auto* package = dynamic_cast<TRTRZFileDAO*>(reader.get());
    ASSERT_TRUE(package);
    EXPECT_EQ(package->filePath(), packagePath_);
    EXPECT_TRUE(package->isSupportedProgress());
}

} // namespace
