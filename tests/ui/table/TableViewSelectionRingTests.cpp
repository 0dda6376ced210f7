#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using namespace platform;

namespace {

class RingRows : public TableViewDataSource, public TableViewDelegate {
public:
    std::vector<std::string> calls;
    int64_t tableViewNumberOfRowsInSection(TableView&, int64_t) override { return 3; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                  IndexPath ip) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "ring");
        cell->textLabel()->setText("Row " + std::to_string(ip.row));
        return cell;
    }
    void tableViewCommitEditingStyleForRowAtIndexPath(TableView&, TableViewCellEditingStyle,
                                                      IndexPath) override {
        calls.push_back("commit");
    }
};

// The red, green and blue bytes of the pixel at a point of a one-to-one
// picture.
std::vector<int> ringPixel(const Bitmap& picture, Point p) {
    std::vector<uint8_t> rgba(size_t(picture.width()) * picture.height() * 4);
    picture.copyToRGBA(rgba.data());
    size_t at = (size_t(p.y) * picture.width() + size_t(p.x)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2]};
}

} // namespace

// While editing with several rows to choose, each row shows a ring instead
// of the delete control: tapping it chooses the row (a blue disc with a
// tick) and tapping again lets it go; nothing is deleted.
TEST(TableViewSelectionRing, RingsChooseRowsWhileEditing) {
    auto window = Window::makeWindow(Size{390, 844}, 1);
    TestDriver driver(window);
    auto rows = std::make_shared<RingRows>();
    auto table = std::make_shared<TableView>(Rect{0, 0, 390, 844}, TableViewStyle::Plain);
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    table->setAllowsMultipleSelectionDuringEditing(true);
    table->setEditing(true);
    window->addSubview(table);
    driver.settle();

    auto cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_TRUE(cell && cell->editingControl());
    Button* ring = cell->editingControl();
    const Rect frame = ring->convertRectToView(ring->bounds(), nullptr);
    const Point centre{frame.x + frame.width / 2, frame.y + frame.height / 2};
    EXPECT_EQ(ring->titleForState(ControlStateNormal), "");
    EXPECT_EQ(ringPixel(*driver.render(), centre), (std::vector<int>{255, 255, 255}));

    driver.tap(centre);
    driver.advance(0.3);
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<IndexPath>{IndexPath{0, 1}}));
    EXPECT_EQ(ring->titleForState(ControlStateNormal), "\u2713");
    // Beside the tick, the disc is blue.
    auto blue = ringPixel(*driver.render(), Point{frame.x + 4, centre.y});
    EXPECT_LT(blue[0], 60);
    EXPECT_GT(blue[2], 200);
    EXPECT_FALSE(cell->isShowingDeleteConfirmation());

    driver.tap(centre);
    driver.advance(0.3);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_EQ(ring->titleForState(ControlStateNormal), "");
    EXPECT_TRUE(rows->calls.empty());

    // Editing without choosing several rows keeps the delete control.
    table->setEditing(false);
    table->setAllowsMultipleSelectionDuringEditing(false);
    table->setEditing(true);
    driver.settle();
    cell = table->cellForRowAtIndexPath(IndexPath{0, 1});
    ASSERT_TRUE(cell && cell->editingControl());
    EXPECT_EQ(cell->editingControl()->titleForState(ControlStateNormal), "\u2212");
    table->removeFromSuperview();
}
