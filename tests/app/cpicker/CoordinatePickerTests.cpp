// The accurate coordinate picker without a display: the page is the
// recording engine, whose script answers the tests choose.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/TRHRMapContainerView.h"
#include "app/main/TRHRPanelViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/WindowSurfaceTest.h"
#include "ui/RecordingWebEngine.h"
#include "uikit/screen/TRBasicViewController.h"

using platform::RecordingWebEngine;
using platform::WebScriptAnswer;

namespace {

// The cast is unchecked: it holds because the pages in these tests run on the recording engine. A
// view built on another engine would make each use of the result undefined.
platform::RecordingWebEngine& pickerEngine(TRHRMapContainerView& view) {
    return static_cast<RecordingWebEngine&>(view.mapView()->engine());
}

// 1 turns the China handling on and 2 turns it off. The setting belongs to a shared object and
// outlasts the picker, so both fixtures put it back to off in SetUp before a test builds its view.
void pickerSetChina(bool on) {
    TRSettingsDAO::sharedDAO().setUseRegionDetectType(on ? 1 : 2);
}

WebScriptAnswer pickerText(const std::string& text) {
    WebScriptAnswer answer;
    answer.text = text;
    return answer;
}

// A tap in the middle of the view.
void pickerTap(platform::TestDriver& driver, const platform::View& view) {
    // Converting to a null view gives window coordinates, which is what the driver taps in. The
    // view must be laid out by then, so the pickers are settled before they are tapped.
    const platform::Rect r = view.convertRectToView(view.bounds(), nullptr);
    driver.tap(platform::Point{r.x + r.width / 2, r.y + r.height / 2});
}

// Counts whole-string matches over everything the engine has run since it was made, the set-up
// calls included. Tests that want the effect of one step compare with a count taken before it.
size_t pickerCount(const std::vector<std::string>& scripts, const std::string& script) {
    return size_t(std::count(scripts.begin(), scripts.end(), script));
}

// Keeps the edited items themselves, so a test can check how often the delegate was told and that
// it got the same object.
struct PickerEdits : TRHRPanelViewControllerDelegate {
    std::vector<std::shared_ptr<TRMapItem>> items;
    void hrPanelVCDidEditItem(const std::shared_ptr<TRHRPanelViewController>&,
                              const std::shared_ptr<TRMapItem>& item) override {
        items.push_back(item);
    }
};

} // namespace

class CoordinatePickerTest : public WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        // The map type is chosen while the page is set up (1 with China off, 3 with it on), so the
        // setting has to be in place before open().
        pickerSetChina(false);
    }
    void TearDown() override {
        // The container is null if a test never opened one. A test that already took its view off
        // the surface still leaves the pointer set, so the removal may run a second time here.
        if (container)
            container->removeFromSuperview();
        container.reset();
        WindowSurfaceTest::TearDown();
    }
    // A picker over the surface, its page loaded and set up.
    TRHRMapContainerView& open(TRCoordinate2D coordinate, float zoom,
                               std::optional<std::string> centre = "48.2,11.6") {
        // Each call replaces the container, so the reference from an earlier open() must not be
        // used afterwards. Tests that open several pickers remove the old one first, to keep a
        // single picker on the surface.
        container = std::make_shared<TRHRMapContainerView>(platform::Rect{0, 0, 390, 700},
                                                           coordinate, zoom);
        // The answer has to be in place before the main queue is drained, because the page's
        // set-up itself ends with a getCenter call.
        if (centre)
            pickerEngine(*container).setAnswerForScriptPrefix("getCenter", pickerText(*centre));
        surface->addSubview(container);
        platform::RunLoop::drainMain();
        driver->settle();
        return *container;
    }
    std::shared_ptr<TRHRMapContainerView> container;
};

