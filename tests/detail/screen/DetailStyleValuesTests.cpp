// The style values of a feature class and of its rules on the detail screen:
// their rows, the editor of each row, and a new style picked for the list.
// Every change stays in the class in memory until Done.

#include <chrono>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "detail/editors/TRInputColorViewController.h"
#include "detail/editors/TRInputMultilineViewController.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputRangeViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "detail/screen/TRDetailScreenSeams.h"
#include "foundation/files/KSValueObject.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Bundle.h"
#include "support/WindowSurfaceTest.h"
#include "ui/Label.h"
#include "ui/NavigationController.h"
#include "ui/Slider.h"
#include "ui/TestDriver.h"
#include "ui/TextView.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRValueCells.h"
#include "uikit/scheme/TRUIResourceManager.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

// Expected texts are looked up in the main bundle by key, so the checks do not depend on the
// wording of one language.
std::string styleLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The last component is the opacity, with 100 as fully opaque. At 40 it shows whether an editor's
// result keeps its alpha or is made opaque.
constexpr KSColor kRed40 = KSColorMake(200, 10, 10, 40);

// Stores a point class named Pits with seven base styles, two rules and two text properties, and
// opens screens on it in a test window with a navigation controller. Tests tap a row or pick a
// style, act on the editor that arrives on top and compare the screen's values in memory with a
// new read of the store.
class DetailStyleValuesTest : public DetailStoreTest {
protected:
    void SetUp() override {
        DetailStoreTest::SetUp();
        // Both properties start with ID 0 because they do not exist in the store yet; the class
        // update below writes them together with the class.
        auto depth = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, "Depth");
        auto blockName = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeText, "BlockName");
        auto bare = std::make_shared<TRUserFeatureClass>();
        bare->setTitle(std::string("Pits"));
        bare->setPreferType(TRFeatureClassPreferTypePoint);
        // The class is stored bare first, so that it has an ID and can be read back, filled and
        // passed to the update.
        classID = add(bare, TRUserCategoryIDUserRoot)->itemID();
        // Styles, rules and properties are written as the class's own update
        // writes them.
        auto pits = storedClass();
        ASSERT_TRUE(pits);
        pits->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(depth, nullptr));
        pits->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(blockName, nullptr));
        // A reference into the class, so the assignments below change pits itself. The values are
        // picked for the tests: an empty label text, colours with and without alpha, a rotation,
        // and a type that has no editor.
        auto& base = pits->baseStyleValues();
        base[TRFeatureStyleIDPlaceIconDisplay] = platform::Value(true);
        base[TRFeatureStyleIDPlaceIconColor] = platform::Value(uint32_t(KSColorMake(1, 2, 3, 100)));
        base[TRFeatureStyleIDPlaceLabelText] = platform::Value(std::string());
        // A quarter turn in radians, which the rotation test expects to see as 90 degrees.
        base[TRFeatureStyleIDPlaceRotate] = platform::Value(1.5708f);
        base[TRFeatureStyleIDLineLabelColor] = platform::Value(uint32_t(KSColorBlack));
        base[TRFeatureStyleIDShapeStrokeColor] = platform::Value(uint32_t(KSColorBlack));
        base[TRFeatureStyleIDTextBoxType] = platform::Value(uint32_t(0));
        for (const char* title : {"Deep", "Shallow"}) {
            auto rule = std::make_shared<TRUserFeatureClassRule>();
            rule->setTitle(std::string(title));
            // For the first title the expression reads Depth == "Deep", which refers to the text
            // property by its name.
            rule->setExpressionWithString("Depth == \"" + std::string(title) + "\"");
            pits->rules().push_back(rule);
        }
        // The first rule gets two values so that the sorting test has something to insert between
        // and behind. The second rule keeps none.
        pits->rules()[0]->styleValues()[TRFeatureStyleIDPlaceIconDisplay] = platform::Value(true);
        pits->rules()[0]->styleValues()[TRFeatureStyleIDPlaceScale] = platform::Value(2.0f);
        update([&](TRUserDataDAO& d, KSError* e) {
            return d
                .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    pits, TRUserCategoryIDUserRoot, {}, nullptr, nullptr, {}, nullptr, e);
        });
        // Reads the class back, so a setup that lost rules or styles on the way fails here and not
        // as a puzzling row count in a test.
        auto stored = storedClass();
        ASSERT_EQ(stored->rules().size(), 2u);
        ASSERT_EQ(stored->baseStyleValues().size(), 7u);
    }
    // Takes things down from the outside in: alerts, the navigation with its screens, the window,
    // and the store last, since the screens work on its data.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        navigation.reset();
        closeTestWindow(window, driver);
        // The binding is shared by the whole program, and the tests' closures in it capture local
        // variables by reference. It is emptied so that no later test can call into a finished
        // one.
        TRDetailSetStyleEditingBinding({});
        DetailStoreTest::TearDown();
    }

    // Reads the class with its details from the store by classID. Tests compare this with the
    // screen's values to show what has been written. The result is null when nothing is found or
    // the item is not a feature class.
    std::shared_ptr<TRUserFeatureClass> storedClass() {
        std::shared_ptr<TRUserFeatureClass> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) {
            stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
                d.itemOfIDWithDetail(classID, true, nullptr));
        });
        return stored;
    }

    // The screen of an item in a phone window on a navigation, editing.
    std::shared_ptr<TRDetailInfoViewController>
    show(const std::shared_ptr<TRItem>& item, const std::shared_ptr<TRItem>& parent, bool editing) {
        // Window, driver and navigation are kept in members because settle, top and TearDown use
        // them. A second call within one test needs the earlier window closed first.
        window = platform::Window::makeWindow(platform::Size{390, 844}, 1);
        // A plain root controller lies below, so the screen is pushed as it would be in use, and
        // the editors pushed later pop back to it.
        navigation = std::make_shared<platform::NavigationController>(
            std::make_shared<platform::ViewController>());
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        // A rule is opened under its class, which is passed as the parent; a class is opened on
        // its own.
        auto screen = parent ? openUnder(item, parent) : open(item);
        navigation->pushViewControllerAnimated(screen, false);
        settle();
        // Editing is entered through the screen's key operation, after the push has finished, and
        // not by opening in edit mode.
        if (editing) {
            screen->onClickKeyOperation();
            settle();
        }
        return screen;
    }
    std::shared_ptr<TRDetailInfoViewController> showClass(bool editing = true) {
        return show(storedClass(), nullptr, editing);
    }

    // Runs queued blocks, moves the test clock on by 0.6 seconds to finish animations, and drains
    // again for blocks queued meanwhile. It is needed after each push or pop before the top
    // controller is checked.
    void settle() {
        platform::RunLoop::drainMain();
        driver->advance(0.6);
        platform::RunLoop::drainMain();
    }

    // Null when the top controller is of another type, so the result also tells which editor has
    // opened.
    template <typename T> std::shared_ptr<T> top() {
        return std::dynamic_pointer_cast<T>(navigation->topViewController());
    }

    // The live dictionary and not a copy. Indexing it with an ID it lacks adds an entry, so a test
    // should index just those IDs it expects to be there.
    static TRStyleDictionary& styles(TRDetailInfoViewController& screen) {
        return *screen.editedStyleValues();
    }
    // Rows follow the order of the dictionary, so the position of an ID is its row. An ID that is
    // missing gives the size of the dictionary, for instance 7 for the class as set up, which is
    // the add row while editing.
    static int64_t rowOf(TRDetailInfoViewController& screen, TRFeatureStyleID id) {
        auto& values = styles(screen);
        return std::distance(values.begin(), values.find(id));
    }
    static platform::IndexPath styleRow(int64_t row) { return {TRDetailInfoSectionStyles, row}; }
    std::shared_ptr<platform::TableViewCell> cellAt(TRDetailInfoViewController& screen,
                                                    int64_t row) {
        return screen.tableViewCellForRowAtIndexPath(*screen.tableView(), styleRow(row));
    }
    // Calls the selection method directly, then waits, so an editor opened by the row is on top
    // when this returns.
    void tapStyle(TRDetailInfoViewController& screen, TRFeatureStyleID id) {
        screen.tableViewDidSelectRowAtIndexPath(*screen.tableView(), styleRow(rowOf(screen, id)));
        settle();
    }

    // The class that storedClass reads. A test can point it at another class.
    uint64_t classID = 0;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
};

