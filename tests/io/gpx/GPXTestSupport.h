/*
 * Gives the GPX tests a throwaway store, helpers to write GPX files, and a way to read stored
 * items back as JSON. Set-up stores a target category and prepares an export path; importGPX then
 * runs a file into that category. After it, imported() walks the stored tree through describe(),
 * so the tests compare what reached the store rather than what the parser held in memory.
 * exportGPX goes the other way, from items to the file at destination_. The base set-up has to run
 * before anything here touches the store.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/gpx/TRGPXExportDAO.h"
#include "io/gpx/TRGPXParser.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

namespace tervio::test {

inline std::string gpxHomePath(const std::string& name) {
    return platform::paths::join(testHome(), name);
}

// The check is non-fatal because GoogleTest's fatal ones need a void function. After a failed
// write the path is still returned and the import that follows fails too.
inline std::string gpxWriteHomeFile(const std::string& name, const std::string& text) {
    std::string path = gpxHomePath(name);
    EXPECT_TRUE(KSFileWriteContents(path, platform::Bytes(text.begin(), text.end())));
    return path;
}

// A GPX document around the body.
inline std::string gpxDocument(const std::string& body) {
    // Both extension prefixes are declared on the root, so a body can use gpx_style: and
    // topografix: elements without declarations of its own. The body goes in unescaped, and its
    // unprefixed elements fall into the GPX 1.1 namespace.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\" "
           "xmlns:gpx_style=\"http://www.topografix.com/GPX/gpx_style/0/2\" "
           "xmlns:topografix=\"http://www.topografix.com/GPX/Private/TopoGrafix/0/1\">\n" +
           body + "\n</gpx>\n";
}

// A store with a category to import into and a folder to export into.
class GPXTest : public StoreTest {
protected:
    // Order matters: the base opens the store, then the category is added, and its ID is read only
    // after that, since a new category starts with ID 0. A failed fatal check here keeps the test
    // body from running.
    void SetUp() override {
        StoreTest::SetUp();
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imports");
        targetID_ = add(category)->itemID();
        ASSERT_NE(targetID_, 0u);
        std::filesystem::create_directories(gpxHomePath("export"));
        destination_ = gpxHomePath("export/out.gpx");
    }

    // Stores one item in an update of its own. A parentID of 0 means the user root. The item comes
    // back even when storing failed; the failure is recorded but does not stop the test.
    template <typename T> std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID = 0) {
        KSError error;
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(item, parentID ? parentID : TRUserCategoryIDUserRoot, e);
        });
        EXPECT_TRUE(added) << error.description();
        return item;
    }

    // The whole import of a file into the target category.
    bool importGPX(const std::string& path, KSError* error = nullptr,
                   platform::Dictionary* results = nullptr, const KSQuitFlag* quit = nullptr) {
        // No parser means false with the error left unset, so callers should not describe the
        // error without checking it.
        auto parser = TRGPXParser::initWithFilePath(path);
        if (!parser)
            return false;
        platform::Dictionary options;
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        KSDictionary::setVisibility(options, 1);
        KSDictionary::setPlacemarkIconID(options, 0);
        // Stands in when the caller wants no results, so the importer has containers to add to in
        // either case.
        platform::Dictionary own = TRImportResultsWithEmptyContainers();
        // The arguments follow the order of the words in the method's name: true asks for a
        // transaction, and the empty braces mean no progress block.
        return parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            targetID_, options, true, {}, results ? results : &own, quit, error);
    }

    static platform::Dictionary exportOptions(bool withNotes = true) {
        platform::Dictionary options;
        options[TRExportOptionCoordinateType] = platform::Value(uint8_t(TRCoordinateTypeReal));
        options[TRExportOptionWithNotes] = platform::Value(withNotes);
        return options;
    }

    bool exportGPX(const std::vector<std::shared_ptr<TRItem>>& roots, KSError* error = nullptr,
                   const KSQuitFlag* quit = nullptr, const KSProgressBlock& progress = {}) {
        // Empties the file first, so leftovers from an earlier export in the same test cannot pass
        // for new output. Failing here leaves the error unset.
        if (!KSFileTruncateOrCreate(destination_))
            return false;
        TRGPXExportDAO exporter;
        platform::Dictionary options = exportOptions();
        return exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            roots, &options, destination_, progress, quit, error);
    }

    std::shared_ptr<TRItem> item(uint64_t itemID) {
        return dao()->itemOfIDWithDetail(itemID, true, nullptr);
    }

    // The stored subtree below the item as JSON: kinds, texts, positions,
    // times and looks, children in order. Routes list their steps instead.
    nlohmann::json describe(uint64_t itemID) {
        // An ID without an item gives JSON null, which has size 0, so a missing item shows up as a
        // failed size check in the tests.
        std::shared_ptr<TRItem> it = item(itemID);
        if (!it)
            return nullptr;
        nlohmann::json node;
        uint32_t type = TRItemTypeOfClass(it->itemClass());
        node["type"] = type;
        // An absent text becomes null and not "", so tests can tell a missing title from an empty
        // one.
        node["title"] = it->title() ? nlohmann::json(*it->title()) : nlohmann::json();
        node["subtitle"] = it->subtitle() ? nlohmann::json(*it->subtitle()) : nlohmann::json();
        // The note and a placemark's time are asked from the store by ID, as they are not read
        // from the item object here.
        auto note = dao()->noteOfItemID(itemID);
        node["note"] = note ? nlohmann::json(*note) : nlohmann::json();
        if (auto showable = std::dynamic_pointer_cast<TRShowOnMapSupportItem>(it))
            node["shown"] = showable->isShowOnMap();
        if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(it)) {
            TRCoordinate3D c = placemark->recordCoordinate();
            node["lat"] = c.latlng.latitude;
            node["lon"] = c.latlng.longitude;
            node["alt"] = c.altitude;
            node["time"] = dao()->timestampOfPlaceID(itemID);
        }
        if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(it)) {
            node["simple"] = route->isSimpleRoute();
            // push_back turns the missing "steps" entry into an array on first use, so a route
            // without steps has no such key at all.
            for (const auto& step : route->steps()) {
                TRCoordinate2D c = step->recordCoordinate2D();
                node["steps"].push_back({{"lat", c.latlng.latitude},
                                         {"lon", c.latlng.longitude},
                                         {"title", step->title().value_or("")},
                                         {"subtitle", step->subtitle().value_or("")},
                                         {"annotation", step->annotationType()}});
            }
            // Leaves before the shape code, so a route never lists colours, points or children.
            return node;
        }
        if (auto shape = std::dynamic_pointer_cast<TRMapShape>(it)) {
            node["color"] = KSColorHexString(shape->lineColor()).value_or("");
            node["alpha"] = shape->lineAlpha();
            node["width"] = shape->lineWidth();
            node["mode"] = shape->displayMode();
        }
        if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(it)) {
            // Set before the list is looked at, so a line without coordinates has an empty array,
            // though no "dimension".
            node["points"] = nlohmann::json::array();
            if (const auto& list = line->coordinateList()) {
                node["dimension"] = list->dimension();
                for (uint32_t i = 0; i < list->count(); ++i) {
                    TRLocationCoordinate c = list->recordCoordinateAtIndex(i);
                    // The first value is a number, so the braces make an array and not an object:
                    // latitude, longitude, altitude, time. Missing altitudes read as
                    // TRCoordinateAltitudeNone, and time is 0.0 when dimension bit 4 is clear.
                    node["points"].push_back(
                        {c.latitude, c.longitude,
                         list->altitudeAtIndexDefaultValue(i, TRCoordinateAltitudeNone),
                         (list->dimension() & 4) ? list->timestampsAtIndex(i) : 0.0});
                }
            }
        }
        // Only these two kinds are descended into. Others have no "children" key, and an empty or
        // unreadable list gives an empty array.
        if (type == TRItemTypeCategory || type == TRItemTypeMultiPolyline) {
            node["children"] = nlohmann::json::array();
            if (auto children = dao()->subItemIDsOfID(itemID))
                for (uint64_t child : *children)
                    node["children"].push_back(describe(child));
        }
        return node;
    }

    // The categories the imports made below the target.
    nlohmann::json imported() {
        nlohmann::json tree = describe(targetID_);
        return tree["children"];
    }

    // Category that imports go into. It is 0 until SetUp has stored it.
    uint64_t targetID_ = 0;
    std::string destination_;
};

// The time of an ISO text as seconds since 1970 (python3's reading, an
// independent one).
inline double gpxSecondsOf(const std::string& iso) {
    // The Z is rewritten because older fromisoformat versions reject it. repr prints enough digits
    // for stod to restore the same double: 2021-06-01T08:15:30.845Z gives 1622535330.845. Output
    // that is not a number makes stod throw, which fails the test.
    std::string out =
        runPython("import sys, datetime\nt = sys.stdin.read().strip().replace('Z', '+00:00')\n"
                  "print(repr(datetime.datetime.fromisoformat(t).timestamp()))",
                  iso);
    return std::stod(out);
}

} // namespace tervio::test
