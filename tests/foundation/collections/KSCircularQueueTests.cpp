/*
 * Checks a circular queue's visible behaviour: what happens when it is full, how it grows, and how
 * indexed edits act once its elements wrap around the buffer. The tests fill a small queue, edit
 * it, and compare a copied snapshot of its contents with a literal list. Capacity and first-index
 * checks show where elements sit in the buffer, which the contents alone cannot. Each test builds
 * its own queues, so they share no state and can run in any order. The last one replaces literal
 * lists with a std::deque driven through the same operations.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "foundation/collections/KSCircularQueue.h"
#include "foundation/runtime/KSException.h"

namespace {

using Queue = KSCircularQueue<std::string>;
using Strings = std::vector<std::string>;

// Copies the elements from first to last, so the result stays valid after the queue is changed.
Strings contents(const Queue& q) {
    Strings out;
    for (const std::string& s : q)
        out.push_back(s);
    return out;
}

// Positional reads must agree with iteration.
Strings byIndex(const Queue& q) {
    Strings out;
    // objectAtIndex returns an optional; an unexpected empty one becomes "?" and shows up as a
    // mismatch instead of throwing.
    for (uint64_t i = 0; i < q.count(); ++i)
        out.push_back(q.objectAtIndex(i).value_or("?"));
    return out;
}

void queueAll(Queue& q, const Strings& items) {
    for (const auto& s : items)
        q.queue(s);
}

} // namespace

TEST(KSCircularQueue, OverwriteModeDropsTheFarEnd) {
    Queue q(3, KSCircularQueueMemoryModeOverwrite);
    queueAll(q, {"a", "b", "c", "d"});
    // The extra parentheses are required: without them the preprocessor would split the braced
    // list at its commas into several macro arguments.
    EXPECT_EQ(contents(q), (Strings{"b", "c", "d"}));
    EXPECT_EQ(q.firstObject(), "b");
    EXPECT_EQ(q.lastObject(), "d");
    EXPECT_EQ(q.capacity(), 3u);

    EXPECT_TRUE(q.backQueue("e")); // the newest goes
    EXPECT_EQ(contents(q), (Strings{"e", "b", "c"}));
    EXPECT_EQ(byIndex(q), contents(q));
    // An empty optional is refused before room is made for it, so even the full queue loses
    // nothing.
    EXPECT_FALSE(q.queue(std::nullopt));
    EXPECT_FALSE(q.backQueue(std::nullopt));
    EXPECT_EQ(q.count(), 3u);
}

TEST(KSCircularQueue, ExceptionModeRaisesAndKeepsTheQueue) {
    Queue q(2, KSCircularQueueMemoryModeException);
    queueAll(q, {"a", "b"});
    // Both ends must raise. The contents check sits after the handler, so it runs on each pass and
    // proves the failed add changed nothing.
    for (bool back : {false, true}) {
        try {
            back ? q.backQueue("c") : q.queue("c");
            ADD_FAILURE() << "a full queue in mode 1 must raise";
        } catch (const KSException& e) {
            EXPECT_EQ(e.name(), "KSCircularQueueFullFillException");
            EXPECT_EQ(e.reason(), "_count reached capacity in KSCircularQueue");
        }
        EXPECT_EQ(contents(q), (Strings{"a", "b"}));
    }
    // Removing one element makes room, so the same add that raised above now succeeds.
    q.dequeue();
    EXPECT_TRUE(q.queue("c"));
    EXPECT_EQ(contents(q), (Strings{"b", "c"}));
}

TEST(KSCircularQueue, ExpandModeDoubles) {
    Queue q(2, KSCircularQueueMemoryModeExpand);
    queueAll(q, {"a", "b"});
    std::vector<uint64_t> capacities;
    // Growth happens on the add that finds the queue full: "c" takes 2 to 4, "d" fits, and "e"
    // takes 4 to 8.
    for (const char* s : {"c", "d", "e"}) {
        q.queue(s);
        capacities.push_back(q.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{4, 4, 8}));
    EXPECT_EQ(contents(q), (Strings{"a", "b", "c", "d", "e"}));

    Queue back(2, KSCircularQueueMemoryModeExpand);
    back.backQueue("b");
    back.backQueue("a");
    // This add finds the queue full at 2, so growth is also covered from the front, and the new
    // element must still come first.
    back.backQueue("z");
    EXPECT_EQ(back.capacity(), 4u);
    EXPECT_EQ(contents(back), (Strings{"z", "a", "b"}));
}

TEST(KSCircularQueue, ExpandToMaxGrowsThenOverwrites) {
    // Doubling 2 would give 4, so the growth step is cut to the maximum of 3. Only after that does
    // a full queue start dropping elements.
    auto q = Queue::initWithMinCapacityMaxCapacity(2, 3);
    EXPECT_EQ(q->memoryMode(), KSCircularQueueMemoryModeExpandToMax);
    queueAll(*q, {"a", "b"});
    EXPECT_EQ(q->capacity(), 2u);
    q->queue("c");
    EXPECT_EQ(q->capacity(), 3u);
    EXPECT_EQ(contents(*q), (Strings{"a", "b", "c"}));
    q->queue("d");
    EXPECT_EQ(q->capacity(), 3u);
    EXPECT_EQ(contents(*q), (Strings{"b", "c", "d"}));
    q->backQueue("z"); // at the maximum the front end overwrites the newest
    EXPECT_EQ(contents(*q), (Strings{"z", "b", "c"}));

    auto wide = Queue::initWithMinCapacityMaxCapacity(2, 7);
    queueAll(*wide, {"1", "2", "3", "4", "5", "6", "7", "8"});
    EXPECT_EQ(wide->capacity(), 7u); // 2 -> 4 -> 7 (not 8)
    EXPECT_EQ(contents(*wide), (Strings{"2", "3", "4", "5", "6", "7", "8"}));
}

TEST(KSCircularQueue, DefaultCapacities) {
    EXPECT_EQ(Queue().capacity(), 8u);
    EXPECT_EQ(Queue().memoryMode(), KSCircularQueueMemoryModeOverwrite);
    // A requested capacity of 0 selects the default of 8, while a nonzero one such as 5 is kept as
    // given, not rounded to a power of two.
    EXPECT_EQ(Queue(0, KSCircularQueueMemoryModeExpand).capacity(), 8u);
    EXPECT_EQ(Queue(0, KSCircularQueueMemoryModeExpand).maxCapacity(), 8u);
    EXPECT_EQ(Queue::initWithMinCapacityMaxCapacity(0, 20)->capacity(), 8u);
    EXPECT_EQ(Queue::queueWithCapacity(5)->capacity(), 5u);
}

TEST(KSCircularQueue, WrappedRangeKeepsQueueOrderThroughGrowth) {
    Queue q(8, KSCircularQueueMemoryModeOverwrite);
    queueAll(q, {"1", "2", "3", "4", "5", "6"});
    // Leaves "5" and "6" in slots 4 and 5. The next adds fill slots 6 and 7, then 0 to 2, giving 7
    // elements in 8 slots.
    for (int i = 0; i < 4; ++i)
        q.dequeue();
    queueAll(q, {"7", "8", "9", "10", "11"}); // wraps around the end of the buffer
    const Strings expected{"5", "6", "7", "8", "9", "10", "11"};
    EXPECT_EQ(q.firstIndex(), 4u);
    EXPECT_EQ(contents(q), expected);
    EXPECT_EQ(byIndex(q), expected);
    std::string text = q.description();
    // The text before the brace holds an address that varies between runs, so the body is compared
    // exactly and the header by fragments.
    std::string body = text.substr(text.find('{'));
    EXPECT_EQ(body, "{\n  5,\n  6,\n  7,\n  8,\n  9,\n  10,\n  11,\n}");
    EXPECT_EQ(text.rfind("KSCircularQueue 0x0x", 0), 0u);
    EXPECT_NE(text.find(" [7/8]{\n"), std::string::npos);

    // Growing a wrapped queue must lay the elements out again in queue order, which is why the
    // first index returns to 0.
    q.setCapacity(16);
    EXPECT_EQ(q.capacity(), 16u);
    EXPECT_EQ(q.firstIndex(), 0u);
    EXPECT_EQ(contents(q), expected);
    q.setCapacity(4); // never shrinks
    EXPECT_EQ(q.capacity(), 16u);
}

TEST(KSCircularQueue, DebugDescriptionListsEverySlot) {
    Queue q(3, KSCircularQueueMemoryModeOverwrite);
    queueAll(q, {"a", "b", "c", "d"}); // first object in slot 1
    std::string text = q.debugDescription();
    std::string body = text.substr(text.find('{'));
    // Lines follow buffer slots, while the bracketed number is the queue index and the star marks
    // the first element. Here "d" has overwritten slot 0, so it is listed first with index 2.
    EXPECT_EQ(body, "{\n  [2]d,\n* [0]b,\n  [1]c,\n}");
    Queue empty(2, KSCircularQueueMemoryModeOverwrite);
    std::string emptyText = empty.debugDescription();
    EXPECT_EQ(emptyText.substr(emptyText.find('{')), "{\n* [0](null),\n  [1](null),\n}");
}

TEST(KSCircularQueue, InsertThroughTheNearerEnd) {
    Queue q(8, KSCircularQueueMemoryModeOverwrite);
    queueAll(q, {"a", "b", "c", "d", "e"});
    q.insertObjectAtIndex("x", 1); // front half
    EXPECT_EQ(contents(q), (Strings{"a", "x", "b", "c", "d", "e"}));
    // "a" moved back from slot 0 to slot 7 and "x" took slot 0, so the four elements behind them
    // stayed where they were.
    EXPECT_EQ(q.firstIndex(), 7u); // it went in through the front
    q.insertObjectAtIndex("y", 4); // back half
    EXPECT_EQ(contents(q), (Strings{"a", "x", "b", "c", "y", "d", "e"}));
    q.insertObjectAtIndex("z", q.count()); // appends
    EXPECT_EQ(q.lastObject(), "z");
    // Adding at the front of a full queue drops the newest element, here "z", so the count stays
    // at 8.
    q.insertObjectAtIndex("w", 0); // prepends (the queue is full: growth rule of mode 0)
    EXPECT_EQ(q.firstObject(), "w");
    q.insertObjectAtIndex("n", q.count() + 1); // beyond the count: nothing
    q.insertObjectAtIndex(std::nullopt, 0);
    EXPECT_EQ(q.count(), 8u);

    Queue one(4, KSCircularQueueMemoryModeOverwrite);
    one.queue("a");
    one.insertObjectAtIndex("b", 0);
    EXPECT_EQ(contents(one), (Strings{"b", "a"}));
}

TEST(KSCircularQueue, RemovalsAndAccessOutOfRange) {
    Queue q(4, KSCircularQueueMemoryModeOverwrite);
    EXPECT_FALSE(q.dequeue());
    EXPECT_FALSE(q.backDequeue());
    EXPECT_FALSE(q.firstObject());
    queueAll(q, {"a", "b", "c", "d", "e"}); // b c d e, wrapped
    // Valid indexes end at count - 1, so 4 is out of range although the buffer has four slots.
    EXPECT_FALSE(q.objectAtIndex(4));
    q.removeObjectAtIndex(4); // at the count: nothing
    EXPECT_EQ(q.count(), 4u);

    q.removeObjectAtIndex(1); // front half
    EXPECT_EQ(contents(q), (Strings{"b", "d", "e"}));
    q.removeObjectAtIndex(1); // back half
    EXPECT_EQ(contents(q), (Strings{"b", "e"}));
    EXPECT_EQ(q.backDequeue(), "e");
    EXPECT_EQ(q.dequeue(), "b");
    EXPECT_EQ(q.firstIndex(), 0u); // reset when it empties

    queueAll(q, {"p", "q", "r"});
    q.setObjectAtIndex("Q", 1);
    // Index 3 equals the count; setting there is ignored and does not append, unlike an insert at
    // the count.
    q.setObjectAtIndex("X", 3);
    q.setObjectAtIndex(std::nullopt, 0);
    q.exchangeObjectAtWithObjectAtIndex(0, 2);
    q.exchangeObjectAtWithObjectAtIndex(0, 9);
    EXPECT_EQ(contents(q), (Strings{"r", "Q", "p"}));
    // The target is the position after removal: taking "r" out leaves Q, p, and index 2 then puts
    // it last.
    q.moveObjectFromIndexToIndex(0, 2);
    EXPECT_EQ(contents(q), (Strings{"Q", "p", "r"}));
    q.moveObjectFromIndexToIndex(2, 0);
    EXPECT_EQ(contents(q), (Strings{"r", "Q", "p"}));
    q.moveObjectFromIndexToIndex(1, 3);
    EXPECT_EQ(contents(q), (Strings{"r", "Q", "p"}));

    q.removeAllObjects();
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.capacity(), 4u);
    EXPECT_TRUE(contents(q).empty());
}

TEST(KSCircularQueue, AddingWhileIteratingRaises) {
    Queue q(4, KSCircularQueueMemoryModeExpand);
    queueAll(q, {"a", "b"});
    // Two elements in four slots leave room for the add, so the exception comes from changing the
    // queue during iteration and not from lack of space.
    try {
        for (const std::string& s : q)
            q.queue(s + "!");
        ADD_FAILURE() << "no exception";
    } catch (const KSException& e) {
        EXPECT_EQ(e.name(), "NSGenericException");
    }
    // Replacing in place is allowed.
    Queue r(4, KSCircularQueueMemoryModeOverwrite);
    queueAll(r, {"a", "b"});
    uint64_t i = 0;
    // s + s builds a new string before the slot is replaced, so s may refer to the very element
    // being overwritten. The counter i follows the iteration position.
    for (const std::string& s : r)
        r.setObjectAtIndex(s + s, i++);
    EXPECT_EQ(contents(r), (Strings{"aa", "bb"}));
}

TEST(KSCircularQueue, HoldsObjectsByReference) {
    KSCircularQueue<std::shared_ptr<int>> q(2, KSCircularQueueMemoryModeOverwrite);
    auto one = std::make_shared<int>(1);
    q.queue(one);
    q.queue(std::make_shared<int>(2));
    // One reference is the local variable and the other is the queue's, so a drop to 1 shows that
    // the queue let go of its own.
    EXPECT_EQ(one.use_count(), 2);
    q.queue(std::make_shared<int>(3)); // releases the oldest
    EXPECT_EQ(one.use_count(), 1);
    // A null pointer is refused like an empty optional, so it pushes nothing out of the full
    // queue.
    EXPECT_FALSE(q.queue(nullptr));
    KSCircularQueue<std::shared_ptr<int>> other(4, KSCircularQueueMemoryModeOverwrite);
    other.addObjectsFromQueue(q);
    EXPECT_EQ(*other.firstObject(), 2);
    EXPECT_EQ(*other.lastObject(), 3);
}

TEST(KSCircularQueue, LongRunAgainstAReferenceDeque) {
    // A deterministic mix of operations compared with std::deque.
    Queue q(3, KSCircularQueueMemoryModeExpand);
    std::deque<std::string> ref;
    uint32_t seed = 12345;
    // Unsigned overflow wraps, so the sequence is the same on each run. Callers shift by 8 because
    // the low bits of such a generator repeat after very short periods.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 3000; ++step) {
        std::string v = std::to_string(step);
        switch ((next() >> 8) % 6) {
        case 0:
            q.queue(v);
            ref.push_back(v);
            break;
        case 1:
            q.backQueue(v);
            ref.push_front(v);
            break;
        case 2:
            q.dequeue();
            // pop_front on an empty deque is undefined, whereas the queue must accept the call and
            // do nothing, so only the reference is guarded.
            if (!ref.empty())
                ref.pop_front();
            break;
        case 3: {
            // The + 1 lets the position equal the size, so appending through insert is covered
            // too.
            uint64_t at = ref.empty() ? 0 : (next() >> 8) % (ref.size() + 1);
            q.insertObjectAtIndex(v, at);
            ref.insert(ref.begin() + ptrdiff_t(at), v);
            break;
        }
        case 4:
            // The guard also keeps the modulo below from dividing by zero.
            if (!ref.empty()) {
                uint64_t at = (next() >> 8) % ref.size();
                q.removeObjectAtIndex(at);
                ref.erase(ref.begin() + ptrdiff_t(at));
            }
            break;
        default:
            q.backDequeue();
            if (!ref.empty())
                ref.pop_back();
        }
        // ASSERT stops at the first step that differs; later steps would only repeat the same
        // divergence.
        ASSERT_EQ(contents(q), Strings(ref.begin(), ref.end())) << "step " << step;
    }
}
