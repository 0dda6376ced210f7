/*
 * Checks what the share sheet is given and what it does with it: how text providers shorten texts,
 * how long made files live, and how the sheet filters, shows and runs activities. The sheet tests
 * present it on the recording screen, let the driver settle, choose or cancel, and compare a log
 * written by the activities and the completion. The order of that log matters, since an activity's
 * work may start only after the sheet has closed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "media/share/KSActivitySheet.h"
#include "media/share/KSGenericActivities.h"
#include "media/share/ShareTestSupport.h"
#include "support/TestHome.h"

using share_test::ShareScreenTest;

namespace {

// An activity whose test and work the test sees: it answers YES when the
// items hold a text, and notes when its perform block and its work run.
std::shared_ptr<KSActivity> textActivity(const std::string& type, std::vector<std::string>* log) {
    // The log is held as a plain pointer, so it has to outlive the activity and whatever work is
    // still waiting. The tests therefore declare it first.
    return KSActivity::activityWithTypeTitleIconOnCanPerformOnPerform(
        type, "Activity " + type, nullptr,
        [](const KSActivityItems& items) {
            for (const auto& item : items)
                if (std::holds_alternative<std::string>(item))
                    return true;
            return false;
        },
        [log, type](const KSActivityItems& items) {
            // The text is taken from the first item, although the test above accepts one at any
            // position. Items passed to these activities must start with a text, or std::get
            // throws.
            log->push_back("perform " + type + " " + std::get<std::string>(items.at(0)));
        });
}

// A null target view converts to window coordinates, which is what the driver's tap takes. A row
// at (10, 20) of 100 by 40 gives (60, 40).
platform::Point middleInWindow(const platform::View& view) {
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    return {r.x + r.width / 2, r.y + r.height / 2};
}

} // namespace

TEST(ShareTextProvider, LongTextsAreCutOnlyForTheShortMessageServices) {
    // 141 is the first length over the limit of 140. A cut keeps 137 characters and adds three
    // dots, which makes 140 again.
    const std::string text141(141, 'x');
    const std::string text140(140, 'y');
    // Each umlaut takes two bytes, so this is 139 + 2 = 141 characters in 139 + 4 = 143 bytes.
    // Whole characters are dropped at the end, so none is split.
    const std::string umlauts141 = std::string(139, 'a') + "\xC3\xA4\xC3\xB6";
    struct Case {
        std::string text;
        std::string type;
        std::string expected;
    } cases[] = {
        {text141, KSActivityTypePostToTwitter, std::string(137, 'x') + "..."},
        {text141, KSActivityTypePostToWeibo, std::string(137, 'x') + "..."},
        {text141, KSActivityTypeMail, text141},
        {text140, KSActivityTypePostToTwitter, text140},
        // Characters, not bytes: 141 characters of 143 bytes are cut.
        {umlauts141, KSActivityTypePostToTwitter, std::string(137, 'a') + "..."},
    };
    for (const auto& c : cases) {
        auto provider = KSTextActivityItemProvider::providerWithText(c.text);
        EXPECT_EQ(provider->itemForActivityType(c.type), c.expected) << c.type;
    }
    // A block provider answers by type, under the same limit.
    auto block = KSTextActivityItemProvider::providerWithProviderBlock(
        [&](const std::string& type) { return type == KSActivityTypeMail ? "mail" : text141; });
    // There is no activity type to ask the block about yet, so the placeholder stays empty.
    EXPECT_EQ(block->placeholderText(), "");
    EXPECT_EQ(block->itemForActivityType(KSActivityTypeMail), "mail");
    EXPECT_EQ(block->itemForActivityType(KSActivityTypePostToTwitter).size(), 140u);
}

TEST(ShareFileItem, AMadeFileLivesInItsOwnFolderUntilCleared) {
    std::string seenFolder;
    auto item = KSActivityFileItem::itemWithCreateBlock(
        [&](const std::optional<std::string>& description, const std::string& folder,
            const KSProgressBlock&) -> std::optional<std::string> {
            // The folder is chosen by the item and handed to the block. It is noted here so the
            // test can check its removal after the path is gone.
            seenFolder = folder;
            std::string path = folder + "/" + description.value_or("none") + ".gpx";
            tervio::test::writeFileMakingFolders(path, "<gpx/>");
            return path;
        });
    item->setFileDescription(std::string("Track"));
    // Setting up the item makes nothing; the block runs in prepareFile.
    EXPECT_FALSE(item->filePath());
    item->prepareFile();
    ASSERT_TRUE(item->filePath());
    EXPECT_NE(seenFolder.find("/com.kesora.activity.file/"), std::string::npos);
    EXPECT_EQ(tervio::test::readFile(*item->filePath()), "<gpx/>");
    item->clearFile();
    // The whole folder goes, not just the file that the block reported.
    EXPECT_FALSE(std::filesystem::exists(seenFolder));

    // A given file is never removed; a made one goes with its item.
    const std::string given =
        tervio::test::writeFileMakingFolders(tervio::test::testHome() + "/given.txt", "kept");
    KSActivityFileItem::itemWithPath(given)->clearFile();
    EXPECT_TRUE(std::filesystem::exists(given));
    // A cleared item can be prepared again. The block then overwrites seenFolder, so the new value
    // is copied before the item is dropped.
    item->prepareFile();
    const std::string again = seenFolder;
    // This is the last reference, so the item is destroyed here and must take its folder along
    // without clearFile being called.
    item.reset();
    EXPECT_FALSE(std::filesystem::exists(again));
}

TEST_F(ShareScreenTest, TheSheetListsWhatCanPerformAndRunsTheChoiceAfterClosing) {
    show();
    std::vector<std::string> log;
    auto a = textActivity("test.a", &log);
    auto b = textActivity("test.b", &log);
    auto never = KSActivity::activityWithTypeTitleIconOnCanPerformOnPerform(
        "test.never", "Never", nullptr, [](const KSActivityItems&) { return false; }, nullptr);
    auto excluded = textActivity("test.excluded", &log);
    auto sheet = KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            screen, screen->view(), {std::string("hello")}, {a, never, b, excluded},
            {"test.excluded"},
            [&](const std::optional<std::string>& type, bool completed, const KSActivityItems&,
                const std::optional<KSError>& error) {
                log.push_back("completion " + type.value_or("nil") + (completed ? " YES" : " NO") +
                              (error ? " error" : ""));
            });
    ASSERT_TRUE(sheet);
    driver->settle();
    // Two of the four are left out for different reasons: one refuses the items, the other would
    // accept them but its type is excluded.
    ASSERT_EQ(sheet->shownActivities().size(), 2u);
    EXPECT_EQ(sheet->shownActivities()[0]->activityType(), "test.a");
    EXPECT_EQ(sheet->shownActivities()[1]->activityType(), "test.b");
    EXPECT_TRUE(sheet->isOverlay());
    EXPECT_EQ(a->delegate(), screen);
    // The delegate is set even on an activity that gets no row.
    EXPECT_EQ(excluded->delegate(), screen);
    // viewIfLoaded does not load the view, so asking for it cannot bring about the state being
    // checked.
    ASSERT_TRUE(sheet->viewIfLoaded()->window());

    // A touch on the second row: marked, the sheet gone, then the completion
    // and only then the activity's work.
    driver->tap(middleInWindow(*sheet->rowButtonOfType("test.b")));
    driver->settle();
    EXPECT_TRUE(b->selected());
    EXPECT_FALSE(a->selected());
    EXPECT_TRUE(sheet->isClosed());
    EXPECT_FALSE(sheet->viewIfLoaded()->window());
    // Comparing the whole log proves the order, and also that neither entry occurs twice and that
    // the first activity did no work.
    EXPECT_EQ(log, (std::vector<std::string>{"completion test.b YES", "perform test.b hello"}));
}

TEST_F(ShareScreenTest, CancellingTheSheetRunsNothing) {
    show();
    std::vector<std::string> log;
    auto a = textActivity("test.a", &log);
    auto sheet = KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            screen, nullptr, {std::string("hello")}, {a}, {},
            [&](const std::optional<std::string>& type, bool completed, const KSActivityItems&,
                const std::optional<KSError>&) {
                log.push_back("completion " + type.value_or("nil") + (completed ? " YES" : " NO"));
            });
    ASSERT_TRUE(sheet);
    driver->settle();
    driver->tap(middleInWindow(*sheet->cancelButton()));
    driver->settle();
    EXPECT_FALSE(a->selected());
    // On cancelling, the completion still runs once, with no type and NO, and no "perform" entry
    // follows.
    EXPECT_EQ(log, (std::vector<std::string>{"completion nil NO"}));
}

TEST_F(ShareScreenTest, OnATabletTheSheetIsAPopoverAtTheTargetView) {
    show(true);
    // The target sits well away from the origin, so a popover anchored to the wrong place would
    // show in the rectangle below.
    auto target = std::make_shared<platform::View>(platform::Rect{600, 40, 44, 30});
    screen->view()->addSubview(target);
    driver->settle();
    std::vector<std::string> log;
    auto a = textActivity("test.a", &log);
    bool completed = false;
    auto sheet = KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            screen, target, {std::string("hi")}, {a}, {},
            [&](const std::optional<std::string>&, bool done, const KSActivityItems&,
                const std::optional<KSError>&) { completed = done; });
    ASSERT_TRUE(sheet);
    driver->advance(1);
    EXPECT_FALSE(sheet->isOverlay());
    EXPECT_EQ(sheet->modalPresentationStyle(), platform::ModalPresentationStyle::Popover);
    auto* popover = sheet->popoverPresentationController();
    ASSERT_TRUE(popover);
    // The popover is anchored to the screen's view and not to the target, which is why the
    // target's bounds are converted into that view's coordinates before comparing.
    EXPECT_EQ(popover->sourceView(), screen->view().get());
    const platform::Rect expected =
        target->convertRectToView(target->bounds(), screen->view().get());
    EXPECT_EQ(popover->sourceRect().x, expected.x);
    EXPECT_EQ(popover->sourceRect().width, 44);
    EXPECT_EQ(popover->permittedArrowDirections(), platform::PopoverArrowDirectionAny);
    EXPECT_EQ(screen->presentedViewController(), sheet);

    EXPECT_TRUE(sheet->chooseActivityOfType("test.a"));
    // The work waits for the popover to be gone.
    EXPECT_TRUE(log.empty());
    driver->advance(1);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(log, (std::vector<std::string>{"perform test.a hi"}));
}

TEST_F(ShareScreenTest, TheSheetPicture) {
    show();
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    auto sheet = KSActivityManager::
        presentedByViewControllerPopTargetViewWithActivityItemsApplicationActivitiesExcludedActivityTypesOnCompletion(
            screen, nullptr,
            {std::string("A text"),
             KSActivityFileItem::itemWithPath(tervio::test::writeFileMakingFolders(
                 tervio::test::testHome() + "/a.gpx", "<gpx/>"))},
            {KSSaveToCameraRollActivity::activity(), KSExportToDocumentDirActivity::activity(),
             KSCreateQRCodeActivity::activity(), KSMailActivity::activity()},
            {}, nullptr);
    // Mail is switched off again before the rows are counted, so the count of three relies on the
    // sheet having fixed its list while it was being presented.
    platform::MailComposeViewController::setCanSendMailForTesting(false);
    ASSERT_TRUE(sheet);
    driver->settle();
    // Nothing to save into the album: three rows.
    EXPECT_EQ(sheet->shownActivities().size(), 3u);
    const std::string png = tervio::test::testHome() + "/share-sheet.png";
    KSError error;
    ASSERT_TRUE(driver->renderPNG(png, &error)) << error.description();
    auto bitmap = driver->render();
    // Four bytes per pixel, row after row, so pixel (x, y) starts at (y * width + x) * 4. The
    // pointers handed out below stay valid because the vector is not resized.
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    auto pixelAt = [&](uint32_t x, uint32_t y) {
        return &rgba[(size_t(y) * bitmap->width() + x) * 4];
    };
    // The dimmed screen above the panel, the white rows and the icons.
    const uint8_t* dim = pixelAt(20, 40);
    EXPECT_LT(dim[0], 200);
    const platform::Rect row =
        sheet->rowButtonOfType(KSActivityTypeMail)
            ->convertRectToView(sheet->rowButtonOfType(KSActivityTypeMail)->bounds(), nullptr);
    // Points become pixels by the window's scale of 2. The spot lies 20 points from the right edge
    // and 4 below the top: a row at (10, 400), 300 wide, is read at pixel (580, 808).
    const uint8_t* rowPixel =
        pixelAt(uint32_t((row.x + row.width - 20) * 2), uint32_t((row.y + 4) * 2));
    EXPECT_GT(rowPixel[0], 240);
    // Closes the sheet before the fixture takes the screen down.
    sheet->cancelSheet();
}
