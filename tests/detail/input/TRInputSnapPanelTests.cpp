/*
 * Drives the move, size and text panels the way a user does: text goes into the fields, a button
 * is tapped and the driver advances until the panel has hidden. Changed coordinates are measured
 * back with PROJ's inverse solver. Accepted input is checked twice, once right after the tap, when
 * nothing may have changed yet, and again after time has passed. Table cases share one fixture, so
 * a case shows its own panel and ends with closeCase, which clears the way for the next.
 */
#include <gtest/gtest.h>

#include <geodesic.h>

#include <cmath>

#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "store/format/TRMeasurementFormatter.h"
#include "ui/TestDriver.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

// Expected texts are looked up by key instead of being written out, so the assertions do not
// depend on the wording of one language.
std::string panelText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// PROJ's own inverse problem on WGS-84: distance and the start azimuth in
// degrees.
std::pair<double, double> panelGeodesicInverse(TRLocationCoordinate a, TRLocationCoordinate b) {
    geod_geodesic g;
    geod_init(&g, 6378137, 1 / 298.257223563);
    double s12 = 0, azi1 = 0, azi2 = 0;
    // Takes degrees and returns metres and degrees. Azimuths lie between -180 and 180, so due west
    // would read -90 and not 270; the move cases stay within 0 to 90.
    geod_inverse(&g, a.latitude, a.longitude, b.latitude, b.longitude, &s12, &azi1, &azi2);
    return {s12, azi1};
}

// Both panels report into one list, so its size is the number of edits, and the stored pointers
// let a test check that the very same item came back.
class PanelEditRecorder : public TRInputMovePanelViewControllerDelegate,
                          public TRInputSizePanelViewControllerDelegate {
public:
    void inputMoveVCDidEditItem(TRInputMovePanelViewController&,
                                const std::shared_ptr<TRMapItem>& item) override {
        items.push_back(item);
    }
    void inputSizeVCDidEditItem(TRInputSizePanelViewController&,
                                const std::shared_ptr<TRMapItem>& item) override {
        items.push_back(item);
    }
    std::vector<std::shared_ptr<TRMapItem>> items;
};

class SnapInputPanelTest : public TRScreenTest {
protected:
    void show(const std::shared_ptr<TRBasicSnapPanelViewController>& panel) {
        makeWindow(platform::Size{390, 844});
        screen->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
        // The panel slides in animated, so a second passes before a test taps on it.
        driver->advance(1);
    }
    void tap(const platform::View& view) { driver->tap(middle(inWindow(view))); }
    // Replaces the field's text as typing would.
    void typeInto(platform::TextField& field, const std::string& text) {
        field.becomeFirstResponder();
        // The range covers the whole old text, so typing "250.5" over "100" leaves no old digit
        // behind, and an empty text clears the field.
        field.replaceRangeWithText(platform::TextRange{0, field.endOfDocument()}, text);
        driver->settle();
    }
    // Ends one case of a table: its alerts and its window go.
    void closeCase() {
        // The alert of a refused case is dismissed while its window is still there; left alone, it
        // could be taken for the next case's alert.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
        closeWindow();
    }
    // Hidden means detached from the parent controller, which happens only some time after the
    // tap.
    bool isShowing(const platform::ViewController& panel) const {
        return panel.parentViewController() != nullptr;
    }
    // Lives as long as the test, so a table that expects exact counts has to clear the items
    // before each case.
    std::shared_ptr<PanelEditRecorder> recorder = std::make_shared<PanelEditRecorder>();
};

// --- Move.

struct MoveCase {
    const char* angle;
    const char* distance;
    bool accepted;
    // The expected distance in metres and azimuth in degrees, read only for accepted cases.
    double metres;
    double azimuth;
};

