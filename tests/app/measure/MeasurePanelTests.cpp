/*
 * Drives the measuring panel from three sides, namely picked items, banner buttons and data change
 * notifications, and reads the outcome from the banner's columns, the map's current measure item
 * and the owner's list of calls. For a line stretch the panel takes a line and two points,
 * projects the points onto the line and gives the resulting stretch to the recording map. The
 * tests then hand a measured item back through updateMeasureResultForItem, which fills the
 * columns. The map has to exist before the panel is made, and notifications count as delivered
 * only after the main run loop has been drained.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "browser/picker/TRItemPickerPanel.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "map/gis/GISLayerTestSupport.h"
#include "model/item/TRMapControlPoint.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "platform/graphics/Text.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/RecordingMapViewManager.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace {

// The origin of the test geometry: lines, points and expected results are given in metres from
// here.
constexpr TRLocationCoordinate kMeasureStart{46.9480, 7.4474};

// Goes north first and then sideways along an azimuth in radians, where a negative east means
// west: northEast(250, -5) ends 5 m west of the point 250 m north. The function called takes the
// azimuth second and the distance third, whatever order its name suggests. With no sideways part
// the first result is returned untouched, so it can be compared exactly.
TRLocationCoordinate northEast(double north, double east = 0) {
    TRLocationCoordinate c = TRCoordinateAtDistanceAndAzimuth(kMeasureStart, 0, north);
    if (east == 0)
        return c;
    return TRCoordinateAtDistanceAndAzimuth(c, east > 0 ? M_PI / 2 : 3 * M_PI / 2, std::fabs(east));
}

// Reads the expected text from the main bundle, so the checks hold whatever language it serves.
std::string bundleText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// What the main screen hears of the panel.
class RecordingMeasurePanelOwner : public TRMeasureInfoPanelViewControllerDelegate {
public:
    // The answer comes from allowHide, which lets a test refuse the closing and see that the panel
    // stops at the question.
    bool measurePanelWillHideByCloseButton(const Panel&) override {
        calls.push_back("will hide");
        return allowHide;
    }
    void measurePanelDidChangeHeight(const Panel&) override { calls.push_back("height"); }
    bool reserveStatusBarSpaceForMeasurePanel(const Panel&) override { return reserve; }
    void showItemPickerForItemsAtCoordinateDelegate(
        const TRMapItemArray& items, TRLocationCoordinate,
        const std::shared_ptr<TRItemPickerPanelDelegate>& delegate) override {
        // The number of items becomes part of the recorded word, so "picker 2" proves that both
        // candidates were passed on.
        calls.push_back(KSFormat("picker %zu", items.size()));
        // Kept so that a test can play the part of the picker and report a choice later.
        pickerDelegate = delegate;
    }
    void measurePanelDidClickPointCountButton(const Panel&,
                                              const std::shared_ptr<platform::View>&) override {
        calls.push_back("point count");
    }

    // Height changes land in the same list as the other calls, so a test that cares about one call
    // compares the last entry rather than the whole list.
    std::vector<std::string> calls;
    std::shared_ptr<TRItemPickerPanelDelegate> pickerDelegate;
    bool allowHide = true;
    bool reserve = true;
};

// A measuring panel over the main map (a recording manager), with stored
// lines and points north of the start, fixed text metrics and a phone.
class MeasurePanelTest : public tervio::test::GISLayerStoreTest {
protected:
    // The base fixture comes first, because the store has to be up before the rest. The settings
    // object, the text measurer and the device are shared by the whole process, and TearDown puts
    // them back.
    void SetUp() override {
        GISLayerStoreTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        // Saved before the change and copied, so that fields not named below keep the values of
        // the real description.
        savedDevice_ = platform::currentDevice();
        auto device = savedDevice_;
        device.isTablet = false;
        device.screenWidth = 390;
        device.screenHeight = 844;
        platform::setCurrentDevice(device);
        // Made here, ahead of any panel, because makePanel does not hand the map over.
        map = map_test::makeRecordingMap(screen, true);
        map->setCurrentMeasuringType(TRMeasureTypeLineSegment);
    }
    // Takes things down from the outside in: the driver, the views, the window, the panel and then
    // the map. The base fixture goes last because the store must outlive whatever still uses it.
    void TearDown() override {
        driver.reset();
        // The loop runs over a copy of the subviews, since removing a view changes the list it
        // came from.
        if (window)
            for (auto& v : std::vector<std::shared_ptr<platform::View>>(window->subviews()))
                v->removeFromSuperview();
        window.reset();
        panel.reset();
        map.reset();
        // Lets queued main loop work run now, while the store and the settings still exist, and
        // not in the next test.
        platform::RunLoop::drainMain();
        platform::setTextMeasurerForTesting(nullptr);
        platform::setCurrentDevice(savedDevice_);
        TRSettingsDAO::resetSharedDAOForTesting();
        GISLayerStoreTest::TearDown();
    }

    // The panel with its view loaded and its banner 390 points wide.
    void makePanel(int8_t type) {
        panel = std::make_shared<TRMeasureInfoPanelViewController>(type);
        panel->setDelegate(owner);
        // Called for its effect: asking for the view loads it, and the banner is fetched after
        // that.
        panel->view();
        banner = panel->infoView();
        banner->setFrame(platform::Rect{0, 0, 390, 80});
        // There is no window at this point to trigger a layout, so it is forced here to give the
        // columns their frames.
        banner->layoutIfNeeded();
    }
    // Needed just for tests that tap at a position, since the others fire the buttons' actions
    // directly. Call makePanel first, because the banner comes from there. The banner sits 20
    // points down the window, which a tap has to add to its y.
    void showBanner() {
        window = platform::Window::makeWindow(platform::Size{390, 200}, 2);
        window->setBackgroundColor(platform::Color{0.85, 0.85, 0.85, 1});
        driver = std::make_unique<platform::TestDriver>(window);
        banner->setBackgroundColor(platform::Color{1, 1, 1, 1});
        banner->setFrame(platform::Rect{0, 20, 390, 80});
        window->addSubview(banner);
        driver->settle();
    }

    // Builds a line of points at the given distances north, side by side with the start when east
    // is not 0, and adds it to the user's data so that it can be found, edited or deleted by its
    // ID.
    std::shared_ptr<TRUserPolyline> storedLine(const std::vector<double>& north, double east = 0,
                                               bool altitudes = false) {
        std::vector<TRLocationCoordinate> points;
        std::vector<float> heights;
        for (double n : north) {
            points.push_back(northEast(n, east));
            // Altitude rises evenly by 1 m for every 10 m north: 500 at the start, 510 at 100 m
            // and 530 at 300 m. That makes an interpolated height easy to foretell.
            heights.push_back(float(500 + n / 10));
        }
        const auto count = uint32_t(points.size());
        auto list = altitudes
                        ? std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                             heights.data(),
                                                             TRCoordinateListGeometryLine, count)
                        : std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                             TRCoordinateListGeometryLine, count);
        auto line = std::make_shared<TRUserPolyline>(list);
        line->setTitle(std::string("Fence"));
        addTo(line);
        return line;
    }
    std::shared_ptr<TRUserPlacemark> storedPoint(const std::string& title, double north,
                                                 double east) {
        auto point = std::make_shared<TRUserPlacemark>();
        point->setTitle(title);
        point->setRecordCoordinateRecordType(northEast(north, east), TRCoordinateTypeReal);
        addTo(point);
        return point;
    }
    // A separate helper without a result, because the fatal assertion can be used only in a
    // function that returns void. A failure leaves this helper, while the caller runs on.
    void addTo(const std::shared_ptr<TRItem>& item) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(item, TRUserCategoryIDUserRoot, e);
        })) << error.description();
    }
    // Picks the line before the points, then the start before the end. The stretch can be worked
    // out once all three are there.
    void pickAll(const std::shared_ptr<TRMapItem>& line, const std::shared_ptr<TRMapItem>& start,
                 const std::shared_ptr<TRMapItem>& end) {
        panel->setLineSegmentMeasureLine(line);
        panel->setLineSegmentMeasureStartPoint(start);
        panel->setLineSegmentMeasureEndPoint(end);
    }
    // The stretch as (metres north of the start, metres east) pairs.
    static std::vector<std::pair<double, double>> offsets(const TRCoordinateList& list) {
        std::vector<std::pair<double, double>> out;
        for (uint32_t i = 0; i < list.count(); ++i) {
            TRLocationCoordinate c = list.recordCoordinateAtIndex(i);
            TRLocationCoordinate sameRow{c.latitude, kMeasureStart.longitude};
            double north = TRMetersBetweenCoodinates(kMeasureStart, sameRow);
            double east = TRMetersBetweenCoodinates(sameRow, c);
            out.emplace_back(north, east);
        }
        return out;
    }
    // Compares the northward distances to half a metre and wants the sideways ones near 0. The
    // second check is what shows that a point picked a few metres off the line was really moved
    // onto it. The sizes are compared first, so the loop cannot run past the expected values.
    static void expectOffsets(const TRCoordinateList& list,
                              const std::vector<double>& expectedNorth) {
        auto got = offsets(list);
        ASSERT_EQ(got.size(), expectedNorth.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, expectedNorth[i], 0.5) << "point " << i;
            EXPECT_NEAR(got[i].second, 0, 0.5) << "point " << i;
        }
    }

    map_test::RecordingMapScreen screen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
    std::shared_ptr<RecordingMeasurePanelOwner> owner =
        std::make_shared<RecordingMeasurePanelOwner>();
    std::shared_ptr<TRMeasureInfoPanelViewController> panel;
    // Shared with the panel, so the banner lives on when a test drops the panel.
    std::shared_ptr<TRMeasureBannerView> banner;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;

private:
    platform::DeviceDescription savedDevice_;
};

} // namespace

// An area of 0 m² reads "-" over the short unit word; the distance column
// is the perimeter.
TEST_F(MeasurePanelTest, AnAreaOfNothingShowsADashAndTheShortUnitWord) {
    // SetUp leaves the map measuring a line stretch, so it is switched to areas before the panel
    // is made.
    map->setCurrentMeasuringType(TRMeasureTypeArea);
    makePanel(TRMeasureTypeArea);
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeArea);
    const int8_t areaFormat = TRSettingsDAO::sharedDAO().areaFormat();
    // The last argument chooses the part of the result: with 2 the formatter gives the unit word,
    // with 1 the number, as the comparisons below use them. The amount of 1 is there just to
    // obtain the words.
    const std::string shortWord =
        *KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
            1, areaFormat, true, 2);
    const std::string longWord =
        *KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
            1, areaFormat, false, 2);
    // If both words were the same, the change from the long to the short one below could not be
    // seen, so the test stops here.
    ASSERT_NE(shortWord, longWord);
    EXPECT_EQ(banner->areaCell()->subtitleLabel()->text(), longWord) << "cleared";

    // Three points on one meridian enclose nothing.
    auto flat = std::make_shared<TRMapPolygon>(std::make_shared<TRCoordinateList>(
        std::vector<TRLocationCoordinate>{northEast(0), northEast(100), northEast(200)}.data(),
        TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 3));
    // The dash depends on an area of exactly 0, so this is settled before the panel is asked.
    ASSERT_EQ(flat->areaInSquarMeters(), 0);
    panel->updateMeasureResultForItem(flat);
    EXPECT_EQ(banner->areaCell()->value(), "-");
    EXPECT_EQ(banner->areaCell()->subtitleLabel()->text(), shortWord);
    EXPECT_EQ(banner->distanceCell()->titleLabel()->text(), bundleText("MeasureTool_Perimeter_TT"));
    EXPECT_EQ(banner->distanceCell()->value(),
              *KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                  float(flat->distanceInMeters()), TRSettingsDAO::sharedDAO().distanceFormat(), 1));
    EXPECT_EQ(banner->pointCountCell()->value(), "3");
    EXPECT_FALSE(banner->pointCountCell()->valueButton()->isHidden()) << "tappable";

    // A real square of 100 m reads its area.
    auto square = std::make_shared<TRMapPolygon>(std::make_shared<TRCoordinateList>(
        std::vector<TRLocationCoordinate>{northEast(0), northEast(100), northEast(100, 100),
                                          northEast(0, 100)}
            .data(),
        TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 4));
    panel->updateMeasureResultForItem(square);
    EXPECT_EQ(banner->areaCell()->value(),
              *KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(
                  square->areaInSquarMeters(), areaFormat, true, 1));
    // Guards the comparison before it, which would also pass if both sides were a dash.
    EXPECT_NE(banner->areaCell()->value(), "-");

    // A reset brings back the dashes and takes the tappable point count away, as there are no
    // points left to show.
    panel->resetMeasuring();
    EXPECT_EQ(banner->areaCell()->value(), "-");
    EXPECT_EQ(banner->pointCountCell()->value(), "-");
    EXPECT_TRUE(banner->pointCountCell()->valueButton()->isHidden());
}

// Without altitudes the horizontal column stays hidden even after a
// result; with them it shows the horizontal length.
TEST_F(MeasurePanelTest, HorizontalColumnFollowsTheLinesAltitudes) {
    struct Case {
        bool altitudes;
    };
    // Each round makes a new panel, so no text of the first can leak into the second.
    for (Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.altitudes ? "with altitudes" : "without altitudes");
        makePanel(TRMeasureTypeLineSegment);
        auto line = storedLine({0, 100, 200, 300}, 0, c.altitudes);
        // The two points lie on opposite sides of the line, 5 m east and 5 m west, so neither is
        // on it when picked.
        auto from = storedPoint("From", 50, 5);
        auto to = storedPoint("To", 250, -5);
        EXPECT_TRUE(banner->horizontalDistanceCell()->isHidden());
        pickAll(line, from, to);
        // The picks alone have to put a measured item on the map. The next line then passes it to
        // the panel as a result, which is what fills the columns.
        ASSERT_TRUE(map->currentMeasureItem());
        panel->updateMeasureResultForItem(map->currentMeasureItem());
        banner->layoutIfNeeded();
        auto horizontal = banner->horizontalDistanceCell();
        // Three signs have to agree: the hidden flag, the empty text and a frame pushed past the
        // banner's right edge.
        EXPECT_EQ(horizontal->isHidden(), !c.altitudes);
        EXPECT_EQ(horizontal->value().empty(), !c.altitudes);
        EXPECT_EQ(horizontal->frame().x >= banner->bounds().width, !c.altitudes);
        if (c.altitudes)
            EXPECT_EQ(
                horizontal->value(),
                *KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(
                    float(
                        map->currentMeasureItem()->coordinateList()->horizontalDistanceInMeters()),
                    TRSettingsDAO::sharedDAO().distanceFormat(), 1));
        EXPECT_EQ(banner->distanceCell()->titleLabel()->text(),
                  bundleText("MeasureTool_SegDistance_TT"));
        // The stretch from 50 to 250 has two foot points and the vertices at 100 and 200 between
        // them, which makes 4. The vertices at 0 and 300 fall outside it.
        EXPECT_EQ(banner->pointCountCell()->value(), "4");
    }
}

// Free points are projected onto the line; the order in which start and
// end are picked does not matter.
TEST_F(MeasurePanelTest, StartAndEndPickedInReverseGiveTheSameStretch) {
    makePanel(TRMeasureTypeLineSegment);
    auto line = storedLine({0, 100, 200, 300}, 0, true);
    auto south = storedPoint("South", 50, 8);
    auto north = storedPoint("North", 250, -8);
    pickAll(line, south, north);
    auto forward = panel->coordinateListForLineSegmentMeasuring();
    ASSERT_TRUE(forward);
    // The points at 50 and 250 become the ends, and the line's own vertices at 100 and 200 are
    // kept between them.
    expectOffsets(*forward, {50, 100, 200, 250});
    ASSERT_TRUE(forward->is3D());
    // Halfway between the vertices at 500 and 510 the height is 505. In the same way the far end,
    // between 520 and 530, gets 525.
    EXPECT_NEAR(forward->altitudeAtIndex(0), 505, 0.1) << "interpolated";
    EXPECT_NEAR(forward->altitudeAtIndex(3), 525, 0.1);

    // The picks are swapped one after the other, so for a moment both ends are the same point. The
    // result is read after the second change.
    panel->setLineSegmentMeasureStartPoint(north);
    panel->setLineSegmentMeasureEndPoint(south);
    auto backward = panel->coordinateListForLineSegmentMeasuring();
    ASSERT_TRUE(backward);
    ASSERT_EQ(backward->count(), forward->count());
    for (uint32_t i = 0; i < forward->count(); ++i) {
        // Compared for exact equality and not within a tolerance: swapping the ends must not
        // change even the last digit.
        EXPECT_EQ(backward->recordCoordinateAtIndex(i).latitude,
                  forward->recordCoordinateAtIndex(i).latitude);
        EXPECT_EQ(backward->recordCoordinateAtIndex(i).longitude,
                  forward->recordCoordinateAtIndex(i).longitude);
        EXPECT_EQ(backward->altitudeAtIndex(i), forward->altitudeAtIndex(i));
    }
    // What the map draws is the stretch.
    ASSERT_TRUE(map->currentMeasureItem());
    EXPECT_EQ(map->currentMeasureItem()->pointCount(), 4u);
    // The column keeps what the user picked. The start reads "North" although the stretch itself
    // begins at the southern end.
    EXPECT_EQ(banner->startPointCell()->subtitleLabel()->text(), "North");
}

// No vertex of the line lies between 120 and 180, so the stretch is made of the two foot points
// alone and the vertices at 100 and 200 stay out. The reversed case has to come out in the same
// order.
TEST_F(MeasurePanelTest, BothOnOneSegmentGiveTheTwoFootPoints) {
    makePanel(TRMeasureTypeLineSegment);
    auto line = storedLine({0, 100, 200, 300});
    struct Case {
        double start, end;
    };
    for (Case c : {Case{120, 180}, Case{180, 120}}) {
        // In the second round the points of the first are still picked while the line is set
        // again, so what counts is the state after all three calls.
        panel->setLineSegmentMeasureLine(line);
        panel->setLineSegmentMeasureStartPoint(storedPoint("A", c.start, 6));
        panel->setLineSegmentMeasureEndPoint(storedPoint("B", c.end, -6));
        auto stretch = panel->coordinateListForLineSegmentMeasuring();
        ASSERT_TRUE(stretch);
        expectOffsets(*stretch, {120, 180});
        // The line was stored without altitudes, so none may be made up for the foot points.
        EXPECT_FALSE(stretch->is3D());
    }
}

// A vertex handle of the picked line stands for its vertex; one of another
// line is a point like any other and is projected.
TEST_F(MeasurePanelTest, AControlPointOfAnotherLineIsProjected) {
    makePanel(TRMeasureTypeLineSegment);
    auto line = storedLine({0, 100, 200, 300});
    // This line runs 10 m to the east, and its vertex 1 lies at 150 m, where the picked line has
    // no vertex.
    auto other = storedLine({0, 150, 260}, 10);
    // Finds the handle for a vertex by its index. Handles that do not stand for a data point are
    // skipped, so the index alone does not decide. An empty pointer means that nothing was found,
    // and it is checked before use.
    auto vertexOf = [](const std::shared_ptr<TRMapPolyline>& of, uint32_t index) {
        for (const auto& handle : of->initialControlPointsForReadOnly(false))
            if (handle->isDataPointOfTarget() && handle->index() == index)
                return handle;
        return std::shared_ptr<TRMapControlPoint>();
    };
    auto own = vertexOf(line, 1);
    auto foreign = vertexOf(other, 1);
    ASSERT_TRUE(own && foreign);
    ASSERT_EQ(foreign->targetItem(), other);
    pickAll(line, own, foreign);
    auto stretch = panel->coordinateListForLineSegmentMeasuring();
    ASSERT_TRUE(stretch);
    // Vertex 1 itself, then the foot of the other line's vertex at 150 m.
    expectOffsets(*stretch, {100, 150});
    // Exactly equal, because the line's own vertex is used as it is. Had the other handle been
    // taken by index as well, both ends would be vertex 1 and the end at 150 would be missing.
    EXPECT_EQ(stretch->recordCoordinateAtIndex(0).latitude, northEast(100).latitude);
}

TEST_F(MeasurePanelTest, DeletingThePickedLineClearsItsColumnAndTheStretch) {
    makePanel(TRMeasureTypeLineSegment);
    auto line = storedLine({0, 100, 200, 300});
    pickAll(line, storedPoint("A", 50, 3), storedPoint("B", 150, 3));
    // Makes sure there is a stretch to lose; otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(map->currentMeasureItem());
    EXPECT_EQ(banner->lineCell()->subtitleLabel()->text(), "Fence");

    KSError error;
    // Deleting in the store and telling the panel are two steps here: the notification is posted
    // by the test itself, after the item is gone.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
        return d.deleteItem(line, e);
    })) << error.description();
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        this, platform::IndexSet{line->itemID()}, platform::IndexSet{});
    // The panel's reaction may be queued on the main loop, so the loop is drained before the state
    // is read.
    platform::RunLoop::drainMain();
    EXPECT_FALSE(panel->segmeasureLine());
    EXPECT_TRUE(panel->segmeasureStartPoint()) << "the points stay";
    EXPECT_EQ(banner->lineCell()->subtitleLabel()->text(),
              bundleText("MeasureTool_LineSeg_SubTT_None"));
    EXPECT_FALSE(map->currentMeasureItem()) << "the drawn stretch is gone";
}

// A GIS layer's member is cleared when edited; a plain point is picked
// again as the map's instance.
TEST_F(MeasurePanelTest, EditingAPickedGISLayerPointClearsItsColumn) {
    makePanel(TRMeasureTypeLineSegment);
    auto line = storedLine({0, 100, 200, 300});
    // The start comes from a GIS layer and the end is an ordinary point, so one edit can show both
    // treatments side by side.
    auto layer = addLayer(TRMapGISLayerGeometryTypePoint);
    TRLocationCoordinate near = northEast(60, 4);
    auto member = addPoint(layer, near.latitude, near.longitude);
    // The layer ID is what tells the two kinds apart, so the test stops if the member has none.
    ASSERT_NE(member->GISLayerID(), 0u);
    auto plain = storedPoint("Plain", 240, 4);
    // Puts the plain point on the map, so that there is an instance for the panel to pick again
    // after the edit.
    map->addItemSelectedAnimated(plain, false, false);
    pickAll(line, member, plain);
    ASSERT_TRUE(map->currentMeasureItem());

    // One notification carries both IDs, so the different outcomes below come from the items and
    // not from how they were announced.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        this, platform::IndexSet{member->itemID(), plain->itemID()}, nullptr,
        TROnMapOperationReload);
    platform::RunLoop::drainMain();
    EXPECT_FALSE(panel->segmeasureStartPoint());
    EXPECT_EQ(banner->startPointCell()->subtitleLabel()->text(),
              bundleText("MeasureTool_LineSeg_SubTT_None"));
    EXPECT_EQ(panel->segmeasureEndPoint(), map->existsItem(plain));
    // Needed beside the comparison before it, which would also hold if the map and the panel both
    // had nothing.
    EXPECT_TRUE(panel->segmeasureEndPoint());
    // With the start cleared a stretch can no longer be worked out, so the drawn one has to go
    // although the line and the end remain.
    EXPECT_FALSE(map->currentMeasureItem());
}

// One selected polyline is picked by a tap on the line column, without a
// tip; with nothing selected the tap asks the map to pick, and several
// items found go to a picker.
TEST_F(MeasurePanelTest, ATapOnTheLineColumnPicksTheOneSelectedPolyline) {
    makePanel(TRMeasureTypeLineSegment);
    showBanner();
    auto line = storedLine({0, 100, 200, 300});
    // A real tap needs window coordinates, so the origins of the banner, the cell and the button
    // are added up, since each frame is relative to its parent. Half the button's size then leads
    // to its middle. The frames are read at every tap, as the banner may have been laid out again.
    auto tapLineColumn = [&] {
        platform::Rect button = banner->lineCell()->button()->frame();
        platform::Rect cell = banner->lineCell()->frame();
        driver->tap(platform::Point{banner->frame().x + cell.x + button.x + button.width / 2,
                                    banner->frame().y + cell.y + button.y + button.height / 2});
        driver->settle();
    };
    map->selected = line;
    tapLineColumn();
    EXPECT_EQ(panel->segmeasureLine(), line);
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeLineSegment) << "no tip";
    // A value of 0 means that the map is not picking. The selected line answered the tap, so the
    // map was never asked.
    EXPECT_EQ(map->currentItemPickingType(), 0u);
    // Using the selection also drops it, with animation.
    auto deselects = map->callsNamed("deselectAnyItem");
    ASSERT_FALSE(deselects.empty());
    EXPECT_TRUE(deselects.back().animated);
    EXPECT_EQ(banner->lineCell()->subtitleLabel()->text(), "Fence");

    // Nothing selected: the tip, and the map picks lines.
    panel->setLineSegmentMeasureLine(nullptr);
    // The test does not empty the selection itself. It relies on the deselection after the first
    // tap; with a line still selected, this tap would pick it again without a tip.
    tapLineColumn();
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeOperationTip);
    EXPECT_EQ(banner->operationTipLabel()->text(),
              bundleText("MeasureTool_LineSeg_Tip_PickLine_TT"));
    // The map is asked for lines with 4 here, whereas the start column asks with 2 in a later
    // test.
    EXPECT_EQ(map->currentItemPickingType(), 4u);
    auto other = storedLine({0, 50}, 30);
    // Plays the map's part by calling the block that the panel gave it. Two candidates are no
    // decision, so the block reports success and the choice goes to the owner.
    ASSERT_TRUE(map->itemPickingResultBlock()(TRMapItemArray{line, other}, northEast(10)));
    EXPECT_EQ(owner->calls.back(), "picker 2");
    // The panel remembers which column is waiting, because the picker's answer does not say
    // whether it is for the line, the start or the end. It is cleared once the answer has come.
    EXPECT_EQ(panel->tmpWorkingCell(), banner->lineCell().get());
    ASSERT_TRUE(owner->pickerDelegate);
    // Made because the delegate method wants a picker to refer to. It is never shown.
    auto picker = TRItemPickerPanel::panelWithItems({line, other}, 1, owner->pickerDelegate);
    owner->pickerDelegate->itemPickerPanelDidPickItem(*picker, other);
    EXPECT_EQ(panel->segmeasureLine(), other);
    EXPECT_EQ(panel->tmpWorkingCell(), nullptr);

    // One item found is picked at once and the tip goes.
    EXPECT_TRUE(map->itemPickingResultBlock()(TRMapItemArray{line}, northEast(10)));
    EXPECT_EQ(panel->segmeasureLine(), line);
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeLineSegment);
    EXPECT_EQ(banner->operationTipLabel()->text(), "");
}

// The quit button asks the owner first; the cancel of a pick ends the map's
// picking and the tip; the point count's button goes to the owner.
TEST_F(MeasurePanelTest, BannerButtonsReachTheOwnerAndTheMap) {
    makePanel(TRMeasureTypeDistance);
    // Without space reserved for the status bar the panel has to report a height of 0 for it.
    owner->reserve = false;
    EXPECT_EQ(panel->statusBarHeight(), 0);

    owner->allowHide = false;
    banner->closeButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    // The whole list is compared, which also shows that making the panel told the owner nothing.
    EXPECT_EQ(owner->calls, (std::vector<std::string>{"will hide"}));

    // The point count's button is hidden until there is a result, so one is given first.
    panel->updateMeasureResultForItem(storedLine({0, 100, 200}));
    ASSERT_FALSE(banner->pointCountCell()->valueButton()->isHidden());
    banner->pointCountCell()->valueButton()->sendActionsForControlEvents(
        platform::ControlEventTouchUpInside);
    EXPECT_EQ(owner->calls.back(), "point count");

    panel->setMeasureTypeAnimated(TRMeasureTypeLineSegment, false);
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeLineSegment);
    // A result belongs to the type it was measured with, so changing the type must not leave the
    // old count of 3 standing.
    EXPECT_EQ(banner->pointCountCell()->value(), "-") << "cleared by the change";
    banner->startPointCell()->button()->sendActionsForControlEvents(
        platform::ControlEventTouchUpInside);
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeOperationTip);
    EXPECT_EQ(banner->operationTipLabel()->text(),
              bundleText("MeasureTool_LineSeg_Tip_PickStartPint_TT"));
    EXPECT_EQ(map->currentItemPickingType(), 2u);
    // Cancelling has to undo both halves of a started pick: the map stops picking, and the banner
    // returns to its columns with the tip's text emptied.
    banner->operationCancelButton()->sendActionsForControlEvents(
        platform::ControlEventTouchUpInside);
    EXPECT_EQ(map->currentItemPickingType(), 0u);
    EXPECT_EQ(banner->displayMode(), TRMeasureBannerDisplayModeLineSegment);
    EXPECT_EQ(banner->operationTipLabel()->text(), "");
}

// A banner left in a view tree after its panel is gone tells no one.
TEST_F(MeasurePanelTest, ABannerOutlivingItsPanelIsQuiet) {
    // The fixture holds the banner, the owner and the map itself. They survive the reset of the
    // panel, so a stray call would reach them and be noticed.
    makePanel(TRMeasureTypeLineSegment);
    panel.reset();
    banner->closeButton()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    banner->lineCell()->button()->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    EXPECT_TRUE(owner->calls.empty());
    // Pressing the line button would normally start a pick on the map, so a value still at 0 shows
    // that the press went nowhere.
    EXPECT_EQ(map->currentItemPickingType(), 0u);
}
