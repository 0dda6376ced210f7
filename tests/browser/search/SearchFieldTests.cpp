// The search field holding an item or text, and the distance accessory of a
// place row, in a headless window with fixed text metrics.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "browser/search/TRPlaceDistanceView.h"
#include "browser/search/TRSearchTextField.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "support/WindowSurfaceTest.h"

using platform::Rect;

namespace {

// Drives the search field and the distance accessory through their public calls. A field holds
// either an item, drawn as a badge over its hidden text, or plain text, and the tests push it from
// one state to the other by typing, by condition objects and by exchange, watching text, badge,
// colour and delegate calls. The fixture fixes the text metrics, builds the field and puts it in a
// window before a test starts. The accessory is tested without a window: it gets a place and a
// user position and is asked for its angle, text and visibility.
class SfRecorder : public TRSearchTextFieldDelegate {
public:
    int changes = 0;
    // Starts true, so that a delegate call that never came can't look like an item already
    // dropped.
    bool heldItemAtChange = true;
    void textFieldDidChangeText(TRSearchTextField& field) override {
        ++changes;
        heldItemAtChange = field.isUsingAnnotationAsInput();
    }
};

std::shared_ptr<TRUserPlacemark> sfPlace(const std::optional<std::string>& title) {
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(title);
    return place;
}

class SearchFieldTest : public WindowViewsTest {
protected:
    void SetUp() override {
        WindowViewsTest::SetUp();
        // Set before the field is made, so its layout rests on fixed metrics and not on the fonts
        // of the machine.
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
        field = std::make_shared<TRSearchTextField>(Rect{10, 40, 300, 36});
        field->setDelegate(recorder);
        window->addSubview(field);
        driver->settle();
    }
    std::shared_ptr<SfRecorder> recorder = std::make_shared<SfRecorder>();
    std::shared_ptr<TRSearchTextField> field;
};

TEST_F(SearchFieldTest, AKeyTypedIntoAFieldHoldingAnItemEmptiesItWithOneDelegateCall) {
    field->setAnnotation(sfPlace("Harbour"));
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->text(), "Harbour");
    driver->typeText("x");
    driver->settle();
    // The key that empties the field is used up: x doesn't appear, and the delegate hears of one
    // change, made after the item was dropped.
    EXPECT_EQ(recorder->changes, 1);
    EXPECT_FALSE(recorder->heldItemAtChange);
    EXPECT_FALSE(field->isUsingAnnotationAsInput());
    EXPECT_EQ(field->annotationLabel(), nullptr);
    EXPECT_EQ(field->text(), "");

    // Without an item each key reaches the delegate at once, as typed.
    driver->typeText("a");
    driver->typeText("b");
    EXPECT_EQ(field->text(), "ab");
    // One call for the emptying key and one each for a and b.
    EXPECT_EQ(recorder->changes, 3);
}

TEST_F(SearchFieldTest, ConditionObjectsOfEachKind) {
    auto place = sfPlace("Harbour");
    field->setTextWithConditionObject(platform::Value::object<TRItem>(place));
    EXPECT_EQ(field->annotation(), place);
    EXPECT_EQ(field->conditionObject().objectAs<TRItem>(), place);

    field->setTextWithConditionObject(platform::Value(std::string("Quay")));
    EXPECT_FALSE(field->isUsingAnnotationAsInput());
    EXPECT_EQ(field->conditionObject().string(), "Quay");

    // A number is neither item nor text: the field empties.
    field->setTextWithConditionObject(platform::Value(int64_t(42)));
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->conditionObject().string(), "");
    // Filled again first, since an already empty field couldn't show that a null value empties it.
    field->setTextWithConditionObject(platform::Value(std::string("Quay")));
    field->setTextWithConditionObject(platform::Value());
    EXPECT_EQ(field->text(), "");
}