// Angles past a full turn wrap: 450 - 360 = 90, so "450" must land where "90" does. An empty or
// negative angle and a negative or non-numeric distance are refused. A distance of 0 is accepted
// and still reports one edit, although the point stays where it is.
TEST_F(SnapInputPanelTest, MoveByAngleAndDistanceOnTheGeodesic) {
    const TRLocationCoordinate start{47.3769, 8.5417};
    // clang-format off
    const std::vector<MoveCase> cases = {
        {"", "100", false, 0, 0},
        {"-10", "100", false, 0, 0},
        {"90", "-1", false, 0, 0},
        {"90", "far", false, 0, 0},
        {"90", "100", true, 100, 90},
        {"450", "100", true, 100, 90},
        {"0", "250.5", true, 250.5, 0},
        {"45", "0", true, 0, 0},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.angle) + " / " + c.distance);
        // An accepted case moves the point, so each case starts with a new one at the same place.
        auto point = std::make_shared<TRUserPlacemark>(start, TRCoordinateTypeReal,
                                                       TRAnnotationTypeUserPlacemark);
        auto panel = std::make_shared<TRInputMovePanelViewController>(point);
        panel->setDelegate(recorder);
        recorder->items.clear();
        show(panel);
        auto view = panel->inputView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->valueField1()->isFirstResponder());
        EXPECT_EQ(view->valueField2()->text(), "100");
        typeInto(*view->valueField1(), c.angle);
        typeInto(*view->valueField2(), c.distance);
        tap(*view->saveButton());
        // A refusal must leave everything as it was: the panel stays open, the delegate hears
        // nothing and the coordinate is untouched.
        if (!c.accepted) {
            driver->advance(1);
            auto alert = shownAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->alertMessage().value_or(""),
                      panelText("OMInputMove_Input_Invalid_MSG"));
            EXPECT_TRUE(isShowing(*panel));
            EXPECT_TRUE(recorder->items.empty());
            EXPECT_EQ(point->recordCoordinate().latlng, start);
            // This branch skips the end of the loop body, so it has to close its own alert and
            // window.
            closeCase();
            continue;
        }
        // The item changes only once the panel has hidden.
        EXPECT_EQ(point->recordCoordinate().latlng, start);
        EXPECT_TRUE(recorder->items.empty());
        driver->advance(1);
        EXPECT_FALSE(isShowing(*panel));
        ASSERT_EQ(recorder->items.size(), 1u);
        EXPECT_EQ(recorder->items[0], point);
        EXPECT_EQ(point->recordCoordinateType(), TRCoordinateTypeReal);
        auto [metres, azimuth] = panelGeodesicInverse(start, point->recordCoordinate().latlng);
        EXPECT_NEAR(metres, c.metres, 0.01);
        // Two equal points have no direction between them, so the azimuth is compared only when
        // the point has really moved.
        if (c.metres > 0)
            EXPECT_NEAR(azimuth, c.azimuth, 1e-6);
        EXPECT_EQ(shownAlert(), nullptr);
        closeCase();
    }
}

TEST_F(SnapInputPanelTest, MoveShowsTheCompassWordOfTheAngleWhileTyping) {
    auto point = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{10, 10}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    auto panel = std::make_shared<TRInputMovePanelViewController>(point);
    show(panel);
    auto view = panel->inputView();
    std::string north = TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(0, 0).value();
    // The formatter takes radians while the field takes degrees, so M_PI / 2 here matches the "90"
    // typed below.
    std::string east =
        TRMeasurementFormatter::stringFromHeadingAngleInRadFormat(M_PI / 2, 0).value();
    // If both words were the same, the label check after typing would pass even with a label that
    // never changed.
    ASSERT_NE(north, east);
    EXPECT_EQ(view->unitLabel1()->text(), north);
    // Each call replaces the whole text, so the field holds 9 and then 90, not 990, and the label
    // has to follow the later value.
    typeInto(*view->valueField1(), "9");
    typeInto(*view->valueField1(), "90");
    EXPECT_EQ(view->unitLabel1()->text(), east);
    EXPECT_EQ(view->unitLabel2()->text(), KSLibraryLocalizedString("Unit_METER_Short"));
    // Cancel hides and changes nothing.
    tap(*view->cancelButton());
    driver->advance(1);
    EXPECT_FALSE(isShowing(*panel));
    EXPECT_EQ(point->recordCoordinate().latlng, (TRLocationCoordinate{10, 10}));
}

// Done green, Cancel dark grey, as the pixels show.
TEST_F(SnapInputPanelTest, MovePanelButtonsShowTheirColours) {
    auto point = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{10, 10}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    auto panel = std::make_shared<TRInputMovePanelViewController>(point);
    show(panel);
    auto view = panel->inputView();
    auto bitmap = driver->render();
    ASSERT_NE(bitmap, nullptr);
    // The bitmap has two pixels to a point, so window coordinates are doubled before sampling: for
    // a button at x 20 the sampled column is (20 + 8) * 2 = 56.
    const double scale = 2;
    struct Probe {
        // A plain pointer is enough because the view keeps its buttons alive throughout the loop.
        const platform::View* button;
        int r, g, b;
    };
    for (const Probe& p : {Probe{view->saveButton().get(), 22, 221, 45},
                           Probe{view->cancelButton().get(), 62, 62, 62}}) {
        platform::Rect frame = inWindow(*p.button);
        // A corner of the button, clear of its title.
        auto pixel = platform::pixelAt(*bitmap, uint32_t((frame.x + 8) * scale),
                                       uint32_t((frame.y + 6) * scale));
        // A difference of 2 per channel leaves room for rounding in the rendering.
        EXPECT_NEAR(pixel.r, p.r, 2);
        EXPECT_NEAR(pixel.g, p.g, 2);
        EXPECT_NEAR(pixel.b, p.b, 2);
    }
    EXPECT_EQ(view->saveButton()->frame().width, 84);
    EXPECT_EQ(view->saveButton()->frame().height, 42);
    EXPECT_EQ(view->cancelButton()->frame().x, 20);
}

