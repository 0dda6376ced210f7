// Copies onto one small disk at the same time: each room reserved counts
// what the others are still to write, what lands is given back (the disk
// counts it then), and a copy that ends frees the rest. The free space is
// measured beside the ledger by statvfs on a tmpfs of the test's own.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FilesTestSupport.h"
#include "foundation/files/KSFreeSpace.h"
#include "support/SmallDisk.h"

namespace {

constexpr uint64_t kMiB = 1u << 20;
// tmpfs counts in pages of 4 KiB: a file of 3 MiB takes its 768 pages and,
// as the ledger counts whole blocks, one more.
constexpr uint64_t kFile = 3 * kMiB;
constexpr uint64_t kFootprint = kFile + 4096;
constexpr uint64_t kMargin = 8 * kMiB;

// The description under a locale whose decimal mark is a comma.
std::string descriptionUnderGermanNumbers(const KSFreeSpaceShortage& shortage) {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::string text = shortage.description();
    std::setlocale(LC_ALL, saved.c_str());
    return german ? text : "de_DE.UTF-8 is not installed";
}

TEST(KSFreeSpace, CopiesAtTheSameTimeLeaveTheMarginTogether) {
    const std::string folder = tervio::test::testHome() + "/small";
    tervio::test::SmallDisk disk(folder, 16 * kMiB);
    if (!disk.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here: " << disk.whyNot();
    const uint64_t free = disk.freeBytes();
    ASSERT_EQ(free, 16 * kMiB);
    // What fits beside the margin, counted apart from the ledger: two.
    const size_t fitting = size_t((free - kMargin) / kFootprint);
    ASSERT_EQ(fitting, 2u);

    // Eight copies ask at once.
    std::vector<std::unique_ptr<KSFreeSpaceReservation>> rooms(8);
    std::vector<KSFreeSpaceShortage> shortages(8);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t i = 0; i < rooms.size(); ++i)
        threads.emplace_back([&, i] {
            while (!go)
                std::this_thread::yield();
            rooms[i] = KSFreeSpaceReservation::reserveBelow(folder + "/Inbox/not/yet", kFile,
                                                            kMargin, &shortages[i]);
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    std::vector<size_t> held;
    std::optional<KSFreeSpaceShortage> refused;
    for (size_t i = 0; i < rooms.size(); ++i) {
        if (rooms[i])
            held.push_back(i);
        else
            refused = shortages[i];
    }
    ASSERT_EQ(held.size(), fitting);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->needed, kFootprint + kMargin);
    EXPECT_EQ(refused->left, free - 2 * kFootprint);
    EXPECT_EQ(refused->heldByOthers, 2 * kFootprint);
    const std::string said =
        "it needs 11.0 MB free, 10.0 MB left beside 6.0 MB for other files being copied";
    EXPECT_EQ(refused->description(), said);
    EXPECT_EQ(descriptionUnderGermanNumbers(*refused), said);

    // Another disk knows nothing of these.
    KSFreeSpaceShortage elsewhere;
    EXPECT_TRUE(
        KSFreeSpaceReservation::reserveBelow(tervio::test::testHome(), kFile, kMargin, &elsewhere));

    // The two write their files and say so: what the disk counts now is
    // not counted twice.
    for (size_t i : held) {
        const std::string path = folder + "/copy" + std::to_string(i);
        files_test::writeFile(path, std::string(kFile, 'x'));
        rooms[i]->didWrite(kFile);
    }
    const uint64_t afterWriting = disk.freeBytes();
    ASSERT_EQ(afterWriting, free - 2 * kFile);
    KSFreeSpaceShortage whileHeld;
    EXPECT_FALSE(KSFreeSpaceReservation::reserveBelow(folder, kFile, kMargin, &whileHeld));
    EXPECT_EQ(whileHeld.left, afterWriting - 2 * 4096);
    EXPECT_EQ(whileHeld.heldByOthers, 2 * 4096u);

    // Ended, they hold nothing: only the disk's own count is left.
    rooms.clear();
    KSFreeSpaceShortage ended;
    EXPECT_FALSE(KSFreeSpaceReservation::reserveBelow(folder, kFile, kMargin, &ended));
    EXPECT_EQ(ended.left, afterWriting);
    EXPECT_EQ(ended.description(), "it needs 11.0 MB free, 10.0 MB left");

    // With the files gone there is room again.
    for (size_t i : held)
        std::filesystem::remove(folder + "/copy" + std::to_string(i));
    KSFreeSpaceShortage unused;
    EXPECT_TRUE(KSFreeSpaceReservation::reserveBelow(folder, kFile, kMargin, &unused));
}

} // namespace
