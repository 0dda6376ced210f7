/*
 * Tests how a map point item scales, reports, sorts, groups, hit-tests and draws itself.
 * Annotations come from pointAt or are built directly, and what is expected is worked out from the
 * same geometry helpers or written out as numbers. Scale, icon and rotation follow from the
 * annotation type and a few switches on the object, while hit tests, grouping and visible
 * rectangles also need a zoom scale. The projection and the bundle image loader are shared state,
 * so tests that depend on them set them up before they create or measure anything.
 */
#include "model/item/TRMapAnnotation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "ItemTestSupport.h"
#include "foundation/image/KSImage.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/image/TRImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapAnnotationGroup.h"

namespace {

using item_test::pointAt;
using item_test::ProjectionGuard;

// Another kind of point item.
class OtherPoint : public TRMapAnnotation {
public:
    using TRMapAnnotation::TRMapAnnotation;
};

// Records what it is told, with the coordinate the annotation had then.
class Recorder : public TRMapAnnotationCoordinateObserver {
public:
    // The coordinate is read inside the callback, so this entry shows the value still in place
    // before the write and the next one the value after it.
    void annotationWillChangeCoordinate(const TRMapAnnotation& a) override {
        events.push_back({false, a.recordCoordinate2D()});
    }
    void annotationDidChangeCoordinate(const TRMapAnnotation& a) override {
        events.push_back({true, a.recordCoordinate2D()});
    }
    // The flag is false for the announcement before a change and true for the one after it.
    std::vector<std::pair<bool, TRCoordinate2D>> events;
};

TEST(MapAnnotation, NewAnnotationDefaults) {
    TRMapAnnotation a;
    EXPECT_EQ(a.displayMode(), 5u);
    EXPECT_TRUE(a.needDisplayIconOnMap());
    EXPECT_TRUE(a.needScaleWithMap());
    // Latitude -180 lies outside the real range of -90 to 90, so the starting value cannot be
    // mistaken for a place on earth.
    EXPECT_EQ(a.recordCoordinate(), (TRCoordinate3D{{-180, -180}, 100, -100000.0f}));
    EXPECT_FALSE(a.hasValidCoordinate());
    EXPECT_EQ(a.annotationType(), 0);
    // 86400 seconds is a whole day, more than any real UTC offset, so it stays distinct from a
    // zone that was actually set.
    EXPECT_EQ(a.timeZoneUTCOffset(), 86400);
    EXPECT_FALSE(a.isInvisibleStyled());
    a.setNeedDisplayIconOnMap(false);
    // Invisible means that neither icon nor text is shown: hiding the icon is enough here because
    // text starts switched off, and turning text on makes the annotation visible again.
    EXPECT_TRUE(a.isInvisibleStyled());
    a.setNeedDisplayTextOnMap(true);
    EXPECT_FALSE(a.isInvisibleStyled());
    // Stored track starts turn with the map.
    EXPECT_TRUE(pointAt(1, 1, TRAnnotationTypeStoredTrackStart)->needRotateWithMap());
    EXPECT_FALSE(pointAt(1, 1, TRAnnotationTypeStoredTrackStart)->isSelectable());
    EXPECT_TRUE(pointAt(1, 1)->hasValidCoordinate());
}

TEST(MapAnnotation, ScaleWithTheMap) {
    struct Row {
        TRAnnotationType type;
        int64_t zoom;
        double factor;
    };
    // The factor is linear in the zoom level. Type 4 runs from 0.8 at zoom 0 to 1.1 at 18, so zoom
    // 9 gives 0.95; type 3 gains 0.7 over 18 levels, so zoom 36 gives 0.3 + 1.4 = 1.7. Type 100
    // stays at 1.0 throughout.
    const Row rows[] = {
        {4, 9, 0.95},  {4, 0, 0.8},    {4, 18, 1.1},  {3, 0, 0.3},
        {3, 18, 1.0},  {12, 18, 1.2},  {10, 0, 0.7},  {50, 9, 0.65},
        {77, 18, 1.0}, {100, 18, 1.0}, {100, 0, 1.0}, {3, 36, 1.7}, // not clamped above zoom 18
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.type) << " at " << row.zoom);
        EXPECT_NEAR(pointAt(0, 0, row.type)->scaleFactorForMapAtZoomLevel(row.zoom), row.factor,
                    1e-12);
    }
    // With scaling switched off the factor is exactly 1.0 whatever the zoom, hence the exact
    // comparison.
    auto fixed = pointAt(0, 0, TRAnnotationTypeSearchResult);
    fixed->setNeedScaleWithMap(false);
    EXPECT_EQ(fixed->scaleFactorForMapAtZoomLevel(9), 1.0);
}

