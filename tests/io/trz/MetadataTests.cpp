// Reading what the document list shows of a package: hand-made archives
// (python3 zipfile, the zip tool for encrypted ones) so that every field and
// every fallback of the icon can be set on its own.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TRZTestSupport.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRUserImage.h"

using namespace tervio::test;

namespace {

// Builds small packages entry by entry and reads them back through TRTRZFileDAO. The bundle's
// image loader is replaced for the length of a test by one that notes each name it is asked for
// and knows a single picture, so a test can tell from the icon's size, or from the list of names,
// where an icon came from.
class TRZMetadataTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        TRSetBundleImageLoader([this](std::string_view name) -> std::shared_ptr<KSImage> {
            askedBundleImages_.emplace_back(name);
            return name == "icon_default" ? std::make_shared<KSImage>(3, 3) : nullptr;
        });
    }
    void TearDown() override {
        // The loader captures this fixture, so it is removed before the fixture is torn down.
        TRSetBundleImageLoader({});
        StoreTest::TearDown();
    }

    // A PNG file of the size in the test's home; its path as an entry source.
    std::string pngSource(uint32_t width, uint32_t height) {
        // The size is the file's name, so asking twice for one size writes the same file again.
        std::string path = homePath(KSFormat("%ux%u.png", width, height));
        auto png = KSImageCodecEncodePNG(KSImage(width, height), {});
        EXPECT_TRUE(png && KSFileWriteContents(path, *png));
        // The "@" marks the text as the path of a file to pack; without it an entry's text is its
        // content, as with the XML.
        return "@" + path;
    }
    std::string package(const std::string& name, const std::vector<ZipEntry>& entries) {
        std::string path = homePath(name);
        EXPECT_EQ(writeZipWithPython(path, entries), "ok\n");
        return path;
    }

    std::vector<std::string> askedBundleImages_;
};

// No value for a key that is absent or holds something other than text, so callers can tell a
// missing entry from an empty string.
std::optional<std::string> textOf(const platform::Dictionary& metadata, const char* key) {
    auto found = metadata.find(key);
    if (found == metadata.end() || !found->second.isString())
        return std::nullopt;
    return found->second.stringValue();
}

// Width x height of the icon picture, "" without one.
std::string iconSizeOf(const platform::Dictionary& metadata) {
    auto found = metadata.find(TRDocumentItemMetadataIconImageKey);
    if (found == metadata.end())
        return "";
    if (!found->second.isBytes())
        return "not bytes";
    auto image = KSImageCodecDecodeData(found->second.bytes(), nullptr);
    if (!image)
        return "undecodable";
    return KSFormat("%ux%u", image->pixelWidth(), image->pixelHeight());
}