// An empty base style says so in view mode; editing shows only the add row.
TEST_F(DetailStyleValuesTest, EmptyBaseStyleShowsTheEmptyRowOrOnlyTheAddRow) {
    auto bare = std::make_shared<TRUserFeatureClass>();
    bare->setTitle(std::string("Bare"));
    bare->setPreferType(TRFeatureClassPreferTypePoint);
    // From here on storedClass reads this class and not the one made in SetUp.
    classID = add(bare, TRUserCategoryIDUserRoot)->itemID();
    auto cls = storedClass();
    ASSERT_TRUE(cls && cls->baseStyleValues().empty());
    // Both modes expect exactly one row, so the text and the kind of cell have to tell the two
    // apart.
    struct Case {
        bool editing;
        const char* text;
    } cases[] = {{false, "Detail_Title_FeatureClassStyles_None"},
                 {true, "FeatureStyle_Add_BasicStyle_Button"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto screen = show(cls, nullptr, c.editing);
        auto& table = *screen->tableView();
        ASSERT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionStyles), 1);
        auto cell = cellAt(*screen, 0);
        std::string text;
        // The empty row is an information cell with a label of its own, while the add row uses the
        // ordinary text label.
        if (auto info = std::dynamic_pointer_cast<TRInfomationCell>(cell))
            text = info->infoLabel()->text();
        else
            text = cell->textLabel()->text();
        EXPECT_EQ(text, styleLocalized(c.text));
        EXPECT_EQ(std::dynamic_pointer_cast<TRInfomationCell>(cell) != nullptr, !c.editing);
        // The next round opens a new window, so this one is closed in the order TearDown uses.
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

// An empty label text reads "Auto" in the disabled colour; a colour row
// shows its swatch.
TEST_F(DetailStyleValuesTest, RowsShowAutoForAnEmptyLabelText) {
    // Opened without editing, on the empty label text that SetUp stored.
    auto screen = showClass(false);
    auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
        cellAt(*screen, rowOf(*screen, TRFeatureStyleIDPlaceLabelText)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->detailTextLabel()->text(), styleLocalized("Auto"));
    // The colour marks the text as a default and not as a value the user has typed.
    EXPECT_EQ(cell->detailTextLabel()->textColor(),
              TRUIResourceManager::currentScheme().cellDisabledTitleColor());
    EXPECT_EQ(cell->textLabel()->text(),
              TRFeatureStyle::titleForStyleOfID(TRFeatureStyleIDPlaceLabelText).value_or("?"));
}

// A rotation is edited in degrees and stored in radians, in memory only.
TEST_F(DetailStyleValuesTest, RotationOpensInDegreesAndStoresRadians) {
    auto screen = showClass();
    tapStyle(*screen, TRFeatureStyleIDPlaceRotate);
    auto range = top<TRInputRangeViewController>();
    ASSERT_TRUE(range);
    // 1.5708 × 180 / π is about 90.0002, which is why the comparison has a tolerance.
    EXPECT_NEAR(range->inputValue(), 90.0, 0.001);
    EXPECT_EQ(range->maxValue(), 360);
    // Half a turn, which has to come back as π, about 3.14159. The slider changes the editor
    // alone; the key operation hands the value over and closes it.
    range->inputRangeSlider()->setValue(180);
    range->onClickKeyOperation();
    settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_NEAR(KSFloatFromValueObject(styles(*screen)[TRFeatureStyleIDPlaceRotate]), 3.14159,
                0.00001);
    // The flag tells the screen that Done has to apply the class again to its items.
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
    // Nothing is written before Done.
    EXPECT_NEAR(
        KSFloatFromValueObject(storedClass()->baseStyleValues()[TRFeatureStyleIDPlaceRotate]),
        1.5708, 0.0001);
}

// Colours whose opacity is a style of their own are stored opaque; label
// colours keep their alpha; "no colour" stays "no colour" (it used to
// become opaque white).
TEST_F(DetailStyleValuesTest, ColourRowsStoreWhatTheColourScreenReturns) {
    struct Case {
        TRFeatureStyleID id;
        KSColor chosen;
        KSColor stored;
    } cases[] = {
        {TRFeatureStyleIDPlaceIconColor, kRed40, KSColorMake(200, 10, 10, 100)},
        {TRFeatureStyleIDLineLabelColor, kRed40, kRed40},
        {TRFeatureStyleIDShapeStrokeColor, KSColorNone, KSColorNone},
    };
    // One screen serves the three cases, so each editor must have closed before the next row is
    // tapped.
    auto screen = showClass();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        tapStyle(*screen, c.id);
        auto colour = top<TRInputColorViewController>();
        ASSERT_TRUE(colour);
        // The colour screen hides its alpha control exactly where the opacity is not part of the
        // stored colour.
        EXPECT_EQ(colour->disableAlpha(), c.id != TRFeatureStyleIDLineLabelColor);
        colour->setColor(c.chosen);
        colour->onClickKeyOperation();
        settle();
        const auto& value = styles(*screen)[c.id];
        ASSERT_TRUE(value.isNumber());
        EXPECT_EQ(uint32_t(value.uint64Value()), c.stored);
    }
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
    // The stroke was set to no colour on the screen, yet a new read of the store still gives the
    // black from SetUp.
    EXPECT_EQ(storedClass()->baseStyleValues()[TRFeatureStyleIDShapeStrokeColor].uint64Value(),
              KSColorBlack);
}

