/*
 * Shared fixture for the tests that put the icon chooser on screen. It builds the shared user data
 * store for each test and tears it down afterwards, and offers helpers that fill the store with
 * icons, push a chooser, tap its cells and answer its alerts. Other helpers look at the result,
 * either through the DAO or with plain SQL from a separate connection. The tap and visibility
 * helpers work on the chooser last given to show, so show has to come first, or the test has to
 * set that member itself.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../icons/IconServerSupport.h"
#include "foundation/image/KSImageCodec.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRChooseIconViewController.h"
#include "support/NavigationScreenTest.h"
#include "support/PythonSession.h"
#include "uikit/alert/KSPopAlertView.h"

// A real store with custom icons (PNG and JPEG files with hot spots of
// their own) and the chooser pushed on a phone navigation.
class ChooserScreenTest : public NavigationScreenTest {
protected:
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
    }
    // The store goes last: the chooser reference is dropped first and the base fixture then takes
    // down the navigation, so screens that still reach for the store while closing find it there.
    void TearDown() override {
        chooser.reset();
        NavigationScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    // Encodes a 32 by 32 picture of one opaque colour. A failed encoding gives an empty string,
    // not an error, so it shows up only when the bytes are used.
    static std::string pictureBytes(bool jpeg, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> rgba(32 * 32 * 4);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = r;
            rgba[i + 1] = g;
            rgba[i + 2] = b;
            rgba[i + 3] = 255;
        }
        KSImage image(32, 32, std::move(rgba));
        auto bytes = jpeg ? KSImageCodecEncodeJPEG(image, {}, 0.9f, false)
                          : KSImageCodecEncodePNG(image, {});
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    }

    // A custom icon from a picture file with its hot spot in fractions.
    uint64_t addCustomIcon(const std::string& name, bool jpeg, float hotspotX, float hotspotY) {
        // The two formats get different colours, (200, 120, 40) for PNG and (20, 120, 220) for
        // JPEG, so icons of both kinds can be told apart on screen.
        writeFile(name, pictureBytes(jpeg, jpeg ? 20 : 200, 120, jpeg ? 220 : 40));
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setHref("files/" + name);
        icon->setOriginalFileType(jpeg ? "jpg" : "png");
        icon->setHotspotX(hotspotX);
        icon->setHotspotY(hotspotY);
        // The units make the hot spot a share of the picture's size: 0.5 and 1.0 mean the middle
        // of the bottom or top edge, whatever the pixel size.
        icon->setHotspotXUnit(TRImageHotspotUnitFraction);
        icon->setHotspotYUnit(TRImageHotspotUnitFraction);
        KSError error;
        bool ok = false;
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
            ok = dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(
                icon, (std::filesystem::path(documents) / name).string(), true, {}, nullptr,
                &error);
        });
        // A failure is only recorded here, because the fatal ASSERT macros of GoogleTest cannot be
        // used in a function that returns a value.
        EXPECT_TRUE(ok) << error.description();
        // The icon was created without an ID, so it can be read only after the store call.
        return icon->imageID();
    }
    // A custom icon known only by its link, never downloaded.
    uint64_t addLinkedIcon(const std::string& href) {
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setHref(href);
        KSError error;
        bool ok = false;
        TRUserDataDAO::accessWithBlock([&](TRUserDataDAO& dao) {
            // Passing no image data stores the row with its link alone, which is the state a
            // linked icon has before its download.
            ok = dao.addUserImageWithImageData(icon, std::nullopt, &error);
        });
        EXPECT_TRUE(ok) << error.description();
        return icon->imageID();
    }
    static bool storeHasFile(uint64_t iconID) {
        bool exists = false;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { exists = dao.existUserImageFileOfID(iconID); });
        return exists;
    }
    static bool storeHasRow(uint64_t iconID) {
        bool exists = false;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { exists = dao.existUserImageOfID(iconID); });
        return exists;
    }
    // Runs a query through Python's sqlite3 on a connection of its own, so it sees only what the
    // program has committed. The database path travels on standard input and the query inside a
    // triple-quoted string, so it must not contain three single quotes in a row. Each row becomes
    // one line with its columns joined by a bar and NULL printed as nothing, for example
    // "0.5|0.5|png" and a newline.
    std::string sql(const std::string& query) {
        return tervio::test::runPythonInSharedSession(
            "import sqlite3, sys\n"
            "db = sqlite3.connect(sys.stdin.read())\n"
            "for row in db.execute('''" + query + "'''):\n"
            "    print('|'.join('' if v is None else str(v) for v in row))\n",
            TRUserDataDAO::databaseFilePath());
    }

    // Replaces the chooser of an earlier call and waits until the new one has loaded its icons,
    // since its cells and indexes mean nothing before that. A failed assertion here ends only this
    // helper, not the calling test.
    void show(std::shared_ptr<TRChooseIconViewController> screen) {
        chooser = std::move(screen);
        navigation->pushViewControllerAnimated(chooser, false);
        ASSERT_TRUE(driveUntil([&] { return chooser->hasLoaded(); }));
        driver->settle();
    }
    // A real tap on the cell, scrolled into view first.
    void tapCell(uint64_t index) {
        auto grid = chooser->gridView();
        // The cell is asked for only after scrolling and settling, because a grid may have no view
        // for a cell that is out of sight.
        grid->scrollToCellWithIndex(index, false);
        driver->settle();
        auto cell = grid->cellAtIndex(index);
        ASSERT_NE(cell, nullptr) << index;
        driver->tap(middleOf(*cell));
        // Leaves time for what the tap sets off, such as the chooser closing or an alert coming
        // up.
        driver->advance(0.5);
    }
    // Taps the first button with the given title on the alert now showing, and fails if there is
    // no alert or no such button. Titles are compared as shown, so callers pass localized text.
    void answerAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons()) {
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                driver->tap(middleOf(*button));
                driver->advance(0.5);
                return;
            }
        }
        FAIL() << "no button " << title;
    }
    // Looks only at the top of the navigation stack, so a chooser with an alert over it still
    // counts as shown.
    bool chooserIsShown() const { return navigation->topViewController() == chooser; }

    // Holding the chooser here keeps it alive after it has been popped, so a test can still ask
    // about it.
    std::shared_ptr<TRChooseIconViewController> chooser;
};