TEST(MapAnnotation, DisplayedCoordinate) {
    // The guard must be a named local so that it lives until the end of the test; an unnamed
    // temporary would be destroyed at the end of this statement.
    ProjectionGuard projection(TRMapProjectionIDWebMercator);
    // Longitudes 180 and -180 are the same meridian, and the displayed coordinate settles on -180.
    // 179.5 is short of the line and passes unchanged.
    EXPECT_EQ(pointAt(10, 180)->coordinate(), TRLocationCoordinateMake(10, -180));
    EXPECT_EQ(pointAt(10, -180)->coordinate(), TRLocationCoordinateMake(10, -180));
    EXPECT_EQ(pointAt(10, 179.5)->coordinate(), TRLocationCoordinateMake(10, 179.5));

    // A GCJ-02 coordinate reads back in WGS-84 through the China offset.
    auto china = std::make_shared<TRMapAnnotation>(TRLocationCoordinateMake(39.9, 116.4),
                                                   TRCoordinateTypeGCJ02, 3);
    EXPECT_EQ(china->realCoordinate(),
              TRCoordinateConvertType(1, 0, TRLocationCoordinateMake(39.9, 116.4)));
    // Asking for the type the coordinate was recorded in returns the recorded numbers exactly,
    // with no trip through the conversion and no rounding.
    EXPECT_EQ(china->coordinate2DForType(1), TRLocationCoordinateMake(39.9, 116.4));
    EXPECT_EQ(china->displayMapPoint(),
              TRMapPointForCoordinateInProjection(1, TRMapProjectionIDWebMercator, 0, 39.9, 116.4));
}

TEST(MapAnnotation, CoordinateChangesAreAnnounced) {
    auto a = pointAt(39.9, 116.4); // Beijing
    auto recorder = std::make_shared<Recorder>();
    a->addCoordinateObserver(recorder);
    // A second registration would double every event and turn the count of 4 below into 8.
    a->addCoordinateObserver(recorder); // once only
    EXPECT_EQ(a->regionID(), TRRegionIDMainlandChina);

    // Setting the same value still announces it, old value first.
    a->setRecordCoordinateRecordType({39.9, 116.4}, 0);
    // Altitude alone is not announced, and the value 12 outlives the coordinate change that
    // follows.
    a->setRecordAltitude(12);
    a->setRecordCoordinateRecordType({48.85, 2.35}, 0); // Paris
    // Two coordinate setters at two events each make 4. This is an ASSERT because the next lines
    // index into the vector.
    ASSERT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(recorder->events[2], std::make_pair(false, TRCoordinate2D{{39.9, 116.4}, 0}));
    EXPECT_EQ(recorder->events[3], std::make_pair(true, TRCoordinate2D{{48.85, 2.35}, 0}));
    EXPECT_EQ(a->recordCoordinate().altitude, 12.0f);
    // The announcing setter also refreshes the region, which moves from mainland China to other
    // along with the coordinate.
    EXPECT_EQ(a->regionID(), TRRegionIDOther);

    // The pure setter tells nobody and keeps the region hint.
    a->pureSetRecordCoordinateRecordType({39.9, 116.4}, 0);
    EXPECT_EQ(recorder->events.size(), 4u);
    EXPECT_EQ(a->regionID(), TRRegionIDOther);

    // Removal goes by the observer's address, so the recorder itself stays alive and its event
    // count can still be checked.
    a->removeCoordinateObserver(recorder.get());
    a->setRecordCoordinateRecordType({1, 1}, 0);
    EXPECT_EQ(recorder->events.size(), 4u);
    // An observer that went away is skipped.
    auto gone = std::make_shared<Recorder>();
    a->addCoordinateObserver(gone);
    gone.reset();
    // Nothing is compared here: the point is that the change completes although a registered
    // observer has been released.
    a->setRecordCoordinateRecordType({2, 2}, 0);
}

