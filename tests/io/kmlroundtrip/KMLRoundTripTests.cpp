// A small store written as KML and as KMZ and read back into a fresh store
// with GUIDs kept: what the items look like, hold and link to must come back
// unchanged.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/data/KSDataExtension.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/values/DTValue.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/import/TRUserItemImportDAO.h"
#include "io/kml/TRKMLExportDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

// What one item is, field by field, as comparable texts.
using Facts = std::map<std::string, std::string>;

// Titles with characters XML escapes.
const std::string kGate = "Gate <2> & \"B\"";
// These names are the keys itemFacts looks up and the test compares. A fixture item missing from
// this list is written and read but not compared, as is the case with the Survey category itself.
const std::vector<std::string> kItemNames = {"Well", kGate, "Canal", "Field"};

// Pads the colour to at least eight hex digits, so equal colours give equal texts and a mismatch
// in a test message can be read component by component.
std::string colourText(KSColor colour) {
    return KSFormat("%08x", (unsigned)colour);
}

// The segment count comes first, so a polygon whose hole was lost or merged into the outer ring
// differs even if its points survive. Points are compared at seven decimals, in list order. A null
// list gives an empty text, which no real list gives.
std::string pointsText(TRCoordinateList* list) {
    if (!list)
        return "";
    std::string text = KSFormat("%u rings: ", list->segmentCount());
    for (uint32_t i = 0; i < list->count(); ++i) {
        TRLocationCoordinate c = list->coordinateAtIndex(i);
        text += KSFormat("%.7f,%.7f ", c.latitude, c.longitude);
    }
    return text;
}

// Ids belong to one store and may change in the next, so the two stores are never compared by id,
// except for built-in icons. buildFixture fills a store, itemFacts turns it into texts keyed by
// name and field, and startFreshStore swaps the store in between. Facts taken before a swap stay
// usable because they are plain strings.
class KMLRoundTripTest : public StoreTest {
protected:
    // Closes the store and starts an empty one; the closed one's files move
    // aside under a name of their own.
    void startFreshStore() {
        // Both the fixture's own handle and the shared DAO are let go before the folder is
        // renamed, so that nothing still works on files that have moved.
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        std::string library = TRUserDataDAO::libraryFolderPath();
        // The counter is raised before use, so the first call gives closed-library-1 and no two
        // calls in a test share a name. That matters because a rename onto a folder that already
        // holds files fails.
        std::string moved = KSFormat("%@/closed-library-%d", testHome(), ++closedStores_);
        ASSERT_EQ(std::rename(library.c_str(), moved.c_str()), 0);
        buildStore();
    }