TEST_F(SearchFieldTest, AnUntitledItemShowsTheDefaultTitle) {
    const std::string fallback = platform::Bundle::main()->localizedStringForKeyValueTable(
        "Search_Field_Default_Title", std::nullopt);
    // An absent entry would come back as its own key, and the comparisons below would then prove
    // nothing about the default title.
    ASSERT_NE(fallback, "Search_Field_Default_Title");
    // No title at all and an empty one must both lead to the default.
    for (const std::optional<std::string>& title :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        field->setAnnotation(sfPlace(title));
        ASSERT_NE(field->annotationLabel(), nullptr);
        EXPECT_EQ(field->annotationLabel()->text(), fallback);
        EXPECT_EQ(field->text(), fallback);
        // The field's own text is hidden under the badge.
        EXPECT_EQ(field->textColor().alpha, 0);
        // Dropping the item makes the field's own text opaque again, which also resets the field
        // for the second title.
        field->setAnnotation(nullptr);
        EXPECT_EQ(field->textColor().alpha, 1);
    }
    // A renamed item shows its new title once synchronised.
    auto place = sfPlace("Old");
    field->setAnnotation(place);
    place->setTitle(std::string("New"));
    field->synchronizeAnnotationLableText();
    EXPECT_EQ(field->annotationLabel()->text(), "New");
    EXPECT_EQ(field->text(), "New");
}

TEST_F(SearchFieldTest, ANibFieldShowsTypedTextAgainAfterItsItemIsDropped) {
    auto nib = TRSearchTextField::initWithCoder();
    ASSERT_NE(nib->rightView(), nullptr); // always a bookmark button
    nib->setTextColor(platform::Color{0.2, 0.4, 0.6, 1});
    nib->setAnnotation(sfPlace("Harbour"));
    EXPECT_EQ(nib->textColor().alpha, 0);
    nib->setAnnotation(nullptr);
    // The text returns in opaque black, not in the colour set before the item came.
    EXPECT_EQ(nib->textColor(), (platform::Color{0, 0, 0, 1}));
}

TEST_F(SearchFieldTest, ExchangeSwapsItemAndText) {
    auto other = std::make_shared<TRSearchTextField>(Rect{10, 90, 300, 36});
    window->addSubview(other);
    auto place = sfPlace("Harbour");
    field->setAnnotation(place);
    other->setText("Quay");
    field->exchangeWithSearchTextField(*other);
    // Both directions are checked: the field that had the item is left with text alone, and the
    // other gets the item along with its title as text.
    EXPECT_FALSE(field->isUsingAnnotationAsInput());
    EXPECT_EQ(field->text(), "Quay");
    EXPECT_EQ(other->annotation(), place);
    EXPECT_EQ(other->text(), "Harbour");
}

TEST_F(SearchFieldTest, TheBadgeIsDarkerWhileTheFieldHasTheKeyboard) {
    field->setAnnotation(sfPlace("Harbour"));
    // Lighter blue without the keyboard, darker with it, and lighter again once it is given up;
    // the badge follows without the item being set anew.
    EXPECT_EQ(field->annotationLabel()->roundRectBGColor(), KSColorMake(156, 201, 251, 100));
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(field->annotationLabel()->roundRectBGColor(), KSColorMake(50, 123, 246, 100));
    // Typed characters land outside the field while the badge shows.
    EXPECT_LT(field->editingRectForBounds(field->bounds()).y, -999);
    driver->settle();
    auto bitmap = driver->render();
    ASSERT_NE(bitmap, nullptr);
    field->resignFirstResponder();
    EXPECT_EQ(field->annotationLabel()->roundRectBGColor(), KSColorMake(156, 201, 251, 100));
}

TEST_F(SearchFieldTest, TheBookmarkButtonAsksTheDelegate) {
    struct Bookmarks : SfRecorder {
        int clicks = 0;
        void textFieldDidClickBookmark(TRSearchTextField&, platform::Button&) override { ++clicks; }
    };
    auto bookmarks = std::make_shared<Bookmarks>();
    field->setDelegate(bookmarks);
    auto button = std::dynamic_pointer_cast<platform::Button>(field->rightView());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(field->rightViewMode(), platform::TextFieldViewMode::UnlessEditing);
    // Called directly in place of a touch, to test the hand-over to the delegate alone.
    field->handleClickBookmark(*button);
    EXPECT_EQ(bookmarks->clicks, 1);
    // Without the flag there is no bookmark button.
    TRSearchTextField plain(Rect{0, 0, 200, 30}, false);
    EXPECT_EQ(plain.rightView(), nullptr);
}

