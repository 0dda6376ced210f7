/*
 * Checks where container views put their subviews and how large they say they are, using stub
 * bricks and rows of fixed size so that the expected frames can be worked out by hand. A typical
 * test adds subviews, calls layoutIfNeeded and compares frames, while measuring is also tried
 * without a layout. The reload test uses a data source that looks up wanted IDs and adds the ones
 * it does not find, after which the container drops what was not asked for. The last test renders
 * a panel and reads its pixels.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/container/KSBrickContainerView.h"
#include "uikit/container/KSLayoutRowView.h"
#include "uikit/container/KSRowContainerView.h"

namespace platform {
// Readable failures.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads have to sit in the
// namespace of Rect and Size. Moved elsewhere they would no longer be picked up.
void PrintTo(const Size& s, std::ostream* os) {
    *os << "(" << s.width << ", " << s.height << ")";
}
} // namespace platform

using platform::EdgeInsets;
using platform::Rect;
using platform::Size;

namespace {

// A brick of a fixed size.
class KSTestBrick : public platform::View, public KSBrickContainerSubview {
public:
    explicit KSTestBrick(Size size, int64_t viewID = 0) : size_(size), viewID_(viewID) {}
    int64_t viewID() const override { return viewID_; }
    void setViewID(int64_t viewID) override { viewID_ = viewID; }
    bool removableMark() const override { return mark_; }
    void setRemovableMark(bool mark) override { mark_ = mark; }
    // The offered width is ignored, so a brick can ask for more than the row has, such as 400 in
    // 320, and the container has to clamp or wrap it.
    Size brickSizeThatFitsRowWidth(double) override { return size_; }

private:
    Size size_;
    int64_t viewID_;
    bool mark_ = false;
};

// A row of a fixed height.
class KSTestRow : public platform::View, public KSRowContainerSubview {
public:
    // Insets are given as top, left, bottom, right. A row without a margin spans the full width.
    KSTestRow(double height, int32_t style, EdgeInsets margin = {})
        : height_(height), style_(style), margin_(margin) {}
    int64_t viewID() const override { return 0; }
    void setViewID(int64_t) override {}
    bool removableMark() const override { return false; }
    void setRemovableMark(bool) override {}
    double heightThatFitsRowWidth(double) override { return height_; }
    bool isVisible() const override { return true; }
    EdgeInsets margin() const override { return margin_; }
    void setMargin(const EdgeInsets& margin) override { margin_ = margin; }
    int32_t layoutStyle() const override { return style_; }
    void setLayoutStyle(int32_t style) override { style_ = style; }

private:
    double height_;
    int32_t style_;
    EdgeInsets margin_;
};

// Asks for the given IDs, making the missing ones.
class KSTestDataSource : public KSContainerViewDataSource {
public:
    std::vector<int64_t> wanted;
    std::vector<int64_t> made;
    // The lookup does two jobs: it tells whether a view for the ID exists, and it tells the
    // container that this view is still wanted. An existing keyed view whose ID is not passed to
    // it goes in the sweep of reloadAllSubviews.
    void insertOrUpdateAllSubviewsForContainer(KSContainerView& container) override {
        for (int64_t id : wanted)
            if (!container.subviewOfIDForUpdate(id)) {
                container.addSubview(std::make_shared<KSTestBrick>(Size{10, 10}, id));
                made.push_back(id);
            }
    }
};

} // namespace

// In mode 2 the spare width goes between the bricks: 320 - 300 = 20 makes two gaps of 10, so x is
// 0, 110, 220. In mode 1 the 20 is split over three bricks and rounded down to 6, half of it
// before the first: x is 3, 109, 215. Both centre a brick in the container's height, (50 - 30) / 2
// = 10. Mode 0 starts at the top left with the default margins.
TEST(KSContainerViews, BrickLayouts) {
    // Wrapping has half a point of tolerance. After a 150 brick and a margin of 16 the next starts
    // at 166: 154.5 wide it ends at 320.5 and stays, 154.6 wide it wraps. In mode 0 the highest
    // brick sets the row height, so bricks of 30 and 20 with a vertical margin of 4 put the next
    // row at 34.
    struct Case {
        const char* name;
        int32_t mode;
        Size defaultMargin;
        Size bounds;
        std::vector<Size> bricks;
        std::vector<Rect> frames;
    } cases[] = {
        {"mode 2, equal gaps",
         2,
         {},
         {320, 50},
         {{100, 30}, {100, 30}, {100, 30}},
         {{0, 10, 100, 30}, {110, 10, 100, 30}, {220, 10, 100, 30}}},
        {"mode 1, half margins outside",
         1,
         {},
         {320, 50},
         {{100, 30}, {100, 30}, {100, 30}},
         {{3, 10, 100, 30}, {109, 10, 100, 30}, {215, 10, 100, 30}}},
        {"mode 2, too wide: default margins, wrap",
         2,
         {16, 8},
         {320, 100},
         {{150, 20}, {150, 20}, {150, 20}},
         {{0, 40, 150, 20}, {166, 40, 150, 20}, {0, 40, 150, 20}}},
        {"mode 2, ends at W + 0.5: stays",
         2,
         {16, 8},
         {320, 100},
         {{150, 20}, {154.5, 20}, {100, 20}},
         {{0, 40, 150, 20}, {166, 40, 154.5, 20}, {0, 40, 100, 20}}},
        {"mode 2, past W + 0.5: wraps",
         2,
         {16, 8},
         {320, 100},
         {{150, 20}, {154.6, 20}, {100, 20}},
         {{0, 40, 150, 20}, {0, 40, 154.6, 20}, {170.6, 40, 100, 20}}},
        {"mode 0, over-wide brick alone and clamped",
         0,
         {16, 0},
         {320, 200},
         {{100, 30}, {400, 30}, {100, 30}},
         {{0, 0, 100, 30}, {0, 30, 320, 30}, {0, 60, 100, 30}}},
        {"mode 0, rows apart by the vertical margin",
         0,
         {10, 4},
         {230, 200},
         {{100, 30}, {100, 20}, {100, 10}},
         {{0, 0, 100, 30}, {110, 0, 100, 20}, {0, 34, 100, 10}}},
    };
    for (const auto& c : cases) {
        auto container =
            std::make_shared<KSBrickContainerView>(Rect{0, 0, c.bounds.width, c.bounds.height});
        container->setDefaultBrickMarginSize(c.defaultMargin);
        container->setAutoMarginMode(c.mode);
        std::vector<std::shared_ptr<KSTestBrick>> bricks;
        for (Size s : c.bricks) {
            bricks.push_back(std::make_shared<KSTestBrick>(s));
            container->addSubview(bricks.back());
        }
        container->layoutIfNeeded();
        for (size_t i = 0; i < bricks.size(); ++i)
            EXPECT_EQ(bricks[i]->frame(), c.frames[i]) << c.name << " brick " << i;
    }
}

TEST(KSContainerViews, BrickMarginsAndMeasures) {
    auto container = std::make_shared<KSBrickContainerView>(Rect{0, 0, 320, 50});
    EXPECT_EQ(container->contentSizeThatFits(Size{320, 50}), (Size{0, 0}));
    container->setDefaultBrickMarginSize(Size{16, 0});
    EXPECT_EQ(container->actualBrickMarginSize(), (Size{16, 0}));
    container->addSubview(std::make_shared<KSTestBrick>(Size{100, 30}));
    EXPECT_EQ(container->bestBrickMarginWidthToAverageFitRowWidth(320), -1); // one brick
    container->addSubview(std::make_shared<KSTestBrick>(Size{400, 40}));
    // No two of the three bricks fit side by side in 320, so the heights add up to 30 + 40 + 30 =
    // 100 and the widest brick gives the 400.
    container->addSubview(std::make_shared<KSTestBrick>(Size{100, 30}));
    // Measured without layout: nothing clamped.
    EXPECT_EQ(container->contentSizeThatFits(Size{320, 50}), (Size{400, 100}));
    // Mode 2 shares the spare width between two gaps: (700 - 600) / 2 = 50. At 599 the bricks
    // alone are too wide, hence -1.
    container->setAutoMarginMode(2);
    EXPECT_EQ(container->bestBrickMarginWidthToAverageFitRowWidth(700), 50);
    EXPECT_EQ(container->bestBrickMarginWidthToAverageFitRowWidth(599), -1);
    // Mode 0 asks whether the default margin fits: 600 + 2 * 16 = 632 is just enough, one point
    // less is not.
    container->setAutoMarginMode(0);
    EXPECT_EQ(container->bestBrickMarginWidthToAverageFitRowWidth(632), 16);
    EXPECT_EQ(container->bestBrickMarginWidthToAverageFitRowWidth(631), -1);
    // With this mode there is no fit check: even a width of 10 gives back the default 16.
    container->setAutoMarginMode(7);
    EXPECT_EQ(container->bestBrickMarginWidthToAverageFitRowWidth(10), 16);
}

// The plain view has no ID interface, so containerSubviews leaves it out and the sweeps must pass
// over it. The other three are keyed, two of them with the same ID.
TEST(KSContainerViews, ReloadSweepsOnlyUnwantedContainerSubviews) {
    auto container = std::make_shared<KSBrickContainerView>(Rect{0, 0, 320, 50});
    auto source = std::make_shared<KSTestDataSource>();
    container->setDataSource(source);
    auto plain = std::make_shared<platform::View>();
    auto first = std::make_shared<KSTestBrick>(Size{10, 10}, 5);
    auto second = std::make_shared<KSTestBrick>(Size{10, 10}, 5);
    auto other = std::make_shared<KSTestBrick>(Size{10, 10}, 9);
    container->addSubview(first);
    container->addSubview(plain);
    container->addSubview(second);
    container->addSubview(other);
    EXPECT_EQ(container->containerSubviews().size(), 3u);
    EXPECT_EQ(container->subviewOfID(5), first);
    EXPECT_EQ(container->subviewOfID(4), nullptr);

    // Of two with one ID the first is found and kept, the second swept;
    // a new ID is made.
    source->wanted = {5, 7};
    container->reloadAllSubviews();
    EXPECT_EQ(first->superview(), container.get());
    EXPECT_EQ(second->superview(), nullptr);
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_EQ(source->made, (std::vector<int64_t>{7}));
    EXPECT_EQ(plain->superview(), container.get());

    // Asking for nothing removes every container subview and no other.
    source->wanted.clear();
    container->reloadAllSubviews();
    EXPECT_TRUE(container->containerSubviews().empty());
    ASSERT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(container->subviews()[0], plain);

    // Without a data source everything keyed goes.
    container->addSubview(std::make_shared<KSTestBrick>(Size{10, 10}, 1));
    container->setDataSource(nullptr);
    container->reloadAllSubviews();
    EXPECT_TRUE(container->containerSubviews().empty());
    container->addSubview(std::make_shared<KSTestBrick>(Size{10, 10}, 1));
    // Despite its name this leaves the plain view in place, which is the one subview still counted
    // below.
    container->removeAllSubviews();
    EXPECT_EQ(container->subviews().size(), 1u);
}

// Rows are placed downwards, a stacked row taking its margins and height out of what is left. Here
// a uses 5 + 40 + 5 and b 50, so the last row starts at 100 + 2 and gets 200 - 102 - 3 = 95; its
// own height of 10 is not used. Side margins narrow a row: 300 - 10 - 10 = 280.
TEST(KSContainerViews, RowStacking) {
    using S = KSRowContainerLayoutStyle;
    // Two stacked rows, then one that takes the rest.
    auto container = std::make_shared<KSRowContainerView>(Rect{0, 0, 300, 200});
    auto a = std::make_shared<KSTestRow>(40, S::KSRowContainerLayoutStyleStacked,
                                         EdgeInsets{5, 10, 5, 10});
    auto b = std::make_shared<KSTestRow>(50, S::KSRowContainerLayoutStyleStacked);
    auto rest = std::make_shared<KSTestRow>(10, S::KSRowContainerLayoutStyleFillRest,
                                            EdgeInsets{2, 0, 3, 0});
    for (const auto& row : {a, b, rest})
        container->addSubview(row);
    container->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{10, 5, 280, 40}));
    EXPECT_EQ(b->frame(), (Rect{0, 50, 300, 50}));
    EXPECT_EQ(rest->frame(), (Rect{0, 102, 300, 95}));
    // The filling row claims what is offered, so the measured height is the full 150 although the
    // view is 200 high.
    EXPECT_EQ(container->contentSizeThatFits(Size{300, 150}), (Size{300, 150}));

    // A stacked row that does not fit is hidden, a smaller later one shows;
    // an overlay stays where it is put.
    auto tight = std::make_shared<KSRowContainerView>(Rect{0, 0, 300, 100});
    auto top = std::make_shared<KSTestRow>(60, S::KSRowContainerLayoutStyleStacked);
    auto big = std::make_shared<KSTestRow>(50, S::KSRowContainerLayoutStyleStacked);
    auto overlay = std::make_shared<KSTestRow>(20, S::KSRowContainerLayoutStyleOverlay);
    auto small = std::make_shared<KSTestRow>(30, S::KSRowContainerLayoutStyleStacked);
    for (const auto& row : {top, big, overlay, small})
        tight->addSubview(row);
    tight->layoutIfNeeded();
    EXPECT_FALSE(top->isHidden());
    EXPECT_TRUE(big->isHidden());
    EXPECT_EQ(big->frame(), (Rect{0, 60, 300, 0}));
    EXPECT_EQ(overlay->frame(), (Rect{0, 60, 300, 20}));
    EXPECT_FALSE(small->isHidden());
    EXPECT_EQ(small->frame(), (Rect{0, 60, 300, 30}));
    // Only rows that found room count: 60 + 30 = 90, without the hidden row and the overlay.
    EXPECT_EQ(tight->contentSizeThatFits(Size{300, 100}), (Size{300, 90}));
    EXPECT_EQ(tight->contentSizeThatFits(Size{0, 100}), (Size{0, 0}));
}

// The columns are as many slots of 100 as fit the width, and the rest is shared among the gaps
// between them: 340 holds three, with (340 - 300) / 2 = 20 per gap, and 250 holds two with one gap
// of 50. Rows are 40 + 5 = 45 apart. A single column has no gap, so its x stays 0.
TEST(KSContainerViews, SlotsShareTheWidthLeftOver) {
    struct Case {
        double width;
        std::vector<Rect> frames;
    } cases[] = {
        // One column: at x 0.
        {150, {{0, 0, 100, 40}, {0, 45, 100, 40}, {0, 90, 100, 40}}},
        // Three columns of 100 in 340: gaps of 20.
        {340, {{0, 0, 100, 40}, {120, 0, 100, 40}, {240, 0, 100, 40}}},
        // Two columns, the third slot in the next row.
        {250, {{0, 0, 100, 40}, {150, 0, 100, 40}, {0, 45, 100, 40}}},
    };
    for (const auto& c : cases) {
        auto container = std::make_shared<KSSlotContainerView>(Rect{0, 0, c.width, 200});
        for (int i = 0; i < 3; ++i)
            container->addSubview(std::make_shared<platform::View>());
        container->layoutIfNeeded(); // no slot size: nothing placed
        EXPECT_EQ(container->subviews()[0]->frame(), (Rect{0, 0, 0, 0}));
        EXPECT_EQ(container->contentSizeThatFits(Size{c.width, 200}), (Size{0, 0}));
        container->setSlotSize(Size{100, 40});
        container->setSlotMarginY(5);
        container->layoutIfNeeded();
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(container->subviews()[i]->frame(), c.frames[i]) << c.width << " " << i;
    }
    // No vertical margin is set here, so five slots in two columns make three rows of 40, or 120.
    auto container = std::make_shared<KSSlotContainerView>(Rect{0, 0, 250, 200});
    container->setSlotSize(Size{100, 40});
    for (int i = 0; i < 5; ++i)
        container->addSubview(std::make_shared<platform::View>());
    EXPECT_EQ(container->contentSizeThatFits(Size{250, 500}), (Size{250, 120}));
}

// The side margins leave 200 - 20 = 180 for tags. Two need 60 + 5 + 60 = 125 and a third would
// need 190, so it wraps to y 8 + 24 + 5 = 37, and the height is 8 + 24 + 5 + 24 + 8 = 69. At 210
// the room is exactly 190, and one row needs 8 + 24 + 8 = 40.
TEST(KSContainerViews, LayoutRowFlowsTags) {
    auto row = std::make_shared<KSLayoutRowView>(Rect{0, 0, 200, 10});
    row->setEdgeMargin(EdgeInsets{8, 10, 8, 10});
    row->setGapSpacing(Size{5, 5});
    std::vector<std::shared_ptr<platform::View>> tags;
    for (int i = 0; i < 3; ++i) {
        tags.push_back(std::make_shared<platform::View>(Rect{0, 0, 60, 24}));
        row->addSubview(tags.back());
    }
    EXPECT_TRUE(row->needsLayout());
    EXPECT_EQ(row->bestHeightThatFitsWidth(200), 69);
    EXPECT_EQ(tags[0]->frame(), (Rect{0, 0, 60, 24})); // measuring places nothing
    row->layoutIfNeeded();
    EXPECT_EQ(tags[0]->frame(), (Rect{10, 8, 60, 24}));
    EXPECT_EQ(tags[1]->frame(), (Rect{75, 8, 60, 24}));
    EXPECT_EQ(tags[2]->frame(), (Rect{10, 37, 60, 24}));
    // Wide enough for three: one row.
    EXPECT_EQ(row->bestHeightThatFitsWidth(210), 40);
    EXPECT_EQ(KSLayoutRowView().bestHeightThatFitsWidth(100), 0);
}

// The panel is 132 points high, three rows of 44, so two rules lie inside it.
TEST(KSContainerViews, RoundRectRowViewIsRuledEveryRow) {
    auto window = platform::Window::makeWindow(Size{200, 300}, 2);
    window->setBackgroundColor(platform::Color{1, 1, 1, 1});
    platform::TestDriver driver(window);
    auto panel = std::make_shared<KSRoundRectRowView>(Rect{20, 20, 160, 132});
    window->addSubview(panel);
    driver.settle();
    auto bitmap = driver.render();
    // Down the middle column, in pixels: only the rows at 44 and 88 points
    // below the top are ruled (border grey 214), the rest is fill (247).
    uint32_t x = 2 * 100;
    std::vector<double> ruled;
    // The scan leaves out 4 pixels at the top and bottom to stay clear of the border. Halving y
    // and taking off the panel's 20 gives points below its top, and 240 separates the grey of a
    // rule, 214, from the fill, 247.
    for (uint32_t y = 2 * 20 + 4; y < 2 * (20 + 132) - 4; ++y) {
        uint8_t v = platform::pixelAt(*bitmap, x, y).r;
        if (v < 240)
            ruled.push_back(y / 2.0 - 20);
        else
            EXPECT_NEAR(v, 247, 1) << y;
    }
    // Two dark pixel rows in all also means that each rule is one pixel thick.
    ASSERT_EQ(ruled.size(), 2u);
    EXPECT_NEAR(ruled[0], 44, 0.5);
    EXPECT_NEAR(ruled[1], 88, 0.5);
    EXPECT_EQ(panel->borderWidth(), 0.5);
    // Without lines: no border, no rules.
    panel->setHideLines(true);
    driver.settle();
    bitmap = driver.render();
    EXPECT_NEAR(platform::pixelAt(*bitmap, x, 2 * (20 + 44)).r, 247, 1);
    panel->removeFromSuperview();
}
