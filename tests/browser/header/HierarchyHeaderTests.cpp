// The breadcrumb and the hierarchy header over stored folders, in a
// headless window: pushes, pops, taps, the upper-level button and the
// scrolling that keeps the deepest level in view.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "browser/header/TRHierarchyHeaderView.h"
#include "browser/header/TRHierarchyView.h"
#include "browser/support/BrowserPickerStore.h"
#include "platform/Bundle.h"
#include "support/HeldSharedStore.h"
#include "support/WindowSurfaceTest.h"

using platform::Rect;

namespace {

// The header as a screen's subclass would lay it out.
class HhLaidOutHeader : public TRHierarchyHeaderView {
public:
    using TRHierarchyHeaderView::TRHierarchyHeaderView;
    // Counts layout passes. The upper-button test compares it before and after a click to see that
    // the click caused a new layout.
    int layouts = 0;
    void customLayoutSubviews() override {
        ++layouts;
        const Rect b = bounds();
        // The breadcrumb is 20 points narrower than the header, so a 390 point header gives it
        // 370. The scrolling tests depend on this: a path of eight levels must overflow it and one
        // of three must fit.
        hierarchyView()->setFrame(Rect{10, 6, b.width - 20, 26});
        buttonUpperLevel()->setFrame(Rect{10, 34, kUpperButtonSide, kUpperButtonSide});
        titleLabel()->setFrame(Rect{64, 36, b.width - 74, 26});
        descriptionLabel()->setFrame(Rect{64, 64, b.width - 74, 16});
    }
};

// One reported move: the level to go to, and the level that followed it on the path before the
// move.
struct HhMove {
    TRHierarchyItemPtr item;
    TRHierarchyItemPtr subitem;
};

// Stores the moves in call order and does nothing else, so a change of path seen after a tap is
// the header's own work and not the delegate's.
class HhRecorder : public TRHierarchyHeaderViewDelegate {
public:
    std::vector<HhMove> moves;
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override {}
    void headerViewDidClickToChangeHierarchyToItemWithSubitem(
        TRHierarchyHeaderView&, const TRHierarchyItemPtr& item,
        const TRHierarchyItemPtr& subitem) override {
        moves.push_back({item, subitem});
    }
};

// SetUp stores four nested folders but pushes none of them, so each test starts with an empty
// breadcrumb and chooses its own depth through pushLevels.
class HierarchyHeaderTest : public WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        // The store has to be built before the folders below can be made in it.
        browser_picker_store::build();
        // Survey > North > Wells > Deep, each stored inside the one before.
        uint64_t parent = TRUserCategoryIDUserRoot;
        // Each turn stores a folder inside the one made the turn before, so levels[0] is Survey
        // under the user root and levels[3] is Deep inside Wells.
        for (const char* title : {"Survey", "North", "Wells", "Deep"}) {
            auto folder = browser_picker_store::folder(title, parent);
            parent = folder->itemID();
            levels.push_back(folder);
        }
        recorder = std::make_shared<HhRecorder>();
        header = std::make_shared<HhLaidOutHeader>(recorder);
        header->setFrame(Rect{0, 0, 390, 90});
        surface->addSubview(header);
        driver->settle();
    }
    void TearDown() override {
        // The header leaves the surface and is let go while the store still stands. The store goes
        // next and the window last, the reverse of SetUp.
        header->removeFromSuperview();
        header.reset();
        browser_picker_store::destroy();
        WindowSurfaceTest::TearDown();
    }

    TRHierarchyView& crumb() { return *header->hierarchyView(); }
    // The breadcrumb buttons on screen, left to right.
    std::vector<TRHierarchyButton*> shownButtons() {
        // These are plain pointers into the scroll view's subviews and own nothing. Fetch the list
        // again after a push or pop, since the buttons may be gone by then. The current level has
        // no button here, so four levels give three.
        std::vector<TRHierarchyButton*> shown;
        for (const auto& view : crumb().scrollView()->subviews())
            if (auto* button = dynamic_cast<TRHierarchyButton*>(view.get()))
                shown.push_back(button);
        return shown;
    }
    // Pushes from the root down onto whatever path is already there. The count must not exceed the
    // four stored levels, as nothing checks it. The second advanced at the end gives the
    // animations time to finish.
    void pushLevels(size_t count, bool animated = false) {
        for (size_t i = 0; i < count; ++i)
            header->pushItemAnimated(levels[i], animated);
        driver->advance(1);
    }
    static std::string emptyTitle() {
        return platform::Bundle::main()->localizedStringForKeyValueTable("Detail_Title_Empty", "",
                                                                         "");
    }

    std::vector<std::shared_ptr<TRUserCategory>> levels;
    std::shared_ptr<HhRecorder> recorder;
    std::shared_ptr<HhLaidOutHeader> header;
};

} // namespace

