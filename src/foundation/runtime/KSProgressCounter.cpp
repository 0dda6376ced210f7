/*
 * Turns a count of finished work into a fraction of the total and hands it to a progress block,
 * but not on every change. The increase methods update the count and the finished-rate methods
 * only preview part of the next work; all of them end in refreshProgressRate, which decides
 * whether the block is called. No lock is taken here.
 */
#include "foundation/runtime/KSProgressCounter.h"

#include <chrono>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "platform/Clock.h"

namespace {

// In seconds; applies to rates below 1.
constexpr double kMinimumReportInterval = 0.1;

double monotonicSeconds() { return platform::monotonicSeconds(); }

// trunc toward zero into a 32-bit integer, saturating instead of overflowing.
int32_t truncatedInt32(double value) {
    // Converting NaN or an out-of-range double to an integer is undefined, so these cases are
    // settled before the cast.
    if (std::isnan(value))
        return 0;
    if (value >= double(INT32_MAX))
        return INT32_MAX;
    if (value <= double(INT32_MIN))
        return INT32_MIN;
    return int32_t(value);
}

// A wrapped sum would look like a small count and move progress backwards; the capped one is
// caught by the check against the total.
uint64_t saturatingAdd(uint64_t a, uint64_t b) {
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

} // namespace

std::shared_ptr<KSProgressCounter>
KSProgressCounter::counterWithTotalCountOnProgress(uint64_t totalCount, ProgressBlock block) {
    return counterWithTotalCountRefreshFrequencyOnProgress(totalCount, 2, std::move(block));
}

std::shared_ptr<KSProgressCounter>
KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(uint64_t totalCount,
                                                                   int32_t refreshFrequency,
                                                                   ProgressBlock block) {
    if (totalCount == 0 || !block)
        return nullptr;
    return std::make_shared<KSProgressCounter>(totalCount, refreshFrequency, std::move(block));
}

KSProgressCounter::KSProgressCounter(uint64_t totalCount, int32_t refreshFrequency,
                                     ProgressBlock block)
    : refreshFrequency_(refreshFrequency), lastRefreshTimeStamp_(monotonicSeconds()),
      totalCount_(totalCount), progressBlock_(std::move(block)) {
    if (totalCount_ != 0)
        refreshProgressRate(0);
}

void KSProgressCounter::reportCounts(uint64_t count) {
    if (totalCount_ != 0)
        refreshProgressRate(float(count) / float(totalCount_));
}

void KSProgressCounter::increase() {
    // At the total this returns without reporting, whereas increaseCount and increaseToCount clamp
    // to the total and still report.
    if (currentCount_ >= totalCount_) {
        KSLogError("increase progress to %llu out of %llu", currentCount_, totalCount_);
        return;
    }
    ++currentCount_;
    reportCounts(currentCount_);
}

void KSProgressCounter::increaseCount(uint64_t count) {
    uint64_t newCount = saturatingAdd(currentCount_, count);
    if (newCount > totalCount_) {
        KSLogError("increase progress to %llu out of %llu", newCount, totalCount_);
        newCount = totalCount_;
    }
    currentCount_ = newCount;
    reportCounts(currentCount_);
}

void KSProgressCounter::increaseToCount(uint64_t count) {
    if (count > totalCount_) {
        KSLogError("increase progress to %llu out of %llu", count, totalCount_);
        count = totalCount_;
    }
    currentCount_ = count;
    reportCounts(currentCount_);
}

void KSProgressCounter::increaseToTotalCount() {
    currentCount_ = totalCount_;
    refreshProgressRate(1.0f);
}

void KSProgressCounter::currentCountFinishedRate(uint64_t count, float rate) {
    // Written as a negated range test so that NaN is rejected too.
    if (!(rate >= 0 && rate <= 1) || totalCount_ == 0)
        return;
    // Subtracting avoids the overflow that adding count to currentCount_ could cause.
    if (count > totalCount_ - currentCount_)
        return;
    // The stored count stays unchanged: with total 10, current 4, count 2 and rate 0.5 this
    // reports (1 + 4) / 10 = 0.5.
    refreshProgressRate((float(count) * rate + float(currentCount_)) / float(totalCount_));
}

void KSProgressCounter::currentOneFinishedRate(float rate) {
    currentCountFinishedRate(1, rate);
}

void KSProgressCounter::refreshProgressRate(float rate) {
    if (!progressBlock_)
        return;
    if (refreshFrequency_ >= 1 && refreshFrequency_ <= 3) {
        // Frequency is the number of decimals that must change. With 2, going from 0.123 to 0.129
        // stays at step 12 and is skipped, while 0.131 reaches step 13.
        double scale = std::pow(10.0, refreshFrequency_);
        if (truncatedInt32(scale * rate) == truncatedInt32(scale * refreshedRate_))
            return;
    } else if (refreshFrequency_ != 0) {
        // Frequencies outside 0 to 3 never report; 0 skips the step test and leaves only the time
        // limit.
        return;
    }
    double now = monotonicSeconds();
    // A rate of 1 or more skips the wait, so completion isn't lost when it closely follows another
    // report.
    if (!(rate >= 1.0f || now - lastRefreshTimeStamp_ > kMinimumReportInterval))
        return;
    lastRefreshTimeStamp_ = now;
    // Stored only for rates that are reported, so small skipped changes add up against the last
    // reported one. Set before the block runs, so a nested call compares with this rate.
    refreshedRate_ = rate;
    progressBlock_(rate);
}
