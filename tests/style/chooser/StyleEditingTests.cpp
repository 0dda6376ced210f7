/*
 * Checks how the icon chooser and the text scale input are set up for particular map items. One
 * test compares the style mode of each kind of item with a table. Others open the chooser for an
 * item and watch which icon IDs reach the change callback, including a media thumbnail that first
 * has to be stored and one that cannot be. The last test goes through the detail screen, where the
 * title icon opens the chooser by way of a binding. The track recorder and that binding are set
 * globally, so the tests that install them also reset them.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "ChooserTestSupport.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "detail/model/TRStyleSupportInfo.h"
#include "detail/model/TRDetailInfoSection.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "detail/screen/TRDetailTitleView.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "style/TRStyleEditing.h"

namespace {

// The track recorder of the program, reduced to which track records.
class RecordingTrackRecorder : public TRDetailTrackRecorder {
public:
    // Compares object identity, not item IDs. The null check matters because a null item would
    // otherwise equal the empty pointer that an unset or expired recording gives.
    bool isCurrentTrackingPath(const std::shared_ptr<TRItem>& item) override {
        return item && item == recording.lock();
    }
    bool isStopped() override { return false; }
    void removeAllData() override {}
    // Weak, so the recorder does not keep the track alive; once the track is gone, no item counts
    // as recording.
    std::weak_ptr<TRItem> recording;
};

// Adds builders for items, stored or not, to the chooser fixture, since being stored is one of the
// things that decide an item's style mode.
class StyleEditingTest : public ChooserScreenTest {
protected:
    // The recorder is global, so it is cleared here for every test, including those that never set
    // one, before the store goes away.
    void TearDown() override {
        TRDetailSetTrackRecorder(nullptr);
        ChooserScreenTest::TearDown();
    }
    // Adds the item below the given parent and returns the same object, so a call can wrap the
    // creation. The item's ID can be used as a parent for further items only after this.
    template <typename T> std::shared_ptr<T> stored(std::shared_ptr<T> item, uint64_t parentID) {
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        })) << error.description();
        return item;
    }
    static std::shared_ptr<TRUserPlacemark> place(TRAnnotationType type) {
        return std::make_shared<TRUserPlacemark>(TRLocationCoordinate{51.5, -0.12},
                                                 TRCoordinateTypeReal, type);
    }
    // Three points make a valid path for whichever path type the caller names; the item stays
    // unstored until it is passed to the function above.
    template <typename T> static std::shared_ptr<T> line() {
        std::vector<TRLocationCoordinate> points{{51.50, -0.12}, {51.51, -0.12}, {51.52, -0.11}};
        auto item = std::make_shared<T>();
        item->setCoordinateList(std::make_shared<TRCoordinateList>(
            points.data(), TRCoordinateTypeReal, 2, uint32_t(points.size())));
        return item;
    }
    // Splits the packed result into its lowest byte and the byte above it, so the table can name
    // both. A value of 0x0203, for example, comes out as {3, 2}. Higher bits are not compared.
    static std::pair<int, int> modeOf(const std::shared_ptr<TRItem>& item, bool inLayer = false) {
        uint32_t info = TRStyleEditingModeOfItem(item.get(), inLayer);
        return {int(info & 0xFF), int((info >> 8) & 0xFF)};
    }
};

TEST_F(StyleEditingTest, EachItemKindGetsItsStyleSupport) {
    auto recorder = std::make_shared<RecordingTrackRecorder>();
    TRDetailSetTrackRecorder(recorder);
    auto recording = stored(line<TRUserTrackPath>(), TRUserCategoryIDUserRoot);
    // Only this track is reported as recording. The second stored track differs from it in nothing
    // else, so the different results, {2, 1} and {3, 0}, come from the recorder alone.
    recorder->recording = recording;
    auto storedTrack = stored(line<TRUserTrackPath>(), TRUserCategoryIDUserRoot);
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle("Trees");
    cls->setPreferType(TRFeatureClassPreferTypePoint);
    stored(cls, TRUserCategoryIDUserRoot);
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setExpressionWithString("[height] > 2");
    // The class has to be stored first, because the rule goes in below it by the class's item ID.
    stored(rule, cls->itemID());
    auto category = std::make_shared<TRUserCategory>();
    category->setTitle("Trips");
    stored(category, TRUserCategoryIDUserRoot);
    auto placemark = stored(place(TRAnnotationTypeUserPlacemark), TRUserCategoryIDUserRoot);

    // Expected modes for each kind of item. Some cases differ in a single condition: the same
    // stored placemark gives {3, 0} by itself and {3, 1} inside a layer, and a placemark that was
    // never stored gives {2, 1}.
    const struct {
        const char* name;
        std::shared_ptr<TRItem> item;
        bool inLayer;
        std::pair<int, int> expected;
    } cases[] = {
        {"current-position marker", std::make_shared<TRMapCurrentPositionAnnotation>(), true, {3, 2}},
        {"recording track", recording, false, {2, 1}},
        {"unstored track", line<TRUserTrackPath>(), false, {2, 1}},
        {"stored track not recording", storedTrack, false, {3, 0}},
        {"direction step", std::make_shared<TRMapDirectionStepAnnotation>(), false, {0, 1}},
        {"control point", std::make_shared<TRMapControlPoint>(), false, {0, 1}},
        {"stored category", category, false, {2, 1}},
        {"feature-class rule", rule, false, {2, 1}},
        {"search result", place(TRAnnotationTypeDropPin), false, {2, 1}},
        {"stored placemark", placemark, false, {3, 0}},
        {"stored placemark in a GIS layer", placemark, true, {3, 1}},
        {"unstored shape drawing its thumbnail", line<TRUserPolyline>(), false, {1, 1}},
        {"unstored placemark", place(TRAnnotationTypeUserPlacemark), false, {2, 1}},
        {"stored feature class", cls, false, {2, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeOf(c.item, c.inLayer), c.expected) << c.name;
    // No item gives 0, so both bytes are 0 and callers need no null check of their own.
    EXPECT_EQ(TRStyleEditingModeOfItem(nullptr, false), 0u);
}

// Opens choosers made for a given item and collects the icon IDs that reach the change callback.
// An empty vector therefore means the callback was never called.
class ItemChooserTest : public StyleEditingTest {
protected:
    void choose(uint64_t iconID) {
        ASSERT_TRUE(chooser);
        // Finds the cell by icon ID, since its position depends on the entries before it. The sign
        // is checked before the cast, because a negative index would turn into a huge unsigned
        // one.
        int64_t index = chooser->indexOfIconWithID(iconID);
        ASSERT_GE(index, 0) << iconID;
        tapCell(uint64_t(index));
    }
    std::shared_ptr<TRChooseIconViewController>
    chooserFor(const std::shared_ptr<TRItem>& item) {
        return TRItemStyleChooseIconViewControllerForItem(
            item, [this](uint64_t iconID) { changed.push_back(iconID); });
    }
    // Only grows, so a test that opens several choosers clears it wherever earlier choices would
    // blur the result.
    std::vector<uint64_t> changed;
};

TEST_F(ItemChooserTest, TheBlockHearsOnlyAnotherIcon) {
    uint64_t pin = addCustomIcon("pin.png", false, 0.5f, 1.0f);
    uint64_t flag = addCustomIcon("flag.jpg", true, 0.2f, 0.8f);
    auto placemark = place(TRAnnotationTypeUserPlacemark);
    placemark->setMapIconID(pin);
    stored(placemark, TRUserCategoryIDUserRoot);

    show(chooserFor(placemark));
    // A placemark offers the default icon; its own icon is selected.
    ASSERT_EQ(chooser->systemIcons().back(), TRUserImage::defaultUserIcon());
    EXPECT_EQ(chooser->gridView()->selectedIndexes(),
              std::set<uint64_t>{uint64_t(chooser->indexOfIconWithID(pin))});
    // Choosing the icon the placemark already has must not call the callback, as nothing changes.
    choose(pin);
    EXPECT_TRUE(changed.empty());
    // A new chooser is made for the second choice, while the placemark still has its first icon:
    // the callback only reports an ID, and this test does not write it back.
    show(chooserFor(placemark));
    choose(flag);
    EXPECT_EQ(changed, std::vector<uint64_t>{flag});
    // A feature class's present icon is its own id.
    auto cls = std::make_shared<TRUserFeatureClass>();
    // The class is never stored here; the chooser reads the present icon from the object itself.
    cls->setIconID(flag);
    changed.clear();
    show(chooserFor(cls));
    EXPECT_EQ(chooser->previousIconID(), flag);
    choose(5);
    EXPECT_EQ(changed, std::vector<uint64_t>{5});
}

TEST_F(ItemChooserTest, ANeverStoredMediaThumbnailIsStoredAndItsNewIdHandedOn) {
    auto placemark = stored(place(TRAnnotationTypeUserPlacemark), TRUserCategoryIDUserRoot);
    // Gives the placemark a photo as its media. The chooser can then offer a thumbnail of it, for
    // which no image row exists yet.
    writeFile("photo.jpg", pictureBytes(true, 10, 90, 200));
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            placemark->itemID(), documents + "/photo.jpg", false, {}, nullptr, e);
    })) << error.description();
    uint64_t mediaID = 0;
    // The media ID is read back from the store, because the row written later has to refer to it.
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { mediaID = dao.mediaIDOfItemID(placemark->itemID()); });
    ASSERT_NE(mediaID, 0u);

    show(chooserFor(placemark));
    // No content thumbnail for a placemark: the media entry leads and,
    // being unstored, is not selected for the placemark's icon 0; the
    // default icon is.
    ASSERT_EQ(chooser->systemIcons().size(), 2u);
    EXPECT_EQ(chooser->gridView()->selectedIndexes(), std::set<uint64_t>{1});
    // The thumbnail is made lazily, so the test waits for its picture before choosing it.
    ASSERT_TRUE(driveUntil([&] { return chooser->systemIcons()[0]->image() != nullptr; }));
    tapCell(0);
    ASSERT_EQ(changed.size(), 1u);
    // The entry had no stored ID when it was tapped, so an ID other than 0 shows that the image
    // was stored before the callback ran.
    EXPECT_NE(changed[0], 0u);
    // The ID handed on is that of the new image row, and the row points back to the placemark's
    // media through its reference column.
    EXPECT_EQ(sql("SELECT type, reference_id FROM t_image WHERE id = " +
                  std::to_string(changed[0])),
              "7|" + std::to_string(mediaID) + "\n");
}

TEST_F(ItemChooserTest, AMediaThumbnailThatCannotBeStoredKeepsThePresentIcon) {
    uint64_t pin = addCustomIcon("pin.png", false, 0.5f, 1.0f);
    auto placemark = place(TRAnnotationTypeUserPlacemark);
    placemark->setMapIconID(pin);
    stored(placemark, TRUserCategoryIDUserRoot);
    writeFile("photo.jpg", pictureBytes(true, 10, 90, 200));
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
            placemark->itemID(), documents + "/photo.jpg", false, {}, nullptr, e);
    })) << error.description();

    show(chooserFor(placemark));
    // The picture has to be there before the lock is taken, so that storing it is the step that
    // fails and not the loading.
    ASSERT_TRUE(driveUntil([&] { return chooser->systemIcons()[0]->image() != nullptr; }));
    // Another connection holds the write lock, so storing the thumbnail fails.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(TRUserDataDAO::databaseFilePath().c_str(), &other), SQLITE_OK);
    // An exclusive transaction keeps every other connection from writing until it ends, so the
    // program's own attempt to store the image is refused.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    tapCell(0);
    // The lock is released before the count below, which reads through yet another connection and
    // could be held up by it.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The streamed value is evaluated only when the check fails, which means the vector has an
    // element, so the index is valid.
    EXPECT_TRUE(changed.empty()) << changed[0];
    EXPECT_EQ(sql("SELECT count(*) FROM t_image WHERE type = 7"), "0\n");
}

// Checks the offered scales first and then types values by hand. Each option doubles the one
// before, so option i is 0.125 * 2^i, and its zoom level is 20 - i. Option 3 gives 1 at zoom 17
// and option 18 gives 32768 at zoom 2.
TEST_F(StyleEditingTest, TheTextScaleInputOffersAScalePerZoomLevelAndRefusesNoNumber) {
    std::vector<float> scales;
    auto input = TRItemStyleInputViewControllerForTextScale(
        "Text Scale", std::string("Label"), 1.5f, [&](float scale) { scales.push_back(scale); });
    navigation->pushViewControllerAnimated(input, false);
    driver->settle();
    const auto& options = input->options();
    const auto& descriptions = input->optionsDescriptions();
    ASSERT_EQ(options.size(), 19u);
    ASSERT_EQ(descriptions.size(), 19u);
    const std::string zoom = localized("OnMap_ZoomLevel_Fmt");
    const struct {
        size_t index;
        const char* text;
        int zoom;
    } rows[] = {{0, "0.125", 20}, {1, "0.25", 19}, {3, "1", 17}, {4, "2", 16}, {18, "32768", 2}};
    for (const auto& r : rows) {
        EXPECT_EQ(TRInputTextWithOptionsViewController::titleOfOption(options[r.index]), r.text);
        EXPECT_EQ(descriptions[r.index], KSFormat(zoom, r.zoom)) << r.text;
    }
    EXPECT_EQ(input->keyboardType(), 8);
    // The present scale is shown as it is, although 1.5 lies between two of the offered options.
    EXPECT_EQ(input->inputValue(), "1.5");

    // Zero, negative numbers, an empty text and text without a number are refused. "2x" is refused
    // as well, so a number at the start is not enough; the whole text has to be one.
    const struct {
        const char* text;
        bool accepted;
    } entries[] = {{"abc", false}, {"0", false}, {"-2", false}, {"", false},
                   {"2x", false},  {"0.5", true}, {"32768", true}};
    for (const auto& e : entries) {
        // An accepted value closes the input, so the same screen is pushed again for the next
        // entry. After a refused one it is still on top.
        if (navigation->topViewController() != input) {
            navigation->pushViewControllerAnimated(input, false);
            driver->settle();
        }
        input->textInputView()->setText(std::string(e.text));
        // Tells the screen about the new text by calling its change handler directly, in place of
        // real typing.
        input->textFiledViewDidChangeText(*input->textInputView());
        input->handleValueChoosed();
        driver->advance(1);
        EXPECT_EQ(navigation->topViewController() == input, !e.accepted) << e.text;
        if (e.accepted)
            continue;
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr) << e.text;
        EXPECT_EQ(alert->alertMessage(), localized("InputText_Error_Range_GE_0")) << e.text;
        // Removes the alert so that the next round cannot mistake it for its own.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
    // Just the two accepted entries arrive, once each and in order; a refused one never reaches
    // the callback.
    EXPECT_EQ(scales, (std::vector<float>{0.5f, 32768.f}));
}

// The detail screen's title icon, bound as the program binds it: a stored
// placemark's icon opens nothing without the style editor; a stored feature
// class opens its chooser only while editing, and the chosen icon waits in
// the class for Done.
TEST_F(ItemChooserTest, TheDetailTitleIconOpensTheItemsChooserWhileEditing) {
    TRDetailStyleEditingBinding binding;
    // Only the icon chooser is bound. Nothing is set for editing a placemark's whole style, and
    // the placemark step below relies on that.
    binding.makeIconChooser = [](const std::shared_ptr<TRItem>& item,
                                 std::function<void(uint64_t)> onChanged)
        -> std::shared_ptr<platform::ViewController> {
        return TRItemStyleChooseIconViewControllerForItem(item, std::move(onChanged));
    };
    TRDetailSetStyleEditingBinding(binding);
    auto cls = std::make_shared<TRUserFeatureClass>();
    cls->setTitle("Trees");
    cls->setPreferType(TRFeatureClassPreferTypePoint);
    stored(cls, TRUserCategoryIDUserRoot);
    auto placemark = stored(place(TRAnnotationTypeUserPlacemark), TRUserCategoryIDUserRoot);

    auto viewing = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        cls, TRDetailOpenModeView, nullptr);
    navigation->pushViewControllerAnimated(viewing, false);
    driver->settle();
    EXPECT_EQ(viewing->titleView()->styleSupportInfo().mode, 2);
    // The tap goes straight to the title view's delegate, so it reaches the screen even where the
    // icon itself might not accept touches. In view mode it must open nothing.
    viewing->titleView()->delegate()->detailTitleViewDidTapIcon(*viewing->titleView());
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), viewing);

    // This screen is in edit mode, so what keeps the chooser closed is the placemark's mode 3, not
    // a lack of editing. The feature class has mode 2.
    auto placeScreen = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        placemark, TRDetailOpenModeEdit, nullptr);
    navigation->pushViewControllerAnimated(placeScreen, false);
    driver->settle();
    EXPECT_EQ(placeScreen->titleView()->styleSupportInfo().mode, 3);
    placeScreen->titleView()->delegate()->detailTitleViewDidTapIcon(*placeScreen->titleView());
    driver->settle();
    EXPECT_EQ(navigation->topViewController(), placeScreen);

    // A second screen for the same class object, this time in edit mode, which is the only
    // difference from the first one.
    auto editing = TRDetailInfoViewController::controllerWithItemOpenModeDelegate(
        cls, TRDetailOpenModeEdit, nullptr);
    navigation->pushViewControllerAnimated(editing, false);
    driver->settle();
    ASSERT_TRUE(editing->isEditing());
    editing->titleView()->delegate()->detailTitleViewDidTapIcon(*editing->titleView());
    driver->settle();
    // The detail screen pushed this chooser itself, so the test puts it into the fixture's member,
    // which the choosing helper uses, and repeats the wait for loading that show would have done.
    chooser = std::dynamic_pointer_cast<TRChooseIconViewController>(
        navigation->topViewController());
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(driveUntil([&] { return chooser->hasLoaded(); }));
    driver->settle();
    choose(5);
    driver->advance(1);
    EXPECT_EQ(navigation->topViewController(), editing);
    // The icon is set on the class object at once, while the flag checked next shows that applying
    // the class is still to come with Done.
    EXPECT_EQ(cls->iconID(), 5u);
    EXPECT_TRUE(editing->needToApplyFeatureClassWhileDone());
    TRDetailSetStyleEditingBinding({});
}

} // namespace