// Null is given to the header and to the breadcrumb in turn, so that each is seen to ignore it.
// Two levels with one button must remain, at the same content width.
TEST_F(HierarchyHeaderTest, NilPushChangesNeitherTheBreadcrumbNorTheHeader) {
    pushLevels(2);
    const double width = crumb().scrollView()->contentSize().width;
    header->pushItemAnimated(nullptr, true);
    crumb().pushItemAnimated(nullptr, true);
    driver->advance(1);
    EXPECT_EQ(crumb().countOfItems(), 2u);
    EXPECT_EQ(shownButtons().size(), 1u);
    EXPECT_EQ(crumb().scrollView()->contentSize().width, width);
    EXPECT_EQ(header->titleLabel()->text(), "North");
}

// The deepest level stands in the title and the levels above it stand as buttons, so a path of one
// level has no button and no content width, and a path of two has one button.
TEST_F(HierarchyHeaderTest, TheRootAloneShowsOnlyTheTitleAndASecondLevelShowsItsButton) {
    header->pushItemAnimated(levels[0], true);
    driver->advance(1);
    EXPECT_TRUE(crumb().isAtRootItem());
    EXPECT_TRUE(shownButtons().empty());
    EXPECT_EQ(crumb().scrollView()->contentSize().width, 0);
    EXPECT_EQ(header->titleLabel()->text(), "Survey");

    header->pushItemAnimated(levels[1], true);
    driver->advance(1);
    ASSERT_EQ(shownButtons().size(), 1u);
    TRHierarchyButton& root = *shownButtons()[0];
    EXPECT_EQ(root.item(), levels[0]);
    EXPECT_EQ(root.currentTitle(), "Survey");
    EXPECT_TRUE(root.isEnabled()) << "a parent level can be tapped";
    EXPECT_EQ(root.alpha(), 1);
    EXPECT_GT(root.frame().width, 0);
    EXPECT_EQ(crumb().scrollView()->contentSize().width, root.frame().maxX());
    EXPECT_EQ(header->titleLabel()->text(), "North");
    // The list from buttons() also holds the current level's button, which is not among the scroll
    // view's subviews. That is why shownButtons cannot be used here.
    EXPECT_FALSE(crumb().buttons().back()->isEnabled()) << "the current level is disabled";
}

// Unlike a plain pop, which leaves the last level in place, popping to an unknown level removes
// the root as well.
TEST_F(HierarchyHeaderTest, PoppingToALevelNotHeldEmptiesTheBreadcrumb) {
    // The second round pushes the same four levels again. It finds three buttons only because the
    // first round left the breadcrumb empty.
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated);
        pushLevels(4);
        ASSERT_EQ(shownButtons().size(), 3u);
        auto stranger = browser_picker_store::folder("Elsewhere");
        crumb().popToItemAnimated(stranger, animated);
        driver->advance(1);
        EXPECT_EQ(crumb().countOfItems(), 0u);
        EXPECT_EQ(crumb().currentItem(), nullptr);
        EXPECT_TRUE(shownButtons().empty());
        EXPECT_EQ(crumb().scrollView()->contentSize().width, 0);
    }
}

// Popping to North cuts the path Survey, North, Wells, Deep down to its first two levels. North
// becomes current and loses its button, so the content shrinks to the right edge of Survey's.
TEST_F(HierarchyHeaderTest, PoppingToAHeldLevelKeepsItAsTheCurrentOne) {
    pushLevels(4);
    crumb().popToItemAnimated(levels[1], true);
    driver->advance(1);
    EXPECT_EQ(crumb().countOfItems(), 2u);
    EXPECT_EQ(crumb().currentItem(), levels[1]);
    ASSERT_EQ(shownButtons().size(), 1u);
    EXPECT_EQ(shownButtons()[0]->item(), levels[0]);
    EXPECT_EQ(crumb().scrollView()->contentSize().width, shownButtons()[0]->frame().maxX());
}

