/*
 * Drives a generic picker and a date picker with synthetic touches and checks which rows or dates
 * result. A small data source and delegate supplies five columns and logs the selections reported
 * to it, so the tests can tell taps and drags from selection by code. The fixture installs a fixed
 * text measurer and offers a drag helper, whose coordinates are in the window. Steps within a test
 * build on each other, since later checks use rows and dates left by earlier ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/DatePicker.h"
#include "ui/PickerView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "support/WindowSurfaceTest.h"

using namespace platform;

namespace {

// The hour : minute : second wheel the time-stamp screen builds.
class TimeWheel : public PickerViewDataSource, public PickerViewDelegate {
public:
    std::vector<std::pair<int64_t, int64_t>> selections; // (row, component)
    int64_t numberOfComponentsInPickerView(PickerView&) override { return 5; }
    // Columns 1 and 3 hold a lone separator row, so they can only ever select row 0. An index
    // outside 0 to 4 gives no rows instead of reading past the table.
    int64_t pickerViewNumberOfRowsInComponent(PickerView&, int64_t c) override {
        static const int64_t rows[] = {24, 1, 60, 1, 60};
        return c >= 0 && c < 5 ? rows[c] : 0;
    }
    double pickerViewWidthForComponent(PickerView&, int64_t c) override { return c % 2 ? 20 : 40; }
    double pickerViewRowHeightForComponent(PickerView&, int64_t) override { return 30; }
    // Single digits are padded, so row 7 of an even column reads "07".
    std::string pickerViewTitleForRowForComponent(PickerView&, int64_t row, int64_t c) override {
        return c % 2 ? ":" : (row < 10 ? "0" : "") + std::to_string(row);
    }
    void pickerViewDidSelectRowInComponent(PickerView&, int64_t row, int64_t c) override {
        selections.push_back({row, c});
    }
};

class PickerTest : public WindowViewsTest {
protected:
    void SetUp() override {
        // Installed before the base setup so that any text measured there already uses the fixed
        // metrics.
        setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
        WindowViewsTest::SetUp();
    }
    // A drag that ends at rest, by `dy` points.
    void dragBy(Point from, double dy) {
        uint64_t f = driver->touchDown(from);
        for (int i = 1; i <= 6; ++i) {
            driver->advance(0.03);
            // Each position is computed from the start, not the previous move, so the sixth lands
            // exactly on dy; for -60 the offsets are -10, -20 and so on to -60.
            driver->touchMove(f, Point{from.x, from.y + dy * i / 6});
        }
        driver->touchUp(f);
        driver->settle();
    }
};

TEST_F(PickerTest, SelectedRowsPerComponent) {
    auto wheel = std::make_shared<TimeWheel>();
    auto picker = std::make_shared<PickerView>(Rect{0, 100, 320, 216});
    picker->setDataSource(wheel);
    picker->setDelegate(wheel);
    window->addSubview(picker);
    driver->settle();

    EXPECT_EQ(picker->numberOfComponents(), 5);
    EXPECT_EQ(picker->rowSizeForComponent(0), (Size{40, 30}));
    EXPECT_EQ(picker->rowSizeForComponent(1), (Size{20, 30}));
    EXPECT_EQ(picker->rowSizeForComponent(7), (Size{0, 0}));
    struct Case {
        int64_t row, component, selected;
    };
    // Order matters, as two columns are set twice: hours go from 13 to 23 because 99 clamps to the
    // last row, and seconds from 7 to 0 because -3 clamps to the first.
    for (Case c : {Case{13, 0, 13}, Case{45, 2, 45}, Case{7, 4, 7}, Case{99, 0, 23}, Case{-3, 4, 0},
                   Case{5, 1, 0}}) {
        picker->selectRowInComponentAnimated(c.row, c.component, false);
        EXPECT_EQ(picker->selectedRowInComponent(c.component), c.selected)
            << c.row << " in " << c.component;
    }
    EXPECT_EQ(picker->selectedRowInComponent(2), 45) << "each component keeps its own";
    EXPECT_EQ(picker->selectedRowInComponent(9), -1);
    EXPECT_TRUE(wheel->selections.empty()) << "selection from code tells nobody";

    // The columns are centred: 180 points of wheels and gaps in 320.
    EXPECT_EQ(picker->rectForComponent(0), (Rect{70, 0, 40, 216}));
    EXPECT_EQ(picker->rectForComponent(2), (Rect{140, 0, 40, 216}));
    // A tap on the row below the band of the minutes; a drag up by two rows
    // on the hours.
    driver->tap(Point{160, 100 + 108 + 30});
    driver->advance(0.5);
    dragBy(Point{90, 250}, -60);
    EXPECT_EQ(picker->selectedRowInComponent(2), 46);
    EXPECT_EQ(picker->selectedRowInComponent(0), 23 - 0) << "at the end already: stays";
    picker->selectRowInComponentAnimated(10, 0, false);
    dragBy(Point{90, 250}, -60);
    EXPECT_EQ(picker->selectedRowInComponent(0), 12);
    // The first hours drag left row 23 in place and so adds no entry; the reset to 10 adds none
    // either, being made from code.
    EXPECT_EQ(wheel->selections, (std::vector<std::pair<int64_t, int64_t>>{{46, 2}, {12, 0}}));
}

TEST_F(PickerTest, DatePickerClampsToItsLimits) {
    auto picker = std::make_shared<DatePicker>(Rect{0, 100, 320, 216});
    // The timestamps are UTC midnights, so a zero offset keeps the wheels on the same calendar
    // day.
    picker->setTimeZoneOffset(0);
    picker->setDatePickerMode(DatePickerMode::Date);
    window->addSubview(picker);
    driver->settle();
    const double jan2020 = 1577836800; // 2020-01-01 00:00 UTC
    const double jun2019 = 1559347200; // 2019-06-01
    const double mar2024 = 1709251200; // 2024-03-01
    const double dec2030 = 1922832000; // 2030-12-06
    picker->setMinimumDate(jan2020);
    struct Case {
        const char* name;
        double set;
        double got;
    };
    // No maximum is set yet, so the last case is accepted and leaves a date for the new maximum to
    // pull back.
    for (const Case& c : {Case{"below the minimum", jun2019, jan2020},
                          Case{"inside", mar2024, mar2024}, Case{"far ahead", dec2030, dec2030}}) {
        picker->setDate(c.set);
        EXPECT_EQ(picker->date(), c.got) << c.name;
    }
    picker->setMaximumDate(mar2024);
    EXPECT_EQ(picker->date(), mar2024) << "a new maximum pulls the date in";

    // The wheels show 1 March 2024; moving the year wheel back five years
    // goes below the minimum and clamps, telling the targets once.
    PickerView* wheels = picker->pickerView();
    // The wheels run month, day, year with rows counted from zero, so row 2 is March, row 0 the
    // 1st and row 2023 the year 2024.
    EXPECT_EQ(wheels->selectedRowInComponent(0), 2);
    EXPECT_EQ(wheels->selectedRowInComponent(1), 0);
    EXPECT_EQ(wheels->selectedRowInComponent(2), 2023);
    int changes = 0;
    picker->addTargetActionForControlEvents(
        this, [&](Control&, const Event*) { ++changes; }, ControlEventValueChanged);
    Rect year = wheels->rectForComponent(2);
    // Starting 60 below the picker's top keeps the 150-point drag inside its 216-point height.
    // March 2019 precedes the minimum, so the date becomes 1 January 2020 and the year wheel
    // settles on row 2019.
    dragBy(Point{year.x + year.width / 2, 100 + 60}, 150);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker->date(), jan2020);
    EXPECT_EQ(wheels->selectedRowInComponent(2), 2019);

    // 31 February becomes the month's last day.
    picker->setMinimumDate(std::nullopt);
    picker->setMaximumDate(std::nullopt);
    picker->setDate(1706659200); // 2024-01-31
    Rect month = wheels->rectForComponent(0);
    // One row below January is February; day 31 does not exist there, and 2024 is a leap year, so
    // the day becomes 29.
    driver->tap(Point{month.x + month.width / 2, 100 + 108 + 32});
    driver->advance(0.5);
    EXPECT_EQ(picker->date(), 1709164800); // 2024-02-29
}

} // namespace
