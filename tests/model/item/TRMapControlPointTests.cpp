/*
 * Tests the handles used to edit a shape's points, and the geometry and text of the indicators
 * that point to something from the edge of the viewport. A control point carries a coordinate, an
 * index, a set of allowed operations and a dimension that says whether altitude and time count;
 * its titles, copies and midpoints all follow from these. It refers to its target item without
 * keeping it alive. The indicator functions take everything as arguments and go from angle to exit
 * point to layout, apart from the label text, which also follows the shared settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ItemTestSupport.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapItemIndicatorGeometry.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

using item_test::localized;

namespace {

constexpr double kPi = std::numbers::pi;

// A line stand-in that knows its speed at every handle.
class SpeedyItem : public TRMapItem, public TRControlEditableItem, public TRTimeZoneSupportItem {
public:
    // The two results let a test tell whether a real point reached the item: 4.5 when it did, -1
    // for null.
    double speedOfControlPoint(const TRMapControlPoint* point) const override {
        return point ? 4.5 : -1;
    }
    int32_t timeZoneUTCOffset() const override { return 3600; }
    // The setter drops its argument, so the offset stays at 3600 whatever a caller writes.
    void setTimeZoneUTCOffset(int32_t) override {}
};

} // namespace

TEST(MapControlPoint, NewPointDefaults) {
    TRMapControlPoint point;
    EXPECT_EQ(point.annotationType(), TRAnnotationTypeControlPoint);
    // A new point has neither a usable coordinate nor a coordinate type, so both must be set
    // before it can be placed on the map.
    EXPECT_EQ(point.recordCoordinate().latlng, TRLocationCoordinateInvalid);
    EXPECT_EQ(point.recordCoordinateType(), TRCoordinateTypeInvalid);
    EXPECT_EQ(point.recordCoordinate().altitude, TRCoordinateAltitudeNone);
    EXPECT_EQ(point.displayMode(), 1u);
    EXPECT_EQ(point.itemID(), 0u);
    EXPECT_EQ(point.index(), 0u);
    EXPECT_EQ(point.operation(), 0);
    EXPECT_FALSE(point.isDataPointOfTarget());
    EXPECT_FALSE(point.isDeleting());
}

TEST(MapControlPoint, ConstructorsSetOperationAndDimension) {
    auto target = std::make_shared<SpeedyItem>();
    target->setItemID(10050);
    auto move =
        TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
            {30, 120}, TRCoordinateTypeReal, false, "Here", target);
    // Read-only is the only relevant difference from the move point: it clears the operation to 0
    // while the point still stands for real data of the target.
    auto fixed =
        TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
            {30, 120}, TRCoordinateTypeReal, true, std::nullopt, target);
    auto fast =
        TRMapControlPoint::initFastAddPointWithRecordCoordinateRecordTypeBasePointTargetItem(
            {30, 120}, TRCoordinateTypeGCJ02, move, target);
    struct Case {
        std::shared_ptr<TRMapControlPoint> point;
        int32_t operation;
    } cases[] = {{move, 2}, {fixed, 0}, {fast, 8}};
    // The operation is a set of bits: 2 allows moving and 8 marks a fast add. All three
    // constructors settle on dimension 1, so altitude and time stay empty.
    for (const Case& c : cases) {
        EXPECT_EQ(c.point->operation(), c.operation);
        EXPECT_EQ(c.point->dimension(), 1);
        EXPECT_TRUE(c.point->isDataPointOfTarget());
        EXPECT_EQ(c.point->recordCoordinate().altitude, TRCoordinateAltitudeNone);
        EXPECT_EQ(c.point->timestamp(), 0);
        EXPECT_EQ(c.point->targetItem(), target);
        EXPECT_EQ(c.point->lastTargetItemID(), 10050u);
    }
    EXPECT_EQ(fast->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(move->title(), "Here");

    // Altitude and time only where the dimension carries them.
    TRCoordinate4D c4{{1, 2}, TRCoordinateTypeReal, 50, 1000};
    TRMapControlPoint plain(c4, 3, true, 6, 1), full(c4, 3, true, 6, 7);
    // Dimension bits are 1 for position, 2 for altitude and 4 for time. Dimension 1 therefore
    // drops the 50 and the 1000 passed in, while 7 keeps the whole value.
    EXPECT_EQ(plain.recordCoordinate4D(),
              (TRCoordinate4D{{1, 2}, TRCoordinateTypeReal, TRCoordinateAltitudeNone, 0}));
    EXPECT_EQ(full.recordCoordinate4D(), c4);
    // Operation 6 is move (2) plus delete (4), without insert (1). Clearing delete leaves 2 and
    // does not disturb the move bit.
    EXPECT_TRUE(full.enableMove());
    EXPECT_TRUE(full.enableDelete());
    EXPECT_FALSE(full.enableInsert());
    full.setEnableDelete(false);
    EXPECT_EQ(full.operation(), 2);
}

TEST(MapControlPoint, TargetIsNotOwnedButRemembered) {
    TRMapControlPoint point;
    {
        // The target's only owner is this inner scope, so it is destroyed at the closing brace and
        // the checks after it see a point whose target has gone.
        auto target = std::make_shared<SpeedyItem>();
        target->setItemID(10077);
        point.setTargetItem(target);
        EXPECT_EQ(point.speedInMps(), 4.5);
        EXPECT_EQ(point.timeZoneUTCOffset(), 3600);
    }
    EXPECT_EQ(point.targetItem(), nullptr);
    // The ID is stored apart from the reference, so it survives both the target's destruction and
    // an explicit null target. This way the item can still be named later.
    EXPECT_EQ(point.lastTargetItemID(), 10077u);
    point.setTargetItem(nullptr);
    EXPECT_EQ(point.lastTargetItemID(), 10077u);
    // Without a target the speed falls back to -1 and the time zone to none, not to the last
    // values read.
    EXPECT_EQ(point.speedInMps(), -1);
    EXPECT_EQ(point.timeZoneUTCOffset(), TRTimeZoneUTCOffsetNone);
}

TEST(MapControlPoint, SelectableOnlyAsVertexOfAShape) {
    auto shape = std::make_shared<SpeedyItem>();
    auto placemark = item_test::pointAt(1, 2);
    // The vertex is a data point that can be moved; the handle is not a data point and only allows
    // insertion.
    TRMapControlPoint vertex({{1, 2}, 0, 0, 0}, 0, true, 2, 1),
        handle({{1, 2}, 0, 0, 0}, 0, false, 1, 1);
    vertex.setTargetItem(shape);
    handle.setTargetItem(shape);
    EXPECT_TRUE(vertex.isSelectable());
    EXPECT_TRUE(vertex.enableSnapTo());
    EXPECT_FALSE(handle.isSelectable());
    EXPECT_FALSE(handle.enableSnapTo());
    // The same vertex loses its selectability when its target becomes a placemark, so the answer
    // follows the current target and is not fixed at construction.
    vertex.setTargetItem(placemark);
    EXPECT_FALSE(vertex.isSelectable());
}

TEST(MapControlPoint, Titles) {
    TRMapControlPoint point({{1, 2}, 0, 0, 0}, 4, true, 2, 1);
    // The index starts at 0 but the title counts from 1, so index 4 reads as point 5.
    EXPECT_EQ(point.title(), KSFormat(localized("MapAct_Control_Point_Update_Title"), 5ul));
    EXPECT_EQ(point.title(), "Point 5");
    // An empty title counts as none, so the numbered default shows again.
    point.setTitle("");
    EXPECT_EQ(point.title(), "Point 5");
    point.setTitle("Corner");
    EXPECT_EQ(point.title(), "Corner");
    auto insert = TRMapControlPoint::
        initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
            {{0, 0}, 0, 0, 0}, {{0, 2}, 0, 0, 0}, 1, 1);
    EXPECT_EQ(insert->title(), localized("MapAct_Control_Point_Insert_Title"));
    // Nothing precedes the drag hint, so no line break.
    EXPECT_EQ(insert->subtitle(), localized("MapAct_Control_Point_Insert_Subtitle_Move"));
    // The list version leaves out the drag hint, and dimension 1 has no time or altitude to show,
    // so nothing remains.
    EXPECT_EQ(insert->subtitleForList(), "");
}

TEST(MapControlPoint, SubtitleJoinsTimeAltitudeAndHint) {
    // Altitude text depends on the shared settings, so the format is fixed before the subtitle is
    // built.
    TRSettingsDAO::sharedDAO().setAltitudeFormat(1);
    // Dimension 7 carries both time and altitude, and operation 2 adds the hint for moving.
    TRMapControlPoint point({{1, 2}, 0, 120, 1700000000}, 0, true, 2, 7);
    std::string subtitle = point.subtitle().value_or("");
    std::string list = point.subtitleForList().value_or("");
    // Time comes first and altitude follows after a comma. The hint goes on its own line in the
    // map subtitle and is absent from the list, hence no line break there.
    EXPECT_NE(subtitle.find(", 120"), std::string::npos) << subtitle;
    EXPECT_NE(subtitle.find("\n" + localized("MapAct_Control_Point_Update_Subtitle_Move")),
              std::string::npos)
        << subtitle;
    EXPECT_EQ(list.find('\n'), std::string::npos);
    EXPECT_NE(list.find("120"), std::string::npos);
    // Altitude 0 and none are left out.
    TRMapControlPoint ground({{1, 2}, 0, 0, 0}, 0, true, 0, 3);
    // Dimension 3 includes altitude, but the value 0 is treated as nothing to show, and operation
    // 0 brings no hint.
    EXPECT_EQ(ground.subtitle(), "");
}

TEST(MapControlPoint, InsertHandleAtTheMidpointInTheFirstType) {
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    // Inside the China test so that the two types differ.
    TRCoordinate4D a{{31.0, 121.0}, TRCoordinateTypeReal, 10, 100};
    TRCoordinate4D b{{31.2, 121.4}, TRCoordinateTypeGCJ02, 30, 300};
    // The second end is brought into the first end's type before the midpoint is taken; mixing the
    // two types would shift the handle by part of the China offset.
    TRLocationCoordinate bReal = TRCoordinateConvertType(1, 0, b.latlng);
    TRLocationCoordinate mid = TRCoordinateMidpointInProjection(
        0, TRMapProjectionIDWebMercator, 31.0, 121.0, bReal.latitude, bReal.longitude);
    struct Case {
        uint8_t dimension;
        float altitude;
        double time;
    } cases[] = {{1, TRCoordinateAltitudeNone, 0},
                 {3, 20, 0},
                 {5, TRCoordinateAltitudeNone, 200},
                 {7, 20, 200}};
    // Altitude and time are plain averages, (10 + 30) / 2 = 20 and (100 + 300) / 2 = 200, each
    // present only when its dimension bit is set: 3 has altitude alone, 5 time alone.
    for (const Case& c : cases) {
        auto p = TRMapControlPoint::
            initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
                a, b, 9, c.dimension);
        EXPECT_EQ(p->recordCoordinateType(), TRCoordinateTypeReal);
        EXPECT_DOUBLE_EQ(p->recordCoordinate().latlng.latitude, mid.latitude);
        EXPECT_DOUBLE_EQ(p->recordCoordinate().latlng.longitude, mid.longitude);
        // 121.2 is what averaging the raw longitudes would give, so this fails if the conversion
        // is skipped.
        EXPECT_NE(p->recordCoordinate().latlng.longitude, (121.0 + 121.4) / 2);
        EXPECT_EQ(p->recordCoordinate().altitude, c.altitude) << int(c.dimension);
        EXPECT_EQ(p->timestamp(), c.time) << int(c.dimension);
        EXPECT_EQ(p->index(), 9u);
        EXPECT_EQ(p->operation(), 1);
        // An insert handle is not yet part of the shape; it only marks where a new point would go,
        // at the index the caller gave.
        EXPECT_FALSE(p->isDataPointOfTarget());
    }
}

TEST(MapControlPoint, InsertHandleAcrossTheAntimeridian) {
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto p = TRMapControlPoint::
        initInsertPointWithNearestCenterOfCoordinate4DAndCoordinate4DIndexDimension(
            {{10, 179}, 0, 0, 0}, {{10, -179}, 0, 0, 0}, 1, 1);
    // The midpoint of 179 and -179 lies on the antimeridian, while a plain average would give 0 on
    // the far side of the earth. The absolute value accepts either sign of 180.
    EXPECT_NEAR(std::fabs(p->recordCoordinate().latlng.longitude), 180, 1e-6);
}

TEST(MapControlPoint, PointValuesFollowTheDimension) {
    TRMapControlPoint source({{5, 6}, 1, 70, 900}, 0, true, 2, 7);
    TRMapControlPoint position({{0, 0}, 0, 10, 100}, 0, true, 2, 1);
    TRMapControlPoint all({{0, 0}, 0, 10, 100}, 0, true, 2, 7);
    // The receiver's dimension decides what is copied. Coordinate and type are taken in both
    // cases; the position-only point ends with no altitude or time, the full one takes 70 and 900.
    position.setPointValuePropertyWithPoint(&source);
    all.setPointValuePropertyWithPoint(&source);
    EXPECT_EQ(position.recordCoordinate4D(),
              (TRCoordinate4D{{5, 6}, 1, TRCoordinateAltitudeNone, 0}));
    EXPECT_EQ(all.recordCoordinate4D(), source.recordCoordinate4D());
    // Null and the point itself are both accepted and change nothing.
    all.setPointValuePropertyWithPoint(nullptr);
    all.setPointValuePropertyWithPoint(&all);
    EXPECT_EQ(all.recordCoordinate4D(), source.recordCoordinate4D());
}

TEST(MapControlPoint, DebugDescriptionEndsWithItsBlock) {
    TRMapControlPoint point({{1, 2}, 0, 0, 12.5}, 3, true, 2, 5);
    std::string text = point.debugDescription();
    // Searches for the block instead of comparing the full text, so whatever is printed before it
    // may change. Dimension 5 includes time, which prints with two decimals.
    EXPECT_NE(text.find("  ---- TRMapControlPoint ----\n  target: (null) \n  index: 3\n"
                        "  operation: 2 \n  timestamp: 12.50 \n}"),
              std::string::npos)
        << text;
}

// ---- Indicators ----

TEST(MapItemIndicator, ImageNames) {
    // Images repeat every five indexes as index % 5 + 1: 4 gives 5, 5 wraps to 1 and 99999 gives
    // 5. Index 100000 would give 1 by that rule, so it has to be recognised as the user position
    // first.
    struct Case {
        uint64_t index;
        const char* arrow;
        const char* background;
    } cases[] = {{100000, "indicator_user_pos", "indicator_text_bg_user_pos"},
                 {1, "indicator_2", "indicator_text_bg_2"},
                 {4, "indicator_5", "indicator_text_bg_5"},
                 {5, "indicator_1", "indicator_text_bg_1"},
                 {99999, "indicator_5", "indicator_text_bg_5"}};
    for (const Case& c : cases) {
        TRMapItemIndicatorImageNames names = TRMapItemIndicatorImageNamesForIndex(c.index);
        EXPECT_EQ(names.arrow, c.arrow);
        EXPECT_EQ(names.textBackground, c.background);
    }
}

TEST(MapItemIndicator, ExitPointPerEdge) {
    // The ray starts at the centre, (160, 120), with angles growing clockwise from the right
    // because y points down. At a quarter of pi it reaches the bottom after 100 points, before the
    // side at 150, so it leaves at x = 160 + 100 = 260.
    KSGRect v = KSGRectMake(10, 20, 300, 200);
    struct Case {
        double angle;
        TRMapItemIndicatorEdge edge;
        double x, y;
    } cases[] = {{0, TRMapItemIndicatorEdge::Right, 310, 120},
                 {kPi / 2, TRMapItemIndicatorEdge::Bottom, 160, 220},
                 {kPi, TRMapItemIndicatorEdge::Left, 10, 120},
                 {3 * kPi / 2, TRMapItemIndicatorEdge::Top, 160, 20},
                 {kPi / 4, TRMapItemIndicatorEdge::Bottom, 260, 220},
                 {-kPi / 2, TRMapItemIndicatorEdge::Top, 160, 20},
                 {2 * kPi - 0.1, TRMapItemIndicatorEdge::Right, 310, 120 - 150 * std::tan(0.1)}};
    for (const Case& c : cases) {
        TRMapItemIndicatorEdge edge;
        // Angles outside 0 to two pi must work too: minus half pi leaves at the same place as
        // three halves pi.
        KSGPoint e = TRMapItemIndicatorExitPoint(v, c.angle, &edge);
        EXPECT_EQ(edge, c.edge) << c.angle;
        EXPECT_NEAR(e.x, c.x, 1e-6) << c.angle;
        EXPECT_NEAR(e.y, c.y, 1e-6) << c.angle;
    }
}

TEST(MapItemIndicator, StraightUpSitsTopCentreWithTheLabelOnTheRight) {
    KSGRect v = KSGRectMake(0, 0, 320, 480);
    TRMapItemIndicatorLayout l =
        TRMapItemIndicatorLayoutMake(v, 3 * kPi / 2, KSGSizeMake(20, 10), 40);
    // The layout's other fields mean something only when valid is true, so the test stops here if
    // it is not.
    ASSERT_TRUE(l.valid);
    EXPECT_EQ(l.edge, TRMapItemIndicatorEdge::Top);
    EXPECT_EQ(l.labelSide, TRMapItemIndicatorLabelSide::Right);
    EXPECT_NEAR(l.exitPoint.x, 160, 1e-6);
    EXPECT_EQ(l.exitPoint.y, 0);
    EXPECT_NEAR(l.frame.origin.y, 0, 1e-9);
    // The arrow's tip on the exit point; the label right of the arrow.
    EXPECT_NEAR(l.frame.origin.x + l.arrowPosition.x, 160, 1e-6);
    EXPECT_NEAR(l.frame.origin.y + l.arrowPosition.y, 0, 1e-6);
    // Arrow and label positions are relative to the frame, so the frame's origin must be added to
    // compare them with the exit point in viewport coordinates.
    EXPECT_GT(l.labelFrame.origin.x, l.arrowPosition.x);
    EXPECT_NEAR(l.labelFrame.size.width, 40, 1e-9);
    EXPECT_NEAR(l.labelFrame.size.height, 12, 1e-9);
    // Where the label would leave the viewport it goes left of the arrow.
    TRMapItemIndicatorLayout nearEdge =
        TRMapItemIndicatorLayoutMake(v, 3 * kPi / 2 + 0.4, KSGSizeMake(20, 10), 40);
    // The ray now leaves at x = 160 + 240 * tan(0.4), about 261, which leaves under 60 points to
    // the right edge. Putting the label on the left keeps the whole frame within 320.
    EXPECT_EQ(nearEdge.edge, TRMapItemIndicatorEdge::Top);
    EXPECT_EQ(nearEdge.labelSide, TRMapItemIndicatorLabelSide::Left);
    EXPECT_LE(nearEdge.frame.origin.x + nearEdge.frame.size.width, 320 + 1e-6);
}

TEST(MapItemIndicator, SideEdgesPutTheLabelAboveOrBelow) {
    KSGRect v = KSGRectMake(0, 0, 320, 480);
    TRMapItemIndicatorLayout right = TRMapItemIndicatorLayoutMake(v, 0, KSGSizeMake(20, 10), 40);
    EXPECT_EQ(right.edge, TRMapItemIndicatorEdge::Right);
    EXPECT_EQ(right.labelSide, TRMapItemIndicatorLabelSide::Above);
    // The frame is pushed flush against the viewport's right edge.
    EXPECT_NEAR(right.frame.origin.x + right.frame.size.width, 320, 1e-9);
    EXPECT_NEAR(right.frame.size.height, 10 + 4 + 16, 1e-9);
    // Near the top there is no room above.
    TRMapItemIndicatorLayout high =
        TRMapItemIndicatorLayoutMake(v, kPi + std::atan(220.0 / 160), KSGSizeMake(20, 10), 40);
    // The ray goes 160 left and 220 up from the centre at (160, 240), so it leaves at y = 20. That
    // is too close to the top for a label above the arrow.
    EXPECT_EQ(high.edge, TRMapItemIndicatorEdge::Left);
    EXPECT_EQ(high.labelSide, TRMapItemIndicatorLabelSide::Below);
    EXPECT_EQ(high.frame.origin.x, 0);
}

// An angle that is not a number or a viewport of infinite width gives a layout marked invalid, so
// callers must check the flag before using the frame.
TEST(MapItemIndicator, DegenerateLayoutIsNotApplied) {
    TRMapItemIndicatorLayout l = TRMapItemIndicatorLayoutMake(
        KSGRectMake(0, 0, 320, 480), std::nan(""), KSGSizeMake(20, 10), 40);
    EXPECT_FALSE(l.valid);
    l = TRMapItemIndicatorLayoutMake(KSGRectMake(0, 0, TRInfinity, 480), kPi / 2,
                                     KSGSizeMake(20, 10), 40);
    EXPECT_FALSE(l.valid);
}

TEST(MapItemIndicator, LabelByDistance) {
    // The distance text follows the shared settings, so the format is set before any label is
    // made.
    TRSettingsDAO::sharedDAO().setDistanceFormat(3);
    // A distance of 0 gives no label at all, which is different from an empty string.
    EXPECT_EQ(TRMapItemIndicatorLabelText(0, 0), std::nullopt);
    std::string eight = TRMapItemIndicatorLabelText(8, 3 * kPi / 2).value_or("");
    std::string twelve = TRMapItemIndicatorLabelText(12, 3 * kPi / 2).value_or("");
    EXPECT_NE(eight.find('8'), std::string::npos);
    // At 8 the label holds the distance alone; at 12 the heading follows after a comma, so the
    // switch lies somewhere between the two.
    EXPECT_EQ(eight.find(", "), std::string::npos) << eight;
    EXPECT_NE(twelve.find("12"), std::string::npos);
    EXPECT_NE(twelve.find(", "), std::string::npos) << twelve;
    // Straight up is north.
    EXPECT_EQ(twelve.substr(twelve.find(", ") + 2),
              TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(0, 1).value_or("?"));
}

TEST(MapItemIndicator, SmallAngleChangesMoveNothingUnlessForced) {
    struct Case {
        double angle, distance;
        bool force;
        // Three separate answers: whether to remember the new distance, whether to rebuild the
        // label and whether to move the indicator.
        bool storeDistance, updateText, relayout;
    } cases[] = {{1.00005, 20, false, false, false, false},
                 {1.00005, 20, true, true, true, true},
                 {1.001, 20, false, false, true, true},
                 {1.0, 25, false, true, true, false}};
    for (const Case& c : cases) {
        // The previous state is angle 1.0 and distance 20. A turn of 0.00005 is ignored unless
        // forced, while 0.001 counts and also renews the text. Going from 20 to 25 at the same
        // angle stores the distance and changes the text but leaves the layout alone.
        TRMapItemIndicatorUpdate u =
            TRMapItemIndicatorUpdateFor(1.0, 20, c.angle, c.distance, c.force);
        EXPECT_EQ(u.storeDistance, c.storeDistance);
        EXPECT_EQ(u.updateText, c.updateText);
        EXPECT_EQ(u.relayout, c.relayout);
    }
}