// The text box type has no editor; the same icon picked again changes
// nothing and leaves the re-apply flag down.
TEST_F(DetailStyleValuesTest, RowsWithoutAChangeLeaveTheClassAlone) {
    std::function<void(uint64_t)> chosen;
    // Starts at a value that is not the icon in use, so the 7 seen later must have come from the
    // chooser call.
    uint64_t previous = 99;
    TRDetailStyleEditingBinding binding;
    // Replaces the icon chooser with an empty controller and keeps its callback, so the test can
    // answer with an icon when it wants to.
    binding.makeStyleIconChooser = [&](uint64_t previousIconID, bool showDefault,
                                       std::function<void(uint64_t)> onChosen) {
        EXPECT_TRUE(showDefault);
        previous = previousIconID;
        chosen = std::move(onChosen);
        return std::make_shared<platform::ViewController>();
    };
    TRDetailSetStyleEditingBinding(binding);
    auto cls = storedClass();
    // Set in memory alone. The screen is opened on this same object and so shows a row for the
    // icon.
    cls->baseStyleValues()[TRFeatureStyleIDPlaceIcon] = platform::Value(uint64_t(7));
    auto screen = show(cls, nullptr, true);
    tapStyle(*screen, TRFeatureStyleIDTextBoxType);
    // Tapping the row pushed nothing, so the screen is still on top.
    EXPECT_EQ(navigation->topViewController(), screen);
    tapStyle(*screen, TRFeatureStyleIDPlaceIcon);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(previous, 7u);
    // Icon 7 is what the class already has, so nothing has to be applied. The 12 below is a real
    // change and raises the flag.
    chosen(7);
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
    chosen(12);
    EXPECT_EQ(styles(*screen)[TRFeatureStyleIDPlaceIcon].uint64Value(), 12u);
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
}

