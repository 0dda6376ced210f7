// The icon editor over a real store: custom icons from PNG and JPEG files
// with known hot spots, built-in icons from the resources, the hot spot
// dragged with touches and saved into t_image, links checked and written,
// pictures replaced; store faults are put in as SQLite triggers.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/media/KSMediaFunctions.h"
#include "foundation/text/KSURLExtension.h"
#include "model/document/TRDocumentItem.h"
#include "platform/photos/FolderPhotoLibrary.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRBundleImages.h"
#include "store/files/TRUserDataDirManager.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "style/icons/TRIconEditViewController.h"
#include "style/icons/TRIconPreviewCellView.h"
#include "support/HeldSharedStore.h"
#include "support/StackScreenTest.h"
#include "IconServerSupport.h"
#include "support/TestHome.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

namespace icon_editor_test {

// Looks the text up under its key in the main bundle, so the tests name string keys and hold
// whatever wording the strings carry.
std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// What the editor told the library, in order.
class EditorRecorder : public TRIconEditViewControllerDelegate {
public:
    // Only the ID goes into the log, so an expected event can be written as plain text, such as
    // "edit 5" for an icon with ID 5.
    void iconEditViewControllerDidEditIcon(TRIconEditViewController&,
                                           const std::shared_ptr<TRUserImage>& icon) override {
        events.push_back("edit " + std::to_string(icon->imageID()));
    }
    void iconEditViewControllerDidDeleteIconOfID(TRIconEditViewController&,
                                                 uint64_t imageID) override {
        events.push_back("delete " + std::to_string(imageID));
    }
    void iconEditViewControllerDidDismiss(TRIconEditViewController&) override {
        events.push_back("dismiss");
    }
    // One list for the three kinds of event, so a comparison also checks their order: a save must
    // give the edit first and the dismiss after it.
    std::vector<std::string> events;
};

// A picture whose left half is red and right half blue.
std::shared_ptr<KSImage> halvesImage(uint32_t width, uint32_t height) {
    // The buffer starts zeroed, which is why the loop below never writes the green byte. The cast
    // to size_t comes before the multiplication so that the byte count is not worked out in 32
    // bits.
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows lie one after another with four bytes to a pixel: at width 40 the pixel x = 3,
            // y = 2 begins at byte (2 * 40 + 3) * 4 = 332.
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            // The halves meet at width / 2 in whole numbers: at width 40 the columns 0 to 19 are
            // red and 20 to 39 blue. With an odd width the blue half is one column wider.
            p[0] = x < width / 2 ? 220 : 20;
            p[2] = x < width / 2 ? 20 : 220;
            p[3] = 255;
        }
    return std::make_shared<KSImage>(width, height, std::move(rgba));
}

// Each test gets its own store, recorder and screen stack. A test stores an icon with addIcon(),
// shows it with open(), works the screen through the tap and drag helpers, and then compares
// label(), alertTitle(), rowOf() and the recorded events.
class IconEditorTest : public TRStackScreenTest {
protected:
    void SetUp() override {
        TRStackScreenTest::SetUp();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        // A fatal failure here makes gtest skip the test body, but TearDown() still runs, so it
        // has to cope with a fixture that has no editor and no recorder.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        recorder = std::make_shared<EditorRecorder>();
    }
    // The order matters: the editor is let go first, then the screens, and the main queue is
    // drained while the shared DAO still exists, so blocks left in the queue do not run after the
    // store is gone.
    void TearDown() override {
        editor.reset();
        TRStackScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRUserDataDAO::destorySharedDAO();
    }

