/*
 * Checks two views of the overlay's info list: a grid of property cells and a photo. A test makes
 * its view through TRInfoView::viewWithID, fills it, then asks for a height at a row width, or
 * lays it out and reads the frames of its parts. Frames mean something only after layout, so
 * setFrame and layoutIfNeeded, or the fixture's show, come before they are read. A recording
 * delegate counts what the photo reports, and the drawing test looks up single pixels of the
 * rendered row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/overlay/OverlayInfoTestSupport.h"
#include "app/overlay/TRPhotoInfoView.h"
#include "app/overlay/TRPropertyInfoView.h"

using overlay_info_test::OverlayInfoTest;
using overlay_info_test::overlaySolidImage;
using platform::Rect;
using platform::Size;

namespace {

// Handed to the photo view as its delegate. The counts start at 0 and nothing resets them, so a
// test that sends several changes to one view compares running totals.
class RecordingPhotoOwner : public TRPhotoInfoViewDelgate {
public:
    void infoViewDidChangeHeight(TRInfoView&) override { ++heightChanges; }
    void infoViewDidTapPhoto(TRPhotoInfoView&) override { ++photoTaps; }
    int heightChanges = 0;
    int photoTaps = 0;
};

// Adds nothing to the shared fixture; its own name puts these tests in a suite of their own.
class PropertyPhotoInfoViewTest : public OverlayInfoTest {};

// Cell IDs with names of different lengths: latitude, altitude, area,
// perimeter and the key point count.
const std::vector<uint64_t> kPropertyTestCellIDs = {2, 4, 14, 15, 13};

// Fills the grid in the order of kPropertyTestCellIDs, so cell k has the k-th ID and the text
// "value k". The cell count must not exceed the five IDs listed there. There is no delegate, as
// the grid tests look at no reports.
std::shared_ptr<TRPropertyInfoView> propertyGrid(int64_t columns, size_t cellCount) {
    auto grid = TRInfoView::viewWithID<TRPropertyInfoView>(4, nullptr);
    // Passed on as it is, 0 included, so a case can see what the grid makes of a missing column
    // count.
    grid->setColumnCount(columns);
    for (size_t i = 0; i < cellCount; ++i)
        grid->insertPropertyCellOfIDValue(kPropertyTestCellIDs[i], "value " + std::to_string(i));
    return grid;
}

} // namespace

// The grid: rows of the first cell's height, cells of a share of the width
// capped at 320 / columns, 4 points apart, filled row by row.
TEST_F(PropertyPhotoInfoViewTest, CellsFillTheGridRowByRow) {
    // The first four fields are what the grid is given; cellWidth and rows are what it must make
    // of them.
    struct GridCase {
        const char* name;
        int64_t columns;
        size_t cells;
        double width;
        double cellWidth;
        int64_t rows;
    };
    // Two columns share the width less one gap: (300 - 4) / 2 = 148, and (359 - 4) / 2 = 177.5 is
    // cut to 320 / 2 = 160. A single column is not held to 320: at 700 points its cell is 700
    // wide. Rows are cells over columns rounded up, so five cells in two columns need three.
    const std::vector<GridCase> cases = {
        {"five cells in two columns", 2, 5, 359, 160, 3},
        {"700 points in two columns", 2, 4, 700, 160, 2},
        {"700 points in one column", 1, 3, 700, 700, 3},
        {"300 points in two columns", 2, 2, 300, 148, 1},
        {"no column count means two", 0, 3, 300, 148, 2},
        {"301 points in two columns: 148.5 rounds up", 2, 2, 301, 149, 1},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = propertyGrid(c.columns, c.cells);
        // Read back from the grid instead of taken from the case: where the case says 0 the grid
        // answers 2, and the remainder and division by n below would fail with 0.
        const int64_t n = grid->columnCount();
        auto cells = grid->cells();
        // One cell sets the height of all rows, so each case needs at least one cell for front()
        // to be valid.
        const double rowHeight = cells.front()->minHeight();
        EXPECT_EQ(grid->heightThatFitsRowWidth(c.width), rowHeight * double(c.rows));
        // Without a width there is no room for cells, so the height is 0 although cells exist.
        EXPECT_EQ(grid->heightThatFitsRowWidth(0), 0);
        grid->setFrame(Rect{0, 0, c.width, rowHeight * double(c.rows)});
        grid->layoutIfNeeded();
        for (size_t k = 0; k < cells.size(); ++k) {
            const Rect frame = cells[k]->frame();
            // With two columns of 160, cell 3 is in column 3 % 2 = 1 and row 3 / 2 = 1: its x is 1
            // * (160 + 4) = 164 and its y is one row height. The gap stands only between columns;
            // rows follow each other directly.
            EXPECT_EQ(frame.x, double(int64_t(k) % n) * (c.cellWidth + 4)) << k;
            EXPECT_EQ(frame.y, double(int64_t(k) / n) * rowHeight) << k;
            EXPECT_EQ(frame.width, c.cellWidth) << k;
            EXPECT_EQ(frame.height, rowHeight) << k;
        }
    }
    // A grid without cells has height 0 even at a usable width.
    EXPECT_EQ(TRInfoView::viewWithID<TRPropertyInfoView>(4, nullptr)->heightThatFitsRowWidth(300),
              0);
}

// The values of the normal kind start at one x in each column: after the
// longest name of the column.
TEST_F(PropertyPhotoInfoViewTest, ValuesOfAColumnStartAtOneX) {
    auto grid = propertyGrid(2, 5);
    show(grid, 359);
    auto cells = grid->cells();
    for (size_t column = 0; column < 2; ++column) {
        double widest = 0;
        // Steps of 2 stay within one column of the two-column grid: cells 0, 2 and 4 for the
        // first, 1 and 3 for the second.
        for (size_t k = column; k < cells.size(); k += 2)
            widest = std::max(widest, cells[k]->minOriginOXForValueLabel());
        for (size_t k = column; k < cells.size(); k += 2) {
            EXPECT_EQ(cells[k]->originXForValueLabel(), widest) << k;
            // The shared origin is a number the cell holds; the label's frame shows that layout
            // put it to use. Comparing with the column's first cell avoids assuming what else the
            // cell adds to that origin.
            EXPECT_EQ(cells[k]->valueLabel()->frame().x, cells[column]->valueLabel()->frame().x)
                << k;
        }
    }
    // Names differ, so the first column's values had to move for some.
    EXPECT_NE(cells[0]->minOriginOXForValueLabel(), cells[2]->minOriginOXForValueLabel());
    renderAndKeep("overlay-property-grid.png");
    // The large kind puts every value at 0, under its name.
    auto large = TRInfoView::viewWithID<TRPropertyInfoView>(4, nullptr);
    // Set while the grid is still empty, so both cells below are made in the large style.
    large->setUseLargeStyle(true);
    // The grid holds no cell of ID 8 yet, so amending it inserts one even though the insert is not
    // forced.
    large->amendPropertyCellOfIDValueUnitForceInsert(8, "12", "km/h", false);
    large->amendPropertyCellOfIDValueUnitForceInsert(17, "3.4", "km", false);
    large->setFrame(Rect{0, 0, 300, large->heightThatFitsRowWidth(300)});
    large->layoutIfNeeded();
    for (const auto& cell : large->cells()) {
        EXPECT_EQ(cell->originXForValueLabel(), 0);
        // An assertion that ends the test on failure, since the unit check after the loop uses the
        // result of the same cast without looking for null.
        ASSERT_TRUE(std::dynamic_pointer_cast<TRLargePropertyInfoCell>(cell));
    }
    EXPECT_EQ(std::dynamic_pointer_cast<TRLargePropertyInfoCell>(large->cells()[1])->unit(), "km");
}

// The sweep keeps the cells updated or inserted after marking, in place,
// and removes the rest; forcing an insert adds a second cell of an ID.
TEST_F(PropertyPhotoInfoViewTest, TheSweepKeepsWhatWasTouched) {
    auto grid = propertyGrid(2, 4); // IDs 2, 4, 14, 15
    // From here each of the four cells is due for removal until an update or an amendment touches
    // it.
    grid->markAllCellsAsRemovable();
    EXPECT_TRUE(grid->updatePropertyCellOfIDValue(14, "2 ha"));
    // An update alone never inserts: for an ID the grid lacks it answers false, and 16 is missing
    // from the IDs collected below.
    EXPECT_FALSE(grid->updatePropertyCellOfIDValue(16, "5 m"));
    // Amending does either job. ID 2 exists, so its cell gets the new value and keeps its place;
    // 13 does not, so the next line adds a cell at the end.
    grid->amendPropertyCellOfIDValueForceInsert(2, "46.55", false);
    grid->amendPropertyCellOfIDValueForceInsert(13, "7", false);
    grid->insertCustomPropertyCellForNameValue("Owner", "Commune");
    grid->removeAllRemovableCells();
    std::vector<uint64_t> ids;
    for (const auto& cell : grid->cells())
        ids.push_back(cell->cellID());
    // Cells 4 and 15 were not touched and are gone. 2 and 14 keep their order, and the two new
    // cells follow in the order they were inserted.
    EXPECT_EQ(ids, (std::vector<uint64_t>{2, 14, 13, TRPropertyInfoCell::kCustomPropertyCellID}));
    EXPECT_EQ(grid->existCellForID(14)->value(), "2 ha");
    EXPECT_EQ(grid->existCellForID(TRPropertyInfoCell::kCustomPropertyCellID)->name(), "Owner");
    EXPECT_EQ(grid->existCellForID(2)->name(), "Detail_Title_Latitude");

    // Forced, so the grid gets a second cell of ID 14 beside the one it has, and the four cells
    // become five.
    grid->amendPropertyCellOfIDValueForceInsert(14, "3 ha", true);
    EXPECT_EQ(grid->cells().size(), 5u);
    EXPECT_EQ(grid->existCellForID(14)->value(), "2 ha") << "the first of the ID";
    // Takes away one cell per call, the first of the ID; the lookup after it then finds the forced
    // one with "3 ha".
    EXPECT_TRUE(grid->removePropertyCellOfID(14));
    EXPECT_EQ(grid->existCellForID(14)->value(), "3 ha");
    grid->removeAllCells();
    EXPECT_TRUE(grid->cells().empty());
    EXPECT_EQ(grid->heightThatFitsRowWidth(300), 0);
}

// The photo fits the row's width and two thirds of it, centred with the
// left edge rounded up; a small photo keeps its size.
TEST_F(PropertyPhotoInfoViewTest, ThePhotoFitsTheRowAndTwoThirdsOfIt) {
    struct PhotoCase {
        const char* name;
        uint32_t width, height;
        double rowWidth;
        Size shown;
        double x;
    };
    // The smaller of the two scales wins. For 400 x 300 in a row of 300 the limits are 300 wide
    // and 200 high: 300 / 400 = 0.75 against 200 / 300 = 0.667, so it is shown 266.67 x 200. Its
    // left edge is (300 - 266.67) / 2 = 16.67, rounded up to 17. 120 x 60 is within both limits
    // and is not enlarged.
    const std::vector<PhotoCase> cases = {
        {"400 x 300 in 300", 400, 300, 300, {800.0 / 3, 200}, 17},
        {"120 x 60 in 300", 120, 60, 300, {120, 60}, 90},
        {"300 x 300 in 300", 300, 300, 300, {200, 200}, 50},
        {"900 x 100 in 300", 900, 100, 300, {300, 100.0 / 3}, 0},
    };
    for (const PhotoCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = TRInfoView::viewWithID<TRPhotoInfoView>(7, nullptr);
        photo->setImage(overlaySolidImage(c.width, c.height));
        Size shown = photo->aspectedImageSizeOfWidth(c.rowWidth);
        // Thirds have no exact binary form, so sizes are compared with a tolerance; the left edge
        // is a whole number after rounding and is compared exactly.
        EXPECT_NEAR(shown.width, c.shown.width, 1e-9);
        EXPECT_NEAR(shown.height, c.shown.height, 1e-9);
        EXPECT_NEAR(photo->heightThatFitsRowWidth(c.rowWidth), c.shown.height, 1e-9);
        photo->setFrame(Rect{0, 0, c.rowWidth, shown.height});
        photo->layoutIfNeeded();
        EXPECT_EQ(photo->imageView()->frame().x, c.x);
        // The image is still set here, so it is the missing width alone that brings the height to
        // 0.
        EXPECT_EQ(photo->heightThatFitsRowWidth(0), 0);
    }
    auto empty = TRInfoView::viewWithID<TRPhotoInfoView>(7, nullptr);
    EXPECT_EQ(empty->heightThatFitsRowWidth(300), 0);
    EXPECT_EQ(empty->aspectedImageSizeOfWidth(300), Size{});
}

// Height changes: a new image object is one, the same object again is not,
// clearing is; the camera values are never shown.
TEST_F(PropertyPhotoInfoViewTest, OnlyANewImageObjectReportsAChange) {
    auto owner = std::make_shared<RecordingPhotoOwner>();
    auto photo = TRInfoView::viewWithID<TRPhotoInfoView>(7, owner);
    auto first = overlaySolidImage(400, 300);
    platform::Dictionary exif{{"ISO", platform::Value(int64_t(200))}};
    struct StepCase {
        const char* name;
        std::shared_ptr<KSImage> image;
        bool detect;
        int reports;
    };
    // All steps run on one view, each from the state the one before left, and reports is the total
    // so far. An equal picture in another object counts, so it is the object that is compared, not
    // its pixels. The last step brings a photo back after clearing, which would count, but
    // detection is off and the total stays 3.
    const std::vector<StepCase> steps = {
        {"nothing to nothing", nullptr, true, 0},
        {"a first image", first, true, 1},
        {"the same object again", first, true, 1},
        {"an equal picture, another object", overlaySolidImage(400, 300), true, 2},
        {"cleared", nullptr, true, 3},
        {"set without detection", first, false, 3},
    };
    for (const StepCase& s : steps) {
        SCOPED_TRACE(s.name);
        photo->setImageWithExifMetadataDetectHeightChange(s.image, exif, s.detect);
        EXPECT_EQ(owner->heightChanges, s.reports);
        // The same camera values go in at each step, yet their view asks for no height, with a
        // photo or without.
        EXPECT_EQ(photo->extraExifPropertyView()->heightThatFitsRowWidth(300), 0);
        for (const auto& corner : photo->photoCorners())
            EXPECT_EQ(corner->isHidden(), !s.image);
    }
}

// The drawn photo: its corners rounded by the corner pieces in the row's
// white, its middle the photo's colour; a finished tap goes to the owner.
TEST_F(PropertyPhotoInfoViewTest, CornersRoundThePhotoAndATapOpensIt) {
    auto owner = std::make_shared<RecordingPhotoOwner>();
    auto photo = TRInfoView::viewWithID<TRPhotoInfoView>(7, owner);
    // The colour is far from white in red and green, so the pixels below tell photo from ground by
    // wide margins.
    photo->setImageWithExifMetadataDetectHeightChange(overlaySolidImage(400, 300, 20, 120, 60), {},
                                                      false);
    show(photo, 300);
    auto bitmap = renderAndKeep("overlay-photo.png");
    const Rect frame = photo->imageView()->frame();
    // Turns a point of the row into a pixel of the rendering: the row stands 8 points in from the
    // left and top, and a point is 2 pixels wide. Point 17.3 of the row becomes 2 * 25.3 = 50.6,
    // pixel 50.
    auto at = [&](double x, double y) {
        return platform::pixelAt(*bitmap, uint32_t(std::floor(2 * (8 + x))),
                                 uint32_t(std::floor(2 * (8 + y))));
    };
    // Less than a pixel, which is half a point, so the samples lie just inside the photo's frame,
    // where a square corner would show the photo's colour.
    const double inset = 0.3;
    const platform::Point corners[4] = {{frame.x + inset, frame.y + inset},
                                        {frame.maxX() - inset, frame.y + inset},
                                        {frame.maxX() - inset, frame.maxY() - inset},
                                        {frame.x + inset, frame.maxY() - inset}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto image = photo->photoCorners()[i]->image();
        // Without its image a corner piece would draw nothing; the message counts from 1 while the
        // index counts from 0.
        ASSERT_TRUE(image) << "photo_round_corner" << i + 1;
        platform::PixelRGBA p = at(corners[i].x, corners[i].y);
        EXPECT_GT(p.g, 240);
        EXPECT_GT(p.r, 240) << "white ground over the corner";
    }
    platform::PixelRGBA middle = at(frame.x + frame.width / 2, frame.y + frame.height / 2);
    // The photo was made with red 20 and green 120; the limits 40 and 100 leave room for small
    // differences in drawing.
    EXPECT_LT(middle.r, 40);
    EXPECT_GT(middle.g, 100);

    // The driver takes points of the window, so the 8 points of margin are added but nothing is
    // doubled as it is for pixels.
    driver->tap(platform::Point{8 + frame.x + frame.width / 2, 8 + frame.y + frame.height / 2});
    EXPECT_EQ(owner->photoTaps, 1);
    // A finger that moves away is no tap.
    driver->drag(platform::Point{8 + frame.x + 20, 8 + frame.y + 20},
                 platform::Point{8 + frame.x + 120, 8 + frame.y + 20});
    // The drag runs from 20 to 120 points into a photo about 266 wide, so it begins and ends on
    // the photo; it is the movement, not leaving the photo, that keeps the count at 1.
    EXPECT_EQ(owner->photoTaps, 1);
}
