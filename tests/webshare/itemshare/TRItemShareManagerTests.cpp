/*
 * Checks which activities a share sheet offers for given items, what data it hands them, and what
 * each activity does once chosen. A test makes placemarks, lets TRItemShareManager build the sheet
 * or just its contents, picks an activity by its type, and answers the export option screen
 * through the fixture's answerExport. Results are read from the recording screen's events, the
 * mail composer, the photo folder or the files on disk. Because the expected texts come from the
 * same localized tables as the program's, answerExport has to be set before an activity is chosen
 * and requests cleared before each round that counts them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>

#include "foundation/log/KSFileLog.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/text/KSStringBuilding.h"
#include "foundation/text/KSURLExtension.h"
#include "io/trz/TRTRZFileDAO.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "media/panels/TRImagePanelController.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItemShareTexts.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/ScopedTimeZone.h"
#include "support/Screenshots.h"
#include "ui/Application.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/alert/KSPopAlertView.h"
#include "webshare/itemshare/ItemShareTestSupport.h"
#include "webshare/itemshare/TRActivityItemDictionary.h"
#include "webshare/itemshare/TRItemActivities.h"
#include "webshare/wireless/TRSendWithWirelessActivity.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

// Looks the text up in the main bundle, so expectations follow whatever language the tests run in.
std::string itemShareText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Keeps the sheet's order, so comparing the result checks the sequence of the rows as well as
// their choice.
std::vector<std::string> shownTypes(const KSActivitySheetViewController& sheet) {
    std::vector<std::string> types;
    for (const auto& activity : sheet.shownActivities())
        types.push_back(activity->activityType());
    return types;
}

// Chooses the shown activity of the type as a tap would; its work starts
// once the sheet has closed.
template <typename T>
std::shared_ptr<T> chooseInSheet(KSActivitySheetViewController& sheet, const std::string& type) {
    // The object is fetched before the choice closes the sheet, because callers inspect it
    // afterwards. It stays null when no shown activity has the type or when the activity is not a
    // T, and nothing is chosen then.
    std::shared_ptr<T> chosen;
    for (const auto& activity : sheet.shownActivities())
        if (activity->activityType() == type)
            chosen = std::dynamic_pointer_cast<T>(activity);
    EXPECT_TRUE(chosen) << type;
    if (chosen)
        EXPECT_TRUE(sheet.chooseActivityOfType(type));
    return chosen;
}

// Takes the month as 1 to 12 and the full year, while std::tm counts months from 0 and years from
// 1900. The result depends on the process's time zone, so set the zone before calling.
double localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value leaves it to mktime to find out whether daylight saving time applies at
    // that moment.
    local.tm_isdst = -1;
    return double(std::mktime(&local));
}

TEST_F(ItemShareTest, OnlyStoredItemsCarryThePackageAndItsActivities) {
    // Without a container the cloud activity would be missing from the expected list.
    cloudContainer();
    // Mail and the album are in neither list, since this test does not enable mail and the
    // placemark has no photo.
    const std::vector<std::string> withPackage{
        KSActivityTypeExportToDocumentDir, TRSendWithWirelessActivity::kActivityType,
        KSActivityTypeSendToiCloud, KSActivityTypeOpenInOtherApps, KSActivityTypeCreateQRCode};
    const std::vector<std::string> withoutPackage{KSActivityTypeOpenInOtherApps,
                                                  KSActivityTypeCreateQRCode};
    struct Case {
        const char* what;
        bool stored;
        TRAnnotationType kind;
        std::vector<std::string> offered;
    } cases[] = {
        {"one stored placemark", true, TRAnnotationTypeUserPlacemark, withPackage},
        {"one unsaved search result", false, TRAnnotationTypeSearchResult, withoutPackage},
    };
    for (const auto& c : cases) {
        auto item = placemark("Camp", 48.85, 2.35, c.stored, std::nullopt, c.kind);
        auto sheet =
            TRItemShareManager::shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
                {item}, std::string("Trip"), screen, nullptr, nullptr);
        ASSERT_TRUE(sheet) << c.what;
        EXPECT_EQ(shownTypes(*sheet), c.offered) << c.what;
        // The package item has to be present exactly when the placemark is stored; the activities
        // left for the unsaved one are those that manage without it.
        auto file = KSActivityFirstItemOf<KSActivityFileItem>(sheet->activityItems());
        EXPECT_EQ(file != nullptr, c.stored) << c.what;
        if (file) {
            EXPECT_EQ(file->sessionID(), "com_kesora_tervio_transmititem");
            EXPECT_EQ(file->preferPathExtension(), "trz");
            EXPECT_EQ(file->fileDescription(), "Trip");
            EXPECT_TRUE(file->isSupportedProgress());
            EXPECT_FALSE(file->filePath()) << "made only when an activity asks";
        }
        // The items themselves come first, for the program's activities.
        ASSERT_FALSE(sheet->activityItems().empty());
        // Passes the first element alone, so the lookup fails if the dictionary moves to another
        // place in the list.
        auto dictionary = TRActivityItemDictionaryInItems({sheet->activityItems().front()});
        ASSERT_TRUE(dictionary);
        EXPECT_EQ(KSDictionary::items(*dictionary)->front(), item);
        EXPECT_EQ(KSDictionary::itemsDescription(*dictionary), "Trip");
        // Closes this round's sheet before the next one is presented on the same screen.
        sheet->cancelSheet();
    }
}

// With mail, the cloud and a photo every activity is offered, each row
// with its icon at its left.
TEST_F(ItemShareTest, TheSheetOfAStoredPhotoPlacemarkOffersEveryActivity) {
    cloudContainer();
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    auto item = placemark("Camp", 48.85, 2.35);
    // The red value 220 is what the centre pixel is checked for further down; the limit of 180
    // leaves room for losses from JPEG and scaling.
    attachMedium(item->itemID(), jpegFile("camp.jpg", 220));
    auto sheet = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
        item, screen, nullptr, nullptr);
    ASSERT_TRUE(sheet);
    driver->settle();
    EXPECT_EQ(shownTypes(*sheet),
              (std::vector<std::string>{
                  KSActivityTypeExportToDocumentDir, TRSendWithWirelessActivity::kActivityType,
                  KSActivityTypeSendToiCloud, KSActivityTypeOpenInOtherApps, KSActivityTypeMail,
                  KSActivityTypeCreateQRCode, KSActivityTypeSaveToCameraRoll}));
    // The photo's screen picture is among the items, for the mail.
    auto picture = KSActivityFirstItemOf<KSImage>(sheet->activityItems());
    ASSERT_TRUE(picture);
    EXPECT_GT(int(picture->pixelAt(picture->pixelWidth() / 2, picture->pixelHeight() / 2)[0]), 180);

    const std::string png = platform::paths::join(testHome(), "item-share-sheet.png");
    KSError error;
    ASSERT_TRUE(driver->renderPNG(png, &error)) << error.description();
    keepScreenshot(png, "item-share-sheet.png");
    auto bitmap = driver->render();
    // Four bytes per pixel, in the order red, green, blue, alpha.
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    for (const auto& activity : sheet->shownActivities())
        EXPECT_NE(activity->activityTitle().rfind("Activity_", 0), 0u) << "a text, not its key";
    for (const auto& type : shownTypes(*sheet)) {
        auto button = sheet->rowButtonOfType(type);
        ASSERT_TRUE(button);
        // A null target view gives window coordinates, which match the rendered bitmap apart from
        // its scale.
        const platform::Rect row = button->convertRectToView(button->bounds(), nullptr);
        // Some pixel of the icon's square (16 to 46 points in) is not white.
        bool inked = false;
        // Steps of half a point visit each pixel once at scale 2. Both loops stop at the first
        // coloured pixel.
        for (double x = row.x + 16; x < row.x + 46 && !inked; x += 0.5)
            for (double y = row.y + 11; y < row.y + 41 && !inked; y += 0.5) {
                // Points are doubled to pixels before the offset is formed. On a bitmap 640 pixels
                // wide, the point (20.5, 30) is column 41 of row 60, so its bytes start at (60 *
                // 640 + 41) * 4 = 153764.
                const uint8_t* p = &rgba[(size_t(y * 2) * bitmap->width() + size_t(x * 2)) * 4];
                // One channel below 200 is enough to count as ink, so coloured icons are found as
                // well as dark ones, while very light grey still passes for white.
                inked = p[0] < 200 || p[1] < 200 || p[2] < 200;
            }
        EXPECT_TRUE(inked) << type;
    }
    sheet->cancelSheet();
}

// Sharing one item leaves the message service available and adds a text that depends on the
// receiving activity; sharing several does neither. The expected values are derived from the
// manager's full list of 15 excluded types, so a change to that list has to be made here too.
TEST_F(ItemShareTest, TheMessageServiceAndTheTextDependOnTheItems) {
    auto camp = placemark("Camp", 48.85, 2.35);
    auto lake = placemark("Lake", 48.86, 2.36);
    auto one = TRItemShareManager::sheetContentsForItemsWithDescription({camp}, std::nullopt);
    ASSERT_TRUE(one);
    const auto& all = TRItemShareManager::excludedActivityTypes();
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front(), KSPlatformActivityTypeMessage);
    auto expected = all;
    // The message type stands first, so removing the front element leaves the 14 types that stay
    // excluded for a single item.
    expected.erase(expected.begin());
    EXPECT_EQ(one->excludedActivityTypes, expected);
    // The same items are resolved for two receivers. Entry 1 becomes the longer text with a trps
    // link for a message and the simple description for mail.
    auto message =
        KSActivityItemsResolvedForType(one->activityItems, KSPlatformActivityTypeMessage);
    auto other = KSActivityItemsResolvedForType(one->activityItems, KSActivityTypeMail);
    // Fatal, because entry 1 is read right after it.
    ASSERT_GE(message.size(), 2u);
    EXPECT_EQ(std::get<std::string>(message[1]), TRItemShareTexts::formatedSMSDescription(*camp));
    EXPECT_NE(std::get<std::string>(message[1]).find("trps://place?lat=48.85"), std::string::npos);
    EXPECT_EQ(std::get<std::string>(other[1]), TRItemShareTexts::formatedSimpleDescription(*camp));

    // Several items: no text, no picture, every service left out, and the
    // package; no description key when there is none.
    auto two = TRItemShareManager::sheetContentsForItemsWithDescription({camp, lake}, std::nullopt);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->excludedActivityTypes, all);
    // Exactly the dictionary at the front and the package; a text or picture would make the list
    // longer.
    ASSERT_EQ(two->activityItems.size(), 2u);
    EXPECT_TRUE(KSActivityFirstItemOf<KSActivityFileItem>(two->activityItems));
    const auto& dictionary = std::get<platform::Dictionary>(two->activityItems[0]);
    EXPECT_FALSE(dictionary.count(TRActivityItemDictionaryKeyDescription));
    // An empty list of items gives no contents at all, not contents without items.
    EXPECT_FALSE(TRItemShareManager::sheetContentsForItemsWithDescription({}, std::nullopt));
}

TEST_F(ItemShareTest, TheItemsDictionaryAnswersOnlyWhatItHolds) {
    // Must come before the malformed dictionaries are read, because the complaint they cause is
    // looked for in this log at the end of the test.
    KSSetupApplicationErrorLog(std::string("log/errors.log"));
    auto camp = placemark("Camp", 48.85, 2.35);
    auto untitled = placemark("", 48.85, 2.35);
    // One item is described by its title, an untitled one as "Export".
    auto one = TRItemShareManager::sheetContentsForItemsWithDescription({camp}, "Camp");
    auto sheet = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
        untitled, screen, nullptr, nullptr);
    ASSERT_TRUE(sheet);
    auto described = TRActivityItemDictionaryInItems(sheet->activityItems());
    ASSERT_TRUE(described);
    EXPECT_EQ(KSDictionary::itemsDescription(*described), itemShareText("Export"));
    sheet->cancelSheet();

    using platform::Value;
    // The two readers are judged separately. An empty array of items still counts as an answer,
    // and one foreign element spoils the whole array. A description has to be the sole element of
    // its array, so two of them give none while the items beside them can still be read.
    struct Case {
        const char* what;
        platform::Dictionary dictionary;
        bool items, description;
    } cases[] = {
        {"items and a description",
         {{TRActivityItemDictionaryKeyItems, Value(platform::Array{Value::object<TRItem>(camp)})},
          {TRActivityItemDictionaryKeyDescription, Value(platform::Array{Value("Trip")})}},
         true,
         true},
        {"an element that is no item",
         {{TRActivityItemDictionaryKeyItems,
           Value(platform::Array{Value::object<TRItem>(camp), Value("x")})}},
         false,
         false},
        {"no array of items", {{TRActivityItemDictionaryKeyItems, Value("Camp")}}, false, false},
        {"two descriptions",
         {{TRActivityItemDictionaryKeyItems, Value(platform::Array{})},
          {TRActivityItemDictionaryKeyDescription, Value(platform::Array{Value("a"), Value("b")})}},
         true,
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KSDictionary::items(c.dictionary).has_value(), c.items) << c.what;
        EXPECT_EQ(KSDictionary::itemsDescription(c.dictionary).has_value(), c.description)
            << c.what;
    }
    // Malformed entries are not just answered with nothing; they also leave a failed expectation
    // in the log.
    EXPECT_NE(readFile(*KSApplicationErrorLogFilePath()).find("Not meet expectation! ("),
              std::string::npos);
    // The program's activities find no items in a dictionary without them.
    EXPECT_FALSE(TRActivityItemDictionaryInItems({platform::Dictionary{{"other", Value(1)}}}));
    // This dictionary holds a valid placemark next to a string, yet the activity refuses it,
    // because the reader does not hand out part of an array.
    EXPECT_FALSE(
        TRCreateQRCodeActivity::activity()->canPerformWithActivityItems({cases[1].dictionary}));
    EXPECT_TRUE(
        TRCreateQRCodeActivity::activity()->canPerformWithActivityItems(one->activityItems));
}

TEST_F(ItemShareTest, TheQRCodeOfAPlacemarkCarriesItsFields) {
    // The coordinates are written with six decimals. In the subtitle the characters that separate
    // fields are replaced, so "a;b:c" becomes "a,b c". Without a subtitle there is no ADR field,
    // and of these three positions only 39.9, 116.4 gets a CTYPE field.
    struct Case {
        const char* title;
        std::optional<std::string> subtitle;
        double latitude, longitude;
        std::string text;
    } cases[] = {
        {"Camp", "a;b:c", 48.85, 2.35, "GEO:48.850000,2.350000;ADR:a,b c;LABEL:Camp;"},
        {"Gate", std::nullopt, 39.9, 116.4, "GEO:39.900000,116.400000;CTYPE:0;LABEL:Gate;"},
        {"Tower", std::nullopt, 48.85, 2.35, "GEO:48.850000,2.350000;LABEL:Tower;"},
    };
    for (const auto& c : cases) {
        auto item = placemark(c.title, c.latitude, c.longitude, true, c.subtitle);
        auto sheet = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
            item, screen, nullptr, nullptr);
        ASSERT_TRUE(sheet);
        // Choosing the activity is expected to leave both its code and the panel on the screen
        // ready, as they are read without waiting.
        auto qr = chooseInSheet<TRCreateQRCodeActivity>(*sheet, KSActivityTypeCreateQRCode);
        ASSERT_TRUE(qr);
        EXPECT_EQ(qr->qrCodeString(), c.text);
        // Read back by an independent decoder.
        EXPECT_EQ(KSQRCodeDecoder::syncDecodeImage(qr->image()), c.text) << c.title;
        // The panel is searched for among the screen's children, and the last match wins.
        std::shared_ptr<TRImagePanelController> panel;
        for (const auto& child : screen->childViewControllers())
            if (auto p = std::dynamic_pointer_cast<TRImagePanelController>(child))
                panel = p;
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->panelTitle(), c.title);
        EXPECT_EQ(panel->image(), qr->image());
        // The panel is taken away again, so that the next round cannot mistake it for its own.
        screen->hideChildViewControllerAnimatedCompletion(panel, false, nullptr);
        driver->settle();
    }
    // A panel asking for the code makes it but shows no panel over itself.
    auto asker = TRImagePanelController::panelWithTitleImageCancelBlock("Asker", nullptr, nullptr);
    auto fromPanel = TRCreateQRCodeActivity::activity();
    auto contents = TRItemShareManager::sheetContentsForItemsWithDescription(
        {placemark("Hut", 46.5, 8.0)}, std::nullopt);
    // With a panel as its delegate the activity has to make the picture and add no child to that
    // panel. It is prepared and run by hand here, in the order prepare then select, because no
    // sheet is involved.
    fromPanel->setDelegate(asker);
    fromPanel->prepareWithActivityItems(contents->activityItems);
    fromPanel->handleActivityDidSelect();
    EXPECT_TRUE(fromPanel->image());
    EXPECT_TRUE(asker->childViewControllers().empty());
    // Several items or none with a position: not offered.
    auto qr = TRCreateQRCodeActivity::activity();
    // Two valid positions are refused as well: one code carries one place.
    auto two = TRItemShareManager::sheetContentsForItemsWithDescription(
        {placemark("A", 1, 2), placemark("B", 3, 4)}, std::nullopt);
    EXPECT_FALSE(qr->canPerformWithActivityItems(two->activityItems));
    // Latitude 200 lies outside the range of -90 to 90, so this placemark has no usable position.
    // It is left unstored.
    auto nowhere = TRItemShareManager::sheetContentsForItemsWithDescription(
        {placemark("C", 200, 2, false)}, std::nullopt);
    EXPECT_FALSE(qr->canPerformWithActivityItems(nowhere->activityItems));
}

TEST_F(ItemShareTest, TheCurrentPositionMarkerIsNotMailed) {
    // Mail has to be possible here; otherwise the marker would be refused for lack of mail and the
    // first case would show nothing.
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    struct Case {
        const char* what;
        std::shared_ptr<TRItem> item;
        bool offered;
    } cases[] = {
        {"the current-position marker", std::make_shared<TRMapCurrentPositionAnnotation>(), false},
        {"a stored placemark", placemark("Camp", 48.85, 2.35), true},
        {"an unsaved search result",
         placemark("Cafe", 48.85, 2.35, false, std::nullopt, TRAnnotationTypeSearchResult), true},
    };
    for (const auto& c : cases) {
        auto contents = TRItemShareManager::sheetContentsForItemsWithDescription({c.item}, "x");
        ASSERT_TRUE(contents);
        // The items are resolved for the mail type first, so the activity judges the list made for
        // it and not the raw contents.
        EXPECT_EQ(TRMailActivity::activity()->canPerformWithActivityItems(
                      KSActivityItemsResolvedForType(contents->activityItems, KSActivityTypeMail)),
                  c.offered)
            << c.what;
    }
    // Without the items nothing is mailed by this activity.
    EXPECT_FALSE(TRMailActivity::activity()->canPerformWithActivityItems({std::string("text")}));
}

TEST_F(ItemShareTest, AMailAttachesThePackageUpTo20MiB) {
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    // The space and the angle brackets in the title show whether it is escaped for the HTML body,
    // where it must read Camp&nbsp;&lt;1&gt;.
    auto item = placemark("Camp <1>", 48.85, 2.35);
    // The notice is built with the limit in MiB, so the 20 here has to agree with the sizes in the
    // cases.
    const std::string tooBig =
        KSFormat(KSLibraryLocalizedString("Activity_Mail_Attachment_TooBig_Format"), 20);
    // 20 MiB is 20 * 1024 * 1024 = 20971520 bytes and still fits, so the limit is inclusive. The
    // last case, 25u << 20, is 26214400 bytes and is left out.
    struct Case {
        const char* what;
        uint64_t size;
        bool attached;
    } cases[] = {
        {"a small package", 4096, true},
        {"a package of exactly 20 MiB", 20971520, true},
        {"a 25 MiB package", 25u << 20, false},
    };
    for (const auto& c : cases) {
        requests.clear();
        // Runs while the activity is being chosen. It captures the loop's case by reference and is
        // therefore set anew in every round.
        answerExport = [&](const TRExportOptionScreenRequest& request) {
            std::string path = platform::paths::join(request.directoryPath, "Camp.trz");
            writeFileMakingFolders(path, "PK");
            // Grows the two-byte file to the wanted size without having to write out the
            // megabytes; the mail is judged by its size and not by its content.
            fs::resize_file(path, c.size);
            request.completion(path, false);
        };
        auto sheet = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
            item, screen, nullptr, nullptr);
        ASSERT_TRUE(sheet);
        auto mail = chooseInSheet<TRMailActivity>(*sheet, KSActivityTypeMail);
        ASSERT_TRUE(mail);
        ASSERT_EQ(requests.size(), 1u);
        const auto& request = requests.front();
        EXPECT_EQ(request.title, itemShareText("Activity_Mail_Attachment_Title"));
        // A mail can go out without a file, so "none" is allowed; a folder cannot be attached, so
        // that choice is off.
        EXPECT_TRUE(request.canExportNone);
        EXPECT_EQ(request.exportTitle, itemShareText("Activity_Mail_Export_To_Attachment"));
        EXPECT_FALSE(request.canExportFolder);
        EXPECT_NE(request.directoryPath.find("com.kesora.tervio.mail/"), std::string::npos);
        // Gives the closing sheet and the appearing composer time to finish their transitions.
        driver->advance(1);
        auto composer = mail->composer();
        ASSERT_TRUE(composer);
        EXPECT_EQ(screen->presentedViewController(), composer)
            << (screen->presentedViewController() ? screen->presentedViewController()->className()
                                                  : "");
        EXPECT_EQ(composer->subject(), itemShareText("Activity_Mail_Send_Title"));
        EXPECT_TRUE(composer->isBodyHTML());
        const std::string& body = composer->messageBody();
        // Searching backwards from position 0 matches only at the very start, so this checks that
        // the body begins with the title block.
        EXPECT_EQ(
            body.rfind("<div id=\"com.kesora.tervio.title\">\n<b>Camp&nbsp;&lt;1&gt;</b>\n</div>\n",
                       0),
            0u)
            << body;
        std::vector<std::string> names;
        for (const auto& a : composer->attachments())
            names.push_back(a.fileName);
        EXPECT_EQ(names,
                  c.attached ? std::vector<std::string>{"Camp.trz"} : std::vector<std::string>{})
            << c.what;
        // The notice and the attachment exclude each other: the body carries the text exactly when
        // the package was left out.
        EXPECT_EQ(body.find(tooBig) != std::string::npos, !c.attached) << c.what;
        // The composer holds the whole data itself, which is why the folder may be gone by now.
        if (c.attached)
            EXPECT_EQ(composer->attachments().front().data.size(), c.size);
        EXPECT_FALSE(fs::exists(request.directoryPath)) << "the mail's folder goes once composed";
        // Ends the mail as the user would, so the screen is free for the next round.
        composer->finishWithResult(platform::MailComposeResult::Sent);
        driver->advance(1);
        EXPECT_FALSE(screen->presentedViewController())
            << ::testing::PrintToString(screen->events());
    }
}

// Choosing to attach nothing sends the mail without a file; cancelling the
// option screen sends none. Either way the mail's folder goes.
TEST_F(ItemShareTest, AMailWithoutAttachmentOrNone) {
    platform::MailComposeViewController::setCanSendMailForTesting(true);
    auto item = placemark("Camp", 48.85, 2.35);
    attachMedium(item->itemID(), jpegFile("camp.jpg", 220));
    // These addresses are expected back as the mail's recipients, in the same order.
    TRSettingsDAO::sharedDAO().setMailShareAddresses(
        std::vector<std::string>{"field@example.org", "office@example.org"});
    // Both rounds hand over no path, so the flag alone decides between a mail without a package
    // and no mail at all.
    for (bool cancelled : {false, true}) {
        requests.clear();
        // Captures the flag by value, since the fixture's function outlives the loop's variable.
        answerExport = [cancelled](const TRExportOptionScreenRequest& request) {
            request.completion(std::nullopt, cancelled);
        };
        auto sheet = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
            item, screen, nullptr, nullptr);
        ASSERT_TRUE(sheet);
        auto mail = chooseInSheet<TRMailActivity>(*sheet, KSActivityTypeMail);
        ASSERT_TRUE(mail);
        driver->advance(1);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(fs::exists(requests.front().directoryPath)) << cancelled;
        auto composer = mail->composer();
        EXPECT_EQ(composer != nullptr, !cancelled);
        // After a cancelled option screen there is no mail to look at; the checks below belong to
        // the other round.
        if (!composer)
            continue;
        // Only the item's picture goes along.
        ASSERT_EQ(composer->attachments().size(), 1u);
        EXPECT_EQ(composer->attachments()[0].fileName, "image.jpg");
        EXPECT_EQ(composer->attachments()[0].mimeType, "image/jpeg");
        // Decoding the data shows that the attachment really is a picture and not just named like
        // one.
        EXPECT_TRUE(KSImageCodecDecodeData(composer->attachments()[0].data, nullptr));
        EXPECT_EQ(composer->toRecipients(),
                  (std::vector<std::string>{"field@example.org", "office@example.org"}));
        EXPECT_NE(composer->messageBody().find("<b>Camp</b>"), std::string::npos);
        EXPECT_EQ(composer->messageBody().find("<br/>"), std::string::npos);
        composer->finishWithResult(platform::MailComposeResult::Cancelled);
        driver->advance(1);
    }
}

TEST_F(ItemShareTest, ThePackageIsNamedByTheLocalTimeAndReadsBack) {
    // Has to be in place before localTime is called, and stays for the whole test, because the
    // file name is formed from the same local time.
    ScopedTimeZone zone("Asia/Shanghai");
    // 14:05:09 on 3 March 2024 becomes export_20240303_140509, with single digits padded by a
    // zero.
    const double made = localTime(2024, 3, 3, 14, 5, 9);
    // Holds the manager's clock still, so the name does not depend on when the test runs. TearDown
    // removes it again.
    TRItemShareManager::setClockForTesting([made] { return made; });
    auto camp = placemark("Camp", 48.85, 2.35);
    auto lake = placemark("Lake", 48.86, 2.36);
    auto contents =
        TRItemShareManager::sheetContentsForItemsWithDescription({camp, lake}, "Weekend trip");
    ASSERT_TRUE(contents);
    auto file = KSActivityFirstItemOf<KSActivityFileItem>(contents->activityItems);
    ASSERT_TRUE(file);
    std::vector<float> progress;
    // The package is made during this call, not when the contents are built, so the path can be
    // read as soon as it returns.
    file->prepareFileOnProgress([&](float rate) { progress.push_back(rate); });
    ASSERT_TRUE(file->filePath());
    const std::string path = *file->filePath();
    EXPECT_EQ(fs::path(path).filename(), "export_20240303_140509.trz");
    // The package lies in the item's own folder; the export's work folder is gone.
    ASSERT_TRUE(file->dirPath());
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(*file->dirPath()));
    const std::string exportFolder =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.export");
    // The work folder may stay behind empty or be gone altogether; what counts is that no export
    // is left in it.
    EXPECT_TRUE(!fs::exists(exportFolder) || fs::is_empty(exportFolder));
    EXPECT_FALSE(progress.empty());

    KSError error;
    auto metadata = TRTRZFileDAO(path).fileMetadatas(&error);
    ASSERT_TRUE(metadata) << error.description();
    EXPECT_EQ((*metadata)[TRDocumentItemMetadataDescriptionKey].string(), "Weekend trip");
    platform::Dictionary options;
    // Matching by GUID is switched off, so the import adds new items where it could otherwise
    // recognise the stored originals.
    KSDictionary::setSyncWithGUID(options, false);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(TRTRZFileDAO::initWithFilePath(path)
                    ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                        TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, &error))
        << error.description();
    // Two of each name: the placemark stored at the start and the one just imported from the
    // package.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE name = 'Camp'"), 2u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE name = 'Lake'"), 2u);

    // The item owns its file, and clearing it deletes the package from disk.
    file->clearFile();
    EXPECT_FALSE(fs::exists(path));
}

// The package reaches the file item's folder on this file system (a hard
// link) and on another one (a copy); the work folder goes either way.
TEST_F(ItemShareTest, ThePackageReachesAFolderOnAnyFileSystem) {
    auto camp = placemark("Camp", 48.85, 2.35);
    // On Linux this path is usually a file system held in memory, separate from the one with the
    // test's home. The UUID keeps runs at the same time from sharing a folder.
    const std::string otherSystem = "/dev/shm/tervio-itemshare-" + KSString::aUUID();
    struct Case {
        const char* what;
        std::string folder;
    } cases[] = {
        {"this file system", platform::paths::join(testHome(), "item")},
        {"another file system", otherSystem},
    };
    const std::string work =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.export");
    for (const auto& c : cases) {
        // Asks about the parent, since the folder itself is created only afterwards.
        if (!fs::is_directory(fs::path(c.folder).parent_path()))
            continue; // no such mount here
        fs::create_directories(c.folder);
        auto path = TRItemShareManager::makePackageOfItemsInFolder({camp}, "One", c.folder, {});
        ASSERT_TRUE(path) << c.what;
        EXPECT_EQ(fs::path(*path).parent_path(), fs::path(c.folder)) << c.what;
        // A package that was linked has two names until the work folder's one is removed, so a
        // count of 1 shows that the cleanup happened. A copy has one name from the start.
        EXPECT_EQ(fs::hard_link_count(*path), 1u) << c.what;
        KSError error;
        auto metadata = TRTRZFileDAO(*path).fileMetadatas(&error);
        ASSERT_TRUE(metadata) << c.what << error.description();
        EXPECT_EQ((*metadata)[TRDocumentItemMetadataDescriptionKey].string(), "One");
        EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work)) << c.what;
    }
    // With an error code remove_all does not throw, and it accepts a folder that was never made
    // because its case was skipped.
    std::error_code ignored;
    fs::remove_all(otherSystem, ignored);
}

TEST_F(ItemShareTest, TheAlbumSaveCountsPhotosAndVideos) {
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>(
        platform::paths::join(testHome(), "Album"));
    // The shared library is process-wide and the fixture does not reset it, so the test sets it
    // back to null at its end.
    platform::photos::PhotoLibrary::setShared(library);
    auto one = placemark("One", 48.85, 2.35);
    auto two = placemark("Two", 48.86, 2.36);
    auto three = placemark("Three", 48.87, 2.37);
    attachMedium(one->itemID(), jpegFile("one.jpg", 200));
    attachMedium(two->itemID(), jpegFile("two.jpg", 90));
    const std::string video = platform::paths::join(testHome(), "walk.mov");
    // Makes a one-second film of 160 by 120 at 10 frames per second, so the test needs no stored
    // video but does need ffmpeg installed.
    auto made = runCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 "
                           "-c:v mpeg4 " +
                           shellQuoted(video));
    ASSERT_EQ(made.status, 0) << made.output;
    attachMedium(three->itemID(), video);
    auto bare = placemark("Bare", 48.88, 2.38);

    // Items without media do not offer the album.
    auto album = TRSaveToCameraRollActivity::activity();
    auto none = TRItemShareManager::sheetContentsForItemsWithDescription({bare}, std::nullopt);
    EXPECT_FALSE(album->canPerformWithActivityItems(none->activityItems));

    // The placemark without media is shared along with the others: it must neither hide the album
    // activity nor be counted.
    auto sheet =
        TRItemShareManager::shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
            {one, two, three, bare}, std::string("Walk"), screen, nullptr, nullptr);
    ASSERT_TRUE(sheet);
    auto chosen = chooseInSheet<TRSaveToCameraRollActivity>(*sheet, KSActivityTypeSaveToCameraRoll);
    ASSERT_TRUE(chosen);
    // Saving goes on after the choice has returned, so the completion event is waited for.
    ASSERT_TRUE(waitFor([&] { return screen->has("complete"); }));
    EXPECT_TRUE(screen->has("start: " + itemShareText("Activity_Save_To_Camera_Roll_Saving")));
    // The recorded event has the success text before the bar and the failure text after it. Here
    // two photos and one video give a success text and nothing behind the bar.
    EXPECT_TRUE(screen->has(
        "complete: " +
        KSFormat(itemShareText("Activity_Save_To_Camera_Roll_Succeed_Image_And_Video_Fmt"), 2ull,
                 1ull) +
        " | "))
        << ::testing::PrintToString(screen->events());
    const std::string roll = platform::paths::join(library->root(), "Camera Roll");
    // A multiset keeps both .jpg entries and does not depend on the order in which the directory
    // is listed.
    std::multiset<std::string> saved;
    // The library also writes .asset.json files into this folder; they are no media and are passed
    // over.
    for (const auto& entry : fs::directory_iterator(roll))
        if (!entry.path().string().ends_with(".asset.json"))
            saved.insert(entry.path().extension().string());
    EXPECT_EQ(saved, (std::multiset<std::string>{".jpg", ".jpg", ".mov"}));

    // Run anyway, a share without media saves nothing, says nothing and
    // logs the expectation by the counts' names.
    KSSetupApplicationErrorLog(std::string("log/errors.log"));
    // A fresh screen is used, because the first one already holds a completion event and the wait
    // would end at once.
    auto quiet = std::make_shared<share_test::RecordingScreen>();
    album->setDelegate(quiet);
    // Calls the work directly, past canPerformWithActivityItems, which has just refused these
    // items.
    album->performWithActivityItems(none->activityItems);
    ASSERT_TRUE(waitFor([&] { return quiet->has("complete"); }));
    EXPECT_TRUE(quiet->has("complete:  | ")) << ::testing::PrintToString(quiet->events());
    const auto log = KSApplicationErrorLogFilePath();
    ASSERT_TRUE(log) << ::testing::PrintToString(quiet->events());
    EXPECT_NE(readFile(*log).find("(imageCount + videoCount > 0)"), std::string::npos)
        << readFile(*log) << ::testing::PrintToString(quiet->events());
    platform::photos::PhotoLibrary::setShared(nullptr);
}

// Both activities leave the writing to the option screen and differ in the folder they pass to it.
// The answer then decides the message: a path that is a folder is reported with another text than
// a file.
TEST_F(ItemShareTest, ExportsIntoDocumentsAndTheCloudGoThroughTheOptionScreen) {
    cloudContainer();
    auto item = placemark("Camp", 48.85, 2.35);
    const std::string documents = platform::paths::documents();
    // folder is the directory the request must name, writesFolder what the answer puts there, and
    // message the key of the text expected on the screen.
    struct Case {
        const char* what;
        const char* type;
        std::optional<std::string> description;
        std::string folder;
        bool writesFolder;
        const char* message;
    } cases[] = {
        {"a file into Documents", KSActivityTypeExportToDocumentDir, "Trip", documents, false,
         "Export_Succeed_Format"},
        {"a folder into Documents", KSActivityTypeExportToDocumentDir, "Trip", documents, true,
         "Export_Folder_Succeed_Format"},
        // The cloud finds the items without a description too.
        {"a file to the cloud, no description", KSActivityTypeSendToiCloud, std::nullopt,
         container + "/Documents", false, "Export_Succeed_Format"},
    };
    int n = 0;
    for (const auto& c : cases) {
        requests.clear();
        // The name differs in each round, giving Out1.kml, Out2 and Out3.kml. The screen's events
        // pile up over the rounds, so a repeated name could be satisfied by an earlier completion.
        const std::string name = KSFormat("Out%d%s", ++n, c.writesFolder ? "" : ".kml");
        // Refers to this round's name and case by reference, so it must not be called after the
        // round; it is replaced before the next use.
        answerExport = [&](const TRExportOptionScreenRequest& request) {
            std::string path = platform::paths::join(request.directoryPath, name);
            if (c.writesFolder)
                fs::create_directories(path);
            else
                writeFileMakingFolders(path, "<kml/>");
            request.completion(path, false);
        };
        auto sheet =
            TRItemShareManager::shareItemsWithDescriptionInViewControllerPopTargetViewOnCompletion(
                {item}, c.description, screen, nullptr, nullptr);
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(chooseInSheet<KSActivity>(*sheet, c.type)) << c.what;
        ASSERT_EQ(requests.size(), 1u) << c.what;
        const auto& request = requests.front();
        EXPECT_EQ(request.title, itemShareText("Export"));
        EXPECT_FALSE(request.canExportNone);
        EXPECT_TRUE(request.canExportFolder);
        EXPECT_EQ(request.directoryPath, c.folder) << c.what;
        EXPECT_EQ(request.messageFormat, itemShareText("Export_Exporting_File_Format"));
        // An absent description is passed on as absent and not turned into an empty text.
        EXPECT_EQ(request.description, c.description);
        ASSERT_EQ(request.items.size(), 1u);
        // The request carries the same object that was shared, not a copy.
        EXPECT_EQ(request.items.front(), item);
        EXPECT_TRUE(screen->has("complete: " + KSFormat(itemShareText(c.message), name) + " | "))
            << c.what << ::testing::PrintToString(screen->events());
    }

    // Cancelled or without a maker of the screen: nothing is reported.
    const size_t heard = screen->events().size();
    // The cancelled flag comes without a path, and the activity has to end silently, with neither
    // a success nor a failure text.
    answerExport = [](const TRExportOptionScreenRequest& request) {
        request.completion(std::nullopt, true);
    };
    auto documentsActivity = TRExportToDocumentDirActivity::activity();
    auto contents = TRItemShareManager::sheetContentsForItemsWithDescription({item}, "Trip");
    documentsActivity->setDelegate(screen);
    documentsActivity->prepareWithActivityItems(contents->activityItems);
    documentsActivity->handleActivityDidSelect();
    // Without a factory there is nobody to make the option screen; selecting the activity a second
    // time must do nothing visible.
    TRSetExportOptionScreenFactory(nullptr);
    documentsActivity->handleActivityDidSelect();
    driver->settle();
    EXPECT_EQ(screen->events().size(), heard);
}

// The cloud gone between the sheet and the choice: an alert, no export.
TEST_F(ItemShareTest, TheCloudActivityWithoutTheCloudAlerts) {
    // Clearing the lookup is not enough: the known root stays until the notification makes the
    // program look again, hence the post and the wait.
    KSiCloud::setContainerLookup(nullptr);
    platform::NotificationCenter::defaultCenter().post(KSUbiquityIdentityDidChangeNotification);
    ASSERT_TRUE(waitFor([] { return !KSiCloud::rootURL(); }));
    auto contents = TRItemShareManager::sheetContentsForItemsWithDescription(
        {placemark("Camp", 48.85, 2.35)}, "Trip");
    // The list of visible alerts is shared by the whole process, so those already there are
    // remembered and left out below.
    const auto before = KSPopAlertController::currentVisibleAlerts();
    auto cloud = TRSendToiCloudActivity::activity();
    // A sheet opened now would not offer the activity. It is run anyway, as happens when the cloud
    // disappears while a sheet is open.
    EXPECT_FALSE(cloud->canPerformWithActivityItems(contents->activityItems));
    cloud->setDelegate(screen);
    cloud->prepareWithActivityItems(contents->activityItems);
    cloud->handleActivityDidSelect();
    driver->settle();
    // The activity gives up before the option screen is asked for.
    EXPECT_TRUE(requests.empty());
    std::vector<std::shared_ptr<KSPopAlertController>> shown;
    for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
        if (!before.count(alert))
            shown.push_back(alert);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(shown.size(), 1u);
    auto view = shown.front()->alertView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titleLabel()->text(), itemShareText("MyMap_Add_iCloud_Unavailable_TT"));
    EXPECT_EQ(view->messageLabel()->text(), itemShareText("MyMap_Add_iCloud_Unavailable"));
    // Takes the alert down, so that it is not still visible to a later test.
    shown.front()->dismissAnimated(false);
    driver->settle();
}

// Follows the life of the export folder in two cases. When no program takes the file, the folder
// lasts as long as something holds the activity; when one does, it goes at the end of the
// hand-over, even though the test still holds the activity.
TEST_F(ItemShareTest, OpenInRefusesAFileNoProgramOpensAndDropsItsFolder) {
    auto item = placemark("Camp", 48.85, 2.35);
    answerExport = [](const TRExportOptionScreenRequest& request) {
        std::string path = platform::paths::join(request.directoryPath, "Camp.xyz");
        writeFileMakingFolders(path, "?");
        request.completion(path, false);
    };
    auto sheet = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
        item, screen, nullptr, nullptr);
    ASSERT_TRUE(sheet);
    // Declared outside the block, since the path is needed after the activity's reference is gone.
    std::string folder;
    {
        // The block limits how long the test itself holds the activity, which would otherwise keep
        // the folder alive past the release below.
        auto openIn =
            chooseInSheet<TROpenInOtherAppsActivity>(*sheet, KSActivityTypeOpenInOtherApps);
        ASSERT_TRUE(openIn && openIn->exportFolder());
        folder = *openIn->exportFolder();
        EXPECT_NE(folder.find("com.kesora.tervio.export/"), std::string::npos);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests.front().canExportFolder);
        EXPECT_TRUE(fs::exists(folder + "/Camp.xyz"));
    }
    // The success half before the bar is empty; the refusal, with the name of the file, stands
    // behind it.
    EXPECT_TRUE(screen->has(
        "complete:  | " +
        KSFormat(itemShareText("Activity_Open_In_Other_Apps_Not_Support_Fmt"), "Camp.xyz")));
    // Released with the sheet and the screen's request: the folder goes.
    sheet.reset();
    requests.clear();
    EXPECT_FALSE(fs::exists(folder));

    // A file another program opens is handed over; the folder goes when
    // the hand-over ends.
    std::vector<std::string> opened;
    auto& app = platform::Application::shared();
    // The opener belongs to the shared application but writes to a local vector, so it has to be
    // removed before the test returns.
    app.setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Accepts by extension, so the .gpx file finds a program where the .xyz one did not.
    app.setURLCanOpenChecker([](const std::string& url) { return url.ends_with(".gpx"); });
    answerExport = [](const TRExportOptionScreenRequest& request) {
        std::string path = platform::paths::join(request.directoryPath, "Camp.gpx");
        writeFileMakingFolders(path, "<gpx/>");
        request.completion(path, false);
    };
    auto again = TRItemShareManager::shareItemInViewControllerPopTargetViewOnCompletion(
        item, screen, nullptr, nullptr);
    ASSERT_TRUE(again);
    auto openIn = chooseInSheet<TROpenInOtherAppsActivity>(*again, KSActivityTypeOpenInOtherApps);
    ASSERT_TRUE(openIn && openIn->exportFolder());
    // Built before waiting, because the activity's folder is no longer available once the
    // hand-over has ended.
    const std::string handed = *openIn->exportFolder() + "/Camp.gpx";
    EXPECT_EQ(opened, (std::vector<std::string>{KSURL::fileURLWithPath(handed)}));
    // The hand-over ends later than the choice, and the activity then gives up its folder path;
    // only after that is the file expected to be gone.
    ASSERT_TRUE(waitFor([&] { return !openIn->exportFolder(); }));
    EXPECT_FALSE(fs::exists(handed));
    app.setURLOpener(nullptr);
    app.setURLCanOpenChecker(nullptr);
}

} // namespace