    // The handle is a temporary that lives to the end of the statement using it. Call db() anew
    // for each statement and keep no reference to what it points at.
    static tervio::test::HeldSharedDB db() { return {}; }
    // ASSERT_TRUE leaves this helper only. When a statement fails, the failure is recorded with
    // its SQL, and the calling test goes on with its next line.
    static void exec(const std::string& sql) { ASSERT_TRUE(db()->executeUpdate(sql)) << sql; }
    // The stored hot spot, units, link and file type of an icon's row.
    static std::string rowOf(uint64_t imageID) {
        return db()
            ->queryString(KSFormat("SELECT printf('%%.2f %%.2f %%d %%d %%s %%s', hotspot_x, "
                                  "hotspot_y, hotspot_xunits, hotspot_yunits, IFNULL(key, '-'), "
                                  "file_type) FROM t_image WHERE id = %llu",
                                  imageID))
            .value_or("<none>");
    }
    // Gives -1 when the query returns nothing, so a row that is gone cannot be mistaken for one
    // whose date is still the 0 that addIcon() wrote.
    static double updateDateOf(uint64_t imageID) {
        auto text = db()->queryString(
            KSFormat("SELECT CAST(update_date AS TEXT) FROM t_image WHERE id = %llu", imageID));
        return text ? std::stod(*text) : -1;
    }
    // Every later write of that kind to t_image fails.
    static void refuse(const std::string& when) {
        // The kind of write is both part of the trigger's name and its event, so refuse("UPDATE")
        // creates refuse_UPDATE. The trigger stays until the store goes, and a second call with
        // the same kind would fail because the name is taken.
        exec(KSFormat("CREATE TRIGGER refuse_%@ BEFORE %@ ON t_image BEGIN SELECT RAISE(ABORT, "
                      "'refused'); END",
                      when, when));
    }
    // A picture file in the test's home.
    static std::string pictureFile(const std::string& name, uint32_t width, uint32_t height) {
        const std::string path = platform::paths::join(tervio::test::testHome(), name);
        auto image = halvesImage(width, height);
        // The test for the ending is case sensitive and everything but ".png" is written as JPEG,
        // which is how "New.JPG" and "From Files.jpeg" get bytes that fit their names.
        auto bytes = name.ends_with(".png") ? KSImageCodecEncodePNG(*image, {})
                                            : KSImageCodecEncodeJPEG(*image, {}, 0.9f, false);
        // A failed write is recorded but the path is still returned, so look at this failure first
        // when a later step cannot find its picture.
        EXPECT_TRUE(bytes && KSFileWriteContents(path, *bytes));
        return path;
    }
    // A custom icon stored from a picture file with its hot spot.
    static std::shared_ptr<TRUserImage> addIcon(const std::string& name, uint32_t width,
                                                uint32_t height, float x, float y,
                                                TRImageHotspotUnit units) {
        // Stores the icon the way the app does, through a DAO update with a real file, and hands
        // back the same object that was stored. Tests use its ID afterwards to find the row and
        // the file.
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setHref("http://127.0.0.1:9/" + name);
        // Drops the dot, so "pin.png" gives "png". The name must have an extension: substr(1) on
        // an empty string throws.
        icon->setOriginalFileType(std::filesystem::path(name).extension().string().substr(1));
        icon->setHotspotX(x);
        icon->setHotspotY(y);
        // Both axes get the same unit, so x and y must be given either both as fractions or both
        // as pixels.
        icon->setHotspotXUnit(units);
        icon->setHotspotYUnit(units);
        const std::string path = pictureFile(name, width, height);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(icon, path, true, {},
                                                                         nullptr, e);
        })) << error.description();
        // Sets the date back to 0, so that a later value above 0 proves that the editor wrote the
        // row. Because this is itself an UPDATE on t_image, refuse("UPDATE") may only be called
        // after the icon has been added.
        exec(KSFormat("UPDATE t_image SET update_date = 0 WHERE id = %llu", icon->imageID()));
        return icon;
    }
    // Runs the main queue and the clock until the condition holds.
    bool waitFor(const std::function<bool()>& done) {
        // Gives up after 400 rounds, in which the driver's clock moves by at most 400 * 0.05 = 20.
        // Both the main queue and that clock are moved in each round, since the awaited work may
        // hang on either one.
        for (int i = 0; i < 400 && !done(); ++i) {
            platform::RunLoop::runMainUntil(done, 0.02);
            driver->advance(0.05);
        }
        // Asked once more after the loop, so a condition that comes true in the very last round
        // still counts.
        return done();
    }
    // The delegate is set before the push, so nothing the editor reports while it appears is
    // missed. A second call in one test pushes another editor on top, and from then on the helpers
    // work on that newer one.
    void open(const std::shared_ptr<TRUserImage>& icon) {
        editor = TRIconEditViewController::controllerWithIcon(icon);
        editor->setDelegate(recorder);
        pushOnStack(editor);
        driver->settle();
    }
    // Keeps the order of the container's subviews, so the tests check the order of the tools as
    // well as which there are. Subviews that are not tools are passed over.
    std::vector<int64_t> toolIDs() const {
        std::vector<int64_t> ids;
        for (const auto& v : editor->footerView()->toolContainer()->subviews())
            if (auto tool = std::dynamic_pointer_cast<TRToolView>(v))
                ids.push_back(tool->viewID());
        return ids;
    }
    // Taps the middle of the view through the window, as a finger would, so a covered view does
    // not get the touch. The clock then runs on by 1 for whatever the tap set off.
    void tapView(const platform::View& view) {
        driver->tap(middle(inWindow(view)));
        driver->advance(1);
    }
    void tapTool(int64_t viewID) {
        // Looked up afresh at each tap, because the footer belongs to the editor that is open now.
        // An unknown ID fails the test here and does not reach the dereference below.
        auto tool = editor->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
        ASSERT_NE(tool, nullptr) << "no tool " << viewID;
        tapView(*tool->button());
    }
    // Finds the button by its shown title, so callers pass localized text. A button without a
    // title counts as "", which matches none of the titles used here.
    void tapAlertButton(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        for (const auto& button : alert->alertView()->buttons())
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                tapView(*button);
                // Leaves the loop at once, because the tap may have closed the alert whose buttons
                // are being walked.
                return;
            }
        FAIL() << "no alert button " << title;
    }
    std::string alertTitle() const {
        auto alert = shownAlert();
        return alert ? alert->alertTitle().value_or("") : std::string("<none>");
    }
    std::string label() const { return editor->previewCellView()->hotspotInfoLabel()->text(); }
    platform::Color labelColor() const {
        return editor->previewCellView()->hotspotInfoLabel()->textColor();
    }
    // The crosshair centre in the window.
    platform::Point crossCentre() const {
        // The crosshair stays put while the picture moves under it, so its centre serves both as
        // the start of each drag and as the place where the hot spot must lie.
        return middle(inWindow(*editor->previewCellView()->backgroundDrawView()));
    }
    // One finger from the crosshair centre through the offsets (window
    // points), then lifted.
    void dragThrough(const std::vector<platform::Point>& offsets) {
        // Taken once before the touch. The offsets count from this point and not from each other:
        // {12, 0}, {32, 0} puts the finger 12 and then 32 points to the right of the start.
        const platform::Point o = crossCentre();
        const uint64_t finger = driver->touchDown(o);
        driver->advance(0.05);
        for (const auto& d : offsets) {
            driver->touchMove(finger, platform::Point{o.x + d.x, o.y + d.y});
            driver->advance(0.05);
        }
        driver->touchUp(finger);
        driver->advance(0.2);
    }

    std::shared_ptr<EditorRecorder> recorder;
    std::shared_ptr<TRIconEditViewController> editor;
};