    // gtest's ASSERT macros need a function that returns void, so this one cannot hand back a
    // result. Blocks pass ids out through captured variables or through the item itself.
    void update(const std::function<bool(TRUserDataDAO&, KSError*)>& block) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }
    uint64_t add(const std::shared_ptr<TRItem>& item, uint64_t parentID) {
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID, e);
        });
        // The id is read only after the update, since the item gets it on being stored. Parents
        // must therefore be added before their children: survey->itemID() is of use only once
        // survey has been added.
        return item->itemID();
    }
    uint64_t addProperty(const std::string& name, TRPropertyValueType valueType) {
        uint64_t propertyID = 0;
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addPublicPropertyWithNameTypeValueTypeOptionsIdTo(
                name, TRItemPropertyTypeUserDefine, valueType, std::nullopt, &propertyID, e);
        });
        return propertyID;
    }
    void setValue(uint64_t itemID, uint64_t propertyID, const DTValue& value) {
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, e);
        });
    }

    // An icon picture of the user's (0 when not asked for).
    uint64_t addUserIcon(bool asked) {
        // With id 0 Gate has no picture of its own, and iconText gives "0" for it on both sides of
        // the round trip.
        if (!asked)
            return 0;
        std::vector<uint8_t> rgba(16 * 16 * 4, 0);
        // Red follows the byte offset cut to eight bits: pixel 0 has 0, pixel 1 has 4, pixel 63
        // has 252, and pixel 64 starts again at 0. The picture thus repeats every four rows of 16
        // but is not one flat colour. Green and blue stay 0 and every pixel is opaque.
        for (size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = uint8_t(i);
            rgba[i + 3] = 255;
        }
        // The check on png comes first because a failed encoding leaves nothing to dereference.
        // EXPECT is used since this function returns a value, which ASSERT does not allow.
        auto png = KSImageCodecEncodePNG(KSImage(16, 16, std::move(rgba)), {});
        std::string path = testHome() + "/pin.png";
        EXPECT_TRUE(png && KSFileWriteContents(path, *png));
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeUserIcon);
        icon->setOriginalFileType("png");
        // As a KMZ read earlier leaves it: the path inside its archive.
        icon->setHref(std::string("icons/pin.png"));
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(icon, path, false, {},
                                                                          nullptr, e);
        });
        return icon->imageID();
    }

    // "Survey": two placemarks (one with a built-in icon, its own colours,
    // a shown label and a label expression, the other with a picture of the
    // user's as icon when asked), a coloured polyline hidden on the map and a
    // filled polygon with a hole; typed values on the placemarks and a link
    // from Well to Gate.
    std::shared_ptr<TRItem> buildFixture(bool withUserIcon) {
        auto survey = TRUserCategory::categoryWithID(0);
        survey->setTitle(std::string("Survey"));
        add(survey, TRUserCategoryIDUserRoot);
        // The built-in picture 300 is put into the store before Well names it as its icon. Gate's
        // own picture is likewise stored by addUserIcon before its id is used.
        update([](TRUserDataDAO& dao, KSError* e) { return dao.addBundleImageOfID(300, e); });

        // Seven decimals are as many as itemFacts prints, so a writer that rounds any coarser
        // shows up here. Gate, further down, has both coordinates negative to cover the signs.
        auto well = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{35.1234567, 139.7654321},
                                                      TRCoordinateTypeReal, 30);
        well->setTitle(std::string("Well"));
        well->setShowOnMap(true);
        well->setMapIconID(300);
        well->setIconColorAndAlpha(KSColorMake(255, 0, 0, 100));
        well->setIconScale(1.5f);
        well->setLabelColorAndAlpha(KSColorMake(0, 0, 255, 100));
        well->setNeedDisplayIconOnMap(true);
        well->setNeedDisplayTextOnMap(true);
        uint64_t wellID = add(well, survey->itemID());

        auto gate = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{-33.5, -70.25},
                                                      TRCoordinateTypeReal, 30);
        gate->setTitle(kGate);
        gate->setShowOnMap(true);
        gate->setIconColorAndAlpha(KSColorMake(0, 128, 0, 100));
        gate->setMapIconID(addUserIcon(withUserIcon));
        gate->setNeedDisplayIconOnMap(true);
        uint64_t gateID = add(gate, survey->itemID());

        TRLocationCoordinate line[] = {{45.0, 10.0}, {45.25, 10.5}, {45.5, 11.0}};
        auto canal = std::make_shared<TRUserPolyline>();
        // The last argument is the number of points in the array: 3 here, 4 for the outer ring and
        // 3 for the pond below. It must change along with the array.
        canal->setCoordinateList(
            std::make_shared<TRCoordinateList>(line, TRCoordinateTypeReal, 2, 3));
        canal->setTitle(std::string("Canal"));
        // Canal is the only hidden item among shown ones, so a reader that gave every item the
        // same visibility would fail on at least one of them.
        canal->setShowOnMap(false);
        canal->setLineColor(KSColorMake(0, 0, 255, 100));
        canal->setLineWidth(4);
        canal->setDisplayMode(TRShapeDisplayModeStroke);
        add(canal, survey->itemID());

        // A field with a pond in it.
        TRLocationCoordinate outer[] = {{1.0, 1.0}, {1.0, 2.0}, {2.0, 2.0}, {2.0, 1.0}};
        TRLocationCoordinate pond[] = {{1.25, 1.25}, {1.25, 1.5}, {1.5, 1.5}};
        auto rings = std::make_shared<TRCoordinateList>(outer, TRCoordinateTypeReal, 3, 4);
        // The pond becomes a second segment of the same list. Neither ring repeats its first point
        // here, while KML closes a ring by repeating it, so writer and reader have to treat the
        // closing point alike or pointsText gives more or fewer points after the trip.
        EXPECT_TRUE(rings->addCoordinateListAsSegment(
            std::make_shared<TRCoordinateList>(pond, TRCoordinateTypeReal, 3, 3).get()));
        auto field = std::make_shared<TRUserPolygon>();
        field->setCoordinateList(rings);
        field->setTitle(std::string("Field"));
        field->setShowOnMap(true);
        field->setLineColor(KSColorMake(255, 255, 0, 100));
        field->setLineWidth(2);
        field->setFillColor(KSColorMake(0, 255, 0, 50));
        field->setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
        add(field, survey->itemID());

        // One property for each value type under test. Gate gets no Depth and no Note, so the
        // comparison also notices values that turn up where none was set.
        uint64_t count = addProperty("Count", TRPropertyValueTypeInt32);
        uint64_t depth = addProperty("Depth", TRPropertyValueTypeDouble);
        uint64_t checked = addProperty("Checked", TRPropertyValueTypeBool);
        uint64_t note = addProperty("Note", TRPropertyValueTypeText);
        // Values as the item editor makes them from what the user typed.
        const std::vector<std::tuple<uint64_t, uint64_t, TRPropertyValueType, const char*>> values =
            {
                {wellID, count, TRPropertyValueTypeInt32, "42"},
                {wellID, depth, TRPropertyValueTypeDouble, "12.5"},
                {wellID, checked, TRPropertyValueTypeBool, "true"},
                {wellID, note, TRPropertyValueTypeText, "a<b & \"c\""},
                {gateID, count, TRPropertyValueTypeInt32, "-7"},
                {gateID, checked, TRPropertyValueTypeBool, "0"},
            };
        for (const auto& [itemID, propertyID, valueType, text] : values)
            setValue(itemID, propertyID,
                     TRPropertyItem::valueWithFormattedStringOfValueType(
                         std::optional<std::string_view>(text), valueType));
        // Both items must be stored by now, as the link needs their ids. The link is added only if
        // the label expression was saved, and its type 1 is the type itemFacts asks for.
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.updateItemOfIDLabelText(wellID, std::string("Count")) &&
                   dao.addLinkWithTypeFromItemOfIDToItemOfID(1, wellID, gateID, e);
        });
        return survey;
    }

    // Built-in icons by id; the user's pictures by their bytes, as they
    // take new ids in another store.
    std::string iconText(uint64_t iconID) {
        // Id 0 is not looked up at all. Well's built-in icon comes out as "300", while a user's
        // picture comes out as the SHA-1 of its stored file, so even a lossless re-encoding that
        // changed the bytes would count as a difference.
        std::shared_ptr<TRUserImage> image = iconID ? dao()->userImageOfID(iconID) : nullptr;
        if (!image || image->imageType() != TRUserImageTypeUserIcon)
            return KSFormat("%llu", (unsigned long long)iconID);
        std::string bytes = readFile(folder().imageFilePathOfID(iconID));
        return "picture " + KSData::sha1(platform::Bytes(bytes.begin(), bytes.end()));
    }

    // The name must be unique among the items this query considers, and it goes between single
    // quotes as it stands, so names in kItemNames must not contain one.
    uint64_t idNamed(const std::string& name) {
        return countOf(KSFormat("SELECT id FROM t_item WHERE name = '%@' AND type <> 1", name));
    }

    // The fixture's items by name as the store holds them now.
    std::map<std::string, Facts> itemFacts() {
        std::map<std::string, Facts> all;
        for (const std::string& name : kItemNames) {
            uint64_t itemID = idNamed(name);
            Facts& facts = all[name];
            std::shared_ptr<TRItem> item = dao()->itemOfIDWithDetail(itemID, true, nullptr);
            // A lost item leaves the single fact "present". The written side has no such field, so
            // the test reports it as well as every field that is missing.
            if (!item) {
                facts["present"] = "no";
                continue;
            }
            facts["title"] = item->title().value_or("");
            if (auto showable = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(item))
                facts["shown"] = showable->isShowOnMap() ? "yes" : "no";
            facts["guid"] = dao()->itemGUIDOfID(itemID).value_or("");
            facts["label expression"] = dao()->labelTextOfItemID(itemID).value_or("");
            if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
                TRLocationCoordinate c = placemark->recordCoordinate().latlng;
                facts["coordinates"] = KSFormat("%.7f,%.7f", c.latitude, c.longitude);
                facts["icon"] = iconText(placemark->mapIconID());
                facts["icon colour"] = colourText(placemark->iconColorAndAlpha());
                facts["icon scale"] = KSFormat("%g", double(placemark->iconScale()));
                facts["label colour"] = colourText(placemark->labelColorAndAlpha());
                facts["shows icon, label"] = KSFormat("%d,%d", placemark->needDisplayIconOnMap(),
                                                      placemark->needDisplayTextOnMap());
            } else if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item)) {
                facts["line colour"] = colourText(shape->lineColor());
                facts["line width"] = KSFormat("%g", shape->lineWidth());
                if (auto polyline = std::dynamic_pointer_cast<TRUserPolyline>(item))
                    facts["coordinates"] = pointsText(polyline->coordinateList().get());
                if (auto polygon = std::dynamic_pointer_cast<TRUserPolygon>(item)) {
                    facts["coordinates"] = pointsText(polygon->coordinateList().get());
                    facts["fill colour"] = colourText(polygon->fillColor());
                    facts["filled"] =
                        KSFormat("%d", polygon->isDisplayModeMaskEnable(TRShapeDisplayModeFill));
                }
            }
            // A failed query counts as an empty list and then shows up as missing values. A
            // property without a value is skipped, so having the property and no value equals not
            // having it.
            auto relations = dao()->customPropertyRelationsForItemOfIDOnlyPrivate(itemID, false);
            for (const auto& relation : relations.value_or(TRUserDataDAO::RelationList{}))
                if (!relation->value().isNull())
                    facts["value " + relation->property()->name()] =
                        // The reader widens the field types it knows (int, double)
                        // to their widest value types: the written type decides.
                        KSFormat("%@:%@",
                                 TRKMLExportDAO::schemaFieldTypeStringFromPropertyValueType(
                                     relation->property()->valueType()),
                                 relation->value().formattedValue().value_or("nil"));
            // Links are noted by GUID, which the import is asked to keep. For the one link in the
            // fixture, Well gets "links to" and Gate gets "links from"; items without links get
            // neither field.
            std::vector<std::string> from, to;
            dao()->getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(1, itemID, &from, &to);
            for (const auto& guid : from)
                facts["links from"] += guid + " ";
            for (const auto& guid : to)
                facts["links to"] += guid + " ";
        }
        return all;
    }

    int closedStores_ = 0;
};