// Letters come first in alphabetical order, then numbers by value, so 2 precedes 10 where a plain
// string sort would put 10 first. The unlabelled pin counts as 0 and lands between B and 2.
TEST(MapAnnotation, SortsDropPinsLettersFirst) {
    std::vector<std::shared_ptr<TRMapAnnotation>> pins;
    for (const char* label : {"10", "B", "2", "A"}) {
        pins.push_back(pointAt(0, 0));
        pins.back()->setLabelText(label);
    }
    // A pin without a label has number 0.
    pins.push_back(pointAt(0, 0));
    const TRKeyedComparator& cmp = TRMapAnnotation::comparatorForDropPins();
    // compare gives a signed result, and testing for less than zero turns it into the strict
    // ordering std::stable_sort requires; an equal pair must yield false both ways.
    std::stable_sort(pins.begin(), pins.end(), [&](const auto& a, const auto& b) {
        return cmp.compare(a.get(), b.get()) < 0;
    });
    std::vector<std::optional<std::string>> labels;
    for (const auto& pin : pins)
        labels.push_back(pin->labelText());
    EXPECT_EQ(labels, (std::vector<std::optional<std::string>>{"A", "B", std::nullopt, "2", "10"}));
}

TEST(MapAnnotation, HitTestsNeedAZoomScale) {
    ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto a = pointAt(10, 20);
    // Even the whole world is not hit here, because this call carries no zoom scale and the icon's
    // extent in map points depends on one.
    EXPECT_FALSE(
        a->intersectsMapRectWithProjectionID(TRMapRectWorld, TRMapProjectionIDWebMercator));

    double scale = TRZoomScaleForZoomLevel(12);
    TRMapPoint p = TRMapPointForCoordinate({10, 20});
    TRMapRect around = TRMapRectMakeWithCenterAndSize(p, {100, 100});
    TRMapPoint joint;
    // On a hit the last argument receives the annotation's own map point, not the centre or a
    // corner of the tested rectangle. It may be null when the caller does not need it.
    EXPECT_TRUE(a->intersectsMapRectAtStandardZoomScaleJointAt(around, scale, &joint));
    EXPECT_EQ(joint, p);
    EXPECT_FALSE(a->intersectsMapRectAtStandardZoomScaleJointAt(TRMapRectNull, scale, nullptr));
    TRMapRect away = TRMapRectMakeWithCenterAndSize({p.x + 1e6, p.y}, {100, 100});
    EXPECT_FALSE(a->intersectsMapRectAtStandardZoomScaleJointAt(away, scale, nullptr));
    // An annotation without a coordinate is never hit.
    EXPECT_FALSE(std::make_shared<TRMapAnnotation>()->intersectsMapRectAtStandardZoomScaleJointAt(
        TRMapRectWorld, scale, nullptr));
    // The bounding rectangle covers the bare point with zero size; the icon's extent is left to
    // the visible rectangle, which depends on zoom.
    EXPECT_EQ(a->boundingMapRect(), TRMapRectMake(p.x, p.y, 0, 0));
}

