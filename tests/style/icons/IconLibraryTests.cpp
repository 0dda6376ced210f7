/*
 * Drives the icon library screen over a real store: documents, album pictures and links become
 * rows in t_image, get deleted together, or are opened in the editor. The basic fixture builds the
 * store and records delegate calls and posted notifications, and openLibrary() must run before
 * helpers that use the screen. Results are read from several sides, namely the grid, the recorded
 * posts, and the database file through a separate Python connection, which sees what has been
 * committed. A derived fixture starts with three selected icons that placemarks and a feature
 * class use, to check that a deletion happens whole or not at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "IconServerSupport.h"
#include "detail/input/TRInputTextViewController.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/NotificationCenter.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRIconsViewController.h"
#include "support/HeldSharedStore.h"
#include "support/NavigationScreenTest.h"
#include "support/PythonSession.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace {

using icon_server_support::filesLeftInDownloadFolder;
using icon_server_support::IconServer;

// Hears what the library tells its delegate.
class AddedIconsRecorder : public TRIconsViewControllerDelegate {
public:
    void iconsViewControllerDidAddIcon(TRIconsViewController&,
                                       const std::shared_ptr<TRUserImage>& icon) override {
        added.push_back(icon->imageID());
    }
    std::vector<uint64_t> added;
};

// Base for the library tests. Actions go in through the screen's own methods or through taps, and
// the helpers below answer alerts and read rows, files, tools and selections.
class IconLibraryTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        // The posts are kept as sets of icon IDs, one entry per post, so a test can tell one post
        // for three icons from three posts. The block writes into this fixture, so TearDown() must
        // remove it.
        deleteToken = platform::NotificationCenter::defaultCenter().addObserver(
            "com.kesora.tervio.icon.delete", nullptr, [this](const platform::Notification& n) {
                deletePosts.push_back(n.userInfo.at("iconIDs").indexSet());
            });
        editToken = platform::NotificationCenter::defaultCenter().addObserver(
            "com.kesora.tervio.icon.edit", nullptr, [this](const platform::Notification& n) {
                editPosts.push_back(n.userInfo.at("iconIDs").indexSet());
            });
    }
    // The observers go first, since their blocks write to members of this fixture. The screen and
    // the navigation are let go before the shared DAO is destroyed, because they work on that
    // store.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(deleteToken);
        platform::NotificationCenter::defaultCenter().removeObserver(editToken);
        // The class manager is shared and outlives the fixture, so classes left in it would show
        // up in later tests.
        for (uint64_t id : managedClasses)
            TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(id);
        screen.reset();
        NavigationScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    void openLibrary() {
        // Sets the delegate before the push and then waits for hasLoaded(), because the icons are
        // not taken to be there as soon as the push returns. The section helpers need this to have
        // succeeded.
        screen = std::make_shared<TRIconsViewController>();
        screen->setDelegate(recorder);
        navigation->pushViewControllerAnimated(screen, false);
        ASSERT_TRUE(driveUntil([&] { return screen->hasLoaded(); }));
        driver->settle();
    }

    // A picture file in Documents, as the document picker hands it over.
    std::shared_ptr<TRDocumentItem> document(const std::string& name) {
        // The picture is written for real, as the library copies it from the URL when the document
        // is picked. Tests that want a missing document delete the file afterwards.
        writeFile(name, icon_server_support::pngBytes());
        auto item = std::make_shared<TRDocumentItem>();
        item->setUrl(KSURL::fileURLWithPath((std::filesystem::path(documents) / name).string()));
        return item;
    }

    // Each row comes back as its columns joined by "|" with a line feed at the end, and NULL as
    // nothing. A count of zero is therefore "0\n", and two rows with a single NULL column are
    // "\n\n". The query stands between triple quotes in the script, so it must not contain any
    // itself, nor end in a single quote.
    std::string sql(const std::string& query) {
        return tervio::test::runPythonInSharedSession(
            "import sqlite3, sys\n"
            "db = sqlite3.connect(sys.stdin.read())\n"
            "for row in db.execute('''" +
                query +
                "'''):\n"
                "    print('|'.join('' if v is None else str(v) for v in row))\n",
            TRUserDataDAO::databaseFilePath());
    }
    // Takes the complete CREATE TRIGGER statement, so a test can narrow the fault, for example to
    // the deletion of a single ID.
    void refuse(const std::string& trigger) {
        ASSERT_TRUE(tervio::test::heldSharedStore()->sqliteDB()->executeUpdate(trigger)) << trigger;
    }
    // Asks the store and not the file system, so it follows the store's own idea of where the
    // picture lies. The result starts as false and stays so if the block does not run.
    bool hasFile(uint64_t iconID) {
        bool exists = false;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { exists = dao.existUserImageFileOfID(iconID); });
        return exists;
    }

    std::vector<int64_t> toolIDs() {
        std::vector<int64_t> ids;
        for (const auto& view : screen->footerView()->toolContainer()->subviews())
            if (auto tool = std::dynamic_pointer_cast<TRButtonToolView>(view))
                ids.push_back(tool->viewID());
        return ids;
    }
    // Gives null when the footer has no such tool at the moment. The footer changes when selecting
    // begins or ends, so fetch the tool anew after each switch.
    std::shared_ptr<TRButtonToolView> tool(int64_t id) {
        return screen->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(id);
    }
    // The clock moves on by 0.5 after the touch, so callers can look at the outcome straight away.
    // Longer effects, such as the fading mark on a new icon, need a further advance.
    void tap(const std::shared_ptr<platform::View>& view) {
        driver->tap(middleOf(*view));
        driver->advance(0.5);
    }
    // Finds the button by its shown title and stops right after the tap, because that tap may
    // close the alert whose buttons are being walked. A title that is not there fails the test.
    void answerAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons()) {
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                tap(button);
                return;
            }
        }
        FAIL() << "no button " << title;
    }
    // Asks the screen in its role as data source, so the count is right even for rows that are not
    // on the display.
    int64_t rowsOf(int64_t section) {
        return screen->tableViewNumberOfRowsInSection(*screen->tableView(), section);
    }
    // These are positions in the custom grid and not icon IDs: {1} is the second custom icon,
    // whatever its ID.
    std::set<uint64_t> selectedCustom() {
        return screen->gridViewOfSection(TRIconsViewController::kCustomSection)->selectedIndexes();
    }
    // In the order of the grid, so an entry's place in this list is also its cell index.
    std::vector<uint64_t> customIDs() {
        std::vector<uint64_t> ids;
        for (const auto& icon : screen->iconsOfSection(TRIconsViewController::kCustomSection))
            ids.push_back(icon->imageID());
        return ids;
    }
    // Adds a custom icon by link and answers the download question.
    std::shared_ptr<TRUserImage> addByLink(const std::string& href) {
        // Returns with the download question still open, and the caller answers it with
        // answerAlert(). The new icon is taken from the end of the custom list, which holds
        // because new icons are appended, and which needs the add to have worked.
        std::optional<std::string> message;
        EXPECT_TRUE(screen->addIconOfURLText(href, &message));
        EXPECT_FALSE(message);
        driver->advance(0.5);
        return screen->iconsOfSection(TRIconsViewController::kCustomSection).back();
    }
    // Where a picture exported from the album lies until the store has taken it over. It must hold
    // nothing once a pick has ended.
    std::filesystem::path importFolder() {
        return std::filesystem::path(platform::paths::temporary()) / "com.kesora.tervio.import";
    }

    std::shared_ptr<TRIconsViewController> screen;
    std::shared_ptr<AddedIconsRecorder> recorder = std::make_shared<AddedIconsRecorder>();
    std::vector<platform::IndexSet> deletePosts;
    std::vector<platform::IndexSet> editPosts;
    // A test that puts a class into the shared manager must add its ID here, or TearDown() will
    // not take it out again.
    std::vector<uint64_t> managedClasses;
    platform::NotificationCenter::Token deleteToken = 0;
    platform::NotificationCenter::Token editToken = 0;
};

// Section 0 holds the custom icons and section 1 the built-in ones. A section has at most one row,
// which carries its whole grid, so the 170 built-in icons count as a single row.
TEST_F(IconLibraryTest, WithoutCustomIconsOnlyTheBuiltInSectionShows) {
    openLibrary();
    EXPECT_EQ(rowsOf(0), 0);
    EXPECT_EQ(rowsOf(1), 1);
    // An empty custom section must not leave a lone heading above the built-in icons.
    EXPECT_FALSE(screen->tableViewTitleForHeaderInSection(*screen->tableView(), 0));
    EXPECT_EQ(screen->tableViewTitleForHeaderInSection(*screen->tableView(), 1),
              localized("Icon_Built_in_Icons"));
    EXPECT_EQ(screen->gridViewOfSection(1)->cellCount(), 170u);
    EXPECT_EQ(toolIDs(), (std::vector<int64_t>{70, 82, 90}));
    // Selecting shows nothing but the selection tools, delete disabled.
    tap(tool(90));
    EXPECT_EQ(rowsOf(0), 0);
    EXPECT_EQ(rowsOf(1), 0);
    EXPECT_EQ(toolIDs(), (std::vector<int64_t>{70, 20, 91}));
    EXPECT_FALSE(tool(20)->button()->isEnabled());
    tap(tool(91));
    EXPECT_EQ(rowsOf(1), 1);
}

TEST_F(IconLibraryTest, APickedDocumentBecomesACustomIconAndStays) {
    openLibrary();
    // The name has a space and its ending is in capitals: the link must keep both, while the file
    // type is stored as "png".
    auto picked = document("Flag Red.PNG");
    screen->documentPickerViewControllerDidPickDocument(picked);
    ASSERT_EQ(customIDs().size(), 1u);
    const uint64_t id = customIDs()[0];
    // Type 2 marks a custom icon, in contrast to the type 1 that a built-in icon's row carries.
    EXPECT_EQ(sql("SELECT type, key, file_type FROM t_image WHERE id = " + std::to_string(id)),
              "2|files/Flag Red.PNG|png\n");
    EXPECT_TRUE(hasFile(id));
    // The library takes a copy, so the user's own document must still be there after the pick.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(documents) / "Flag Red.PNG"));
    EXPECT_EQ(recorder->added, std::vector<uint64_t>{id});
    EXPECT_EQ(rowsOf(0), 1);
    // The selection that marked it fades.
    driver->advance(2.5);
    EXPECT_TRUE(selectedCustom().empty());
    // A document gone meanwhile is refused with the alert.
    auto gone = document("Gone.png");
    // Deleted between the making of the item and the pick, so the library meets a URL that pointed
    // to a real file a moment ago.
    std::filesystem::remove(std::filesystem::path(documents) / "Gone.png");
    screen->documentPickerViewControllerDidPickDocument(gone);
    driver->advance(0.5);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), localized("ChooseIcon_Add_Icon_Failed_TT"));
    EXPECT_EQ(customIDs().size(), 1u);
    // One whose file cannot be copied into the store leaves no row behind.
    const auto folder = std::filesystem::path(documents) / "Folder.png";
    // A folder named like a picture passes a check for existence but cannot be copied as a file.
    // The row must then be withdrawn too, which the count of 1 below shows.
    std::filesystem::create_directories(folder / "x");
    auto unreadable = std::make_shared<TRDocumentItem>();
    unreadable->setUrl(KSURL::fileURLWithPath(folder.string()));
    screen->documentPickerViewControllerDidPickDocument(unreadable);
    driver->advance(0.5);
    EXPECT_EQ(customIDs().size(), 1u);
    EXPECT_EQ(sql("SELECT count(*) FROM t_image"), "1\n");
}

TEST_F(IconLibraryTest, AnAlbumPickOrCancelLeavesNoTemporaryFile) {
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>();
    platform::photos::PhotoLibrary::setShared(library);
    // The source picture lies in the test's home and not in the import folder, so anything found
    // in that folder later comes from the pick.
    const std::string photo = (std::filesystem::path(tervio::test::testHome()) / "p.png").string();
    { std::ofstream(photo, std::ios::binary) << icon_server_support::pngBytes(30, 30, 200); }
    platform::photos::PhotoSidecar sidecar;
    sidecar.mediaType = platform::photos::AssetMediaTypeImage;
    KSError error;
    ASSERT_TRUE(library->addAssetToAlbum("Icons", photo, sidecar, std::nullopt, &error))
        << error.description();
    // A single picture was added to a single album, so these loops end with that asset, and the
    // assert below stops the test if nothing was found.
    std::shared_ptr<const KSMediaAsset> asset;
    for (const auto& collection :
         library->fetchAssetCollections(platform::photos::AssetCollectionTypeAlbum,
                                        platform::photos::AssetCollectionSubtypeAny))
        for (const auto& a : library->fetchAssetsInCollection(*collection, {}))
            asset = a;
    ASSERT_TRUE(asset);
    openLibrary();
    // The finished pick comes first and adds the one icon. The cancelled pick follows and must
    // leave the count at 1, so the same expectation serves both rounds.
    for (bool cancel : {false, true}) {
        screen->mediaPickerDidPickedMedias({KSMediaItem::mediaWithAsset(asset)});
        if (cancel)
            screen->progressPanelDidClickCancel(*screen->progressPanel());
        // The busy screen is what both endings have in common, so waiting for it to go works for
        // the finished and the cancelled export alike.
        ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); })) << cancel;
        driver->advance(0.5);
        EXPECT_EQ(customIDs().size(), 1u) << cancel;
        // Collects the names of leftovers so that a failure can print the first of them. A folder
        // that was never created counts as empty.
        std::vector<std::string> left;
        std::error_code ec;
        if (std::filesystem::exists(importFolder()))
            for (const auto& entry : std::filesystem::directory_iterator(importFolder(), ec))
                left.push_back(entry.path().string());
        EXPECT_TRUE(left.empty()) << cancel << " " << (left.empty() ? "" : left[0]);
        EXPECT_EQ(shownAlert(), nullptr) << cancel;
    }
    EXPECT_TRUE(hasFile(customIDs()[0]));
    // Takes the test's library away again, since the shared one would otherwise still be this
    // album when the next test starts.
    platform::photos::PhotoLibrary::setShared(nullptr);
}

TEST_F(IconLibraryTest, ALinkIsCheckedBeforeItIsStored) {
    openLibrary();
    // An empty text and one of blanks give the same message, as do a link without a scheme and one
    // that names a local file.
    const struct {
        const char* text;
        const char* messageKey;
    } refused[] = {
        {"", "InputText_Error_Not_Empty"},
        {"   ", "InputText_Error_Not_Empty"},
        {"example.com/a.png", "ChooseIcon_Input_URL_Invalid"},
        {"file:///etc/passwd", "ChooseIcon_Input_URL_Invalid"},
    };
    for (const auto& c : refused) {
        std::optional<std::string> message;
        EXPECT_FALSE(screen->addIconOfURLText(c.text, &message)) << c.text;
        EXPECT_EQ(message, localized(c.messageKey)) << c.text;
    }
    EXPECT_TRUE(customIDs().empty());
    // The table is quite empty although the library shows the built-in icons: those have no row
    // until something needs one.
    EXPECT_EQ(sql("SELECT count(*) FROM t_image"), "0\n");
}

// Schemes compare without case, as in the download that fetches the link.
TEST_F(IconLibraryTest, ALinkWithASchemeInCapitalsIsStored) {
    openLibrary();
    std::optional<std::string> message;
    // Needs no server, because the row is written before any download is asked for. The count
    // below shows that the scheme passed the check.
    EXPECT_TRUE(screen->addIconOfURLText("FTP://127.0.0.1:9/A.png", &message));
    EXPECT_FALSE(message);
    EXPECT_EQ(sql("SELECT count(*) FROM t_image"), "1\n");
}

TEST_F(IconLibraryTest, ALinkedIconIsSelectedAndNoLeavesItWithoutFile) {
    IconServer server;
    openLibrary();
    // Puts an icon in front, so that the new one is at position 1 and a selection of the first
    // cell by mistake would be noticed.
    screen->documentPickerViewControllerDidPickDocument(document("first.png"));
    // Lets the mark on the first icon fade, otherwise the selection checked below could hold both
    // positions.
    driver->advance(2.5);
    auto icon = addByLink(server.url("/a.png"));
    EXPECT_EQ(customIDs().back(), icon->imageID());
    EXPECT_EQ(selectedCustom(), std::set<uint64_t>{1});
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), localized("ChooseIcon_Ask_Download_TT"));
    // The message shows a shortened link, so the same function that shortens it gives the text to
    // look for.
    EXPECT_NE(alert->alertMessage().value_or("").find(TRIconDownloadShortHref(*icon->href())),
              std::string::npos);
    answerAlert(KSPopAlertController::defaultCancelButtonTitle());
    driver->advance(2.5);
    EXPECT_TRUE(selectedCustom().empty());
    EXPECT_FALSE(hasFile(icon->imageID()));
    // Saying no must not even touch the network. The icon stays with its link and without a file,
    // so it can be downloaded later.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(sql("SELECT type, key FROM t_image WHERE id = " + std::to_string(icon->imageID())),
              "2|" + server.url("/a.png") + "\n");
    // Both icons are reported to the delegate, the one without a picture as well, since being
    // added does not depend on the download.
    EXPECT_EQ(recorder->added.size(), 2u);
}

// Each way the download after adding by link ends, as the library shows it.
TEST_F(IconLibraryTest, TheDownloadStoresOnlyAPictureAndLeavesNoFile) {
    IconServer server;
    openLibrary();
    // Keeps the case whose server never answers short: the download gives up after 0.5 and not
    // after its usual time.
    screen->setDownloadTimeout(0.5);
    // One path that yields a picture, three that fail in different ways, and one cancelled midway.
    // A failure brings an alert, while a cancel ends quietly although nothing was stored either.
    const struct {
        const char* path;
        bool cancel;
        bool stored;
        bool failureAlert;
    } cases[] = {
        {"/a.png", false, true, false},       {"/page.png", false, false, true},
        {"/missing.png", false, false, true}, {"/silent.png", false, false, true},
        {"/slow.png", true, false, false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, as the check below expects exactly one post for a stored picture
        // and none otherwise.
        editPosts.clear();
        auto icon = addByLink(server.url(c.path));
        answerAlert(localized("Download"));
        ASSERT_TRUE(screen->isShowingProgressPanel()) << c.path;
        EXPECT_EQ(screen->progressPanel()->titleLabel()->text(),
                  KSFormat(localized("ChooseIcon_Download_Title"),
                           TRIconDownloadShortHref(server.url(c.path))))
            << c.path;
        if (c.cancel) {
            // Cancels only once the server has seen the request, so the cancel meets a download
            // under way and not one that has yet to start.
            ASSERT_TRUE(driveUntil([&] { return server.requestCount() > 0; }));
            screen->progressPanelDidClickCancel(*screen->progressPanel());
        }
        ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); })) << c.path;
        driver->advance(0.5);
        EXPECT_EQ(hasFile(icon->imageID()), c.stored) << c.path;
        auto alert = shownAlert();
        EXPECT_EQ(alert != nullptr, c.failureAlert) << c.path;
        if (alert) {
            EXPECT_EQ(alert->alertTitle(), localized("PlaceStyle_Reload_Failed_TT")) << c.path;
            // The alert has to go before the next case, where answerAlert() would otherwise find
            // this one in place of the new question.
            answerAlert(KSPopAlertController::defaultOKButtonTitle());
        }
        EXPECT_EQ(editPosts.size(), c.stored ? 1u : 0u) << c.path;
        if (c.stored)
            EXPECT_EQ(
                sql("SELECT file_type FROM t_image WHERE id = " + std::to_string(icon->imageID())),
                "png\n");
        // Checked for each ending, since a failed or cancelled transfer is where a half-written
        // file could be left behind.
        EXPECT_TRUE(filesLeftInDownloadFolder().empty()) << c.path;
        // Gives the mark on the new icon time to fade, whether or not its picture arrived, so the
        // next case begins with no selection.
        driver->advance(2.5);
        EXPECT_TRUE(selectedCustom().empty()) << c.path;
    }
}

// An imported file may name a local file as its picture: never fetched.
TEST_F(IconLibraryTest, AFileLinkFailsAsADownloadAndStoresNothing) {
    openLibrary();
    // A proper link is stored first and its download declined, which gives an icon that has a row
    // but no picture.
    auto icon = addByLink("http://127.0.0.1:1/a.png");
    answerAlert(KSPopAlertController::defaultCancelButtonTitle());
    const std::string local = (std::filesystem::path(documents) / "local.png").string();
    writeFile("local.png", icon_server_support::pngBytes());
    // Set straight on the record, because addIconOfURLText() would refuse it. The download itself
    // has to turn down the file scheme, as this link never passed the input check.
    icon->setHref("file://" + local);
    screen->startDownloadIcon(icon);
    ASSERT_TRUE(driveUntil([&] { return !screen->isShowingBusyScreen(); }));
    driver->advance(0.5);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), localized("PlaceStyle_Reload_Failed_TT"));
    EXPECT_FALSE(hasFile(icon->imageID()));
    // A refused download must not move or delete the local file that it named.
    EXPECT_TRUE(std::filesystem::exists(local));
}

TEST_F(IconLibraryTest, AFailedLinkInsertSaysSoAndKeepsTheInputOpen) {
    openLibrary();
    // Opens the real input screen and remembers it, so that the test can show at the end that a
    // failed insert did not close it.
    screen->addFromURL();
    driver->settle();
    auto input = navigation->topViewController();
    ASSERT_NE(input.get(), screen.get());
    refuse("CREATE TRIGGER refuse_icon BEFORE INSERT ON t_image BEGIN "
           "SELECT RAISE(ABORT, 'refused'); END");
    std::optional<std::string> message;
    // The link itself is fine and only the insert is refused, so this false tells of the store and
    // not of the text.
    EXPECT_FALSE(screen->addIconOfURLText("https://example.com/a.png", &message));
    driver->advance(0.5);
    // The message is for faults in the text. A store failure goes to an alert, and the input shows
    // nothing next to the field.
    EXPECT_FALSE(message);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(shownAlert()->alertMessage(), localized("Common_Error_MSG"));
    EXPECT_EQ(navigation->topViewController(), input);
    EXPECT_TRUE(customIDs().empty());
    EXPECT_TRUE(recorder->added.empty());
}

// Ends its setup in the middle of the work: three icons stored, each of them in use, the selecting
// begun and all three marked, so a test only has to tap the delete tool.
class IconLibraryDeleteTest : public IconLibraryTest {
protected:
    // Three custom icons; a placemark uses the first and the third, a
    // feature class (stored and in memory) names the second as its icon.
    void SetUp() override {
        IconLibraryTest::SetUp();
        openLibrary();
        for (const char* name : {"a.png", "b.png", "c.png"})
            screen->documentPickerViewControllerDidPickDocument(document(name));
        // The mark on a newly added icon must have faded before the taps below, as a tap on a cell
        // that is already selected takes it out of the selection.
        driver->advance(2.5);
        ids = customIDs();
        ASSERT_EQ(ids.size(), 3u);
        for (uint64_t icon : {ids[0], ids[2]}) {
            auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{31.2, 121.4},
                                                           TRCoordinateTypeReal,
                                                           TRAnnotationTypeUserPlacemark);
            place->setMapIconID(icon);
            update([&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
            });
            // Read after the insert, because the ID is needed to find the placemark's row later
            // on.
            placeIDs.push_back(place->itemID());
        }
        cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle("Trees");
        cls->setPreferType(TRFeatureClassPreferTypePoint);
        cls->baseStyleValues().setImageIDStyleForID(ids[1], TRFeatureStyleIDPlaceIcon);
        // Both writes are in one update and joined by &&, so the style values are written only
        // after the class is in, under the item ID it has by then.
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(cls, TRUserCategoryIDUserRoot, e) &&
                   dao.insertStyleValuesOfItemID(cls->baseStyleValues(), cls->itemID(), e);
        });
        // The manager gets this very object, so a test can see through cls whether a deletion also
        // cleared the copy in memory.
        TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
        managedClasses.push_back(cls->itemID());
        // Confirms that the style was stored. The later tests compare against this 1: it must drop
        // to 0 with a deletion and stay after a failed one.
        ASSERT_EQ(sql("SELECT count(*) FROM t_feature_style_lkp WHERE style = 111"), "1\n");
        tap(tool(90));
        auto grid = screen->gridViewOfSection(0);
        for (uint64_t i = 0; i < 3; ++i)
            tap(grid->cellAtIndex(i));
        ASSERT_EQ(selectedCustom(), (std::set<uint64_t>{0, 1, 2}));
        ASSERT_TRUE(tool(20)->button()->isEnabled());
    }
    // Runs one write block and fails with the store's own error text. The assert leaves just this
    // helper, so setup goes on and a later check may fail as well.
    void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    // Counts the items that still use the first or the third icon: "2\n" before a deletion and
    // "0\n" after it. The second icon is left out because it is a feature class that names it.
    std::string usersOfIcons() {
        return sql("SELECT count(*) FROM t_item WHERE icon_id IN (" + std::to_string(ids[0]) +
                   ", " + std::to_string(ids[2]) + ")");
    }

    std::vector<uint64_t> ids;
    std::vector<uint64_t> placeIDs;
    std::shared_ptr<TRUserFeatureClass> cls;
};

TEST_F(IconLibraryDeleteTest, DeletingThreeAsksWithTheCountAndClearsTheirUses) {
    tap(tool(20));
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), localized("ChooseIcon_Ask_Delete_TT"));
    // The question states the number of icons, so the expected text is formatted with 3. The cast
    // fixes the argument's width to match the format.
    EXPECT_EQ(shownAlert()->alertMessage(),
              KSFormat(localized("ChooseIcon_Ask_Delete_MSG_FMT"), uint64_t(3)));
    answerAlert(localized("Delete"));
    EXPECT_TRUE(customIDs().empty());
    EXPECT_EQ(rowsOf(0), 0);
    EXPECT_EQ(sql("SELECT count(*) FROM t_image"), "0\n");
    EXPECT_EQ(usersOfIcons(), "0\n");
    // Two empty lines mean two rows whose icon is NULL: the placemarks themselves survive and only
    // lose their icon.
    EXPECT_EQ(sql("SELECT icon_id FROM t_item WHERE id IN (" + std::to_string(placeIDs[0]) + ", " +
                  std::to_string(placeIDs[1]) + ")"),
              "\n\n");
    EXPECT_EQ(sql("SELECT count(*) FROM t_feature_style_lkp WHERE style = 111"), "0\n");
    // One post carries the three IDs together, so listeners can update once for the whole
    // deletion.
    ASSERT_EQ(deletePosts.size(), 1u);
    EXPECT_EQ(deletePosts[0], platform::IndexSet(ids.begin(), ids.end()));
    // The stored style is gone and the class in memory must follow, or it would go on naming an
    // icon that no longer exists.
    EXPECT_EQ(cls->baseStyleValues().count(TRFeatureStyleIDPlaceIcon), 0u);
    // The selecting goes on after the deletion, but nothing is selected any more, so the delete
    // tool is off again.
    EXPECT_FALSE(tool(20)->button()->isEnabled());
}

TEST_F(IconLibraryDeleteTest, WhenTheSecondDeletionFailsAllThreeStay) {
    // Fails on the second ID alone, so the first deletion has already gone through when the error
    // comes. That the first icon is still there proves that the whole update was undone.
    refuse("CREATE TRIGGER refuse_second BEFORE DELETE ON t_image WHEN old.id = " +
           std::to_string(ids[1]) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    tap(tool(20));
    answerAlert(localized("Delete"));
    EXPECT_EQ(customIDs(), ids);
    EXPECT_EQ(screen->gridViewOfSection(0)->cellCount(), 3u);
    EXPECT_EQ(sql("SELECT count(*) FROM t_image"), "3\n");
    // The files have to be there as well: a rollback brings rows back but not files, so none may
    // be removed before the deletion is certain.
    for (uint64_t id : ids)
        EXPECT_TRUE(hasFile(id)) << id;
    EXPECT_EQ(usersOfIcons(), "2\n");
    EXPECT_EQ(sql("SELECT count(*) FROM t_feature_style_lkp WHERE style = 111"), "1\n");
    // No listener may hear of icons that are still there, and the class in memory must keep its
    // style as the stored one did.
    EXPECT_TRUE(deletePosts.empty());
    EXPECT_EQ(cls->baseStyleValues().count(TRFeatureStyleIDPlaceIcon), 1u);
}

} // namespace

namespace {

TEST_F(IconLibraryTest, ABuiltInIconOpensTheEditorOnItsStoredRowAndKeepsItsHotspot) {
    // The first half covers an icon that has a row already, the second half icon 13, which has
    // none until it is opened.
    const uint64_t builtIn = 12;
    // The hot spot the editor stored for the built-in icon.
    TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
        // An assert in here leaves the block only, not the test. The row must be created first,
        // since the hot spot is written into an existing row.
        ASSERT_TRUE(dao.addBundleImageOfID(builtIn, nullptr));
        auto row = dao.userImageOfID(builtIn);
        ASSERT_TRUE(row);
        row->setHotspotX(0.25f);
        row->setHotspotY(0.75f);
        row->setHotspotXUnit(TRImageHotspotUnit(1));
        row->setHotspotYUnit(TRImageHotspotUnit(1));
        ASSERT_TRUE(dao.updateHotspotOfCustomIcon(row, nullptr));
    });
    // Opened after the hot spot is stored, because the library merges the stored rows into its
    // built-in icons as it loads.
    openLibrary();
    const auto& builtIns = screen->iconsOfSection(TRIconsViewController::kBuiltInSection);
    auto edited = std::find_if(builtIns.begin(), builtIns.end(),
                               [&](const auto& icon) { return icon->imageID() == builtIn; });
    ASSERT_NE(edited, builtIns.end());
    EXPECT_FLOAT_EQ((*edited)->hotspotX(), 0.25f);
    EXPECT_FLOAT_EQ((*edited)->hotspotY(), 0.75f);

    // A built-in icon the store lacks gets its row before the editor opens.
    const uint64_t missing = 13;
    // Makes sure that the row found at the end was made by opening the icon and was not there
    // before.
    ASSERT_EQ(sql("SELECT count(*) FROM t_image WHERE id = 13"), "0\n");
    auto grid = screen->gridViewOfSection(TRIconsViewController::kBuiltInSection);
    // Icon IDs and grid positions are different things, so the position is worked out by searching
    // for the ID in the section's list.
    const auto index =
        uint64_t(std::find_if(builtIns.begin(), builtIns.end(),
                              [&](const auto& icon) { return icon->imageID() == missing; }) -
                 builtIns.begin());
    // With 170 icons the cell may lie outside the visible part, and a tap at its middle would then
    // miss it.
    grid->scrollToCellWithIndex(index, false);
    driver->settle();
    tap(grid->cellAtIndex(index));
    driver->settle();
    auto editor =
        std::dynamic_pointer_cast<TRIconEditViewController>(navigation->topViewController());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->icon()->imageID(), missing);
    EXPECT_EQ(sql("SELECT type FROM t_image WHERE id = 13"), "1\n");
    // Back from the editor no cell stays selected.
    EXPECT_EQ(grid->selectedIndexes(), std::set<uint64_t>{index});
    // Tells the library of the dismissal directly and does not close the editor, as it is this
    // call that clears the selected cell.
    screen->iconEditViewControllerDidDismiss(*editor);
    driver->advance(1);
    EXPECT_TRUE(grid->selectedIndexes().empty());
}

TEST_F(IconLibraryTest, AnIconDeletedInTheEditorLeavesTheGridAndTheFeatureClasses) {
    openLibrary();
    screen->documentPickerViewControllerDidPickDocument(document("x.png"));
    driver->advance(2.5);
    const uint64_t id = customIDs().at(0);
    auto cls = std::make_shared<TRUserFeatureClass>();
    // An ID set by hand: this class lives in the manager alone and is never stored, so the test
    // looks at the memory side of the clean-up.
    cls->setItemID(900001);
    cls->baseStyleValues().setImageIDStyleForID(id, TRFeatureStyleIDPlaceIcon);
    TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
    managedClasses.push_back(cls->itemID());
    auto editor = TRIconEditViewController::controllerWithIcon(
        screen->iconsOfSection(TRIconsViewController::kCustomSection)[0]);
    // The editor is made but never shown. It only serves as the sender, and the library must take
    // the icon out of its grid on the strength of this report.
    screen->iconEditViewControllerDidDeleteIconOfID(*editor, id);
    driver->advance(1);
    EXPECT_TRUE(customIDs().empty());
    EXPECT_EQ(rowsOf(0), 0);
    EXPECT_EQ(cls->baseStyleValues().count(TRFeatureStyleIDPlaceIcon), 0u);
    // A deletion reported by the editor leads to the same single post as one made in the library,
    // so listeners need not tell the two apart.
    ASSERT_EQ(deletePosts.size(), 1u);
    EXPECT_EQ(deletePosts[0], platform::IndexSet{id});
}

} // namespace

namespace {

TEST_F(IconLibraryTest, TheAddMenuOffersAlbumFileAndLinkAndTheLinkInputStartsWithHttps) {
    openLibrary();
    tap(tool(TRIconsViewController::kAddToolViewID));
    std::shared_ptr<KSShadowMenu> menu;
    // The menu is not reached through the screen but found by type among its subviews, so it must
    // be a direct child of the screen's view.
    for (const auto& view : screen->view()->subviews())
        if (auto m = std::dynamic_pointer_cast<KSShadowMenu>(view))
            menu = m;
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    std::shared_ptr<platform::TableViewCell> linkRow;
    for (int64_t row = 0; row < menu->numberOfRowsInSection(0); ++row) {
        auto cell = menu->cellForRow(platform::IndexPath{0, row});
        auto* simple = dynamic_cast<KSSimpleCell*>(cell.get());
        // A row without a text label gives "-", which spoils the comparison below and so does not
        // pass unnoticed.
        titles.push_back(simple && simple->textLabel() ? simple->textLabel()->text() : "-");
        // Overwritten in each round, so it ends as the last row. The comparison of the titles
        // confirms that this is the link row.
        linkRow = cell;
    }
    EXPECT_EQ(titles, (std::vector<std::string>{localized("ChooseIcon_Pick_From_Album"),
                                                localized("ChooseIcon_Pick_From_File"),
                                                localized("ChooseIcon_Add_From_URL")}));
    tap(linkRow);
    driver->settle();
    auto input =
        std::dynamic_pointer_cast<TRInputTextViewController>(navigation->topViewController());
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->inputTitle(), localized("PlaceStyle_Edit_URL_TT"));
    // The field starts with the scheme filled in, as a link typed without one would be refused by
    // the check.
    EXPECT_EQ(input->inputValue(), "https://");
    EXPECT_EQ(input->keyboardType(), 3);
}

} // namespace

namespace {

// A selected slot is drawn in the selection colour, its neighbour in the
// light content colour, and the icon sits in the middle of its slot.
TEST_F(IconLibraryDeleteTest, SelectedSlotsShowTheSelectionColourInTheRenderedGrid) {
    // The setup selected the three icons, so this tap takes the middle one out again. That puts an
    // unselected slot between two selected ones in the same picture.
    tap(screen->gridViewOfSection(0)->cellAtIndex(1));
    ASSERT_EQ(selectedCustom(), (std::set<uint64_t>{0, 2}));
    driver->settle();
    const std::string path =
        (std::filesystem::path(tervio::test::testHome()) / "library.png").string();
    KSError error;
    ASSERT_TRUE(driver->renderPNG(path, &error)) << error.description();
    auto picture = KSImageCodecDecodeFile(path, {}, nullptr);
    ASSERT_TRUE(picture);
    // Pixels of the rendered picture per window point. With a picture of 800 pixels for a window
    // 400 points wide it would be 2.
    const double scale = double(picture->pixelWidth()) / window->bounds().width;
    // Reads the colour at an offset in points from the slot's corner. The corner is converted to
    // the window first and the sum is then scaled: with a corner at x = 10, an offset of 3 and a
    // scale of 2 it reads column 26.
    auto pixel = [&](uint64_t index, double dx, double dy) {
        auto slot = screen->gridViewOfSection(0)->cellAtIndex(index);
        platform::Rect r = slot->convertRectToView(slot->bounds(), nullptr);
        const uint8_t* p =
            picture->pixelAt(uint32_t((r.x + dx) * scale), uint32_t((r.y + dy) * scale));
        return platform::Color::rgb(p[0], p[1], p[2]);
    };
    // Compares each channel with a tolerance of 0.02, about 5 steps of 255, so rounding on the way
    // through the PNG does not count as a difference.
    auto near = [](const platform::Color& a, const platform::Color& b) {
        return std::fabs(a.red - b.red) < 0.02 && std::fabs(a.green - b.green) < 0.02 &&
               std::fabs(a.blue - b.blue) < 0.02;
    };
    const auto& scheme = TRUIResourceManager::currentScheme();
    // The offset of 3 points lies near the slot's corner and outside the icon, so the slot's own
    // background is read.
    EXPECT_TRUE(near(pixel(0, 3, 3), scheme.commonSelectedBGColor()));
    EXPECT_TRUE(near(pixel(2, 3, 3), scheme.commonSelectedBGColor()));
    EXPECT_TRUE(near(pixel(1, 3, 3), scheme.commonContentLightBGColor()));
    // The middle of an unselected slot shows the icon's red, not the slot.
    const platform::Color middle = pixel(1, 20, 20);
    EXPECT_GT(middle.red, 0.7);
    EXPECT_LT(middle.green, 0.3);
}

} // namespace