// --- Size.

std::shared_ptr<TRMapRectangle> panelRectangle(TRLocationCoordinate centre, double width,
                                               double height, TRCoordinateType type) {
    // Each edge lies half the size away from the centre, with azimuths in radians clockwise from
    // north. A 200 x 100 rectangle has its east and west edges 100 m out and its north and south
    // edges 50 m out, so the width holds on the line through the centre.
    double north = TRCoordinateAtDistanceAndAzimuth(centre, 0, height / 2).latitude;
    double south = TRCoordinateAtDistanceAndAzimuth(centre, M_PI, height / 2).latitude;
    double east = TRCoordinateAtDistanceAndAzimuth(centre, M_PI / 2, width / 2).longitude;
    double west = TRCoordinateAtDistanceAndAzimuth(centre, 3 * M_PI / 2, width / 2).longitude;
    return std::make_shared<TRMapRectangle>(TRCoordinateRegionMake(south, west, north, east), type);
}

// Width and height of a WGS-84 region through its centre.
std::pair<double, double> panelRegionSize(const TRCoordinateRegion& r) {
    // Meridians draw together towards the poles, so the north and south edges of a region differ
    // in length. Measuring through the middle matches how panelRectangle builds its regions. The
    // plain average assumes a region that does not cross the 180 degree meridian.
    double midLat = (r.southwest.latitude + r.northeast.latitude) / 2;
    double midLon = (r.southwest.longitude + r.northeast.longitude) / 2;
    return {
        panelGeodesicInverse({midLat, r.southwest.longitude}, {midLat, r.northeast.longitude})
            .first,
        panelGeodesicInverse({r.southwest.latitude, midLon}, {r.northeast.latitude, midLon}).first};
}

TEST_F(SnapInputPanelTest, SizeShowsTheRectangleInWholeMetres) {
    auto rectangle = panelRectangle({46.5, 7.5}, 200, 100, TRCoordinateTypeReal);
    auto panel = std::make_shared<TRInputSizePanelViewController>(rectangle);
    show(panel);
    auto view = panel->inputView();
    // The size is worked out from coordinates in degrees and may miss 200 by a tiny fraction, yet
    // the field has to read exactly "200".
    EXPECT_EQ(view->valueField1()->text(), "200");
    EXPECT_EQ(view->valueField2()->text(), "100");
    EXPECT_TRUE(view->valueField1()->isFirstResponder());
    EXPECT_EQ(view->titleLabel1()->text(), panelText("OMInputSize_Width_Title"));

    // Not a rectangle: both fields 0, and Done does nothing.
    auto point = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{1, 1}, TRCoordinateTypeReal,
                                                   TRAnnotationTypeUserPlacemark);
    auto other = std::make_shared<TRInputSizePanelViewController>(point);
    show(other);
    EXPECT_EQ(other->inputView()->valueField1()->text(), "0");
    tap(*other->inputView()->saveButton());
    driver->advance(1);
    // Done neither hides the panel nor raises an alert here, unlike a 0 typed for a real
    // rectangle, which is refused with a message.
    EXPECT_TRUE(isShowing(*other));
    EXPECT_EQ(shownAlert(), nullptr);
}

// Carries no expected result because every case of its table is refused.
struct SizeCase {
    const char* width;
    const char* height;
};

// Each case spoils one field and leaves the other valid, so the checks on width and height are
// exercised separately.
TEST_F(SnapInputPanelTest, SizeRefusesWhatIsNotAboveZero) {
    for (const SizeCase& c : {SizeCase{"0", "100"}, SizeCase{"200", "0"}, SizeCase{"wide", "100"},
                              SizeCase{"200", ""}, SizeCase{"-5", "100"}}) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        auto rectangle = panelRectangle({46.5, 7.5}, 200, 100, TRCoordinateTypeReal);
        TRCoordinateRegion before = rectangle->recordBoundingRegion();
        auto panel = std::make_shared<TRInputSizePanelViewController>(rectangle);
        panel->setDelegate(recorder);
        show(panel);
        typeInto(*panel->inputView()->valueField1(), c.width);
        typeInto(*panel->inputView()->valueField2(), c.height);
        tap(*panel->inputView()->saveButton());
        driver->advance(1);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertMessage().value_or(""), panelText("OMInputSize_Input_Invalid_MSG"));
        EXPECT_TRUE(isShowing(*panel));
        EXPECT_EQ(rectangle->recordBoundingRegion(), before);
        closeCase();
    }
    // The recorder is not cleared between the cases, so this one check covers all five refusals.
    EXPECT_TRUE(recorder->items.empty());
}

