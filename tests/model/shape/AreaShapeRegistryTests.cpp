/*
 * Checks that stored item types and shape classes lead to each other in both directions, and that
 * an object made from a class reports that same class and descends from the common shape class.
 * Classes are compared by address, so each must have one class object.
 */
#include <gtest/gtest.h>

#include "model/item/TRItemRegistry.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRUserShapes.h"

TEST(AreaShapeRegistry, StoredKindsOfTheShapes) {
    struct Case {
        TRItemType type;
        const TRItemClass* cls;
    };
    const Case cases[] = {
        {TRItemTypeRegion, &TRUserRegion::classObject()},
        {TRItemTypeMultiPolyline, &TRUserMultiPolyline::classObject()},
        {TRItemTypeEllipse, &TRUserEllipse::classObject()},
        {TRItemTypeCircle, &TRUserCircle::classObject()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(TRItemClassOfType(c.type), c.cls);
        EXPECT_EQ(TRItemTypeOfClass(*c.cls), c.type);
        std::shared_ptr<TRItem> made = c.cls->make();
        // Stops here on null, because the next line dereferences it.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(&made->itemClass(), c.cls);
        EXPECT_TRUE(c.cls->isSubclassOfClass(TRMapShape::classObject()));
    }
}
