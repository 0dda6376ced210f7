#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/runtime/KSTypeCachedCast.h"

namespace {

// A small hierarchy shaped like the items': a virtual base, interfaces
// mixed in at different depths, and complete types whose virtual base
// lies at different distances.
struct CastRoot {
    virtual ~CastRoot() = default;
    int rootValue = 1;
};
struct CastShown {
    virtual ~CastShown() = default;
    int shown = 2;
};
struct CastClassified {
    virtual ~CastClassified() = default;
    int classID = 3;
};
struct CastMapItem : virtual CastRoot {
    int mode = 4;
};
struct CastShape : CastMapItem, CastClassified {
    double width = 5;
};
struct CastPolygon : CastShape, CastShown {
    int rings = 6;
};
struct CastPlace : CastShown, CastMapItem {
    double latitude = 7;
};
struct CastCategory : virtual CastRoot {
    int color = 8;
};
// Two bases of one type: a cast to it is ambiguous and fails.
struct CastTwice : CastShape, CastPlace {};

// Every cast answers what dynamic_cast answers, for the first object of a
// type and for later ones, in any order of types.
template <typename To> void expectSameAsDynamicCast(CastRoot* object) {
    To* expected = dynamic_cast<To*>(object);
    EXPECT_EQ(KSTypeCachedCast<To>(object), expected);
    EXPECT_EQ(KSTypeCachedCast<To>(object), expected);
    const CastRoot* constant = object;
    EXPECT_EQ(KSTypeCachedCast<const To>(constant), expected);
}

void expectAllCasts(CastRoot* object) {
    expectSameAsDynamicCast<CastMapItem>(object);
    expectSameAsDynamicCast<CastShape>(object);
    expectSameAsDynamicCast<CastPolygon>(object);
    expectSameAsDynamicCast<CastPlace>(object);
    expectSameAsDynamicCast<CastCategory>(object);
    expectSameAsDynamicCast<CastShown>(object);
    expectSameAsDynamicCast<CastClassified>(object);
}

std::vector<std::shared_ptr<CastRoot>> mixedObjects() {
    std::vector<std::shared_ptr<CastRoot>> objects;
    for (int i = 0; i < 3; ++i) {
        objects.push_back(std::make_shared<CastPolygon>());
        objects.push_back(std::make_shared<CastPlace>());
        objects.push_back(std::make_shared<CastCategory>());
        objects.push_back(std::make_shared<CastShape>());
        objects.push_back(std::make_shared<CastTwice>());
        objects.push_back(std::make_shared<CastRoot>());
    }
    return objects;
}

TEST(KSTypeCachedCast, AnswersAsDynamicCastForEveryTypeAndCast) {
    for (const auto& object : mixedObjects())
        expectAllCasts(object.get());
    EXPECT_EQ(KSTypeCachedCast<CastShown>(static_cast<CastRoot*>(nullptr)), nullptr);

    // The pointers found by distance reach the objects' own members.
    auto polygon = std::make_shared<CastPolygon>();
    polygon->shown = 42;
    polygon->classID = 43;
    std::shared_ptr<CastRoot> root = polygon;
    EXPECT_EQ(KSTypeCachedCast<CastShown>(root.get())->shown, 42);
    EXPECT_EQ(KSTypeCachedCast<CastClassified>(root.get())->classID, 43);
    auto shared = KSTypeCachedPointerCast<CastShown>(root);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared.get(), static_cast<CastShown*>(polygon.get()));
    EXPECT_EQ(shared.use_count(), root.use_count()); // shares the owner
    EXPECT_FALSE(KSTypeCachedPointerCast<CastCategory>(root));
    EXPECT_FALSE(KSTypeCachedPointerCast<CastCategory>(std::shared_ptr<CastRoot>()));
}

// A base held twice (not virtually): each copy casts down to the branch it
// lies in, so one object answers differently through either copy.
struct CastPart {
    virtual ~CastPart() = default;
};
struct CastBranch : CastPart {
    int side = 0;
};
struct CastLeft : CastBranch {};
struct CastRight : CastBranch {};
struct CastBothSides : CastLeft, CastRight {};

TEST(KSTypeCachedCast, ABaseHeldTwiceCastsFromEachCopyToItsOwnBranch) {
    for (int i = 0; i < 3; ++i) {
        CastBothSides object;
        CastPart* viaLeft = static_cast<CastLeft*>(&object);
        CastPart* viaRight = static_cast<CastRight*>(&object);
        for (CastPart* part : {viaLeft, viaRight, viaRight, viaLeft}) {
            EXPECT_EQ(KSTypeCachedCast<CastBranch>(part), dynamic_cast<CastBranch*>(part));
            EXPECT_EQ(KSTypeCachedCast<CastLeft>(part), dynamic_cast<CastLeft*>(part));
        }
        EXPECT_EQ(KSTypeCachedCast<CastBranch>(viaRight), static_cast<CastRight*>(&object));
    }
}

// Each thread learns the types for itself; answers stay right when threads
// cast the same types at once.
TEST(KSTypeCachedCast, ThreadsCastAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&wrong, t] {
            auto objects = mixedObjects();
            for (int round = 0; round < 200; ++round)
                for (const auto& object : objects) {
                    CastRoot* raw = object.get();
                    wrong[t] += KSTypeCachedCast<CastShown>(raw) != dynamic_cast<CastShown*>(raw);
                    wrong[t] +=
                        KSTypeCachedCast<CastClassified>(raw) != dynamic_cast<CastClassified*>(raw);
                }
        });
    for (auto& thread : threads)
        thread.join();
    for (int count : wrong)
        EXPECT_EQ(count, 0);
}

} // namespace
