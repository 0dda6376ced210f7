/*
 * Drives the coordinate, altitude, grid and coordinate type rows of the detail screen through
 * their editors, over a real store. A test puts an item into the store, opens it for editing, taps
 * a row and types a text or picks an option. It then compares the places that must agree: the item
 * in memory, the item read back from the store and the text of the row, and in some tests also the
 * alert and the number of change posts. Settings that decide units, formats or the grid shown are
 * shared, so a test that depends on one writes it before it opens the screen.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/info/TRDetailValueFormatter.h"
#include "detail/input/TRInputOptionsViewController.h"
#include "detail/input/TRInputTextViewController.h"
#include "foundation/image/KSImage.h"
#include "geometry/grid/TRPlusCode.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRMapShape.h"
#include "model/store/TRDataChangeNotifications.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/TestHome.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"

#include "detail/rows/DetailRowsTestSupport.h"

using namespace detail_rows_test;

namespace {

using F = TRDetailValueFormatter;

// The shown text of an information row; none when there is no such row.
std::optional<std::string> coordTestRowText(const TRDetailInfoViewController& screen,
                                            int64_t cellID) {
    // No row and a row with an empty text stay distinct, because the first gives nullopt. A
    // comparison with a plain string therefore also fails when the row is missing.
    for (const auto& row : screen.informations())
        if (row->cellID() == cellID)
            return row->textValue();
    return std::nullopt;
}

// Builds on the screen fixture with three steps the tests share: store a place, read its position
// back, and commit a text through a row's editor.
class DetailCoordinateRowsTest : public DetailRowsScreenTest {
protected:
    // A stored placemark (WGS-84 near London unless said) on an edit screen.
    std::shared_ptr<TRUserPlacemark> storedPlace(TRLocationCoordinate where = {51.5, -0.12},
                                                 TRCoordinateType type = TRCoordinateTypeReal,
                                                 float altitude = -100000) {
        // The default altitude, -100000, is the value the altitude editor stores when it clears
        // the field, so a place made without one starts with no altitude.
        auto place = std::make_shared<TRUserPlacemark>(where, type, TRAnnotationTypeUserPlacemark);
        place->setTitle(std::string("Mill"));
        place->setRecordAltitude(altitude);
        return add(place, TRUserCategoryIDUserRoot);
    }
    // The place as the store holds it now.
    TRCoordinate3D storedCoordinate(uint64_t id) {
        // An item that is missing or of another class records a failure and gives an empty
        // coordinate, so the caller's own checks go on without touching a null pointer.
        auto item =
            std::dynamic_pointer_cast<TRMapAnnotation>(dao()->itemOfIDWithDetail(id, true, nullptr));
        EXPECT_NE(item, nullptr);
        return item ? item->recordCoordinate() : TRCoordinate3D{};
    }
    // Types the text into the one-line editor the row opened and commits it.
    std::shared_ptr<TRInputTextViewController>
    typeIntoEditorOf(TRDetailInfoViewController& screen, int64_t cellID, const std::string& text) {
        // The caller gets the editor that was opened, even if the commit has closed it. Comparing
        // it with the screen on top tells a refused text, where it is still there, from an
        // accepted one. Null means no editor came up, which is already recorded as a failure.
        tapInformationRow(screen, cellID);
        auto editor = top<TRInputTextViewController>();
        EXPECT_NE(editor, nullptr) << "no editor for row " << cellID;
        if (!editor)
            return nullptr;
        replaceFieldText(*editor->inputTextField(), text);
        typeReturn();
        return editor;
    }
};

} // namespace

// Refused positions keep the editor open with the row's message, and change
// neither the item, nor the row, nor the store; a valid one is stored and
// told once. "123" is a plain number out of range, which must not pass.
TEST_F(DetailCoordinateRowsTest, LatitudeAndLongitudeEditorsRefuseWhatIsOffTheEarth) {
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    // For a refused text, stored repeats the starting position, so one set of checks on the store
    // fits both outcomes.
    struct Case {
        int64_t cellID;
        const char* text;
        const char* refusal; // none: accepted
        TRLocationCoordinate stored;
    };
    // "-90.5" lies just past the pole and "200" past 180 degrees, while "abc" is no number at all.
    // The last case shows that a hemisphere letter and minutes are read even with the format set
    // to degrees: W 70°30' is -(70 + 30/60) = -70.5. In each accepted case the other half of the
    // position stays as it was.
    const Case cases[] = {
        {TRDetailCellIDLatitude, "abc", "The latitude is not valid.", {51.5, -0.12}},
        {TRDetailCellIDLatitude, "123", "The latitude is not valid.", {51.5, -0.12}},
        {TRDetailCellIDLatitude, "-90.5", "The latitude is not valid.", {51.5, -0.12}},
        {TRDetailCellIDLongitude, "200", "The longitude is not valid.", {51.5, -0.12}},
        {TRDetailCellIDLatitude, "-33.5", nullptr, {-33.5, -0.12}},
        {TRDetailCellIDLongitude, "W 70°30'", nullptr, {51.5, -70.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own place and screen, so an editor or alert left open by a refusal
        // does not affect the next one.
        auto place = storedPlace();
        auto screen = show(open(place, TRDetailOpenModeEdit));
        const auto rowBefore = coordTestRowText(*screen, c.cellID);
        // Made after the place is stored and opened, so that only posts caused by the edit are
        // counted.
        EditPostCounter posts;
        auto editor = typeIntoEditorOf(*screen, c.cellID, c.text);
        ASSERT_NE(editor, nullptr);
        const TRCoordinate3D stored = storedCoordinate(place->itemID());
        EXPECT_NEAR(stored.latlng.latitude, c.stored.latitude, 1e-9);
        EXPECT_NEAR(stored.latlng.longitude, c.stored.longitude, 1e-9);
        // Compared exactly, unlike the checks above: whatever number the parser gave, item and
        // store must hold the same one.
        EXPECT_EQ(place->recordCoordinate().latlng.latitude, stored.latlng.latitude);
        EXPECT_EQ(place->recordCoordinate().latlng.longitude, stored.latlng.longitude);
        if (c.refusal) {
            EXPECT_EQ(top<TRInputTextViewController>(), editor);
            auto alert = shownAlert();
            ASSERT_NE(alert, nullptr);
            // A refused text shows a message without a title, which sets it apart from the error
            // of a failed store write, titled "Error".
            EXPECT_FALSE(alert->alertTitle().has_value());
            EXPECT_EQ(alert->alertMessage(), c.refusal);
            EXPECT_EQ(coordTestRowText(*screen, c.cellID), rowBefore);
            EXPECT_EQ(posts.editsOf(place->itemID()), 0u);
        } else {
            // An accepted text closes the editor, so the same detail screen is on top again.
            EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
            EXPECT_EQ(shownAlert(), nullptr);
            EXPECT_EQ(coordTestRowText(*screen, c.cellID), c.cellID == TRDetailCellIDLatitude
                                                               ? F::formattedLatitue(c.stored)
                                                               : F::formattedLongitude(c.stored));
            EXPECT_EQ(posts.editsOf(place->itemID()), 1u);
        }
    }
}

// An empty or unreadable grid text is refused; the parser's reason follows
// in square brackets.
TEST_F(DetailCoordinateRowsTest, UTMEditorRefusesEmptyAndUnreadableTexts) {
    TRSettingsDAO::sharedDAO().setAssistCoordinateType(TRGridKindUTM);
    const std::string invalid = "The UTM text is not valid.";
    auto place = storedPlace();
    auto screen = show(open(place, TRDetailOpenModeEdit));
    // The row is there only because of the grid chosen in the settings. Without this check a
    // missing row would show up later as a missing editor.
    ASSERT_TRUE(coordTestRowText(*screen, TRDetailCellIDUTM).has_value());

    // An empty text gets the bare message, with no reason in brackets after it.
    typeIntoEditorOf(*screen, TRDetailCellIDUTM, "");
    ASSERT_NE(shownAlert(), nullptr);
    EXPECT_EQ(shownAlert()->alertMessage(), invalid);
    // A refusal leaves the editor and its alert open; both have to go before the row can be tapped
    // again.
    closeEditorAndAlerts();

    // UTM zones run from 1 to 60, so zone 99 cannot be read and the parser has something to say.
    typeIntoEditorOf(*screen, TRDetailCellIDUTM, "99Z 1 2");
    ASSERT_NE(shownAlert(), nullptr);
    const std::string message = shownAlert()->alertMessage().value_or("");
    EXPECT_TRUE(message.starts_with(invalid + " [")) << message;
    EXPECT_TRUE(message.ends_with("]")) << message;
    // The space and the two brackets make up 3 characters, so anything longer means that the
    // reason itself is not empty.
    EXPECT_GT(message.size(), invalid.size() + 3) << "a reason in the brackets";
    closeEditorAndAlerts();
    const TRCoordinate3D stored = storedCoordinate(place->itemID());
    // Exact comparison is right here, because a refused text must not cause any write that could
    // round the numbers.
    EXPECT_EQ(stored.latlng.latitude, 51.5);
    EXPECT_EQ(stored.latlng.longitude, -0.12);
}

// A plus code typed for a GCJ-02 point leaves it in WGS-84 at the code's
// place with its altitude, and every row showing the position follows.
TEST_F(DetailCoordinateRowsTest, PlusCodeMovesAChinaOffsetPointToWGS84KeepingItsAltitude) {
    TRSettingsDAO::sharedDAO().setAssistCoordinateType(TRGridKindOpenLocationCode);
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    // The start differs from the result in type and place, and has an altitude of its own, so the
    // test can tell what the edit replaced and what it kept.
    auto place = storedPlace({39.9, 116.4}, TRCoordinateTypeGCJ02, 12);
    auto screen = show(open(place, TRDetailOpenModeEdit));
    const TRLocationCoordinate target{31.2304, 121.4737};
    const auto code = TRPlusCodeFromCoordinate(true, target);
    ASSERT_TRUE(code.has_value());
    // The blanks around the code must not get it refused, as happens easily with pasted text.
    typeIntoEditorOf(*screen, TRDetailCellIDPlusCode, "  " + *code + " ");
    EXPECT_EQ(shownAlert(), nullptr);

    const TRCoordinate3D stored = storedCoordinate(place->itemID());
    // Plus codes are defined on WGS-84, so the point cannot keep its GCJ-02 type: the new numbers
    // would then stand for another place.
    EXPECT_EQ(stored.type, TRCoordinateTypeReal);
    EXPECT_FLOAT_EQ(stored.altitude, 12);
    // A plus code names a small cell, not a point. With the usual ten digits the cell is 0.000125
    // degrees wide, so its centre is at most 0.0000625 from the target, within the 1e-4 allowed.
    EXPECT_NEAR(stored.latlng.latitude, target.latitude, 1e-4);
    EXPECT_NEAR(stored.latlng.longitude, target.longitude, 1e-4);
    const TRCoordinate3D now = place->recordCoordinate();
    EXPECT_EQ(now.type, TRCoordinateTypeReal);
    EXPECT_FLOAT_EQ(now.altitude, 12);
    // The expected texts come from the position the item has now, not from the target, because the
    // cell's rounding could change the last digits shown.
    EXPECT_EQ(coordTestRowText(*screen, TRDetailCellIDLatitude), F::formattedLatitue(now.latlng));
    EXPECT_EQ(coordTestRowText(*screen, TRDetailCellIDLongitude),
              F::formattedLongitude(now.latlng));
    EXPECT_EQ(coordTestRowText(*screen, TRDetailCellIDCoordinateType),
              TRMeasurementFormatter::stringFromCoordinateType(TRCoordinateTypeReal));
    EXPECT_EQ(
        coordTestRowText(*screen, TRDetailCellIDPlusCode),
        TRGridStringFromCoordinate(TRCoordinateTypeReal, TRGridKindOpenLocationCode, now.latlng));
}

// Altitudes in the unit of the settings: feet become metres, what is out of
// range or empty clears the altitude, and a text that is no number is
// refused.
TEST_F(DetailCoordinateRowsTest, AltitudeEditorTakesTheSettingsUnitAndClearsOutOfRange) {
    struct Case {
        int8_t format; // 2 feet
        const char* text;
        std::optional<float> stored; // none: refused
    };
    // 100 feet are 100 * 0.3048 = 30.48 metres. 150000 and the empty text both end as -100000, the
    // value for no altitude, while -99999 lies just inside the range and must be kept as typed.
    // Only "abc" is refused, so clearing the field is not treated as an error.
    const Case cases[] = {
        {2, "100", 30.48f},      {0, "150000", -100000.f}, {0, "", -100000.f},
        {0, "-99999", -99999.f}, {0, "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TRSettingsDAO::sharedDAO().setAltitudeFormat(c.format);
        // An altitude of 40 is not the result of any case, so a value left alone cannot be
        // mistaken for one written.
        auto place = storedPlace({51.5, -0.12}, TRCoordinateTypeReal, 40);
        auto screen = show(open(place, TRDetailOpenModeEdit));
        typeIntoEditorOf(*screen, TRDetailCellIDAltitude, c.text);
        const float stored = storedCoordinate(place->itemID()).altitude;
        if (!c.stored) {
            ASSERT_NE(shownAlert(), nullptr);
            EXPECT_EQ(shownAlert()->alertMessage(), "Type a number.");
            EXPECT_FLOAT_EQ(stored, 40);
            EXPECT_FLOAT_EQ(place->recordCoordinate().altitude, 40);
            // The refused editor is still open and would cover the next case's screen. The checks
            // below are for accepted texts only.
            closeEditorAndAlerts();
            continue;
        }
        EXPECT_EQ(shownAlert(), nullptr);
        // The tolerance covers the float rounding of the conversion from feet.
        EXPECT_NEAR(stored, *c.stored, 1e-3);
        EXPECT_NEAR(place->recordCoordinate().altitude, *c.stored, 1e-3);
        EXPECT_EQ(coordTestRowText(*screen, TRDetailCellIDAltitude), F::formattedAltitude(stored));
    }
}

// A handle of an edited shape moves on the map only: the store's files stay
// byte for byte as they were.
TEST_F(DetailCoordinateRowsTest, ControlPointLatitudeMovesOnTheMapAndStoresNothing) {
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    auto place = storedPlace();
    // The handle has the place as its target item but a coordinate of its own, and that is the one
    // the editor changes.
    auto handle =
        TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
            {51.5, -0.12}, TRCoordinateTypeReal, false, std::string("Mill"), place);
    // Read once the settings and the place are written but before the screen opens, so a write on
    // opening would be noticed as well as one caused by the edit.
    const auto before = storeFilesBytes();
    auto screen = show(open(handle, TRDetailOpenModeEdit));
    ControlEditCounter moved;
    typeIntoEditorOf(*screen, TRDetailCellIDLatitude, "52.25");
    EXPECT_EQ(shownAlert(), nullptr);
    // 52.25 is exact in binary, so no tolerance is needed.
    EXPECT_EQ(handle->recordCoordinate().latlng.latitude, 52.25);
    EXPECT_EQ(moved.count, 1u);
    // The target place must not follow the handle: it keeps its own latitude.
    EXPECT_EQ(place->recordCoordinate().latlng.latitude, 51.5);
    // The comparison is inside EXPECT_TRUE so that a failure does not print the whole contents of
    // the files.
    EXPECT_TRUE(storeFilesBytes() == before);
}

// Only WGS-84 is offered far from China; a GCJ-02 point gets both, and a
// change of type keeps the stored numbers.
TEST_F(DetailCoordinateRowsTest, CoordinateTypeEditorOffersGCJ02OnlyNearChina) {
    struct Case {
        TRLocationCoordinate where;
        TRCoordinateType type;
        std::vector<int64_t> keys;
    };
    // The offer depends on where the point is as well as on its type: the two points at 39.9,
    // 116.4 get both types, the WGS-84 one included, while the London point gets WGS-84 alone.
    const Case cases[] = {
        {{51.5, -0.12}, TRCoordinateTypeReal, {0}},
        {{39.9, 116.4}, TRCoordinateTypeGCJ02, {0, 1}},
        {{39.9, 116.4}, TRCoordinateTypeReal, {0, 1}},
    };
    for (const auto& c : cases) {
        auto place = storedPlace(c.where, c.type, 5);
        auto screen = show(open(place, TRDetailOpenModeEdit));
        tapInformationRow(*screen, TRDetailCellIDCoordinateType);
        auto options = top<TRInputOptionsViewController>();
        ASSERT_NE(options, nullptr);
        // The keys are values of TRCoordinateType, which is why the last one can be cast below to
        // the type expected in the store.
        std::vector<int64_t> keys;
        for (const auto& key : options->keys())
            keys.push_back(key.int64Value());
        EXPECT_EQ(keys, c.keys);
        // The last offered type is chosen.
        tapTableRow(*options->tableView(), {0, int64_t(keys.size()) - 1});
        const TRCoordinate3D stored = storedCoordinate(place->itemID());
        // Only the third case really changes the type, from WGS-84 to GCJ-02. In the other two the
        // last key is the type the point already has, and choosing it again must do no harm.
        EXPECT_EQ(stored.type, TRCoordinateType(keys.back()));
        // Exact, because choosing a type says how the numbers are to be read and does not convert
        // them.
        EXPECT_EQ(stored.latlng.latitude, c.where.latitude);
        EXPECT_EQ(stored.latlng.longitude, c.where.longitude);
        EXPECT_FLOAT_EQ(stored.altitude, 5);
        EXPECT_EQ(coordTestRowText(*screen, TRDetailCellIDCoordinateType),
                  TRMeasurementFormatter::stringFromCoordinateType(TRCoordinateType(keys.back())));
    }
}

// A store that refuses the write: the old value is back in item and row,
// one error alert shows, and nothing is told to the others.
TEST_F(DetailCoordinateRowsTest, RefusedStoreWritePutsTheOldValueBack) {
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    TRSettingsDAO::sharedDAO().setAltitudeFormat(0);
    struct Case {
        int64_t cellID;
        const char* text;
    };
    const Case cases[] = {
        {TRDetailCellIDLatitude, "10"},
        {TRDetailCellIDAltitude, "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto place = storedPlace({51.5, -0.12}, TRCoordinateTypeReal, 40);
        auto screen = show(open(place, TRDetailOpenModeEdit));
        // Kept from before the edit, because afterwards the row has to show exactly this text
        // again.
        const auto rowBefore = coordTestRowText(*screen, c.cellID);
        // Set after the place is stored and opened, so that only the edit's write meets it.
        // RAISE(ABORT) makes the UPDATE fail and undoes what that statement did.
        exec("CREATE TRIGGER refuse_place BEFORE UPDATE ON t_place BEGIN "
             "SELECT RAISE(ABORT, 'refused'); END");
        EditPostCounter posts;
        typeIntoEditorOf(*screen, c.cellID, c.text);
        // Dropped before the checks: the second case creates a trigger of the same name, and an
        // ASSERT failing further down would otherwise leave this one behind.
        exec("DROP TRIGGER refuse_place");
        // The text itself was valid, so the editor closes even though the write failed; only a
        // text that cannot be used keeps it open.
        EXPECT_EQ(top<TRDetailInfoViewController>(), screen);
        // A single failure must not raise one alert from the editor and another from the screen.
        EXPECT_EQ(KSPopAlertController::currentVisibleAlerts().size(), 1u);
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), std::optional<std::string>("Error"));
        EXPECT_EQ(alert->alertMessage(), "The operation could not be completed.");
        // Both values are checked in both cases, so putting one back must not disturb the other.
        EXPECT_EQ(place->recordCoordinate().latlng.latitude, 51.5);
        EXPECT_FLOAT_EQ(place->recordCoordinate().altitude, 40);
        EXPECT_EQ(coordTestRowText(*screen, c.cellID), rowBefore);
        // The total is used here, not the count for this place, so a post about any other item
        // would fail too.
        EXPECT_EQ(posts.total(), 0u);
        const TRCoordinate3D stored = storedCoordinate(place->itemID());
        EXPECT_EQ(stored.latlng.latitude, 51.5);
        EXPECT_FLOAT_EQ(stored.altitude, 40);
    }
}

// The icon draws the label: a label showing the latitude gets a new icon
// when the latitude changes, but not when the altitude does.
TEST_F(DetailCoordinateRowsTest, FlatLabelRedrawsTheIconAfterLatitudeNotAltitude) {
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    // Built by hand instead of with storedPlace(), because the label has to be set before the
    // place goes into the store.
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{51.5, -0.12}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(std::string("Mill"));
    place->setNeedDisplayTextOnMap(true);
    place->setLabelText(std::string("[:flat]"));
    add(place, TRUserCategoryIDUserRoot);
    auto screen = show(open(place, TRDetailOpenModeEdit));
    // Any icon will do at first. Waiting until it is drawn matters, or the first drawing could
    // later be taken for a redraw.
    auto icon = waitForIconOtherThan(*screen, nullptr);
    ASSERT_NE(icon, nullptr);

    typeIntoEditorOf(*screen, TRDetailCellIDAltitude, "300");
    // Gives an unwanted redraw time to appear. The icons are compared as objects, so even a new
    // picture that looks the same would count as a redraw.
    driver->advance(0.5);
    EXPECT_EQ(screen->titleView()->iconImage(), icon);

    typeIntoEditorOf(*screen, TRDetailCellIDLatitude, "48.1");
    auto redrawn = waitForIconOtherThan(*screen, icon);
    // Both checks are needed: null also differs from the old icon and would pass the second one
    // alone.
    EXPECT_NE(redrawn, nullptr);
    EXPECT_NE(redrawn, icon);
}

// A text overlay's target and type, and a line's type, go to their own
// store rows: what the store reads back is what the rows show.
TEST_F(DetailCoordinateRowsTest, TextOverlayTargetAndLineTypeAreStored) {
    TRSettingsDAO::sharedDAO().setLatlngFormat(TRCoordinateFormatDeg);
    auto text = std::make_shared<TRUserTextOverlay>(
        TRCoordinateRegionMake(31.20, 121.46, 31.22, 121.48), TRLocationCoordinate{31.21, 121.47},
        TRCoordinateTypeReal);
    text->setText(std::string("Bund"));
    add(text, TRUserCategoryIDUserRoot);
    auto screen = show(open(text, TRDetailOpenModeEdit));
    // Only the target's latitude is typed; the longitude read back below must still be 121.47.
    typeIntoEditorOf(*screen, TRDetailCellIDTextTargetLatitude, "31.25");
    EXPECT_EQ(shownAlert(), nullptr);
    auto storedText = std::dynamic_pointer_cast<TRMapTextOverlay>(
        dao()->itemOfIDWithDetail(text->itemID(), true, nullptr));
    ASSERT_NE(storedText, nullptr);
    EXPECT_EQ(storedText->recordTargetCoordinate().latitude, 31.25);
    EXPECT_EQ(storedText->recordTargetCoordinate().longitude, 121.47);
    EXPECT_EQ(coordTestRowText(*screen, TRDetailCellIDTextTargetLatitude),
              F::formattedLatitue(storedText->recordTargetCoordinate()));

    // Pairs an item with its own type row: the text overlay, the line and the screenshot each show
    // their coordinate type under a different cell id.
    struct Case {
        std::shared_ptr<TRItem> item;
        int64_t cellID;
    };
    // The call needs its full name, because the variable being declared is also called line and
    // hides the helper in its own initialiser.
    auto line = detail_screen_test::DetailStoreTest::line("Canal");
    std::vector<TRLocationCoordinate> points{{31.20, 121.46}, {31.21, 121.47}};
    line->setCoordinateList(std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal,
                                                               2, uint32_t(points.size())));
    add(line, TRUserCategoryIDUserRoot);
    auto shot = std::make_shared<TRUserScreenshot>();
    shot->setTitle(std::string("Harbour"));
    // A plain picture of 40 by 30 pixels with four bytes each, 4800 bytes in all; its content
    // plays no part in the checks.
    std::vector<uint8_t> rgba(size_t(40) * 30 * 4, 200);
    shot->setImage(std::make_shared<KSImage>(40, 30, std::move(rgba), 1.0));
    // Kept in a variable so that the region read back after the change of type can be compared
    // with it.
    const TRCoordinateRegion shotRegion = TRCoordinateRegionMake(31, 121, 31.2, 121.4);
    shot->setRecordBoundingRegionWithType(shotRegion, TRCoordinateTypeReal);
    add(shot, TRUserCategoryIDUserRoot);
    const Case cases[] = {{text, TRDetailCellIDTextCoordinateType},
                          {line, TRDetailCellIDCoordinateType},
                          {shot, TRDetailCellIDRegionCoordinateType}};
    for (const auto& c : cases) {
        auto typeScreen = show(open(c.item, TRDetailOpenModeEdit));
        tapInformationRow(*typeScreen, c.cellID);
        auto options = top<TRInputOptionsViewController>();
        ASSERT_NE(options, nullptr);
        // Checked before the tap, because row 1 exists only when both types are offered.
        ASSERT_EQ(options->keys().size(), 2u) << "near China both types are offered";
        tapTableRow(*options->tableView(), {0, 1});
        auto stored = dao()->itemOfIDWithDetail(c.item->itemID(), true, nullptr);
        // Starts as invalid, so an item that is missing or of none of the three classes fails the
        // check after the casts instead of passing unseen.
        TRCoordinateType type = TRCoordinateTypeInvalid;
        if (auto overlay = std::dynamic_pointer_cast<TRMapTextOverlay>(stored))
            type = overlay->recordCoordinateType();
        else if (auto shape = std::dynamic_pointer_cast<TRMapShape>(stored))
            type = shape->recordCoordinateType();
        else if (auto storedShot = std::dynamic_pointer_cast<TRUserScreenshot>(stored)) {
            type = storedShot->recordBoundingRegionType();
            EXPECT_EQ(storedShot->recordBoundingRegion(), shotRegion) << "numbers kept";
        }
        EXPECT_EQ(type, TRCoordinateTypeGCJ02);
        // The row has to follow the change on the screen that is already open, without being
        // opened again.
        EXPECT_EQ(coordTestRowText(*typeScreen, c.cellID),
                  TRMeasurementFormatter::stringFromCoordinateType(TRCoordinateTypeGCJ02));
    }
}
