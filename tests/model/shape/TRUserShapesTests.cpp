/*
 * Checks the default looks of the stored user shapes, their registration as item classes and the
 * shapes made from download region codes. The shape tests build objects directly and read their
 * properties, in places next to the plain map shape they derive from. The registry test goes from
 * type to class, back again, and then to a made object. The region tests turn a code into a shape
 * and the shape back into its code.
 */
#include <gtest/gtest.h>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/item/TRItemRegistry.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"

namespace {

// Looks the text up in the same main bundle the app uses, so a comparison with it holds in
// whatever language the tests run.
std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

TEST(TRUserShapes, ANewTrackIsOrangeWidthFourFinishedAndHidden) {
    TRUserTrackPath track;
    EXPECT_EQ(track.lineWidth(), 4.0);
    EXPECT_EQ(track.lineColor(), 0x64007AFFu);
    EXPECT_EQ(track.status(), TRTrackPathStatusFinished);
    EXPECT_FALSE(track.isShowOnMap());
    track.setShowOnMap(true);
    EXPECT_TRUE(track.isShowOnMap());
}

TEST(TRUserShapes, AreaLeavesDrawAThinOrangeLine) {
    TRUserRegion region;
    TRUserEllipse ellipse;
    TRUserCircle circle;
    // The list borrows the three locals above through their common base; the trace names the class
    // that failed.
    for (const TRMapShape* shape :
         {static_cast<const TRMapShape*>(&region), static_cast<const TRMapShape*>(&ellipse),
          static_cast<const TRMapShape*>(&circle)}) {
        SCOPED_TRACE(shape->itemClass().name);
        EXPECT_EQ(shape->lineWidth(), 2.0);
        EXPECT_EQ(shape->lineColor(), TRUserShapeDefaultLineColor);
    }
    // Polylines and polygons keep the line styles of their map shapes.
    EXPECT_EQ(TRUserPolyline().lineWidth(), TRMapPolyline().lineWidth());
    // Compared with a fresh map shape instead of a fixed number, so a changed default there does
    // not break this test.
    EXPECT_EQ(TRUserPolygon().fillColor(), TRMapPolygon().fillColor());
    EXPECT_FALSE(TRUserPolygon().isShowOnMap());
}

TEST(TRUserShapes, PolylineLineEndsFollowTheDisplayModeBit) {
    TRUserPolyline line;
    EXPECT_FALSE(line.drawLineEndsWithLine());
    line.setDisplayModeMaskEnable(TRShapeDisplayModeLineEnds, true);
    EXPECT_TRUE(line.drawLineEndsWithLine());
    // The plain map line never draws them.
    TRMapPolyline plain;
    // The same bit is set here, so the different answer comes from the class and not from the
    // mask.
    plain.setDisplayModeMaskEnable(TRShapeDisplayModeLineEnds, true);
    EXPECT_FALSE(plain.drawLineEndsWithLine());
}

TEST(TRUserShapes, LeavesAreRegisteredForTheirTypes) {
    // Ties an item type to the class registered for it and to the map class that one must derive
    // from.
    struct Case {
        TRItemType type;
        const TRItemClass* cls;
        const TRItemClass* base;
    };
    const Case cases[] = {
        {TRItemTypePolyline, &TRUserPolyline::classObject(), &TRMapPolyline::classObject()},
        {TRItemTypePolygon, &TRUserPolygon::classObject(), &TRMapPolygon::classObject()},
        {TRItemTypeRegion, &TRUserRegion::classObject(), &TRMapRectangle::classObject()},
        {TRItemTypeMultiPolyline, &TRUserMultiPolyline::classObject(),
         &TRMapMultiLineInterpolate::classObject()},
        {TRItemTypeTrackPath, &TRUserTrackPath::classObject(), &TRMapTrackPath::classObject()},
        {TRItemTypeEllipse, &TRUserEllipse::classObject(), &TRMapEllipse::classObject()},
        {TRItemTypeCircle, &TRUserCircle::classObject(), &TRMapCircle::classObject()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls->name);
        // Classes are compared by address: there is one class object per class, and both
        // directions of the registry have to agree on it.
        EXPECT_EQ(TRItemClassOfType(c.type), c.cls);
        EXPECT_EQ(TRItemTypeOfClass(*c.cls), c.type);
        EXPECT_TRUE(c.cls->isSubclassOfClass(*c.base));
        std::shared_ptr<TRItem> made = c.cls->make();
        ASSERT_TRUE(made);
        // A made object must report the leaf class itself; a class that inherited the maker of its
        // base would fail here.
        EXPECT_EQ(&made->itemClass(), c.cls);
        auto flag = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(made);
        ASSERT_TRUE(flag);
        EXPECT_FALSE(flag->isShowOnMap());
        EXPECT_TRUE(std::dynamic_pointer_cast<TRUserItem>(made));
    }
}

TEST(TRDownloadRegionShape, CodesMakeDashedFilledUnselectableShapes) {
    // The shape is rebuilt from encoded coordinates alone, so an equal bounding region below shows
    // that the encoding and the code's shape fit together.
    TRMapRectangle source(TRCoordinateRegionMake(47, 11, 48, 12), TRCoordinateTypeReal);
    std::optional<platform::Bytes> blob = source.encodedCoordinatesData();
    ASSERT_TRUE(blob);
    std::shared_ptr<TRMapShape> shape =
        TRDownloadRegionShapeCreate(TRDownloadRegionShapeRectangle, *blob, TRCoordinateTypeReal);
    ASSERT_TRUE(shape);
    EXPECT_TRUE(std::dynamic_pointer_cast<TRMapRectangle>(shape));
    EXPECT_EQ(shape->recordBoundingRegion(), source.recordBoundingRegion());
    EXPECT_EQ(shape->lineColor(), 0x46133B0Du);
    EXPECT_EQ(shape->fillColor(), 0x2B2BD405u);
    EXPECT_EQ(shape->lineWidth(), 2.0);
    EXPECT_TRUE(shape->isDisplayModeMaskEnable(TRShapeDisplayModeDash));
    EXPECT_TRUE(shape->isDisplayModeMaskEnable(TRShapeDisplayModeFill));
    EXPECT_FALSE(shape->isSelectable());
    EXPECT_EQ(shape->title(), localized("DownloadMap_Region_Default_Title"));
    EXPECT_EQ(TRDownloadRegionShapeType(shape.get()), TRDownloadRegionShapeRectangle);
}

TEST(TRDownloadRegionShape, EachCodeRoundTripsAndOthersGiveNone) {
    // Empty coordinate data still gives a shape, and its type alone leads back to the code.
    for (uint64_t code = 1; code <= 4; ++code) {
        SCOPED_TRACE(code);
        std::shared_ptr<TRMapShape> shape =
            TRDownloadRegionShapeCreate(code, {}, TRCoordinateTypeReal);
        ASSERT_TRUE(shape);
        EXPECT_EQ(TRDownloadRegionShapeType(shape.get()), code);
    }
    // 257 has 1 as its low byte, so it would pass for a polygon if the code were cut to 8 bits
    // before the comparison.
    for (uint64_t code : {0ull, 5ull, 256ull + 1}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(TRDownloadRegionShapeCreate(code, {}, TRCoordinateTypeReal), nullptr);
    }
}

TEST(TRDownloadRegionShape, TypesOfShapes) {
    EXPECT_EQ(TRDownloadRegionShapeType(nullptr), TRDownloadRegionShapeNone);
    // A stored region is a rectangle; stored polygons and circles keep
    // their codes through their base classes.
    EXPECT_EQ(TRDownloadRegionShapeType(std::make_shared<TRUserRegion>().get()), 2);
    // The plain numbers are the codes: 1 polygon, 2 rectangle, 3 ellipse, 4 circle and 0 for none.
    EXPECT_EQ(TRDownloadRegionShapeType(std::make_shared<TRUserPolygon>().get()), 1);
    EXPECT_EQ(TRDownloadRegionShapeType(std::make_shared<TRUserEllipse>().get()), 3);
    EXPECT_EQ(TRDownloadRegionShapeType(std::make_shared<TRUserCircle>().get()), 4);
    // Lines are no region shapes.
    EXPECT_EQ(TRDownloadRegionShapeType(std::make_shared<TRUserPolyline>().get()), 0);
    EXPECT_EQ(TRDownloadRegionShapeType(std::make_shared<TRUserTrackPath>().get()), 0);
}
