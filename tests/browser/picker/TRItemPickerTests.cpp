/*
 * Checks the item picker at three levels: a single slot's icon, layout and colours; the sizes and
 * behaviour of a whole panel in a window; and the sort order the panel gives its items. Window
 * tests share one fixture, which builds a window and a test driver, and a helper that presents a
 * panel and settles it before anything is read. Callbacks land in small recording delegates, so a
 * test can compare the events and their order as plain strings or counts. The ordering tests need
 * no window and call the sorting function directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserStoreTest.h"
#include "browser/picker/TRItemPicker.h"
#include "browser/picker/TRItemPickerInfoView.h"
#include "browser/picker/TRItemPickerOrder.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "browser/picker/TRItemSlot.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRMapControlPoint.h"
#include "support/GeometryTestSupport.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/scheme/TRUIResourceManager.h"

using browser_test::BrowserStoreTest;
using browser_test::RGB;
using platform::Rect;
using platform::Size;

namespace {

constexpr RGB kRed{220, 30, 30};
constexpr RGB kBlue{30, 60, 220};

// An unsaved item with a picture of its own as its list and grid icon.
class PictureItem : public TRItem {
public:
    PictureItem(std::string title, std::shared_ptr<KSImage> icon) : icon_(std::move(icon)) {
        setTitle(std::move(title));
    }
    std::shared_ptr<KSImage> iconImageForList() const override { return icon_; }
    std::shared_ptr<KSImage> iconImageForGrid() const override { return icon_; }

private:
    std::shared_ptr<KSImage> icon_;
};

// The picture is asked for at twice the points, so 20 points become 40; the icon test then expects
// the image to measure 20 again.
std::shared_ptr<TRItem> pictureItem(const std::string& title, double points) {
    return std::make_shared<PictureItem>(title,
                                         browser_test::solidPicture(uint32_t(points * 2), kRed));
}

// Titles count from 1, so index 1 is "Item 2". Each item has ID 0 and a subtitle, and a count of 0
// gives an empty list, which the size test relies on.
TRItemPicker::Items titledItems(size_t count) {
    TRItemPicker::Items items;
    for (size_t i = 0; i < count; ++i)
        items.push_back(TRItem::itemWithIDTitleSubtitle(0, "Item " + std::to_string(i + 1),
                                                        std::string("note")));
    return items;
}

// Keeps the order of the items, so comparing the result with a list of titles also checks the
// sorting.
std::vector<std::string> titlesOf(const TRItemPicker::Items& items) {
    std::vector<std::string> titles;
    for (const auto& item : items)
        titles.push_back(item->titleForList());
    return titles;
}

// Every callback appends to the same vector, which makes the order between different kinds of
// callback visible, such as a dismissal ahead of a pick.
class PanelEvents : public TRItemPickerPanelDelegate {
public:
    std::vector<std::string> events;
    void itemPickerPanelDidPickItem(TRItemPickerPanel&,
                                    const std::shared_ptr<TRItem>& item) override {
        events.push_back("pick " + item->titleForList());
    }
    void itemPickerPanelDidChangeListMode(TRItemPickerPanel&, int64_t from, int64_t to) override {
        events.push_back("mode " + std::to_string(from) + " -> " + std::to_string(to));
    }
    void itemPickerPanelDidDismiss(TRItemPickerPanel&) override { events.push_back("dismiss"); }
};

// Counts calls only. A test compares the count before and after a step to see whether that step
// announced a new height.
class HeightChanges : public TRInfoViewDelagete {
public:
    int changes = 0;
    void infoViewDidChangeHeight(TRInfoView&) override { ++changes; }
};

class ItemPickerTest : public BrowserStoreTest {
protected:
    // The base fixture is set up first, and the driver is made last because it works on the
    // finished window.
    void SetUp() override {
        BrowserStoreTest::SetUp();
        window_ = platform::Window::makeWindow(Size{390, 844}, 2);
        driver_ = std::make_unique<platform::TestDriver>(window_);
    }
    void TearDown() override {
        // Loops over a copy of the subview list, because removing a view changes the window's own
        // list and would upset an iteration over it.
        for (auto& view : std::vector(window_->subviews()))
            view->removeFromSuperview();
        driver_.reset();
        BrowserStoreTest::TearDown();
    }
    // Shows the panel for a small target near the top of the window, with 0 as the last argument,
    // and settles the driver so that callers can read frames and tap at once. The events object
    // may be reused between calls, but then it still holds the earlier events.
    std::shared_ptr<TRItemPickerPanel> present(const TRItemPicker::Items& items, int64_t mode,
                                               const std::shared_ptr<PanelEvents>& events) {
        auto panel = TRItemPickerPanel::panelWithItems(items, mode, events);
        panel->presentInViewViewportTargetRectAnimation(window_.get(), window_->bounds(),
                                                        Rect{180, 100, 30, 30}, 0);
        driver_->settle();
        return panel;
    }

    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TestDriver> driver_;
};

} // namespace

// --- Slots ---------------------------------------------------------------------------

TEST_F(ItemPickerTest, SlotReusedBeforeTheIconArrivesShowsOnlyTheNewIcon) {
    // The two icons differ in colour, so the middle pixel tells which item a shown picture came
    // from.
    auto first = addPlacemark("First", std::nullopt, addIcon(kRed));
    auto second = addPlacemark("Second", std::nullopt, addIcon(kBlue));
    // Empties the main queue of anything the setup left there, so that the result awaited below
    // belongs to the slot.
    platform::RunLoop::drainMain();
    auto slot = TRItemSlot::slotWithItem<TRItemIconSlot>(first);
    // The first icon is posted and held back on the main queue meanwhile.
    ASSERT_TRUE(waitForPostedResult());
    // The slot changes its item while the first icon's result is still queued. The drain that
    // follows delivers that late result, and the slot has to ignore it.
    slot->prepareForReuse();
    slot->setItem(second);
    platform::RunLoop::drainMain();
    // After the drain the slot may have no image yet or already the blue one; both are fine, and
    // only another colour fails. The wait below then requires the blue one to arrive.
    if (auto shown = slot->iconView()->image())
        EXPECT_TRUE(browser_test::sameColour(browser_test::middleColour(*shown), kBlue));
    ASSERT_TRUE(waitUntil([&] { return slot->iconView()->image() != nullptr; }));
    EXPECT_TRUE(
        browser_test::sameColour(browser_test::middleColour(*slot->iconView()->image()), kBlue));
}

TEST_F(ItemPickerTest, UnsavedItemsIconComesAtOnceSizedByTheSlot) {
    struct Case {
        bool iconSlot;
        double points;
        platform::ViewContentMode mode;
    };
    // One picture in each pair fits the slot's icon area and one does not. The icon area is 60
    // points in the icon slot and 30 in the row slot, as the layout test shows, so 20 is centred
    // in both, while 120 and 40 are scaled down to fit.
    const std::vector<Case> cases = {
        {true, 20, platform::ViewContentMode::Center},
        {true, 120, platform::ViewContentMode::ScaleAspectFit},
        {false, 20, platform::ViewContentMode::Center},
        {false, 40, platform::ViewContentMode::ScaleAspectFit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iconSlot << " " << c.points);
        auto item = pictureItem("Picture", c.points);
        std::shared_ptr<TRItemSlot> slot =
            c.iconSlot ? std::shared_ptr<TRItemSlot>(TRItemSlot::slotWithItem<TRItemIconSlot>(item))
                       : TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(item);
        // No main-queue turn: applied in setItem.
        ASSERT_TRUE(slot->iconView()->image());
        EXPECT_EQ(slot->iconView()->image()->width(), c.points);
        EXPECT_EQ(slot->iconView()->contentMode(), c.mode);
    }
}

TEST_F(ItemPickerTest, SlotLayoutsByListMode) {
    auto place = addPlacemark("Spring water well", std::string("by the oak"), addIcon(kRed));
    auto row = TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(place);
    row->setFrame(Rect{0, 0, 300, 52});
    row->layoutIfNeeded();
    // The icon is centred in height: (52 - 30) / 2 = 11 points above and below it.
    EXPECT_EQ(row->iconView()->frame(), (Rect{7, 11, 30, 30}));
    Rect title = row->titleLabel()->frame(), subtitle = row->subtitleLabel()->frame();
    // The text starts 10 points after the icon's right edge: 7 + 30 + 10 = 47.
    EXPECT_DOUBLE_EQ(title.x, 47);
    EXPECT_DOUBLE_EQ(subtitle.y, title.y + title.height);
    // Title and subtitle are centred as one block, so the middle of their joint height is at 52 /
    // 2 = 26, whatever the font's line heights are.
    EXPECT_NEAR(title.y + (title.height + subtitle.height) / 2, 26, 0.01);
    EXPECT_EQ(row->seperatorLine()->frame(), (Rect{0, 51, 300, 1}));
    // Without a subtitle the title alone is centred.
    auto lone = TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(
        TRItem::itemWithIDTitleSubtitle(0, "Alone", std::nullopt));
    lone->setFrame(Rect{0, 0, 300, 52});
    lone->layoutIfNeeded();
    EXPECT_EQ(lone->subtitleLabel(), nullptr);
    Rect alone = lone->titleLabel()->frame();
    EXPECT_NEAR(alone.y + alone.height / 2, 26, 0.01);

    auto icon = TRItemSlot::slotWithItem<TRItemIconSlot>(place);
    icon->setFrame(Rect{0, 0, 72, 94});
    icon->layoutIfNeeded();
    // The 60-point icon is centred in the 72-point width, (72 - 60) / 2 = 6, and ends at 4 + 60 =
    // 64, which is where the title starts.
    EXPECT_EQ(icon->iconView()->frame(), (Rect{6, 4, 60, 60}));
    EXPECT_DOUBLE_EQ(icon->titleLabel()->frame().y, 64);
    // The title's middle lies at 72 / 2 = 36; half a point of tolerance allows for rounding of the
    // text's position.
    EXPECT_NEAR(icon->titleLabel()->frame().x + icon->titleLabel()->frame().width / 2, 36, 0.5);

    // The large-title slot never shows an icon, even of an item with one.
    auto large = TRItemSlot::slotWithItem<TRItemLargeTitleSlot>(place);
    large->setFrame(Rect{0, 0, 64, 64});
    // The condition is never true, so this runs the main queue for the full 0.05 seconds. An icon
    // on its way gets time to arrive; without the wait, the check for a missing image would pass
    // too easily.
    platform::RunLoop::runMainUntil([] { return false; }, 0.05);
    large->layoutIfNeeded();
    EXPECT_EQ(large->iconView()->frame(), Rect{});
    EXPECT_EQ(large->iconView()->image(), nullptr);
    // Both lines lie inside the slot on its last point: 64 - 1 = 63.
    EXPECT_EQ(large->rightSeperatorLine()->frame(), (Rect{63, 0, 1, 64}));
    EXPECT_EQ(large->bottomSeperatorLine()->frame(), (Rect{0, 63, 64, 1}));

    // A later item with an empty list title leaves the label empty.
    auto untitled = std::make_shared<PictureItem>("", nullptr);
    auto picture = std::make_shared<PictureItem>("Named", nullptr);
    auto slot = TRItemSlot::slotWithItem<TRItemIconSlot>(picture);
    platform::Label* label = slot->titleLabel();
    ASSERT_TRUE(label);
    slot->setItem(untitled);
    // Compares pointers: the slot must keep the label it already has instead of removing or
    // replacing it when the new title is empty.
    EXPECT_EQ(slot->titleLabel(), label);
}

TEST_F(ItemPickerTest, SelectionPaintsTheSlot) {
    // Expected colours come from the current scheme and not from fixed values, so a change of
    // palette does not break the test.
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto slot = TRItemSlot::slotWithItem<TRItemSimpleRowSlot>(
        TRItem::itemWithIDTitleSubtitle(0, "Oak", std::string("tree")));
    slot->setSelected(true);
    EXPECT_EQ(slot->backgroundColor(), scheme.commonSelectedBGColor());
    EXPECT_TRUE(slot->titleLabel()->isHighlighted());
    EXPECT_TRUE(slot->subtitleLabel()->isHighlighted());
    slot->setSelected(false);
    EXPECT_EQ(slot->backgroundColor(), scheme.commonContentLightBGColor());
    EXPECT_FALSE(slot->titleLabel()->isHighlighted());
}

// --- Picker sizes ------------------------------------------------------------------

TEST_F(ItemPickerTest, SizesAtWidth300) {
    struct Case {
        size_t items;
        int64_t mode;
        uint64_t rows;
        Size list;
        KSGSize panel;
    };
    // Slots measure 72 by 94 as icons, 52 high as rows and 64 by 64 as large titles. Seven icons
    // at width 300 go four to a row (300 / 72), which makes two rows and a height of 2 * 94 = 188;
    // a list of several rows reports the full 300 and not 4 * 72. The panel adds 96 to the list's
    // height and is at least 160 wide, so one icon gives 160 by 190 and no items give 160 by 96.
    const std::vector<Case> cases = {
        {3, TRItemPickerListModeIcons, 1, {216, 94}, {216, 190}},
        {1, TRItemPickerListModeIcons, 1, {72, 94}, {160, 190}},
        {2, TRItemPickerListModeRows, 2, {300, 104}, {300, 200}},
        {7, TRItemPickerListModeIcons, 2, {300, 188}, {300, 284}},
        {7, TRItemPickerListModeLargeTitles, 2, {300, 128}, {300, 224}},
        {0, TRItemPickerListModeIcons, 0, {0, 0}, {160, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.items << " items, mode " << c.mode);
        auto panel = TRItemPickerPanel::panelWithItems(titledItems(c.items), c.mode, nullptr);
        const auto& picker = panel->itemPicker();
        EXPECT_EQ(picker->rowCountForWidth(300, nullptr), c.rows);
        EXPECT_EQ(picker->contentSizeThatFitsWidth(300), c.list);
        EXPECT_EQ(panel->contentSizeThatFits(KSGSize{390, 844}), c.panel);
    }
    // Rows for slots that do not fit and for unknown modes.
    auto picker = TRItemPicker::pickerWithItems(titledItems(3), TRItemPickerListModeIcons, nullptr);
    // Starts as false, so the check below proves that the call itself set it. At width 50 not even
    // one 72-point icon fits, which gives no rows.
    bool full = false;
    EXPECT_EQ(picker->rowCountForWidth(50, &full), 0u);
    EXPECT_TRUE(full);
    // No list mode has the value 9; the picker answers with no rows and an empty size instead of
    // falling back to some other mode.
    picker->setListMode(9);
    EXPECT_EQ(picker->rowCountForWidth(300, &full), 0u);
    EXPECT_EQ(picker->contentSizeThatFitsWidth(300), (Size{0, 0}));
}

TEST_F(ItemPickerTest, ThreeIconsShowOneRowOfThreeSlots) {
    auto events = std::make_shared<PanelEvents>();
    auto panel = present(titledItems(3), TRItemPickerListModeIcons, events);
    const auto& view = *panel->itemPicker()->view();
    EXPECT_EQ(view.bounds().width, 216);
    EXPECT_EQ(view.bounds().height, 94);
    // Slots stand side by side without gaps at x 0, 72 and 144, and the last one ends at 216, the
    // width of the view.
    for (uint64_t i = 0; i < 3; ++i) {
        auto slot = view.cellAtIndex(i);
        ASSERT_TRUE(slot);
        EXPECT_EQ(slot->frame(), (Rect{72.0 * double(i), 0, 72, 94}));
        EXPECT_TRUE(std::dynamic_pointer_cast<TRItemIconSlot>(slot));
    }
    EXPECT_EQ(panel->countLabel().text(), "3 items");
    // A title of its own takes the place of the item count in the same label.
    panel->setTitle(std::string("Pick one"));
    EXPECT_EQ(panel->countLabel().text(), "Pick one");
}

// --- Picker behaviour --------------------------------------------------------------

TEST_F(ItemPickerTest, ModeButtonsFollowTheMode) {
    auto events = std::make_shared<PanelEvents>();
    // Mode 0 is passed on purpose: the panel turns it into the icon mode. The button of the
    // current mode is disabled, so the two buttons swap state with each change.
    auto panel = present(titledItems(2), 0, events);
    EXPECT_EQ(panel->listMode(), TRItemPickerListModeIcons);
    EXPECT_TRUE(panel->rowListModeButton().isEnabled());
    EXPECT_FALSE(panel->gridListModeButton().isEnabled());
    panel->rowListModeButton().sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    driver_->settle();
    EXPECT_FALSE(panel->rowListModeButton().isEnabled());
    EXPECT_TRUE(panel->gridListModeButton().isEnabled());
    // Both ends of the change are reported, 2 for icons and 1 for rows.
    EXPECT_EQ(events->events, std::vector<std::string>{"mode 2 -> 1"});
    // The panel follows its content: two rows.
    EXPECT_EQ(panel->itemPicker()->view()->bounds().height, 104);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRItemSimpleRowSlot>(
        panel->itemPicker()->view()->cellAtIndex(0)));
    // The row button again: nothing.
    panel->clickListByRow();
    // The handler was called directly, past the disabled button, so it must notice by itself that
    // the mode stays the same and report nothing.
    EXPECT_EQ(events->events.size(), 1u);
}

TEST_F(ItemPickerTest, PickDismissesFirstThenReports) {
    auto events = std::make_shared<PanelEvents>();
    auto panel = present(titledItems(3), TRItemPickerListModeIcons, events);
    auto slot = panel->itemPicker()->view()->cellAtIndex(1);
    ASSERT_TRUE(slot);
    // Converting to a null view gives window coordinates, which is what the driver taps in.
    Rect f = slot->convertRectToView(slot->bounds(), nullptr);
    driver_->tap(platform::Point{f.x + f.width / 2, f.y + f.height / 2});
    // Both events are in before any more time passes, with the dismissal first. A delegate that
    // opens something on a pick can therefore count on having been told of the dismissal.
    EXPECT_EQ(events->events, (std::vector<std::string>{"dismiss", "pick Item 2"}));
    // The panel leaves the window only after its closing has run, so time is advanced before the
    // superview is checked.
    driver_->advance(1);
    EXPECT_EQ(panel->superview(), nullptr);

    // The close button and a tap beside the panel only dismiss.
    struct Case {
        const char* what;
        bool closeButton;
    };
    for (const Case& c : {Case{"close button", true}, Case{"tap beside", false}}) {
        SCOPED_TRACE(c.what);
        // The delegate is shared by all rounds, so the earlier events have to go or the exact
        // comparison below would fail.
        events->events.clear();
        auto shown = present(titledItems(3), TRItemPickerListModeIcons, events);
        if (c.closeButton)
            shown->closeButton().sendActionsForControlEvents(platform::ControlEventTouchUpInside);
        else
            driver_->tap(platform::Point{20, 800});
        driver_->advance(1);
        EXPECT_EQ(events->events, std::vector<std::string>{"dismiss"});
        EXPECT_EQ(shown->superview(), nullptr);
    }
}

// The group itself does not appear in the list. Its two members are sorted together with the item
// outside the group, so Alder comes ahead of both although it was passed last.
TEST_F(ItemPickerTest, PanelListsGroupsAsTheirMembersInPickerOrder) {
    auto group = std::make_shared<TRMapAnnotationGroup>();
    for (const char* title : {"Pine", "Birch"}) {
        auto member = std::make_shared<TRMapAnnotation>();
        member->setTitle(std::string(title));
        group->addMember(member);
    }
    auto alder = std::make_shared<TRMapAnnotation>();
    alder->setTitle(std::string("Alder"));
    auto panel = TRItemPickerPanel::panelWithItems({group, alder}, 2, nullptr);
    EXPECT_EQ(titlesOf(panel->itemPicker()->items()),
              (std::vector<std::string>{"Alder", "Birch", "Pine"}));
}

// Pins down the order of kinds: the route, its steps, its handles, search results, then everything
// else. "Alpha" comes last although its title sorts first, which shows that the kind outweighs the
// title.
TEST(ItemPickerOrder, RouteStepsHandlesAndSearchResults) {
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setItemID(100);
    route->setTitle(std::string("Route"));
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
    for (uint64_t id : {101, 102, 103}) {
        auto step = std::make_shared<TRMapDirectionStepAnnotation>();
        step->setItemID(id);
        step->setTitle("Step " + std::to_string(id));
        steps.push_back(step);
    }
    // One coordinate for each of the three steps; the size check after the call makes sure that
    // the route took all of them.
    std::vector<TRLocationCoordinate> line = {{35.0, 139.0}, {35.001, 139.0}, {35.002, 139.0}};
    route->setStepsWithCoordinateList(
        steps, TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                   line.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                   uint32_t(line.size())));
    ASSERT_EQ(route->steps().size(), 3u);
    // A handle belongs to the route through its target item, and its index gives its place among
    // the handles.
    auto handle = [&](uint32_t index) {
        auto point = std::make_shared<TRMapControlPoint>();
        point->setIndex(index);
        point->setTargetItem(route);
        point->setTitle("Handle " + std::to_string(index));
        return point;
    };
    // The annotation type is what marks these as search results; the label carries the number.
    auto result = [](const char* label) {
        auto annotation = std::make_shared<TRMapAnnotation>();
        annotation->setAnnotationType(TRAnnotationTypeSearchResult);
        annotation->setLabelText(std::string(label));
        annotation->setTitle(std::string("Result ") + label);
        return annotation;
    };
    auto other = TRItem::itemWithIDTitleSubtitle(0, "Alpha", std::nullopt);
    // Deliberately shuffled, with step 102 left out, so the result goes from step 101 to 103 and
    // no step is added that was not tapped.
    TRItemPicker::Items tapped = {result("10"), steps[2], handle(2), other,      result("2"),
                                  steps[0],     route,    handle(0), result("1")};
    // Numbers in the labels count as numbers: 10 comes after 2, where a plain text comparison
    // would put it right after 1.
    EXPECT_EQ(titlesOf(TRGroupItemsForPicker(tapped)),
              (std::vector<std::string>{"Route", "Step 101", "Step 103", "Handle 0", "Handle 2",
                                        "Result 1", "Result 2", "Result 10", "Alpha"}));
    EXPECT_TRUE(TRGroupItemsForPicker({}).empty());
}

// Case is ignored and digits compare by value. A plain byte comparison would give "Well 1", "Well
// 10", "well 2".
TEST(ItemPickerOrder, TitlesInTheLocalisedStandardOrder) {
    TRItemPicker::Items items;
    for (const char* title : {"Well 10", "well 2", "Well 1"})
        items.push_back(TRItem::itemWithIDTitleSubtitle(0, title, std::nullopt));
    EXPECT_EQ(titlesOf(TRGroupItemsForPicker(items)),
              (std::vector<std::string>{"Well 1", "well 2", "Well 10"}));
}

TEST(ItemPickerOrder, CurrentDateTitleHasTheMinuteFormat) {
    std::string title = TRCurrentDateTitle();
    // Stops the test on a wrong length, since the indexes below need these characters. Sixteen
    // fits a shape like YYYY-MM-DD HH:MM: ten for the date, one for the space and five for the
    // time.
    ASSERT_EQ(title.size(), 16u) << title;
    EXPECT_EQ(title[4], '-');
    EXPECT_EQ(title[10], ' ');
    EXPECT_EQ(title[13], ':');
}

TEST_F(ItemPickerTest, InfoRowMakesItsPickerOnce) {
    auto heights = std::make_shared<HeightChanges>();
    auto row = TRInfoView::viewWithID<TRItemPickerInfoView>(7, heights);
    EXPECT_EQ(row->layoutStyle(), KSRowContainerLayoutStyleFillRest);
    // Without a picker the row asks for no height at all.
    EXPECT_EQ(row->heightThatFitsRowWidth(300), 0);
    // No item array before a picker: no height change either.
    row->setItems(std::nullopt, 1, false, nullptr, true);
    EXPECT_EQ(heights->changes, 0);
    EXPECT_FALSE(row->itemPicker());
    // The first real array creates the picker and announces one height change; the third argument
    // turns on multiple selection.
    row->setItems(titledItems(2), 1, true, nullptr, true);
    ASSERT_TRUE(row->itemPicker());
    EXPECT_EQ(heights->changes, 1);
    EXPECT_TRUE(row->collectionView()->allowsMultipleSelection());
    // This is not the height of the list, as two rows would take 104; the row's layout style lets
    // it fill the space that is left. A width of 0 gives 0 even with a picker.
    EXPECT_EQ(row->heightThatFitsRowWidth(300), 5);
    EXPECT_EQ(row->heightThatFitsRowWidth(0), 0);

    // Has to exist before the second array is set, because it captures what is logged from here
    // on.
    tervio::test::ErrorLogCapture log;
    auto picker = row->itemPicker();
    row->setItems(titledItems(5), 2, false, nullptr, true);
    EXPECT_TRUE(log.contains("Can not change items for item picker"));
    // The picker and its two items stay as they were, and the five new items are refused with a
    // log entry. The call still announces a height change, which brings the count to 2.
    EXPECT_EQ(row->itemPicker(), picker);
    EXPECT_EQ(picker->items().size(), 2u);
    EXPECT_EQ(heights->changes, 2);

    row->setFrame(Rect{0, 0, 300, 200});
    row->layoutIfNeeded();
    // The line takes the top point of the row and the list the other 200 - 1 = 199.
    EXPECT_EQ(row->seperatorLine()->frame(), (Rect{0, 0, 300, 1}));
    EXPECT_EQ(row->collectionView()->frame(), (Rect{0, 1, 300, 199}));
}