TEST(MapAnnotation, AutoGrouping) {
    ProjectionGuard projection(TRMapProjectionIDWebMercator);
    double scale = TRZoomScaleForZoomLevel(10);
    // The two points are a hundred-thousandth of a degree apart, well inside one grouping square
    // at zoom 10.
    auto a = pointAt(10, 20), b = pointAt(10, 20.00001);
    auto other = std::make_shared<OtherPoint>(TRLocationCoordinateMake(10, 20), 0, 3);
    auto far = pointAt(-10, -20);
    // The cast gives the braced list a single element type. Grouping is switched on for all four,
    // so the refusals below come from class, identity or distance and not from the switch.
    for (auto& p : {a, b, far, std::static_pointer_cast<TRMapAnnotation>(other)})
        p->setAutoGroupingEnable(true);

    const TRItemClass* groupClass = nullptr;
    EXPECT_TRUE(a->needAutoGroupWithItemGroupClassAtStandardZoomScale(b, &groupClass, scale));
    // On success with a plain annotation the out-parameter names the class of group to create for
    // the pair.
    EXPECT_EQ(groupClass, &TRMapAnnotationGroup::classObject());
    // Different classes never group, neither does an item with itself or far apart.
    EXPECT_FALSE(a->needAutoGroupWithItemGroupClassAtStandardZoomScale(other, nullptr, scale));
    EXPECT_FALSE(other->needAutoGroupWithItemGroupClassAtStandardZoomScale(a, nullptr, scale));
    EXPECT_FALSE(a->needAutoGroupWithItemGroupClassAtStandardZoomScale(a, nullptr, scale));
    EXPECT_FALSE(a->needAutoGroupWithItemGroupClassAtStandardZoomScale(far, nullptr, scale));
    EXPECT_FALSE(a->needAutoGroupWithItemGroupClassAtStandardZoomScale(nullptr, nullptr, scale));
    // The question is put to b, whose own switch is now off; that alone refuses a pair that was
    // accepted above.
    b->setAutoGroupingEnable(false);
    EXPECT_FALSE(b->needAutoGroupWithItemGroupClassAtStandardZoomScale(a, nullptr, scale));

    // The group whose key member it is: always, and the out-parameter is left alone.
    auto group = std::make_shared<TRMapAnnotationGroup>();
    far->setAutoGroupingEnable(true);
    group->addMember(far);
    groupClass = nullptr;
    // A scale of 0 would give an empty grouping square, so the yes must come from membership and
    // not from distance.
    EXPECT_TRUE(far->needAutoGroupWithItemGroupClassAtStandardZoomScale(group, &groupClass, 0));
    EXPECT_EQ(groupClass, nullptr);
    // And the group asks the single annotation.
    EXPECT_TRUE(group->needAutoGroupWithItemGroupClassAtStandardZoomScale(far, nullptr, 0));
    EXPECT_FALSE(group->needAutoGroupWithItemGroupClassAtStandardZoomScale(other, nullptr, scale));

    // The grouping square is 30 screen points wide.
    TRMapRect square = a->autoGroupingMapRectForStandardZoomScale(scale);
    // The side is fixed on screen and converted to map points, so it covers more ground as the map
    // zooms out. A scale of 0 gives an empty square instead of a division by zero.
    EXPECT_DOUBLE_EQ(square.size.width, 30 * TRMapPointsPerScreenPointAtZoomScale(scale));
    EXPECT_EQ(a->autoGroupingMapRectForStandardZoomScale(0).size.width, 0);
}

TEST(MapAnnotation, TypesDecideEditingIconsAndRotation) {
    EXPECT_TRUE(pointAt(0, 0, TRAnnotationTypeUserPlacemark)->isEditable());
    EXPECT_FALSE(pointAt(0, 0, TRAnnotationTypeDropPin)->isEditable());
    // A route step has no editability of its own: the same object changes from fixed to editable
    // once it is given a superitem.
    auto step = pointAt(0, 0, TRAnnotationTypeRouteStep);
    EXPECT_FALSE(step->isEditable());
    auto route = std::make_shared<TRMapItem>();
    route->setItemID(10001);
    step->setSuperitem(route);
    EXPECT_TRUE(step->isEditable());

    // The name for the flying pin is the map icon's name with _fly appended, and a type without
    // such an icon gives no name at all.
    EXPECT_EQ(pointAt(0, 0, 3)->iconImageNameForFly(), "marker_pin_purple_fly");
    EXPECT_EQ(pointAt(0, 0, 4)->iconImageNameForFly(), "marker_pin_red_fly");
    EXPECT_EQ(pointAt(0, 0, 10)->iconImageNameForFly(), std::nullopt);
    TRAnnotationTypeAppearance pin = TRAnnotationTypeAppearanceOfType(3);
    EXPECT_STREQ(pin.mapIcon, "marker_pin_purple");
    // The hot spot is a fraction of the icon's width: 12 / 34 = 0.3529412, which is 12 points from
    // the left of a 34 point icon.
    EXPECT_DOUBLE_EQ(pin.hotspotX, 0.3529412);

    auto a = pointAt(0, 0, 3);
    EXPECT_FLOAT_EQ(a->iconAlphaForMapWithOperationMode(2), 0.6f);
    EXPECT_FLOAT_EQ(a->iconAlphaForMapWithOperationMode(1), 0.2f);
    EXPECT_FLOAT_EQ(a->iconAlphaForMapWithOperationMode(0), 1.0f);
    a->setIconRotate(0.5f);
    // The icon's own angle is 0.5. The map's angle of 1 is added only after rotation with the map
    // is switched on, giving 1.5, and the list ignores the map's angle in both cases.
    EXPECT_DOUBLE_EQ(a->rotateAngleForMapAtRotateAngle(1), 0.5);
    a->setNeedRotateWithMap(true);
    EXPECT_DOUBLE_EQ(a->rotateAngleForMapAtRotateAngle(1), 1.5);
    EXPECT_DOUBLE_EQ(a->rotateAngleForList(), 0.5);
    EXPECT_EQ(pointAt(0, 0, TRAnnotationTypeStoredTrackStart)->rotateAngleForList(), 0);
    EXPECT_TRUE(a->canBeAssociatedWithClassType(1));
    EXPECT_FALSE(a->canBeAssociatedWithClassType(2));
    // Hidden icons give no list icon.
    a->setNeedDisplayIconOnMap(false);
    EXPECT_EQ(a->iconImageForList(), nullptr);
    EXPECT_EQ(a->iconImageForGrid(), nullptr);
}