// The footer depends on whether the icon is built in or custom: the custom icon has tools 81 and
// 20 between the 70 and 26 that both show. Neither icon lacks its picture, so neither may bring up
// the download question.
TEST_F(IconEditorTest, ToolsFollowTheKindOfIcon) {
    auto builtIn = TRBundleResourceDAO::sharedDAO().bundleImageOfID(1);
    ASSERT_NE(builtIn, nullptr);
    auto custom = addIcon("pin.png", 40, 40, 0.5f, 0.f, TRImageHotspotUnitFraction);
    const struct {
        std::shared_ptr<TRUserImage> icon;
        std::vector<int64_t> tools;
    } cases[] = {
        {builtIn, {70, 26}},
        {custom, {70, 81, 20, 26}},
    };
    for (const auto& c : cases) {
        open(c.icon);
        EXPECT_EQ(toolIDs(), c.tools) << c.icon->imageID();
        EXPECT_EQ(alertTitle(), "<none>");
    }
}

TEST_F(IconEditorTest, ACustomIconWithoutItsFileAsksAtOnceToDownloadAndShowsTheErrorIcon) {
    auto icon = addIcon("gone.png", 40, 40, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    // Removes the file behind the store's back. The row with its link stays, which is the state
    // the download question is meant for.
    std::filesystem::remove(
        tervio::test::heldSharedStore()->dirManager()->imageFilePathOfID(icon->imageID()));
    open(icon);
    EXPECT_EQ(alertTitle(), localized("ChooseIcon_Ask_Download_TT"));
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""),
              KSFormat(localized("ChooseIcon_Ask_Download_MSG").c_str(),
                       std::string("http://127.0.0.1:9/gone.png")));
    auto shown = editor->previewCellView()->imageView()->image();
    ASSERT_NE(shown, nullptr);
    // The bitmaps are compared and not the sizes, so another picture of the same dimensions would
    // not pass.
    EXPECT_EQ(shown->bitmap(), TRBundleImageNamed("icon_error")->bitmap());
    // The error picture is not the icon's: no drag moves a hot spot.
    dragThrough({{20, 0}, {40, 20}});
    EXPECT_EQ(label(), "X: 0.50  Y: 0.50");
}

