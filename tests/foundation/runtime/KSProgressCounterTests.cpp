/*
 * Checks which rates a progress counter reports, and how two kinds of keeper hold objects alive.
 * The counter tests run on a clock moved by hand, which makes the exact list of reports
 * predictable. Reports and console lines collect in the fixture, and tests clear them between
 * counters. The keeper tests watch ownership through weak pointers after giving up their own
 * strong ones. The release pool is reached through static calls, so its test drains it before use.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSObjectKeepers.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "platform/Clock.h"
#include "platform/Console.h"

using namespace std::chrono_literals;

namespace {

class ProgressCounterTest : public testing::Test {
protected:
    void SetUp() override {
        platform::setConsoleSink([this](const std::string& line) { console.push_back(line); });
        KSSetupApplicationErrorLog("log/errors.log");
        // The clock reads clockSeconds through the fixture on each call, so changing the member
        // moves time at once. TearDown has to remove it before the fixture is destroyed.
        platform::setMonotonicClockForTesting([this] { return clockSeconds; });
    }
    void TearDown() override { platform::setMonotonicClockForTesting(nullptr); }

    KSProgressCounter::ProgressBlock recorder() {
        return [this](float rate) { reports.push_back(rate); };
    }

    // Past the 0.1 s between two reports, on the test's own clock.
    void waitPastInterval() { clockSeconds += 0.12; }

    double clockSeconds = 1000;
    std::vector<std::string> console;
    std::vector<float> reports;
};

} // namespace

TEST_F(ProgressCounterTest, FactoriesNeedATotalAndABlock) {
    EXPECT_EQ(KSProgressCounter::counterWithTotalCountOnProgress(0, recorder()), nullptr);
    EXPECT_EQ(KSProgressCounter::counterWithTotalCountOnProgress(10, nullptr), nullptr);
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(10, recorder());
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->totalCount(), 10u);
    EXPECT_EQ(counter->currentCount(), 0u);
    EXPECT_FALSE(counter->hasFinished());
    EXPECT_TRUE(reports.empty()); // 0 is no change at two digits
}

TEST_F(ProgressCounterTest, AFastLoopReportsRarelyAndEndsAtOne) {
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(1000, recorder());
    // The clock stands still during the loop, so the time limit holds back the rates in between;
    // the final 1.0 is exempt from it and has to arrive.
    for (int i = 0; i < 1000; ++i)
        counter->increase();
    EXPECT_TRUE(counter->hasFinished());
    ASSERT_FALSE(reports.empty());
    EXPECT_LT(reports.size(), 10u);
    EXPECT_EQ(reports.back(), 1.0f);
    for (float r : reports)
        EXPECT_LE(r, 1.0f);
}

TEST_F(ProgressCounterTest, ReportsNeedAChangeAtTheChosenDigitsAndTime) {
    KSProgressCounter counter(1000, 2, recorder());
    waitPastInterval();
    counter.refreshProgressRate(0.501f);
    EXPECT_EQ(reports, std::vector<float>{0.501f});
    counter.refreshProgressRate(0.52f); // new percent, but too soon
    EXPECT_EQ(reports.size(), 1u);
    waitPastInterval();
    // Digits are cut off, not rounded: 0.501 and 0.509 both count as 50 percent, whereas rounding
    // would make the second 51 and report it. The block still receives the full rate, not the
    // shortened one.
    counter.refreshProgressRate(0.509f); // same percent as the last report
    EXPECT_EQ(reports.size(), 1u);
    counter.refreshProgressRate(0.52f);
    EXPECT_EQ(reports, (std::vector<float>{0.501f, 0.52f}));
    counter.refreshProgressRate(1.0f); // the end is never held back by time
    counter.refreshProgressRate(1.0f); // but is not repeated
    EXPECT_EQ(reports, (std::vector<float>{0.501f, 0.52f, 1.0f}));
}

TEST_F(ProgressCounterTest, FrequenciesZeroOneThreeAndOutOfRange) {
    KSProgressCounter every(10, 0, recorder());
    waitPastInterval();
    every.refreshProgressRate(0.5f);
    waitPastInterval();
    every.refreshProgressRate(0.5f); // no change test at frequency 0
    EXPECT_EQ(reports.size(), 2u);

    reports.clear();
    KSProgressCounter tenths(10, 1, recorder());
    waitPastInterval();
    tenths.refreshProgressRate(0.15f);
    waitPastInterval();
    tenths.refreshProgressRate(0.19f);
    EXPECT_EQ(reports, std::vector<float>{0.15f});

    reports.clear();
    KSProgressCounter thousandths(10, 3, recorder());
    waitPastInterval();
    thousandths.refreshProgressRate(0.0011f);
    EXPECT_EQ(reports.size(), 1u);

    // Outside 0 to 3 nothing is reported, not even the end, but counting goes on and the counter
    // still finishes.
    for (int32_t frequency : {4, 5, -1}) {
        reports.clear();
        KSProgressCounter never(10, frequency, recorder());
        waitPastInterval();
        never.refreshProgressRate(0.5f);
        never.increaseToTotalCount();
        EXPECT_TRUE(reports.empty()) << frequency;
        EXPECT_TRUE(never.hasFinished());
    }
}

TEST_F(ProgressCounterTest, IncreasingPastTheTotalIsLoggedAndClamped) {
    KSProgressCounter counter(3, 2, recorder());
    counter.increaseToTotalCount();
    EXPECT_EQ(reports, std::vector<float>{1.0f});
    // At the total, increase logs the count it is stuck at, 3, and not the 4 it was asked for;
    // increaseCount below logs the requested sum, 4 + 20 = 24. Both leave the count at the total.
    counter.increase();
    EXPECT_EQ(counter.currentCount(), 3u);
    EXPECT_EQ(console,
              std::vector<std::string>{"[KSLogError] >>>>>>>> increase progress to 3 out of 3"});

    console.clear();
    reports.clear();
    KSProgressCounter other(10, 2, recorder());
    // The clock has not moved since the counter was made, so 0.4 is held back and the list below
    // has only the 1.0 of the clamped step.
    other.increaseCount(4);
    other.increaseCount(20);
    EXPECT_EQ(other.currentCount(), 10u);
    EXPECT_EQ(console,
              std::vector<std::string>{"[KSLogError] >>>>>>>> increase progress to 24 out of 10"});
    EXPECT_EQ(reports, std::vector<float>{1.0f});

    console.clear();
    other.increaseToCount(50);
    EXPECT_EQ(other.currentCount(), 10u);
    EXPECT_EQ(console,
              std::vector<std::string>{"[KSLogError] >>>>>>>> increase progress to 50 out of 10"});
    // The count may go down again, and hasFinished follows the present count and does not remember
    // having reached the total.
    other.increaseToCount(2);
    EXPECT_EQ(other.currentCount(), 2u);
    EXPECT_FALSE(other.hasFinished());
}

TEST_F(ProgressCounterTest, ProgressInsideTheCurrentUnits) {
    KSProgressCounter counter(4, 2, recorder());
    counter.increase();
    waitPastInterval();
    // The interval has passed, so it is the range checks that keep these three silent. The second
    // fails on the sum: 1 done plus 4 is more than the total of 4.
    counter.currentCountFinishedRate(2, 1.5f);  // rate out of range
    counter.currentCountFinishedRate(4, 0.5f);  // past the total
    counter.currentCountFinishedRate(1, -0.1f); // rate out of range
    EXPECT_TRUE(reports.empty());
    // Half of one more unit after 1 done gives (1 + 0.5) / 4 = 0.375. Below, three full units give
    // (1 + 3) / 4 = 1.0. Neither moves the count itself, which stays at 1.
    counter.currentOneFinishedRate(0.5f);
    EXPECT_EQ(reports, std::vector<float>{0.375f});
    waitPastInterval();
    counter.currentCountFinishedRate(3, 1.0f);
    EXPECT_EQ(reports, (std::vector<float>{0.375f, 1.0f}));
    EXPECT_EQ(counter.currentCount(), 1u);
}

TEST(KSPoolKeeper, KeepsObjectsUntilClearedOrGone) {
    std::weak_ptr<int> watched;
    auto keeper = KSPoolKeeper::keeper();
    {
        auto value = std::make_shared<int>(5);
        watched = value;
        EXPECT_EQ(keeper->keep(value), value);
        EXPECT_EQ(keeper->keep(std::shared_ptr<int>()), nullptr);
    }
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(keeper->array().size(), 1u);

    std::shared_ptr<std::string> out = std::make_shared<std::string>("error");
    EXPECT_EQ(keeper->keepPointer(&out), &out);
    std::shared_ptr<std::string>* none = nullptr;
    EXPECT_EQ(keeper->keepPointer(none), nullptr);
    std::shared_ptr<std::string> empty;
    // An empty pointer behind a valid address adds nothing, so the array holds just the 5 and the
    // error text.
    keeper->keepPointer(&empty);
    EXPECT_EQ(keeper->array().size(), 2u);

    keeper->clear();
    EXPECT_TRUE(watched.expired());
    EXPECT_TRUE(keeper->array().empty());
}

namespace {

struct Releasable : KSAsynchronousReleaseObject {
    bool ready = false;
    bool canRelease() override { return ready; }
};

} // namespace

TEST(KSAsynchronousReleasePool, HoldsPairsUntilTheirMainObjectCanGo) {
    KSAsynchronousReleasePool::drain();
    auto main1 = std::make_shared<Releasable>();
    auto sub1 = std::make_shared<int>(1);
    std::weak_ptr<int> watch1 = sub1;
    // Moving sub1 in gives up the test's own reference, so watch1 expires when the pool drops the
    // pair.
    KSAsynchronousReleasePool::addObjectWithObject(main1, std::move(sub1));
    EXPECT_FALSE(watch1.expired());

    // A main object that can already go is not kept.
    auto ready = std::make_shared<Releasable>();
    ready->ready = true;
    auto sub2 = std::make_shared<int>(2);
    std::weak_ptr<int> watch2 = sub2;
    KSAsynchronousReleasePool::addObjectWithObject(ready, std::move(sub2));
    EXPECT_TRUE(watch2.expired());
    KSAsynchronousReleasePool::addObjectWithObject(nullptr, std::make_shared<int>(3));

    KSAsynchronousReleasePool::checkRelease();
    EXPECT_FALSE(watch1.expired());
    main1->ready = true;
    // A new pair takes the place of the first item that can go.
    auto main3 = std::make_shared<Releasable>();
    auto sub3 = std::make_shared<int>(3);
    std::weak_ptr<int> watch3 = sub3;
    // main1 became ready after the last checkRelease, so it is this add that has to notice it and
    // let sub1 go.
    KSAsynchronousReleasePool::addObjectWithObject(main3, std::move(sub3));
    EXPECT_TRUE(watch1.expired());
    EXPECT_FALSE(watch3.expired());

    main3->ready = true;
    KSAsynchronousReleasePool::checkRelease();
    EXPECT_TRUE(watch3.expired());

    auto main4 = std::make_shared<Releasable>();
    auto sub4 = std::make_shared<int>(4);
    std::weak_ptr<int> watch4 = sub4;
    KSAsynchronousReleasePool::addObjectWithObject(main4, std::move(sub4));
    // drain drops pairs without regard to canRelease: main4 is still not ready here.
    KSAsynchronousReleasePool::drain();
    EXPECT_TRUE(watch4.expired());
}
