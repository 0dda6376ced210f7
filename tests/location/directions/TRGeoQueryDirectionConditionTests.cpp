/*
 * Checks how a directions condition decides what it may answer. A condition carries a type, a text
 * and a coordinate, and the type picks which of the two fields the condition getters read. The
 * plain getters are compared with the type-dependent ones, so a value that is stored but does not
 * count shows up as a difference. Validity for a search follows the field picked by the type: a
 * text must be non-empty after trimming, and a coordinate needs a usable type and values in range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "location/directions/TRGeoQuery.h"

namespace {

TRCoordinate2D coordinate(double latitude, double longitude, TRCoordinateType type) {
    return TRCoordinate2D{{latitude, longitude}, type};
}

} // namespace

TEST(TRGeoQueryDirectionCondition, ANewConditionIsNoneAndNotValidForSearch) {
    TRGeoQueryDirectionCondition condition;
    EXPECT_EQ(condition.type(), TRGeoQueryConditionTypeNone);
    EXPECT_FALSE(condition.text());
    EXPECT_EQ(condition.coordinate2D(), TRCoordinate2DInvalid);
    EXPECT_FALSE(condition.hasCoordinateCondition());
    EXPECT_FALSE(condition.hasTextCondition());
    EXPECT_FALSE(condition.isValidForSearch());
}

TEST(TRGeoQueryDirectionCondition, TextIsTrimmedAndBlanksAloneAreNotValid) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> kept;
        bool valid;
    };
    // Blanks trim to an empty text, which is kept as "" and not turned into nil; only a nil input
    // stays nil. Both are invalid, so validity alone would not tell them apart.
    const Case cases[] = {
        {"  Main Street 5 \t", "Main Street 5", true},
        {"Bahnhof", "Bahnhof", true},
        {"   ", "", false},
        {"", "", false},
        {std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(nil)"));
        auto condition = TRGeoQueryDirectionCondition::conditionOfText(c.text);
        EXPECT_EQ(condition->type(), TRGeoQueryConditionTypeText);
        EXPECT_EQ(condition->text(), c.kept);
        EXPECT_EQ(condition->textCondition(), c.kept);
        EXPECT_EQ(condition->hasTextCondition(), c.valid);
        EXPECT_EQ(condition->isValidForSearch(), c.valid);
        EXPECT_FALSE(condition->hasCoordinateCondition());
        EXPECT_EQ(condition->coordinate2D(), TRCoordinate2DInvalid);
    }
}

TEST(TRGeoQueryDirectionCondition, CoordinateNeedsATypeAndValidRanges) {
    struct Case {
        TRCoordinate2D coordinate;
        bool valid;
    };
    // The limits are inclusive: 90, 180 and -90, -180 pass, while 91 and 180.5 fail. Good numbers
    // with an invalid type fail too.
    const Case cases[] = {
        {coordinate(48.1, 11.5, TRCoordinateTypeReal), true},
        {coordinate(39.9, 116.4, TRCoordinateTypeGCJ02), true},
        {coordinate(90, 180, TRCoordinateTypeReal), true},
        {coordinate(-90, -180, TRCoordinateTypeReal), true},
        {coordinate(48.1, 11.5, TRCoordinateTypeInvalid), false},
        {coordinate(91, 11.5, TRCoordinateTypeReal), false},
        {coordinate(48.1, 180.5, TRCoordinateTypeReal), false},
        {coordinate(NAN, 11.5, TRCoordinateTypeReal), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.coordinate.latlng.latitude << ", " << c.coordinate.latlng.longitude
                     << " type " << int(c.coordinate.type));
        auto condition = TRGeoQueryDirectionCondition::conditionOfCoordinate(c.coordinate);
        EXPECT_EQ(condition->type(), TRGeoQueryConditionTypeCoordinate);
        EXPECT_EQ(condition->hasCoordinateCondition(), c.valid);
        EXPECT_EQ(condition->isValidForSearch(), c.valid);
        // An unusable coordinate is still the one answered.
        TRCoordinate2D answered = condition->coordinateCondition();
        EXPECT_EQ(answered.type, c.coordinate.type);
        // NaN is unequal to itself, so comparing the pair would fail even for a coordinate kept
        // unchanged; only the type is checked for that case.
        if (!std::isnan(c.coordinate.latlng.latitude)) {
            EXPECT_EQ(answered.latlng, c.coordinate.latlng);
        }
        EXPECT_FALSE(condition->text());
        EXPECT_FALSE(condition->textCondition());
    }
}

TEST(TRGeoQueryDirectionCondition, EachKindAnswersOnlyItsOwnField) {
    // A text condition that also holds a coordinate answers the unset one.
    auto text = TRGeoQueryDirectionCondition::conditionOfText("Harbour");
    // Setting the coordinate leaves the type at text, so the stored point must not become an
    // answer.
    text->setCoordinate2D(coordinate(10, 20, TRCoordinateTypeReal));
    EXPECT_EQ(text->coordinateCondition(), TRCoordinate2DInvalid);
    // Latitude -180 lies outside -90 to 90, so the unset coordinate is out of range as well as
    // untyped.
    EXPECT_EQ(text->coordinateCondition().latlng.latitude, -180);
    EXPECT_EQ(text->coordinateCondition().latlng.longitude, -180);
    EXPECT_EQ(text->coordinateCondition().type, TRCoordinateTypeInvalid);
    EXPECT_FALSE(text->hasCoordinateCondition());

    // A coordinate condition that also holds a text answers no text.
    auto point = TRGeoQueryDirectionCondition::conditionOfCoordinate(
        coordinate(10, 20, TRCoordinateTypeReal));
    point->setText("Harbour");
    EXPECT_FALSE(point->textCondition());
    EXPECT_FALSE(point->hasTextCondition());
    EXPECT_TRUE(point->isValidForSearch());

    // Changing the type changes which field counts.
    point->setType(TRGeoQueryConditionTypeText);
    // The text set while the type was coordinate was kept, so it answers now without being set
    // again.
    EXPECT_EQ(point->textCondition(), "Harbour");
    EXPECT_EQ(point->coordinateCondition(), TRCoordinate2DInvalid);
    point->setType(TRGeoQueryConditionTypeNone);
    // Both fields are still filled here; the type None alone makes the condition invalid.
    EXPECT_FALSE(point->isValidForSearch());
}