TEST_F(TRZMetadataTest, FieldsAndIconOfEachKindOfPackage) {
    // The sizes differ on purpose: 4x2 for the picture named by the metadata, 5x1 for the
    // thumbnail and 3x3 for the default, so the size alone tells which one was chosen.
    std::string builtInIcon = pngSource(4, 2);
    std::string thumbnail = pngSource(5, 1);
    const std::string& metadata = metadataEntry();
    const std::string iconPNG =
        KSFormat("%s/%s", TRTRZFileDAO::kMetadataFolderName, TRTRZFileDAO::kIconFileName);
    // The icon is looked for in steps. A picture named by IconFilePath gives 4x2; a thumbnail
    // packed beside the metadata gives 5x1; a root of type 2 with neither falls back to the
    // default, 3x3. A package without RootItemType gets no icon, and neither does one whose named
    // picture is not in the archive, though reading it still succeeds.
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        // No value means the key must be absent; "" means it must be there and empty. The empty
        // Description comes back as "", and a path without an IconFileExtension gives an extension
        // of "".
        std::optional<std::string> version, description, iconPath, iconExtension;
        // Decided by DatabaseVersion: false for 2.3, true from 2.4 on. Without that version the
        // key is left out, even if "Version" is given.
        std::optional<bool> hasGUID;
        std::string iconSize; // "" none; "default" the bundle's placemark icon
    } cases[] = {
        {"picture of the root's icon",
         {{"image/12", builtInIcon},
          {metadata, metadataXML({{"Version", "1.0"},
                                  {"DatabaseVersion", "2.8.14"},
                                  {"Description", "A &amp; B"},
                                  {"IconFilePath", "image/12"},
                                  {"IconFileExtension", "png"},
                                  {"RootItemType", "2"}})}},
         "2.8.14",
         "A & B",
         "image/12",
         "png",
         true,
         "4x2"},
        {"thumbnail of the root",
         {{iconPNG, thumbnail},
          {metadata, metadataXML({{"DatabaseVersion", "2.8.14"}, {"RootItemType", "3"}})}},
         "2.8.14",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true,
         "5x1"},
        {"placemark without icon",
         {{metadata,
           metadataXML(
               {{"DatabaseVersion", "2.8.14"}, {"Description", ""}, {"RootItemType", "2"}})}},
         "2.8.14",
         "",
         std::nullopt,
         std::nullopt,
         true,
         "3x3"},
        {"two roots: no icon at all",
         {{metadata, metadataXML({{"DatabaseVersion", "2.8.14"}, {"Description", "two"}})}},
         "2.8.14",
         "two",
         std::nullopt,
         std::nullopt,
         true,
         ""},
        {"picture entry missing: no icon, no failure",
         {{metadata, metadataXML({{"DatabaseVersion", "2.8.14"},
                                  {"IconFilePath", "image/99"},
                                  {"RootItemType", "3"}})}},
         "2.8.14",
         std::nullopt,
         "image/99",
         "",
         true,
         ""},
        {"version without GUIDs",
         {{metadata, metadataXML({{"DatabaseVersion", "2.3"}})}},
         "2.3",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         false,
         ""},
        {"first version with GUIDs",
         {{metadata, metadataXML({{"DatabaseVersion", "2.4"}})}},
         "2.4",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         true,
         ""},
        {"no version",
         {{metadata, metadataXML({{"Version", "1.0"}})}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        // The running number gives each package its own file, since the case names are no file
        // names.
        auto result =
            TRTRZFileDAO(package(KSFormat("case%d.trz", index++), c.entries)).fileMetadatas(&error);
        ASSERT_TRUE(result) << error.description();
        EXPECT_EQ(textOf(*result, TRDocumentItemMetadataDatabaseVersionKey), c.version);
        EXPECT_EQ(textOf(*result, TRDocumentItemMetadataDescriptionKey), c.description);
        EXPECT_EQ(textOf(*result, TRDocumentItemMetadataIconFilePathKey), c.iconPath);
        EXPECT_EQ(textOf(*result, TRDocumentItemMetadataIconFileExtensionKey), c.iconExtension);
        auto guid = result->find(TRDocumentItemMetadataHasGUIDKey);
        // Turns an absent key into an empty optional, so that "not known" and "false" are compared
        // as different answers.
        EXPECT_EQ(guid == result->end() ? std::nullopt : std::optional(guid->second.boolValue()),
                  c.hasGUID);
        EXPECT_EQ(iconSizeOf(*result), c.iconSize);
    }
}

TEST_F(TRZMetadataTest, BuiltInIconIDShowsThatIconNotThePlacemarkDefault) {
    const uint64_t iconID = 301; // a marker of the bundle's table
    KSError added;
    // The store has to know the built-in image first; the lookup by ID below and the package's
    // IconID both refer to it.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&added, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addBundleImageOfID(iconID, e);
    })) << added.description();
    auto builtIn = TRUserImage::imageWithIDForUsageUseCache(iconID, TRUserImageUsageList, true);
    // Checked before the package is read, as the expected size is taken from this image.
    ASSERT_TRUE(builtIn && builtIn->image()) << iconID;
    std::string path = package(
        "builtin.trz",
        {{metadataEntry(), metadataXML({{"DatabaseVersion", "2.8.14"},
                                        {"IconID", KSFormat("%llu", (unsigned long long)iconID)},
                                        {"RootItemType", "2"}})}});
    KSError error;
    auto result = TRTRZFileDAO(path).fileMetadatas(&error);
    ASSERT_TRUE(result) << error.description();
    EXPECT_EQ(iconSizeOf(*result),
              KSFormat("%ux%u", builtIn->image()->pixelWidth(), builtIn->image()->pixelHeight()));
    // The fallback goes through the replaced loader, so an empty list proves that the default was
    // not even tried.
    EXPECT_TRUE(askedBundleImages_.empty());
}