TEST(MapAnnotation, VisibleRectFollowsTheIconAndItsHotSpot) {
    ProjectionGuard projection(TRMapProjectionIDWebMercator);
    // A 34 x 40 point pin drawn at twice the screen density.
    auto pin = std::make_shared<KSImage>(68, 80, 2.0);
    // The loader is global and captures the image by value, so it keeps the pin alive until it is
    // replaced. Other names give null, which leaves those icons empty.
    TRSetBundleImageLoader(
        [pin](std::string_view name) { return name == "marker_pin_purple" ? pin : nullptr; });
    auto a = pointAt(10, 20, TRAnnotationTypeDropPin);
    std::shared_ptr<TRImage> icon = a->iconForMap();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->image(), pin);
    // The vertical hot spot is measured from the bottom edge: 0.075 * 40 = 3 points up, near the
    // pin's tip.
    EXPECT_FLOAT_EQ(icon->hotspotY(), 0.075f);
    EXPECT_EQ(a->iconImageForDetail(), pin);

    double scale = TRZoomScaleForZoomLevel(9);
    // This factor turns icon points into map points: the type's scale at zoom 9 times the map
    // points in one screen point.
    double f = 0.65 * TRMapPointsPerScreenPointAtZoomScale(scale); // 0.3 + 0.7 * 9 / 18
    TRMapPoint p = TRMapPointForCoordinate({10, 20});
    TRMapRect rect = a->visibleMapRectAtStandardZoomScale(scale);
    EXPECT_NEAR(rect.size.width, 34 * f, 1e-9);
    EXPECT_NEAR(rect.size.height, 40 * f, 1e-9);
    // The hot spot, not the centre, sits on the point (to float precision):
    // the icon lies right of it and above it.
    EXPECT_NEAR(TRMapRectGetMidX(rect) - p.x, 34 * (0.5 - 0.3529412) * f, 0.01);
    // The icon's centre lies 34 / 2 - 12 = 5 points right of the coordinate and 20 - 3 = 17 above
    // it. The sign is negative because map y grows downwards.
    EXPECT_NEAR(TRMapRectGetMidY(rect) - p.y, -40 * (0.5 - 0.075) * f, 0.01);
    // A tap on the pin's head, above the point, hits it; one below misses.
    TRMapRect head = TRMapRectMakeWithCenterAndSize({p.x + 5 * f, p.y - 30 * f}, {1, 1});
    TRMapRect below = TRMapRectMakeWithCenterAndSize({p.x, p.y + 10 * f}, {1, 1});
    // Relative to the point the icon spans 12 left to 22 right and 37 above to 3 below. The first
    // rectangle, 5 right and 30 above, is inside; the second, 10 below, is past the lower edge.
    EXPECT_TRUE(a->intersectsMapRectAtStandardZoomScaleJointAt(head, scale, nullptr));
    EXPECT_FALSE(a->intersectsMapRectAtStandardZoomScaleJointAt(below, scale, nullptr));

    // A group shows its key member's icon; hidden icons and types without
    // one give none.
    auto group = std::make_shared<TRMapAnnotationGroup>();
    group->addMember(a);
    EXPECT_EQ(group->iconForMap()->image(), pin);
    EXPECT_EQ(pointAt(0, 0, TRAnnotationTypeCalloutCarrier)->iconForMap(), nullptr);
    a->setNeedDisplayIconOnMap(false);
    EXPECT_EQ(a->iconForMap(), nullptr);
    EXPECT_EQ(a->visibleMapRectAtStandardZoomScale(scale).size.width, 0);
    // Clears the global loader so that later tests do not receive this test's pin.
    TRSetBundleImageLoader(nullptr);
}

} // namespace