// A new style of a rule goes in its sorted place, the screen comes back on
// top and the row flashes selected.
TEST_F(DetailStyleValuesTest, NewStyleValueGoesInItsSortedRow) {
    auto cls = storedClass();
    auto rule = cls->rules().front();
    // The rule is taken from the class that is passed as its parent, so both belong to the same
    // tree in memory.
    auto screen = show(rule, cls, true);
    auto& table = *screen->tableView();
    struct Case {
        TRFeatureStyleID id;
        int64_t row;
    } cases[] = {{TRFeatureStyleIDPlaceLabelDisplay, 1}, {TRFeatureStyleIDTextContent, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A plain controller takes the place of the style picker. It must be on the stack, because
        // the screen is told of the pick while the picker is on top.
        auto picker = std::make_shared<platform::ViewController>();
        navigation->pushViewControllerAnimated(picker, false);
        settle();
        screen->featureStyleIDPickerDidPickFeatureStyleOfID(picker, c.id);
        settle();
        // The label display is chosen from options and the text content is typed, so the editor on
        // top depends on the case.
        if (auto options = top<TRInputOptionsViewController>()) {
            // An index one past the last key means that no option is selected, since a new style
            // has no value yet.
            EXPECT_EQ(options->selectedIndex(), int64_t(options->keys().size()));
            options->completionBlock()(platform::Value(true), "", nullptr);
        } else {
            auto text = top<TRInputMultilineViewController>();
            ASSERT_TRUE(text);
            text->inputTextView()->setText(std::string("[Depth] m"));
            text->onClickKeyOperation();
        }
        // Past the pop's slide, within the half second of the flash.
        driver->advance(0.45);
        EXPECT_EQ(navigation->topViewController(), screen);
        EXPECT_EQ(rowOf(*screen, c.id), c.row);
        // The extra row is the one for adding a style, which stays behind the values: 3 + 1 after
        // the first case and 4 + 1 after the second.
        EXPECT_EQ(table.numberOfRowsInSection(TRDetailInfoSectionStyles),
                  int64_t(styles(*screen).size()) + 1);
        EXPECT_EQ(table.indexPathForSelectedRow(), std::optional(styleRow(c.row)));
        // Together with the step above this makes 0.75 seconds, past the half second of the flash,
        // so the selection has to be gone.
        driver->advance(0.3);
        EXPECT_FALSE(table.indexPathForSelectedRow());
    }
    EXPECT_EQ(styles(*screen)[TRFeatureStyleIDTextContent].string(), "[Depth] m");
    EXPECT_TRUE(screen->needToApplyFeatureClassWhileDone());
}

// "No colour" for a new colour style stores nothing and adds no row, so the
// rows stay in step with the values.
TEST_F(DetailStyleValuesTest, NoColourForANewStyleAddsNothing) {
    auto screen = showClass();
    // A copy, although styles returns a reference; otherwise the comparison at the end would hold
    // the dictionary against itself.
    auto before = styles(*screen);
    auto rows = screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionStyles);
    auto picker = std::make_shared<platform::ViewController>();
    navigation->pushViewControllerAnimated(picker, false);
    settle();
    screen->featureStyleIDPickerDidPickFeatureStyleOfID(picker, TRFeatureStyleIDTextColor);
    settle();
    auto colour = top<TRInputColorViewController>();
    ASSERT_TRUE(colour);
    // The text colour carries its own opacity, so the alpha control is offered.
    EXPECT_FALSE(colour->disableAlpha());
    colour->setColor(KSColorNone);
    colour->onClickKeyOperation();
    settle();
    EXPECT_EQ(navigation->topViewController(), screen);
    // The dictionary and the row count are both compared, because a row inserted without a value
    // would put every later row out of step.
    EXPECT_EQ(styles(*screen), before);
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(TRDetailInfoSectionStyles), rows);
    EXPECT_FALSE(screen->needToApplyFeatureClassWhileDone());
}