TEST_F(HierarchyHeaderTest, UpperButtonAndDescriptionFollowTheLevelCount) {
    pushLevels(1);
    crumb().popItemAnimated(true);
    driver->advance(1);
    EXPECT_EQ(crumb().countOfItems(), 1u) << "one level cannot be popped";
    // The pop went to the breadcrumb directly, so the header is asked to bring its button and
    // description in line with the level count before they are read.
    header->updateUpperLevelButtonAndTitleAnimated(false);
    EXPECT_FALSE(header->needShowUpperLevel());
    EXPECT_EQ(header->buttonUpperLevel()->alpha(), 0);
    EXPECT_EQ(header->descriptionLabel()->alpha(), 1);

    header->pushItemAnimated(levels[1], true);
    driver->advance(1);
    // The upper-level button and the description take turns: with one level the alphas are 0 and
    // 1, with two levels 1 and 0.
    EXPECT_TRUE(header->needShowUpperLevel());
    EXPECT_EQ(header->buttonUpperLevel()->alpha(), 1);
    EXPECT_EQ(header->descriptionLabel()->alpha(), 0);

    header->setHierarchyUIVisibile(false);
    // The views have different types, so each pointer is cast to the common base to fit in one
    // list.
    for (const platform::View* view :
         {static_cast<platform::View*>(header->titleLabel().get()),
          static_cast<platform::View*>(header->hierarchyView().get()),
          static_cast<platform::View*>(header->buttonUpperLevel().get()),
          static_cast<platform::View*>(header->descriptionLabel().get())})
        EXPECT_EQ(view->alpha(), 0);
    // Showing the views again must restore what the level count asks for and not set every alpha
    // to 1. With two levels the description stays hidden.
    header->setHierarchyUIVisibile(true);
    EXPECT_EQ(header->titleLabel()->alpha(), 1);
    EXPECT_EQ(header->buttonUpperLevel()->alpha(), 1);
    EXPECT_EQ(header->descriptionLabel()->alpha(), 0);
}

TEST_F(HierarchyHeaderTest, EmptyAndLongTitles) {
    auto untitled = browser_picker_store::folder("");
    auto longName = browser_picker_store::folder(
        "A folder whose name runs far wider than any breadcrumb button may be");
    // The last item becomes the title, so the untitled and the long-named folders are the two that
    // get buttons.
    header->setItemsAnimated({untitled, longName, levels[0]}, false);
    driver->advance(1);
    EXPECT_EQ(header->titleLabel()->text(), "Survey");
    ASSERT_EQ(shownButtons().size(), 2u);
    EXPECT_EQ(shownButtons()[0]->currentTitle(), emptyTitle());
    TRHierarchyButton& cut = *shownButtons()[1];
    EXPECT_EQ(cut.frame().width, TRHierarchyView::kMaxButtonWidth);
    // Cutting in the middle keeps both the start and the end of a long name readable.
    EXPECT_EQ(cut.titleLabel()->lineBreakMode(), platform::LineBreakMode::TruncateMiddle);
    // The separator sits at the right end, the title at the left.
    EXPECT_EQ(cut.imageView()->frame().maxX(), cut.bounds().width);
    EXPECT_EQ(cut.titleLabel()->frame().x, 0);
    EXPECT_LE(cut.titleLabel()->frame().maxX(), cut.imageView()->frame().x);

    // Now the untitled folder is the current level, so the text for an empty name has to appear in
    // the header's title too.
    header->setItemsAnimated({untitled}, false);
    EXPECT_EQ(header->titleLabel()->text(), emptyTitle());
}

// Eight more folders are stored below Deep, but only those eight are pushed, so the path starts at
// the first of them and shows seven buttons.
TEST_F(HierarchyHeaderTest, ADeepPathScrollsToKeepItsEndInView) {
    std::vector<TRHierarchyItemPtr> path;
    uint64_t parent = levels.back()->itemID();
    for (int i = 0; i < 8; ++i) {
        auto folder = browser_picker_store::folder(KSFormat("Level %d of the path", i), parent);
        parent = folder->itemID();
        path.push_back(folder);
    }
    // The animated pushes follow each other with no time advanced in between, so the final scroll
    // position must come out right even when animations overlap.
    for (const auto& level : path)
        header->pushItemAnimated(level, true);
    driver->advance(1);
    const platform::ScrollView& scroll = *crumb().scrollView();
    const double contentWidth = scroll.contentSize().width;
    // The offset check below means something only if the content is wider than the view.
    ASSERT_GT(contentWidth, scroll.bounds().width);
    EXPECT_EQ(contentWidth, shownButtons().back()->frame().maxX());
    // This offset puts the right edge of the last button at the right edge of the view. Content
    // 700 wide in a view 370 wide would be scrolled by 330.
    EXPECT_DOUBLE_EQ(scroll.contentOffset().x, contentWidth - scroll.bounds().width);
    // Buttons touch each other.
    auto shown = shownButtons();
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i]->frame().x, shown[i - 1]->frame().maxX()) << i;
}

