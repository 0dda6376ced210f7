/*
 * Drives the functions that hand out KML style URLs against a real export folder and store, then
 * reads back what they wrote. The fixture fills one TRKMLExportState by hand; the calls under test
 * append Style elements to its output and keep style ids and icon paths in it. That state lives
 * for a whole test, so the order of calls decides the numbers and file names expected. With
 * extendFiles on, icons are copied beside the document; with it off, their hrefs are written as
 * stored. The last table checks the href rule alone, without a store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/kml/TRKMLExportState.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "store/files/TRUserDataDirManager.h"

namespace tervio::test {
namespace {

// A KML export state writing its styles into <home>/out/doc.kml, the way
// the writer sets it up.
class StyleRegistryTest : public PropsStoreTest {
protected:
    void SetUp() override {
        // The base runs first: dao_ is its member and is handed to the state further down.
        PropsStoreTest::SetUp();
        std::filesystem::create_directories(exportFolder());
        // The document starts out empty, with no KML header, so what the tests read back from it
        // is nothing but styles.
        ASSERT_TRUE(KSFileCreateFileAtPath(outputPath(), nullptr));
        state_.output = KSFileHandleForWritingAtPath(outputPath(), nullptr);
        ASSERT_TRUE(state_.output);
        state_.options = &options_;
        state_.dirPath = exportFolder();
        state_.dao = dao_.get();
        // The default record is entered with an empty id, which is why asking for its style gives
        // no URL and writes nothing. The numbering fits the size of this map: with one entry the
        // next style is style1, with two it is style2.
        state_.styleIDs.emplace(TRUserItemStyleData::defaultData(), "");
    }

    std::string exportFolder() const { return testHome() + "/out/export"; }
    std::string outputPath() const { return exportFolder() + "/doc.kml"; }

    // The Style elements written so far, parsed by python3: one line each,
    // "<id> <IconStyle>Icon>href or ->".
    std::string writtenStyles() {
        // Python opens the file by path in a process of its own, so the handle's writes are pushed
        // out first. The text is wrapped in one <r> element because several Style elements side by
        // side are not well-formed XML.
        state_.output->synchronizeFile();
        return runPython("import sys, xml.etree.ElementTree as ET\n"
                         "root = ET.fromstring('<r>' + open(sys.stdin.read()).read() + '</r>')\n"
                         "for s in root.findall('Style'):\n"
                         "    h = s.find('IconStyle/Icon/href')\n"
                         "    print(s.get('id'), h.text if h is not None else '-')\n",
                         outputPath());
    }

    // A stored icon with the given href and a file of its own bytes.
    void addIcon(uint64_t imageID, const std::string& href) {
        // Length and value of the bytes both follow from the ID, so two icons differ in content:
        // 20001 gives 173 bytes of 33, 20002 gives 174 bytes of 34. The row and the file go in
        // under one update, and the file is not tried if the row fails.
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setImageID(imageID);
        icon->setHref(href);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.insertUserImageWithSHA1(icon, std::nullopt, error) &&
                   dao.dirManager()->addImageOfIDWithImageDataFileType(
                       imageID, platform::Bytes(imageID % 251 + 1, uint8_t(imageID)), "png", error);
        });
    }

    // The label color is what lets a test ask for a second style of the same icon: another color
    // makes another record.
    std::shared_ptr<TRUserPlacemark> placemarkWithIcon(uint64_t iconID, KSColor labelColor) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setMapIconID(iconID);
        placemark->setLabelColorAndAlpha(labelColor);
        placemark->setNeedDisplayTextOnMap(true);
        return placemark;
    }

    std::optional<std::string> styleURL(const std::shared_ptr<TRUserPlacemark>& placemark) {
        return styleURL(*placemark);
    }
    std::optional<std::string> styleURL(const TRUserPlacemark& placemark) {
        // The record is worked out from the item and the store here; tests that need a particular
        // record pass it to TRKMLStyleURLOfItem themselves. The held store stays alive until the
        // call is over.
        const HeldSharedStore held = dao();
        return TRKMLStyleURLOfItem(state_, placemark, TRStyleDataOfMapItem(placemark, *held));
    }

    // Declared before state_, which points to it, so it is destroyed after the state.
    platform::Dictionary options_;
    TRKMLExportState state_;
};

TEST_F(StyleRegistryTest, EqualRecordsShareOneStyleAndTheDefaultRecordWritesNone) {
    auto first = placemarkWithIcon(0, KSColorMake(0, 0, 0, 100));
    auto second = placemarkWithIcon(0, KSColorMake(0, 0, 0, 100));
    auto third = placemarkWithIcon(0, KSColorMake(255, 0, 0, 100));
    EXPECT_EQ(styleURL(first), "#style1");
    EXPECT_EQ(styleURL(second), "#style1");
    EXPECT_EQ(styleURL(third), "#style2");

    TRMapItem plain;
    // The record passed is the one entered in SetUp, so no URL comes back and the listing below
    // still ends at style2.
    EXPECT_EQ(TRKMLStyleURLOfItem(state_, plain, TRUserItemStyleData::defaultData()), std::nullopt);
    EXPECT_EQ(writtenStyles(), "style1 -\nstyle2 -\n");
    // Each Style stands on its own line inside the document element.
    EXPECT_EQ(readFile(outputPath()).rfind("\n    <Style id=\"style1\">\n", 0), 0u)
        << readFile(outputPath());
}

TEST_F(StyleRegistryTest, FixedRecordsAreWrittenOnceAndTheirIdsCountInTheNumbering) {
    TRUserItemStyleData start = TRUserItemStyleData::trackPathStartPointData();
    EXPECT_EQ(TRKMLStyleURLOfFixedRecord(state_, start, "tervio.style.trackstart", false),
              "#tervio.style.trackstart");
    // The same record and id again: the URL is repeated, but the listing at the end holds one
    // trackstart element.
    EXPECT_EQ(TRKMLStyleURLOfFixedRecord(state_, start, "tervio.style.trackstart", false),
              "#tervio.style.trackstart");

    // A route step of another record never takes an id already given out.
    TRUserItemStyleData otherStep;
    otherStep.iconScale = 3;
    // A record that differs in scale gets the URL of the style already written under that id. It
    // adds no element and uses up no number, as the next style is style2 and not style3.
    EXPECT_EQ(TRKMLStyleURLOfFixedRecord(state_, otherStep, "tervio.style.trackstart", true),
              "#tervio.style.trackstart");

    TRUserPlacemark placemark;
    EXPECT_EQ(styleURL(placemark), "#style2");
    // The landscape record goes through the item function, yet gets a fixed id in place of style3.
    // Its element is written at this first use, hence last in the listing.
    EXPECT_EQ(TRKMLStyleURLOfItem(state_, placemark, TRUserItemStyleData::landscapeData()),
              "#tervio.style.landscapepoint");
    EXPECT_EQ(writtenStyles(), "tervio.style.trackstart " +
                                   TRKMLPaddleIconURLWithName("grn-circle.png") +
                                   "\nstyle2 -\ntervio.style.landscapepoint " +
                                   *TRUserItemStyleData::landscapeData().iconHref + "\n");
}

TEST_F(StyleRegistryTest, AStyleTheOutputRefusesMarksTheExportFailed) {
    TRUserItemStyleData start = TRUserItemStyleData::trackPathStartPointData();
    EXPECT_EQ(TRKMLStyleURLOfFixedRecord(state_, start, "tervio.style.trackstart", false),
              "#tervio.style.trackstart");
    EXPECT_FALSE(state_.outputFailed);

    // A device without room refuses every write.
    state_.output = KSFileHandleForWritingAtPath("/dev/full", nullptr);
    ASSERT_TRUE(state_.output);
    // Both the record and the id have to be new. A record already written would cause no write,
    // and the flag would stay false. The URL returned is ignored, since the failure is reported
    // through the state.
    TRUserItemStyleData other;
    other.iconScale = 3;
    TRKMLStyleURLOfFixedRecord(state_, other, "tervio.style.other", false);
    EXPECT_TRUE(state_.outputFailed);
}

// The path belongs to the image ID, not to the href. 20001 takes icons/pin.png, so 20002 with the
// same href moves to icons/pin(1).png. The blue styles are asked for in reverse order to show that
// each icon gets its first path back and no pin(2).png appears.
TEST_F(StyleRegistryTest, KMZIconsOfOneHrefGetAFileEachAndKeepItInLaterStyles) {
    state_.extendFiles = true;
    addIcon(20001, "icons/pin.png");
    addIcon(20002, "icons/pin.png");
    KSColor red = KSColorMake(255, 0, 0, 100);
    KSColor blue = KSColorMake(0, 0, 255, 100);
    EXPECT_EQ(styleURL(placemarkWithIcon(20001, red)), "#style1");
    EXPECT_EQ(styleURL(placemarkWithIcon(20002, red)), "#style2");
    EXPECT_EQ(styleURL(placemarkWithIcon(20002, blue)), "#style3");
    EXPECT_EQ(styleURL(placemarkWithIcon(20001, blue)), "#style4");
    EXPECT_EQ(writtenStyles(), "style1 icons/pin.png\nstyle2 icons/pin(1).png\n"
                               "style3 icons/pin(1).png\nstyle4 icons/pin.png\n");
    EXPECT_EQ(readFile(exportFolder() + "/icons/pin.png"),
              readFile(folder().imageFilePathOfID(20001)));
    EXPECT_EQ(readFile(exportFolder() + "/icons/pin(1).png"),
              readFile(folder().imageFilePathOfID(20002)));
    EXPECT_NE(readFile(exportFolder() + "/icons/pin.png"),
              readFile(exportFolder() + "/icons/pin(1).png"));
}

TEST_F(StyleRegistryTest, KMZIconHrefsLeadingOutOfTheFolderAreCopiedInsideIt) {
    state_.extendFiles = true;
    addIcon(20001, "../../x.png");
    addIcon(20002, "file:///tmp/y.png");
    addIcon(20003, "/abs/z.png");
    EXPECT_EQ(styleURL(placemarkWithIcon(20001, KSColorNone)), "#style1");
    EXPECT_EQ(styleURL(placemarkWithIcon(20002, KSColorNone)), "#style2");
    EXPECT_EQ(styleURL(placemarkWithIcon(20003, KSColorNone)), "#style3");
    EXPECT_EQ(writtenStyles(), "style1 files/x.png\nstyle2 files/y.png\nstyle3 files/z.png\n");
    // The export folder is <home>/out/export, so ../../x.png taken literally would land exactly
    // here.
    EXPECT_FALSE(KSItemExistAtPath(testHome() + "/x.png"));
    EXPECT_FALSE(KSItemExistAtPath("/abs/z.png"));
    // Only the document and the copies are in the export folder.
    std::vector<std::string> names;
    // The walk reports folders as well as files, hence the bare "files" entry, and its order is
    // unspecified, hence the sort.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(exportFolder()))
        names.push_back(std::filesystem::relative(entry.path(), exportFolder()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"doc.kml", "files", "files/x.png", "files/y.png",
                                               "files/z.png"}));
}

TEST_F(StyleRegistryTest, AFailedIconCopyKeepsTheStoredHrefForEveryStyleOfThatIcon) {
    state_.extendFiles = true;
    // A file where the icon's folder would be makes the copy fail.
    ASSERT_TRUE(KSFileCreateFileWithContents(exportFolder() + "/blocked", {1}, nullptr));
    addIcon(20001, "blocked/pin.png");
    EXPECT_EQ(styleURL(placemarkWithIcon(20001, KSColorNone)), "#style1");
    EXPECT_EQ(styleURL(placemarkWithIcon(20001, KSColorMake(1, 1, 1, 100))), "#style2");
    EXPECT_EQ(writtenStyles(), "style1 blocked/pin.png\nstyle2 blocked/pin.png\n");
    // The stored href is entered as the icon's path after the failed copy, which matches the
    // second style showing it too.
    EXPECT_EQ(state_.iconPaths.at(20001), "blocked/pin.png");
}

// extendFiles is left off, so even an href leading out of the folder goes into the document
// unchanged.
TEST_F(StyleRegistryTest, OutsideKMZModeIconsAreWrittenAsStoredAndNothingIsCopied) {
    addIcon(20001, "../../x.png");
    addIcon(20002, "icons/pin.png");
    styleURL(placemarkWithIcon(20001, KSColorNone));
    styleURL(placemarkWithIcon(20002, KSColorNone));
    EXPECT_EQ(writtenStyles(), "style1 ../../x.png\nstyle2 icons/pin.png\n");
    EXPECT_TRUE(state_.iconPaths.empty());
    EXPECT_FALSE(KSItemExistAtPath(exportFolder() + "/icons"));
}

TEST_F(StyleRegistryTest, KMZPhotoItemsAreShownAsLandscapeMarkers) {
    state_.extendFiles = true;
    addItem(10001, kTypePlacemark);
    addImage(30001, TRUserImageTypePhoto);
    exec("UPDATE t_item SET image_id = 30001 WHERE id = 10001");
    TRUserPlacemark placemark;
    // The placemark carries just its ID; that the item has a photo is known from the row in the
    // store. The record is a plain one, so without extendFiles the same call gives no URL at all.
    placemark.setItemID(10001);
    TRUserItemStyleData record;
    EXPECT_EQ(TRKMLStyleURLOfItem(state_, placemark, record), "#tervio.style.landscapepoint");
    state_.extendFiles = false;
    EXPECT_EQ(TRKMLStyleURLOfItem(state_, placemark, record), std::nullopt);
}

TEST(StyleHrefInsideFolder, OnlyPlainRelativePathsStay) {
    // A path stays if its parts are all plain names. An empty part, "." or "..", a leading slash,
    // a scheme or a drive sends the last part to files/, with backslashes splitting too:
    // C:\icons\pin.png gives files/pin.png. With no usable last part the name is untitled. The NUL
    // case gives its length, 7, because a string built from the bare literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"icons/pin.png", "icons/pin.png"},
        {"pin.png", "pin.png"},
        {"a/b/c.png", "a/b/c.png"},
        {"../../x.png", "files/x.png"},
        {"icons/../../x.png", "files/x.png"},
        {"./pin.png", "files/pin.png"},
        {"/etc/pin.png", "files/pin.png"},
        {"file:///tmp/pin.png", "files/pin.png"},
        {"C:\\icons\\pin.png", "files/pin.png"},
        {"icons//pin.png", "files/pin.png"},
        {"icons/", "files/untitled"},
        {"..", "files/untitled"},
        {"", "files/untitled"},
        {std::string("a\0b.png", 7), "files/a b.png"},
    };
    for (const auto& [stored, expected] : cases)
        EXPECT_EQ(TRKMLExportHrefInsideFolder(stored), expected) << stored;
}

} // namespace
} // namespace tervio::test
