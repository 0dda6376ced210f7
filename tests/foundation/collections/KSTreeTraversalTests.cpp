/*
 * Checks a depth-first walk over trees: which start and end calls arrive, in what order, and how
 * the repeat, remove, skip and stop flags set by the callbacks change it. The fake nodes differ in
 * how they answer children() and in whether they can remove a child, which decides what a remove
 * request leads to. Recorder turns calls into short texts such as S:A(0), so an expected walk
 * reads as one list, mostly over the small tree R(A(A1, A2), B). The last tests count nodes, walk
 * from a node itself and walk plain integers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "foundation/collections/KSTreeTraversal.h"

namespace {

// A node whose children are its own live array: the array removeChild
// edits, as the store's item walk keeps it.
class FakeNode : public KSTreeTraversal, public KSTreeTraversalRemoveChildSupport {
public:
    explicit FakeNode(std::string name) : name_(std::move(name)) {}

    // Hands out the shared array itself, so a removal shows at once to a walk that already holds
    // it. It is null until the first add, which marks a leaf.
    KSTreeTraversalChildren<KSTreeNode> children() override { return children_; }
    // The request is logged before the search, so removed also lists a child that was not found.
    // Children are matched by pointer, and the loop returns right after erase because erase
    // invalidates the iterator.
    void removeChild(const KSTreeNode& child) override {
        removed.push_back(nameOf(child));
        if (!children_)
            return;
        for (auto it = children_->begin(); it != children_->end(); ++it)
            if (*it == child) {
                children_->erase(it);
                return;
            }
    }

    // Creates the array on the first child. A node that later loses its last child keeps an empty
    // array and does not go back to null.
    void add(const std::shared_ptr<KSTreeTraversal>& child) {
        if (!children_)
            children_ = std::make_shared<std::vector<KSTreeNode>>();
        children_->push_back(child);
    }
    size_t childCount() const { return children_ ? children_->size() : 0; }

    // Defined further down, because its body needs FixedNode to be a complete type.
    static std::string nameOf(const KSTreeNode& node);

    std::string name_;
    std::vector<std::string> removed;

private:
    KSTreeTraversalChildren<KSTreeNode> children_;
};

// A parent that cannot remove children.
class FixedNode : public KSTreeTraversal {
public:
    explicit FixedNode(std::string name) : name_(std::move(name)) {}
    // Shares its live array just as FakeNode does, so the missing removal interface is the one
    // difference that matters to the walk.
    KSTreeTraversalChildren<KSTreeNode> children() override { return children_; }
    void add(const std::shared_ptr<KSTreeTraversal>& child) {
        if (!children_)
            children_ = std::make_shared<std::vector<KSTreeNode>>();
        children_->push_back(child);
    }
    std::string name_;

private:
    KSTreeTraversalChildren<KSTreeNode> children_;
};

// A parent whose removeChild takes the child out of its list, but whose
// children() answers a fresh copy each time: removal is never seen.
class CopyingNode : public KSTreeTraversal, public KSTreeTraversalRemoveChildSupport {
public:
    KSTreeTraversalChildren<KSTreeNode> children() override {
        return std::make_shared<std::vector<KSTreeNode>>(list_);
    }
    // Changes list_ only. Arrays handed out by earlier children() calls are separate copies and
    // keep the child.
    void removeChild(const KSTreeNode& child) override {
        for (auto it = list_.begin(); it != list_.end(); ++it)
            if (*it == child) {
                list_.erase(it);
                return;
            }
    }
    std::vector<KSTreeNode> list_;
};

// Tries the two named types in turn. "?" stands for a node of another type, such as CopyingNode or
// a plain KSTreeTraversal, and "nil" for a null pointer, for which both casts give null.
std::string FakeNode::nameOf(const KSTreeNode& node) {
    if (auto f = std::dynamic_pointer_cast<FakeNode>(node))
        return f->name_;
    if (auto f = std::dynamic_pointer_cast<FixedNode>(node))
        return f->name_;
    return node ? "?" : "nil";
}

// No indexes give "()", and 0 then 1 give "(0,1)". The comma is added only once something stands
// before it.
std::string joinIndexes(const std::vector<uint64_t>& indexes) {
    std::string out;
    for (uint64_t i : indexes)
        out += (out.empty() ? "" : ",") + std::to_string(i);
    return "(" + out + ")";
}

// R(A(A1, A2), B)
struct Tree {
    std::shared_ptr<FakeNode> R = std::make_shared<FakeNode>("R");
    std::shared_ptr<FakeNode> A = std::make_shared<FakeNode>("A");
    std::shared_ptr<FakeNode> A1 = std::make_shared<FakeNode>("A1");
    std::shared_ptr<FakeNode> A2 = std::make_shared<FakeNode>("A2");
    std::shared_ptr<FakeNode> B = std::make_shared<FakeNode>("B");
    // The order of the add calls fixes the positions the tests expect: A is 0 and B is 1 under R,
    // A1 is 0 and A2 is 1 under A. Each Tree makes its own nodes, so removals in one test do not
    // reach another.
    Tree() {
        R->add(A);
        R->add(B);
        A->add(A1);
        A->add(A2);
    }
};

// Records every call as "S:name" / "E:name", with extras on request.
struct Recorder {
    std::vector<std::string> calls;
    // Both switches are read at each call, so they have to be set before the walk begins.
    bool withIndexes = false;
    bool withVisits = false;

    // Indexes come before the visit number: with both switches on, "S:A(0)#1" is the start call
    // for A, child 0 of the root, on its second visit.
    std::string entry(const char* kind, const std::vector<uint64_t>& indexes,
                      const KSTreeNode& node, uint64_t visit) const {
        std::string s = std::string(kind) + ":" + FakeNode::nameOf(node);
        if (withIndexes)
            s += joinIndexes(indexes);
        if (withVisits)
            s += "#" + std::to_string(visit);
        return s;
    }

    // The start block; `act` may set the flags for a node (null for the root).
    KSTreeTraversalStartBlock<>
    start(std::function<void(const std::string&, uint64_t, bool*, bool*, bool*, bool*)> act =
              nullptr) {
        // Holds a pointer to this recorder, so the recorder must outlive the block and stay in
        // place. The call is recorded before act runs, so a node that act skips, removes or stops
        // at still appears in the list.
        return [this, act](const std::vector<KSTreeNode>&, const std::vector<uint64_t>& indexes,
                           const KSTreeNode& node, uint64_t visit, bool* repeat, bool* remove,
                           bool* skip, bool* stop) {
            calls.push_back(entry("S", indexes, node, visit));
            if (act)
                act(FakeNode::nameOf(node), visit, repeat, remove, skip, stop);
        };
    }
    KSTreeTraversalEndBlock<>
    end(std::function<void(const std::string&, uint64_t, bool*, bool*, bool*)> act = nullptr) {
        // An end block gets the node's children where a start block gets the skip flag, as there
        // is nothing left to skip by then. Recording again comes before act.
        return [this, act](const std::vector<KSTreeNode>&, const std::vector<uint64_t>& indexes,
                           const KSTreeNode& node, uint64_t visit, bool* repeat, bool* remove,
                           const KSTreeTraversalChildren<KSTreeNode>&, bool* stop) {
            calls.push_back(entry("E", indexes, node, visit));
            if (act)
                act(FakeNode::nameOf(node), visit, repeat, remove, stop);
        };
    }
};

using Calls = std::vector<std::string>;

} // namespace

TEST(KSTreeTraversal, StartsInPreOrderEndsInPostOrderWithPaths) {
    Tree t;
    Recorder rec;
    rec.withIndexes = true;
    std::vector<std::string> ancestorsOfA2;
    auto start = rec.start();
    // Wraps the recorder's block to look at the ancestors of one node. They run from the root down
    // and leave out the node itself, so A2 gives R, A.
    auto startWithAncestors = [&](const std::vector<KSTreeNode>& ancestors,
                                  const std::vector<uint64_t>& indexes, const KSTreeNode& node,
                                  uint64_t visit, bool* repeat, bool* remove, bool* skip,
                                  bool* stop) {
        if (node == t.A2)
            for (const auto& a : ancestors)
                ancestorsOfA2.push_back(FakeNode::nameOf(a));
        start(ancestors, indexes, node, visit, repeat, remove, skip, stop);
    };
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(t.R, startWithAncestors, rec.end()));
    // The index path holds one position for each level below the root: A2 is (0,1), child 1 of
    // child 0, and the root has an empty path.
    EXPECT_EQ(rec.calls, (Calls{"S:R()", "S:A(0)", "S:A1(0,0)", "E:A1(0,0)", "S:A2(0,1)",
                                "E:A2(0,1)", "E:A(0)", "S:B(1)", "E:B(1)", "E:R()"}));
    EXPECT_EQ(ancestorsOfA2, (std::vector<std::string>{"R", "A"}));
}

// For the root the start block gets null for repeat, remove and skip, so a block that writes to
// them must check the pointer or the node first.
TEST(KSTreeTraversal, RootFlagsAreNullAndTheRootEnds) {
    Tree t;
    bool rootPointersNull = false;
    std::vector<KSTreeTraversalChildren<KSTreeNode>> endChildren;
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R,
        [&](const std::vector<KSTreeNode>& ancestors, const std::vector<uint64_t>& indexes,
            const KSTreeNode& node, uint64_t, bool* repeat, bool* remove, bool* skip, bool*) {
            if (node == t.R)
                rootPointersNull =
                    ancestors.empty() && indexes.empty() && !repeat && !remove && !skip;
        },
        [&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&, const KSTreeNode& node,
            uint64_t, bool*, bool*, const KSTreeTraversalChildren<KSTreeNode>& children, bool*) {
            if (node == t.R || node == t.B)
                endChildren.push_back(children);
        }));
    EXPECT_TRUE(rootPointersNull);
    // B ends before R, so element 0 belongs to B and element 1 to R. The assertion guards the
    // indexing that follows.
    ASSERT_EQ(endChildren.size(), 2u);
    EXPECT_FALSE(endChildren[0]);          // B is a leaf
    EXPECT_EQ(endChildren[1]->size(), 2u); // R's own array
}

TEST(KSTreeTraversal, SkipChildren) {
    Tree t;
    Recorder rec;
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R, rec.start([](const std::string& n, uint64_t, bool*, bool*, bool* skip, bool*) {
            if (n == "A")
                *skip = true;
        }),
        rec.end()));
    // A skipped node gets no end call either: E:A is missing along with A's children, while the
    // walk goes on to B.
    EXPECT_EQ(rec.calls, (Calls{"S:R", "S:A", "S:B", "E:B", "E:R"}));
}

TEST(KSTreeTraversal, RemoveFromTheLiveChildren) {
    Tree t;
    Recorder rec;
    rec.withIndexes = true;
    // After the removal the walk has to look at the same position again. Moving on to position 1
    // would step over A2, which has slid down to 0.
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R, rec.start([](const std::string& n, uint64_t, bool*, bool* remove, bool*, bool*) {
            if (n == "A1")
                *remove = true;
        }),
        rec.end()));
    EXPECT_EQ(t.A->removed, (std::vector<std::string>{"A1"}));
    EXPECT_EQ(t.A->childCount(), 1u);
    // The same position of A now holds A2; A1 gets no end call.
    EXPECT_EQ(rec.calls, (Calls{"S:R()", "S:A(0)", "S:A1(0,0)", "S:A2(0,0)", "E:A2(0,0)", "E:A(0)",
                                "S:B(1)", "E:B(1)", "E:R()"}));
}

TEST(KSTreeTraversal, RemoveFromTheEndBlock) {
    Tree t;
    Recorder rec;
    // Here the remove flag is written without a check, even for R: unlike the start block, the end
    // block gets a usable pointer for the root, and the request simply has no effect.
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R, rec.start(), rec.end([](const std::string& n, uint64_t, bool*, bool* remove, bool*) {
            *remove = n == "A1" || n == "A2" || n == "R"; // the root cannot be removed
        })));
    EXPECT_EQ(rec.calls,
              (Calls{"S:R", "S:A", "S:A1", "E:A1", "S:A2", "E:A2", "E:A", "S:B", "E:B", "E:R"}));
    // A1 goes at its end call, A2 slides to position 0, is walked there and goes too, so both are
    // removed without one being missed.
    EXPECT_EQ(t.A->removed, (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(t.A->childCount(), 0u);
    EXPECT_EQ(t.R->childCount(), 2u);
}

TEST(KSTreeTraversal, RepeatWithChildrenWalked) {
    Tree t;
    Recorder rec;
    rec.withVisits = true;
    // Records the value the repeat flag already has when the end block is entered: it carries over
    // the start block's request, true on A's first visit and false on the second.
    std::vector<bool> endRepeatPresets;
    // The test on visit matters: asking for a repeat on each visit would walk A without end.
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R, rec.start([](const std::string& n, uint64_t visit, bool* repeat, bool*, bool*, bool*) {
            if (n == "A" && visit == 0)
                *repeat = true;
        }),
        rec.end([&](const std::string& n, uint64_t, bool* repeat, bool*, bool*) {
            if (n == "A")
                endRepeatPresets.push_back(*repeat);
        })));
    // The visit number belongs to the node under repeat. A goes from #0 to #1, while its children
    // begin again at #0 on the second pass.
    EXPECT_EQ(rec.calls,
              (Calls{"S:R#0", "S:A#0", "S:A1#0", "E:A1#0", "S:A2#0", "E:A2#0", "E:A#0", "S:A#1",
                     "S:A1#0", "E:A1#0", "S:A2#0", "E:A2#0", "E:A#1", "S:B#0", "E:B#0", "E:R#0"}));
    EXPECT_EQ(endRepeatPresets, (std::vector<bool>{true, false}));
}

TEST(KSTreeTraversal, RepeatCanBeCancelledInTheEndBlock) {
    Tree t;
    Recorder rec;
    // The start block asks for a repeat on each visit of B, and the end block has the last word:
    // clearing the flag there leaves one visit.
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R, rec.start([](const std::string& n, uint64_t, bool* repeat, bool*, bool*, bool*) {
            if (n == "B")
                *repeat = true;
        }),
        rec.end([](const std::string& n, uint64_t, bool* repeat, bool*, bool*) {
            if (n == "B")
                *repeat = false;
        })));
    EXPECT_EQ(rec.calls,
              (Calls{"S:R", "S:A", "S:A1", "E:A1", "S:A2", "E:A2", "E:A", "S:B", "E:B", "E:R"}));
}

TEST(KSTreeTraversal, RepeatAndSkipRestartAtOnce) {
    Tree t;
    Recorder rec;
    rec.withVisits = true;
    // Repeat together with skip starts the node over without its children and without an end call.
    // Visits 0 and 1 of A leave only a start each; visit 2 sets neither flag and runs through to
    // E:A#2.
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        t.R,
        rec.start([](const std::string& n, uint64_t visit, bool* repeat, bool*, bool* skip, bool*) {
            if (n == "A" && visit < 2) {
                *repeat = true;
                *skip = true;
            }
        }),
        rec.end()));
    EXPECT_EQ(rec.calls, (Calls{"S:R#0", "S:A#0", "S:A#1", "S:A#2", "S:A1#0", "E:A1#0", "S:A2#0",
                                "E:A2#0", "E:A#2", "S:B#0", "E:B#0", "E:R#0"}));
}

TEST(KSTreeTraversal, RepeatWithoutAnEndBlockNeedsSkip) {
    Tree t;
    Recorder rec;
    // A repeat without skip is carried out when the node ends. This walk has no end block, so the
    // flag has no effect and A and its children appear once.
    EXPECT_TRUE(KSTreeTraversal::traverseOn(
        t.R, rec.start([](const std::string& n, uint64_t visit, bool* repeat, bool*, bool*, bool*) {
            if (n == "A" && visit == 0)
                *repeat = true; // no end call: no second visit
        })));
    EXPECT_EQ(rec.calls, (Calls{"S:R", "S:A", "S:A1", "S:A2", "S:B"}));
}

TEST(KSTreeTraversal, StopEndsEverything) {
    // inEnd chooses the block that raises the stop, so one loop covers both.
    struct Case {
        std::string stopAt;
        bool inEnd;
        Calls expected;
    };
    // Calls after the stop must be missing, end calls of open ancestors included. The last case
    // stops at R's end: nothing is left to walk, and the result is still false.
    const std::vector<Case> cases = {
        {"R", false, {"S:R"}},
        {"A1", false, {"S:R", "S:A", "S:A1"}},
        {"A2", true, {"S:R", "S:A", "S:A1", "E:A1", "S:A2", "E:A2"}},
        {"R", true, {"S:R", "S:A", "S:A1", "E:A1", "S:A2", "E:A2", "E:A", "S:B", "E:B", "E:R"}},
    };
    for (const Case& c : cases) {
        Tree t;
        Recorder rec;
        // Stop is written for the root as well. It is the one flag whose pointer is valid for the
        // root in the start block.
        bool ok = KSTreeTraversal::traverseOnStartOnEnd(
            t.R, rec.start([&](const std::string& n, uint64_t, bool*, bool*, bool*, bool* stop) {
                *stop = !c.inEnd && n == c.stopAt;
            }),
            rec.end([&](const std::string& n, uint64_t, bool*, bool*, bool* stop) {
                *stop = c.inEnd && n == c.stopAt;
            }));
        EXPECT_FALSE(ok) << c.stopAt;
        EXPECT_EQ(rec.calls, c.expected) << c.stopAt;
    }

    // Stop together with remove still removes, then stops.
    Tree t;
    Recorder rec;
    EXPECT_FALSE(KSTreeTraversal::traverseOn(
        t.R, rec.start([](const std::string& n, uint64_t, bool*, bool* remove, bool*, bool* stop) {
            if (remove)
                *remove = *stop = n == "A1";
        })));
    // One child left shows that the removal was carried out before the walk ended.
    EXPECT_EQ(t.A->childCount(), 1u);
    EXPECT_EQ(rec.calls, (Calls{"S:R", "S:A", "S:A1"}));
}

TEST(KSTreeTraversal, SeveralRootsStopAtTheFirstStoppedWalk) {
    Tree t1, t2, t3;
    Recorder rec;
    // A leaf, a node with children and another leaf, taken from separate trees. The second walk
    // stops at A1, so the third root gets no call and the result is false.
    std::vector<KSTreeNode> roots{t1.B, t2.A, t3.B};
    EXPECT_FALSE(KSTreeTraversal::traverseRootObjectsWithChildrenBlockOnStartOnEnd<KSTreeNode>(
        roots, KSTreeTraversal::childrenBlock(),
        rec.start([](const std::string& n, uint64_t, bool*, bool*, bool*, bool* stop) {
            *stop = n == "A1";
        }),
        rec.end()));
    EXPECT_EQ(rec.calls, (Calls{"S:B", "E:B", "S:A", "S:A1"}));
    // With no roots nothing can stop, so the result is true, and a null start block is accepted.
    EXPECT_TRUE(KSTreeTraversal::traverseRootObjectsWithChildrenBlockOn<KSTreeNode>(
        {}, KSTreeTraversal::childrenBlock(), nullptr));
}

// A remove request whose parent cannot remove children must not make the
// walk look at the same node forever: it is taken as a skip.
TEST(KSTreeTraversal, RemoveUnderAParentThatCannotRemoveIsASkip) {
    auto R = std::make_shared<FixedNode>("R");
    auto A = std::make_shared<FixedNode>("A");
    auto A1 = std::make_shared<FakeNode>("A1");
    auto A2 = std::make_shared<FakeNode>("A2");
    auto B = std::make_shared<FakeNode>("B");
    R->add(A);
    R->add(B);
    A->add(A1);
    A->add(A2);
    // A1 gets a child so that a skip can be seen: if the failed removal were merely ignored, A1x
    // would be walked.
    A1->add(std::make_shared<FakeNode>("A1x"));

    Recorder rec;
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        R, rec.start([](const std::string& n, uint64_t, bool*, bool* remove, bool*, bool*) {
            if (remove)
                *remove = n == "A1";
        }),
        rec.end()));
    // Neither E:A1 nor A1x appears, which is just what a skip leaves.
    EXPECT_EQ(rec.calls, (Calls{"S:R", "S:A", "S:A1", "S:A2", "E:A2", "E:A", "S:B", "E:B", "E:R"}));

    // From the end block the node simply ends.
    Recorder endRec;
    // By the end call the children are already walked, so there is nothing left to skip. A2 is
    // ended as usual and the walk moves on to B.
    EXPECT_TRUE(KSTreeTraversal::traverseOnStartOnEnd(
        R, endRec.start(),
        endRec.end([](const std::string& n, uint64_t, bool*, bool* remove, bool*) {
            *remove = n == "A2";
        })));
    EXPECT_EQ(endRec.calls, (Calls{"S:R", "S:A", "S:A1", "S:A1x", "E:A1x", "E:A1", "S:A2", "E:A2",
                                   "E:A", "S:B", "E:B", "E:R"}));
}

TEST(KSTreeTraversal, RemovalThatDoesNotShowInTheChildrenIsASkip) {
    auto root = std::make_shared<CopyingNode>();
    auto x = std::make_shared<FakeNode>("x");
    auto y = std::make_shared<FakeNode>("y");
    root->list_ = {x, y};
    Recorder rec;
    // The array the walk holds still has x at position 0 after the removal. Looking there again
    // would meet x each time, so the walk has to go on to y.
    EXPECT_TRUE(KSTreeTraversal::traverseOn(
        root, rec.start([](const std::string& n, uint64_t, bool*, bool* remove, bool*, bool*) {
            if (remove)
                *remove = n == "x";
        })));
    // "S:?" is the root, a type that nameOf has no name for.
    EXPECT_EQ(rec.calls, (Calls{"S:?", "S:x", "S:y"}));
    // The node did take x out of its own list, even though the walk treated the request as a skip.
    EXPECT_EQ(root->list_.size(), 1u);
}

TEST(KSTreeTraversal, Counting) {
    Tree t;
    EXPECT_EQ(t.R->totalCount(), 5u);
    EXPECT_EQ(KSTreeTraversal::totalCountOfTraversalQuit(t.R, nullptr), 5u);
    EXPECT_EQ(t.A->totalCount(), 3u);

    // The block's return value says whether the node counts. The root is the one node without
    // ancestors, so 4 of the 5 remain.
    auto notRoot = [&](const std::vector<KSTreeNode>& ancestors, const std::vector<uint64_t>&,
                       const KSTreeNode&, bool*, bool*) { return !ancestors.empty(); };
    EXPECT_EQ(t.R->countWithBlockQuit(notRoot, nullptr), 4u);

    // Skip and the return value are independent: A itself counts and its two children are not
    // reached, so R, A and B make 3.
    auto skipA = [&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&,
                     const KSTreeNode& node, bool* skip, bool*) {
        if (node == t.A)
            *skip = true;
        return true;
    };
    EXPECT_EQ(t.R->countWithBlockQuit(skipA, nullptr), 3u);

    auto stopAtA2 = [&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&,
                        const KSTreeNode& node, bool*, bool* stop) {
        *stop = node == t.A2;
        return true;
    };
    EXPECT_EQ(t.R->countWithBlockQuit(stopAtA2, nullptr), 3u); // the stopping node is not counted

    // The flag is read before the root too, so a count that starts with it set gives 0. Being
    // atomic, it can be set from another thread while a count runs.
    std::atomic<bool> quit{true};
    EXPECT_EQ(t.R->totalCountWithQuit(&quit), 0u);
    // The quit flag is read afresh at every node.
    quit = false;
    // A sets the flag from within its own call and still counts. The next node, A1, finds it set,
    // which leaves R and A.
    auto quitAfterA = [&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&,
                          const KSTreeNode& node, bool*, bool*) {
        if (node == t.A)
            quit = true;
        return true;
    };
    EXPECT_EQ(t.R->countWithBlockQuit(quitAfterA, &quit), 2u);

    // A null root counts as nothing, although a plain walk does make a start call for it.
    EXPECT_EQ(KSTreeTraversal::totalCountOfTraversalQuit(nullptr, nullptr), 0u);
}

// A null root is passed on to the start block, so a block has to check the node before using it.
// The walk then finishes with true.
TEST(KSTreeTraversal, NilRootGetsItsStartCall) {
    int starts = 0;
    EXPECT_TRUE(KSTreeTraversal::traverseOn(
        nullptr, [&](const std::vector<KSTreeNode>&, const std::vector<uint64_t>&,
                     const KSTreeNode& node, uint64_t, bool*, bool*, bool*, bool*) {
            EXPECT_FALSE(node);
            ++starts;
        }));
    EXPECT_EQ(starts, 1);
}

TEST(KSTreeTraversal, InstanceWalksUseTheNodeAsRoot) {
    Tree t;
    Recorder rec;
    // A becomes the root of this walk, so R and B are not visited even though A hangs below R.
    EXPECT_TRUE(t.A->traverseOnStartOnEnd(rec.start(), rec.end()));
    EXPECT_EQ(rec.calls, (Calls{"S:A", "S:A1", "E:A1", "S:A2", "E:A2", "E:A"}));
    Recorder leaf;
    // The base class used directly answers no children and behaves as a leaf: one start call and a
    // count of 1.
    auto plain = std::make_shared<KSTreeTraversal>();
    EXPECT_TRUE(plain->traverseOn(leaf.start()));
    EXPECT_EQ(leaf.calls, (Calls{"S:?"}));
    EXPECT_EQ(plain->totalCount(), 1u);
}

// Any node type walks with its own children block; the walk keeps its own
// stack, so deep trees do not recurse.
TEST(KSTreeTraversal, GenericNodesAndDeepTrees) {
    const int64_t depth = 20000;
    // The tree is made on demand: node n has the single child n + 1, and 20000 has none, which
    // gives 20001 nodes in one chain. The lambda reads depth without capturing it, which works
    // only while depth is a const integer with a constant initialiser.
    auto chain = [](const int64_t& n) -> KSTreeTraversalChildren<int64_t> {
        if (n >= depth)
            return nullptr;
        return std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{n + 1});
    };
    uint64_t maxAncestors = 0;
    int64_t lastEnd = -1;
    EXPECT_TRUE(KSTreeTraversal::traverseRootObjectWithChildrenBlockOnStartOnEnd<int64_t>(
        0, chain,
        [&](const std::vector<int64_t>& ancestors, const std::vector<uint64_t>&, const int64_t&,
            uint64_t, bool*, bool*, bool*,
            bool*) { maxAncestors = std::max<uint64_t>(maxAncestors, ancestors.size()); },
        [&](const std::vector<int64_t>&, const std::vector<uint64_t>&, const int64_t& n, uint64_t,
            bool*, bool*, const KSTreeTraversalChildren<int64_t>&, bool*) { lastEnd = n; }));
    // The deepest node, 20000, has the ancestors 0 to 19999, which makes 20000 of them.
    EXPECT_EQ(maxAncestors, uint64_t(depth));
    // End calls come from the deepest node upwards, so the root's comes last. Starting at -1 shows
    // that an end call came at all.
    EXPECT_EQ(lastEnd, 0);
    EXPECT_EQ(
        (KSTreeTraversal::totalCountOfTraversalRootObjectWithChildrenBlockCounterBlockQuit<int64_t>(
            0, chain, nullptr, nullptr)),
        uint64_t(depth + 1));

    // The children block is asked once per node and walk.
    int asked = 0;
    // The root 0 has children 1 and 2, both leaves, so three nodes give three questions. Asking
    // again on return to the root would raise the number. The null start block does not cut the
    // walk short.
    auto counting = [&](const int64_t& n) -> KSTreeTraversalChildren<int64_t> {
        ++asked;
        return n == 0 ? std::make_shared<std::vector<int64_t>>(std::vector<int64_t>{1, 2})
                      : nullptr;
    };
    KSTreeTraversal::traverseRootObjectWithChildrenBlockOn<int64_t>(0, counting, nullptr);
    EXPECT_EQ(asked, 3);
}
