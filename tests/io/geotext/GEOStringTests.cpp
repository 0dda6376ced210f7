// Items from short texts (QR codes): placemark texts, app links of the
// program's schemes, and the texts that make nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "geometry/coordlist/TRCoordinateList.h"
#include "io/geotext/TRGEOStringDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/StoreTestSupport.h"

using namespace tervio::test;

namespace {

// One row of the table below. The test looks at type first: with 0 it checks the failure and
// leaves title and points unread. Otherwise a null title or a points value of 0 skips that check,
// which is why the placemark rows have 0 points.
struct GeoTextCase {
    const char* label;
    const char* text;
    uint32_t type; // 0: the import fails with code 4
    const char* title;
    uint32_t points; // of a line or polygon
};

// GoogleTest finds this overload through the namespace of GeoTextCase, so it must stay in the same
// one. Without it a failing case is shown as the raw bytes of the struct.
void PrintTo(const GeoTextCase& c, std::ostream* os) {
    *os << c.label;
}

// Labels become part of test names, so keep them unique and made of letters, digits and
// underscores. "A%2520B" becomes "A%20B" after one decoding and "A B" after a second, so that row
// fails if the name is decoded only once.
const GeoTextCase kGeoTextCases[] = {
    {"polygon_link", "trps://polygon?coords=30%20120,31%20121,31%20120&name=P", TRItemTypePolygon,
     "P", 3},
    {"place_link_escaped_twice", "trps://place?lat=30.5&lng=114.3&name=A%2520B",
     TRItemTypePlacemark, "A B", 0},
    {"polyline_link_other_scheme", "otrs://polyline?coords=30%20120,31%20121&name=L",
     TRItemTypePolyline, "L", 2},
    {"placemark_text", "GEO:52.5,13.4", TRItemTypePlacemark, nullptr, 0},
    {"placemark_text_lower_case", "geo:52.5,13.4", 0, nullptr, 0},
    {"placemark_text_unreadable", "GEO:north,east", 0, nullptr, 0},
    {"place_link_too_few_values", "otrs://place?lat=30.5", 0, nullptr, 0},
    {"link_of_no_item_kind", "trps://view?lat=1&lng=2", 0, nullptr, 0},
    {"scheme_upper_case", "TRPS://place?lat=30.5&lng=114.3&name=X", 0, nullptr, 0},
    {"plain_text", "hello", 0, nullptr, 0},
};

class GEOStringImport : public StoreTest, public ::testing::WithParamInterface<GeoTextCase> {
protected:
    // The base class sets up first, since the category is then written to the store. A fatal
    // failure here makes GoogleTest skip the test body, so no test goes on with categoryID_ still
    // 0.
    void SetUp() override {
        StoreTest::SetUp();
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Scanned");
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        // Read only after the insert has succeeded; the category was made with ID 0.
        categoryID_ = category->itemID();
    }
    uint64_t categoryID_ = 0;
};

TEST_P(GEOStringImport, MakesTheItemOrFailsWithCode4) {
    const GeoTextCase& c = GetParam();
    // Counted after SetUp, so the category itself is included and a failed import must leave this
    // same number.
    uint64_t before = countOf("SELECT COUNT(*) FROM t_item");
    platform::Dictionary options;
    KSDictionary::setVisibility(options, 1);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    bool imported = TRGEOStringDAO::initWithString(c.text)
                        ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                            categoryID_, options, true, {}, &results, nullptr, &error);
    // A code has meaning only within its domain, so both are compared. The unchanged row count
    // shows that the failed import left no item behind. The return keeps these rows away from the
    // checks for a stored item.
    if (c.type == 0) {
        EXPECT_FALSE(imported);
        EXPECT_EQ(error.domain(), TRErrorDomainUserItemImport);
        EXPECT_EQ(error.code(), TRUserItemImportErrorContent);
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item"), before);
        return;
    }
    ASSERT_TRUE(imported) << error.description();
    // The category was empty before the import, so its single child is the item made from the
    // text. The size check also guards front() below.
    auto children = dao()->subItemIDsOfID(categoryID_);
    ASSERT_TRUE(children && children->size() == 1);
    std::shared_ptr<TRItem> item = dao()->itemOfIDWithDetail(children->front(), true, nullptr);
    ASSERT_TRUE(item);
    EXPECT_EQ(TRItemTypeOfClass(item->itemClass()), c.type);
    if (c.title)
        EXPECT_EQ(item->title(), c.title);
    if (c.points) {
        // Polygons are lines too.
        auto shape = std::dynamic_pointer_cast<TRMapPolyline>(item);
        // The cast gives null for an item that is no line, and the assertion stops before the list
        // is used.
        ASSERT_TRUE(shape && shape->coordinateList());
        const TRCoordinateList* list = shape->coordinateList().get();
        // The polygon row names three corners and expects 3, so a repeated closing point would
        // fail here.
        EXPECT_EQ(list->count(), c.points);
    }
    auto appended = KSDictionary::appendedRootItems(results);
    auto shown = KSDictionary::showOnMapItems(results);
    ASSERT_TRUE(appended && shown);
    EXPECT_EQ(appended->size(), 1u);
    EXPECT_EQ(shown->size(), 1u);
    EXPECT_TRUE(dao()->isVisibleOfItemID(item->itemID()));
}

// The label ends the test's name, as in
// Texts/GEOStringImport.MakesTheItemOrFailsWithCode4/plain_text.
INSTANTIATE_TEST_SUITE_P(Texts, GEOStringImport, ::testing::ValuesIn(kGeoTextCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Shares the fixture for its SetUp but is no parameterised test, so GetParam must not be called
// here.
TEST_F(GEOStringImport, VisibilityZeroStoresAHiddenItem) {
    platform::Dictionary options;
    KSDictionary::setVisibility(options, 0);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    ASSERT_TRUE(TRGEOStringDAO::initWithString("GEO:52.5,13.4;LABEL:Gate")
                    ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                        categoryID_, options, true, {}, &results, nullptr, &error))
        << error.description();
    auto children = dao()->subItemIDsOfID(categoryID_);
    ASSERT_TRUE(children && children->size() == 1);
    // The item is stored all the same: visibility 0 only hides it and keeps it out of the items to
    // show on the map.
    EXPECT_FALSE(dao()->isVisibleOfItemID(children->front()));
    EXPECT_TRUE(KSDictionary::showOnMapItems(results)->empty());
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(
        dao()->itemOfIDWithDetail(children->front(), true, nullptr));
    ASSERT_TRUE(placemark);
    // The text gives latitude first, then longitude; swapped values would miss by about 39
    // degrees.
    EXPECT_NEAR(placemark->recordCoordinate().latlng.latitude, 52.5, 1e-12);
    EXPECT_NEAR(placemark->recordCoordinate().latlng.longitude, 13.4, 1e-12);
}

} // namespace