TEST_F(CoordinatePickerTest, SetUpLoadsThePageCentresTheItemAndReadsTheCentre) {
    // The item lies at 48.1,11.5 but the page answers 48.2,11.6. The two differ on purpose: the
    // coordinate checked below can then only have come from the page's answer, not from the start
    // position.
    TRHRMapContainerView& view = open({{48.1, 11.5}, TRCoordinateTypeReal}, 12);
    RecordingWebEngine& engine = pickerEngine(view);
    ASSERT_EQ(engine.loads().size(), 1u);
    EXPECT_TRUE(engine.loads()[0].isRequest);
    ASSERT_TRUE(engine.loads()[0].baseURL);
    EXPECT_TRUE(engine.loads()[0].baseURL->ends_with("/WebRoot/item/cpicker_map_ol.html"));
    EXPECT_EQ(view.webViewInitialized(), 1);
    // Comparing the whole list fixes the order as well as the calls: map type, then centre, then
    // the first read. Zoom 12 goes out as 13.
    const std::vector<std::string> expected = {
        "setMapType(1);", "setMapCenterAndZoom(48.100000,11.500000,13);", "getCenter();"};
    EXPECT_EQ(engine.evaluatedScripts(), expected);
    EXPECT_EQ(view.currentMapType(), 1);
    EXPECT_TRUE(view.centerPointer()->isHighlighted());
    EXPECT_EQ(view.currentCoordinate(), (TRCoordinate2D{{48.2, 11.6}, TRCoordinateTypeReal}));
    EXPECT_NE(view.pickerLatValue()->text(), "N/A");
    EXPECT_NE(view.pickerLngValue()->text(), "N/A");

    // A later load of the page sets up nothing again.
    engine.followLink("file:///tmp/elsewhere.html");
    platform::RunLoop::drainMain();
    EXPECT_EQ(pickerCount(engine.evaluatedScripts(), "setMapType(1);"), 1u);
}

TEST_F(CoordinatePickerTest, ZoomSentIsOneMoreCappedAt19AndThreeForSmallZooms) {
    struct Case {
        float zoom;
        int sent;
    };
    // 1.9 gives 3 through the small-zoom rule, while 2 gives 3 as 2 + 1. 12.7 gives 13, so the
    // fraction is dropped before one is added; rounding first would give 14. 18 reaches the cap
    // exactly, and 19 and 25 are held at it.
    for (Case c : {Case{0, 3}, Case{1, 3}, Case{1.9f, 3}, Case{2, 3}, Case{12.7f, 13}, Case{18, 19},
                   Case{19, 19}, Case{25, 19}}) {
        TRHRMapContainerView& view = open({{-33.5, 151.25}, TRCoordinateTypeReal}, c.zoom);
        EXPECT_EQ(pickerCount(pickerEngine(view).evaluatedScripts(),
                              KSFormat("setMapCenterAndZoom(-33.500000,151.250000,%d);", c.sent)),
                  1u)
            << "zoom " << c.zoom;
        container->removeFromSuperview();
    }
}

TEST_F(CoordinatePickerTest, WithoutAValidItemPositionThePageKeepsItsOwnView) {
    // Three ways to have no position: the invalid constant, good numbers with an invalid type, and
    // a valid type with latitude 95, beyond the limit of 90. Both the type and the numbers must be
    // good before a centre is sent; the centre is read back in each case.
    for (TRCoordinate2D start :
         {TRCoordinate2DInvalid, TRCoordinate2D{{48.1, 11.5}, TRCoordinateTypeInvalid},
          TRCoordinate2D{{95, 11.5}, TRCoordinateTypeReal}}) {
        TRHRMapContainerView& view = open(start, 12);
        const std::vector<std::string> expected = {"setMapType(1);", "getCenter();"};
        EXPECT_EQ(pickerEngine(view).evaluatedScripts(), expected);
        container->removeFromSuperview();
    }
}

TEST_F(CoordinatePickerTest, InChinaTheItemIsShownInTheOffsetDatum) {
    pickerSetChina(true);
    const TRLocationCoordinate beijing{39.9042, 116.4074};
    TRHRMapContainerView& view = open({beijing, TRCoordinateTypeReal}, 10, "39.91,116.41");
    // The expected position comes from the same conversion function, so this test shows that the
    // picker applies the shift, not that the shift itself is accurate.
    const TRLocationCoordinate shown =
        TRCoordinateConvertType(TRCoordinateTypeReal, TRCoordinateTypeGCJ02, beijing);
    // Guards the test: if the conversion returned its input, the script check below would pass
    // without any shift having been applied.
    EXPECT_NE(shown, beijing);
    const std::vector<std::string> expected = {
        "setMapType(3);",
        KSFormat("setMapCenterAndZoom(%.6f,%.6f,11);", shown.latitude, shown.longitude),
        "getCenter();"};
    EXPECT_EQ(pickerEngine(view).evaluatedScripts(), expected);
    // Map type 3 is not 1: a centre in the mainland reads as GCJ-02.
    EXPECT_EQ(view.currentCoordinate().type, TRCoordinateTypeGCJ02);
    container->removeFromSuperview();

    // Outside the mainland, China on: sent as it is.
    TRHRMapContainerView& paris = open({{48.85, 2.35}, TRCoordinateTypeReal}, 10);
    EXPECT_EQ(pickerCount(pickerEngine(paris).evaluatedScripts(),
                          "setMapCenterAndZoom(48.850000,2.350000,11);"),
              1u);
}

