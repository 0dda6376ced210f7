// Every model class stored through the add path and read back through the
// store's item read with detail: the read item has the class and the state
// of the stored one.

#include <gtest/gtest.h>

#include <functional>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/details/DetailRowsTestSupport.h"

using namespace tervio::test;

namespace {

// The shift moves the latitude of the first two points only, the last stays at 31.4, 121.7. With
// 0.2 the list starts at 31.4, 121.4, so lists of different shifts differ in shape and not just in
// position.
std::shared_ptr<TRCoordinateList> threePoints(double shift = 0) {
    TRLocationCoordinate points[] = {{31.2 + shift, 121.4}, {31.3 + shift, 121.5}, {31.4, 121.7}};
    return std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 3);
}

const TRCoordinateRegion kBox{{31.0, 121.0}, {31.5, 121.6}};

// make builds a fresh item on each call. check takes the stored item first and the read one
// second.
struct RoundTrip {
    const char* name;
    std::function<std::shared_ptr<TRItem>()> make;
    // Compares what matters of the class beyond the main row.
    std::function<void(const TRItem& stored, const TRItem& read)> check;
};

// The reference casts throw std::bad_cast if either item is no TRMapShape. Both colors are
// compared even where make sets one or none, so a color left at its default has to come back as
// that default.
void sameShape(const TRItem& stored, const TRItem& read) {
    const auto& a = dynamic_cast<const TRMapShape&>(stored);
    const auto& b = dynamic_cast<const TRMapShape&>(read);
    EXPECT_EQ(a.encodedCoordinatesData(), b.encodedCoordinatesData());
    EXPECT_EQ(a.lineColor(), b.lineColor());
    EXPECT_EQ(a.fillColor(), b.fillColor());
}

// The test loops over this table alone, so a class is covered only once it has an entry here. The
// lambdas capture nothing, which lets the table outlive this function.
std::vector<RoundTrip> roundTrips() {
    return {
        {"placemark",
         [] {
             auto p = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{-12.5, 45.25},
                                                        TRCoordinateTypeReal,
                                                        TRAnnotationTypeUserPlacemark);
             p->setLabelText(std::string("P1"));
             p->setRecordAltitude(88);
             return p;
         },
         [](const TRItem& s, const TRItem& r) {
             const auto& a = dynamic_cast<const TRUserPlacemark&>(s);
             const auto& b = dynamic_cast<const TRUserPlacemark&>(r);
             EXPECT_EQ(a.recordCoordinate(), b.recordCoordinate());
             // The literal is expected, not the stored item's label, so the check cannot pass when
             // both objects have lost the text.
             EXPECT_EQ(b.labelText(), std::optional<std::string>("P1"));
         }},
        {"polyline",
         [] {
             auto line = std::make_shared<TRUserPolyline>();
             line->setCoordinateList(threePoints());
             // The four bytes 64, 11, 22 and 33 all differ, so a swapped or dropped one changes
             // the value.
             line->setLineColor(0x64112233);
             return line;
         },
         sameShape},
        {"polygon",
         [] {
             auto polygon = std::make_shared<TRUserPolygon>();
             polygon->setCoordinateList(threePoints(0.01));
             polygon->setFillColor(0x32445566);
             return polygon;
         },
         sameShape},
        {"region",
         [] {
             auto region = std::make_shared<TRUserRegion>();
             // Only the box is set, yet sameShape compares encoded coordinates: whatever the
             // region gives for them must be the same after reading.
             region->setRecordBoundingRegionWithType(kBox, TRCoordinateTypeReal);
             return region;
         },
         sameShape},
        {"ellipse",
         [] {
             auto ellipse = std::make_shared<TRUserEllipse>();
             ellipse->setRecordBoundingRegionWithType(kBox, TRCoordinateTypeReal);
             return ellipse;
         },
         sameShape},
        {"track",
         [] {
             auto track = std::make_shared<TRUserTrackPath>();
             // The two times differ, so a start and end exchanged on the way would fail the check.
             track->setCoordinateListStartTimeEndTime(threePoints(), 7000, 7600);
             track->setCreator(std::string("Sam"));
             return track;
         },
         [](const TRItem& s, const TRItem& r) {
             sameShape(s, r);
             const auto& b = dynamic_cast<const TRMapTrackPath&>(r);
             EXPECT_EQ(b.timestampStart(), 7000);
             EXPECT_EQ(b.timestampEnd(), 7600);
             EXPECT_EQ(b.creator(), std::optional<std::string>("Sam"));
         }},
        {"multi-line",
         [] {
             auto multi = std::make_shared<TRUserMultiPolyline>();
             // The lines start at latitude 31.2 and 31.4. As the check compares them by index, a
             // changed order or one line read twice is noticed.
             for (double shift : {0.0, 0.2}) {
                 auto line = std::make_shared<TRUserPolyline>();
                 line->setCoordinateList(threePoints(shift));
                 multi->addPolyline(line);
             }
             return multi;
         },
         [](const TRItem& s, const TRItem& r) {
             const auto& a = dynamic_cast<const TRMapMultiLineInterpolate&>(s);
             const auto& b = dynamic_cast<const TRMapMultiLineInterpolate&>(r);
             // A failed ASSERT returns from this lambda only, before the loop can index a missing
             // line; the test then goes on with the next class.
             ASSERT_EQ(b.polylines().size(), 2u);
             for (size_t i = 0; i < 2; ++i)
                 EXPECT_EQ(a.polylines()[i]->encodedCoordinatesData(),
                           b.polylines()[i]->encodedCoordinatesData());
         }},
        {"route",
         [] {
             auto route = std::make_shared<TRUserDirectionRoute>();
             route->setTravelMode(1);
             route->setWarning(std::string("Tolls"));
             auto step = std::make_shared<TRMapDirectionStepAnnotation>(
                 TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal,
                 TRAnnotationTypeRouteStart);
             step->setTitle(std::string("Go"));
             // Start 0 and length 3 span the three points handed over with the steps below.
             step->setIndexRangeInPoints(KSRange{0, 3});
             route->setStepsWithCoordinateList({step}, threePoints());
             return route;
         },
         [](const TRItem& s, const TRItem& r) {
             sameShape(s, r);
             const auto& b = dynamic_cast<const TRUserDirectionRoute&>(r);
             EXPECT_EQ(b.travelMode(), 1);
             EXPECT_EQ(b.warning(), std::optional<std::string>("Tolls"));
             ASSERT_EQ(b.steps().size(), 1u);
             EXPECT_EQ(b.steps()[0]->title(), std::optional<std::string>("Go"));
             EXPECT_EQ(b.steps()[0]->indexRangeInPoints().length, 3u);
         }},
        {"text overlay",
         [] {
             auto overlay = std::make_shared<TRUserTextOverlay>(kBox, TRLocationCoordinate{31, 121},
                                                                TRCoordinateTypeReal);
             overlay->setText(std::string("North gate"));
             // 1.5 is exact in binary, so the check can compare with EXPECT_EQ and no tolerance.
             overlay->setTextScale(1.5f);
             return overlay;
         },
         [](const TRItem& s, const TRItem& r) {
             const auto& a = dynamic_cast<const TRMapTextOverlay&>(s);
             const auto& b = dynamic_cast<const TRMapTextOverlay&>(r);
             EXPECT_EQ(b.text(), std::optional<std::string>("North gate"));
             EXPECT_EQ(b.textScale(), 1.5f);
             EXPECT_EQ(a.recordTextBoundingRegion(), b.recordTextBoundingRegion());
         }},
    };
}

