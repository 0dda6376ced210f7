/*
 * Tests how three kinds of row, TRItemCell, TRCategoryTreeCell and TRItemSwitchCell, turn stored
 * items into texts, icons, marks, colours and frames. The tests put items into the store through
 * the fixture, fill a cell with one and lay it out. Titles, marks and colours are read straight
 * after the fill, while loaded icons, sub-item counts and a layer's title arrive later through the
 * main queue, so the tests wait for them. A view that arrives late needs another layout pass
 * before its frame is compared. Taps are sent to the real buttons and seen through a recording
 * delegate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/BrowserStoreTest.h"
#include "browser/cells/TRCategoryTreeCell.h"
#include "browser/cells/TRItemCell.h"
#include "browser/cells/TRItemSwitchCell.h"
#include "model/item/TRRecentItem.h"
#include "ui/Button.h"
#include "uikit/scheme/TRUIResourceManager.h"

using browser_test::BrowserStoreTest;
using browser_test::RGB;
using platform::Rect;

namespace {

// The two colours differ strongly in red and blue (220 against 30, 30 against 220), so the middle
// of a loaded icon tells which placemark it came from.
constexpr RGB kRed{220, 30, 30};
constexpr RGB kBlue{30, 60, 220};

// Records the cells in the order their taps arrive. The tests compare the whole list, so a missing
// tap, a doubled one or one from another cell fails. The pointers don't own the cells and serve
// only for comparison while the test holds the cell.
class AccessoryTaps : public TRCategoryTreeCellDelegate {
public:
    std::vector<TRSimpleCell*> accessoryTaps;
    std::vector<TRCategoryTreeCell*> nodeTaps;
    void cellDidTapAccessory(TRSimpleCell& cell) override { accessoryTaps.push_back(&cell); }
    void categoryTreeCellDidTapTreeNode(TRCategoryTreeCell& cell) override {
        nodeTaps.push_back(&cell);
    }
};

class ItemCellTest : public BrowserStoreTest {
protected:
    // The frame is set before the fill and the layout, so frames can be read on return. Results of
    // background reads are not waited for: a caller that measures a late view must wait for it and
    // call layoutIfNeeded again. Tests that compare frames of two cells rely on both having this
    // same 320 by 56 size.
    std::shared_ptr<TRItemCell> cellOf(const std::shared_ptr<TRItem>& item,
                                       const std::shared_ptr<TRSimpleCellDelegate>& delegate) {
        auto cell = std::make_shared<TRItemCell>("item", delegate);
        cell->setFrame(Rect{0, 0, 320, 56});
        cell->setItem(item);
        cell->layoutIfNeeded();
        return cell;
    }
    // Runs the main queue until the cell's background reads have landed:
    // the icon differs from the placeholder.
    static bool iconLoaded(TRItemCell& cell) {
        // The placeholder is taken on entry, so call this before the main queue has run after
        // setItem. If the icon had already landed, it would be taken for the placeholder and the
        // wait would see no change.
        auto placeholder = cell.imageView()->image();
        return waitUntil([&] { return cell.imageView()->image() != placeholder; });
    }
    static std::string countText(const TRItemCell& cell) {
        // A missing label gives "(none)", which keeps it apart from a label that shows a count of
        // zero, "(0)".
        return cell.subitemsCountLabel() ? cell.subitemsCountLabel()->text() : "(none)";
    }
};

} // namespace

TEST_F(ItemCellTest, ReusedCellDropsTheLateIconOfItsFormerItem) {
    auto first = addPlacemark("First", std::nullopt, addIcon(kRed));
    auto second = addPlacemark("Second", std::nullopt, addIcon(kBlue));
    // What is already queued runs before the cell exists, so it can't be mistaken for the first
    // icon's result.
    platform::RunLoop::drainMain();
    auto cell = std::make_shared<TRItemCell>("item", nullptr);
    cell->setItem(first);
    auto placeholder = cell->imageView()->image();
    ASSERT_TRUE(placeholder);
    // The first icon is read and posted, held back on the main queue while
    // the row is reused.
    ASSERT_TRUE(waitForPostedResult());
    // The main queue doesn't run between the wait and the second fill. The first icon is thus
    // delivered only when the cell already shows the second item, which is the case under test.
    cell->prepareForReuse();
    cell->setItem(second);
    platform::RunLoop::drainMain();
    EXPECT_NE(cell->imageView()->image(), nullptr);
    // The second icon may or may not have landed by now, so both the placeholder and blue are
    // accepted here, but red is not. The comparison relies on both placemarks getting the same
    // placeholder image.
    if (cell->imageView()->image() != placeholder)
        EXPECT_TRUE(browser_test::sameColour(
            browser_test::middleColour(*cell->imageView()->image()), kBlue));
    ASSERT_TRUE(waitUntil([&] { return cell->imageView()->image() != placeholder; }));
    auto icon = cell->imageView()->image();
    EXPECT_TRUE(browser_test::sameColour(browser_test::middleColour(*icon), kBlue));
    // Scaled down to the list's 30 points off the main thread.
    EXPECT_EQ(icon->width(), TRItemCell::kIconSide);
}

TEST_F(ItemCellTest, LinkRowShowsItsOwnTextsAndItsOriginsLook) {
    auto place = addPlacemark("Spring", std::string("by the oak"), addIcon(kRed));
    // Set before the cell is filled, as it decides the title colour expected for the link to this
    // placemark.
    place->setShowOnMap(true);
    auto folder = addCategory("Trips");
    addPlacemark("Day 1", std::nullopt, 0, folder->itemID());
    addPlacemark("Day 2", std::nullopt, 0, folder->itemID());
    auto delegate = std::make_shared<AccessoryTaps>();
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // What the link row must take from its origin: the count text and the title colour. The two
    // children stored under the folder give "(2)"; the placemark gets no count label at all.
    struct Case {
        std::shared_ptr<TRItem> origin;
        std::string count;
        platform::Color titleColour;
    };
    const std::vector<Case> cases = {
        {place, "(none)", scheme.cellTitleShowOnMapColor()},
        {folder, "(2)", scheme.cellDefaultTitleColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin->titleForList());
        auto link = addShortcut(c.origin);
        auto cell = cellOf(link, delegate);
        EXPECT_EQ(cell->textLabel()->text(), link->titleForList());
        EXPECT_EQ(cell->detailTextLabel()->text(), link->subtitleForList().value_or(""));
        ASSERT_TRUE(cell->linkMark());
        EXPECT_FALSE(cell->featureClassMark());
        EXPECT_EQ(cell->textLabel()->textColor(), c.titleColour);
        // Both origins are stored with details: the detail button.
        EXPECT_TRUE(std::dynamic_pointer_cast<platform::Button>(cell->accessoryView()));
        // Each origin has a different late result to wait for: the placemark its red icon, the
        // folder its count label. The count text is read only after that.
        if (c.origin == place) {
            ASSERT_TRUE(iconLoaded(*cell));
            EXPECT_TRUE(browser_test::sameColour(
                browser_test::middleColour(*cell->imageView()->image()), kRed));
        } else {
            ASSERT_TRUE(waitUntil([&] { return cell->subitemsCountLabel() != nullptr; }));
        }
        EXPECT_EQ(countText(*cell), c.count);
        // The count label came after the layout in cellOf, so the frames are brought up to date
        // before they are measured.
        cell->layoutIfNeeded();
        // The link mark follows the title on its line.
        Rect title = cell->textLabel()->frame();
        Rect mark = cell->linkMark()->frame();
        EXPECT_NEAR(mark.y + mark.height / 2, title.y + title.height / 2, 0.5);
        EXPECT_GE(mark.x, title.x + 10);
    }
}

TEST_F(ItemCellTest, CountSitsOnTheSubtitleLineEvenWithoutSubtitle) {
    auto empty = addCategory("Empty");
    // Gives the position of a subtitle line that really has text, against which the count of the
    // folder without subtitle is measured.
    auto withSubtitle = addPlacemark("Noted", std::string("a subtitle"), 0);
    auto reference = cellOf(withSubtitle, nullptr);
    Rect subtitleLine = reference->detailTextLabel()->frame();

    auto cell = cellOf(empty, nullptr);
    ASSERT_TRUE(waitUntil([&] { return cell->subitemsCountLabel() != nullptr; }));
    EXPECT_EQ(countText(*cell), "(0)");
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->detailTextLabel()->text(), "");
    Rect count = cell->subitemsCountLabel()->frame();
    EXPECT_DOUBLE_EQ(count.y, subtitleLine.y);
    EXPECT_DOUBLE_EQ(count.height, subtitleLine.height);
    // At the right margin without accessory; the title stops 5 before it.
    Rect content = cell->contentView()->bounds();
    EXPECT_DOUBLE_EQ(count.x + count.width,
                     content.width - cell->contentView()->layoutMargins().right);
    Rect title = cell->textLabel()->frame();
    // The 1e-9 only absorbs floating-point rounding.
    EXPECT_LE(title.x + title.width, count.x - 5 + 1e-9);
    EXPECT_EQ(cell->subitemsCountLabel()->textColor(), cell->detailTextLabel()->textColor());

    // This value removes the label, unlike a count of 0, which shows "(0)" as above.
    cell->setSubitemsCount(TRItemCell::kNoSubitemsCount);
    EXPECT_EQ(cell->subitemsCountLabel(), nullptr);
}

TEST_F(ItemCellTest, FeatureClassMarkOnlyWithTypeIcon) {
    auto cls = addFeatureClass("Trees");
    auto cell = cellOf(cls, nullptr);
    EXPECT_TRUE(cell->featureClassMark());
    EXPECT_FALSE(cell->linkMark());
    // The switch acts at once on the item already shown, without a new fill.
    cell->setShowTypeIcon(false);
    EXPECT_FALSE(cell->featureClassMark());
    // A refill with the same feature class must not bring the mark back while type icons are off.
    cell->setItem(cls);
    EXPECT_FALSE(cell->featureClassMark());
    cell->setShowTypeIcon(true);
    EXPECT_TRUE(cell->featureClassMark());
    // A placemark never has it.
    cell->setItem(addPlacemark("Oak", std::nullopt, 0));
    EXPECT_FALSE(cell->featureClassMark());
}

TEST_F(ItemCellTest, RecentRowUnderADelegateHasTheDeleteButton) {
    auto recent = TRRecentItem::recentItemForStringDate("coffee", std::nullopt);
    auto delegate = std::make_shared<AccessoryTaps>();
    auto cell = cellOf(recent, delegate);
    auto button = std::dynamic_pointer_cast<platform::Button>(cell->accessoryView());
    ASSERT_TRUE(button);
    // The tap runs from the button through the cell to the delegate within this call, so the list
    // is checked without running the main queue.
    button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_EQ(delegate->accessoryTaps, (std::vector<TRSimpleCell*>{cell.get()}));
    // With an accessory the texts run to the content view's edge.
    Rect withAccessory = cell->textLabel()->frame();
    EXPECT_DOUBLE_EQ(withAccessory.x + withAccessory.width, cell->contentView()->bounds().width);
    // No sub-item count is looked up for a recent search.
    platform::RunLoop::drainMain();
    EXPECT_EQ(cell->subitemsCountLabel(), nullptr);
    // Without a delegate: no accessory, texts up to the right margin.
    auto plain = cellOf(recent, nullptr);
    // The item is the same as above, so the differences in accessory and text width come from the
    // missing delegate alone.
    EXPECT_FALSE(plain->accessoryView());
    Rect title = plain->textLabel()->frame();
    EXPECT_DOUBLE_EQ(title.x + title.width, plain->contentView()->bounds().width -
                                                plain->contentView()->layoutMargins().right);
}

// The subtitle depends on the layer's title: "Wells" is added in parentheses, while an empty title
// leaves the parentheses out too.
TEST_F(ItemCellTest, LayerMemberReadsItsLayer) {
    struct Case {
        std::string layerTitle;
        std::string subtitle;
    };
    const std::vector<Case> cases = {
        {"Wells", "Belongs to a GIS layer (Wells)"},
        {"", "Belongs to a GIS layer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layerTitle);
        auto member = addLayerMember(c.layerTitle);
        // A nonzero layer ID is the precondition for the subtitle; without it the wait below would
        // fail for an unrelated reason.
        ASSERT_NE(member->GISLayerID(), 0u);
        auto cell = cellOf(member, nullptr);
        // The layer's title arrives late, so the complete text is waited for; a wrong text shows
        // up as a failed wait.
        ASSERT_TRUE(waitUntil([&] { return cell->detailTextLabel()->text() == c.subtitle; }));
    }
}

TEST_F(ItemCellTest, DisabledRowIsGreyedOut) {
    auto place = addPlacemark("Oak", std::string("tree"), 0);
    auto link = addShortcut(place);
    auto cell = cellOf(link, nullptr);
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    cell->setEnabled(false);
    EXPECT_EQ(cell->textLabel()->textColor(), scheme.cellDisabledTitleColor());
    EXPECT_EQ(cell->detailTextLabel()->textColor(), scheme.cellDisabledTitleColor());
    EXPECT_DOUBLE_EQ(cell->imageView()->alpha(), 0.2);
    EXPECT_DOUBLE_EQ(cell->linkMark()->alpha(), 0.2);
    // A refill keeps the state.
    cell->setItem(place);
    // The refill swaps the link for its origin, so the dimming has to hold for a different item,
    // not just for the one shown when the row was disabled.
    EXPECT_FALSE(cell->isEnabled());
    EXPECT_DOUBLE_EQ(cell->imageView()->alpha(), 0.2);
    cell->setEnabled(true);
    EXPECT_EQ(cell->textLabel()->textColor(), scheme.cellDefaultTitleColor());
    EXPECT_EQ(cell->detailTextLabel()->textColor(), scheme.cellSubtitleColor());
    EXPECT_DOUBLE_EQ(cell->imageView()->alpha(), 1.0);
}

TEST_F(ItemCellTest, TreeRowNodeCoversTheIndentation) {
    auto folder = addCategory("Trips");
    auto delegate = std::make_shared<AccessoryTaps>();
    auto cell = std::make_shared<TRCategoryTreeCell>("tree", delegate);
    cell->setFrame(Rect{0, 0, 320, 56});
    cell->setItem(folder);
    cell->setIndentationLevel(3);
    cell->setIndentationWidth(10);
    cell->layoutIfNeeded();
    Rect node = cell->nodeButton().frame();
    EXPECT_DOUBLE_EQ(node.x, 0);
    // Three levels of 10 points make 30 of indentation, plus 30 for the node image: 60.
    EXPECT_DOUBLE_EQ(node.width, 60);
    EXPECT_DOUBLE_EQ(node.height, cell->contentView()->bounds().height);
    // The left inset equals the indentation, 3 times 10, which leaves the last 30 points of the
    // button to the image.
    EXPECT_DOUBLE_EQ(cell->nodeButton().imageEdgeInsets().left, 30);
    // Icon and texts start after the node.
    EXPECT_GE(cell->imageView()->frame().x, node.x + node.width);
    EXPECT_GE(cell->textLabel()->frame().x, cell->imageView()->frame().x);

    // Without children a tap on the node does nothing.
    cell->nodeButton().sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_TRUE(delegate->nodeTaps.empty());
    cell->setHasChildren(true);
    cell->setExpanded(true);
    ASSERT_TRUE(cell->nodeButton().imageForState(platform::ControlStateNormal));
    EXPECT_DOUBLE_EQ(cell->nodeButton().imageForState(platform::ControlStateNormal)->width(), 30);
    cell->nodeButton().sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    // Exactly one entry: the tap sent while the cell had no children left nothing behind.
    EXPECT_EQ(delegate->nodeTaps, (std::vector<TRCategoryTreeCell*>{cell.get()}));
    // The cell never opens or closes itself.
    EXPECT_TRUE(cell->expanded());
    // Losing the children removes the image even though the cell was last set to expanded.
    cell->setHasChildren(false);
    EXPECT_FALSE(cell->nodeButton().imageForState(platform::ControlStateNormal));
}

TEST_F(ItemCellTest, SwitchRowShowsItsMarks) {
    auto cls = addFeatureClass("Trees");
    // A link to a feature class calls for both marks at once, which makes their order and spacing
    // measurable.
    auto link = addShortcut(cls);
    auto cell = std::make_shared<TRItemSwitchCell>("switch", nullptr);
    cell->setFrame(Rect{0, 0, 320, 56});
    cell->setItem(link);
    cell->layoutIfNeeded();
    ASSERT_TRUE(cell->linkMark() && cell->featureClassMark());
    EXPECT_EQ(cell->textLabel()->text(), "Trees");
    // Checked without waiting for a background read, so a placeholder is enough.
    EXPECT_TRUE(cell->imageView()->image());
    // Link mark last, the feature-class mark 10 points before it, both
    // before the switch.
    Rect linkMark = cell->linkMark()->frame();
    Rect classMark = cell->featureClassMark()->frame();
    // For example, a class mark at x 200 that is 12 wide puts the link mark at 222.
    EXPECT_DOUBLE_EQ(classMark.x + classMark.width + 10, linkMark.x);
    EXPECT_LE(linkMark.x + linkMark.width, cell->theSwitch().frame().x);
    // Refilling with a plain placemark must take away both marks left by the former item.
    cell->setItem(addPlacemark("Oak", std::nullopt, 0));
    EXPECT_FALSE(cell->linkMark());
    EXPECT_FALSE(cell->featureClassMark());
}