// Each case stores a hot spot in one of the two units and expects the label in fractions. On the
// 40-pixel picture 20 pixels read 20 / 40 = 0.50 and 2 pixels 2 / 40 = 0.05, while values far
// outside end at 0.00 or 1.00.
TEST_F(IconEditorTest, TheLabelShowsTheStoredHotspotAsFractions) {
    const struct {
        const char* file;
        float x, y;
        TRImageHotspotUnit units;
        const char* label;
    } cases[] = {
        {"quarter.png", 0.25f, 0.1f, TRImageHotspotUnitFraction, "X: 0.25  Y: 0.10"},
        {"pixels.jpg", 20.f, 2.f, TRImageHotspotUnitPixels, "X: 0.50  Y: 0.05"},
        // Imported hot spots that are no point on the picture: held on it
        // as a drag holds them, and no number in the middle.
        {"nan.png", std::numeric_limits<float>::quiet_NaN(), 0.25f, TRImageHotspotUnitFraction,
         "X: 0.50  Y: 0.25"},
        {"huge.png", float(1e300), 0.25f, TRImageHotspotUnitFraction, "X: 0.50  Y: 0.25"},
        {"far.png", 1e30f, -1e30f, TRImageHotspotUnitPixels, "X: 1.00  Y: 0.00"},
    };
    for (const auto& c : cases) {
        open(addIcon(c.file, 40, 40, c.x, c.y, c.units));
        EXPECT_EQ(label(), c.label) << c.file;
        // The hot spot sits on the crosshair centre.
        const auto& image = *editor->previewCellView()->imageView();
        // The anchor point is a fraction of the view, so multiplying it by the bounds gives the
        // hot spot in the view's own points. Converting to nullptr gives window coordinates, the
        // same space crossCentre() uses.
        const platform::Point spot = image.convertPointToView(
            platform::Point{image.bounds().width * image.anchorPoint().x,
                            image.bounds().height * image.anchorPoint().y},
            nullptr);
        EXPECT_NEAR(spot.x, crossCentre().x, 0.01) << c.file;
        EXPECT_NEAR(spot.y, crossCentre().y, 0.01) << c.file;
    }
}

