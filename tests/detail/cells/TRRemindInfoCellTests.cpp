/*
 * Drives a reminder cell in a real window: a switch, and below it a distance slider, a number
 * field and a repeat switch that appear while the reminder is on. A distance can come from the
 * setter, from typing or from dragging, and the tests compare the slider's metres with the number
 * and unit shown and with what the delegate is told. The distance format lives in the shared
 * settings, which are reset before each test. The cell ignores a distance set while it is off, so
 * most tests switch it on first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "detail/cells/TRRemindInfoCell.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using platform::Point;
using platform::Rect;
using platform::Size;

namespace {

// Keeps the delegate's calls for later checks. The distances are stored in order, so the last one
// is the newest report and their number shows how often the cell reported.
class RemindReports : public TRRemindInfoCellDelegate {
public:
    void switchCellDidChange(TRSwitchCell&) override { ++switches; }
    void cellDidChangeSwitchOfRepeat(TRRemindInfoCell&) override { ++repeats; }
    void cellDidChangeRangeOfRemind(TRRemindInfoCell& cell) override {
        ranges.push_back(cell.rangeInmeter());
    }
    int switches = 0;
    int repeats = 0;
    std::vector<float> ranges;
};

// A reminder cell of 44 points while off, shown in a phone window.
class RemindCellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are shared, so they are reset before the format is chosen; otherwise a
        // format left by an earlier test would change the units.
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO::sharedDAO().setDistanceFormat(1);
        window = platform::Window::makeWindow(Size{320, 480}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        cell = std::make_shared<TRRemindInfoCell>(44, "remind");
        reports = std::make_shared<RemindReports>();
        cell->setDelegate(reports);
        window->addSubview(cell);
        showHeight(44);
    }
    // The cell leaves the window and the driver goes while the window still exists; blocks still
    // queued run last.
    void TearDown() override {
        cell->removeFromSuperview();
        driver.reset();
        platform::RunLoop::drainMain();
    }

    // The cell starts 20 points down the window, so its coordinates differ from the window's.
    // Settling lets the layout finish before frames are read or touches are sent.
    void showHeight(double height) {
        cell->setFrame(Rect{0, 20, 320, height});
        driver->settle();
    }
    // Switching on and growing are separate steps: the height for the enabled state, 152, is asked
    // from the class and set here.
    void turnOn() {
        cell->setOnAnimated(true, false);
        showHeight(TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(true, 44));
    }
    // Touches and pixels are given in window coordinates, while the controls know only their own.
    Point inWindow(const platform::View& view, Point p) {
        return view.convertPointToView(p, window.get());
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<TRRemindInfoCell> cell;
    std::shared_ptr<RemindReports> reports;
};

} // namespace

TEST_F(RemindCellTest, RangeMovesToTwoSignificantDigitsOfTheUnit) {
    struct Case {
        int8_t distanceFormat;
        float meters;
        float slider;
        std::string number;
        std::string unit;
    };
    // Digits after the second are cut, not rounded: 4567 becomes 4500. Distances outside 50 to
    // 5000 m move to the nearer end. In the feet row 50 m is 164.04 ft, and a cut to 160 ft would
    // be 48.77 m, under the minimum.
    const std::vector<Case> cases = {
        {1, 57, 57, "57", "m"},
        {1, 123, 120, "120", "m"},
        {1, 4567, 4500, "4500", "m"},
        // 164 ft cut to 160 ft lies below 50 m: the slider stays, the field
        // keeps the uncut feet.
        {10, 50, 50, "164", "ft"},
        {3, 20, 50, "50", "m"},
        {3, 9000, 5000, "5000", "m"},
    };
    turnOn();
    for (const Case& c : cases) {
        // An int8_t would be printed as a character, so it is widened to show its number.
        SCOPED_TRACE(testing::Message() << int(c.distanceFormat) << " " << c.meters);
        // Changed while the cell is alive, so the cell has to read the format anew with each
        // distance it is given.
        TRSettingsDAO::sharedDAO().setDistanceFormat(c.distanceFormat);
        cell->setRangeInmeterRepeat(c.meters, true);
        EXPECT_FLOAT_EQ(cell->rangeInmeter(), c.slider);
        EXPECT_EQ(cell->curValueTextField().text(), c.number);
        EXPECT_EQ(cell->curUnitLabel().text(), c.unit);
        EXPECT_TRUE(cell->enableRepeat());
    }
}

TEST_F(RemindCellTest, TypedRangeIsClampedOrKeptAsTyped) {
    struct Case {
        std::string typed;
        bool inRange;
        float slider;
        std::string shown;
    };
    // A typed number inside the range keeps all its digits: 333 stays 333, although the setter
    // would cut it to two digits, as it cuts 123 to 120.
    const std::vector<Case> cases = {
        {"20", false, 50, "50"},
        {"9000", false, 5000, "5000"},
        {"300", true, 300, "300"},
        {"333", true, 333, "333"},
    };
    turnOn();
    // Starts from a distance that no row expects, so a field that failed to commit its text would
    // be noticed.
    cell->setRangeInmeterRepeat(1000, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        platform::TextField& field = cell->curValueTextField();
        ASSERT_TRUE(field.becomeFirstResponder());
        field.setText(c.typed);
        // Giving up the focus is what commits the typed text; until then it is only text in the
        // field.
        ASSERT_TRUE(field.resignFirstResponder());
        EXPECT_FLOAT_EQ(cell->rangeInmeter(), c.slider);
        EXPECT_EQ(field.text(), c.shown);
        // Checked first because back() on an empty vector is undefined. The report carries the
        // corrected distance: typing 20 reports 50.
        ASSERT_FALSE(reports->ranges.empty());
        EXPECT_FLOAT_EQ(reports->ranges.back(), c.slider);
    }
    EXPECT_EQ(cell->curValueTextField().keyboardType(), platform::KeyboardType::NumberPad);
}

TEST_F(RemindCellTest, OffCellIgnoresRangeAndHidesItsParameters) {
    cell->setRangeInmeterRepeat(700, false);
    EXPECT_TRUE(cell->remindParameterView().isHidden());
    turnOn();
    cell->setRangeInmeterRepeat(700, false);
    cell->setOnAnimated(false, false);
    EXPECT_TRUE(cell->remindParameterView().isHidden());
    // Both arguments are dropped while the cell is off, so the 700 m and the repeat setting from
    // before remain.
    cell->setRangeInmeterRepeat(2500, true);
    EXPECT_FLOAT_EQ(cell->rangeInmeter(), 700);
    EXPECT_FALSE(cell->enableRepeat());
    EXPECT_EQ(cell->curValueTextField().text(), "700");
    cell->setOnAnimated(true, false);
    EXPECT_FALSE(cell->remindParameterView().isHidden());
}

TEST_F(RemindCellTest, HeightsAndSliderFormats) {
    // The height while on is the same for any height given, and the height while off is returned
    // unchanged, even 0.
    for (double given : {0.0, 44.0, 60.0}) {
        EXPECT_EQ(TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(true, given),
                  152);
        EXPECT_EQ(
            TRRemindInfoCell::cellHeightForRemindEnabledWithRemindDisabledHeight(false, given),
            given);
    }
    // The first number is the stored setting, the second the format the slider uses. Settings 1, 2
    // and 10 are translated to 3, 4 and 5; the other four are passed on as they are.
    const std::vector<std::pair<int8_t, int8_t>> formats = {{1, 3}, {2, 4}, {10, 5}, {3, 3},
                                                            {5, 5}, {6, 6}, {7, 7}};
    for (auto [setting, slider] : formats) {
        TRSettingsDAO::sharedDAO().setDistanceFormat(setting);
        EXPECT_EQ(TRRemindInfoCell::distanceFormatForSlider(), slider) << int(setting);
    }
}

TEST_F(RemindCellTest, SliderReportsOnlyWhenTheFingerLifts) {
    turnOn();
    cell->setRangeInmeterRepeat(50, false);
    platform::Slider& slider = cell->rangeSlider();
    Rect track = slider.bounds();
    // At the minimum of 50 the thumb rests at the left end of the track, so its centre is half a
    // thumb width in. The touch has to begin there to take hold of it.
    Point start = inWindow(slider, Point{platform::Slider::kThumbSize / 2, track.height / 2});
    uint64_t finger = driver->touchDown(start);
    for (int step = 1; step <= 5; ++step) {
        // Five moves of 20 points each take the finger 100 points to the right at the same height.
        driver->touchMove(finger, Point{start.x + step * 20, start.y});
        driver->settle();
    }
    EXPECT_TRUE(reports->ranges.empty());
    // Read while the finger is still down. The formatted distance goes on with its unit after the
    // number, so the check below compares only as many characters as the field holds, such as the
    // "50" of "50 m".
    float whileDragging = cell->rangeInmeter();
    EXPECT_GT(whileDragging, 50);
    // The number follows the slider while dragging.
    EXPECT_EQ(cell->curValueTextField().text(),
              TRRemindInfoCell::formattedStringForDistanceInMeter(whileDragging)
                  .substr(0, cell->curValueTextField().text().size()));
    driver->touchUp(finger);
    driver->settle();
    // One lift gives one report, however many moves came before it. The count is asserted because
    // the next line indexes the vector.
    ASSERT_EQ(reports->ranges.size(), 1u);
    EXPECT_FLOAT_EQ(reports->ranges[0], cell->rangeInmeter());

    // The repeat switch reports when flipped.
    platform::Switch& repeat = cell->repeatSwitch();
    driver->tap(inWindow(repeat, Point{repeat.bounds().width / 2, repeat.bounds().height / 2}));
    driver->settle();
    EXPECT_EQ(reports->repeats, 1);
    // The repeat was set to false at the start of the test, so a single tap must turn it on.
    EXPECT_TRUE(cell->enableRepeat());
}

TEST_F(RemindCellTest, PicturesOnAndOff) {
    driver->settle();
    std::string off = tervio::test::testHome() + "/cell-remind-off.png";
    ASSERT_TRUE(driver->renderPNG(off, nullptr));
    tervio::test::keepScreenshot(off, "cell-remind-off.png");
    turnOn();
    cell->setRangeInmeterRepeat(350, true);
    driver->settle();
    std::string on = tervio::test::testHome() + "/cell-remind-on.png";
    ASSERT_TRUE(driver->renderPNG(on, nullptr));
    tervio::test::keepScreenshot(on, "cell-remind-on.png");
    // The parameter rows lie inside the cell, below its switch row, in order.
    Rect slider = cell->rangeSlider().frame();
    // The slider, the field and the unit are compared in the coordinates of their own row, so no
    // conversion is needed until pixels are read.
    Rect field = cell->curValueTextField().frame();
    Rect unit = cell->curUnitLabel().frame();
    EXPECT_LT(slider.x + slider.width, field.x);
    EXPECT_LT(field.x + field.width, unit.x);
    EXPECT_LE(unit.x + unit.width, 320);
    EXPECT_GE(cell->minValueLabel().frame().y, slider.y + slider.height);
    EXPECT_EQ(cell->minValueLabel().text(), "50 m");
    // The bell is drawn in orange at the row's icon; the typed range in the
    // field's orange digits.
    std::shared_ptr<const platform::Bitmap> bitmap = driver->render();
    platform::Point bell =
        inWindow(*cell->imageView(), platform::Point{cell->imageView()->bounds().width / 2,
                                                     cell->imageView()->bounds().height / 2});
    // The window was made with two pixels per point, so a point at 20, 42 is read at pixel 40, 84.
    platform::PixelRGBA icon =
        platform::pixelAt(*bitmap, uint32_t(bell.x * 2), uint32_t(bell.y * 2));
    // Strong red with little blue tells the orange bell from a white or grey background, whose
    // channels are about equal.
    EXPECT_GT(icon.r, 200);
    EXPECT_LT(icon.b, 140);
    Rect digits = field;
    int orange = 0;
    // Half a point is one pixel at this scale, so the loop visits the pixels along the middle line
    // of the field.
    for (double x = digits.x; x < digits.x + digits.width; x += 0.5) {
        platform::Point p =
            inWindow(cell->remindParameterView(), platform::Point{x, digits.y + digits.height / 2});
        platform::PixelRGBA px = platform::pixelAt(*bitmap, uint32_t(p.x * 2), uint32_t(p.y * 2));
        // The bounds are wide because the edges of digits blend with the background; a single
        // matching pixel is enough.
        if (px.r > 200 && px.g > 90 && px.g < 190 && px.b < 150)
            ++orange;
    }
    EXPECT_GT(orange, 0);
    EXPECT_EQ(cell->maxValueLabel().text(), "5000 m");
}