// With Deep current the buttons are Survey, North and Wells. Tapping North must report North with
// Wells after it, and the header must have popped to North itself.
TEST_F(HierarchyHeaderTest, ATapHandsTheTappedLevelAndTheOneAfterIt) {
    pushLevels(4);
    ASSERT_EQ(shownButtons().size(), 3u);
    TRHierarchyButton& north = *shownButtons()[1];
    // The tap is given in window coordinates, which a conversion to a null view yields. The 10 and
    // 5 points move it inside the button's corner.
    driver->tap(platform::Point{north.convertRectToView(north.bounds(), nullptr).x + 10,
                                north.convertRectToView(north.bounds(), nullptr).y + 5});
    driver->advance(1);
    ASSERT_EQ(recorder->moves.size(), 1u);
    EXPECT_EQ(recorder->moves[0].item, levels[1]);
    EXPECT_EQ(recorder->moves[0].subitem, levels[2]);
    EXPECT_EQ(crumb().countOfItems(), 2u);
    EXPECT_EQ(header->titleLabel()->text(), "North");
    EXPECT_EQ(shownButtons().size(), 1u);
}

TEST_F(HierarchyHeaderTest, TheUpperButtonGoesBackOneLevelAndOnTheRootOnlyUpdates) {
    pushLevels(3);
    // The position is worked out before the tap, while three levels are held and the button is
    // showing.
    const Rect upper = header->buttonUpperLevel()->convertRectToView(
        header->buttonUpperLevel()->bounds(), nullptr);
    const platform::Point middle{upper.x + upper.width / 2, upper.y + upper.height / 2};
    driver->tap(middle);
    driver->advance(1);
    ASSERT_EQ(recorder->moves.size(), 1u);
    EXPECT_EQ(recorder->moves[0].item, levels[1]);
    EXPECT_EQ(recorder->moves[0].subitem, levels[2]);
    EXPECT_EQ(header->titleLabel()->text(), "North");

    header->setItemsAnimated({levels[0]}, false);
    // A wrong title and a visible button are planted first. Without them the expected values would
    // already be there and a missing update would go unnoticed.
    header->titleLabel()->setText("stale");
    header->buttonUpperLevel()->setAlpha(1);
    const int layouts = header->layouts;
    header->onClickUpperButton();
    driver->advance(1);
    // The one move counted is still that of the earlier tap.
    EXPECT_EQ(recorder->moves.size(), 1u) << "no delegate call on the root";
    EXPECT_EQ(header->titleLabel()->text(), "Survey");
    EXPECT_EQ(header->buttonUpperLevel()->alpha(), 0);
    EXPECT_GT(header->layouts, layouts);
}

TEST_F(HierarchyHeaderTest, MembershipIsByIdentityOrStoredID) {
    pushLevels(2);
    // North is fetched from the store by its ID and not taken from the path. Should the store hand
    // back another object, the match has to rest on the ID.
    auto sameFolder =
        tervio::test::heldSharedStore()->itemOfIDWithDetail(levels[1]->itemID(), false, nullptr);
    ASSERT_TRUE(sameFolder);
    EXPECT_TRUE(crumb().containsItem(sameFolder));
    EXPECT_FALSE(crumb().containsItem(levels[2]));
    EXPECT_FALSE(crumb().containsItem(nullptr));
    // One held level is enough: Deep is not on the path but North is. An empty list matches
    // nothing.
    EXPECT_TRUE(header->containersAnyItemInItems({levels[3], sameFolder}));
    EXPECT_FALSE(header->containersAnyItemInItems({}));
}

TEST_F(HierarchyHeaderTest, LevelsPushedBeforeTheHeaderHasASizeShowOnceItHasOne) {
    auto late = std::make_shared<HhLaidOutHeader>(recorder);
    // The header joins the surface without a frame, so its levels are set while there is no width
    // to lay them out in.
    surface->addSubview(late);
    late->setItemsAnimated({levels[0], levels[1], levels[2]}, false);
    driver->settle();
    late->setFrame(Rect{0, 200, 390, 90});
    driver->settle();
    const platform::ScrollView& scroll = *late->hierarchyView()->scrollView();
    EXPECT_GT(scroll.contentSize().width, 0);
    EXPECT_LE(scroll.contentSize().width, scroll.bounds().width);
    // An offset worked out against a width of zero would equal the whole content width and leave
    // the path scrolled out of sight.
    EXPECT_EQ(scroll.contentOffset().x, 0) << "the whole short path in view";
    // TearDown removes just the fixture's own header, so this one has to be taken off here.
    late->removeFromSuperview();
}