TEST_F(TRZMetadataTest, EncryptedPackageIsReadOnTheSecondTry) {
    std::string plain = package(
        "plain.trz", {{metadataEntry(),
                       metadataXML({{"DatabaseVersion", "2.8.14"}, {"Description", "locked"}})}});
    std::string folder = homePath("unpacked");
    // Python's zipfile can't write encrypted entries, so the plain package is unpacked and packed
    // again with the zip tool. The folder is emptied first, which keeps the files of one call out
    // of the next, and only the metadata folder is packed.
    auto rezip = [&](const std::string& name, const std::string& password) {
        std::string target = homePath(name);
        auto result = runCommand(KSFormat(
            "rm -rf '%@' && mkdir -p '%@' && cd '%@' && unzip -q '%@' && zip -q -r -P '%@' '%@' %s",
            folder, folder, folder, plain, password, target, TRTRZFileDAO::kMetadataFolderName));
        EXPECT_EQ(result.status, 0) << result.output;
        return target;
    };
    KSError error;
    // No password is passed in: the reader has to come to its own after finding the entry
    // encrypted.
    auto result =
        TRTRZFileDAO(rezip("locked.trz", TRTRZFileDAO::kPackagePassword)).fileMetadatas(&error);
    ASSERT_TRUE(result) << error.description();
    EXPECT_EQ(textOf(*result, TRDocumentItemMetadataDescriptionKey), "locked");

    KSError wrong;
    EXPECT_FALSE(TRTRZFileDAO(rezip("other.trz", "another password")).fileMetadatas(&wrong));
    EXPECT_EQ(wrong.domain(), TRErrorDomainUserItemImport);
    // A package locked with some other password is reported like a damaged one, with no error code
    // of its own.
    EXPECT_EQ(wrong.code(), TRUserItemImportErrorParse);
}

TEST_F(TRZMetadataTest, UnreadablePackagesFail) {
    ASSERT_TRUE(KSFileWriteContents(homePath("text.trz"), platform::Bytes{'n', 'o', 't'}));
    ASSERT_TRUE(KSFileWriteContents(homePath("empty.trz"), {}));
    struct Case {
        const char* name;
        std::string path;
        // False for the last two cases: there the archive opens and the entry is found, so the
        // failure comes from reading the XML and keeps the parser's own error.
        bool parseErrorOfImport; // else the XML parser's error
    } cases[] = {
        {"not a zip", homePath("text.trz"), true},
        {"empty file", homePath("empty.trz"), true},
        {"missing file", homePath("none.trz"), true},
        {"no metadata entry", package("bare.trz", {{"data.sdb", "x"}}), true},
        {"other root element",
         package("root.trz", {{metadataEntry(), "<?xml version=\"1.0\"?><Other/>"}}), false},
        {"not XML", package("junk.trz", {{metadataEntry(), "<MetaData><Version>"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(TRTRZFileDAO(c.path).fileMetadatas(&error));
        // Checked for every case, so that a failure without an error can't pass as "not the
        // import's parse error" in the comparison below.
        EXPECT_TRUE(error);
        // Domain and code must both match to count as the import's parse error; the two XML cases
        // must miss at least one of them.
        EXPECT_EQ(error.domain() == TRErrorDomainUserItemImport &&
                      error.code() == TRUserItemImportErrorParse,
                  c.parseErrorOfImport)
            << error.description();
    }
}

TEST_F(TRZMetadataTest, UnparsableTextKeepsOnlyThePicture) {
    auto png = KSImageCodecEncodePNG(KSImage(2, 2), {});
    ASSERT_TRUE(png);
    platform::Bytes junk{'<', 'x'};
    // Calls the step after unpacking directly, with the XML and the picture as bytes, so no
    // archive is needed.
    auto withPicture =
        TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(junk, png, nullptr);
    ASSERT_TRUE(withPicture);
    // The icon is the single entry: nothing is taken from XML that can't be parsed, and no empty
    // fields are put in its place.
    EXPECT_EQ(withPicture->size(), 1u);
    EXPECT_EQ(iconSizeOf(*withPicture), "2x2");
    auto without = TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(
        junk, std::nullopt, nullptr);
    // Still a result, only an empty one. Here bad XML is not a failure, while fileMetadatas fails
    // on it.
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->empty());
    // Bytes that are no picture are not handed on as one.
    platform::Bytes xml = {};
    std::string text = metadataXML({{"DatabaseVersion", "2.8.14"}});
    xml.assign(text.begin(), text.end());
    auto notPicture = TRTRZFileDAO::getFileMetadatasFromMetadataXMLDataAndIconPNGData(
        xml, platform::Bytes{1, 2, 3}, nullptr);
    ASSERT_TRUE(notPicture);
    // The "" means that the key is absent. Had the three bytes been passed on, iconSizeOf would
    // have answered "undecodable".
    EXPECT_EQ(iconSizeOf(*notPicture), "");
}

} // namespace
