/*
 * Checks the full-screen media presentation: the page and title a list opens on, the footer
 * buttons and their effects, the timing of the bars and the info panel, and what is shared,
 * mailed, deleted or marked up. Most tests write photos to the test home, call makeScreen, set
 * flags and blocks and only then push, then tap tools by id and read the screen, the delegate or
 * the navigation stack. Images and metadata load later than the push, so such results are awaited.
 * Two tests use the panel texts or a page view without the screen, and the last joins the screen
 * to the user data store.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <numbers>
#include <sys/stat.h>

#include "foundation/image/KSImageCodec.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSURLExtension.h"
#include "markup/editor/TRMarkUpViewController.h"
#include "media/picking/TRMediaPickingSeams.h"
#include "media/present/PresentTestSupport.h"
#include "media/share/KSActivitySheet.h"
#include "media/share/KSGenericActivities.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/PythonSession.h"

using present_test::PhotoFacts;
using present_test::PresentScreenTest;
using present_test::writePhoto;

namespace {

std::string presentTestText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Writes count photos whose red value grows by 40, so pages can be told apart by colour: the first
// has 0, the third 80. The value is cut to one byte, so an eighth photo (280) would wrap round to
// 24.
std::vector<std::shared_ptr<KSMediaItem>> presentTestPhotos(int count) {
    std::vector<std::shared_ptr<KSMediaItem>> items;
    for (int i = 0; i < count; ++i)
        items.push_back(KSMediaItem::initWithFilePath(
            writePhoto(KSFormat("p%d.jpg", i), present_test::ownCameraFacts(), uint8_t(40 * i))));
    return items;
}

} // namespace

TEST_F(PresentScreenTest, TheListChoosesThePageAndTheTitleCountsUnnamedItems) {
    auto items = presentTestPhotos(5);
    // Only the fourth item gets a name; the others have to fall back to their position in the
    // list.
    items[3]->setDisplayName(std::string("Gate"));
    makeScreen(items, 1);
    // Before the view is loaded the pages only wait.
    EXPECT_TRUE(screen->needReloadData());
    EXPECT_EQ(screen->currentPageIndex(), 1u);
    push();
    EXPECT_FALSE(screen->needReloadData());
    // Positions are counted from 1 for the reader: page index 1 of five items reads "2 of 5". The
    // literal check that follows also fixes the wording, which a lookup alone would not.
    EXPECT_EQ(screen->titleForHeader(), KSFormat(presentTestText("Count_Of"), 2ul, 5ul));
    EXPECT_EQ(screen->titleForHeader(), "2 of 5");

    // An item not in the list opens the last page; a named one shows its name.
    screen->setPresentMediaItemWithArray(KSMediaItem::initWithFilePath(items[0]->fileURL()), items);
    // The item was made from the first photo's file but is a different object, and it is not found
    // in the list. Items are matched by object, not by file, so the choice falls to the last
    // index, 5 - 1 = 4.
    EXPECT_EQ(screen->currentPageIndex(), 4u);
    EXPECT_EQ(screen->titleForHeader(), "5 of 5");
    screen->setPresentMediaItemWithArray(items[3], items);
    EXPECT_EQ(screen->titleForHeader(), "Gate");
    // A new list on the same page index reads that page's metadata again.
    PhotoFacts other = present_test::ownCameraFacts();
    other.description = "Other list";
    auto replaced = KSMediaItem::initWithFilePath(writePhoto("other.jpg", other));
    // The new item stands at index 3, where the named item was shown just before. The index alone
    // therefore does not tell that the content changed.
    screen->setPresentMediaItemWithArray(replaced, {items[0], items[1], items[2], replaced});
    ASSERT_TRUE(waitFor([&] { return screen->infoPanelMediaIndex() == 3; }));
    EXPECT_EQ(screen->infoPanel()->descriptionLabel()->text(), "Other list");
    // An empty list with no item is allowed and leaves an empty title and no current item.
    screen->setPresentMediaItemWithArray(nullptr, {});
    EXPECT_EQ(screen->titleForHeader(), "");
    EXPECT_EQ(screen->currentMediaItem(), nullptr);
}

TEST_F(PresentScreenTest, FooterButtonsFollowTheFlagsAndTheItem) {
    const std::string file = writePhoto("f.jpg", PhotoFacts{});
    // One screen set-up and the button ids it should give, in footer order. flags switches delete,
    // locate and save together, and item is a function so that each case gets a fresh item.
    struct Case {
        const char* what;
        bool flags;
        std::function<std::shared_ptr<KSMediaItem>()> item;
        bool block;
        std::vector<int64_t> ids;
    };
    // The cases separate the conditions. Delete (20) needs its flag and a stored item, locate (84)
    // its flag and a valid coordinate, save (18) its flag. Markup (85) appears for a file image
    // with a block set, but not for an album image, nor in the first case, where all flags are on.
    // Back (70) and share (62) are in every row.
    const std::vector<Case> cases{
        {"all on; stored, located image",
         true,
         [&] {
             // A data id other than 0 marks the item as stored, which is what makes it deletable.
             auto item = KSMediaItem::initWithFilePath(file);
             item->setDataID(7);
             item->setCoordinate({47.5, 8.25});
             return item;
         },
         true,
         {70, 20, 84, 18, 62}},
        {"none; file image, markup block set",
         false,
         [&] { return KSMediaItem::initWithFilePath(file); },
         true,
         {70, 85, 62}},
        {"none; album image",
         false,
         [&] { return albumPhoto("a.jpg", std::nullopt); },
         true,
         {70, 62}},
        {"none; no block",
         false,
         [&] { return KSMediaItem::initWithFilePath(file); },
         false,
         {70, 62}},
        {"all on; unstored item with an invalid coordinate",
         true,
         [&] { return KSMediaItem::initWithFilePath(file); },
         false,
         {70, 18, 62}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeScreen({c.item()}, 0);
        // Flags and block are set before the push, so the footer is judged as it is first built.
        screen->setDeleteButtonEnable(c.flags);
        screen->setLocatingButtonEnable(c.flags);
        screen->setSaveButtonEnable(c.flags);
        if (c.block)
            screen->setDidSaveMarkupBlock([](auto&, auto&, auto&) {});
        push();
        EXPECT_EQ(footerIDs(), c.ids);
        auto back = screen->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(70);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->button()->titleForState(platform::ControlStateNormal),
                  presentTestText("Tool_Title_Back"));
        // Each case pushes a new screen, so the old one is removed first and the back button
        // always leads to the host.
        nav->popViewControllerAnimated(false);
        driver->settle();
    }
    // The root of a presented navigation closes with the icon-only button.
    makeScreen({KSMediaItem::initWithFilePath(file)}, 0);
    auto presented = std::make_shared<platform::NavigationController>(screen);
    host->presentViewControllerAnimatedCompletion(presented, false, nullptr);
    driver->settle();
    EXPECT_EQ(footerIDs(), (std::vector<int64_t>{72, 62}));
}

TEST_F(PresentScreenTest, FooterButtonsCallTheDelegateWithTheCurrentItem) {
    auto items = presentTestPhotos(2);
    // Without a valid coordinate there would be no locate button to tap.
    items[1]->setCoordinate({10, 20});
    makeScreen(items, 1);
    auto delegate = std::make_shared<present_test::RecordingDelegate>();
    screen->setDelegate(delegate);
    screen->setLocatingButtonEnable(true);
    screen->setSaveButtonEnable(true);
    push();
    tapTool(TRMediaPresentViewController::kLocateToolViewID);
    tapTool(TRMediaPresentViewController::kSaveToolViewID);
    // The second photo is the current one, so both calls must carry that very object and not the
    // first of the list.
    EXPECT_EQ(delegate->located, (std::vector<std::shared_ptr<KSMediaItem>>{items[1]}));
    EXPECT_EQ(delegate->saved, (std::vector<std::shared_ptr<KSMediaItem>>{items[1]}));
}

TEST_F(PresentScreenTest, DeletingTheOnlyItemTellsTheDelegateAndCloses) {
    auto items = presentTestPhotos(1);
    // An unstored item has no delete button, even with the flag set.
    items[0]->setDataID(3);
    makeScreen(items, 0);
    auto delegate = std::make_shared<present_test::RecordingDelegate>();
    screen->setDelegate(delegate);
    screen->setDeleteButtonEnable(true);
    push();
    tapTool(TRMediaPresentViewController::kDeleteToolViewID);
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertTitle(), presentTestText("Media_Delete_Place_Confirm_TT"));
    answerAlert(presentTestText("Delete"));
    driver->advance(1);
    // Compared with the test's own list, which the screen's deletion does not touch.
    EXPECT_EQ(delegate->deleted, items);
    // With no item left there is no page to show, so the screen leaves the navigation by itself.
    EXPECT_EQ(nav->topViewController(), host);
}

TEST_F(PresentScreenTest, DeletingTheLastOfThreeShowsTheNewLastPage) {
    auto items = presentTestPhotos(3);
    // All three items share one data id, yet just one of them may go. The deletion has to follow
    // the object, not the id.
    for (auto& item : items)
        item->setDataID(9);
    makeScreen(items, 2);
    auto delegate = std::make_shared<present_test::RecordingDelegate>();
    screen->setDelegate(delegate);
    screen->setDeleteButtonEnable(true);
    push();
    // Cancel keeps everything.
    tapTool(TRMediaPresentViewController::kDeleteToolViewID);
    answerAlert(presentTestText("Cancel"));
    EXPECT_TRUE(delegate->deleted.empty());
    tapTool(TRMediaPresentViewController::kDeleteToolViewID);
    answerAlert(presentTestText("Delete"));
    ASSERT_EQ(delegate->deleted.size(), 1u);
    EXPECT_EQ(delegate->deleted[0], items[2]);
    EXPECT_EQ(screen->mediaItems(), (std::vector{items[0], items[1]}));
    // Index 2 no longer exists in a list of two, so the screen moves to the new last index, 1.
    EXPECT_EQ(screen->currentPageIndex(), 1u);
    EXPECT_EQ(screen->titleForHeader(), "2 of 2");
    EXPECT_EQ(screen->contentScrollView()->cellCount(), 2u);
    // The page view may be filled only later, so the wait also accepts that there is no page 1
    // yet.
    ASSERT_TRUE(waitFor([&] { return page(1) && page(1)->media() == items[1]; }));
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(PresentScreenTest, BarsHideTwoSecondsAfterLoadingAndThreeAfterATap) {
    makeScreen(presentTestPhotos(1), 0);
    nav->pushViewControllerAnimated(screen, false);
    driver->settle();
    drain();
    EXPECT_TRUE(screen->footerView()->isVisible());
    // The steps sit on both sides of the two-second limit: still visible at 1.8, hidden at 1.8 +
    // 0.4 = 2.2.
    driver->advance(1.8);
    EXPECT_TRUE(screen->footerView()->isVisible());
    EXPECT_TRUE(screen->headerView()->isVisible());
    driver->advance(0.4);
    EXPECT_FALSE(screen->footerView()->isVisible());
    EXPECT_FALSE(screen->headerView()->isVisible());

    tapPage();
    EXPECT_TRUE(screen->footerView()->isVisible());
    EXPECT_TRUE(screen->headerView()->isVisible());
    // After a tap the limit is three seconds: visible at 2.4, hidden at 2.4 + 0.7 = 3.1. Were the
    // two-second limit used here too, the check at 2.4 would fail.
    driver->advance(2.4);
    EXPECT_TRUE(screen->footerView()->isVisible());
    driver->advance(0.7);
    EXPECT_FALSE(screen->footerView()->isVisible());
    // A tap while they show hides them at once.
    tapPage();
    // The first of the two taps brings the bars back and the second hides them, without waiting
    // for the timer.
    tapPage();
    EXPECT_FALSE(screen->footerView()->isVisible());
    // A double tap zooms the photo and leaves the bars alone.
    driver->tap(platform::Point{195, 500}, 2);
    // Gives a single tap that might still be waiting for its second half the time to act, so bars
    // shown by mistake would be seen.
    driver->advance(0.6);
    EXPECT_FALSE(screen->footerView()->isVisible());
}

TEST_F(PresentScreenTest, APhotoWithoutMetadataShowsNoPanelEvenAfterATap) {
    makeScreen({KSMediaItem::initWithFilePath(writePhoto("bare.jpg", PhotoFacts{}))}, 0);
    push();
    driver->advance(0.5);
    // A photo written with default facts leaves the panel without any text, and an empty panel
    // must stay out of sight.
    EXPECT_TRUE(screen->infoPanel()->isEmpty());
    EXPECT_FALSE(screen->isInfoPanelVisible());
    EXPECT_EQ(screen->infoPanel()->alpha(), 0);
    // By now the bars have hidden, so the tap shows them again. The footer proves that the tap
    // arrived, and the panel still must not follow.
    driver->advance(2);
    tapPage();
    EXPECT_TRUE(screen->footerView()->isVisible());
    EXPECT_FALSE(screen->isInfoPanelVisible());
    EXPECT_EQ(screen->infoPanel()->alpha(), 0);
}

// Follows the choice to hide the panel across a page change and back to visible.
TEST_F(PresentScreenTest, APanelTappedAwayStaysHiddenUntilAPageTap) {
    PhotoFacts second = present_test::ownCameraFacts();
    second.description = "South gate";
    makeScreen({KSMediaItem::initWithFilePath(writePhoto("a.jpg", present_test::ownCameraFacts())),
                KSMediaItem::initWithFilePath(writePhoto("b.jpg", second))},
               0);
    push();
    driver->advance(0.5);
    EXPECT_TRUE(screen->isInfoPanelVisible());
    EXPECT_EQ(screen->infoPanel()->alpha(), 1);
    EXPECT_EQ(screen->infoPanel()->descriptionLabel()->text(), "North gate");

    tapPanel();
    // Tapping the panel turns off the default for the screen, not only the panel on this page.
    // That is why the next page opens without it.
    EXPECT_FALSE(screen->showMediaInfoPanelByDefault());
    EXPECT_FALSE(screen->isInfoPanelVisible());
    EXPECT_EQ(screen->infoPanel()->alpha(), 0);

    swipeToNextPage();
    drain();
    driver->advance(0.5);
    ASSERT_EQ(screen->currentPageIndex(), 1u);
    EXPECT_EQ(screen->titleForHeader(), "2 of 2");
    // The second photo does have a description, so the panel is hidden by choice here and not
    // because it is empty.
    EXPECT_FALSE(screen->isInfoPanelVisible());
    EXPECT_EQ(screen->infoPanel()->alpha(), 0);

    // The bars hid meanwhile: the tap brings them and the panel of page 2.
    driver->advance(3);
    tapPage();
    ASSERT_TRUE(waitFor([&] { return screen->infoPanel()->alpha() == 1; }));
    EXPECT_TRUE(screen->showMediaInfoPanelByDefault());
    EXPECT_TRUE(screen->isInfoPanelVisible());
    // The panel was hidden on page 0 and comes back on page 1, so its content must be that of the
    // current page and not the one it last showed.
    EXPECT_EQ(screen->infoPanelMediaIndex(), 1u);
    EXPECT_EQ(screen->infoPanel()->descriptionLabel()->text(), "South gate");
}

TEST_F(PresentScreenTest, ThePanelShowsAltitudeDirectionAndTheIconOnlyForOwnPhotos) {
    PhotoFacts other = present_test::ownCameraFacts();
    // The second photo differs in two facts only, its software and the missing altitude, so each
    // later difference in the panel has one cause.
    other.software = "Other Camera 2.0";
    other.altitude = std::nullopt;
    makeScreen(
        {KSMediaItem::initWithFilePath(writePhoto("own.jpg", present_test::ownCameraFacts())),
         KSMediaItem::initWithFilePath(writePhoto("other.jpg", other))},
        0);
    push();
    auto panel = screen->infoPanel();
    // Expected texts come from the app's own formatters, so they follow the unit settings. The two
    // searches that follow make sure they hold real numbers: 412, and 90 for a quarter turn of pi
    // / 2.
    const std::string altitude = TRStringFromAltitude(412);
    const std::string heading = TRStringFromHeading(std::numbers::pi / 2);
    EXPECT_NE(altitude.find("412"), std::string::npos);
    EXPECT_NE(heading.find("90"), std::string::npos);
    EXPECT_EQ(panel->altAndDirLabel()->text(), "▲  " + altitude + ", " + heading);
    EXPECT_EQ(panel->modelLabel()->text(), "Field Camera");
    EXPECT_TRUE(panel->showAppIcon());
    EXPECT_FALSE(panel->appIconView()->isHidden());
    // The date is the camera's wall clock, not moved into the local zone.
    EXPECT_NE(panel->timeLabel()->text().find("2:03:09"), std::string::npos)
        << panel->timeLabel()->text();
    EXPECT_FALSE(panel->latLabel()->text().empty());
    EXPECT_FALSE(panel->lonLabel()->text().empty());

    swipeToNextPage();
    ASSERT_TRUE(waitFor([&] { return screen->infoPanelMediaIndex() == 1; }));
    // With no altitude the direction stands alone, without the triangle, the comma or an empty
    // place in front.
    EXPECT_EQ(panel->altAndDirLabel()->text(), heading);
    EXPECT_FALSE(panel->showAppIcon());
    EXPECT_TRUE(panel->appIconView()->isHidden());

    // The page's captions: shooting parameters (none here) and the date.
    EXPECT_FALSE(page(1)->timestampLabel()->text().empty());
    // The caption is a child of the scroll view, beside the page and not inside it, so the page
    // must place and remove it itself.
    EXPECT_EQ(page(1)->timestampLabel()->superview(), screen->contentScrollView().get());
}

TEST(MediaInfoTexts, TitlesCommentAndLayoutOrder) {
    // All the facts compete here: comment and model want the same label, and the software name
    // alone would call for the icon. The blanks around the comment must be trimmed.
    platform::Dictionary tiff{
        {"XPTitle", platform::Value(std::string("Survey"))},
        {"XPSubject", platform::Value(std::string("Wall"))},
        {"XPComment", platform::Value(std::string("  cracked  "))},
        {"Model", platform::Value(std::string("Field Camera"))},
        {"Software", platform::Value(TRAppInfo::appSoftwareNameSaveToExif())}};
    platform::Dictionary properties{{KSImagePropertyTIFFDictionary, platform::Value(tiff)}};
    auto texts = TRMediaInfoTexts::fromMetadata(properties);
    EXPECT_EQ(texts.title, "Survey");
    EXPECT_EQ(texts.subject, "Wall");
    // The comment wins over the model, and then the icon does not show.
    EXPECT_EQ(texts.model, "cracked");
    EXPECT_FALSE(texts.showAppIcon);

    auto panel = TRMediaInfoPanel::panel();
    panel->setInfoTexts(texts);
    EXPECT_FALSE(panel->isEmpty());
    // The labels have a fixed order, which the layout uses to fill its rows.
    const std::vector<std::shared_ptr<platform::Label>> order{
        panel->latLabel(),       panel->timeLabel(),  panel->lonLabel(),
        panel->altAndDirLabel(), panel->titleLabel(), panel->descriptionLabel(),
        panel->subjectLabel(),   panel->modelLabel()};
    EXPECT_EQ(panel->allLabels(), order);
    // Three labels: title left, subject right, the comment left below.
    const KSGSize size = panel->calculateSizeInBoundsNeedLayout(KSGSize{600, 400}, true);
    EXPECT_EQ(size.width, TRMediaInfoPanel::kMaximumWidth);
    const platform::Rect title = panel->titleLabel()->frame();
    const platform::Rect subject = panel->subjectLabel()->frame();
    const platform::Rect model = panel->modelLabel()->frame();
    const double left = panel->contentEdgeInsets().left;
    EXPECT_EQ(title.x - left, 10);
    EXPECT_NEAR(subject.x + subject.width - left, 440 - 10, 1e-9);
    EXPECT_EQ(model.x - left, 10);
    EXPECT_EQ(model.y, title.y + title.height + 4);
    EXPECT_NEAR(size.height, model.y - panel->contentEdgeInsets().top + model.height + 8, 1e-9);
    panel->clearAllInfo();
    EXPECT_TRUE(panel->isEmpty());
}

TEST_F(PresentScreenTest, AMarkupSaveReloadsThePageAndHandsTheResultToTheBlock) {
    // The file starts bright, with a red value of 200, so that the later dark version cannot be
    // mistaken for it.
    const std::string path = writePhoto("markup.jpg", PhotoFacts{}, 200);
    auto item = KSMediaItem::initWithFilePath(path);
    makeScreen({item}, 0);
    std::vector<std::string> saves;
    // Turns each call into one line with the item, the path and the number of bytes. Two bytes of
    // markup for this photo read "item <path> 2", and a missing value counts as 0.
    screen->setDidSaveMarkupBlock([&](const std::shared_ptr<KSMediaItem>& media,
                                      const std::string& at,
                                      const std::optional<platform::Bytes>& data) {
        saves.push_back(KSFormat("%@ %@ %lu", media == item ? "item" : "other", at,
                                 (unsigned long)(data ? data->size() : 0)));
    });
    platform::Bytes stored{1, 2, 3};
    screen->setExistingMarkupLoadBlock([&](const std::shared_ptr<KSMediaItem>& media) {
        return media == item ? std::optional<platform::Bytes>(stored) : std::nullopt;
    });
    push();
    ASSERT_TRUE(waitFor([&] { return page(0) && page(0)->fullScreenImageLoaded(); }));
    // JPEG does not keep colours exactly, hence the margin of 12.
    EXPECT_NEAR(page(0)->presentImage()->pixelAt(10, 10)[0], 200, 12);

    tapTool(TRMediaPresentViewController::kMarkupToolViewID);
    driver->advance(1);
    auto editor = std::dynamic_pointer_cast<TRMarkUpViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    // The editor asks the screen for earlier markup, and the answer comes from the load block set
    // above.
    EXPECT_EQ(screen->existingEncodedMarkupDataForVC(*editor), stored);

    // The editor burnt its drawing into the file: the page reads it again.
    writePhoto("markup.jpg", PhotoFacts{}, 20);
    // Calls the screen as the editor does after saving. The new picture must already be in the
    // file at this point, since this call is what makes the page read it again.
    screen->markupVCDidSavedMarkupOnImageAtPathWithEncodedData(*editor, path,
                                                               platform::Bytes{9, 9});
    EXPECT_EQ(saves, (std::vector<std::string>{"item " + path + " 2"}));
    // Item and path are unchanged, so a page that kept its old image would still read about 200.
    // The limit of 60 lies well between the old 200 and the new 20, so JPEG rounding cannot decide
    // the result.
    ASSERT_TRUE(waitFor([&] {
        return page(0) && page(0)->fullScreenImageLoaded() && page(0)->presentImage() &&
               page(0)->presentImage()->pixelAt(10, 10)[0] < 60;
    }));
}

TEST_F(PresentScreenTest, MarkupOfAMissingFileOnlyLogs) {
    KSSetupApplicationErrorLog("log/errors.log");
    const std::string path = writePhoto("gone.jpg", PhotoFacts{});
    makeScreen({KSMediaItem::initWithFilePath(path)}, 0);
    screen->setDidSaveMarkupBlock([](auto&, auto&, auto&) {});
    push();
    // The file is removed only after the push, because the markup button has to be there for the
    // tap.
    std::filesystem::remove(path);
    tapTool(TRMediaPresentViewController::kMarkupToolViewID);
    driver->advance(1);
    // No editor opens: the photo screen is still on top after the time a push would take.
    EXPECT_EQ(nav->topViewController(), screen);
    auto log = KSApplicationErrorLogContent();
    ASSERT_TRUE(log);
    // The message is matched letter by letter, so this text and the one the screen logs have to
    // change together.
    EXPECT_NE(std::string(log->begin(), log->end()).find("Mark up imgae file not exist at " + path),
              std::string::npos);
    KSSetupApplicationErrorLog(std::nullopt);
}

TEST_F(PresentScreenTest, AnExtensionlessFileIsSharedUnderItsKindAndSuggestedExtension) {
    const std::string jpeg = writePhoto("raw.jpg", PhotoFacts{});
    // The photo keeps its content but loses its extension, so the kind can come only from the
    // suggested name given with the item.
    const std::string bare = tervio::test::testHome() + "/survey01";
    std::filesystem::rename(jpeg, bare);
    auto item = KSMediaItem::initWithFilePathSuggestedExtName(bare, std::string("jpg"));
    auto file = TRMediaPresentViewController::fileItemForMedia(item);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->preferPathExtension(), std::optional<std::string>("jpg"));
    // The path is available after this call, which puts the file in place under the name it is
    // shared by.
    file->prepareFile();
    ASSERT_TRUE(file->filePath());
    // The name is built from the prefix for images, the bare file name and the suggested
    // extension: IMG_ + survey01 + .jpg.
    EXPECT_EQ(std::filesystem::path(*file->filePath()).filename(), "IMG_survey01.jpg");
    // A hard link: the same file, not a copy.
    struct stat a {
    }, b{};
    ASSERT_EQ(stat(bare.c_str(), &a), 0);
    ASSERT_EQ(stat(file->filePath()->c_str(), &b), 0);
    // Hard links to one file share its inode number, while a copy would get its own.
    EXPECT_EQ(a.st_ino, b.st_ino);
    file->clearFile();

    // Mailed, it is attached under the same name.
    TRSettingsDAO::sharedDAO().setMailShareAddresses(std::vector<std::string>{"crew@example.org"});
    auto composer = TRMediaPresentViewController::mailItemForMedia(item, nullptr)->mailComposeVC();
    ASSERT_EQ(composer->attachments().size(), 1u);
    EXPECT_EQ(composer->attachments()[0].fileName, "IMG_survey01.jpg");
    EXPECT_EQ(composer->attachments()[0].mimeType, "image/jpeg");
    EXPECT_EQ(composer->toRecipients(), std::vector<std::string>{"crew@example.org"});
    EXPECT_EQ(composer->subject(), presentTestText("Activity_Mail_Send_Image_Title"));
    EXPECT_TRUE(composer->isBodyHTML());
}

TEST_F(PresentScreenTest, ABigVideoMailsWithoutAttachmentAndAnAlbumPhotoIsExported) {
    const std::string video = tervio::test::testHome() + "/clip.mov";
    auto made = tervio::test::runCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 " +
        tervio::test::shellQuoted(video));
    ASSERT_EQ(made.status, 0) << made.output;
    // Stretches the short clip to 25 * 1024 * 1024 = 26214400 bytes, which takes it past the 20
    // named in the message without encoding a long film.
    std::filesystem::resize_file(video, 25 * 1024 * 1024);
    auto clip = KSMediaItem::initWithFilePath(video);
    auto composer = TRMediaPresentViewController::mailItemForMedia(clip, nullptr)->mailComposeVC();
    EXPECT_TRUE(composer->attachments().empty());
    // The message replaces the attachment and names the limit. The search for 20 that follows
    // makes sure the number was really put into the text.
    EXPECT_EQ(composer->messageBody(),
              KSFormat(KSLibraryLocalizedString("Activity_Mail_Attachment_TooBig_Format"), 20));
    EXPECT_NE(composer->messageBody().find("20"), std::string::npos);
    EXPECT_EQ(composer->subject(), presentTestText("Activity_Mail_Send_Video_Title"));

    // An album photo is exported as IMG_<time>.<extension>, the original bytes.
    auto photo = albumPhoto("lake.jpg", platform::photos::Coordinate{46, 7});
    auto file = TRMediaPresentViewController::fileItemForMedia(photo);
    ASSERT_NE(file, nullptr);
    file->prepareFile();
    ASSERT_TRUE(file->filePath());
    const std::string name = std::filesystem::path(*file->filePath()).filename().string();
    // The length fixes the time part: 23 characters less 4 for IMG_ and 4 for .jpg leave 15.
    EXPECT_TRUE(name.starts_with("IMG_") && name.ends_with(".jpg") && name.size() == 23) << name;
    // Compared byte for byte with the file the album photo was made from, so the export may not
    // encode the picture again.
    EXPECT_EQ(tervio::test::readFile(*file->filePath()),
              tervio::test::readFile(tervio::test::testHome() + "/album-lake.jpg"));
    file->clearFile();
}

TEST_F(PresentScreenTest, ShareOpensTheSheetWithTheMediaActivities) {
    makeScreen(presentTestPhotos(1), 0);
    push();
    // On a phone the sheet lies over the window.
    auto shownSheet = [&]() -> KSActivitySheetViewController* {
        for (const auto& view : window->subviews())
            if (auto* sheet = dynamic_cast<KSActivitySheetViewController*>(view->viewController()))
                return sheet;
        return nullptr;
    };
    tapTool(TRMediaPresentViewController::kShareToolViewID);
    ASSERT_TRUE(waitFor([&] { return shownSheet() != nullptr; }));
    auto* sheet = shownSheet();
    driver->advance(0.5);
    // Collecting the items may cover the screen for a while; once the sheet is shown, that cover
    // must be gone.
    EXPECT_FALSE(screen->isShowingBusyScreen());
    std::vector<std::string> types;
    for (const auto& a : sheet->shownActivities())
        types.push_back(a->activityType());
    EXPECT_NE(std::find(types.begin(), types.end(), KSActivityTypeExportToDocumentDir),
              types.end());
    // The items: the photo, its screen image, its file and the mail.
    const auto& items = sheet->activityItems();
    EXPECT_TRUE(KSActivityFirstItemOf<KSMediaItem>(items));
    EXPECT_TRUE(KSActivityFirstItemOf<KSImage>(items));
    EXPECT_TRUE(KSActivityFirstItemOf<KSActivityFileItem>(items));
    EXPECT_TRUE(KSActivityFirstItemOf<KSActivityMailItem>(items));
    // Closes the sheet and gives it time to leave, so it does not outlive the test's screen.
    sheet->cancelSheet();
    driver->advance(1);
}

TEST_F(PresentScreenTest, TheRenderedScreenShowsThePanelOverThePhotoAndTheBars) {
    makeScreen(presentTestPhotos(2), 0);
    push();
    // Both the image and the caption are drawn from what has been loaded, so rendering earlier
    // would catch an unfinished page.
    ASSERT_TRUE(waitFor([&] {
        return page(0) && page(0)->fullScreenImageLoaded() &&
               !page(0)->timestampLabel()->text().empty();
    }));
    auto bitmap = driver->render();
    ASSERT_TRUE(bitmap);
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    // Positions are given in points of a window 390 wide, while the bitmap counts pixels. If the
    // bitmap is 780 wide the scale is 2, and the point (195, 422) is read at column 390 and row
    // 844.
    const double scale = double(bitmap->width()) / 390;
    auto pixel = [&](double x, double y) {
        return &rgba[(size_t(y * scale) * bitmap->width() + size_t(x * scale)) * 4];
    };
    // The panel: light, below the header, inside the window.
    const platform::Rect panel =
        screen->infoPanel()->convertRectToView(screen->infoPanel()->bounds(), nullptr);
    EXPECT_GE(panel.y, screen->headerView()->frame().y + screen->headerView()->frame().height);
    EXPECT_LE(panel.width, TRMediaInfoPanel::kMaximumWidth + 20);
    // Only 4 points in from the panel's left edge, which is left of where its labels begin, so the
    // sample hits the background and not a letter.
    const uint8_t* face = pixel(panel.x + 4, panel.y + panel.height / 2);
    EXPECT_GT(face[0], 150);
    EXPECT_GT(face[2], 150);
    // The photo (first page: red 0) in the middle of the page.
    const uint8_t* photo = pixel(195, 422);
    // Green and blue are the same on each test photo; the margin of 14 allows for JPEG and
    // scaling.
    EXPECT_NEAR(photo[1], 90, 14);
    EXPECT_NEAR(photo[2], 40, 14);
    // The captions sit 20 points above the page's bottom.
    const platform::Rect caption = page(0)->timestampLabel()->frame();
    EXPECT_EQ(caption.y + caption.height, screen->contentScrollView()->bounds().height - 20);
    EXPECT_EQ(caption.width, TRMediaPresentView::kNarrowLabelWidth);
    // Writing the picture to a file goes through a call of its own, so its success is checked as
    // well.
    EXPECT_TRUE(driver->renderPNG(tervio::test::testHome() + "/present.png", nullptr));
}

TEST_F(PresentScreenTest, AVideoSharesItsFileAndURLAndShowsNoPanel) {
    const std::string made = tervio::test::testHome() + "/made.mov";
    auto result = tervio::test::runCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mpeg4 " +
        tervio::test::shellQuoted(made));
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string bare = tervio::test::testHome() + "/take7";
    // As with the photo, the extension is taken away so that only the suggested one can tell the
    // kind.
    std::filesystem::rename(made, bare);
    auto clip = KSMediaItem::initWithFilePathSuggestedExtName(bare, std::string("mov"));
    ASSERT_TRUE(clip->isVideo());

    auto file = TRMediaPresentViewController::fileItemForMedia(clip);
    file->prepareFile();
    ASSERT_TRUE(file->filePath());
    // Videos get a prefix of their own: VIDEO_ + take7 + .mov.
    EXPECT_EQ(std::filesystem::path(*file->filePath()).filename(), "VIDEO_take7.mov");
    file->clearFile();
    auto composer = TRMediaPresentViewController::mailItemForMedia(clip, nullptr)->mailComposeVC();
    ASSERT_EQ(composer->attachments().size(), 1u);
    EXPECT_EQ(composer->attachments()[0].fileName, "VIDEO_take7.mov");
    EXPECT_EQ(composer->attachments()[0].mimeType, "video/quicktime");
    // This clip is small enough to attach, so the notice about a file that is too big must not
    // appear.
    EXPECT_EQ(composer->messageBody(), "");

    makeScreen({clip}, 0);
    push();
    driver->advance(0.5);
    EXPECT_TRUE(screen->infoPanel()->isEmpty());
    EXPECT_EQ(screen->infoPanel()->alpha(), 0);
    tapTool(TRMediaPresentViewController::kShareToolViewID);
    KSActivitySheetViewController* sheet = nullptr;
    // The condition stores the pointer it finds, so the sheet can be used after the wait.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& view : window->subviews())
            if ((sheet = dynamic_cast<KSActivitySheetViewController*>(view->viewController())))
                return true;
        return false;
    }));
    const auto& items = sheet->activityItems();
    // Photos share a screen image as well; a video has none to offer, and its address takes that
    // place.
    EXPECT_FALSE(KSActivityFirstItemOf<KSImage>(items));
    bool url = false;
    // The comparison runs for each address in the list, so with several the last one would decide.
    for (const auto& item : items)
        if (const auto* u = std::get_if<KSActivityURL>(&item))
            url = u->url == *clip->fileURL();
    EXPECT_TRUE(url);
    EXPECT_TRUE(KSActivityFirstItemOf<KSActivityFileItem>(items));
    EXPECT_TRUE(KSActivityFirstItemOf<KSActivityMailItem>(items));
    sheet->cancelSheet();
    driver->advance(1);
}

TEST_F(PresentScreenTest, AlbumBrowsingOpensThePresentationScreenOnTheChosenItem) {
    TRMediaPresentViewController::bindAsPickingPresentationScreen();
    auto items =
        std::vector{albumPhoto("one.jpg", std::nullopt), albumPhoto("two.jpg", std::nullopt)};
    // Calls the bound maker directly with two items and index 1, as the browsing grid does when a
    // cell is tapped.
    auto made = TRMediaPickingPresentationScreenMakerBound()(items, 1);
    // Cleared before the checks, so that a failed ASSERT cannot leave the maker bound for later
    // tests.
    TRMediaPickingSetPresentationScreenMaker(nullptr);
    auto presented = std::dynamic_pointer_cast<TRMediaPresentViewController>(made);
    ASSERT_NE(presented, nullptr);
    EXPECT_EQ(presented->mediaItems(), items);
    EXPECT_EQ(presented->currentMediaItem(), items[1]);
}

TEST_F(PresentScreenTest, APageDropsTheCaptionsOfAnItemItNoLongerShows) {
    PhotoFacts older = present_test::ownCameraFacts();
    // The year is what tells the two captions apart: "19" may come only from this date and "24"
    // only from the other one.
    older.dateTime = "2019:02:03 08:09:10";
    auto first = KSMediaItem::initWithFilePath(writePhoto("older.jpg", older));
    auto second =
        KSMediaItem::initWithFilePath(writePhoto("newer.jpg", present_test::ownCameraFacts()));
    auto scroller = std::make_shared<platform::View>(platform::Rect{0, 0, 390, 844});
    window->addSubview(scroller);
    // The page is used without the screen. Adding it to a parent is enough to bring its captions
    // along.
    auto page = std::make_shared<TRMediaPresentView>(platform::Rect{0, 0, 390, 844}, nullptr,
                                                     KSMediaPresentStylePage);
    scroller->addSubview(page);
    EXPECT_EQ(page->timestampLabel()->superview(), scroller.get());
    // Both captions are 20 high and end 20 above the bottom: 844 - 20 - 20 = 804. The left one
    // starts at 20, the right one at 390 - 20 - 140 = 230.
    EXPECT_EQ(page->photoInfoLabel()->frame(), (platform::Rect{20, 804, 140, 20}));
    EXPECT_EQ(page->timestampLabel()->frame(), (platform::Rect{230, 804, 140, 20}));
    page->setMedia(first);
    // The second item follows at once, while the first may still be loading. A late answer for the
    // first must not write its date.
    page->setMedia(second);
    ASSERT_TRUE(waitFor([&] { return !page->timestampLabel()->text().empty(); }));
    // Lets outstanding work finish before the check, so that a late caption would have had its
    // chance to appear.
    drain();
    EXPECT_EQ(page->timestampLabel()->text().find("19"), std::string::npos)
        << page->timestampLabel()->text();
    EXPECT_NE(page->timestampLabel()->text().find("24"), std::string::npos);
    page->removeFromSuperview();
    // The caption is not inside the page, so it would stay behind on the scroll view if the page
    // did not take it away.
    EXPECT_EQ(page->timestampLabel()->superview(), nullptr);
    scroller->removeFromSuperview();
}

TEST_F(PresentScreenTest, AStoredPhotoIsDeletableAndItsMarkupGoesToTheStore) {
    TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    auto dao = TRUserDataDAO::sharedDAO();
    // The photo needs an item to belong to, so a bare row with id 4242 is written straight into
    // the table.
    ASSERT_TRUE(dao->sqliteDB()->executeUpdate(
        "INSERT INTO t_item (id, parent_id, type, update_date) VALUES (4242, 1, 2, 0)"));
    const std::string source = writePhoto("stored.jpg", present_test::ownCameraFacts());
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
        // The false keeps the source file in place; there is no progress block and nothing to stop
        // the copy early.
        return d.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(4242, source, false,
                                                                                {}, nullptr, e);
    })) << error.description();
    auto media = dao->mediaOfItemID(4242);
    ASSERT_TRUE(media);
    ASSERT_NE(media->dataID(), 0u);
    // Kept now, because the row in t_image is looked up by this id at the end.
    const uint64_t imageID = media->dataID();

    makeScreen({media}, 0);
    screen->setDeleteButtonEnable(true);
    screen->setLocatingButtonEnable(true);
    // Each save goes to the store under the item's data id. The block has an error of its own, so
    // it does not write to the one used while setting up.
    screen->setDidSaveMarkupBlock([&](const std::shared_ptr<KSMediaItem>& item, const std::string&,
                                      const std::optional<platform::Bytes>& data) {
        KSError e;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&e, [&](TRUserDataDAO& d, KSError* inner) {
            return d.updateUserImageOfIDWithMarkupData(item->dataID(), data, inner);
        })) << e.description();
    });
    // Reads the store each time it is asked, so a later call sees what the save block has written
    // in between.
    screen->setExistingMarkupLoadBlock([&](const std::shared_ptr<KSMediaItem>& item) {
        return dao->markupDataForImageOfID(item->dataID(), nullptr);
    });
    push();
    // Stored: delete; the store gives no position: no locate; a file: markup.
    EXPECT_EQ(footerIDs(), (std::vector<int64_t>{70, 20, 85, 62}));
    // The stored copy carries the photo's metadata into the panel.
    EXPECT_EQ(screen->infoPanel()->descriptionLabel()->text(), "North gate");

    tapTool(TRMediaPresentViewController::kMarkupToolViewID);
    driver->advance(1);
    auto editor = std::dynamic_pointer_cast<TRMarkUpViewController>(nav->topViewController());
    ASSERT_NE(editor, nullptr);
    // Nothing has been saved yet, and that must come back as no value rather than as empty bytes.
    EXPECT_EQ(screen->existingEncodedMarkupDataForVC(*editor), std::nullopt);
    const std::string path = KSURL::path(*media->fileURL());
    screen->markupVCDidSavedMarkupOnImageAtPathWithEncodedData(*editor, path,
                                                               platform::Bytes{1, 0, 7});
    // Goes through both blocks: the save wrote the bytes to the store and this call read them
    // back.
    EXPECT_EQ(screen->existingEncodedMarkupDataForVC(*editor), (platform::Bytes{1, 0, 7}));
    // Reads the column through Python's own sqlite3 module, so the result does not depend on the
    // store's code. The bytes 1, 0, 7 give 010007; the zero in the middle shows that the value is
    // not cut at its first zero byte. print adds the line end.
    EXPECT_EQ(tervio::test::runPythonInSharedSession(
                  KSFormat("import sqlite3, sys\nprint(sqlite3.connect(sys.stdin.read()).execute("
                           "'SELECT hex(markup) FROM t_image WHERE id = %llu').fetchone()[0])",
                           (unsigned long long)imageID),
                  TRUserDataDAO::databaseFilePath()),
              "010007\n");
    nav->popViewControllerAnimated(false);
    driver->settle();
    // The screen's load block refers to dao, so the screen goes first, then this reference, and
    // the shared store is taken down last.
    screen.reset();
    dao.reset();
    TRUserDataDAO::destorySharedDAO();
}