// A GCJ-02 rectangle is resized on WGS-84 numbers about its WGS-84 centre
// and stored back in GCJ-02.
TEST_F(SnapInputPanelTest, SizeResizesAnOffsetRectangleOnWgs84AndKeepsItsType) {
    for (TRCoordinateType type : {TRCoordinateTypeReal, TRCoordinateTypeGCJ02}) {
        SCOPED_TRACE(int(type));
        // Both passes start from the same rectangle on the ground; for GCJ-02 its corners are
        // converted before they are stored.
        auto real = panelRectangle({31.23, 121.47}, 200, 100, TRCoordinateTypeReal);
        TRCoordinateRegion stored =
            type == TRCoordinateTypeReal
                ? real->recordBoundingRegion()
                : TRCoordinateRegionConvertType(TRCoordinateTypeReal, type,
                                                real->recordBoundingRegion());
        auto rectangle = std::make_shared<TRMapRectangle>(stored, type);
        auto panel = std::make_shared<TRInputSizePanelViewController>(rectangle);
        panel->setDelegate(recorder);
        recorder->items.clear();
        show(panel);
        typeInto(*panel->inputView()->valueField1(), "300");
        typeInto(*panel->inputView()->valueField2(), "150");
        tap(*panel->inputView()->saveButton());
        // Right after the tap the region is still the old one, because the edit waits until the
        // panel has hidden.
        EXPECT_EQ(rectangle->recordBoundingRegion(), stored);
        driver->advance(1);
        ASSERT_EQ(recorder->items.size(), 1u);
        EXPECT_EQ(rectangle->recordBoundingRegionType(), type);
        // Measured on WGS-84, since a size taken from GCJ-02 corners would include the distortion
        // of the offset. In the first pass both types are the same.
        TRCoordinateRegion wgs = TRCoordinateRegionConvertType(type, TRCoordinateTypeReal,
                                                               rectangle->recordBoundingRegion());
        auto [width, height] = panelRegionSize(wgs);
        // The offset is not a pure shift: a little slack for its curvature.
        EXPECT_NEAR(width, 300, type == TRCoordinateTypeReal ? 0.01 : 0.5);
        EXPECT_NEAR(height, 150, type == TRCoordinateTypeReal ? 0.01 : 0.5);
        closeCase();
    }
}

// --- Text.

TEST_F(SnapInputPanelTest, TextPanelSavesOnceAfterHidingAndCancelNever) {
    for (bool done : {false, true}) {
        SCOPED_TRACE(done ? "done" : "cancel");
        // The panel's block holds a reference to this vector, so it is declared before the panel,
        // and each pass gets its own.
        std::vector<std::string> saved;
        auto panel = std::make_shared<TRInputTextPanelViewController>(
            "Setting 1", "Name", "Name of the setting", "",
            [&saved](const std::string& text) { saved.push_back(text); });
        show(panel);
        auto view = panel->inputView();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->textField()->isFirstResponder());
        EXPECT_EQ(view->textField()->keyboardType(), platform::KeyboardType::Default);
        EXPECT_EQ(view->textField()->traits().autocapitalizationType, 1);
        EXPECT_EQ(view->saveButton()->titleForState(platform::ControlStateNormal),
                  panelText("Save"));
        EXPECT_EQ(view->descriptioLabel()->text(), "Name of the setting");
        typeInto(*view->textField(), "Dry meadow");
        tap(done ? *view->saveButton() : *view->cancelButton());
        // Done must not save at the moment of the tap, only after the panel has gone.
        EXPECT_TRUE(saved.empty());
        driver->advance(1);
        EXPECT_FALSE(isShowing(*panel));
        EXPECT_EQ(saved,
                  done ? std::vector<std::string>{"Dry meadow"} : std::vector<std::string>{});
        // Another second shows that the block does not run a second time.
        driver->advance(1);
        EXPECT_EQ(saved.size(), done ? 1u : 0u);
        closeCase();
    }
}

} // namespace