TEST_F(CoordinatePickerTest, MapTypeButtonSwitchesSatelliteAndStreet) {
    struct Case {
        bool china;
        int32_t satellite;
        int32_t street;
    };
    // The types come in pairs, 1 and 2 with China off, 3 and 4 with it on, and the button moves
    // within its pair.
    for (Case c : {Case{false, 1, 2}, Case{true, 3, 4}}) {
        pickerSetChina(c.china);
        TRHRMapContainerView& view = open({{48.1, 11.5}, TRCoordinateTypeReal}, 12);
        EXPECT_EQ(view.currentMapType(), c.satellite);
        auto image = [&] {
            return view.mapTypeButton()->imageForState(platform::ControlStateNormal);
        };
        // The button carries the picture of the map it would switch to, not of the one on show:
        // the street image while the satellite map is up.
        EXPECT_EQ(image(), KSImageNamed("coords_picker_btn_street"));
        view.clickMapTypeButton();
        EXPECT_EQ(view.currentMapType(), c.street);
        EXPECT_FALSE(view.centerPointer()->isHighlighted());
        EXPECT_EQ(image(), KSImageNamed("coords_picker_btn_sat"));
        view.clickMapTypeButton();
        EXPECT_EQ(view.currentMapType(), c.satellite);
        EXPECT_TRUE(view.centerPointer()->isHighlighted());
        const auto& scripts = pickerEngine(view).evaluatedScripts();
        EXPECT_EQ(pickerCount(scripts, KSFormat("setMapType(%d);", c.street)), 1u);
        // The satellite type is sent twice, once by the set-up and once by the second click. The
        // street type is sent by the first click alone.
        EXPECT_EQ(pickerCount(scripts, KSFormat("setMapType(%d);", c.satellite)), 2u);
        // The same type again changes nothing and calls nothing.
        const size_t before = scripts.size();
        view.setCurrentMapType(c.satellite);
        EXPECT_EQ(scripts.size(), before);
        container->removeFromSuperview();
    }
}

TEST_F(CoordinatePickerTest, ButtonsSendThePageCalls) {
    TRHRMapContainerView& view = open({{48.1, 11.5}, TRCoordinateTypeReal}, 12);
    // This refers to the engine's own list and grows as scripts run, so the size is copied into a
    // number before the taps.
    const auto& scripts = pickerEngine(view).evaluatedScripts();
    const size_t before = scripts.size();
    // These taps go through the window at the button's place on screen, so they also fail if
    // another view covers the button. A direct call of the click method would not notice that.
    pickerTap(*driver, *view.zoomInButton());
    pickerTap(*driver, *view.zoomOutButton());
    ASSERT_EQ(scripts.size(), before + 2);
    EXPECT_EQ(scripts[before], "zoomin();");
    EXPECT_EQ(scripts[before + 1], "zoomout();");
}