// Every round uses two stores: one is filled, described and exported, then an empty one takes the
// import and is described the same way.
TEST_F(KMLRoundTripTest, KMLAndKMZImportedWithGUIDsGiveTheItemsBack) {
    // Pictures of the user's travel inside a KMZ only.
    const std::vector<std::tuple<const char*, TRItemExportType, bool>> formats = {
        {"doc.kml", TRItemExportTypeKML, false},
        {"doc.kmz", TRItemExportTypeKMZ, false},
        {"doc.kmz", TRItemExportTypeKMZ, true}};
    for (const auto& [fileName, exportType, withIcon] : formats) {
        SCOPED_TRACE(KSFormat("%s%s", fileName, withIcon ? " with a picture as icon" : ""));
        // The round before left its imported items in the store. Without a fresh one, idNamed
        // would find two items called Well.
        startFreshStore();
        std::shared_ptr<TRItem> survey = buildFixture(withIcon);
        std::map<std::string, Facts> written = itemFacts();
        // Tests the fixture before anything is exported. If the link had not been stored, both
        // sides would lack it and the comparison would pass without having tested links.
        ASSERT_EQ(written["Well"]["links to"], written[kGate]["guid"] + " ");

        // One folder per round keeps the two doc.kmz files apart. Each round closes two stores, so
        // the folders are export-1, export-3 and export-5.
        std::string folder = testHome() + "/export-" + std::to_string(closedStores_);
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder, nullptr));
        std::string path = folder + "/" + fileName;
        // The KML writer fills a destination its caller made.
        if (exportType == TRItemExportTypeKML) {
            ASSERT_TRUE(KSFileTruncateOrCreate(path));
        }
        // The GUIDs must be written for the guid and link facts to match, and the custom
        // properties for the value facts. Image reduction is off because iconText compares
        // pictures by their bytes.
        platform::Dictionary options = {
            {TRExportOptionCoordinateType, platform::Value(uint8_t(TRCoordinateTypeReal))},
            {TRExportOptionWithGUID, platform::Value(true)},
            {TRExportOptionCustomPropertiesToExtendedData, platform::Value(true)},
            {TRExportOptionEvaluatedCustomPropertiesToExtendedData, platform::Value(false)},
            {TRExportOptionUseInternalFileNaming, platform::Value(false)},
            {TRExportOptionReduceSizeOfLargeImage, platform::Value(false)}};
        KSError error;
        ASSERT_TRUE(
            TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                {survey}, exportType, &options, path, {}, nullptr, &error))
            << error.description();

        startFreshStore();
        // The items are read in below a category of another name. itemFacts finds them by name
        // wherever they are, so their place in the tree is not compared.
        auto target = TRUserCategory::categoryWithID(0);
        target->setTitle(std::string("Imported"));
        add(target, TRUserCategoryIDUserRoot);
        auto importer = TRUserItemImportDAO::initWithFilePath(path);
        ASSERT_TRUE(importer);
        platform::Dictionary importOptions;
        KSDictionary::setSyncWithGUID(importOptions, true);
        KSDictionary::setVisibility(importOptions, 2);
        KSDictionary::setCoordinateType(importOptions, 0);
        ASSERT_TRUE(importer->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            target->itemID(), importOptions, {}, nullptr, nullptr, &error))
            << error.description();

        std::map<std::string, Facts> read = itemFacts();
        for (const std::string& name : kItemNames) {
            SCOPED_TRACE(name);
            // Indexing read with a missing field inserts an empty text, which then differs from
            // any written value that is not empty. Such fields exist in written too, so the loop
            // after this one does not report them again; it catches only fields the import added.
            for (const auto& [field, value] : written[name])
                EXPECT_EQ(read[name][field], value) << field;
            for (const auto& [field, value] : read[name])
                EXPECT_TRUE(written[name].count(field))
                    << "more on the way back: " << field << " " << value;
        }
    }
}

} // namespace