TEST_F(IconEditorTest, DraggingKeepsTheHotspotInsideAndColoursTheLabelByChange) {
    open(addIcon("drag.png", 64, 64, 0.5f, 0.5f, TRImageHotspotUnitFraction));
    // The label's colour while the hot spot equals the stored one. Once it differs, the label
    // turns blue.
    const platform::Color white = platform::Color::white(200.0 / 255.0);
    EXPECT_EQ(labelColor(), white);
    // Far past the lower right corner: the picture follows at half speed,
    // so the hot spot runs to the top left and stops there.
    dragThrough({{15, 15}, {200, 200}, {400, 400}});
    EXPECT_EQ(label(), "X: 0.00  Y: 1.00");
    EXPECT_EQ(labelColor(), (platform::Color{0, 0, 1, 1}));
    // A way out and back ends where it began.
    open(addIcon("back.png", 64, 64, 0.5f, 0.5f, TRImageHotspotUnitFraction));
    // The touches are sent one by one here, not through dragThrough(), so that the label can be
    // read while the finger is still down.
    const platform::Point o = crossCentre();
    const uint64_t finger = driver->touchDown(o);
    driver->advance(0.05);
    // The first move only gets the drag going. Distance counts from this place, so the next move
    // to 32 is worth 20 points and not 32.
    driver->touchMove(finger, platform::Point{o.x + 12, o.y});
    driver->advance(0.05);
    driver->touchMove(finger, platform::Point{o.x + 32, o.y});
    driver->advance(0.05);
    // The preview draws the 64-pixel picture 32 points wide: 20 points of
    // the finger move it by 10, a 0.31 of its width.
    EXPECT_EQ(label(), "X: 0.19  Y: 0.50");
    EXPECT_EQ(labelColor(), (platform::Color{0, 0, 1, 1}));
    // Goes back to the 12 where counting began, not to the crosshair centre. That cancels the 20
    // points exactly and brings the hot spot back to 0.50.
    driver->touchMove(finger, platform::Point{o.x + 12, o.y});
    driver->advance(0.05);
    driver->touchUp(finger);
    driver->advance(0.2);
    EXPECT_EQ(label(), "X: 0.50  Y: 0.50");
    // The colour follows the present difference from the stored hot spot, not the fact that a drag
    // took place.
    EXPECT_EQ(labelColor(), white);
}

TEST_F(IconEditorTest, SaveWritesTheDraggedHotspotAsFractions) {
    // The hot spot is stored in pixels on purpose: 32 of 64 and 16 of 64 must show as 0.50 and
    // 0.25, and must be saved as fractions later.
    auto icon = addIcon("save.jpg", 64, 64, 32.f, 16.f, TRImageHotspotUnitPixels);
    open(icon);
    EXPECT_EQ(label(), "X: 0.50  Y: 0.25");
    // Of the 32 points down, 20 count, and the picture follows by 10 of its 32 drawn points, or
    // 0.3125. The picture moves down under the crosshair, so Y, which grows upwards, goes from
    // 0.25 to 0.5625 and shows as 0.56.
    dragThrough({{0, 12}, {0, 32}});
    EXPECT_EQ(label(), "X: 0.50  Y: 0.56");
    tapTool(TRIconEditViewController::kSaveToolViewID);
    // The two 1s are the units: the save turned both axes from pixels into fractions. Link and
    // file type must come through a hot spot save untouched.
    EXPECT_EQ(rowOf(icon->imageID()),
              "0.50 0.56 1 1 http://127.0.0.1:9/save.jpg jpg");
    // addIcon() left the date at 0, so a value this large comes from the save itself.
    EXPECT_GT(updateDateOf(icon->imageID()), 1.0e9);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"edit " + std::to_string(icon->imageID()), "dismiss"}));
    EXPECT_EQ(topScreen(), stackRoot);
}

TEST_F(IconEditorTest, AFailedSaveKeepsScreenRecordAndRow) {
    auto icon = addIcon("stay.png", 64, 64, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    open(icon);
    dragThrough({{12, 0}, {32, 0}});
    // The trigger is placed after the icon is stored and dragged, so the save is the first write
    // that it stops.
    refuse("UPDATE");
    tapTool(TRIconEditViewController::kSaveToolViewID);
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""), localized("Common_Error_MSG"));
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 http://127.0.0.1:9/stay.png png");
    EXPECT_EQ(updateDateOf(icon->imageID()), 0);
    // The label shows the dragged 0.19, yet the record must still hold 0.5. A record changed ahead
    // of a refused write would no longer agree with its row.
    EXPECT_EQ(editor->icon()->hotspotX(), 0.5f);
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(topScreen(), editor);
    // The dragged position survives the failure, so the user can try the save again without
    // repeating the drag.
    EXPECT_EQ(label(), "X: 0.19  Y: 0.50");
}

