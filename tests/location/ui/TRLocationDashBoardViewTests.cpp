/*
 * Checks a dashboard view that shows speed and, as optional parts, altitude and the state of a
 * track recording. The fixture swaps in a fixed text measurer, fresh settings and, where a test
 * asks for it, another device, so that sizes can be worked out by hand. Tests send texts through
 * two setters, which raise a size request when a text changes; layoutIfNeeded places the parts and
 * lowers that request. Settings and device have to be set before a view is built, because its
 * altitude switch and its style are settled by then.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image/KSImageNamed.h"
#include "location/ui/TRLocationDashBoardView.h"
#include "platform/Device.h"
#include "platform/graphics/Text.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/WindowSurfaceTest.h"

using platform::Rect;
using platform::Size;

namespace {

// Fixed text metrics: sizes follow from the texts alone.
class DashBoardTest : public WindowViewsTest {
protected:
    // The base set-up runs first, and TearDown mirrors it by restoring the device before the base
    // tear-down. Without the saved description, a tablet chosen by one test would still be the
    // current device in the next.
    void SetUp() override {
        WindowViewsTest::SetUp();
        savedDevice_ = platform::currentDevice();
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO::sharedDAO().setAreOnMapDashboardContainsAltitude(true);
    }
    void TearDown() override {
        platform::setCurrentDevice(savedDevice_);
        WindowViewsTest::TearDown();
    }

    // Starts from a copy of the current description, so fields other than these three keep their
    // values. Views that already exist keep their style; call this before building the view it is
    // meant for.
    static void useDevice(bool tablet, double width, double height) {
        platform::DeviceDescription device = platform::currentDevice();
        device.isTablet = tablet;
        device.screenWidth = width;
        device.screenHeight = height;
        platform::setCurrentDevice(device);
    }

    // A dashboard with texts, laid out.
    std::shared_ptr<TRLocationDashBoardView> filledDashBoard(bool track, bool altitude) {
        auto board = std::make_shared<TRLocationDashBoardView>(Rect{10, 10, 0, 0});
        window->addSubview(board);
        board->setTrackInfoEnable(track);
        board->setAltitudeEnable(altitude);
        board->setSpeedSpeedUnitAltitudeAltitudeUnit("12.75", "km/h", "431", "m");
        board->setTrackStatusDurationInSecondsDistanceDistanceUnit(0, 3725.9, "4.21", "km");
        board->layoutIfNeeded();
        return board;
    }

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace

TEST_F(DashBoardTest, DurationTextsAndSizeRequests) {
    auto board = std::make_shared<TRLocationDashBoardView>();
    window->addSubview(board);
    // The sum is 3725.9 s, that is 1 h 2 min 5.9 s. The seconds are cut off, not rounded, so the
    // small label reads ":05" and not ":06".
    board->setTrackStatusDurationInSecondsDistanceDistanceUnit(0, 3600 + 120 + 5.9, "1.2", "km");
    EXPECT_EQ(board->trackDurationLabel()->text(), "01:02");
    EXPECT_EQ(board->trackDurationSecLabel()->text(), ":05");
    EXPECT_TRUE(board->needsUpdateSize());
    board->layoutIfNeeded();
    EXPECT_FALSE(board->needsUpdateSize());

    // The request follows the texts, not the raw numbers: 3725.2 s still reads 01:02 and :05 and
    // asks for nothing, while 3726 s turns the seconds into :06 and does, although the character
    // count is the same.
    const struct {
        const char* name;
        double seconds;
        std::optional<std::string> distance;
        bool newSize;
    } steps[] = {
        {"the same texts", 3725.2, "1.2", false},
        {"another second", 3726, "1.2", true},
        {"another distance", 3726, "1.3", true},
        {"a long track", 100 * 3600 + 59 * 60 + 59, "1.3", true},
        {"no number", std::numeric_limits<double>::quiet_NaN(), "1.3", true},
    };
    // The steps build on each other: each one is compared with the texts the step before it left
    // behind. The layout at the end lowers the request, otherwise a raised one would leak into the
    // next step.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        board->setTrackStatusDurationInSecondsDistanceDistanceUnit(0, s.seconds, s.distance, "km");
        EXPECT_EQ(board->needsUpdateSize(), s.newSize);
        board->layoutIfNeeded();
    }
    // The last step sent a NaN duration, which has to read as zero instead of reaching the
    // conversion to whole numbers.
    EXPECT_EQ(board->trackDurationLabel()->text(), "00:00");
    EXPECT_EQ(board->trackDurationSecLabel()->text(), ":00");

    board->setSpeedSpeedUnitAltitudeAltitudeUnit("3.4", "km/h", "120", "m");
    EXPECT_TRUE(board->needsUpdateSize());
    EXPECT_EQ(board->speedUnitLabel()->text(), "KM/H");
    board->layoutIfNeeded();
    // Repeating all four values must not raise the request again. The unit is passed in lower case
    // but shown as "KM/H", so a repeat has to count as unchanged in spite of that difference.
    board->setSpeedSpeedUnitAltitudeAltitudeUnit("3.4", "km/h", "120", "m");
    EXPECT_FALSE(board->needsUpdateSize());
    // A missing unit clears its label, and since "KM/H" disappears this counts as a changed text.
    board->setSpeedSpeedUnitAltitudeAltitudeUnit("3.4", std::nullopt, "120", "m");
    EXPECT_TRUE(board->needsUpdateSize());
    EXPECT_EQ(board->speedUnitLabel()->text(), "");
}

TEST_F(DashBoardTest, StatusesShowTheirImages) {
    auto board = std::make_shared<TRLocationDashBoardView>();
    EXPECT_EQ(board->recordStatus(), 0);
    ASSERT_TRUE(board->trackIndicator()->image());
    EXPECT_EQ(board->trackIndicator()->image(), KSImageNamed("ompnl_trk_record"));
    // Statuses 0, 1 and 2 have images of their own; values outside that range, here 7 and -1, show
    // the image of 0.
    const struct {
        int32_t status;
        const char* image;
    } cases[] = {{1, "ompnl_trk_pause"}, {2, "ompnl_trk_stop"}, {0, "ompnl_trk_record"},
                 {7, "ompnl_trk_record"}, {-1, "ompnl_trk_record"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        board->setTrackStatusDurationInSecondsDistanceDistanceUnit(c.status, 10, "1", "km");
        // Guards the comparison below: if the image could not be loaded, both sides might be null
        // and the check would pass without proving anything.
        ASSERT_TRUE(KSImageNamed(c.image));
        EXPECT_EQ(board->trackIndicator()->image(), KSImageNamed(c.image));
    }
    // The last two statuses sent were 7 and -1, yet the view reports 0 and not the raw number.
    EXPECT_EQ(board->recordStatus(), 0);
    EXPECT_TRUE(KSImageNamed("ompnl_dkbg"));
    EXPECT_EQ(board->bgView()->image()->capInsets(), (KSImageCapInsets{10, 12, 15, 12}));
}

// The phone's minimum widths, and the background taking the width the
// size reports (also without the altitude).
TEST_F(DashBoardTest, WidthsOnAPhone) {
    // A width of 0 marks a row whose exact width is not checked. In the first row the parts would
    // come to 20 + 52 + 12 = 84, so the minimum of 100 applies. Thirteen characters give 20 +
    // 218.4 + 12 = 250.4, which is rounded up to 251.
    const struct {
        bool track;
        bool altitude;
        const char* speed;
        double width;
    } cases[] = {
        {false, false, "0", 100},
        // 20 + 52 + 12 + 1 + 12 + 52 + 12
        {false, true, "0", 161},
        // 20 + 13 characters of 16.8 + 12
        {false, false, "1234567890123", 251},
        {true, false, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << c.altitude << c.speed);
        auto board = std::make_shared<TRLocationDashBoardView>();
        window->addSubview(board);
        board->setTrackInfoEnable(c.track);
        board->setAltitudeEnable(c.altitude);
        board->setSpeedSpeedUnitAltitudeAltitudeUnit(c.speed, "km/h", "0", "m");
        board->setTrackStatusDurationInSecondsDistanceDistanceUnit(0, 61, "12.34", "km");
        // The size is asked for before the layout runs, so the background check below proves that
        // the layout arrives at the same size on its own.
        Size size = board->contentSize();
        if (c.width > 0)
            EXPECT_EQ(size.width, c.width);
        else
            EXPECT_GE(size.width, 100);
        board->layoutIfNeeded();
        EXPECT_EQ(board->bgView()->frame(), (Rect{0, 0, size.width, size.height}));
        EXPECT_EQ(board->trackBox()->isHidden(), !c.track);
        EXPECT_EQ(board->altitudeLabel()->isHidden(), !c.altitude);
        EXPECT_EQ(board->speedSeperator()->isHidden(), !c.altitude);
    }
}

TEST_F(DashBoardTest, ALargeTabletDoublesEverything) {
    const struct {
        bool tablet;
        double width;
        double height;
        int32_t style;
    } devices[] = {{false, 390, 844, 0}, {true, 500, 700, 0}, {true, 1024, 768, 1},
                   {false, 768, 1024, 0}};
    // The large style needs both the tablet flag and enough room: a 500 x 700 tablet and a 768 x
    // 1024 device without the flag both stay at style 0.
    for (const auto& d : devices) {
        useDevice(d.tablet, d.width, d.height);
        EXPECT_EQ(TRLocationDashBoardView().style(), d.style);
    }

    // The phone view is built while the phone is the current device and is measured only after the
    // switch to the tablet. The comparisons below therefore also rely on a view keeping the style
    // it was built with.
    useDevice(false, 390, 844);
    auto phone = filledDashBoard(true, true);
    useDevice(true, 834, 1194);
    auto tablet = filledDashBoard(true, true);
    ASSERT_EQ(tablet->style(), 1);
    const std::vector<std::pair<platform::Label*, platform::Label*>> labels = {
        {phone->trackDurationLabel().get(), tablet->trackDurationLabel().get()},
        {phone->trackDurationSecLabel().get(), tablet->trackDurationSecLabel().get()},
        {phone->trackDistanceLabel().get(), tablet->trackDistanceLabel().get()},
        {phone->trackDistanceUnitLabel().get(), tablet->trackDistanceUnitLabel().get()},
        {phone->speedLabel().get(), tablet->speedLabel().get()},
        {phone->speedUnitLabel().get(), tablet->speedUnitLabel().get()},
        {phone->altitudeLabel().get(), tablet->altitudeLabel().get()},
        {phone->altitudeUnitLabel().get(), tablet->altitudeUnitLabel().get()},
    };
    for (const auto& [p, t] : labels) {
        SCOPED_TRACE(p->text());
        EXPECT_EQ(t->font().pointSize, 2 * p->font().pointSize);
        EXPECT_EQ(t->font().bold, p->font().bold);
        EXPECT_EQ(t->frame().height, 2 * p->frame().height);
    }
    auto doubled = [](const Rect& r) { return Rect{2 * r.x, 2 * r.y, 2 * r.width, 2 * r.height}; };
    EXPECT_EQ(tablet->speedLabel()->frame(), doubled(phone->speedLabel()->frame()));
    EXPECT_EQ(tablet->speedUnitLabel()->frame(), doubled(phone->speedUnitLabel()->frame()));
    EXPECT_EQ(tablet->trackBox()->frame().x, 2 * phone->trackBox()->frame().x);
    EXPECT_EQ(tablet->trackBox()->frame().y, 2 * phone->trackBox()->frame().y);
    EXPECT_EQ(tablet->trackBox()->frame().height, 2 * phone->trackBox()->frame().height);
    EXPECT_EQ(tablet->contentSize().height, 2 * phone->contentSize().height);
    // The separator keeps its one point.
    EXPECT_EQ(tablet->speedSeperator()->frame().width, 1);
    // The separator does not double, so everything to its right sits one point short of twice the
    // phone's position. An offset of 97 that includes the separator becomes 2 * 96 + 1 = 193,
    // which is 2 * 97 - 1.
    EXPECT_EQ(tablet->altitudeLabel()->frame().x, 2 * phone->altitudeLabel()->frame().x - 1);
}

TEST_F(DashBoardTest, OptionalPartsFadeAndFollowTheSetting) {
    // Has to come before the view is built: the checks below expect the new view to start without
    // altitude.
    TRSettingsDAO::sharedDAO().setAreOnMapDashboardContainsAltitude(false);
    auto board = std::make_shared<TRLocationDashBoardView>();
    window->addSubview(board);
    EXPECT_FALSE(board->isAltitudeEnable());
    EXPECT_TRUE(board->altitudeLabel()->isHidden());
    EXPECT_FALSE(board->isTrackInfoEnable());
    EXPECT_TRUE(board->trackBox()->isHidden());

    board->setTrackInfoEnableAnimated(true, true);
    EXPECT_FALSE(board->trackBox()->isHidden());
    driver->advance(0.25);
    EXPECT_EQ(board->trackBox()->alpha(), 1);
    // Fading in unhides the box at once, but fading out may hide it only when the animation ends.
    // After 0.1 s it is still there; at 0.1 + 0.15 = 0.25 s it is gone.
    board->setTrackInfoEnableAnimated(false, true);
    driver->advance(0.1);
    EXPECT_FALSE(board->trackBox()->isHidden());
    driver->advance(0.15);
    EXPECT_TRUE(board->trackBox()->isHidden());
    // Shown again while fading out: it stays.
    board->setAltitudeEnableAnimated(true, true);
    board->setAltitudeEnableAnimated(false, true);
    board->setAltitudeEnableAnimated(true, true);
    // Half a second outlasts the fades, so the end of the abandoned fade-out has had its chance to
    // hide the labels. It must notice that altitude was switched on again.
    driver->advance(0.5);
    EXPECT_FALSE(board->altitudeLabel()->isHidden());
    EXPECT_EQ(board->altitudeUnitLabel()->alpha(), 1);
}
