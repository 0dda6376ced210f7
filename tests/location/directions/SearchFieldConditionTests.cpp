// The search field's content as a directions condition, through the makers
// the program binds at start-up.

#include <gtest/gtest.h>

#include <memory>

#include "browser/search/TRSearchTextField.h"
#include "location/directions/TRGeoQuery.h"
#include "location/directions/TRSearchFieldConditions.h"
#include "model/item/TRUserPlacemark.h"

TEST(SearchFieldCondition, AnItemGivesItsCoordinateAndTextItsTrimmedText) {
    TRGeoQueryBindSearchTextFieldConditions();
    TRSearchTextField field(platform::Rect{0, 0, 300, 36});

    // Nothing typed: a text condition that is not valid for a search.
    auto empty = field.searchCondition();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->type(), TRGeoQueryConditionTypeText);
    EXPECT_FALSE(field.isValidForSearch());

    field.setText("  Quay ");
    auto text = field.searchCondition();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textCondition(), std::optional<std::string>("Quay"));
    EXPECT_TRUE(field.isValidForSearch());

    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{31.2, 121.4}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(std::string("Harbour"));
    field.setAnnotation(place);
    auto item = field.searchCondition();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->hasCoordinateCondition());
    EXPECT_EQ(item->coordinateCondition(), place->recordCoordinate2D());
    EXPECT_TRUE(field.isValidForSearch());
}