TEST_F(CoordinatePickerTest, PageAnswersAndTheReadOut) {
    struct Case {
        std::string answer;
        int32_t mapType;
        std::optional<TRCoordinate2D> read; // nothing: invalid, read-out "N/A"
    };
    // Spaces around a part are accepted, other trailing characters are not. "nan" and "1e999" need
    // rows of their own because common number parsers accept them, as not-a-number and as
    // infinity. The 39.9,116.4 pair appears on both map types to show that the type alone changes
    // the datum.
    const Case cases[] = {
        {"48.25,11.75", 1, TRCoordinate2D{{48.25, 11.75}, TRCoordinateTypeReal}},
        {" -33.5 , 151.25 ", 1, TRCoordinate2D{{-33.5, 151.25}, TRCoordinateTypeReal}},
        // In the mainland: WGS-84 on map type 1 only.
        {"39.9,116.4", 1, TRCoordinate2D{{39.9, 116.4}, TRCoordinateTypeReal}},
        {"39.9,116.4", 2, TRCoordinate2D{{39.9, 116.4}, TRCoordinateTypeGCJ02}},
        {"22.3,114.17", 2, TRCoordinate2D{{22.3, 114.17}, TRCoordinateTypeReal}}, // Hong Kong
        // Parts that are not whole numbers would read as 0 (a valid place).
        {"12.5,abc", 1, std::nullopt},
        {"abc,12.5", 1, std::nullopt},
        {"12.5,7x", 1, std::nullopt},
        {"12.5,", 1, std::nullopt},
        {"nan,1", 1, std::nullopt},
        {"1e999,1", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"1,2,3", 1, std::nullopt},
        {"48.1", 1, std::nullopt},
        {"95,10", 1, std::nullopt}, // a number, but not a place
    };
    TRHRMapContainerView& view = open({{48.1, 11.5}, TRCoordinateTypeReal}, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer + " on map type " + std::to_string(c.mapType));
        // The map type goes first because it decides which datum the next centre is read in. The
        // view is shared by all rows, so each row sets its own type and does not rely on the one
        // before.
        view.setCurrentMapType(c.mapType);
        pickerEngine(view).setAnswerForScriptPrefix("getCenter", pickerText(c.answer));
        // The page uses this address as a signal, so the engine is told not to follow it. The
        // centre arrives through the main queue, which is drained before the result is looked at.
        EXPECT_FALSE(pickerEngine(view).followLink("trps://centerDidUpdate"));
        platform::RunLoop::drainMain();
        const TRCoordinate2D read = view.currentCoordinate();
        if (c.read) {
            EXPECT_EQ(read, *c.read);
            EXPECT_NE(view.pickerLatValue()->text(), "N/A");
        } else {
            // Either sign of invalidity will do: an invalid type, or numbers that are no place.
            // For "95,10" the check holds even if the type was kept, since 95 is no latitude.
            EXPECT_FALSE(read.type != TRCoordinateTypeInvalid &&
                         TRLocationCoordinateIsValid(read.latlng));
            EXPECT_EQ(view.pickerLatValue()->text(), "N/A");
            EXPECT_EQ(view.pickerLngValue()->text(), "N/A");
        }
    }

    // An answer that is no text changes nothing.
    pickerEngine(view).setAnswerForScriptPrefix("getCenter", pickerText("48.25,11.75"));
    // The last row above left the read-out without a place. A good centre is read first, so that
    // "unchanged" below means a known value was kept.
    pickerEngine(view).followLink("trps://centerDidUpdate");
    platform::RunLoop::drainMain();
    WebScriptAnswer number;
    number.number = 4;
    pickerEngine(view).setAnswerForScriptPrefix("getCenter", number);
    pickerEngine(view).followLink("trps://centerDidUpdate");
    platform::RunLoop::drainMain();
    EXPECT_EQ(view.currentCoordinate(), (TRCoordinate2D{{48.25, 11.75}, TRCoordinateTypeReal}));
}

TEST_F(CoordinatePickerTest, OnlyTheCentreAddressOfTheOwnSchemeReadsTheCentre) {
    struct Case {
        std::string url;
        bool allowed;
        bool reads;
    };
    // The scheme is matched without regard to case and a query is ignored. Any address of the own
    // scheme is kept from loading, even an unknown one. Without the two slashes the name is not a
    // host, so nothing is read; in a web address it is just part of the path.
    const Case cases[] = {
        {"trps://centerDidUpdate", false, true},
        {"TRPS://centerDidUpdate?x=1", false, true},
        {"trps://other", false, false},
        {"trps:centerDidUpdate", false, false},
        {"file:///tmp/page.html", true, false},
        {"https://example.org/centerDidUpdate", true, false},
    };
    TRHRMapContainerView& view = open({{48.1, 11.5}, TRCoordinateTypeReal}, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto& scripts = pickerEngine(view).evaluatedScripts();
        // The set-up has already read the centre once and the rows share one engine, so each row
        // measures its own increase: the first goes from 1 to 2.
        const size_t reads = pickerCount(scripts, "getCenter();");
        EXPECT_EQ(pickerEngine(view).followLink(c.url), c.allowed);
        platform::RunLoop::drainMain();
        EXPECT_EQ(pickerCount(scripts, "getCenter();"), reads + (c.reads ? 1 : 0));
    }
}