// ---- The distance accessory ----

TEST(PlaceDistanceView, TurnsOnlyBeyondTenDegrees) {
    TRPlaceDistanceView view(Rect{0, 0, 45, 30});
    struct Case {
        double degrees;
        double expected;
    };
    // A known start of 1 radian, about 57 degrees, from which the small turns are measured.
    view.setAngle(1.0);
    ASSERT_DOUBLE_EQ(view.angle(), 1.0);
    for (const Case& c : {Case{5, 1.0}, Case{-9.9, 1.0}, Case{11, 1.0 + 11 * M_PI / 180}}) {
        // The turn is measured from the angle in force, not from the last one asked for: 5 and
        // -9.9 degrees leave 1.0 standing, then 11 degrees gives 1.0 + 0.192 = 1.192.
        const double before = view.angle();
        view.setAngle(before + c.degrees * M_PI / 180);
        EXPECT_NEAR(view.angle(), c.expected, 1e-12) << c.degrees;
        if (view.angle() == before)
            continue;
        // Rotation read back from the matrix: atan2(b, a) is the angle of a pure turn, so the
        // image must match the stored value.
        EXPECT_NEAR(std::atan2(view.imageView()->transform().b, view.imageView()->transform().a),
                    view.angle(), 1e-9);
    }
}

TEST(PlaceDistanceView, ShowsTheDistanceOrHides) {
    const TRCoordinate3D place{{31.2, 121.4}, TRCoordinateTypeReal, TRCoordinateAltitudeNone};
    struct Case {
        const char* name;
        TRCoordinate3D user;
        TRCoordinate3D place;
        bool valid;
    };
    // The first user stands 0.02 degrees of latitude south, about 2.2 km, which is enough for a
    // text in km. The others hide the view: no distance at all, or a coordinate of invalid type on
    // either side.
    const Case cases[] = {
        {"two kilometres south",
         {{31.18, 121.4}, TRCoordinateTypeReal, TRCoordinateAltitudeNone},
         place,
         true},
        {"at the place", place, place, false},
        {"user type 100",
         {{31.0, 121.4}, TRCoordinateTypeInvalid, TRCoordinateAltitudeNone},
         place,
         false},
        {"place type 100",
         {{31.0, 121.4}, TRCoordinateTypeReal, TRCoordinateAltitudeNone},
         {{31.2, 121.4}, TRCoordinateTypeInvalid, TRCoordinateAltitudeNone},
         false},
    };
    for (const Case& c : cases) {
        TRPlaceDistanceView view(Rect{0, 0, 45, 30});
        view.setCoordiante(c.place);
        view.setValid(true); // a previous distance, to see it go
        // A copy, because the update takes a pointer and may rewrite the position in place.
        TRCoordinate3D user = c.user;
        view.updateFromCurrentLocation(&user);
        EXPECT_EQ(view.valid(), c.valid) << c.name;
        EXPECT_EQ(view.isHidden(), !c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(view.textLabel()->text(), "") << c.name;
            continue;
        }
        EXPECT_NE(view.textLabel()->text().find("km"), std::string::npos)
            << view.textLabel()->text();
        // Due north from the user to the place.
        EXPECT_NEAR(view.angle(), 0, 1e-6) << c.name;
    }
}

TEST(PlaceDistanceView, ConvertsTheUsersOffsetPositionInPlace) {
    TRPlaceDistanceView view(Rect{0, 0, 45, 30});
    view.setCoordiante({{31.2, 121.4}, TRCoordinateTypeReal, TRCoordinateAltitudeNone});
    TRCoordinate3D user{{31.1, 121.5}, TRCoordinateTypeGCJ02, TRCoordinateAltitudeNone};
    view.updateFromCurrentLocation(&user);
    // The caller's own coordinate is changed, type and longitude both, so whoever passes one in
    // must expect it back converted.
    EXPECT_EQ(user.type, TRCoordinateTypeReal);
    EXPECT_NE(user.latlng.longitude, 121.5);
    EXPECT_TRUE(view.valid());
}

} // namespace
