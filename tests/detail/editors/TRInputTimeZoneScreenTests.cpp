/*
 * Checks the time zone picker by calling its table methods directly: the offsets it lists, how it
 * writes them, what the unspecified first row says and what choosing a row does. Offsets are
 * seconds east of GMT, with 86400 standing for the unspecified choice. A chosen row's offset goes
 * to the completion, whose answer decides between leaving the screen and showing its message in an
 * alert. The driver is advanced before the alert or the top screen is looked at.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EditorsScreenSupport.h"
#include "detail/editors/TREditorsLocalized.h"
#include "detail/editors/TRInputTimeZoneViewController.h"
#include "foundation/text/KSLocale.h"
#include "platform/Format.h"
#include "support/ScopedTimeZone.h"

namespace {

std::shared_ptr<TRInputTimeZoneViewController>
timeZoneScreen(int32_t offset, TRInputTimeZoneViewController::Completion completion = {}) {
    return TRInputTimeZoneViewController::
        inputViewControllerWithTitleSubTitleTimeZoneUTCOffsetCompletion(
            "Time zone", std::string("Times of the item are shown in this zone"), offset,
            std::move(completion));
}

// Asks the screen itself for the cell, so the test does not depend on the table having laid out
// the row or scrolled to it.
std::shared_ptr<platform::TableViewCell> timeZoneCell(TRInputTimeZoneViewController& screen,
                                                      int64_t row) {
    return screen.tableViewCellForRowAtIndexPath(
        *screen.tableView(), platform::IndexPath::indexPathForRowInSection(row, 0));
}

} // namespace

TEST_F(TREditorsScreenTest, TimeZoneRowsTitlesAndCheckmark) {
    auto screen = timeZoneScreen(20700);
    pushOnStack(screen);
    const auto& zones = screen->timeZones();
    ASSERT_EQ(zones.size(), 44u);
    EXPECT_EQ(screen->tableViewNumberOfRowsInSection(*screen->tableView(), 0), 44);
    EXPECT_EQ(zones[0], 86400);
    EXPECT_EQ(zones[1], -43200);
    EXPECT_EQ(zones.back(), 50400);
    // Starts at 2 because the first entry, 86400, is greater than the second, -43200. From there
    // up to 50400 the offsets must rise strictly, which also rules out duplicates.
    for (size_t i = 2; i < zones.size(); ++i)
        EXPECT_LT(zones[i - 1], zones[i]);
    EXPECT_FALSE(screen->titleForKeyOperationButton());
    EXPECT_EQ(screen->tableViewTitleForFooterInSection(*screen->tableView(), 0),
              "Times of the item are shown in this zone");

    struct Row {
        int32_t offset;
        std::string title;
    };
    // Minutes are written only when they are not zero: 28800 s is 8 h and reads GMT+08, while
    // -34200 s is nine and a half hours west and reads GMT-09:30.
    for (const Row& r :
         {Row{0, "GMT"}, Row{28800, "GMT+08"}, Row{-34200, "GMT-09:30"}, Row{20700, "GMT+05:45"}}) {
        SCOPED_TRACE(r.offset);
        auto at = std::find(zones.begin(), zones.end(), r.offset);
        ASSERT_NE(at, zones.end());
        auto cell = timeZoneCell(*screen, at - zones.begin());
        EXPECT_EQ(cell->reuseIdentifier(), "timezone");
        EXPECT_EQ(cell->textLabel()->text(), r.title);
        EXPECT_EQ(cell->detailTextLabel()->text(),
                  KSTimeZoneBriefNameOfGMTOffset(r.offset).value_or(""));
        // The checkmark on the given offset only.
        EXPECT_EQ(bool(cell->accessoryView()), r.offset == 20700);
    }
    EXPECT_EQ(screen->selectedIndex(),
              size_t(std::find(zones.begin(), zones.end(), 20700) - zones.begin()));

    // An offset that is not listed checks the unspecified row.
    auto unlisted = timeZoneScreen(12000);
    // 12000 s is 3 h 20 min, which no row carries, so the selection falls back to row 0.
    EXPECT_EQ(unlisted->selectedIndex(), 0u);
}

// The unspecified row names the device's offset now.
TEST_F(TREditorsScreenTest, TimeZoneUnspecifiedRowNamesTheDevicesOffset) {
    // Set before the screen is made, since the row reads the device's zone. Kathmandu keeps +05:45
    // all year, so the expected text does not depend on the day the test runs.
    tervio::test::ScopedTimeZone kathmandu("Asia/Kathmandu");
    auto screen = timeZoneScreen(86400);
    pushOnStack(screen);
    auto cell = timeZoneCell(*screen, 0);
    EXPECT_EQ(cell->textLabel()->text(),
              TREditorsLocalizedString("Detail_Edit_TimeZone_Opt_System_TT"));
    EXPECT_NE(cell->detailTextLabel()->text().find("GMT+05:45"), std::string::npos);
    EXPECT_EQ(cell->detailTextLabel()->text(),
              KSFormat(TREditorsLocalizedString("Detail_Edit_TimeZone_Opt_System_MSG"),
                       std::string("GMT+05:45")));
    EXPECT_TRUE(cell->accessoryView());
}

TEST_F(TREditorsScreenTest, TimeZoneChoosingARow) {
    std::vector<int32_t> handed;
    bool accept = false;
    // The flag is captured by reference, so the same screen can be refused first and accepted
    // later.
    auto screen = timeZoneScreen(0, [&](int32_t offset, std::optional<std::string>& message) {
        handed.push_back(offset);
        if (!accept)
            message = "Items of this kind keep their zone";
        return accept;
    });
    pushOnStack(screen);
    const uint64_t checked = screen->selectedIndex();
    auto* table = screen->tableView();
    // Refused: an alert without title, the screen and the checkmark stay.
    screen->tableViewDidSelectRowAtIndexPath(*table,
                                             platform::IndexPath::indexPathForRowInSection(3, 0));
    driver->advance(1);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->alertTitle());
    EXPECT_EQ(alert->alertMessage(), "Items of this kind keep their zone");
    EXPECT_EQ(topScreen(), screen);
    EXPECT_EQ(screen->selectedIndex(), checked);
    EXPECT_TRUE(timeZoneCell(*screen, int64_t(checked))->accessoryView());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    // A row past the list does nothing.
    screen->tableViewDidSelectRowAtIndexPath(*table,
                                             platform::IndexPath::indexPathForRowInSection(44, 0));
    accept = true;
    screen->tableViewDidSelectRowAtIndexPath(*table,
                                             platform::IndexPath::indexPathForRowInSection(0, 0));
    driver->advance(1);
    EXPECT_EQ(topScreen(), stackRoot);
    // Exactly two entries: the refused row 3 and the accepted row 0. The tap on row 44, one past
    // the last index 43, must not have reached the completion.
    EXPECT_EQ(handed, (std::vector<int32_t>{screen->timeZones()[3], 86400}));
}