TEST_F(CoordinatePickerTest, NarrowWindowsUseShortTitlesAndNarrowViewsHideThem) {
    TRHRMapContainerView& view = open({{48.1, 11.5}, TRCoordinateTypeReal}, 12);
    EXPECT_EQ(view.pickerLatTitle()->text(), "Lat"); // the window is 390 wide
    EXPECT_EQ(view.pickerLngTitle()->text(), "Lng");
    EXPECT_FALSE(view.pickerLatTitle()->isHidden());
    const platform::Rect bar = view.pickerGroup()->frame();
    EXPECT_DOUBLE_EQ(bar.height, 48);
    // The bar keeps 8 points from the right and bottom edges, so it ends at 382 across and 692
    // down.
    EXPECT_DOUBLE_EQ(bar.x + bar.width, 390 - 8);
    EXPECT_DOUBLE_EQ(bar.y + bar.height, 700 - 8);
    // The pick button stays inside the bar.
    const platform::Rect pick = view.pickerButton()->frame();
    EXPECT_GT(pick.width, 0);
    // The button also keeps 8 points from the bar's right end. The tiny allowance absorbs rounding
    // in the floating-point sum.
    EXPECT_LE(pick.x + pick.width, bar.width - 8 + 1e-9);

    // Too narrow for the titles: hidden, the bar shorter.
    view.setFrame(platform::Rect{0, 0, 200, 400});
    driver->settle();
    // The window is still 390 wide here and only the view has shrunk to 200. Hiding the titles
    // therefore follows the view's width, while the choice of short or long titles follows the
    // window's.
    EXPECT_TRUE(view.pickerLatTitle()->isHidden());
    EXPECT_LT(view.pickerGroup()->frame().width, bar.width);
    EXPECT_GE(view.pickerButton()->frame().width, 0);
    container->removeFromSuperview();

    // 400 is the last width with short titles and 401 the first with long ones. The fixture's
    // window is narrower than both, so each width gets a window and driver of its own.
    for (double width : {400.0, 401.0}) {
        auto wide = platform::Window::makeWindow(platform::Size{width, 700}, 1);
        platform::TestDriver wideDriver(wide);
        auto picker = std::make_shared<TRHRMapContainerView>(platform::Rect{0, 0, width, 700},
                                                             TRCoordinate2DInvalid, 3);
        wide->addSubview(picker);
        wideDriver.settle();
        EXPECT_EQ(picker->pickerLatTitle()->text(), width <= 400 ? "Lat" : "Latitude");
        EXPECT_EQ(picker->pickerLngTitle()->text(), width <= 400 ? "Lng" : "Longitude");
        picker->removeFromSuperview();
    }
}

// ---- The panel ----

class CoordinatePickerPanelTest : public WindowSurfaceTest {
protected:
    void SetUp() override {
        WindowSurfaceTest::SetUp();
        pickerSetChina(false);
        host = std::make_shared<TRBasicViewController>();
        window->setRootViewController(host);
        driver->settle();
    }
    void TearDown() override {
        // The window lets go of the controller before the test does, so the host and any panel
        // still on it are gone before the base class takes the window down.
        window->setRootViewController(nullptr);
        host.reset();
        WindowSurfaceTest::TearDown();
    }
    std::shared_ptr<TRHRPanelViewController> show(const std::shared_ptr<TRMapItem>& item,
                                                  const std::string& centre) {
        // The panel makes its map view before it is on screen, which leaves room to set the page's
        // answer before the drain below runs the set-up that asks for it.
        auto panel = std::make_shared<TRHRPanelViewController>(item, 12);
        panel->setDelegate(edits);
        pickerEngine(*panel->mapContainerView())
            .setAnswerForScriptPrefix("getCenter", pickerText(centre));
        host->showChildViewControllerAnimatedCompletion(panel, false, nullptr);
        platform::RunLoop::drainMain();
        driver->settle();
        return panel;
    }
    bool shown(const std::shared_ptr<TRHRPanelViewController>& panel) {
        // Moves the test clock on by one second so that a closing animation can finish before the
        // parent is checked. Calling this therefore changes the state: a panel on its way out is
        // gone afterwards.
        driver->advance(1);
        return panel->parentViewController() != nullptr;
    }
    std::shared_ptr<TRBasicViewController> host;
    std::shared_ptr<PickerEdits> edits = std::make_shared<PickerEdits>();
};

