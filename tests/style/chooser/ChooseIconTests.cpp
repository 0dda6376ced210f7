/*
 * Drives the icon chooser screen end to end against a real store and a local icon server. The
 * fixture builds a chooser with optional content and media thumbnail blocks and records what its
 * completion hands back, along with whether the icon's file was in the store at that moment. The
 * tests start with the order of the grid and the cell selected on opening. They go on to tapping
 * built-in and linked icons, including downloads and copies that fail, and end with edits made in
 * the icon library. Each test adds its icons before showing the chooser, then taps cells and
 * answers alerts like a user.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "ChooserTestSupport.h"
#include "platform/NotificationCenter.h"
#include "store/files/TRUserDataDirManager.h"
#include "style/icons/TRIconsViewController.h"
#include "support/HeldSharedStore.h"

namespace {

using icon_server_support::IconServer;

// Stands in for a thumbnail the caller would render: an opaque white 60 by 60 picture, 60 * 60 * 4
// = 14400 bytes all set to 255. The ID stays 0 unless the caller passes that of an already stored
// image.
std::shared_ptr<TRUserImage> chooserThumbnail(TRUserImageType type, uint64_t imageID = 0) {
    auto icon = std::make_shared<TRUserImage>(type);
    icon->setImageID(imageID);
    std::vector<uint8_t> rgba(60 * 60 * 4, 255);
    icon->setImage(std::make_shared<KSImage>(60, 60, std::move(rgba)));
    return icon;
}

// Adds to the store and navigation of the base fixture a chooser whose completion writes into the
// two vectors below. The vectors run in parallel, so entry n of one belongs to entry n of the
// other.
class ChooseIconTest : public ChooserScreenTest {
protected:
    std::shared_ptr<TRChooseIconViewController>
    make(uint64_t previous, bool showDefault, bool content, bool media, uint64_t mediaID = 0) {
        // A block left empty means the chooser gets no such entry, so the flags also shift the
        // cells: with media but no content, the media thumbnail is cell 0 and the default icon
        // cell 1.
        TRChooseIconViewController::IconCreateBlock contentBlock, mediaBlock;
        if (content)
            contentBlock = [] { return chooserThumbnail(TRUserImageTypeItemIcon); };
        if (media)
            mediaBlock = [mediaID] {
                return chooserThumbnail(TRUserImageTypeMediaThumbnailIcon, mediaID);
            };
        // The media ID goes in twice, once as an argument and once inside the block's thumbnail,
        // and both must name the same image.
        return TRChooseIconViewController::controllerWithPreviousIconID(
            previous, showDefault, contentBlock, mediaID, mediaBlock,
            [this](const std::shared_ptr<TRUserImage>& icon) {
                chosen.push_back(icon);
                // Asks the store during the completion itself. A check made after the tap could
                // not tell a file stored before the hand-back from one stored just after it.
                fileAtCompletion.push_back(storeHasFile(icon->imageID()));
            });
    }
    std::vector<uint64_t> ids(const TRChooseIconViewController::IconList& list) {
        std::vector<uint64_t> out;
        for (const auto& icon : list)
            out.push_back(icon->imageID());
        return out;
    }

    // Both vectors keep growing for the whole test, so a test that opens several choosers clears
    // them between rounds.
    std::vector<std::shared_ptr<TRUserImage>> chosen;
    std::vector<bool> fileAtCompletion;
};

TEST_F(ChooseIconTest, TheGridRunsSystemEntriesThenCustomInStoreOrderThenBuiltIn) {
    uint64_t png = addCustomIcon("pin.png", false, 0.5f, 1.0f);
    uint64_t jpeg = addCustomIcon("flag.jpg", true, 0.1f, 0.9f);
    // With all three flags on, the system run is content thumbnail, media thumbnail, default icon,
    // which gives cells 0 to 2.
    show(make(0, true, true, true));

    const auto& system = chooser->systemIcons();
    ASSERT_EQ(system.size(), 3u);
    EXPECT_EQ(system[1]->imageType(), TRUserImageTypeMediaThumbnailIcon);
    EXPECT_EQ(system[2], TRUserImage::defaultUserIcon());
    EXPECT_EQ(ids(chooser->customIcons()), (std::vector<uint64_t>{png, jpeg}));
    EXPECT_FLOAT_EQ(chooser->customIcons()[1]->hotspotX(), 0.1f);
    EXPECT_FLOAT_EQ(chooser->customIcons()[1]->hotspotY(), 0.9f);
    auto bundle = ids(chooser->bundleIcons());
    // The built-in run starts with 300, 301 and 302, then goes on from 1 up to 167: 3 + 167 = 170.
    ASSERT_EQ(bundle.size(), 170u);
    EXPECT_EQ(std::vector<uint64_t>(bundle.begin(), bundle.begin() + 5),
              (std::vector<uint64_t>{300, 301, 302, 1, 2}));
    EXPECT_EQ(bundle.back(), 167u);
    // 3 system + 2 custom + 170 built-in = 175 cells. The custom run therefore starts at index 3
    // and the built-in run at 5, and 175 is the first index past the end, which must give null
    // just as -1 does.
    EXPECT_EQ(chooser->gridView()->cellCount(), 175u);
    EXPECT_EQ(chooser->iconAtIndex(3)->imageID(), png);
    EXPECT_EQ(chooser->iconAtIndex(5)->imageID(), 300u);
    EXPECT_EQ(chooser->iconAtIndex(175), nullptr);
    EXPECT_EQ(chooser->iconAtIndex(-1), nullptr);
    // The thumbnails come lazily from the caller's blocks into the entries.
    EXPECT_TRUE(driveUntil(
        [&] { return chooser->systemIcons()[0]->imageType() == TRUserImageTypeItemIcon; }));
    // The entry already has its media type at once, checked above, while its picture arrives
    // later, so the picture has to be waited for.
    EXPECT_TRUE(driveUntil([&] { return chooser->systemIcons()[1]->image() != nullptr; }));
    EXPECT_EQ(chooser->title(), localized("ChooseIcon_Nav_Title"));
    EXPECT_EQ(chooser->titleForKeyOperationButton(), localized("Edit"));
}

// Opens one chooser per case and compares the selected cells. The custom icon added first stays in
// the store for every case, so it takes one cell ahead of the built-in ones each time. For the
// built-in icon 5 that gives 1 custom + 3 (300 to 302) + 4 (IDs 1 to 4) = cell 8.
TEST_F(ChooseIconTest, ThePreviousIdSelectsItsCell) {
    uint64_t custom = addCustomIcon("pin.png", false, 0.5f, 1.0f);
    // Only has to be an ID that no custom or built-in icon uses; the media case passes it both as
    // the previous icon and as the media thumbnail's ID, and so selects cell 0.
    const uint64_t storedMedia = 70001;
    const struct {
        const char* name;
        uint64_t previous;
        bool showDefault, content, media;
        uint64_t mediaID;
        std::set<uint64_t> selected;
    } cases[] = {
        {"0 picks the content thumbnail", 0, true, true, true, 0, {0}},
        {"0 without content picks the default, not media 0", 0, true, false, true, 0, {1}},
        {"0 with neither selects nothing", 0, false, false, true, 0, {}},
        {"a stored media thumbnail", storedMedia, true, false, true, storedMedia, {0}},
        {"a custom icon", custom, true, false, false, 0, {1}},
        {"a built-in icon", 5, false, false, false, 0, {1 + 3 + 4}},
        {"an id in no list", 99999, true, true, true, 0, {}},
    };
    for (const auto& c : cases) {
        show(make(c.previous, c.showDefault, c.content, c.media, c.mediaID));
        EXPECT_EQ(chooser->gridView()->selectedIndexes(), c.selected) << c.name;
        // Takes the chooser off again so that the next case starts from the same navigation stack.
        navigation->popViewControllerAnimated(false);
        driver->settle();
    }
}

// A built-in icon is handed back with its row and file in the store, whether
// the row was missing or had lost its file.
TEST_F(ChooseIconTest, ABuiltInIconIsStoredBeforeTheCompletion) {
    {
        // Prepares the second state for icon 7: adding it to the store writes row and file, then
        // the file alone is deleted. Icon 5 is left without a row, so the loop below meets both
        // states.
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(
            &error, [](TRUserDataDAO& dao, KSError* e) { return dao.addBundleImageOfID(7, e); }));
        std::optional<std::string> path;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { path = dao.userImageFilePathOfImageID(7); });
        ASSERT_TRUE(path);
        std::filesystem::remove(*path);
    }
    for (uint64_t builtIn : {5ull, 7ull}) {
        chosen.clear();
        fileAtCompletion.clear();
        show(make(0, false, false, false));
        // Guards the premise: if the file were already there, the check at completion would prove
        // nothing.
        ASSERT_FALSE(storeHasFile(builtIn));
        tapCell(uint64_t(chooser->indexOfIconWithID(builtIn)));
        ASSERT_EQ(chosen.size(), 1u) << builtIn;
        EXPECT_EQ(chosen[0]->imageID(), builtIn);
        // The flag was taken inside the completion, so the file was in place before the caller
        // heard of the icon.
        EXPECT_TRUE(fileAtCompletion[0]) << builtIn;
        // For icon 7 the row existed before the tap, so a count of 1 also shows that it was reused
        // and not added a second time.
        EXPECT_EQ(sql("SELECT count(*) FROM t_image WHERE id = " + std::to_string(builtIn)),
                  "1\n");
        EXPECT_FALSE(chooserIsShown());
    }
}

// A built-in icon whose file cannot be copied into the store leaves no row
// behind: row and file go in together.
TEST_F(ChooseIconTest, ABuiltInIconWhoseCopyFailsLeavesNoRow) {
    // The path of image 5 is used only to find the folder that holds the image files.
    const auto folder = std::filesystem::path(
                            tervio::test::heldSharedStore()->dirManager()->imageFilePathOfID(5))
                            .parent_path();
    // Replaces that folder with a plain file of the same name, so no file can be created below it
    // and the copy has to fail.
    std::filesystem::remove_all(folder);
    { std::ofstream(folder) << "no folder"; }
    show(make(0, false, false, false));
    tapCell(uint64_t(chooser->indexOfIconWithID(5)));
    EXPECT_EQ(sql("SELECT count(*) FROM t_image WHERE id = 5"), "0\n");
}

TEST_F(ChooseIconTest, ALinkedIconAsksFirstAndNoHandsItBackWithoutFile) {
    IconServer server;
    uint64_t linked = addLinkedIcon(server.url("/a.png"));
    show(make(0, false, false, false));
    // No system entries were asked for, so the linked icon, the only custom one, is cell 0.
    tapCell(0);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), localized("ChooseIcon_Ask_Download_TT"));
    EXPECT_TRUE(chosen.empty());
    answerAlert(localized("No"));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0]->imageID(), linked);
    EXPECT_FALSE(storeHasFile(linked));
    // Answering No must not touch the network at all, so the server has to have seen no request.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(chooserIsShown());
}

// Downloads from the test's own server: a picture is stored with the hot
// spot reset and handed back; a page that is no picture and a missing file
// fail, the chooser stays open and nothing is handed back or stored.
TEST_F(ChooseIconTest, ADownloadedIconIsStoredAndAFailedOneKeepsTheChooserOpen) {
    IconServer server;
    const struct {
        const char* path;
        bool stored;
    } cases[] = {{"/page.png", false}, {"/missing.png", false}, {"/a.png", true}};
    // The failing cases come first and each round adds another linked icon to the same store, so
    // the cell is looked up by ID and not assumed to be 0.
    for (const auto& c : cases) {
        chosen.clear();
        uint64_t linked = addLinkedIcon(server.url(c.path));
        show(make(0, false, false, false));
        // Keeps a download that never finishes from holding up the test.
        chooser->setDownloadTimeout(2);
        tapCell(uint64_t(chooser->indexOfIconWithID(linked)));
        answerAlert(localized("Download"));
        // The end of the busy screen marks the end of the download, whether it worked or not. The
        // half second after it leaves time for the chooser to close or for the alert to appear.
        ASSERT_TRUE(driveUntil([&] { return !chooser->isShowingBusyScreen(); })) << c.path;
        driver->advance(0.5);
        EXPECT_EQ(storeHasFile(linked), c.stored) << c.path;
        if (c.stored) {
            ASSERT_EQ(chosen.size(), 1u);
            EXPECT_EQ(chosen[0]->imageID(), linked);
            EXPECT_FALSE(chooserIsShown());
            EXPECT_EQ(sql("SELECT hotspot_x, hotspot_y, file_type FROM t_image WHERE id = " +
                          std::to_string(linked)),
                      "0.5|0.5|png\n");
        } else {
            EXPECT_TRUE(chosen.empty()) << c.path;
            EXPECT_TRUE(chooserIsShown()) << c.path;
            auto alert = shownAlert();
            ASSERT_NE(alert, nullptr) << c.path;
            EXPECT_EQ(alert->alertTitle(), localized("PlaceStyle_Reload_Failed_TT"));
            // The failed round leaves both the alert and the chooser up, so both are removed
            // before the next case; after a success the chooser has already closed itself.
            answerAlert(KSPopAlertController::defaultOKButtonTitle());
            navigation->popViewControllerAnimated(false);
            driver->settle();
        }
    }
}

// The library opened from the chooser: an icon added there joins the
// custom run, and deleting the selected one selects the first cell.
TEST_F(ChooseIconTest, TheChooserFollowsTheLibrary) {
    IconServer server;
    uint64_t first = addCustomIcon("pin.png", false, 0.5f, 1.0f);
    uint64_t second = addCustomIcon("flag.jpg", true, 0.2f, 0.8f);
    // Opens on the second custom icon: the default icon is cell 0, the first custom icon cell 1
    // and the second cell 2.
    show(make(second, true, false, false));
    ASSERT_EQ(chooser->gridView()->selectedIndexes(), std::set<uint64_t>{2});
    chooser->onClickKeyOperation();
    driver->settle();
    auto library = std::dynamic_pointer_cast<TRIconsViewController>(navigation->topViewController());
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(driveUntil([&] { return library->hasLoaded(); }));

    std::optional<std::string> message;
    ASSERT_TRUE(library->addIconOfURLText(server.url("/a.png"), &message));
    driver->advance(0.5);
    // Adding the icon brings up an alert, which has to be answered before the library can be used
    // further.
    answerAlert(KSPopAlertController::defaultCancelButtonTitle());
    ASSERT_EQ(chooser->customIcons().size(), 3u);
    EXPECT_EQ(chooser->gridView()->cellCount(), 1u + 3u + 170u);

    library->updateUIForEditingAnimated(true, false);
    // Index 1 counts within the library's custom section and is the second custom icon, the one
    // selected in the chooser at cell 2. Deleting it is what forces the chooser to move its
    // selection to cell 0.
    library->gridViewOfSection(TRIconsViewController::kCustomSection)->selectCellWithIndex(1, false);
    ASSERT_TRUE(library->deleteSelectedIcons());
    driver->settle();
    EXPECT_EQ(ids(chooser->customIcons()).front(), first);
    EXPECT_EQ(chooser->customIcons().size(), 2u);
    EXPECT_EQ(chooser->gridView()->selectedIndexes(), std::set<uint64_t>{0});
    navigation->popToRootViewControllerAnimated(false);
    driver->advance(1);
}

} // namespace