TEST_F(IconEditorTest, DeleteAfterTheQuestionAndAFailedDeleteChangesNothing) {
    auto kept = addIcon("kept.png", 40, 40, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    open(kept);
    // A trigger with a name of its own, because this test drops it halfway to let the second try
    // go through.
    exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON t_image BEGIN SELECT RAISE(ABORT, "
         "'refused'); END");
    tapTool(TRIconEditViewController::kDeleteToolViewID);
    EXPECT_EQ(alertTitle(), localized("ChooseIcon_Ask_Delete_TT"));
    tapAlertButton(localized("Delete"));
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    // The refused deletion must leave the row whole, keep the editor on the stack and report
    // nothing to the delegate.
    EXPECT_EQ(rowOf(kept->imageID()), "0.50 0.50 1 1 http://127.0.0.1:9/kept.png png");
    EXPECT_EQ(topScreen(), editor);
    EXPECT_TRUE(recorder->events.empty());
    // Closes the error alert first, so that the next tap reaches the tool and the next alert found
    // is the new question.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    exec("DROP TRIGGER refuse_delete");
    tapTool(TRIconEditViewController::kDeleteToolViewID);
    tapAlertButton(localized("Delete"));
    EXPECT_EQ(rowOf(kept->imageID()), "<none>");
    // The list has one deletion although two were tried, which shows that the refused one was
    // never reported. The dismiss comes after it.
    EXPECT_EQ(recorder->events, (std::vector<std::string>{
                                    "delete " + std::to_string(kept->imageID()), "dismiss"}));
    EXPECT_EQ(topScreen(), stackRoot);
}

TEST_F(IconEditorTest, LinksAreCheckedBeforeTheyAreWritten) {
    auto icon = addIcon("link.png", 40, 40, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    open(icon);
    const std::string current = "http://127.0.0.1:9/link.png";
    // The cases share one icon, so their order counts. The one that really writes stands last,
    // since after it the row no longer holds the link that the earlier cases expect.
    const struct {
        const char* text;
        bool closes;
        const char* message;
        const char* stored;
    } cases[] = {
        {"", false, "InputText_Error_Not_Empty", nullptr},
        {"   ", false, "InputText_Error_Not_Empty", nullptr},
        {"example.com/a.png", false, "ChooseIcon_Input_URL_Invalid", nullptr},
        {"file:///etc/passwd", false, "ChooseIcon_Input_URL_Invalid", nullptr},
        {"http://127.0.0.1:9/link.png", true, nullptr, nullptr},
        {"ftp://127.0.0.1:9/b.png", true, nullptr, "ftp://127.0.0.1:9/b.png"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> message;
        // The return value says whether the input screen may close. A refused text gives false
        // together with a message for the input, an accepted one gives true and no message.
        EXPECT_EQ(editor->urlEntered(c.text, &message), c.closes) << c.text;
        EXPECT_EQ(message, c.message ? std::optional(localized(c.message)) : std::nullopt)
            << c.text;
        const std::string key = c.stored ? c.stored : current;
        EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 " + key + " png") << c.text;
        // Entering the link that is already stored closes the input but writes nothing: the date
        // stays 0 for it, and only the ftp case moves it.
        EXPECT_EQ(updateDateOf(icon->imageID()) > 0, c.stored != nullptr) << c.text;
    }
    // The new link is asked to be downloaded and reported.
    EXPECT_EQ(alertTitle(), localized("ChooseIcon_Ask_Download_TT"));
    // Six texts were entered and a single edit is reported, because just one of them changed the
    // row.
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"edit " + std::to_string(icon->imageID())}));
    EXPECT_EQ(editor->icon()->href(), std::optional<std::string>("ftp://127.0.0.1:9/b.png"));
}

