/*
 * Checks the small name and value cells of the detail view: which default name belongs to a cell
 * ID, where the value column starts and how the large variant stacks its labels. The default name
 * depends on the screen width in the shared device description, so the tests set that width before
 * they create a cell. The value column follows the measured name until a container sets it, and a
 * changed name measures it again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/cells/TRPropertyInfoCell.h"
#include "platform/Bundle.h"
#include "platform/Device.h"

using platform::Rect;

namespace {

// The device description is shared by the whole process, so it is saved before each test and put
// back after it.
class PropertyInfoCellTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = platform::currentDevice(); }
    void TearDown() override { platform::setCurrentDevice(saved_); }
    // Changes the width in a copy of the current description and installs that copy, so the other
    // fields keep their values.
    static void setWindowWidth(double width) {
        auto device = platform::currentDevice();
        device.screenWidth = width;
        platform::setCurrentDevice(device);
    }

private:
    platform::DeviceDescription saved_;
};

} // namespace

TEST_F(PropertyInfoCellTest, DefaultNamesAndTheirColumn) {
    struct Case {
        uint64_t cellID;
        double windowWidth;
        std::optional<std::string> name;
    };
    // An ID has no name (nullopt), an empty name (52) or a localization key. The short keys end
    // between 359 and 360 points, as both sides of the limit for ID 2 show. IDs 1, 8, 27 and 51
    // use a plain key even at 320.
    const std::vector<Case> cases = {
        {0, 390, std::nullopt},
        {60, 390, std::nullopt},
        {53, 390, std::nullopt},
        {52, 390, std::string()},
        {1, 320, std::string("Detail_Title_Position")},
        {2, 320, std::string("Detail_Title_Latitude_Short")},
        {2, 359, std::string("Detail_Title_Latitude_Short")},
        {2, 360, std::string("Detail_Title_Latitude")},
        {3, 320, std::string("Detail_Title_Longitude_Short")},
        {4, 320, std::string("Detail_Title_Altitude_Short")},
        {7, 320, std::string("Detail_Title_Heading_Short")},
        {7, 414, std::string("Detail_Title_Heading")},
        {8, 320, std::string("Detail_Title_Speed")},
        {27, 320, std::string("Detail_Title_Duration")},
        {51, 320, std::string("Detail_Title_Download_Failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellID << " at " << c.windowWidth);
        setWindowWidth(c.windowWidth);
        // Named by the localized text of the key.
        std::optional<std::string> expected = c.name;
        // An empty name is no key, so it is compared as it stands and not looked up.
        if (expected && !expected->empty())
            expected =
                platform::Bundle::main()->localizedStringForKeyValueTable(*expected, std::nullopt);
        EXPECT_EQ(TRPropertyInfoCell::defaultNameForCellID(c.cellID), expected);
        auto cell = TRPropertyInfoCell::cellWithID(c.cellID);
        EXPECT_EQ(cell->cellID(), c.cellID);
        EXPECT_EQ(cell->value(), "");
        cell->setFrame(Rect{0, 0, 300, cell->minHeight()});
        cell->setValue("12.5");
        cell->layoutIfNeeded();
        // A missing name and an empty one are alike for the layout: neither takes up any column.
        bool named = expected && !expected->empty();
        EXPECT_EQ(cell->nameLabelWidth() > 0, named);
        // Without a name the value starts at x 0, else 4 after the name.
        EXPECT_EQ(cell->originXForValueLabel(), named ? cell->nameLabelWidth() + 4 : 0);
        // The value gets all the width that is left. A name 50 wide puts it at 54 and leaves 246
        // of the 300 points.
        EXPECT_EQ(cell->valueLabel()->frame().x, cell->originXForValueLabel());
        EXPECT_EQ(cell->valueLabel()->frame().width, 300 - cell->originXForValueLabel());
    }
}

TEST_F(PropertyInfoCellTest, RowLayoutAndSetters) {
    // ID 53 has no default name, as the table in the test above shows, so the name has to be
    // passed in.
    TRPropertyInfoCell cell(53, std::string("Owner"), std::string("Ann"));
    EXPECT_EQ(cell.minHeight(), 18);
    double nameWidth = cell.nameLabelWidth();
    EXPECT_GT(nameWidth, 0);
    // A width equal to its own ceiling is a whole number of points, so the measured name is
    // rounded up and not cut.
    EXPECT_EQ(nameWidth, std::ceil(nameWidth));

    // A container lines the value column up across its rows.
    cell.setFrame(Rect{0, 0, 200, 18});
    cell.setOriginXForValueLabel(120);
    cell.layoutIfNeeded();
    // The name gives up the gap of 4 before the column: 120 - 4 = 116. The value gets the rest of
    // the row, 200 - 120 = 80.
    EXPECT_EQ(cell.nameLabel()->frame(), (Rect{0, 0, 116, 18}));
    EXPECT_EQ(cell.valueLabel()->frame(), (Rect{120, 0, 80, 18}));
    // A value column beyond the right edge leaves the value no width.
    cell.setOriginXForValueLabel(260);
    cell.layoutIfNeeded();
    // Plain subtraction would give 200 - 260 = -60; the width is held at 0.
    EXPECT_EQ(cell.valueLabel()->frame().width, 0);

    // The same name changes nothing; a new one measures the column again.
    cell.setName("Owner");
    EXPECT_EQ(cell.originXForValueLabel(), 260);
    cell.setName("Owner of the parcel");
    EXPECT_GT(cell.nameLabelWidth(), nameWidth);
    // Renaming throws away the column set by the container, so a container that lines up its rows
    // has to set it again after a name changes.
    EXPECT_EQ(cell.originXForValueLabel(), cell.nameLabelWidth() + 4);

    // A colour only for a value that shows text.
    platform::Color red{1, 0, 0, 1};
    TRPropertyInfoCell empty(53, std::string("Note"), std::nullopt);
    // Read first, so the check does not depend on what the label's default colour is.
    platform::Color before = empty.valueLabel()->textColor();
    empty.setValueColor(red);
    EXPECT_EQ(empty.valueLabel()->textColor(), before);
    cell.setValueColor(red);
    EXPECT_EQ(cell.valueLabel()->textColor(), red);

    cell.setRemovable(true);
    EXPECT_TRUE(cell.removable());
}

TEST_F(PropertyInfoCellTest, LargeCellStacksNameValueAndUnit) {
    setWindowWidth(390);
    auto cell = TRPropertyInfoCell::cellWithID<TRLargePropertyInfoCell>(17);
    EXPECT_EQ(cell->name(), platform::Bundle::main()->localizedStringForKeyValueTable(
                                "Detail_Title_Distance", std::nullopt));
    // The sum of the three stacked rows: 14 for the name, 26 for the value and 14 for the unit.
    EXPECT_EQ(cell->minHeight(), 54);
    EXPECT_EQ(cell->minOriginOXForValueLabel(), 0);
    // The value lies below the name and not beside it, so the width of the name does not move it
    // to the right.
    EXPECT_EQ(cell->originXForValueLabel(), 0);
    EXPECT_EQ(cell->unit(), "");
    cell->setValue("12.4");
    cell->setUnit("km");
    cell->setFrame(Rect{0, 0, 150, 54});
    cell->layoutIfNeeded();
    EXPECT_EQ(cell->nameLabel()->frame(), (Rect{0, 0, 150, 14}));
    EXPECT_EQ(cell->valueLabel()->frame(), (Rect{0, 14, 150, 26}));
    EXPECT_EQ(cell->unitLabel()->frame(), (Rect{0, 40, 150, 14}));
    EXPECT_EQ(cell->unitLabel()->text(), "km");
    EXPECT_GT(cell->valueLabel()->font().pointSize, cell->unitLabel()->font().pointSize);
}

// In the recording's row a large cell is 50 points wide: its name grows
// smaller until it is read whole ("Distance", not "Dista…").
TEST_F(PropertyInfoCellTest, ALargeCellsNameShrinksToItsWidth) {
    for (const std::string name : {"Distance", "Speed", "Altitude", "Duration"}) {
        SCOPED_TRACE(name);
        // The name passed in takes the place of the default for ID 17, so one ID can serve for all
        // four words.
        TRLargePropertyInfoCell cell(17, name, std::string("12.4"));
        cell.setFrame(Rect{0, 0, 50, 54});
        cell.layoutIfNeeded();
        const auto& label = *cell.nameLabel();
        platform::Label drawn;
        platform::Font font = label.font();
        // The label's font keeps its full size while the text is drawn smaller, so the size really
        // used has to be put into the copy. A second label then measures the same word at that
        // size.
        font.pointSize = label.fittedPointSize();
        drawn.setFont(font);
        drawn.setText(name);
        // Measured sizes are rounded up to whole points.
        EXPECT_LE(drawn.intrinsicContentSize().width, label.frame().width + 1);
    }
}
