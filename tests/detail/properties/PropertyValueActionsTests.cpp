#include "PropertyActionsSupport.h"

#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/net/URLSession.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "model/script/TRFeatureNoteHTML.h"
#include "store/files/TRUserDataDirManager.h"

namespace property_actions_test {
namespace {

using property_screens_test::localized;

class LinkParameterTest : public PropertyActionsTest {
protected:
    void SetUp() override {
        PropertyActionsTest::SetUp();
        auto folder = std::make_shared<TRUserCategory>();
        folder->setTitle(std::string("Trees"));
        update([&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(folder, TRUserCategoryIDUserRoot, e);
        });
        place = addPlacemark("Oak", folder->itemID());
        place->setNeedDisplayTextOnMap(false);
        owner = propertyOf("Owner", TRPropertyValueTypeText);
        photo = propertyOf("Photo", TRPropertyValueTypePhoto);
        doc = propertyOf("Doc", TRPropertyValueTypeFile);
        setText(place->itemID(), owner, "Ann");
        photoID = setPhoto(place->itemID(), photo, sourceFile("oak.jpg", "jpeg bytes"));
        fileID = setFile(place->itemID(), doc, sourceFile("survey.csv", "a,b\n"));
    }
    std::shared_ptr<TRUserPlacemark> place;
    uint64_t owner = 0, photo = 0, doc = 0, photoID = 0, fileID = 0;
};

// Each parameter of a note page's link: which go on, what is written,
// shown and posted.
TEST_F(LinkParameterTest, ParametersActOnTheirProperty) {
    ASSERT_NE(photoID, 0u);
    ASSERT_NE(fileID, 0u);
    struct Case {
        const char* name;
        const char* value;
        bool goesOn;
        int photoSheets;
        size_t previews;
        const char* ownerAfter;
    } cases[] = {
        {"Nope", "x", true, 0, 0, "Ann"},    // no property of that name
        {"Owner", "Ann", true, 0, 0, "Ann"}, // the value shown already
        {"Photo", "pick", true, 1, 0, "Ann"},   {"Photo", "Pick", true, 1, 0, "Ann"},
        {"Photo", "PICKED", true, 0, 0, "Ann"}, {"Doc", "VIEW", true, 0, 1, "Ann"},
    };
    for (const auto& c : cases) {
        calls.photoSheets = 0;
        calls.previews.clear();
        EditPosts posts;
        auto relations = relationsOf(place->itemID());
        EXPECT_EQ(apply(place, relations, c.name, c.value), c.goesOn) << c.name << c.value;
        platform::RunLoop::drainMain();
        EXPECT_EQ(calls.photoSheets, c.photoSheets) << c.name << "=" << c.value;
        EXPECT_EQ(calls.previews.size(), c.previews) << c.name << "=" << c.value;
        EXPECT_EQ(storedText(place->itemID(), "Owner"), c.ownerAfter);
        EXPECT_TRUE(posts.posts.empty()) << c.name << "=" << c.value;
    }
    // "VIEW" on a file previews it directly, under the file's stored name.
    calls.previews.clear();
    ASSERT_TRUE(apply(place, relationsOf(place->itemID()), "Doc", "view"));
    ASSERT_EQ(calls.previews.size(), 1u);
    EXPECT_EQ(std::filesystem::path(calls.previews[0]).filename(), "survey.csv");
    EXPECT_EQ(shownAlert(), nullptr);
}

// A plain value is written; the post tells the map to reload a member of a
// GIS layer and only to refresh the panel for a placemark in a category
// without a label.
TEST_F(LinkParameterTest, WrittenValuesPostTheirOnMapOperation) {
    auto member = addLayerMember("Well 1");
    setText(member->itemID(), owner, "Bob");
    struct Case {
        std::shared_ptr<TRUserPlacemark> item;
        int64_t operation;
    } cases[] = {{member, TROnMapOperationReload}, {place, TROnMapOperationRefreshInfoPanel}};
    for (const auto& c : cases) {
        EditPosts posts;
        auto relations = relationsOf(c.item->itemID());
        EXPECT_TRUE(apply(c.item, relations, "Owner", "Cleo"));
        platform::RunLoop::drainMain();
        EXPECT_EQ(storedText(c.item->itemID(), "Owner"), "Cleo");
        EXPECT_EQ(relationNamed(relations, "Owner")->formattedPropertyValue(), "Cleo");
        EXPECT_EQ(posts.operations(), std::vector<int64_t>{c.operation})
            << c.item->title().value_or("");
        if (!posts.posts.empty()) {
            EXPECT_EQ(posts.itemIDsOf(0), platform::IndexSet{c.item->itemID()});
        }
    }
}

// A store fault while writing: the relation shows the old value again and
// nothing is posted; the walk goes on.
TEST_F(LinkParameterTest, FailedWriteRestoresTheShownValue) {
    refuse("UPDATE", "t_property_lkp");
    refuse("INSERT", "t_property_lkp");
    EditPosts posts;
    auto relations = relationsOf(place->itemID());
    EXPECT_TRUE(apply(place, relations, "Owner", "Dora"));
    platform::RunLoop::drainMain();
    EXPECT_EQ(relationNamed(relations, "Owner")->formattedPropertyValue(), "Ann");
    EXPECT_EQ(storedText(place->itemID(), "Owner"), "Ann");
    EXPECT_TRUE(posts.posts.empty());
}

// The walk over a link ends at a file property without a file: the
// parameters before it stay written, those after it are not applied.
TEST_F(LinkParameterTest, FilePropertyWithoutFileEndsTheWalk) {
    uint64_t note = propertyOf("Note", TRPropertyValueTypeText);
    uint64_t empty = propertyOf("Empty", TRPropertyValueTypeFile);
    setText(place->itemID(), note, "old");
    // An empty file property: a value row holding no file.
    DTValue none = TRPropertyRelationItem::valueOfFileID(0);
    update([&](TRUserDataDAO& d, KSError* e) {
        return d.updatePropertyOfIDWithValueForItemOfID(empty, &none, place->itemID(), e);
    });
    TRPropertyActionsBindLinkParameterAction();
    // Parameters go in name order: "A...", "Empty", "Note".
    uint64_t first = propertyOf("A first", TRPropertyValueTypeText);
    setText(place->itemID(), first, "0");
    TRSetItemPropertiesFromLinkRequest(
        place, actionScreen.get(), nullptr,
        net::URLRequest("trps://updateproperty?A%20first=1&Empty=VIEW&Note=new"));
    TRSetItemPropertyLinkParameterAction({});
    EXPECT_EQ(storedText(place->itemID(), "A first"), "1");
    EXPECT_EQ(storedText(place->itemID(), "Note"), "old");
    EXPECT_TRUE(calls.previews.empty());
}

// A picked photo replaces the stored one and refreshes the panel; the
// sheet's preview shows the current photo.
TEST_F(LinkParameterTest, PickedPhotoIsStoredForTheProperty) {
    auto relations = relationsOf(place->itemID());
    ASSERT_TRUE(apply(place, relations, "Photo", "PICK"));
    ASSERT_TRUE(calls.photoCompletion);
    calls.photoPreview();
    ASSERT_NE(calls.browserStart, nullptr);
    EXPECT_EQ(calls.browserStart->dataID(), photoID);
    EXPECT_EQ(calls.browserStart->displayName(), "Photo");

    EditPosts posts;
    std::string picked = sourceFile("new.jpg", "new jpeg");
    calls.photoCompletion(picked);
    platform::RunLoop::drainMain();
    uint64_t stored = dao()->queryImageIDOfPropertyIDItemID(photo, place->itemID());
    EXPECT_NE(stored, photoID);
    EXPECT_EQ(relationNamed(relations, "Photo")->imageIDValue(), stored);
    EXPECT_FALSE(std::filesystem::exists(picked)); // the source is moved in
    EXPECT_EQ(posts.operations(), std::vector<int64_t>{TROnMapOperationRefreshInfoPanel});
}

// "PICK" on a file of a screen that attaches files: the sheet offers the
// import, which opens the document picker and hands the picked file to
// the screen; success shows the tip, failure the alert.
TEST_F(LinkParameterTest, PickOnAFileImportsAnotherFile) {
    calls.openable = false;
    for (bool succeeds : {true, false}) {
        actionScreen->attachSucceeds = succeeds;
        ASSERT_TRUE(apply(place, relationsOf(place->itemID()), "Doc", "Pick"));
        EXPECT_EQ(sheetTitles(),
                  (std::vector<std::string>{localized("Import_Operation_Preview"),
                                            localized("DocumentEdit_Act_TT_Import_From_File")}));
        runSheetAction(localized("DocumentEdit_Act_TT_Import_From_File"));
        ASSERT_EQ(actionScreen->shownPickers.size(), succeeds ? 1u : 2u);
        calls.pickerPicked("/docs/new.pdf", false);
        EXPECT_EQ(actionScreen->attaches.back(),
                  KSFormat("Doc %llu /docs/new.pdf 0", place->itemID()));
        if (succeeds) {
            ASSERT_NE(actionScreen->tipPanel(), nullptr);
            EXPECT_EQ(shownAlert(), nullptr);
            driver->advance(2); // the tip goes by itself
        } else {
            EXPECT_EQ(alertTitle(), localized("OpenURL_Import_Attchment_Failed_TT"));
            KSPopAlertController::dismissAllAlertControllersAnimated(false);
        }
    }
    // A cancelled pick attaches nothing.
    size_t before = actionScreen->attaches.size();
    calls.pickerPicked("", true);
    EXPECT_EQ(actionScreen->attaches.size(), before);
}

// ---- Attachment file actions

class AttachmentTest : public PropertyActionsTest {};

// The display name is the linked file's name for preview, open-in and
// share; without one the stored file itself is used; a second call
// removes the first one's links.
TEST_F(AttachmentTest, DisplayNameNamesTheLinkedFile) {
    std::string stored = sourceFile("f_0001", "report bytes");
    std::string url = KSURL::fileURLWithPath(stored);

    ASSERT_TRUE(
        TRPresentAttachmentFileActions(url, "Report.pdf", false, nullptr, nullptr, actionScreen));
    ASSERT_EQ(calls.previews.size(), 1u);
    EXPECT_EQ(calls.previews[0], linksFolder() + "/Report.pdf");
    EXPECT_EQ(filesIn(linksFolder()), std::vector<std::string>{"Report.pdf"});

    ASSERT_TRUE(
        TRPresentAttachmentFileActions(url, "Second.pdf", true, nullptr, nullptr, actionScreen));
    EXPECT_EQ(filesIn(linksFolder()), std::vector<std::string>{"Second.pdf"});
    // A sheet shows its title as its message.
    EXPECT_EQ(shownAlert()->alertMessage(),
              KSFormat(localized("Import_Operations_Sheet_File_Title"), "Second.pdf"));
    runSheetAction(KSLibraryLocalizedString("Activity_OpenIn"));
    ASSERT_TRUE(
        TRPresentAttachmentFileActions(url, "Third.pdf", true, nullptr, nullptr, actionScreen));
    runSheetAction(localized("Import_Operation_Share"));
    EXPECT_EQ(calls.openIns, std::vector<std::string>{linksFolder() + "/Second.pdf"});
    EXPECT_EQ(calls.shares, std::vector<std::string>{linksFolder() +
                                                     "/Third.pdf com_kesora_tervio_transmitfile"});

    calls.previews.clear();
    ASSERT_TRUE(TRPresentAttachmentFileActions(url, "", false, nullptr, nullptr, actionScreen));
    EXPECT_EQ(calls.previews, std::vector<std::string>{stored});
    EXPECT_TRUE(filesIn(linksFolder()).empty());
    std::ifstream kept(stored);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "report bytes");
}

// The sheet holds preview, the extra action, open-in and share in that
// order, each only when it applies.
TEST_F(AttachmentTest, SheetHoldsTheActionsThatApply) {
    std::string url = KSURL::fileURLWithPath(sourceFile("f_0002", "x"));
    auto extra = KSPopAlertAction::actionWithTitleHandler("Extra", [] {});
    const std::string preview = localized("Import_Operation_Preview");
    const std::string openIn = KSLibraryLocalizedString("Activity_OpenIn");
    const std::string share = localized("Import_Operation_Share");
    struct Case {
        bool previewable, openable, withExtra, openAndShare;
        std::vector<std::string> titles;
    } cases[] = {
        {true, true, true, true, {preview, "Extra", openIn, share}},
        {false, true, false, true, {openIn, share}},
        {true, false, true, false, {preview, "Extra"}},
        {false, false, true, true, {"Extra", share}},
    };
    for (const auto& c : cases) {
        calls.previewable = c.previewable;
        calls.openable = c.openable;
        EXPECT_TRUE(TRPresentAttachmentFileActions(
            url, "A.txt", c.openAndShare, c.withExtra ? extra : nullptr, nullptr, actionScreen));
        EXPECT_EQ(sheetTitles(), c.titles);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
}

// What answers NO: no URL, another scheme, a missing file, a direct preview
// of a file nothing can preview (which says so).
TEST_F(AttachmentTest, MissingOrUnpreviewableFilesAnswerNo) {
    std::string url = KSURL::fileURLWithPath(sourceFile("f_0003", "x"));
    EXPECT_FALSE(
        TRPresentAttachmentFileActions(std::nullopt, "A", true, nullptr, nullptr, actionScreen));
    EXPECT_FALSE(TRPresentAttachmentFileActions("https://example.org/a", "A", true, nullptr,
                                                nullptr, actionScreen));
    EXPECT_FALSE(TRPresentAttachmentFileActions(
        KSURL::fileURLWithPath(platform::paths::home() + "/gone.pdf"), "A", true, nullptr, nullptr,
        actionScreen));
    EXPECT_EQ(shownAlert(), nullptr);
    calls.previewable = false;
    EXPECT_FALSE(TRPresentAttachmentFileActions(url, "A", false, nullptr, nullptr, actionScreen));
    EXPECT_EQ(alertTitle(), localized("DocumentPreview_Not_Support_Alert_TT"));
    EXPECT_TRUE(calls.previews.empty());
}

// ---- Photo properties in the media browser

class PhotoBrowserTest : public PropertyActionsTest {};

// The browser starts at the given property among the item's photos; one
// whose image is gone shows nothing; a saved markup is stored for its
// image and the completion runs.
TEST_F(PhotoBrowserTest, StartsAtThePropertyAndStoresMarkup) {
    auto place = addPlacemark("Hut", TRUserCategoryIDUserRoot);
    uint64_t front = propertyOf("Front", TRPropertyValueTypePhoto);
    uint64_t back = propertyOf("Back", TRPropertyValueTypePhoto);
    uint64_t gone = propertyOf("Gone", TRPropertyValueTypePhoto);
    uint64_t frontImage = setPhoto(place->itemID(), front, sourceFile("front.jpg", "f"));
    uint64_t backImage = setPhoto(place->itemID(), back, sourceFile("back.jpg", "b"));
    uint64_t goneImage = setPhoto(place->itemID(), gone, sourceFile("gone.jpg", "g"));
    std::filesystem::remove(dao()->dirManager()->imageFilePathOfID(goneImage));
    auto relations = relationsOf(place->itemID());

    int completions = 0;
    TRPresentImagePropertiesWithMarkup(relations, gone, actionScreen, [&] { ++completions; });
    EXPECT_EQ(calls.browserStart, nullptr);
    EXPECT_EQ(topScreen(), actionScreen);

    TRPresentImagePropertiesWithMarkup(relations, back, actionScreen, [&] { ++completions; });
    ASSERT_NE(calls.browserStart, nullptr);
    EXPECT_EQ(calls.browserStart->dataID(), backImage);
    std::vector<std::string> names;
    for (const auto& media : calls.browserItems)
        names.push_back(media->displayName().value_or(""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Back", "Front"}));
    driver->advance(1);
    EXPECT_NE(topScreen(), actionScreen);

    platform::Bytes markup{1, 2, 3};
    calls.browserDidSave(calls.browserStart, markup);
    EXPECT_EQ(completions, 1);
    KSError error;
    EXPECT_EQ(dao()->markupDataForImageOfID(backImage, &error), markup);
    EXPECT_EQ(dao()->markupDataForImageOfID(frontImage, &error), std::nullopt);
    EXPECT_EQ(calls.browserExisting(calls.browserStart), markup);
}

} // namespace
} // namespace property_actions_test