// Schemes compare without case, as in the download that fetches the link.
TEST_F(IconEditorTest, ALinkWithASchemeInCapitalsIsWritten) {
    auto icon = addIcon("link.png", 40, 40, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    open(icon);
    std::optional<std::string> message;
    EXPECT_TRUE(editor->urlEntered("HTTPS://127.0.0.1:9/C.png", &message));
    EXPECT_FALSE(message);
    // The link is stored as it was typed. The comparison of the scheme ignores case but does not
    // rewrite the text.
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 HTTPS://127.0.0.1:9/C.png png");
}

TEST_F(IconEditorTest, AFailedLinkWriteKeepsTheInputOpenAndTheRecord) {
    auto icon = addIcon("refused.png", 40, 40, 0.5f, 0.5f, TRImageHotspotUnitFraction);
    open(icon);
    // Opens the real input screen, so that the end of the test can check that this same screen is
    // still on top.
    editor->editURL();
    driver->advance(1);
    auto input = topScreen();
    ASSERT_NE(input, editor);
    refuse("UPDATE");
    std::optional<std::string> message;
    // False keeps the input open, as with a refused text, but here the reason is shown as an
    // alert, because the link itself was fine and the store failed.
    EXPECT_FALSE(editor->urlEntered("https://127.0.0.1:9/new.png", &message));
    EXPECT_EQ(alertTitle(), localized("Common_Error_TT"));
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 http://127.0.0.1:9/refused.png png");
    EXPECT_EQ(editor->icon()->href(), std::optional<std::string>("http://127.0.0.1:9/refused.png"));
    EXPECT_TRUE(recorder->events.empty());
    EXPECT_EQ(topScreen(), input);
}

TEST_F(IconEditorTest, ReplacingThePictureResetsTheHotspotToTheCentre) {
    // The hot spot starts off the centre, otherwise the reset to 0.50 could not be told from no
    // change.
    auto icon = addIcon("old.png", 40, 40, 0.2f, 0.1f, TRImageHotspotUnitFraction);
    open(icon);
    EXPECT_EQ(label(), "X: 0.20  Y: 0.10");
    // The size 60 by 30 gives the new picture a ratio of 2, unlike the square old one, so the
    // ratio check further down proves which of them is shown.
    const std::string path = pictureFile("New.JPG", 60, 30);
    ASSERT_TRUE(editor->updateImageWithFileAtPathUpdateHref(path, true));
    // The link takes the file's name as it is, capitals included, while the file type is stored in
    // lower case: "New.JPG" gives "files/New.JPG" and "jpg".
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 files/New.JPG jpg");
    EXPECT_EQ(label(), "X: 0.50  Y: 0.50");
    EXPECT_EQ(editor->icon()->hotspotXOfUnitFraction(), 0.5);
    EXPECT_EQ(editor->icon()->originalFileType(), "jpg");
    const auto& shown = editor->previewCellView()->imageView()->image();
    ASSERT_NE(shown, nullptr);
    EXPECT_DOUBLE_EQ(shown->width() / shown->height(), 2.0);
    EXPECT_EQ(recorder->events,
              (std::vector<std::string>{"edit " + std::to_string(icon->imageID())}));
    // A file that is gone leaves everything as it was, with the alert.
    EXPECT_FALSE(editor->updateImageWithFileAtPathUpdateHref(path + ".missing", true));
    EXPECT_EQ(alertTitle(), localized("ChooseIcon_Edit_Icon_Failed_TT"));
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 files/New.JPG jpg");
}

TEST_F(IconEditorTest, AMissingPictureIsDownloadedFromTheLinkOrKeptMissing) {
    icon_server_support::IconServer server;
    // Both paths end in ".png", so the name alone does not decide. The second one must be turned
    // away after the download, with the old hot spot kept.
    const struct {
        const char* path;
        bool stored;
        const char* alert;
    } cases[] = {
        {"/a.png", true, "<none>"},
        {"/page.png", false, "PlaceStyle_Reload_Failed_TT"},
    };
    for (const auto& c : cases) {
        auto icon = addIcon("far.png", 40, 40, 0.3f, 0.3f, TRImageHotspotUnitFraction);
        const std::string href = server.url(c.path);
        // The link is changed in the row and in the record alike, because addIcon() put a
        // different one in both, and the two must agree before the editor opens.
        exec(KSFormat("UPDATE t_image SET key = '%@' WHERE id = %llu", href, icon->imageID()));
        icon->setHref(href);
        auto* folder = tervio::test::heldSharedStore()->dirManager().get();
        std::filesystem::remove(folder->imageFilePathOfID(icon->imageID()));
        // Without this the edit event of the case before would still be in the list, and the wait
        // below could end before the download is done.
        recorder->events.clear();
        open(icon);
        ASSERT_EQ(alertTitle(), localized("ChooseIcon_Ask_Download_TT")) << c.path;
        tapAlertButton(localized("Download"));
        // Done when the editor heard of the new picture, or the failure shows.
        ASSERT_TRUE(waitFor([&] {
            return !editor->isShowingProgressPanel() &&
                   (c.stored ? !recorder->events.empty() : alertTitle() != "<none>");
        })) << c.path;
        EXPECT_EQ(std::filesystem::exists(folder->imageFilePathOfID(icon->imageID())), c.stored)
            << c.path;
        EXPECT_EQ(alertTitle(), c.alert == std::string("<none>") ? c.alert : localized(c.alert))
            << c.path;
        // The link stays what it was; a stored picture has its hot spot at
        // the centre.
        EXPECT_EQ(rowOf(icon->imageID()), (c.stored ? "0.50 0.50 1 1 " : "0.30 0.30 1 1 ") +
                                              href + " png")
            << c.path;
        EXPECT_EQ(editor->icon()->image() != nullptr, c.stored) << c.path;
        EXPECT_TRUE(icon_server_support::filesLeftInDownloadFolder().empty()) << c.path;
        // Closes the failure alert, so that the next case reads its own question and not this
        // leftover.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
}

TEST_F(IconEditorTest, PicturesFromTheAlbumOrAFileReplaceTheIconsPicture) {
    auto library = std::make_shared<platform::photos::FolderPhotoLibrary>();
    // The library is set for everyone who asks for the shared one, so the test puts null back at
    // its end.
    platform::photos::PhotoLibrary::setShared(library);
    const std::string photo = pictureFile("album.png", 30, 30);
    platform::photos::PhotoSidecar sidecar;
    sidecar.mediaType = platform::photos::AssetMediaTypeImage;
    KSError error;
    ASSERT_TRUE(library->addAssetToAlbum("Icons", photo, sidecar, std::nullopt, &error))
        << error.description();
    // Just one asset was added, so the last one found by these loops is that picture. The assert
    // after them catches an album that came back empty.
    std::shared_ptr<const KSMediaAsset> asset;
    for (const auto& collection :
         library->fetchAssetCollections(platform::photos::AssetCollectionTypeAlbum,
                                        platform::photos::AssetCollectionSubtypeAny))
        for (const auto& a : library->fetchAssetsInCollection(*collection, {}))
            asset = a;
    ASSERT_TRUE(asset);
    const std::filesystem::path importFolder =
        std::filesystem::path(platform::paths::temporary()) / "com.kesora.tervio.import";
    auto icon = addIcon("before.png", 40, 40, 0.1f, 0.9f, TRImageHotspotUnitFraction);
    open(icon);
    // A cancelled export changes nothing; a finished one takes the picture.
    for (bool cancel : {true, false}) {
        recorder->events.clear();
        editor->mediaPickerDidPickedMedias({KSMediaItem::mediaWithAsset(asset)});
        if (cancel)
            editor->progressPanelDidClickCancel(*editor->progressPanel());
        ASSERT_TRUE(waitFor([&] { return !editor->isShowingBusyScreen(); })) << cancel;
        driver->advance(0.5);
        EXPECT_EQ(shownAlert(), nullptr) << cancel;
        // An unchanged icon reports nothing and a replaced one reports exactly once. A cancel is
        // no failure, so neither round may show an alert.
        EXPECT_EQ(recorder->events.size(), cancel ? 0u : 1u) << cancel;
        // The form with an error code does not throw when the folder is absent. Either no folder
        // or an empty one will do, as the point is that the exported copy is gone.
        std::error_code ec;
        EXPECT_TRUE(!std::filesystem::exists(importFolder, ec) ||
                    std::filesystem::is_empty(importFolder, ec))
            << cancel;
    }
    // The name that an album picture gets is left open: its start and end are checked, and then
    // the row must hold the very link that the record has.
    const std::string href = editor->icon()->href().value_or("");
    EXPECT_TRUE(href.starts_with("files/") && href.ends_with(".png")) << href;
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 " + href + " png");
    // A document: its name becomes the link.
    auto document = std::make_shared<TRDocumentItem>();
    document->setUrl(KSURL::fileURLWithPath(pictureFile("From Files.jpeg", 20, 40)));
    editor->documentPickerDidPickDocument(document);
    // Read without waiting, since a picked document is taken over within the call. Its type stays
    // "jpeg" and is not shortened to "jpg".
    EXPECT_EQ(rowOf(icon->imageID()), "0.50 0.50 1 1 files/From Files.jpeg jpeg");
    platform::photos::PhotoLibrary::setShared(nullptr);
}

} // namespace icon_editor_test
