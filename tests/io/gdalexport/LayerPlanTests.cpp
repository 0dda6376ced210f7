// The layers a GIS export plans from a selection: per GIS layer, per
// feature class and for items without a class, with their ids and fields.

#include <gtest/gtest.h>

#include "GDALExportTestSupport.h"
#include "platform/Bundle.h"
#include "support/GeometryTestSupport.h"

namespace tervio::test {
namespace {

using LayerPlanTest = GDALExportTest;

// Counts the matches of a piece of text in a captured log. The search resumes one character past
// the last match, so overlapping matches count too: "aa" is found twice in "aaa". The piece must
// not be empty, since an empty one matches at each position and gives the text's length plus one.
size_t planLogCount(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Looks the word up in the main bundle's default table, so the expected titles follow the language
// the tests run in and are not tied to the English word.
std::string localizedOther() {
    return platform::Bundle::main()->localizedStringForKeyValueTable("Other", std::nullopt);
}

TEST_F(LayerPlanTest, WithoutMultiGeometryLayersUnclassifiedItemsSplitByGeometry) {
    auto folder = category("Field");
    auto well = placemark("Well", folder->itemID(), 45, 10);
    auto road = polyline("Road", folder->itemID());
    auto pump = placemark("Pump", folder->itemID(), 46, 11);

    auto shapefile = plan({folder}, TRItemExportTypeShapefile);
    // An assertion and not an expectation, because the lines below index both options and would
    // read past the end of a shorter plan.
    ASSERT_EQ(shapefile.size(), 2u);
    // Prefer type 1 (point) sorts before 2 (line).
    EXPECT_EQ(titlesOf(shapefile),
              (std::vector<std::string>{localizedOther() + "_point", localizedOther() + "_line"}));
    // The vectors are compared in order. Road was stored between Well and Pump, so this also shows
    // that splitting by geometry keeps the stored order within a layer.
    EXPECT_EQ(shapefile[0]->subitemIDs(), (std::vector<uint64_t>{well->itemID(), pump->itemID()}));
    EXPECT_EQ(shapefile[1]->subitemIDs(), (std::vector<uint64_t>{road->itemID()}));

    // MapInfo layers hold every geometry: one shared plain "Other".
    auto mapInfo = plan({folder}, TRItemExportTypeMapInfo);
    ASSERT_EQ(mapInfo.size(), 1u);
    EXPECT_EQ(titlesOf(mapInfo), (std::vector<std::string>{localizedOther()}));
    // With one shared layer the line stays between the two points, in the order the items were
    // added.
    EXPECT_EQ(mapInfo[0]->subitemIDs(),
              (std::vector<uint64_t>{well->itemID(), road->itemID(), pump->itemID()}));

    // A lone leftover layer is the plain "Other" even without multi-geometry.
    auto onlyPoints = category("Points");
    // A folder of its own with a single point: there is just one group of leftovers, so its title
    // gets no "_point" suffix.
    placemark("A", onlyPoints->itemID(), 1, 1);
    EXPECT_EQ(titlesOf(plan({onlyPoints}, TRItemExportTypeShapefile)),
              (std::vector<std::string>{localizedOther()}));
}

// The folder holds one loose point and one GIS layer with a polygon in it. Two options must come
// out, and the polygon must be counted under its layer and not among the leftovers.
TEST_F(LayerPlanTest, ACategoryHoldingAGISLayerGivesTheLayerItsOwnOptionSortedFirst) {
    auto folder = category("Survey");
    placemark("Loose", folder->itemID(), 1, 2);
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(std::string("Zoning"));
    layer->setGeoType(TRMapGISLayerGeometryTypeSurface);
    // The layer is stored in the folder before the polygon is attached to it in the update below.
    add(layer, folder->itemID());
    auto member = std::make_shared<TRUserPolygon>();
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& d, KSError* e) {
        // Four coordinates for a triangle: the last repeats the first to close the ring. The count
        // passed along with the array, 4, has to match its length.
        const TRLocationCoordinate ring[] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}};
        member->setCoordinateList(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                ring, TRCoordinateTypeReal, 3, 4));
        // The result of the attachment is the block's result, so a failure reaches the surrounding
        // assertion and ends the test before anything is planned.
        return d.addMapItemToGISLayer(member, layer, e);
    }));

    auto options = plan({folder}, TRItemExportTypeShapefile);
    ASSERT_EQ(options.size(), 2u);
    // The cast tells the stored GIS layer from a feature class standing in for a layer, which a
    // check of the title alone would not do.
    ASSERT_TRUE(std::dynamic_pointer_cast<TRUserGISLayer>(options[0]->layerItem()));
    EXPECT_EQ(options[0]->layerItem()->title(), "Zoning");
    EXPECT_EQ(options[0]->subitemIDs(), (std::vector<uint64_t>{member->itemID()}));
    // The loose point falls into the leftover option. By title the English "Other" would come
    // ahead of "Zoning", so the order checked here cannot be an alphabetical one.
    EXPECT_EQ(options[1]->layerItem()->title(), localizedOther());
}

