#pragma once

#include <cstdint>
#include <functional>
#include <memory>

// Counts finished units of work out of a known total and reports the
// finished fraction to a block, but only when the fraction has changed at
// the chosen number of decimal digits (refresh frequency 1 to 3; 0 reports
// every change; any other frequency never reports) and at most every 0.1 s;
// a fraction of 1.0 or more is exempt from the time rule so the final report
// is not lost. With the default frequency 2 a progress view gets at most 101
// reports in all.
//
// A counter is driven from one thread at a time (or under the caller's
// lock); the block runs on the thread that advanced the counter.
class KSProgressCounter {
public:
    using ProgressBlock = std::function<void(float rate)>;

    // Frequency 2. Null when the total is 0 or the block is empty.
    static std::shared_ptr<KSProgressCounter> counterWithTotalCountOnProgress(uint64_t totalCount,
                                                                              ProgressBlock block);
    static std::shared_ptr<KSProgressCounter>
    counterWithTotalCountRefreshFrequencyOnProgress(uint64_t totalCount, int32_t refreshFrequency,
                                                    ProgressBlock block);

    KSProgressCounter(uint64_t totalCount, int32_t refreshFrequency, ProgressBlock block);

    uint64_t totalCount() const { return totalCount_; }
    uint64_t currentCount() const { return currentCount_; }
    const ProgressBlock& progressBlock() const { return progressBlock_; }
    void setProgressBlock(ProgressBlock block) { progressBlock_ = std::move(block); }

    // One more unit; past the total it logs "increase progress to %llu out
    // of %llu" and changes nothing.
    void increase();
    // n more units, clamped to the total (logged when it had to be).
    void increaseCount(uint64_t count);
    // Sets the finished count, clamped to the total (logged when it had to be).
    void increaseToCount(uint64_t count);
    void increaseToTotalCount();
    // Progress inside the next `count` units, `rate` (0 to 1) of them done.
    void currentCountFinishedRate(uint64_t count, float rate);
    void currentOneFinishedRate(float rate);
    bool hasFinished() const { return currentCount_ >= totalCount_; }

    // The reporting rule for a fraction.
    void refreshProgressRate(float rate);

private:
    void reportCounts(uint64_t count);

    int32_t refreshFrequency_;
    float refreshedRate_ = 0;
    // Seconds on a clock that never jumps, so a change of the wall clock
    // cannot hold reports back.
    double lastRefreshTimeStamp_;
    uint64_t totalCount_;
    uint64_t currentCount_ = 0;
    ProgressBlock progressBlock_;
};
