#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/screens/TRTreeDumpFile.h"
#include "support/TestHome.h"
#include "ui/UIClock.h"

using tervio::test::readFile;
using tervio::test::testHome;

namespace {

// The UI clock on test time for one test, handed back after it.
class TreeDumpFile : public ::testing::Test {
protected:
    void SetUp() override { platform::UIClock::beginTestTime(1000); }
    void TearDown() override {
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
    }
    std::string path_ = testHome() + "/tree.txt";
    std::string text_ = "first";
};

TEST_F(TreeDumpFile, RewrittenWhenTheTextChangedAndLastOnFinish) {
    TRTreeDumpFile dump(path_, [this] { return text_; });
    dump.start();
    EXPECT_FALSE(std::filesystem::exists(path_));
    platform::UIClock::advanceBy(0.05);
    EXPECT_EQ("first", readFile(path_));
    text_ = "second";
    platform::UIClock::advanceBy(0.05);
    EXPECT_EQ("second", readFile(path_));
    // Unchanged text looked at again: the file's time moves on (a reader
    // tells a program that looks from one too busy to), the text stays.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path_, old);
    platform::UIClock::advanceBy(0.05);
    EXPECT_GT(std::filesystem::last_write_time(path_), old + std::chrono::minutes(59));
    EXPECT_EQ("second", readFile(path_));
    // Unchanged text is not written again.
    std::filesystem::remove(path_);
    platform::UIClock::advanceBy(0.2);
    EXPECT_FALSE(std::filesystem::exists(path_));

    text_ = "last";
    dump.finish();
    EXPECT_EQ("last", readFile(path_));
    // Each text went in whole under its name: nothing written beside it is left.
    EXPECT_FALSE(std::filesystem::exists(path_ + ".partial"));
    // Finished: the clock no longer writes.
    text_ = "after";
    platform::UIClock::advanceBy(0.2);
    EXPECT_EQ("last", readFile(path_));
}

// A dump that goes before its timer would have its timer call into freed
// memory; the sanitizer sees such a call.
TEST_F(TreeDumpFile, GoneBeforeFinishingLeavesNoTimerBehind) {
    {
        TRTreeDumpFile dump(path_, [this] { return text_; });
        dump.start();
    }
    platform::UIClock::advanceBy(0.2);
    EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(TreeDumpFile, NoPathWritesNothing) {
    int asked = 0;
    TRTreeDumpFile dump("", [&] {
        ++asked;
        return text_;
    });
    dump.start();
    platform::UIClock::advanceBy(0.2);
    dump.finish();
    EXPECT_EQ(0, asked);
}

} // namespace