TEST_F(DetailRowsTest, EveryClassComesBackFromTheStoreWithItsDetail) {
    for (const RoundTrip& c : roundTrips()) {
        // The trace lasts until the end of this turn of the loop and names the class in each
        // failure, including those raised inside check.
        SCOPED_TRACE(c.name);
        std::shared_ptr<TRItem> item = c.make();
        KSError error;
        // A failed ASSERT here ends the whole test, so the classes after this one are not tried.
        // Inside the block, dao is the parameter and not the fixture's dao().
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, 1, e);
        })) << error.description();
        // The ID is taken from the stored object after the add, so this relies on the add having
        // given the object its ID.
        std::shared_ptr<TRItem> read = dao()->itemOfIDWithDetail(item->itemID(), true, &error);
        ASSERT_TRUE(read) << error.description();
        // Compares the addresses of the class objects, so an equal name would not be enough. It
        // comes before check, whose casts throw on a wrong type, so that a mismatch is reported
        // first.
        EXPECT_EQ(&read->itemClass(), &item->itemClass());
        c.check(*item, *read);
    }
}

// A class's rules are children of their own: the class reads them back
// with their conditions and styles.
TEST_F(DetailRowsTest, FeatureClassReadsItsRulesWithTheirConditions) {
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    featureClass->setPreferType(TRFeatureClassPreferTypePoint);
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setExpressionWithString("[depth] > 10");
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        // The class has to be added first, because the rule's parent is the ID it gets there. If
        // that add fails, && skips the second one and the block returns false.
        return dao.addItemToParentOfID(featureClass, 9, e) &&
               dao.addItemToParentOfID(rule, featureClass->itemID(), e);
    })) << error.description();
    // Reads the condition with python3, apart from the model code. bytes() raises an error on a
    // text value, so the expected b'...' also shows that the column holds a blob.
    EXPECT_EQ(
        pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                 "print(bytes(c.execute('SELECT value FROM t_property_lkp "
                                 "WHERE item_id = %lu AND property_id = 600').fetchone()[0]))\n",
                                 rule->itemID())),
        "b'[depth] > 10'\n");
    // The cast gives null both when the read fails and when the item has another class, so the
    // ASSERT below covers the two.
    auto read = std::dynamic_pointer_cast<TRUserFeatureClass>(
        dao()->itemOfIDWithDetail(featureClass->itemID(), true, &error));
    ASSERT_TRUE(read) << error.description();
    ASSERT_EQ(read->rules().size(), 1u);
    EXPECT_EQ(read->rules()[0]->expressionString(), std::optional<std::string>("[depth] > 10"));
}

} // namespace