// One point bound to a class and one without, both with an "Owner" value that the class does not
// define. The plan is made once per case over the same stored items, and only the planned fields
// may differ between cases.
TEST_F(LayerPlanTest, FieldsFollowTheWriterAndTheCustomPropertiesSwitch) {
    auto wells = featureClass("Wells", TRFeatureClassPreferTypePoint,
                              {{"Depth", TRPropertyValueTypeInteger}});
    auto folder = category("Field");
    auto bound = placemark("Bound", folder->itemID(), 1, 1);
    bindToClass(bound, wells->itemID());
    auto loose = placemark("Loose", folder->itemID(), 2, 2);
    // "Owner" goes on both points, so that it can appear as a private field beside the class's
    // "Depth" and also alone in the option without a class.
    setValue(bound, "Owner", TRPropertyValueTypeText, DTValue::stringValueOf("Ann"));
    setValue(loose, "Owner", TRPropertyValueTypeText, DTValue::stringValueOf("Bo"));

    struct Case {
        const char* name;
        int32_t type;
        bool properties;
        // The outer length is also the number of options expected. An empty inner list still
        // stands for an option, one planned without fields.
        std::vector<std::vector<std::string>> fields; // per option, sorted order
    };
    // In each row the first list belongs to the Wells option and the second to the leftovers. With
    // properties off even the class's own "Depth" goes, not just the private "Owner".
    const Case cases[] = {
        // Class fields, then the private (public-property) values met.
        {"Shapefile", TRItemExportTypeShapefile, true, {{"Depth", "Owner"}, {"Owner"}}},
        // Features define their own fields: no private fields planned.
        {"GeoJSON", TRItemExportTypeGeoJSON, true, {{"Depth"}, {}}},
        {"properties off", TRItemExportTypeShapefile, false, {{}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument asks for text overlays, the fourth for custom properties. There are
        // no overlays in this folder, so the third has nothing to add here.
        auto options = plan({folder}, c.type, true, c.properties);
        ASSERT_EQ(options.size(), c.fields.size());
        // Pins the class option to the first place, which the field lists of the cases rely on.
        EXPECT_EQ(options[0]->layerItem()->itemID(), wells->itemID());
        EXPECT_EQ(options[0]->subitemIDs(), (std::vector<uint64_t>{bound->itemID()}));
        for (size_t i = 0; i < options.size(); ++i)
            EXPECT_EQ(fieldNamesOf(*options[i]), c.fields[i]) << i;
    }
}

// The overlay is the folder's only item, so a plan without text overlays has to be empty and one
// with them has to hold exactly one option.
TEST_F(LayerPlanTest, TextOverlaysOnlyWhenAskedAndThenInAnOptionOfPreferTypeSeven) {
    auto folder = category("Notes");
    auto overlay = std::make_shared<TRUserTextOverlay>();
    overlay->setText(std::string("North gate"));
    overlay->setRecordTextBoundingRegionAndTargetCoordinate({{1, 1}, {2, 2}}, {1.5, 1.5});
    add(overlay, folder->itemID());

    EXPECT_TRUE(plan({folder}, TRItemExportTypeShapefile, false).empty());
    // A selected overlay is handed over directly here, not found through a folder, and the switch
    // must hold for that way in as well.
    EXPECT_TRUE(plan({overlay}, TRItemExportTypeShapefile, false).empty()) << "as a root item";

    auto options = plan({folder}, TRItemExportTypeShapefile, true);
    ASSERT_EQ(options.size(), 1u);
    // An overlay has no class of its own here, yet its option is carried by a feature class. The
    // cast is asserted before the pointer is used for the prefer type.
    auto standIn = std::dynamic_pointer_cast<TRUserFeatureClass>(options[0]->layerItem());
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->preferType(), 7);
    EXPECT_EQ(options[0]->subitemIDs(), (std::vector<uint64_t>{overlay->itemID()}));
}

// One point refers to a class that does not exist and one has no class. The first must vanish from
// the plan without failing it, and the log must name the class once.
TEST_F(LayerPlanTest, AnItemOfAClassTheManagerDoesNotHoldIsLeftOutWithOneLogLine) {
    auto folder = category("Field");
    auto orphan = placemark("Orphan", folder->itemID(), 1, 1);
    auto kept = placemark("Kept", folder->itemID(), 2, 2);
    // No class with this id is created in the test, so the manager has nothing to return for it.
    bindToClass(orphan, 987654);
    // The capture has to exist before the plan is made, or the line logged during planning would
    // be missed.
    ErrorLogCapture log;
    auto options = plan({folder}, TRItemExportTypeShapefile);
    // One option means the orphan neither got a layer of its own nor slipped into the leftovers
    // beside "Kept".
    ASSERT_EQ(options.size(), 1u);
    EXPECT_EQ(options[0]->subitemIDs(), (std::vector<uint64_t>{kept->itemID()}));
    EXPECT_EQ(planLogCount(log.text(), "unknown feature class 987654"), 1u) << log.text();
}

// Two classes share a title but have different ids, with one point bound to each. The plan must
// keep them as two layers and number the repeated title: "Trees", then "Trees(2)".
TEST_F(LayerPlanTest, SameTitlesAreNumberedAndTheSharedClassKeepsItsTitle) {
    auto first = featureClass("Trees", TRFeatureClassPreferTypePoint);
    auto second = featureClass("Trees", TRFeatureClassPreferTypePoint);
    auto folder = category("Park");
    bindToClass(placemark("Oak", folder->itemID(), 1, 1), first->itemID());
    bindToClass(placemark("Elm", folder->itemID(), 2, 2), second->itemID());

    EXPECT_EQ(titlesOf(plan({folder}, TRItemExportTypeGeoJSON)),
              (std::vector<std::string>{"Trees", "Trees(2)"}));
    // The plan renames its own stand-ins, never the classes the program shows.
    EXPECT_EQ(
        TRUserFeatureClassManager::sharedManager().featureClassOfID(second->itemID())->title(),
        "Trees");
}

// A category and a point are selected together. The point stands for itself, while the category
// contributes what it holds and its own id never shows among the planned ids.
TEST_F(LayerPlanTest, RootItemsPlanThemselvesAndARootCategoryOnlyThroughItsChildren) {
    auto folder = category("Field");
    auto inside = placemark("Inside", folder->itemID(), 1, 1);
    auto single = placemark("Single", TRUserCategoryIDUserRoot, 3, 3);
    auto options = plan({folder, single}, TRItemExportTypeGeoJSON);
    // The folder's point and the point selected directly share one option: neither has a class,
    // and being a root item does not set a layer apart.
    ASSERT_EQ(options.size(), 1u);
    // A multi-polyline goes into the plan like any line.
    auto multi = std::make_shared<TRUserMultiPolyline>();
    multi->setTitle(std::string("Tracks"));
    // Stored after the first plan was made. The ids checked next must still be the two points, so
    // a plan does not pick up items added later.
    add(multi, folder->itemID());
    std::vector<uint64_t> ids = options[0]->subitemIDs();
    // Sorted because the order between a folder's children and a root item is not part of this
    // check. The expected list names the point stored first before the one stored later, and so
    // counts on ids that grow.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint64_t>{inside->itemID(), single->itemID()}));
    // A new plan of the folder alone sees the added item: the point is in the first option and the
    // multi-polyline in the second, as points sort before lines.
    auto withMulti = plan({folder}, TRItemExportTypeShapefile);
    ASSERT_EQ(withMulti.size(), 2u);
    EXPECT_EQ(withMulti[1]->subitemIDs(), (std::vector<uint64_t>{multi->itemID()}));
}

} // namespace
} // namespace tervio::test
