// Memory taken with its pages present: large arrays and blocks that many
// shared objects are carved from. The page counts come from the kernel
// (/proc/self/status and the mapping's own residency through mincore).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "foundation/runtime/KSPopulatedMemory.h"

namespace {

// How many of the pages of [memory, memory + bytes) are resident.
size_t residentPages(const void* memory, size_t bytes) {
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    auto start = reinterpret_cast<uintptr_t>(memory) / page * page;
    size_t pages = (reinterpret_cast<uintptr_t>(memory) + bytes - start + page - 1) / page;
    std::vector<unsigned char> resident(pages);
    if (::mincore(reinterpret_cast<void*>(start), pages * page, resident.data()) != 0)
        return 0;
    return size_t(std::count_if(resident.begin(), resident.end(),
                                [](unsigned char r) { return (r & 1) != 0; }));
}

struct Counted : std::enable_shared_from_this<Counted> {
    explicit Counted(int v) : value(v) { ++alive; }
    ~Counted() { --alive; }
    int value;
    std::string text = "a text longer than the short-string buffer of the library";
    static inline int alive = 0;
};

} // namespace

TEST(KSPopulatedMemoryTest, LargeArraysComeWithTheirPagesPresentAndKeepTheirValuesAsTheyGrow) {
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<uint64_t, KSPopulatedAllocator<uint64_t>> large;
    large.reserve(KSPopulatedMemoryThreshold / sizeof(uint64_t) * 4);
    size_t bytes = large.capacity() * sizeof(uint64_t);
    // Every page is there before anything is written, and reads as zero.
    EXPECT_EQ(residentPages(large.data(), bytes), (bytes + page - 1) / page);
    for (uint64_t i = 0; i < large.capacity(); ++i)
        large.push_back(i * 3);
    EXPECT_EQ(large[12345], 12345u * 3);
    // Growing moves the values into a new populated array.
    large.push_back(7);
    EXPECT_EQ(large[12345], 12345u * 3);
    EXPECT_EQ(large.back(), 7u);

    EXPECT_THROW(KSPopulatedAllocator<uint64_t>().allocate(SIZE_MAX / 2),
                 std::bad_array_new_length);
}

TEST(KSPopulatedMemoryTest, SharedObjectsCarvedFromABlockKeepItUntilTheLastGoes) {
    constexpr size_t kPerObject = sizeof(Counted) + 64;
    auto block = KSPopulatedBlock::blockOfSize(kPerObject * 100);
    ASSERT_TRUE(block);
    std::vector<std::shared_ptr<Counted>> made;
    // More than the block holds: the rest come from the heap.
    for (int i = 0; i < 300; ++i)
        made.push_back(std::allocate_shared<Counted>(KSBlockAllocator<Counted>(block), i));
    size_t carved = size_t(std::count_if(
        made.begin(), made.end(), [&](const auto& object) { return block->holds(object.get()); }));
    EXPECT_GE(carved, 100u);
    EXPECT_LT(carved, 300u);
    EXPECT_FALSE(block->holds(made.back().get()));
    // They are whole objects of their own: shared from themselves, each with
    // its own value, and written texts do not overlap.
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(made[size_t(i)]->value, i);
        EXPECT_EQ(made[size_t(i)]->shared_from_this(), made[size_t(i)]);
        made[size_t(i)]->text += std::to_string(i);
    }
    EXPECT_EQ(made[42]->text.substr(made[42]->text.size() - 2), "42");

    std::weak_ptr<KSPopulatedBlock> watched = block;
    block.reset();
    std::weak_ptr<Counted> last = made[50];
    std::shared_ptr<Counted> kept = made[50];
    made.clear();
    EXPECT_EQ(Counted::alive, 1);
    // One object of the block still held keeps the block.
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(kept->value, 50);
    kept.reset();
    EXPECT_TRUE(last.expired());
    EXPECT_EQ(Counted::alive, 0);
    // A weak owner keeps the object's memory, as with make_shared: the
    // block goes with the last of them.
    EXPECT_FALSE(watched.expired());
    last.reset();
    EXPECT_TRUE(watched.expired());
}

TEST(KSPopulatedMemoryTest, ABlockPopulatedAheadIsUsableAtOnceAndItsThreadKeepsWhatWasWritten) {
    constexpr size_t kBytes = size_t(16) << 20;
    auto block = KSPopulatedBlock::blockPopulatedAhead(kBytes);
    ASSERT_TRUE(block);
    // Objects carved while the thread puts the pages in place keep their
    // values: a page written first is not zeroed again behind it.
    std::vector<std::shared_ptr<Counted>> made;
    for (int i = 0; i < 20000; ++i)
        made.push_back(std::allocate_shared<Counted>(KSBlockAllocator<Counted>(block), i));
    EXPECT_TRUE(block->holds(made.back().get()));
    // Every page of the block is there soon, without a touch of ours (the
    // block starts on a page, a little before the first object).
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const void* start =
        reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(made.front().get()) / page * page);
    size_t pages = kBytes / page - 1;
    for (int wait = 0; wait < 1000 && residentPages(start, pages * page) < pages; ++wait)
        ::usleep(10000);
    EXPECT_EQ(residentPages(start, pages * page), pages);
    for (int i = 0; i < 20000; i += 997)
        EXPECT_EQ(made[size_t(i)]->value, i);
    made.clear();
    block.reset();
    EXPECT_EQ(Counted::alive, 0);

    // A block let go while its thread is still at work waits for it.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(KSPopulatedBlock::blockPopulatedAhead(size_t(256) << 20));
    // A small one is populated at once.
    auto small = KSPopulatedBlock::blockPopulatedAhead(size_t(64) << 10);
    ASSERT_TRUE(small);
    void* first = small->take(size_t(64) << 10, 64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(residentPages(first, size_t(64) << 10), (size_t(64) << 10) / page);
}
