#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/input/TRInputScreenTestFixture.h"
#include "detail/input/TRInputTimeStampViewController.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "support/ScopedTimeZone.h"

namespace {

class TimeStampScreenTest : public TRInputScreenTest {
protected:
    std::shared_ptr<TRInputTimeStampViewController> make(double initial, bool canBeCleared) {
        return TRInputTimeStampViewController::
            viewControllerWithTitleSubTitleInitValueCanBeClearedCompleton(
                "Recorded", std::string("When the photo was taken."), initial, canBeCleared,
                [this](double seconds, std::optional<std::string>*) {
                    handed.push_back(seconds);
                    return true;
                });
    }
    static std::vector<int64_t> wheelRows(TRInputTimeStampViewController& screen) {
        auto& wheel = *screen.timePicker();
        return {wheel.selectedRowInComponent(0), wheel.selectedRowInComponent(2),
                wheel.selectedRowInComponent(4)};
    }

    std::vector<double> handed;
};

} // namespace

// In UTC the moment 0 is 1 January 1970 at midnight on both pickers; a tap
// one row under the hour wheel's band picks 01 and Save hands on 3600.
TEST_F(TimeStampScreenTest, MomentZeroInUTC) {
    tervio::test::ScopedTimeZone zone("UTC");
    auto screen = make(0, false);
    EXPECT_EQ(screen->dateComponents(), (TRInputDateComponents{1, 1970, 1, 1, 0, 0, 0}));
    push(screen);
    EXPECT_EQ(screen->datePicker()->date(), 0);
    EXPECT_EQ(wheelRows(*screen), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(toolViewIDs(*screen), (std::vector<int64_t>{70, 71}));
    EXPECT_EQ(screen->dateHeader()->text(), "Date");
    auto& wheel = *screen->timePicker();
    EXPECT_EQ(wheel.numberOfRowsInComponent(0), 24);
    EXPECT_EQ(wheel.numberOfRowsInComponent(3), 1);
    EXPECT_EQ(wheel.numberOfRowsInComponent(4), 60);
    const platform::Rect hours = wheel.convertRectToView(wheel.rectForComponent(0), nullptr);
    driver->tap(platform::Point{hours.x + hours.width / 2, hours.y + hours.height / 2 + 30});
    driver->advance(0.5);
    EXPECT_EQ(screen->dateComponents().hour, 1);
    tapToolView(*screen, 71);
    EXPECT_EQ(handed, std::vector<double>{3600});
    EXPECT_FALSE(isShown(screen));
}

// A date only: the wheel and its header are hidden and Save hands on
// midnight of the day, in the process's time zone.
TEST_F(TimeStampScreenTest, DateOnlyHandsOnMidnight) {
    struct Case {
        const char* zone;
        double initial;
        double midnight;
    } cases[] = {
        {"UTC", 1000000, 950400},                // 12 January 1970, 13:46:40
        {"Asia/Tokyo", 1000000, 950400 - 32400}, // the same day starts 9 hours earlier
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        tervio::test::ScopedTimeZone zone(c.zone);
        handed.clear();
        auto screen = make(c.initial, false);
        screen->setOnlyShowDate(true);
        push(screen);
        EXPECT_TRUE(screen->timePicker()->isHidden());
        EXPECT_TRUE(screen->timeHeader()->isHidden());
        tapToolView(*screen, 71);
        EXPECT_EQ(handed, std::vector<double>{c.midnight});
        navigation->popToRootViewControllerAnimated(false);
        driver->advance(0.5);
    }
}

// A range applies only when the maximum lies above the minimum; a time one
// second before the minimum is refused with the minimum's date text and the
// pickers go back to it; nothing is handed on.
TEST_F(TimeStampScreenTest, TimeBeforeTheMinimumIsRefused) {
    tervio::test::ScopedTimeZone zone("UTC");
    auto open = make(500, false);
    open->setMinTime(1000.7);
    open->setMaxTime(1000);
    EXPECT_EQ(open->minTime(), 1000);
    push(open);
    EXPECT_FALSE(open->datePicker()->minimumDate().has_value());
    EXPECT_FALSE(open->datePicker()->maximumDate().has_value());
    tapToolView(*open, 71);
    EXPECT_EQ(handed, std::vector<double>{500});

    handed.clear();
    const double minimum = 100000; // 2 January 1970, 03:46:40
    auto screen = make(minimum - 1, false);
    screen->setMinTime(minimum);
    screen->setMaxTime(minimum * 10);
    push(screen);
    EXPECT_EQ(screen->datePicker()->minimumDate(), std::optional<double>(minimum));
    tapToolView(*screen, 71);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->alertTitle().has_value());
    EXPECT_EQ(alert->alertMessage(),
              std::optional<std::string>(KSFormat("The time must not be earlier than %@.",
                                                  TRStringFromDateTime(minimum, std::nullopt))));
    closeAlert();
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(isShown(screen));
    EXPECT_EQ(screen->dateComponents(), (TRInputDateComponents{1, 1970, 1, 2, 3, 46, 40}));
    EXPECT_EQ(wheelRows(*screen), (std::vector<int64_t>{3, 46, 40}));
    EXPECT_EQ(screen->datePicker()->date(), minimum);
    // Now at the minimum, Save goes through.
    tapToolView(*screen, 71);
    EXPECT_EQ(handed, std::vector<double>{minimum});
}

// "Clear" sits between back and Save and hands on 0.
TEST_F(TimeStampScreenTest, ClearHandsOnZero) {
    tervio::test::ScopedTimeZone zone("UTC");
    auto screen = make(86400, true);
    push(screen);
    EXPECT_EQ(toolViewIDs(*screen), (std::vector<int64_t>{70, 83, 71}));
    EXPECT_EQ(toolView(*screen, 83)->button()->currentTitle(), std::optional<std::string>("Clear"));
    tapToolView(*screen, 83);
    EXPECT_EQ(handed, std::vector<double>{0});
    EXPECT_FALSE(isShown(screen));
}

// The pickers stand side by side in a wide content view and stacked in a
// narrow one.
TEST_F(TimeStampScreenTest, PickersSideBySideOrStacked) {
    auto screen = make(0, false);
    push(screen);
    screen->layoutContentInSize(platform::Size{600, 700});
    const platform::Rect date = screen->datePicker()->frame();
    const platform::Rect time = screen->timePicker()->frame();
    EXPECT_EQ(date.x, 10);
    EXPECT_EQ(date.width, 280);
    EXPECT_EQ(time.x, 310);
    EXPECT_EQ(time.y, date.y);
    EXPECT_EQ(screen->inputDescriptionLabel()->frame().y,
              date.y + std::max(date.height, time.height) + 20);

    screen->layoutContentInSize(platform::Size{320, 700});
    const platform::Rect narrowDate = screen->datePicker()->frame();
    const platform::Rect narrowTime = screen->timePicker()->frame();
    EXPECT_EQ(narrowDate.x, 10);
    EXPECT_EQ(narrowTime.x, 10);
    EXPECT_EQ(screen->timeHeader()->frame().y, narrowDate.maxY() + 8);
    EXPECT_EQ(narrowTime.y, screen->timeHeader()->frame().maxY() + 4);
    EXPECT_EQ(screen->inputDescriptionLabel()->frame().y, narrowTime.maxY() + 20);
}
