/*
 * Edits items through the rows of the style editor and checks where each change lands: in the item
 * object, in the database, in the row on screen and in the number of item-edit posts. A test
 * stores an item, opens an editor on it, taps or flips a row and hands a value to the input that
 * appears, then reads the item back by its id. Refusals come from values outside an input's
 * limits, from edits that would leave an item invisible, or from database triggers that abort
 * updates. open() zeroes the post count once the editor has settled, so it has to come before the
 * edit being counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "detail/editors/TRInputColorViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/input/TRInputTextWithOptionsViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "style/editor/StyleItemsSupport.h"
#include "style/editor/TRItemStyleViewController.h"
#include "style/icons/TRChooseIconViewController.h"
#include "support/HeldSharedStore.h"
#include "support/NavigationScreenTest.h"
#include "ui/Label.h"
#include "ui/TableView.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// Kept as a double; it is narrowed with float() where it is set on or compared with an item's
// float angle.
constexpr double kStyleRowsTestPi = std::numbers::pi;

// Real stored items, the editor pushed on a phone navigation in editing
// mode; inputs are reached by tapping their rows, faults are put in as
// SQLite triggers, posts of the item-edit notification are counted.
class StyleEditingRowsTest : public NavigationScreenTest, protected StyleItemBuilders {
protected:
    // The tiled-map classes are registered before the store is built, as the last test expects
    // items read back to have those classes.
    void SetUp() override {
        NavigationScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        // The fixture itself is passed as the owner, by which TearDown removes the observer. The
        // block captures this, so it must not outlive the fixture.
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr, [this](const platform::Notification&) { ++posts; },
            this);
    }
    // The observer goes first, so nothing posted while the screens close is counted. The shared
    // DAO goes last, after the editor and the navigation.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        editor.reset();
        NavigationScreenTest::TearDown();
        TRUserDataDAO::destorySharedDAO();
    }

    // The item as the store holds it now.
    template <typename T> static std::shared_ptr<T> reread(const std::shared_ptr<T>& item) {
        // Looked up by id with its detail and cast to the caller's type. A missing row or an item
        // of another class records a failure and gives null.
        std::shared_ptr<TRItem> read;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            read = dao.itemOfIDWithDetail(item->itemID(), true, nullptr);
        });
        auto typed = std::dynamic_pointer_cast<T>(read);
        EXPECT_TRUE(typed) << item->itemID();
        return typed;
    }
    // The triggers abort each UPDATE of t_item and t_place with an error, while reads and inserts
    // still work. Items have to be stored before this is called. Call it once per test, since
    // creating a trigger whose name exists fails.
    static void refuseWrites() {
        auto db = tervio::test::heldSharedDB();
        for (const char* table : {"t_item", "t_place"})
            ASSERT_TRUE(db->executeUpdate(
                KSFormat("CREATE TRIGGER refuse_%@ BEFORE UPDATE ON %@ BEGIN SELECT RAISE(ABORT, "
                         "'refused'); END",
                         std::string(table), std::string(table))));
    }

    // Opens in editing mode, which the taps and switches of these tests need. The count is cleared
    // last, so posts caused by opening are not taken for the edit's.
    void open(const std::shared_ptr<TRItem>& item, uint8_t mode = TRItemStyleEditModeStoredItem) {
        editor = TRItemStyleViewController::initWithItemEditModeIsEditing(item, mode, true);
        navigation->pushViewControllerAnimated(editor, false);
        driver->settle();
        posts = 0;
    }
    // An unknown id pair records a failure and falls back to {0, 0}, so the caller goes on without
    // reading an empty optional; what it finds after that means nothing.
    platform::IndexPath pathOf(int64_t sectionID, int64_t cellID) {
        auto path = editor->indexPathOfSectionIDAndCellID(sectionID, cellID);
        EXPECT_TRUE(path) << sectionID << "/" << cellID;
        return path.value_or(platform::IndexPath{0, 0});
    }
    // Taps the row; answers the input pushed for it.
    template <typename T> std::shared_ptr<T> tap(int64_t sectionID, int64_t cellID) {
        // Runs the editor's own selection handler and takes whatever is then on top. If nothing
        // was pushed that is still the editor, so the cast gives null and the failure names the
        // row.
        editor->tableViewDidSelectRowAtIndexPath(*editor->tableView(), pathOf(sectionID, cellID));
        driver->settle();
        auto input = std::dynamic_pointer_cast<T>(navigation->topViewController());
        EXPECT_TRUE(input) << sectionID << "/" << cellID;
        return input;
    }
    // Reads the cell the table holds and does not ask the editor to build one, so a row that was
    // not reloaded still shows its old text. A missing cell or detail label reads as "(no row)".
    std::string rowValue(int64_t sectionID, int64_t cellID) {
        auto row = editor->tableView()->cellForRowAtIndexPath(pathOf(sectionID, cellID));
        return row && row->detailTextLabel() ? row->detailTextLabel()->text() : "(no row)";
    }
    // Also taken from the table. A row that is no switch cell records a failure and gives null.
    std::shared_ptr<TRSwitchCell> switchRow(int64_t sectionID, int64_t cellID) {
        auto row = std::dynamic_pointer_cast<TRSwitchCell>(
            editor->tableView()->cellForRowAtIndexPath(pathOf(sectionID, cellID)));
        EXPECT_TRUE(row) << sectionID << "/" << cellID;
        return row;
    }
    // The switch is set without animation and with its delegate told, so the editor reacts as it
    // would to a user. A missing row has been reported by then and is skipped.
    void flip(int64_t sectionID, int64_t cellID, bool on) {
        auto row = switchRow(sectionID, cellID);
        if (row)
            row->setOnAnimatedTellDelegate(on, false, true);
        driver->settle();
    }
    // Title and message of the one alert shown, then dismissed.
    static std::pair<std::string, std::string> takeAlert() {
        // With no alert or several, the count is returned in place of the texts, such as
        // {"(alerts)", "0"}, and nothing is dismissed. The texts are copied before the dismissal.
        const auto shown = KSPopAlertController::currentVisibleAlerts();
        if (shown.size() != 1)
            return {"(alerts)", std::to_string(shown.size())};
        auto pair = std::make_pair((*shown.begin())->alertTitle().value_or(""),
                                   (*shown.begin())->alertMessage().value_or(""));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        return pair;
    }
    // Picks the colour in the row's colour screen and saves it.
    void chooseColor(int64_t sectionID, int64_t cellID, KSColor color) {
        auto input = tap<TRInputColorViewController>(sectionID, cellID);
        // A failed ASSERT_TRUE leaves this helper but not the test that called it, which goes on
        // to its own checks.
        ASSERT_TRUE(input);
        input->setColor(color);
        input->onClickKeyOperation();
        driver->settle();
    }
    // Asks the store by item id, for shapes, whose objects carry no label text; stays empty when
    // the store answers none.
    static std::optional<std::string> storedLabelText(uint64_t itemID) {
        std::optional<std::string> text;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { text = dao.labelTextOfItemID(itemID); });
        return text;
    }
    // Title and message in the order takeAlert() gives them, for comparing after a refused write.
    static std::pair<std::string, std::string> errorAlert() {
        return {localized("Common_Error_TT"), localized("Common_Error_MSG")};
    }

    std::shared_ptr<TRItemStyleViewController> editor;
    // Raised by the observer from SetUp and cleared by open(). A test that makes several edits in
    // one editor clears it itself or expects the sum.
    int posts = 0;
};

// For a placemark, 0.96 is close enough to 1 to be stored as 1, 1.06 is kept as entered, and 0 is
// refused with a message. Both scales start at 2, which no case enters, so an edit without effect
// cannot pass for an accepted one.
TEST_F(StyleEditingRowsTest, PlacemarkScalesSnapToOneAndRefuseZero) {
    const struct {
        const char* name;
        int64_t section;
        int64_t cell;
        double value;
        std::optional<float> stored; // nil: refused
    } cases[] = {
        {"icon scale 0.96", 3, TRItemStyleCellIconScale, 0.96, 1.0f},
        {"icon scale 1.06", 3, TRItemStyleCellIconScale, 1.06, 1.06f},
        {"icon scale 0", 3, TRItemStyleCellIconScale, 0, std::nullopt},
        {"label scale 0.96", 2, TRItemStyleCellLabelScale, 0.96, 1.0f},
        {"label scale 1.06", 2, TRItemStyleCellLabelScale, 1.06, 1.06f},
        {"label scale 0", 2, TRItemStyleCellLabelScale, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto place = placemark();
        place->setIconScale(2);
        place->setLabelScale(2);
        open(stored(place));
        auto input = tap<TRInputRangeViewController>(c.section, c.cell);
        ASSERT_TRUE(input && input->completionBlock()) << c.name;
        std::optional<std::string> message;
        EXPECT_EQ(input->completionBlock()(c.value, &message), c.stored.has_value()) << c.name;
        driver->settle();
        auto back = reread(place);
        // One loop serves both scales, and the cell id decides which of the two is read back.
        const bool icon = c.cell == TRItemStyleCellIconScale;
        const float kept = icon ? back->iconScale() : back->labelScale();
        EXPECT_EQ(kept, c.stored.value_or(2.0f)) << c.name;
        // The object must agree with the store, after a refusal as well as after a write.
        EXPECT_EQ(icon ? place->iconScale() : place->labelScale(), kept) << c.name;
        EXPECT_EQ(message.value_or(""), c.stored ? "" : localized("InputText_Error_Range_GE_0"))
            << c.name;
        EXPECT_EQ(posts, c.stored ? 1 : 0) << c.name;
    }

    // A shape's label scale is taken as it is.
    auto line = shape<TRUserPolyline>(1);
    // The label is switched on so that section 2 has a scale row to tap.
    line->setNeedDisplayTextOnMap(true);
    stored(line);
    open(line);
    auto input = tap<TRInputRangeViewController>(2, TRItemStyleCellLabelScale);
    ASSERT_TRUE(input);
    std::optional<std::string> message;
    EXPECT_TRUE(input->completionBlock()(0.96, &message));
    EXPECT_FLOAT_EQ(reread(line)->labelScale(), 0.96f);
    // The row has one decimal, so 0.96 reads as "1.0 X" although the stored value was not snapped.
    EXPECT_EQ(rowValue(2, TRItemStyleCellLabelScale), "1.0 X");
}

// The expected alphas fit a fraction dropped before the range check: 100.4 counts as 100 and is
// accepted, 42.5 becomes 42, and 0.4 leaves 0, which is refused, so the 60 set beforehand stays.
TEST_F(StyleEditingRowsTest, AlphaAndRotationInputsKeepTheirLimits) {
    const struct {
        const char* name;
        double value;
        bool accepted;
        uint8_t alpha;
    } alphas[] = {{"100.4", 100.4, true, 100}, {"0.4", 0.4, false, 60}, {"42.5", 42.5, true, 42}};
    for (const auto& c : alphas) {
        auto place = placemark();
        place->setIconAlphaByte(60);
        open(stored(place));
        auto input = tap<TRInputRangeViewController>(1, TRItemStyleCellIconAlpha);
        ASSERT_TRUE(input);
        std::optional<std::string> message;
        EXPECT_EQ(input->completionBlock()(c.value, &message), c.accepted) << c.name;
        EXPECT_EQ(reread(place)->iconAlphaByte(), c.alpha) << c.name;
        EXPECT_EQ(message.value_or(""),
                  c.accepted ? "" : localized("InputText_Error_Range_BETWEEN_1_100"))
            << c.name;
    }

    // The marker's maximum alpha lands in 0.1..1 of the settings.
    auto marker = std::make_shared<TRMapCurrentPositionAnnotation>();
    // Unlike a placemark's alpha, an entry outside the marker's range is moved to the nearest
    // limit and accepted: 5 percent becomes 0.1 and 150 becomes 1. open() runs again for each
    // value, so one post is expected each time.
    for (const auto& [value, alpha] : {std::pair{5.0, 0.1f}, std::pair{150.0, 1.0f}}) {
        open(marker, TRItemStyleEditModeCurrentPosition);
        auto input = tap<TRInputRangeViewController>(3, TRItemStyleCellIconAlpha);
        ASSERT_TRUE(input);
        std::optional<std::string> message;
        EXPECT_TRUE(input->completionBlock()(value, &message));
        EXPECT_FLOAT_EQ(TRSettingsDAO::sharedDAO().gpsCurrentPositionMaxAlpha(), alpha) << value;
        EXPECT_FLOAT_EQ(marker->maxAlpha(), alpha) << value;
        EXPECT_EQ(posts, 1) << value;
    }

    // 360 degrees is a whole turn stored; a gesture ending at a whole turn
    // stores 0.
    auto place = stored(placemark());
    open(place);
    auto input = tap<TRInputRangeViewController>(3, TRItemStyleCellRotation);
    ASSERT_TRUE(input);
    std::optional<std::string> message;
    EXPECT_TRUE(input->completionBlock()(360, &message));
    EXPECT_FLOAT_EQ(reread(place)->iconRotate(), float(2 * kStyleRowsTestPi));
    // 360 is the last angle accepted. The same message variable is passed again and now has to
    // hold the range text.
    EXPECT_FALSE(input->completionBlock()(361, &message));
    EXPECT_EQ(message.value_or(""), localized("InputText_Error_Range_BETWEEN_0_360"));
    // The delegate method is called directly, with a cell made for this call, so no gesture has to
    // be played. The row must already show the new angle when the method returns, as nothing
    // settles in between.
    auto cell = TRPlacemarkStylePreviewCell::initWithReuseIdentifier("preview");
    editor->placemarkStylePreviewCellDidChangeRotate(*cell, 2 * kStyleRowsTestPi);
    EXPECT_EQ(reread(place)->iconRotate(), 0.0f);
    EXPECT_EQ(rowValue(3, TRItemStyleCellRotation), "0°");
}

// A refused flip has to be undone where the user sees it as well as in the data: the switch has
// already moved by the time the editor is told, so its position is checked beside the object and
// the store.
TEST_F(StyleEditingRowsTest, SwitchesRefuseAnInvisibleItemAndFollowTheirRows) {
    // Hiding the icon while the label is hidden.
    auto place = stored(placemark(true, false));
    open(place);
    flip(1, TRItemStyleCellShowIcon, false);
    EXPECT_EQ(takeAlert(),
              std::make_pair(std::string(), localized("PlaceStyle_Cell_Invisible_Warning")));
    EXPECT_TRUE(switchRow(1, TRItemStyleCellShowIcon)->isOn());
    EXPECT_TRUE(place->needDisplayIconOnMap());
    EXPECT_TRUE(reread(place)->needDisplayIconOnMap());
    // A refused change must not be announced as an edit.
    EXPECT_EQ(posts, 0);

    // Stroke off on a closed shape without fill.
    auto area = stored(shape<TRUserPolygon>(TRShapeDisplayModeStroke));
    open(area);
    flip(3, TRItemStyleCellStroke, false);
    EXPECT_EQ(takeAlert(), std::make_pair(std::string(),
                                          localized("Detail_Edit_Shape_NoStrokeAndFill_Warning")));
    EXPECT_TRUE(switchRow(3, TRItemStyleCellStroke)->isOn());
    EXPECT_EQ(reread(area)->displayMode(), TRShapeDisplayModeStroke);

    // Fill on for a shape without stroke: stored, fill-colour row added.
    auto bare = stored(shape<TRUserPolygon>(0));
    open(bare);
    // Index 1 is the section with id 3, because an area's sections run 0, 3, 2, 1. The table is
    // asked for its row count with the same index below.
    ASSERT_EQ(editor->catalogue()[1].second, (std::vector<int64_t>{15, 23}));
    flip(3, TRItemStyleCellFill, true);
    // No warning, although the area began with neither stroke nor fill: what counts is the state
    // after the edit.
    EXPECT_EQ(KSPopAlertController::currentVisibleAlerts().size(), 0u);
    EXPECT_EQ(reread(bare)->displayMode(), TRShapeDisplayModeFill);
    EXPECT_EQ(editor->catalogue()[1].second, (std::vector<int64_t>{15, 23, 24}));
    EXPECT_EQ(editor->tableView()->numberOfRowsInSection(1), 3);
    EXPECT_EQ(posts, 1);
}

// Writing the same value again would leave no trace in the data, so the test makes writes fail and
// looks for the alert one would raise. The post is still expected, even though the gradient stays
// 1.
TEST_F(StyleEditingRowsTest, TheSameGradientWritesNothingButRefreshesAndPosts) {
    auto track = shape<TRUserTrackPath>(TRShapeDisplayModeStroke);
    track->setGradientType(1);
    stored(track);
    open(track);
    // Any write would be refused and show the error alert.
    refuseWrites();
    auto input = tap<TRInputOptionsViewController>(3, TRItemStyleCellGradient);
    ASSERT_TRUE(input);
    std::optional<std::string> message;
    EXPECT_TRUE(input->completionBlock()(platform::Value(uint32_t(1)), "", &message));
    driver->settle();
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
    EXPECT_EQ(track->gradientType(), 1u);
    EXPECT_EQ(posts, 1);
}

// A write the store refuses: the old value is back in the item and its row,
// one error alert, no post.
TEST_F(StyleEditingRowsTest, ARefusedWritePutsItemAndRowBack) {
    // Each starting value differs from what its case enters, scale 2 from 3.5, a quarter turn from
    // a half, red from green, so a new value left in the item is noticed.
    auto place = placemark();
    place->setIconScale(2);
    place->setIconRotate(float(kStyleRowsTestPi / 2));
    place->setLabelOpaqueColor(0xFFFF0000);
    stored(place);
    // Read from the item after storing, so later comparisons use the colour it really holds.
    const KSColor redLabel = place->labelOpaqueColor();
    // Each case has an edit, a check of the object and a check of the row. All work on the same
    // placemark in turn, so a value that was not put back would still be there for the cases after
    // it.
    const struct {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> itemBack;
        std::function<bool()> rowBack;
    } cases[] = {
        {"icon scale input",
         [&] {
             auto input = tap<TRInputRangeViewController>(3, TRItemStyleCellIconScale);
             std::optional<std::string> message;
             ASSERT_TRUE(input);
             // True says that the number passed the limits and does not prove a write: the block
             // answers true here although the store refuses the update.
             EXPECT_TRUE(input->completionBlock()(3.5, &message));
         },
         [&] { return place->iconScale() == 2.0f; },
         [&] { return rowValue(3, TRItemStyleCellIconScale) == "2.0 X"; }},
        {"label colour input",
         [&] {
             // This case checks the item alone; its row check is a constant true.
             auto input = tap<TRInputColorViewController>(2, TRItemStyleCellLabelColor);
             ASSERT_TRUE(input);
             input->setColor(0xFF00FF00);
             input->onClickKeyOperation();
         },
         [&] { return place->labelOpaqueColor() == redLabel; }, [] { return true; }},
        {"show-label switch", [&] { flip(2, TRItemStyleCellShowLabel, false); },
         [&] { return place->needDisplayTextOnMap(); },
         [&] { return switchRow(2, TRItemStyleCellShowLabel)->isOn(); }},
        {"rotation gesture",
         [&] {
             // The gesture is reported by calling the delegate method with a half turn. The item
             // has to return to pi / 2, compared within 1e-6 because it holds the angle as a
             // float.
             auto cell = TRPlacemarkStylePreviewCell::initWithReuseIdentifier("preview");
             editor->placemarkStylePreviewCellDidChangeRotate(*cell, kStyleRowsTestPi);
         },
         [&] { return std::abs(place->iconRotate() - kStyleRowsTestPi / 2) < 1e-6; },
         [&] { return rowValue(3, TRItemStyleCellRotation) == "90°"; }},
    };
    // One call serves all cases, as the triggers stay in the database. The placemark had to be
    // stored before this point.
    refuseWrites();
    for (const auto& c : cases) {
        open(place);
        c.edit();
        driver->settle();
        EXPECT_TRUE(c.itemBack()) << c.name;
        EXPECT_TRUE(c.rowBack()) << c.name;
        // takeAlert() also dismisses the alert, so the next case begins with none on screen.
        EXPECT_EQ(takeAlert(), errorAlert()) << c.name;
        EXPECT_EQ(posts, 0) << c.name;
    }
    // The object was put back by the editor, so the database is read separately to show that the
    // refused updates left it as it was.
    auto back = reread(place);
    EXPECT_EQ(back->iconScale(), 2.0f);
    EXPECT_EQ(back->labelOpaqueColor(), redLabel);
    EXPECT_TRUE(back->needDisplayTextOnMap());
}

// The text overlay's text scale takes the entry point's check: a text that
// is no number is refused, the overlay keeps its scale.
TEST_F(StyleEditingRowsTest, TextOverlayScaleRefusesANonNumber) {
    // Automatic font size is off because section 2 then lists {31, 9}, with the scale row, and
    // just {31} when it is on.
    auto text = std::make_shared<TRUserTextOverlay>();
    text->setTitle(std::string("Gate"));
    text->setEnableAutoAdjustFontSize(false);
    text->setTextScale(2);
    stored(text);
    open(text);
    // This input takes typed text, so entries go through its text view and not as a number to a
    // completion block.
    auto input = tap<TRInputTextWithOptionsViewController>(2, TRItemStyleCellLabelScale);
    ASSERT_TRUE(input);
    const struct {
        const char* text;
        float scale;
    } entries[] = {{"abc", 2}, {"0.5", 0.5f}};
    for (const auto& e : entries) {
        // The input may have left the navigation after the entry before, in which case the same
        // one is pushed again.
        if (navigation->topViewController() != input) {
            navigation->pushViewControllerAnimated(input, false);
            driver->settle();
        }
        input->textInputView()->setText(std::string(e.text));
        // The change handler is called by hand after setText, as typing would call it, before the
        // value is submitted.
        input->textFiledViewDidChangeText(*input->textInputView());
        input->handleValueChoosed();
        driver->advance(1);
        // A scale of 2 marks the refused entry: "abc" raises an alert and leaves the starting 2,
        // while "0.5" is stored.
        if (e.scale == 2)
            EXPECT_EQ(takeAlert().second, localized("InputText_Error_Range_GE_0"));
        EXPECT_EQ(reread(text)->textScale(), e.scale) << e.text;
        EXPECT_EQ(text->textScale(), e.scale) << e.text;
    }
    // Two entries and one post, since the refused one must not announce an edit.
    EXPECT_EQ(posts, 1);
}

// A text overlay's border has no flag of its own here: switching the stroke row on raises the line
// width from 0 to 1, and rows 17 and 18 appear with it.
TEST_F(StyleEditingRowsTest, BorderSwitchAndMarkerOptions) {
    // A text overlay's border switched on: width 1 stored, its rows shown.
    auto text = std::make_shared<TRUserTextOverlay>();
    text->setTitle(std::string("Gate"));
    text->setLineWidth(0);
    stored(text);
    open(text);
    // Index 3 is the section with id 4, as a text overlay's sections run 0, 2, 3, 4, 1.
    ASSERT_EQ(editor->catalogue()[3].second, (std::vector<int64_t>{15}));
    flip(4, TRItemStyleCellStroke, true);
    EXPECT_EQ(text->lineWidth(), 1.0f);
    EXPECT_EQ(reread(text)->lineWidth(), 1.0f);
    EXPECT_EQ(editor->catalogue()[3].second, (std::vector<int64_t>{15, 17, 18}));
    EXPECT_EQ(posts, 1);

    // An overlay held only in memory shows its border rows the same way.
    auto loose = std::make_shared<TRMapTextOverlay>();
    loose->setLineWidth(0);
    // Opened in the default stored-item mode although it has no database row, so the object and
    // the catalogue are all there is to check.
    open(loose);
    flip(4, TRItemStyleCellStroke, true);
    EXPECT_EQ(loose->lineWidth(), 1.0f);
    EXPECT_EQ(editor->catalogue()[3].second, (std::vector<int64_t>{15, 17, 18}));
    EXPECT_EQ(posts, 1);

    // The marker's sizes read big, default, small; a colour index past the
    // colours preselects the default colour.
    TRSettingsDAO::sharedDAO().setGpsCurrentPositionColorIndex(9);
    auto marker = std::make_shared<TRMapCurrentPositionAnnotation>();
    open(marker, TRItemStyleEditModeCurrentPosition);
    auto sizes = tap<TRInputOptionsViewController>(3, TRItemStyleCellIconScale);
    ASSERT_TRUE(sizes);
    ASSERT_EQ(sizes->keys().size(), 3u);
    // The keys are the values handed on and not row positions: big is 1, default 0 and small 2.
    EXPECT_EQ(sizes->keys()[0].int64Value(), 1);
    EXPECT_EQ(sizes->keys()[1].int64Value(), 0);
    EXPECT_EQ(sizes->keys()[2].int64Value(), 2);
    // Leaves the sizes without choosing, so the next tap starts from the editor and the one post
    // at the end belongs to the colour.
    navigation->popViewControllerAnimated(false);
    driver->settle();
    auto colors = tap<TRInputOptionsViewController>(3, TRItemStyleCellIconColor);
    ASSERT_TRUE(colors);
    EXPECT_EQ(colors->keys().size(), 7u);
    EXPECT_EQ(colors->selectedIndex(), 0);
    std::optional<std::string> message;
    // The chosen index has to reach both the settings and the marker object already on show.
    EXPECT_TRUE(colors->completionBlock()(platform::Value(int32_t(4)), "", &message));
    EXPECT_EQ(TRSettingsDAO::sharedDAO().gpsCurrentPositionColorIndex(), 4);
    EXPECT_EQ(marker->colorIndex(), 4);
    EXPECT_EQ(posts, 1);
}

// Every colour row writes its own attribute of the item: the item and the
// store hold the chosen colour, one post follows.
TEST_F(StyleEditingRowsTest, ColourInputsWriteTheirItemsColour) {
    using Get = std::function<KSColor(const TRItem&)>;
    // The getters cast by reference, so an item of the wrong class throws and fails the test. The
    // same getter reads the edited object and the one read back from the store.
    auto shapeLine = [](const TRItem& i) { return dynamic_cast<const TRMapShape&>(i).lineColor(); };
    auto shapeFill = [](const TRItem& i) { return dynamic_cast<const TRMapShape&>(i).fillColor(); };
    auto shapeLabel = [](const TRItem& i) {
        return dynamic_cast<const TRMapShape&>(i).labelColor();
    };
    auto text = [](const TRItem& i) -> const TRMapTextOverlay& {
        return dynamic_cast<const TRMapTextOverlay&>(i);
    };
    // Makers and not ready items, so each case starts with an item of its own and cannot pass on a
    // colour left by an earlier one.
    auto line = [] {
        auto item = shape<TRUserPolyline>(TRShapeDisplayModeStroke);
        item->setNeedDisplayTextOnMap(true);
        return std::shared_ptr<TRItem>(item);
    };
    // Both bits are set because the fill-colour row is listed only with the fill on; the label is
    // shown for the label-colour case.
    auto area = [] {
        auto item = shape<TRUserPolygon>(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
        item->setNeedDisplayTextOnMap(true);
        return std::shared_ptr<TRItem>(item);
    };
    auto overlay = [] {
        auto item = std::make_shared<TRUserTextOverlay>();
        item->setTitle(std::string("Gate"));
        // A width above 0 brings in the border rows, one of which is tapped below.
        item->setLineWidth(2);
        return std::shared_ptr<TRItem>(item);
    };
    // The top byte 0x28 is 40 and the rest is red. A top byte other than FF shows that the alpha
    // part is saved along with the colour.
    const KSColor red40 = 0x28FF0000;
    // The same cell id means different attributes by kind and section: the label-colour cell is in
    // section 2 for shapes but in 3 for a text overlay's text, and the line-colour cell is in 3
    // for shapes but in 4 for an overlay's border.
    const struct {
        const char* name;
        std::function<std::shared_ptr<TRItem>()> make;
        int64_t section;
        int64_t cell;
        KSColor chosen;
        Get get;
    } cases[] = {
        {"line colour", line, 3, TRItemStyleCellLineColor, red40, shapeLine},
        {"line without colour", line, 3, TRItemStyleCellLineColor, 0xFFFFFFFF, shapeLine},
        {"label colour of a line", line, 2, TRItemStyleCellLabelColor, red40, shapeLabel},
        {"fill colour", area, 3, TRItemStyleCellFillColor, red40, shapeFill},
        {"label colour of an area", area, 2, TRItemStyleCellLabelColor, red40, shapeLabel},
        {"text colour", overlay, 3, TRItemStyleCellLabelColor, red40,
         [text](const TRItem& i) { return text(i).textColor(); }},
        {"halo colour", overlay, 3, TRItemStyleCellHaloColor, red40,
         [text](const TRItem& i) { return text(i).haloColor(); }},
        {"box fill colour", overlay, 3, TRItemStyleCellFillColor, red40,
         [text](const TRItem& i) { return text(i).fillColor(); }},
        {"border colour", overlay, 4, TRItemStyleCellLineColor, red40,
         [text](const TRItem& i) { return text(i).lineColor(); }},
        {"icon colour", [] { return std::shared_ptr<TRItem>(placemark()); }, 1,
         TRItemStyleCellIconColor, 0x64336699,
         [](const TRItem& i) { return dynamic_cast<const TRUserPlacemark&>(i).iconOpaqueColor(); }},
    };
    for (const auto& c : cases) {
        auto item = stored(c.make());
        open(item);
        chooseColor(c.section, c.cell, c.chosen);
        EXPECT_EQ(c.get(*item), c.chosen) << c.name;
        auto back = reread(item);
        // The getters need a real item, so a failed read ends the test here.
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(c.get(*back), c.chosen) << c.name;
        EXPECT_EQ(posts, 1) << c.name;
        EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty()) << c.name;
    }
}

// A placemark's label text is its own field, a blank one none; a shape's
// lives only in the store, which the row reads back.
TEST_F(StyleEditingRowsTest, LabelTextInputsOfPlacemarkAndShape) {
    auto place = placemark();
    place->setLabelText(std::string("Mill"));
    stored(place);
    // Brackets are kept as typed. Three spaces count as blank, so the field becomes empty and the
    // row shows the automatic text.
    const struct {
        const char* entered;
        std::optional<std::string> kept;
        std::string row;
    } entries[] = {{"[Depth] m", "[Depth] m", "[Depth] m"},
                   {"   ", std::nullopt, localized("Auto")}};
    // The entries build on each other: the first replaces "Mill", and the blank one then has
    // "[Depth] m" to remove. Each gets a new editor, which also sets the count back to 0.
    for (const auto& e : entries) {
        open(place);
        auto input = tap<TRInputTextViewController>(2, TRItemStyleCellLabelText);
        ASSERT_TRUE(input);
        std::optional<std::string> message;
        EXPECT_TRUE(input->completionBlock()(e.entered, &message)) << e.entered;
        EXPECT_EQ(place->labelText(), e.kept) << e.entered;
        EXPECT_EQ(reread(place)->labelText(), e.kept) << e.entered;
        EXPECT_EQ(rowValue(2, TRItemStyleCellLabelText), e.row) << e.entered;
        EXPECT_EQ(posts, 1) << e.entered;
    }

    auto line = shape<TRUserPolyline>(TRShapeDisplayModeStroke);
    line->setNeedDisplayTextOnMap(true);
    stored(line);
    KSError error;
    // Written through the DAO and past the object, so the row can show "Ridge" only by asking the
    // store.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError*) {
        return dao.updateItemOfIDLabelText(line->itemID(), std::string("Ridge"));
    }));
    open(line);
    EXPECT_EQ(rowValue(2, TRItemStyleCellLabelText), "Ridge");
    for (const auto& [entered, row] :
         {std::pair<std::string, std::string>{"North", "North"}, {"", localized("Auto")}}) {
        auto input = tap<TRInputTextViewController>(2, TRItemStyleCellLabelText);
        ASSERT_TRUE(input);
        std::optional<std::string> message;
        // Both entries use one editor this time, so the count is cleared by hand.
        posts = 0;
        EXPECT_TRUE(input->completionBlock()(entered, &message));
        // Goes back to the editor explicitly, since the row is read from its table and the next
        // tap starts there.
        navigation->popToViewControllerAnimated(editor.get(), false);
        driver->settle();
        // value_or lets a cleared text be either absent or empty in the store.
        EXPECT_EQ(storedLabelText(line->itemID()).value_or(""), entered);
        EXPECT_EQ(rowValue(2, TRItemStyleCellLabelText), row) << entered;
        EXPECT_EQ(posts, 1) << entered;
    }
}

// The icon row's chooser: the chosen icon is stored for the item and the
// row shows it; a refused write keeps the old icon.
TEST_F(StyleEditingRowsTest, TheIconRowStoresTheChosenIcon) {
    // The chooser fills its list after it is pushed, so the icon's grid index is looked up once
    // hasLoaded() is true. A failed ASSERT leaves this lambda, and the test then goes on to its
    // own checks.
    auto choose = [&](uint64_t iconID) {
        auto chooser = tap<TRChooseIconViewController>(1, TRItemStyleCellIcon);
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(driveUntil([&] { return chooser->hasLoaded(); }));
        const int64_t index = chooser->indexOfIconWithID(iconID);
        // Checked before the conversion to uint64_t, which would turn a negative index into a huge
        // one.
        ASSERT_GE(index, 0) << iconID;
        chooser->collectionScrollViewDidSelectedCellAtIndex(*chooser->gridView(), uint64_t(index));
        driver->settle();
    };
    auto place = stored(placemark());
    open(place);
    choose(5);
    EXPECT_EQ(place->mapIconID(), 5u);
    EXPECT_EQ(reread(place)->mapIconID(), 5u);
    EXPECT_EQ(editor->iconRecordOfItem()->imageID(), 5u);
    EXPECT_EQ(posts, 1);

    auto line = stored(shape<TRUserPolyline>(TRShapeDisplayModeStroke));
    open(line);
    choose(7);
    // A line's icon is read from the store by item id. Starting from 0 keeps a query without an
    // answer from matching 7.
    uint64_t lineIcon = 0;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { lineIcon = dao.iconIDOfItemID(line->itemID()); });
    EXPECT_EQ(lineIcon, 7u);
    EXPECT_EQ(editor->iconRecordOfItem()->imageID(), 7u);
    EXPECT_EQ(posts, 1);

    // The placemark holds icon 5 from the first part. Icon 7 has just been stored for the line, so
    // here it is the refused write, not an unknown icon, that keeps the 5.
    refuseWrites();
    open(place);
    choose(7);
    EXPECT_EQ(place->mapIconID(), 5u);
    EXPECT_EQ(reread(place)->mapIconID(), 5u);
    EXPECT_EQ(takeAlert(), errorAlert());
    EXPECT_EQ(posts, 0);
}

// A tiled map's alpha, background and switches, and an image overlay's
// rotation kept within two turns either way.
TEST_F(StyleEditingRowsTest, TiledMapAndImageOverlayRowsWriteTheirColumns) {
    // All five edits of the map run in one editor, so their posts add up.
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle(std::string("Topo"));
    map->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
    stored(map);
    open(map);
    auto alpha = tap<TRInputRangeViewController>(3, TRItemStyleCellTiledMapAlpha);
    ASSERT_TRUE(alpha);
    std::optional<std::string> message;
    // This input takes a fraction, where the icon alpha input takes a percentage: 0.25 shows as
    // "25%".
    EXPECT_TRUE(alpha->completionBlock()(0.25, &message));
    EXPECT_EQ(rowValue(3, TRItemStyleCellTiledMapAlpha), "25%");
    chooseColor(3, TRItemStyleCellBackgroundColor, 0x50102030);
    flip(3, TRItemStyleCellInvertColors, true);
    flip(3, TRItemStyleCellShowBounds, true);
    flip(3, TRItemStyleCellTopLayer, true);
    // Read once after all the edits, which also shows that no later write undid an earlier column.
    auto back = reread(map);
    EXPECT_FLOAT_EQ(back->alpha(), 0.25f);
    EXPECT_EQ(back->backgroundColor(), 0x50102030u);
    EXPECT_TRUE(back->isInvertColorModeEnbale());
    EXPECT_TRUE(back->isDrawBoundsEnable());
    EXPECT_TRUE(back->isTopLayerEnable());
    // One post each for the alpha, the background and the three switches.
    EXPECT_EQ(posts, 5);

    auto overlay = std::make_shared<TRUserImageOverlay>();
    overlay->setTitle(std::string("Plan"));
    overlay->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{30, 120}, {31, 121}}, TRCoordinateTypeReal});
    KSError error;
    // The overlay is inserted by hand in one update: its main data under the user root, then its
    // detail. The && skips the detail if the first insert fails, and the false result brings up
    // the error text.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                   overlay, TRUserCategoryIDUserRoot, 0, 1, 1, e) &&
               overlay->insertDetailToUserDataDAO(dao, e);
    })) << error.description();
    open(overlay);
    // Negative angles and whole turns are kept as entered: -90 is stored as -pi / 2 and 360 as 2
    // pi. A placemark's rotation gesture, by contrast, turns 2 pi into 0.
    const struct {
        double degrees;
        double radians;
        const char* row;
    } turns[] = {{-90, -kStyleRowsTestPi / 2, "-90°"}, {360, 2 * kStyleRowsTestPi, "360°"}};
    for (const auto& t : turns) {
        auto input = tap<TRInputRangeViewController>(3, TRItemStyleCellRotation);
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->completionBlock()(t.degrees, &message)) << t.degrees;
        // The rotation input is left before the row is read, and the second angle's tap then
        // starts from the editor again.
        navigation->popToViewControllerAnimated(editor.get(), false);
        driver->settle();
        EXPECT_FLOAT_EQ(overlay->rotation(), float(t.radians)) << t.degrees;
        EXPECT_FLOAT_EQ(reread(overlay)->rotation(), float(t.radians)) << t.degrees;
        EXPECT_EQ(rowValue(3, TRItemStyleCellRotation), t.row) << t.degrees;
    }
}

} // namespace