// The CAD block name of a class with a "BlockName" property starts as an
// expression reading it; an id without an editor leaves the picker open.
TEST_F(DetailStyleValuesTest, NewBlockNameStartsWithThePropertyExpression) {
    auto screen = showClass();
    auto picker = std::make_shared<platform::ViewController>();
    navigation->pushViewControllerAnimated(picker, false);
    settle();
    // The text box type has no editor, so the picker stays on top and can be used again for the
    // next pick.
    screen->featureStyleIDPickerDidPickFeatureStyleOfID(picker, TRFeatureStyleIDTextBoxType);
    settle();
    EXPECT_EQ(navigation->topViewController(), picker);
    screen->featureStyleIDPickerDidPickFeatureStyleOfID(picker, TRFeatureStyleIDPlaceCADBlockName);
    settle();
    auto text = top<TRInputTextViewController>();
    ASSERT_TRUE(text);
    // BlockName is one of the two properties SetUp gave the class; the brackets make it an
    // expression and not fixed text.
    EXPECT_EQ(text->inputValue().value_or(""), "[BlockName]");
}

} // namespace

namespace {

// A new style that changes the thumbnail (the place icon) redraws the title
// icon at once; one that does not (whether the item can be tapped) leaves it shown.
TEST_F(DetailStyleValuesTest, NewThumbnailStyleRedrawsTheTitleIcon) {
    std::function<void(uint64_t)> chosen;
    TRDetailStyleEditingBinding binding;
    binding.makeStyleIconChooser = [&](uint64_t, bool, std::function<void(uint64_t)> onChosen) {
        chosen = std::move(onChosen);
        return std::make_shared<platform::ViewController>();
    };
    TRDetailSetStyleEditingBinding(binding);
    // The test rests on these two styles differing in their effect on the thumbnail, so that is
    // checked before they are used.
    ASSERT_TRUE(TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(TRFeatureStyleIDPlaceIcon));
    ASSERT_FALSE(TRFeatureStyle::needUpdateThumbnailWithFeatureStyleOfID(TRFeatureStyleIDTappable));
    auto screen = showClass();
    // The icon must be there at the start, or its absence after the second pick would prove
    // nothing.
    ASSERT_TRUE(screen->titleView()->iconImage());
    auto pick = [&](TRFeatureStyleID id) {
        auto picker = std::make_shared<platform::ViewController>();
        navigation->pushViewControllerAnimated(picker, false);
        settle();
        screen->featureStyleIDPickerDidPickFeatureStyleOfID(picker, id);
        settle();
    };
    pick(TRFeatureStyleIDTappable);
    auto options = top<TRInputOptionsViewController>();
    ASSERT_TRUE(options);
    options->completionBlock()(platform::Value(false), "", nullptr);
    // Checked before settling: a redraw would first clear the icon, and waiting could hide that by
    // letting it come back.
    EXPECT_TRUE(screen->titleView()->iconImage());
    settle();
    pick(TRFeatureStyleIDPlaceIcon);
    ASSERT_TRUE(chosen);
    // Called without a settle afterwards, so the next check sees the moment between clearing and
    // redrawing.
    chosen(5);
    // The icon is drawn again from the class: cleared until it is back.
    EXPECT_FALSE(screen->titleView()->iconImage());
    // The icon is decoded off the main queue: on a loaded machine it comes
    // back a few turns later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Settles at least once and then until the icon is back. The limit is ten seconds of real
    // time, because the decoding does not follow the driver's clock.
    do
        settle();
    while (!screen->titleView()->iconImage() && std::chrono::steady_clock::now() < deadline);
    // The loop can also end at its deadline, so the icon is checked once more.
    EXPECT_TRUE(screen->titleView()->iconImage());
    EXPECT_EQ(styles(*screen)[TRFeatureStyleIDPlaceIcon].uint64Value(), 5u);
    EXPECT_EQ(styles(*screen)[TRFeatureStyleIDTappable].boolValue(), false);
}

} // namespace
