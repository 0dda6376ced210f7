/*
 * Drives the collection scroll views (rows, grid and pages) inside a real window with simulated
 * touches and time, and checks layout, cell recycling, selection, animation and resizing. A
 * fixture builds the window and driver, and its make helper wires a view to a counting data source
 * and a recording handler before loading it. Tests then change the source, call the view or send
 * touches, and read back tags, frames, offsets and events. The source must describe the new
 * contents before the view is told of a reload, insertion or removal. The expected numbers rest on
 * rows 44 high and grid slots 64 high.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Console.h"
#include "ui/ImageView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/collection/KSCollectionLayouts.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Cells carry their index as tag; makes are counted; the data source
// dequeues before making a cell.
class CollectionTestSource : public KSCollectionScrollViewDataSource {
public:
    explicit CollectionTestSource(uint64_t count) : count(count) {}
    uint64_t numberOfCellsForCollectionScrollView(KSCollectionScrollView&) override {
        return count;
    }
    std::shared_ptr<KSCollectionScrollCell>
    collectionScrollViewCellForIndex(KSCollectionScrollView& view, uint64_t index) override {
        // Answered before the queue is touched, so that an index without a cell does not take a
        // waiting cell out of the reuse queue and lose it.
        if (empty.count(index))
            return nullptr;
        // A null result covers both an empty queue and a queued cell of another class, since the
        // cast of a null pointer is null too. In either case a new cell is made below.
        auto cell =
            std::dynamic_pointer_cast<TRCollectionScrollBasicCell>(view.dequeueReusableCell());
        if (!cell) {
            cell = std::make_shared<TRCollectionScrollBasicCell>();
            ++made;
        }
        // Set on each request, because a dequeued cell still carries the tag of its former index.
        // With labels given, at() throws for an index past their end, so labels must reach every
        // index the view asks for.
        cell->setTag(int64_t(labels.empty() ? index : labels.at(index)));
        return cell;
    }
    // Tests lower or raise this before they call reloadData or an insert or remove method, so that
    // the source and the view agree on the number of cells.
    uint64_t count;
    // Counts only cells constructed here, not those taken from the queue, so a low number after a
    // long scroll proves that recycling works.
    uint64_t made = 0;
    // When set, the tag of each index (lets a test follow cells through
    // insertion).
    std::vector<uint64_t> labels;
    // Indexes answered with no cell.
    std::set<uint64_t> empty;
};

class CollectionTestHandler : public KSCollectionScrollViewHandler {
public:
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView&, uint64_t i) override {
        events.push_back(int64_t(i));
    }
    void collectionScrollViewDidDeselectedCellAtIndex(KSCollectionScrollView&,
                                                      uint64_t i) override {
        // The extra -1 keeps index 0 apart: selecting it records 0 and deselecting it records -1.
        // Deselecting index 1 records -2.
        events.push_back(-1 - int64_t(i));
    }
    // Selections as the index, deselections as -1 - index.
    std::vector<int64_t> events;
};

// Holds what the tests share. The source and handler members belong to the view made last, so a
// test that makes a second view can no longer reach the first one's source through them.
class KSCollectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override {
        // Views leave the window while the driver still exists; the driver goes next, and the
        // window is released last with the fixture.
        for (auto& v : shown)
            v->removeFromSuperview();
        driver.reset();
    }
    // Makes a view of the given class, shows it and returns it loaded and laid out. The source and
    // handler are attached before reloadData so that the first load already asks this source, and
    // both are new on each call, so events and the made count start empty.
    template <typename T> std::shared_ptr<T> make(Rect frame, uint64_t count) {
        auto view = KSMakeCollectionScrollView<T>(frame);
        source = std::make_shared<CollectionTestSource>(count);
        handler = std::make_shared<CollectionTestHandler>();
        view->setDataSource(source);
        view->setHandler(handler);
        window->addSubview(view);
        shown.push_back(view);
        view->reloadData();
        // Lets pending layout finish, so the caller starts with cells in their final places.
        driver->settle();
        return view;
    }
    // Tags of the visible cells, in queue order, with their frames checked
    // against the layout.
    static std::vector<int64_t> visibleTags(const KSCollectionScrollView& view) {
        // Uses EXPECT rather than ASSERT because a fatal assertion can only stand in a function
        // that returns void. Callers that go on to use front() or back() check for an empty result
        // themselves.
        std::vector<int64_t> tags;
        for (uint64_t i = 0; i < view.visibleCellCount(); ++i) {
            auto cell = view.cellAtIndex(view.currentFirstVisibleCellIndex() + i);
            // An index the source answered with null has no cell to check, so the result can be
            // shorter than visibleCellCount(): with index 2 empty among 0..10 it has 10 tags for
            // 11 indexes.
            if (!cell)
                continue;
            EXPECT_EQ(cell->frame(),
                      view.frameForCellAtIndex(view.currentFirstVisibleCellIndex() + i));
            EXPECT_EQ(cell->superview(), &view);
            tags.push_back(cell->tag());
        }
        return tags;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<CollectionTestSource> source;
    std::shared_ptr<CollectionTestHandler> handler;
    std::vector<std::shared_ptr<platform::View>> shown;
};

} // namespace

TEST_F(KSCollectionTest, GridSharesTheWidthAmongColumnsOfThePreferredWidth) {
    // The column count is the width divided by the preferred width, rounded down, and at least
    // one; the slot width is the view width over the columns, rounded down. For 375 and 64 that is
    // 5 columns of 75; for 1000 and 64 it is 15 columns of 66, as 1000 / 15 is 66.67.
    struct Case {
        double width;
        Size prefer;
        uint64_t columns;
        double slotWidth;
    } cases[] = {
        {320, {64, 64}, 5, 64},   {375, {64, 64}, 5, 75}, {1000, {64, 64}, 15, 66},
        {300, {400, 64}, 1, 300}, // wider than the view: one full-width column
        {390, {0, 0}, 1, 390},    // no preferred width: the whole width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto grid = make<KSGridVerticalScrollView>(Rect{0, 0, c.width, 500}, 40);
        grid->setPreferSlotSize(c.prefer, true, false);
        grid->setFrame(Rect{0, 0, c.width, 500});
        EXPECT_EQ(grid->slotSize().width, c.slotWidth);
        EXPECT_EQ(grid->columnsForWidth(c.width), c.columns);
        // The index equal to the column count is the first cell of the second row, so it sits at x
        // 0, one slot height down. The 40 cells are enough for this even with 15 columns.
        EXPECT_EQ(grid->frameForCellAtIndex(c.columns),
                  (Rect{0, grid->slotSize().height, c.slotWidth, grid->slotSize().height}));
    }
}

TEST_F(KSCollectionTest, GridContentSizeAndDeadStripAtTheRight) {
    auto grid = make<KSGridVerticalScrollView>(Rect{0, 0, 320, 500}, 11);
    // 11 cells in 5 columns take 3 rows, the last holding a single cell, and 3 * 64 is 192.
    EXPECT_EQ(grid->contentSize(), (Size{320, 192}));
    EXPECT_EQ(visibleTags(*grid).size(), 11u);

    source->count = 0;
    grid->reloadData();
    // With no cells the width becomes 0 as well, not only the height.
    EXPECT_EQ(grid->contentSize(), (Size{0, 0}));
    EXPECT_EQ(grid->visibleCellCount(), 0u);

    // 1000 wide: 15 columns of 66 leave x 990..1000 hitting nothing.
    window->setFrame(Rect{0, 0, 1000, 844});
    auto wide = make<KSGridVerticalScrollView>(Rect{0, 0, 1000, 500}, 40);
    // Column is x / 66 and row is y / 64, so {0, 66} is in row 1 and gives 15, and {10, 191} is in
    // row 2 and gives 30. Point {700, 129} falls in column 10 of row 2, which would be index 40,
    // one past the last cell. A negative x must not be rounded into column 0.
    struct Probe {
        Point p;
        int64_t index;
    } probes[] = {{{989, 10}, 14},
                  {{990, 10}, KSNotFound},
                  {{999, 70}, KSNotFound},
                  {{0, 66}, 15},
                  {{-1, 10}, KSNotFound},
                  {{10, 64 * 3 - 1}, 30},
                  {{700, 64 * 2 + 1}, KSNotFound}}; // index 40 of 40 cells
    for (const auto& p : probes)
        EXPECT_EQ(wide->indexForCellAtPoint(p.p), p.index) << p.p.x << "," << p.p.y;
    // A tap in the strip must neither select nor report anything. The later tap at 985 lands in
    // column 14 and shows that the same view does take touches.
    driver->tap(Point{995, 10});
    driver->advance(0.3);
    EXPECT_TRUE(handler->events.empty());
    EXPECT_EQ(wide->selectedIndexeCount(), 0u);
    driver->tap(Point{985, 10});
    driver->advance(0.3);
    EXPECT_EQ(handler->events, (std::vector<int64_t>{14}));
}

TEST_F(KSCollectionTest, ReloadScrollsToTheLastCellOrStaysAtTheTop) {
    auto grid = make<KSGridVerticalScrollView>(Rect{0, 0, 320, 320}, 103);
    // The insets differ on each side, so a mixed-up edge shows in the offsets expected below: the
    // bottom 6 in the scroll to the end, the left 4 and top 8 in the return to the start.
    grid->setContentInset(platform::EdgeInsets{8, 4, 6, 0});
    // UINT64_MAX stands for the last cell, whatever the count; here it resolves to index 102 of
    // 103.
    grid->reloadDataAndScrollToCellWithIndex(UINT64_MAX);
    EXPECT_NE(grid->cellAtIndex(102), nullptr);
    EXPECT_EQ(grid->cellAtIndex(0), nullptr);
    // The last row is not scrolled above the bottom edge.
    EXPECT_EQ(grid->contentOffset().y, grid->contentSize().height + 6 - 320);
    auto tags = visibleTags(*grid);
    EXPECT_EQ(tags.back(), 102);

    grid->reloadDataAndScrollToCellWithIndex(0);
    // The resting place at the start is the negated left and top inset, not the origin.
    EXPECT_EQ(grid->contentOffset(), (Point{-4, -8}));
    EXPECT_EQ(grid->currentFirstVisibleCellIndex(), 0u);
    EXPECT_NE(grid->cellAtIndex(0), nullptr);
}

TEST_F(KSCollectionTest, ReloadOfAnEmptyListToTheLastCellStaysAtTheTop) {
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 0);
    auto pages = make<KSPageScrollView>(Rect{0, 0, 300, 400}, 0);
    // The casts give both elements one type, which the braced list needs for its type to be
    // deduced.
    for (KSCollectionScrollView* view : {static_cast<KSCollectionScrollView*>(rows.get()),
                                         static_cast<KSCollectionScrollView*>(pages.get())}) {
        SCOPED_TRACE(view->className());
        // An empty list has no last index, and count - 1 would wrap round to a huge number. The
        // request must leave the offset at the origin and show nothing.
        view->reloadDataAndScrollToCellWithIndex(UINT64_MAX);
        EXPECT_EQ(view->contentOffset(), (Point{0, 0}));
        EXPECT_EQ(view->visibleCellCount(), 0u);
    }
}

TEST_F(KSCollectionTest, AppearAndDisappearAnimationsByKind) {
    // Kinds 3 and 4 shift by 44, the height of a row, and kinds 5 and 6 by 300, the width of the
    // view. Kind 3 comes in from above and leaves downwards. An empty transform is the identity,
    // so kind 1 leaves by fading alone and kind 9 only fades, both ways.
    struct Case {
        int32_t kind;
        platform::AffineTransform start; // appearing, with alpha 0
        platform::AffineTransform end;   // disappearing, with alpha 0
    } cases[] = {
        {1, {0.5, 0, 0, 0.5, 0, 0}, {}},
        {2, {0.5, 0, 0, 0.5, 0, 0}, {1.2, 0, 0, 1.2, 0, 0}},
        {3, {1, 0, 0, 1, 0, -44}, {1, 0, 0, 1, 0, 44}},
        {4, {1, 0, 0, 1, 0, 44}, {1, 0, 0, 1, 0, -44}},
        {5, {1, 0, 0, 1, -300, 0}, {1, 0, 0, 1, 300, 0}},
        {6, {1, 0, 0, 1, 300, 0}, {1, 0, 0, 1, -300, 0}},
        {9, {}, {}},
    };
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto cell = rows->cellAtIndex(2);
        rows->startAppearAnimation(c.kind, cell);
        // Read before any time passes, so the presentation values are still those of the first
        // frame.
        EXPECT_EQ(cell->presentationTransform(), c.start);
        EXPECT_EQ(cell->presentationAlpha(), 0);
        driver->advance(0.25);
        EXPECT_EQ(cell->presentationTransform(), platform::AffineTransform{});
        EXPECT_EQ(cell->presentationAlpha(), 1);

        // The departing cell moves toward its end, then is recycled and
        // handed out again whole.
        auto before = rows->reusableCellCount();
        // The source shrinks first, so that a cell fetched to fill the gap is asked for under the
        // new count.
        source->count = 19;
        rows->removeCellAtIndex(2, c.kind);
        driver->advance(0.1);
        // Only the direction of the movement is compared, since the exact value after 0.1 s
        // depends on the timing curve. A scale above 1 counts as growing and one below 1 as
        // shrinking.
        auto mid = cell->presentationTransform();
        EXPECT_EQ(mid.a - 1 > 0, c.end.a - 1 > 0);
        EXPECT_EQ(mid.a - 1 < 0, c.end.a - 1 < 0);
        EXPECT_EQ(mid.tx > 0, c.end.tx > 0);
        EXPECT_EQ(mid.ty < 0, c.end.ty < 0);
        // The departing cell stays in the view while it animates. By 0.3 s in all it has been
        // taken out.
        EXPECT_EQ(cell->superview(), rows.get());
        driver->advance(0.2);
        EXPECT_EQ(cell->superview(), nullptr);
        // The bound stops at 2, so a queue that already holds two cells need not grow.
        EXPECT_GE(rows->reusableCellCount(), std::min<uint64_t>(before + 1, 2));
        // Alpha and transform must be back to normal, or the next index to receive this cell would
        // show it faded or displaced.
        EXPECT_EQ(cell->alpha(), 1);
        EXPECT_EQ(cell->transform(), platform::AffineTransform{});
        // Restores the 20 cells, so that each kind starts from the same list and looks up a new
        // cell at index 2.
        source->count = 20;
        rows->reloadData();
    }
    // Kind 0: no animation either way.
    auto cell = rows->cellAtIndex(2);
    rows->startAppearAnimation(0, cell);
    EXPECT_EQ(cell->presentationAlpha(), 1);
    source->count = 19;
    rows->removeCellAtIndex(2, 0);
    // Recycled at once: old index 3 moves up, and the recycled cell is the
    // one handed out for the index that came into view.
    EXPECT_EQ(rows->cellAtIndex(2)->tag(), 3);
    // The view is at the top with 11 visible cells, so this is 0 + 11 - 1 = 10. The old cell 10
    // has moved up to 9, which leaves 10 to be filled from the queue.
    auto last = rows->currentFirstVisibleCellIndex() + rows->visibleCellCount() - 1;
    EXPECT_EQ(rows->cellAtIndex(last), cell);
    EXPECT_EQ(cell->tag(), int64_t(last));
}

TEST_F(KSCollectionTest, ScrollingRecyclesAtTheEdgesAndSelectionSurvivesRecycling) {
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 1000);
    EXPECT_EQ(rows->visibleCellCount(), 11u); // 0..10, the 11th touches the edge
    rows->selectCellWithIndex(3, false);
    // Each step of 37 is less than a row, so rows enter and leave a few at a time. The final
    // offset of 7400 lies in row 168, as 7400 / 44 is 168.18.
    for (int step = 1; step <= 200; ++step)
        rows->setContentOffset(Point{0, double(step) * 37});
    const uint64_t first = uint64_t(200 * 37 / 44);
    EXPECT_EQ(rows->currentFirstVisibleCellIndex(), first);
    auto tags = visibleTags(*rows);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.front(), int64_t(first));
    // Made: the visible count plus what waits in the reuse queue.
    EXPECT_LE(source->made, rows->visibleCellCount() + 2 + 1);
    // The selection belongs to index 3, not to its cell, so a recycled cell must not bring the
    // highlight of a selected row to another index. On return to the top, whichever cell serves
    // index 3 must show it again.
    for (int64_t t = 0; t < int64_t(tags.size()); ++t)
        EXPECT_FALSE(rows->cellAtIndex(first + t)->selected());
    rows->setContentOffset(Point{0, 0});
    EXPECT_TRUE(rows->cellAtIndex(3)->selected());
    EXPECT_FALSE(rows->cellAtIndex(4)->selected());
    // Plain truncation would turn -0.5 / 44 into row 0, so points above the content need their own
    // answer. The shared edge at 44 belongs to the lower row.
    EXPECT_EQ(rows->indexForCellAtPoint(Point{10, -0.5}), KSNotFound);
    EXPECT_EQ(rows->indexForCellAtPoint(Point{10, 43.9}), 0);
    EXPECT_EQ(rows->indexForCellAtPoint(Point{10, 44}), 1);
}

TEST_F(KSCollectionTest, RemovingTheOnlyVisibleLastCellMovesBackAndRefills) {
    // The view is exactly one row high, so at the last row, offset 396, nothing but index 9 is
    // visible.
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 44}, 10);
    rows->reloadDataAndScrollToCellWithIndex(9);
    EXPECT_EQ(rows->currentFirstVisibleCellIndex(), 9u);
    ASSERT_EQ(rows->visibleCellCount(), 1u);
    source->count = 9;
    rows->removeCellAtIndex(9, 0);
    EXPECT_EQ(rows->cellCount(), 9u);
    // Row 8 spans 352 to 396 and ends just where the view begins, so it becomes the first index
    // while no cell is visible yet.
    EXPECT_EQ(rows->currentFirstVisibleCellIndex(), 8u);
    EXPECT_EQ(rows->visibleCellCount(), 0u);
    // The offset coming back within the shorter content fills the view.
    rows->setContentOffset(rows->maximumContentOffset());
    EXPECT_EQ(visibleTags(*rows), (std::vector<int64_t>{8}));
}

TEST_F(KSCollectionTest, InsertingASetPutsNewCellsBeforeTheOldIndexes) {
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 6);
    // Selected before the insertion to show that the selection moves with its cell.
    rows->selectCellWithIndex(3, false);
    // Old cells keep their labels 0..5; the new ones are 100 and 101.
    source->labels = {0, 1, 100, 2, 101, 3, 4, 5};
    source->count = 8;
    // Both indexes refer to the list before the insertion: one new cell goes before old 2 and one
    // before old 3. Old 3 therefore moves by two, to 5. All 8 rows take 352 of the 440 available,
    // so each of them is visible.
    rows->insertCellsAtIndexes({2, 3}, 0);
    EXPECT_EQ(visibleTags(*rows), (std::vector<int64_t>{0, 1, 100, 2, 101, 3, 4, 5}));
    // The selected old index 3 is now 5.
    EXPECT_EQ(rows->selectedIndexes(), (std::set<uint64_t>{5}));
    EXPECT_TRUE(rows->cellAtIndex(5)->selected());
}

TEST_F(KSCollectionTest, TapsUnderSingleAndMultipleSelection) {
    // The taps hit row 1 twice and then row 2. Under single selection the second tap on row 1
    // reports the selection again, and moving to row 2 sends no deselection. Under multiple
    // selection the second tap deselects row 1, recorded as -2.
    struct Case {
        bool multiple;
        std::vector<int64_t> events;
        std::set<uint64_t> selected;
    } cases[] = {
        {false, {1, 1, 2}, {2}},
        {true, {1, -2, 2}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiple);
        auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 20);
        rows->setAllowsMultipleSelection(c.multiple);
        for (double y : {50.0, 50.0, 100.0}) {
            driver->tap(Point{20, y});
            driver->advance(0.3);
        }
        EXPECT_EQ(handler->events, c.events);
        EXPECT_EQ(rows->selectedIndexes(), c.selected);
        // Leaves the window free for the next case, whose view has the same frame.
        rows->removeFromSuperview();
    }
}

TEST_F(KSCollectionTest, HeldTouchHighlightsAndAMovingTouchPans) {
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 50);
    auto finger = driver->touchDown(Point{20, 60});
    // Highlighting waits: it is absent after 0.05 s and present after 0.15 s, so a short touch
    // that turns into a pan does not flash the row.
    driver->advance(0.05);
    EXPECT_FALSE(rows->cellAtIndex(1)->highlighted());
    driver->advance(0.1);
    EXPECT_TRUE(rows->cellAtIndex(1)->highlighted());
    driver->touchUp(finger);
    driver->advance(0.3);
    EXPECT_FALSE(rows->cellAtIndex(1)->highlighted());
    EXPECT_TRUE(rows->isSelectedIndex(1));
    EXPECT_EQ(handler->events, (std::vector<int64_t>{1}));

    handler->events.clear();
    // The finger goes down on row 6 and moves up by 100. The touch becomes a pan, so row 6 is not
    // selected and the earlier selection of row 1 stays.
    driver->drag(Point{20, 300}, Point{20, 200}, 10, 0.2);
    driver->advance(1);
    EXPECT_TRUE(handler->events.empty());
    EXPECT_EQ(rows->selectedIndexes(), (std::set<uint64_t>{1}));
    // Only a lower bound is checked, as the offset need not equal the 100 the finger moved.
    EXPECT_GT(rows->contentOffset().y, 50);
    for (auto i = rows->currentFirstVisibleCellIndex();
         i < rows->currentFirstVisibleCellIndex() + rows->visibleCellCount(); ++i)
        EXPECT_FALSE(rows->cellAtIndex(i)->highlighted());
}

TEST_F(KSCollectionTest, PageViewShowsTheRestingPageAndGrowsItsQueue) {
    // Pages are 300 wide, so offset 900 rests exactly on page 3. With the buffer on, page 4 is
    // loaded too, although it is still out of sight.
    struct Case {
        bool buffer;
        std::vector<int64_t> tags;
    } cases[] = {{false, {3}}, {true, {3, 4}}};
    for (const auto& c : cases) {
        auto pages = make<KSPageScrollView>(Rect{0, 0, 300, 400}, 10);
        pages->setAllowedNextPageBuffer(c.buffer);
        pages->setContentOffset(Point{900, 0});
        EXPECT_EQ(visibleTags(*pages), c.tags);
        EXPECT_FALSE(pages->allowsSelection());
        pages->removeFromSuperview();
    }
    // Inserted pages join the visible queue at once and leave it only when
    // their animation ends: mid-swipe with the buffer three pages show, and
    // four inserted make seven, which a fixed queue of five would refuse.
    auto pages = make<KSPageScrollView>(Rect{0, 0, 300, 400}, 10);
    pages->setAllowedNextPageBuffer(true);
    // Halfway between pages 0 and 1 both are in view, and the buffer adds page 2.
    pages->setContentOffset(Point{150, 0});
    ASSERT_EQ(visibleTags(*pages), (std::vector<int64_t>{0, 1, 2}));
    // The four new pages go before old pages 0, 1, 2 and 3, which gives the alternating labels.
    source->labels = {100, 0, 101, 1, 102, 2, 103, 3, 4, 5, 6, 7, 8, 9};
    source->count = 14;
    EXPECT_NO_THROW(pages->insertCellsAtIndexes({0, 1, 2, 3}, 1));
    EXPECT_EQ(pages->visibleCellCount(), 7u);
    // Once the animation is over, the unchanged offset of 150 again covers indexes 0, 1 and the
    // buffered 2, which now hold 100, 0 and 101.
    driver->advance(0.5);
    EXPECT_EQ(visibleTags(*pages), (std::vector<int64_t>{100, 0, 101}));
}

TEST_F(KSCollectionTest, SelectionRulesUnderSingleMultipleAndEditing) {
    // Each case selects a set, checks it, makes one change of mode and checks again. Of 20 cells
    // the last index is 19, so {1, 20} is refused as a whole and 1 is not selected either. Index
    // 15 lies below the visible rows 0..10, which shows that selection does not depend on a cell
    // being present.
    struct Case {
        const char* name;
        bool multiple;
        bool multipleDuringEditing;
        std::set<uint64_t> select;
        std::set<uint64_t> afterSelect;
        int change; // 0 none, 1 selection off, 2 multiple off, 3 editing on
        std::set<uint64_t> afterChange;
    } cases[] = {
        {"single ignores a set of two", false, false, {1, 2}, {}, 0, {}},
        {"single takes a set of one", false, false, {4}, {4}, 0, {4}},
        {"out of bounds changes nothing", true, false, {1, 20}, {}, 0, {}},
        {"multiple adds the set", true, false, {1, 2, 15}, {1, 2, 15}, 0, {1, 2, 15}},
        {"selection off drops two or more", true, false, {1, 2}, {1, 2}, 1, {}},
        {"selection off keeps a single one", true, false, {3}, {3}, 1, {3}},
        {"multiple off drops two or more", true, false, {1, 2}, {1, 2}, 2, {}},
        {"editing deselects all", true, true, {1, 2}, {1, 2}, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 20);
        rows->setAllowsMultipleSelection(c.multiple);
        rows->setAllowsMultipleSelectionDuringEditing(c.multipleDuringEditing);
        rows->selectCellWithIndexes(c.select, false);
        EXPECT_EQ(rows->selectedIndexes(), c.afterSelect);
        if (c.change == 1)
            rows->setAllowsSelection(false);
        else if (c.change == 2)
            rows->setAllowsMultipleSelection(false);
        else if (c.change == 3)
            rows->setEditing(true, true);
        // Turning selection or multiple selection off does not pick a survivor from several: two
        // or more are all dropped, while a single selected index stays when selection is turned
        // off.
        EXPECT_EQ(rows->selectedIndexes(), c.afterChange);
        // Visible cells show exactly the selection.
        for (uint64_t i = 0; i < rows->visibleCellCount(); ++i)
            EXPECT_EQ(rows->cellAtIndex(i)->selected(), c.afterChange.count(i) != 0) << i;
        if (c.change == 1)
            EXPECT_FALSE(rows->tapGesture()->isEnabled());
        if (c.change == 3) {
            EXPECT_TRUE(rows->isEditing());
            EXPECT_TRUE(rows->cellAtIndex(0)->editing());
        }
        rows->removeFromSuperview();
    }
}

TEST_F(KSCollectionTest, GridScrollsARowToTheTopWithinTheFirstAndLastScreens) {
    // 5 columns of 64, five rows visible, 103 cells in 21 rows.
    struct Case {
        uint64_t index;
        double y;
    } cases[] = {
        {3, 0},       // first screen: from the top
        {22, 0},      // its row still fits on the first screen
        {27, 5 * 64}, // put at the top
        {101, 1024},  // the last row is not scrolled above the bottom edge
        {103, 1024},  // beyond the cells: ignored, the offset stays
    };
    auto grid = make<KSGridVerticalScrollView>(Rect{0, 0, 320, 320}, 103);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        grid->scrollToCellWithIndex(c.index, false);
        EXPECT_EQ(grid->contentOffset().y, c.y);
        auto tags = visibleTags(*grid);
        ASSERT_FALSE(tags.empty());
        // The row at the top times five columns gives the first index: 320 / 64 * 5 is 25, and
        // 1024 / 64 * 5 is 80.
        EXPECT_EQ(tags.front(), int64_t(c.y / 64) * 5);
    }
}

namespace {
// Lets the view go (out of the window, last reference dropped) when told of
// a selection, as a picker that closes on choice does.
class CollectionClosingHandler : public KSCollectionScrollViewHandler {
public:
    void collectionScrollViewDidSelectedCellAtIndex(KSCollectionScrollView& view,
                                                    uint64_t i) override {
        chosen.push_back(int64_t(i));
        view.removeFromSuperview();
        // This may destroy the view while its own call is still running, so the view reference
        // must not be used after it. Removal from the window comes first, while the view is still
        // held.
        held.reset();
    }
    std::shared_ptr<KSCollectionScrollView> held;
    std::vector<int64_t> chosen;
};
} // namespace

TEST_F(KSCollectionTest, HandlerMayLetTheViewGoWhenTold) {
    // Built by hand and not with make, which would keep a reference in the shown list and so
    // prevent the view from ever being released. The local source hides the fixture's member.
    auto source = std::make_shared<CollectionTestSource>(20);
    auto closing = std::make_shared<CollectionClosingHandler>();
    auto rows = KSMakeCollectionScrollView<KSRowScrollView>(Rect{0, 0, 300, 440});
    rows->setDataSource(source);
    rows->setHandler(closing);
    window->addSubview(rows);
    rows->reloadData();
    driver->settle();
    std::weak_ptr<KSCollectionScrollView> weak = rows;
    // Moving leaves the handler with the only reference the test owns besides the window's, so the
    // callback really lets the view go.
    closing->held = std::move(rows);
    driver->tap(Point{20, 50});
    driver->advance(0.3);
    EXPECT_EQ(closing->chosen, (std::vector<int64_t>{1}));
    // The view must be gone once the tap has run its course; a reference kept elsewhere would show
    // here.
    EXPECT_TRUE(weak.expired());
}

TEST_F(KSCollectionTest, ResizedByItsSuperviewFollowsTheNewSize) {
    // A superview's autoresizing sets the frame through the plain view:
    // the next layout pass still re-measures the slots, the content size
    // and the visible cells.
    struct Case {
        // Visible rows are the view height over the row height plus the one touching the bottom
        // edge: 320 / 64 + 1 = 6 rows of 15 columns make 90, 640 / 64 + 1 = 11 rows of 5 make 55,
        // and 880 / 44 + 1 = 21. The 500 cells exceed each of these, so the list never runs out
        // first.
        const char* name;
        bool grid;
        Size from;
        Size to;
        double slotWidth; // grid only
        uint64_t visible;
    };
    const Case cases[] = {
        {"grid wider", true, {320, 320}, {1000, 320}, 66, 15 * 6},
        {"grid taller", true, {320, 320}, {320, 640}, 64, 5 * 11},
        {"rows taller", false, {300, 440}, {300, 880}, 0, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_shared<platform::View>(Rect{0, 0, c.from.width, c.from.height});
        window->addSubview(holder);
        shown.push_back(holder);
        std::shared_ptr<KSCollectionScrollView> view;
        if (c.grid)
            view = make<KSGridVerticalScrollView>(holder->bounds(), 500);
        else
            view = make<KSRowScrollView>(holder->bounds(), 500);
        // The view was first added to the window by make; this moves it under the holder, whose
        // resizing it is to follow.
        holder->addSubview(view);
        view->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                  platform::ViewAutoresizingFlexibleHeight);
        holder->setFrame(Rect{0, 0, c.to.width, c.to.height});
        driver->settle();
        EXPECT_EQ(view->bounds().width, c.to.width);
        // The cast is null for rows, so the slot width of 0 in their case is never compared.
        if (auto grid = std::dynamic_pointer_cast<KSGridVerticalScrollView>(view)) {
            EXPECT_EQ(grid->slotSize().width, c.slotWidth);
            EXPECT_EQ(view->contentSize(), view->contentSizeForBounds(view->bounds()));
        }
        EXPECT_EQ(view->contentSize().width, view->contentSizeForBounds(view->bounds()).width);
        EXPECT_EQ(view->visibleCellCount(), c.visible);
        auto tags = visibleTags(*view);
        ASSERT_EQ(tags.size(), c.visible);
        EXPECT_EQ(tags.back(), int64_t(c.visible) - 1);
    }
}

// A new size set from outside, through the plain view, reaches the
// collection view at once: the content size, the slots and the visible cells
// follow before any layout pass runs.
TEST_F(KSCollectionTest, ResizedFromOutsideFollowsAtOnceWithoutALayoutPass) {
    // The two ways of resizing are a parent that autoresizes its subview and a direct setFrame
    // through a base class pointer. Neither names the collection class, so the view has to notice
    // the change by itself.
    enum class Kind { Grid, Rows };
    enum class How { ParentAutoresizing, PlainViewPointer };
    struct Case {
        const char* name;
        Kind kind;
        How how;
        Size from;
        Size to;
        double slotWidth; // grid only
        uint64_t visible;
    };
    // clang-format off
    const Case cases[] = {
        {"grid widened by its parent", Kind::Grid, How::ParentAutoresizing, {320, 320},
         {1000, 320}, 66, 15 * 6},
        {"grid heightened by its parent", Kind::Grid, How::ParentAutoresizing, {320, 320},
         {320, 640}, 64, 5 * 11},
        {"rows heightened by their parent", Kind::Rows, How::ParentAutoresizing, {300, 440},
         {300, 880}, 0, 21},
        {"rows narrowed by their parent", Kind::Rows, How::ParentAutoresizing, {300, 440},
         {200, 440}, 0, 11},
        {"grid resized through a View pointer", Kind::Grid, How::PlainViewPointer, {320, 320},
         {375, 640}, 75, 5 * 11},
        {"rows resized through a View pointer", Kind::Rows, How::PlainViewPointer, {300, 440},
         {300, 220}, 0, 6},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = std::make_shared<platform::View>(Rect{0, 0, c.from.width, c.from.height});
        window->addSubview(holder);
        shown.push_back(holder);
        std::shared_ptr<KSCollectionScrollView> view;
        if (c.kind == Kind::Grid)
            view = make<KSGridVerticalScrollView>(holder->bounds(), 500);
        else
            view = make<KSRowScrollView>(holder->bounds(), 500);
        holder->addSubview(view);
        view->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                                  platform::ViewAutoresizingFlexibleHeight);
        // Finishes the layout still pending from the move, so what is checked after the resize is
        // due to the resize alone. Nothing may run the driver between the resize and the first
        // checks.
        driver->settle();

        if (c.how == How::ParentAutoresizing) {
            holder->setFrame(Rect{0, 0, c.to.width, c.to.height});
        } else {
            std::shared_ptr<platform::View> plain = view;
            plain->setFrame(Rect{0, 0, c.to.width, c.to.height});
        }

        EXPECT_EQ(view->bounds().width, c.to.width);
        EXPECT_EQ(view->bounds().height, c.to.height);
        if (auto grid = std::dynamic_pointer_cast<KSGridVerticalScrollView>(view))
            EXPECT_EQ(grid->slotSize().width, c.slotWidth);
        EXPECT_EQ(view->contentSize(), view->contentSizeForBounds(view->bounds()));
        EXPECT_EQ(view->visibleCellCount(), c.visible);
        ASSERT_TRUE(view->cellAtIndex(c.visible - 1));
        EXPECT_EQ(view->cellAtIndex(c.visible - 1)->tag(), int64_t(c.visible) - 1);
        // Nothing beyond the new edge may remain: when rows go from 440 to 220 high, 220 / 44 + 1
        // = 6 are visible, so index 6 must have no cell.
        EXPECT_FALSE(view->cellAtIndex(c.visible));
        // The cells already shown take their new slots in the layout pass.
        driver->settle();
        // The helper also compares each frame with the layout, which is why it is called only
        // after settling.
        auto tags = visibleTags(*view);
        ASSERT_EQ(tags.size(), c.visible);
        EXPECT_EQ(tags.front(), 0);
        EXPECT_EQ(tags.back(), int64_t(c.visible) - 1);
    }
}

// A scrolled list keeps its first visible row in view when its parent
// shrinks it, at once.
TEST_F(KSCollectionTest, ScrolledRowsKeepTheirFirstRowWhenTheParentShrinksThem) {
    auto holder = std::make_shared<platform::View>(Rect{0, 0, 300, 880});
    window->addSubview(holder);
    shown.push_back(holder);
    auto rows = make<KSRowScrollView>(holder->bounds(), 500);
    holder->addSubview(rows);
    rows->setAutoresizingMask(platform::ViewAutoresizingFlexibleWidth |
                              platform::ViewAutoresizingFlexibleHeight);
    rows->scrollToCellWithIndex(400, false);
    driver->settle();
    const uint64_t first = rows->currentFirstVisibleCellIndex();
    // The bound leaves open where row 400 lands in the 880 high view. At the top it is itself the
    // first; at the bottom the offset is 401 * 44 - 880 = 16764 and the first is 381.
    ASSERT_GE(first, 380u);

    holder->setFrame(Rect{0, 0, 300, 220});

    EXPECT_EQ(rows->contentSize(), rows->contentSizeForBounds(rows->bounds()));
    // Checked before settling: the first row must hold through the resize itself, not be restored
    // by a later layout pass.
    EXPECT_EQ(rows->currentFirstVisibleCellIndex(), first);
    driver->settle();
    auto tags = visibleTags(*rows);
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ(tags.front(), int64_t(first));
    // A height of 220 holds 5 rows, plus one for a partly visible or touching row.
    EXPECT_LE(tags.size(), 6u);
}

TEST_F(KSCollectionTest, AnIndexWithoutCellStaysEmptyAndKeepsTheOthersInPlace) {
    // Made with no cells, so that index 2 is already marked empty when the view first asks for
    // cells.
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 0);
    source->count = 30;
    source->empty = {2};
    rows->reloadData();
    EXPECT_EQ(rows->cellAtIndex(2), nullptr);
    ASSERT_NE(rows->cellAtIndex(3), nullptr);
    EXPECT_EQ(rows->cellAtIndex(3)->tag(), 3);
    // Eleven indexes are visible but ten have cells. Index 3 must still sit in the fourth slot and
    // not close up over the gap.
    EXPECT_EQ(visibleTags(*rows), (std::vector<int64_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    rows->selectCellWithIndex(3, false);
    EXPECT_TRUE(rows->cellAtIndex(3)->selected());
    EXPECT_FALSE(rows->cellAtIndex(4)->selected());

    // Scrolled away and back, in steps that add and drop at both ends.
    for (double y : {30.0, 100.0, 600.0, 90.0, 0.0})
        rows->setContentOffset(Point{0, y});
    EXPECT_EQ(rows->cellAtIndex(2), nullptr);
    EXPECT_EQ(visibleTags(*rows), (std::vector<int64_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(rows->cellAtIndex(3)->selected());

    // A cell-less index inserted and one removed keep the rest in place.
    source->labels = {0, 1, 99, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    source->empty = {2, 3};
    source->count = 31;
    rows->insertCellAtIndex(2, 0);
    EXPECT_EQ(rows->cellAtIndex(2), nullptr);
    EXPECT_EQ(rows->cellAtIndex(3), nullptr);
    EXPECT_EQ(visibleTags(*rows), (std::vector<int64_t>{0, 1, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(rows->cellAtIndex(4)->selected()); // old 3
    source->labels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    source->empty = {2};
    source->count = 30;
    rows->removeCellAtIndex(2, 0);
    EXPECT_EQ(visibleTags(*rows), (std::vector<int64_t>{0, 1, 3, 4, 5, 6, 7, 8, 9, 10}));
    // Tapping the empty row selects its index; nothing breaks.
    driver->tap(Point{20, 2 * 44 + 20});
    driver->advance(0.3);
    EXPECT_TRUE(rows->isSelectedIndex(2));
}

TEST_F(KSCollectionTest, SelectingASetPastTheEndIsLogged) {
    std::vector<std::string> console;
    // Collects each console line, so the count below also proves that nothing else was printed
    // while the view was made and loaded.
    platform::setConsoleSink([&](const std::string& line) { console.push_back(line); });
    KSSetupApplicationErrorLog("log/errors.log");
    auto rows = make<KSRowScrollView>(Rect{0, 0, 300, 440}, 20);
    rows->setAllowsMultipleSelection(true);
    rows->selectCellWithIndexes({1, 20}, false);
    EXPECT_EQ(rows->selectedIndexeCount(), 0u);
    // Fatal, because the next check reads the first line and must not run on an empty list.
    ASSERT_EQ(console.size(), 1u);
    EXPECT_NE(console[0].find("can not selecte index out of bounds (1, 20) [20]"),
              std::string::npos)
        << console[0];
}

TEST_F(KSCollectionTest, PlainCellShowsAStretchedSelectionBackground) {
    auto cell = std::make_shared<TRCollectionScrollBasicCell>(Rect{0, 0, 80, 60});
    auto content = std::make_shared<platform::View>(Rect{10, 10, 20, 20});
    cell->addSubview(content);
    // The background is made only when a selection first needs it, so a cell that was never
    // selected has none.
    EXPECT_EQ(cell->selectedBackgroundView(), nullptr);
    cell->setSelected(true, false);
    auto background =
        std::dynamic_pointer_cast<platform::ImageView>(cell->selectedBackgroundView());
    ASSERT_NE(background, nullptr);
    auto source = KSImageNamed("libKSResources.bundle/menu_selected_row_bg");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(background->image(), nullptr);
    // Stretched from its centre: the caps are half the image.
    EXPECT_EQ(background->image()->capInsets().top, std::floor(source->height() / 2));
    EXPECT_EQ(background->image()->capInsets().left, std::floor(source->width() / 2));
    // The first subview is the lowest, so the content added earlier has to end up above the
    // background.
    EXPECT_EQ(cell->subviews().front(), background); // beneath the content
    EXPECT_EQ(background->frame(), cell->bounds());
    EXPECT_DOUBLE_EQ(background->alpha(), 0.5);
    cell->setFrame(Rect{0, 0, 120, 90});
    // The background follows the new bounds as soon as the frame is set, without a layout pass.
    EXPECT_EQ(background->frame(), cell->bounds());

    // Deselected in 0.2 s; made once.
    cell->setSelected(false, true);
    // The model value changes at once while the value on screen is still near its starting 0.5;
    // after 0.25 s the fade has ended and both are 0.
    EXPECT_DOUBLE_EQ(background->alpha(), 0);
    EXPECT_GT(background->presentationAlpha(), 0.4);
    driver->advance(0.25);
    EXPECT_DOUBLE_EQ(background->presentationAlpha(), 0);
    cell->setSelected(true, false);
    // The same object must come back, which shows that deselecting hides the background and does
    // not discard it.
    EXPECT_EQ(cell->selectedBackgroundView(), background);
}
