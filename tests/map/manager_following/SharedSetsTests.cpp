#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FollowingTestSupport.h"

using namespace following_test;

// The platform's region and location callbacks may ask about reminders and
// indicators while the main thread changes the lists: those reads take the
// sets' locks (checked under the thread sanitizer by hand).
class SharedSetsTest : public FollowingTest {};

TEST_F(SharedSetsTest, ReadersOnAnotherThreadMeetListChangesAndReminderTests) {
    constexpr TRLocationCoordinate centre{52.52, 13.405};
    auto watched = placemark(1, centre.latitude, centre.longitude, false);
    watched->setRemindRangeInMeter(2000);
    watched->setIndicatorIndex(1);
    FollowingMap& map = fmap();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            uint64_t seen = map.remindItemCount() + map.trackedItemCount();
            seen += map.allRemindItems().size();
            seen += map.isRemindingItem(watched) ? 1 : 0;
            seen += map.isIndicatingItem(watched) ? 1 : 0;
            seen += uint64_t(map.generateNewIndicatorIndexByOld(1));
            (void)seen;
            reads.fetch_add(1);
        }
    });

    for (int round = 0; round < 60; ++round) {
        auto place = placemark(100 + round, centre.latitude, centre.longitude, false);
        place->setRemindRangeInMeter(1000);
        place->setIndicatorIndex(1);
        if (round % 2 == 0)
            map.addItemSelectedAnimated(watched, false, false);
        map.addItemSelectedAnimated(place, false, false);
        // Arriving steps the reminders down and switches the nearest off.
        map.updateLocationRelatedItemsWithLocationBackgroundMode(
            fixAt(awayFrom(centre, 900 - 10 * round)), false);
        map.updateAllIndicators(true);
        map.removeItemAnimated(place, false);
        if (round % 2 == 1)
            map.removeItemAnimated(watched, false);
        watched->setRemindRangeInMeter(2000);
    }
    // The reader has had its turns before it stops.
    while (reads.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    reader.join();
    EXPECT_EQ(map.remindItemCount(), 0u);
    EXPECT_EQ(map.trackedItemCount(), 0u);
}
