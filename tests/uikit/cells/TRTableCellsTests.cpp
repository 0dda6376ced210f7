/*
 * Examines how table cells measure their content, pick backgrounds and label styles, place
 * accessories and row images, count reuse and pass on edit menu actions. Many tests walk a table
 * of cases and name the current one in a trace, so a failure shows which row broke. Expected
 * colours and fonts come from the current scheme and many expected images are looked up by name,
 * so these checks test which resource is chosen and not its value. Cells that are tapped or whose
 * row images are placed are first shown in the window, while others are built and read directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "ui/ImageView.h"
#include "ui/MenuController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/menu/KSMenuController.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::Rect;
using platform::Size;
using platform::TableViewCellStyle;

namespace {

// Gives each test its own window and driver. The driver is made from the window and is dropped
// first, while the window member is still alive.
class CellsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(Size{320, 480}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        driver->settle();
    }
    void TearDown() override { driver.reset(); }

    // Shows the cell in the window at the given size and lays it out.
    void show(const std::shared_ptr<platform::View>& cell, Size size) {
        cell->setFrame(Rect{0, 0, size.width, size.height});
        window->addSubview(cell);
        cell->layoutIfNeeded();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

// A content view that answers a fixed best height and records the widths
// it was asked about.
class MeasuredContent : public platform::View, public KSTableViewCellContentView {
public:
    explicit MeasuredContent(double best) : best_(best) {}
    double bestHeightThatFitsWidth(double width) override {
        widths.push_back(width);
        return best_;
    }
    void setEditingAnimated(bool editing, bool animated) override {
        (void)animated;
        editingCalls.push_back(editing);
    }
    std::vector<double> widths;
    // The states in the order they were told, so a test can see both a missing call and a repeated
    // one.
    std::vector<bool> editingCalls;

private:
    double best_;
};

// Fills w * h pixels of four bytes with the same value; 30 x 20 takes 2400 bytes. Widening w first
// makes the multiplication run in size_t and not in 32 bits.
std::shared_ptr<KSImage> solidImage(uint32_t w, uint32_t h) {
    return std::make_shared<KSImage>(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 200), 1.0);
}

} // namespace

// The content is asked for its height at the width that is left. Of a 320 row, 40 is taken without
// an image and 86 with the 30 wide one, and an accessory takes its own width on top: 320 - 86 - 36
// = 198. The row is then as high as the tallest part, so content 10, image 20 and accessory 50
// give 50.
TEST_F(CellsTest, ContentIsMeasuredForTheWidthLeftBesideImageAndAccessory) {
    struct Case {
        const char* name;
        bool image;     // a 30 x 20 row image
        Size accessory; // zero: none
        double best;
        double measuredWidth; // for a row of 320
        double height;
    } cases[] = {
        {"image, tall content", true, {0, 0}, 100, 320 - 86, 100},
        {"image, short content", true, {0, 0}, 10, 320 - 86, 20},
        {"no image", false, {0, 0}, 10, 320 - 40, 10},
        {"image and accessory", true, {36, 50}, 10, 320 - 86 - 36, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = TRTableViewCell::cell();
        if (c.image)
            cell->imageView()->setImage(solidImage(30, 20));
        if (c.accessory.width > 0)
            cell->setAccessoryView(std::make_shared<platform::View>(
                Rect{0, 0, c.accessory.width, c.accessory.height}));
        auto content = std::make_shared<MeasuredContent>(c.best);
        cell->setSubContentView(content);
        Size fit = cell->sizeThatFits(Size{320, 44});
        // One fitting call must ask the content exactly once; stopping here also protects the
        // index below.
        ASSERT_EQ(content->widths.size(), 1u);
        EXPECT_DOUBLE_EQ(content->widths[0], c.measuredWidth);
        EXPECT_DOUBLE_EQ(fit.height, c.height);
    }
    auto plain = TRTableViewCell::cell();
    EXPECT_EQ(plain->sizeThatFits(Size{320, 57}).height, 57) << "no content keeps the height";
    // A zero width gives no height even though 57 was offered, and a negative height gives no
    // width.
    EXPECT_EQ(plain->sizeThatFits(Size{0, 57}).height, 0);
    EXPECT_EQ(plain->sizeThatFits(Size{320, -1}).width, 0);
}

// The cell is already editing when the first view arrives, so the view has to be told at once and
// not at the next change. A replaced view leaves the cell's view tree, and setting null removes
// the current one without a successor.
TEST_F(CellsTest, SubContentViewReplacesTheOldOneAndFollowsEditing) {
    auto cell = TRTableViewCell::cell();
    show(cell, Size{320, 44});
    cell->setEditing(true);
    auto first = std::make_shared<MeasuredContent>(44);
    cell->setSubContentView(first);
    EXPECT_EQ(first->superview(), cell->contentView());
    EXPECT_EQ(first->editingCalls, std::vector<bool>{true}) << "told the cell's state on arrival";
    cell->setEditingAnimated(false, true);
    EXPECT_EQ(first->editingCalls, (std::vector<bool>{true, false}));
    auto second = std::make_shared<MeasuredContent>(44);
    cell->setSubContentView(second);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(cell->subContentView(), second);
    cell->setSubContentView(nullptr);
    EXPECT_EQ(second->superview(), nullptr);
}

// A style other than 0 installs its background, and asking for the same style again keeps the very
// same view object. Style 0 is stored as the number but leaves the views alone.
TEST_F(CellsTest, BackgroundStylesBuildOnceAndStyleZeroChangesNothing) {
    auto cell = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, 0, "");
    EXPECT_EQ(cell->backgroundView(), nullptr) << "style 0 at creation keeps the platform's";
    cell->setBackgroundStyle(3);
    auto background = cell->backgroundView();
    ASSERT_NE(background, nullptr);
    auto image = std::dynamic_pointer_cast<platform::ImageView>(background);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->image(), nullptr);
    // Pixels are compared and not pointers, so the check does not depend on whether the cell shows
    // the looked-up image itself or a copy.
    EXPECT_EQ(image->image()->rgba(), KSImageNamed("cell_bg_input")->rgba());
    cell->setBackgroundStyle(3);
    EXPECT_EQ(cell->backgroundView(), background) << "the same style builds nothing new";
    cell->setBackgroundStyle(0);
    EXPECT_EQ(cell->backgroundView(), background) << "style 0 leaves the input background";
    // After this the stored style no longer tells which background is showing: it reads 0 while
    // the view from style 3 is still in place.
    EXPECT_EQ(cell->backgroundStyle(), 0);

    struct Case {
        int32_t style;
        const char* image; // nullptr: no image background
        bool multi;
    } cases[] = {
        {1, "cell_bg_default", false},        {2, "cell_bg_default", true},
        {4, "cell_bg_single", false},         {5, "cell_bg_white_box", false},
        {7, "cell_bg_default_noline", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A new cell per style keeps one case's views from passing for the next one's. Of the
        // styles listed, style 2 alone adds a background for multiple selection.
        auto styled = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, c.style, "");
        auto bg = std::dynamic_pointer_cast<platform::ImageView>(styled->backgroundView());
        ASSERT_NE(bg, nullptr);
        EXPECT_EQ(bg->image()->rgba(), KSImageNamed(c.image)->rgba());
        auto selected =
            std::dynamic_pointer_cast<platform::ImageView>(styled->selectedBackgroundView());
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->image()->rgba(), KSImageNamed("cell_bg_selected")->rgba());
        EXPECT_EQ(styled->multipleSelectionBackgroundView() != nullptr, c.multi);
    }
    const TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    // The remaining styles work with colours. Style 6 has a clear background view and no selection
    // look, while 8 and 9 colour the cell itself.
    auto clear = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, 6, "");
    EXPECT_EQ(clear->selectionStyle(), platform::TableViewCellSelectionStyle::None);
    EXPECT_EQ(clear->backgroundView()->backgroundColor(), platform::Color::clearColor());
    auto menu = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, 8, "");
    EXPECT_EQ(menu->backgroundColor(), scheme.menuCellBGColor());
    EXPECT_EQ(menu->selectedBackgroundView()->backgroundColor(), scheme.menuCellSelectedBGColor());
    auto seperator = std::make_shared<TRTableViewCell>(TableViewCellStyle::Default, 9, "");
    EXPECT_EQ(seperator->backgroundColor(), scheme.menuCellSectionSeperatorColor());
}

// Background 8 takes its colours from the menu set and the other backgrounds here use the ordinary
// cell set. Within a set the cell style decides the rest: the Value styles align the detail text
// right and Subtitle aligns it left. Title alignment and highlight colour are the same throughout.
TEST_F(CellsTest, LabelStylingFollowsBackgroundAndCellStyle) {
    const TRUIResourceManager& s = TRUIResourceManager::currentScheme();
    struct Case {
        TableViewCellStyle style;
        int32_t background;
        platform::Color titleColor;
        platform::Font titleFont;
        platform::Color detailColor;
        platform::Font detailFont;
        platform::TextAlignment detailAlignment;
    } cases[] = {
        {TableViewCellStyle::Subtitle, 8, s.menuCellTitleColor(), s.bigTextFont(),
         s.menuCellSubtitleColor(), s.menuCellSubtitleFont(), platform::TextAlignment::Left},
        {TableViewCellStyle::Value1, 8, s.menuCellTitleColor(), s.bigTextFont(),
         s.menuCellSubtitleColor(), s.menuCellTitleFont(), platform::TextAlignment::Right},
        {TableViewCellStyle::Value1, 1, s.cellValueTitleColor(), s.cellTitleFont(),
         s.cellValueColor(), s.cellDetailValueFont(), platform::TextAlignment::Right},
        {TableViewCellStyle::Value2, 3, s.cellValueTitleColor(), s.cellTitleFont(),
         s.cellValueColor(), s.cellDetailValueFont(), platform::TextAlignment::Right},
        {TableViewCellStyle::Subtitle, 1, s.cellDefaultTitleColor(), s.cellTitleFont(),
         s.cellSubtitleColor(), s.cellDetailTitleFont(), platform::TextAlignment::Left},
    };
    for (const Case& c : cases) {
        // Packs both inputs into one number: a trace of 308 would mean cell style 3 with
        // background 8.
        SCOPED_TRACE(int(c.style) * 100 + c.background);
        auto cell = std::make_shared<TRTableViewCell>(c.style, c.background, "");
        EXPECT_EQ(cell->textLabel()->textColor(), c.titleColor);
        EXPECT_EQ(cell->textLabel()->font(), c.titleFont);
        EXPECT_EQ(cell->textLabel()->textAlignment(), platform::TextAlignment::Left);
        EXPECT_EQ(cell->textLabel()->highlightedTextColor(), platform::Color::whiteColor());
        ASSERT_NE(cell->detailTextLabel(), nullptr);
        EXPECT_EQ(cell->detailTextLabel()->textColor(), c.detailColor);
        EXPECT_EQ(cell->detailTextLabel()->font(), c.detailFont);
        EXPECT_EQ(cell->detailTextLabel()->textAlignment(), c.detailAlignment);
    }
    // The factory gives background style 1, so such a cell starts with the ordinary title colour.
    auto plain = TRTableViewCell::cell();
    EXPECT_EQ(plain->textLabel()->textColor(), s.cellDefaultTitleColor());
    EXPECT_EQ(plain->initializedStyle(), 0);
    EXPECT_EQ(plain->backgroundStyle(), 1);
}

// Kind 4 is a spacer of no width that is 36 high, and kind 3 is 36 square. Kinds 0 and 99 leave
// the present accessory in place, so clearing it takes kind 1.
TEST_F(CellsTest, AccessoryKindsOfSimpleCells) {
    auto cell = std::make_shared<TRSimpleCell>();
    cell->setAccessoryViewOfType(4);
    auto spacer = cell->accessoryView();
    ASSERT_NE(spacer, nullptr);
    EXPECT_EQ(spacer->frame(), (Rect{0, 0, 0, 36}));
    EXPECT_EQ(spacer->backgroundColor(), platform::Color::clearColor());
    cell->setAccessoryViewOfType(0);
    EXPECT_EQ(cell->accessoryView(), spacer) << "kind 0 changes nothing";
    cell->setAccessoryViewOfType(99);
    EXPECT_EQ(cell->accessoryView(), spacer);
    cell->setAccessoryViewOfType(3);
    EXPECT_EQ(cell->accessoryView()->frame(), (Rect{0, 0, 36, 36}));
    cell->setAccessoryViewOfType(1);
    EXPECT_EQ(cell->accessoryView(), nullptr);

    struct Case {
        int32_t kind;
        const char* image;
    } images[] = {{2, "accessary_indicator"}, {5, "accessary_edit"}, {6, "accessary_checkmark"}};
    for (const Case& c : images) {
        SCOPED_TRACE(c.kind);
        cell->setEditingAccessoryViewOfType(c.kind);
        auto view = std::dynamic_pointer_cast<platform::ImageView>(cell->editingAccessoryView());
        ASSERT_NE(view, nullptr);
        // These compare image pointers, so they rely on a name lookup returning the same object
        // each time. The highlighted image is the same name with _hl added, as in accessary_edit
        // and accessary_edit_hl.
        EXPECT_EQ(view->image(), KSImageNamed(c.image));
        EXPECT_EQ(view->highlightedImage(), KSImageNamed(std::string(c.image) + "_hl"));
        EXPECT_EQ(view->bounds(), (Rect{0, 0, 36, 36}));
    }
}

// Kind 7 puts a button in the accessory place. The cell is shown before the tap because the tap
// point is worked out from the button's position in the window, and the delegate must receive this
// very cell.
TEST_F(CellsTest, DetailButtonAccessoryReportsToTheDelegate) {
    struct Delegate : TRSimpleCellDelegate {
        void cellDidTapAccessory(TRSimpleCell& cell) override { tapped.push_back(&cell); }
        std::vector<TRSimpleCell*> tapped;
    };
    auto delegate = std::make_shared<Delegate>();
    auto cell = std::make_shared<TRSimpleCell>("row", delegate);
    cell->setAccessoryViewOfType(7);
    show(cell, Size{320, 44});
    auto button = cell->accessoryView();
    ASSERT_NE(std::dynamic_pointer_cast<platform::Button>(button), nullptr);
    Rect f = button->convertRectToView(button->bounds(), nullptr);
    driver->tap(platform::Point{f.x + f.width / 2, f.y + f.height / 2});
    EXPECT_EQ(delegate->tapped, std::vector<TRSimpleCell*>{cell.get()});
}

// An image that reaches a row edge is trimmed by 1 on that side. At x 0, a 44 x 44 image in a 44
// high row loses 1 at the left, top and bottom, giving {1, 1, 43, 42}. A 30 x 30 image is centred
// at y (44 - 30) / 2 = 7 and loses only the left column. The 1 x 2 image is left whole.
TEST_F(CellsTest, RowImagesKeepOffTheRowEdges) {
    struct Case {
        double indentation; // the platform puts the image at 15 + indentation
        Size image;
        double rowHeight;
        Rect expected;
    } cases[] = {
        {-15, {44, 44}, 44, {1, 1, 43, 42}},
        {-15, {1, 2}, 2, {0, 0, 1, 2}},     // too thin to move
        {0, {44, 44}, 44, {15, 1, 44, 42}}, // only the top edge touched
        {-15, {30, 30}, 44, {1, 7, 29, 30}},
    };
    for (const Case& c : cases) {
        auto cell = std::make_shared<TRSimpleCell>();
        // The platform's own margin is 15; one level of -15 brings it to 0.
        cell->setIndentationWidth(c.indentation);
        cell->setIndentationLevel(1);
        cell->imageView()->setImage(solidImage(uint32_t(c.image.width), uint32_t(c.image.height)));
        show(cell, Size{320, c.rowHeight});
        EXPECT_EQ(cell->imageView()->frame(), c.expected);
        // The window outlives the loop, so the cell is taken out before the next case adds its
        // own.
        cell->removeFromSuperview();
    }
}

TEST_F(CellsTest, SyncFlagGrowsOnEachReuse) {
    struct Source : platform::TableViewDataSource {
        int64_t tableViewNumberOfRowsInSection(platform::TableView&, int64_t) override { return 1; }
        std::shared_ptr<platform::TableViewCell>
        tableViewCellForRowAtIndexPath(platform::TableView& table, platform::IndexPath) override {
            auto cell = std::dynamic_pointer_cast<TRSimpleCell>(
                table.dequeueReusableCellWithIdentifier("simple"));
            // The queue is empty on the first request. The new cell must carry the same identifier
            // that is asked for above, or it would not be found on the next reload.
            if (!cell)
                cell = std::make_shared<TRSimpleCell>("simple");
            // The flag is read after dequeuing, so it already includes the current reuse. The
            // pointer is kept beside it to show that the cell is the same one.
            handed.push_back({cell.get(), cell->syncFlag()});
            return cell;
        }
        std::vector<std::pair<TRSimpleCell*, uint64_t>> handed;
    };
    auto source = std::make_shared<Source>();
    auto table = std::make_shared<platform::TableView>(Rect{0, 0, 320, 400},
                                                       platform::TableViewStyle::Plain);
    table->setDataSource(source);
    window->addSubview(table);
    for (int i = 0; i < 3; ++i) {
        table->reloadData();
        table->layoutIfNeeded();
    }
    // At least three requests are needed, but more are accepted. With one row and one cell, the
    // flag equals the request's index: 0 for the new cell, then 1, then 2.
    ASSERT_GE(source->handed.size(), 3u);
    EXPECT_EQ(source->handed[0].second, 0u);
    for (size_t i = 1; i < source->handed.size(); ++i) {
        EXPECT_EQ(source->handed[i].first, source->handed[0].first) << "the one cell is reused";
        EXPECT_EQ(source->handed[i].second, i);
    }
}

// The best height is the view's own 57, whatever width is asked about. Here the view is set before
// editing starts, so the state reaches it through the cell's change and not on arrival.
TEST_F(CellsTest, DefaultContentViewKeepsItsHeightAndEditingState) {
    auto content = std::make_shared<TRDefaultCellContentView>(Rect{0, 0, 100, 57});
    EXPECT_EQ(content->bestHeightThatFitsWidth(20), 57);
    auto cell = TRTableViewCell::cell();
    cell->setSubContentView(content);
    cell->setEditing(true);
    EXPECT_TRUE(content->isEditing());
    EXPECT_TRUE(content->autoresizesSubviews());
}

// Showing the menu with the cell as its view makes that cell the target, which lets it become
// first responder and answer the menu's actions. An action name ends in an item index, and
// performing it runs that item's function.
TEST_F(CellsTest, EditMenuActionsReachTheMenuControllerThroughTheCell) {
    auto cell = TRTableViewCell::cell();
    show(cell, Size{320, 44});
    EXPECT_FALSE(cell->canBecomeFirstResponder()) << "not the menu's target yet";
    std::vector<int> ran;
    auto items = std::make_shared<KSMutableOrderedDictionary<std::string, std::function<void()>>>();
    // Items are numbered in the order they are added, so Copy is index 0 and Rename is index 1.
    items->setObjectForKey([&] { ran.push_back(0); }, "Copy");
    items->setObjectForKey([&] { ran.push_back(1); }, "Rename");
    KSMenuController::showItemsAtTargetRectInViewAnimated(items, Rect{0, 0, 50, 44}, cell, false);
    driver->settle();
    EXPECT_TRUE(cell->canBecomeFirstResponder());
    // The indexes are tried as 1 and then 0, so the order in which the functions ran shows that
    // the number in the name is used. A foreign action and a negative index are both refused.
    struct Case {
        const char* action;
        bool handled;
    } cases[] = {{"KSMenuControllerHandleItemTapAtIndex1", true},
                 {"KSMenuControllerHandleItemTapAtIndex0", true},
                 {"copy:", false},
                 {"KSMenuControllerHandleItemTapAtIndex-1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // The query and the action must agree. Asking runs nothing, which is why the list below
        // holds one entry per handled action and not two.
        EXPECT_EQ(cell->canPerformActionWithSender(c.action, nullptr), c.handled);
        EXPECT_EQ(cell->performAction(c.action, nullptr), c.handled);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 0}));
    // The menu controller is shared and outlives this test, while the item functions hold a local
    // list by reference, so the menu is closed before the test ends.
    platform::MenuController::sharedMenuController().setMenuVisible(false);
    driver->settle();
    // A cell that was never the menu's target refuses even an action name that the first cell
    // handled.
    auto other = TRTableViewCell::cell();
    EXPECT_FALSE(other->canBecomeFirstResponder());
    EXPECT_FALSE(other->performAction("KSMenuControllerHandleItemTapAtIndex0", nullptr));
}