TEST_F(CoordinatePickerPanelTest, PickMovesThePointItemAndTellsTheDelegate) {
    auto placemark = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(48.1, 11.5),
                                                       TRCoordinateTypeReal, 30);
    auto panel = show(placemark, "48.25,11.75");
    EXPECT_EQ(panel->mapContainerView()->initCoordinate(),
              (TRCoordinate2D{{48.1, 11.5}, TRCoordinateTypeReal}));
    EXPECT_EQ(panel->mapContainerView()->initZoom(), 12);
    // Makes sure the panel was up before the tap; otherwise the closing check at the end would
    // pass for a panel that never appeared.
    ASSERT_TRUE(shown(panel));
    pickerTap(*driver, *panel->mapContainerView()->pickerButton());
    EXPECT_EQ(placemark->recordCoordinate2D(),
              (TRCoordinate2D{{48.25, 11.75}, TRCoordinateTypeReal}));
    ASSERT_EQ(edits->items.size(), 1u);
    // Compares pointers: the delegate gets the very object that was passed in, already moved when
    // the checks run.
    EXPECT_EQ(edits->items[0], placemark);
    EXPECT_FALSE(shown(panel));
}

TEST_F(CoordinatePickerPanelTest, PickWithoutAPlaceOrForAnotherItemOnlyHides) {
    // A page answer that is not two numbers: the item stays where it was.
    auto placemark = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(48.1, 11.5),
                                                       TRCoordinateTypeReal, 30);
    auto panel = show(placemark, "12.5,abc");
    EXPECT_EQ(panel->mapContainerView()->pickerLatValue()->text(), "N/A");
    pickerTap(*driver, *panel->mapContainerView()->pickerButton());
    EXPECT_EQ(placemark->recordCoordinate2D(),
              (TRCoordinate2D{{48.1, 11.5}, TRCoordinateTypeReal}));
    EXPECT_FALSE(shown(panel));

    // Not a point item: opened without a position, nothing written.
    auto line = std::make_shared<TRUserPolyline>();
    auto other = show(line, "48.25,11.75");
    // The page's answer is a good place this time, so the kind of item is the one thing that keeps
    // Pick from storing it.
    EXPECT_EQ(other->mapContainerView()->initCoordinate().type, TRCoordinateTypeInvalid);
    EXPECT_EQ(pickerCount(pickerEngine(*other->mapContainerView()).evaluatedScripts(),
                          "setMapCenterAndZoom(48.100000,11.500000,13);"),
              0u);
    pickerTap(*driver, *other->mapContainerView()->pickerButton());
    EXPECT_FALSE(shown(other));
    // Both panels report to the same recorder, so this one check covers the failed read as well as
    // the line item.
    EXPECT_TRUE(edits->items.empty());
}

TEST_F(CoordinatePickerPanelTest, CloseHidesAndLeavesTheItem) {
    auto placemark = std::make_shared<TRUserPlacemark>(TRLocationCoordinateMake(48.1, 11.5),
                                                       TRCoordinateTypeReal, 30);
    // The page has a valid centre that differs from the item's, so an unmoved item shows that
    // Close discards it, not that there was nothing to store.
    auto panel = show(placemark, "48.25,11.75");
    ASSERT_TRUE(shown(panel));
    pickerTap(*driver, *panel->mapContainerView()->closeButton());
    EXPECT_FALSE(shown(panel));
    EXPECT_EQ(placemark->recordCoordinate2D(),
              (TRCoordinate2D{{48.1, 11.5}, TRCoordinateTypeReal}));
    EXPECT_TRUE(edits->items.empty());
}
