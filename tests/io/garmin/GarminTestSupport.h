/*
 * Gives the Garmin tests their input files, a store to import into and ways to read the result
 * back. GDB files come from gpsbabel and MPS files from a python3 script, both run as commands
 * that write below the test home. The fixture first adds a target category; its import helpers
 * build the options, run a reader on that category and return only success or failure. Results are
 * then read through the store's own objects or by python's sqlite3 on the database, and joined
 * into JSON that tests can index.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/garmin/TRGarminGDBFileDAO.h"
#include "io/garmin/TRGarminMPSFileDAO.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRSystemProperty.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

namespace tervio::test {

// The small GPX every GPSBabel-made Garmin file of the tests comes from.
inline std::string garminSourceGPX() {
    return testSourcePath("io/garmin/fixtures/small.gpx");
}

// A GDB file of the version that gpsbabel writes from the GPX.
inline std::string garminMakeGDB(const std::string& gpx, int version, const std::string& name) {
    // The same name in the same test home gives the same path, so a second call with it replaces
    // the first file.
    std::string path = testHome() + "/" + name;
    CommandResult made = runCommand(KSFormat("gpsbabel -i gpx -f %@ -o gdb,ver=%d -F %@",
                                             shellQuoted(gpx), version, shellQuoted(path)));
    // EXPECT is used because gtest's ASSERT macros work only in functions that return void. The
    // path is returned even when the command failed.
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
}

// What `gpsbabel -i gdb -o unicsv` reads from a file: waypoints, or with
// "-t" track points, with "-r" route points; one JSON object per row.
inline nlohmann::json garminUnicsvRows(const std::string& path, const std::string& kind = "") {
    // One fixed file serves all calls. That works because each call parses its rows before it
    // returns, so nothing refers to the file afterwards.
    std::string csv = testHome() + "/unicsv.csv";
    // The kind is put in unquoted, as it is an option for gpsbabel and not a file name; left
    // empty, it only adds a space.
    CommandResult read = runCommand("gpsbabel " + kind + " -i gdb -f " + shellQuoted(path) +
                                    " -o unicsv -F " + shellQuoted(csv));
    EXPECT_EQ(read.status, 0) << read.output;
    std::string rows = runPython(R"PY(
import sys, csv, json
print(json.dumps(list(csv.DictReader(open(sys.stdin.read(), encoding='utf-8', newline='')))))
)PY",
                                 csv);
    // Parsing without exceptions: output that is no JSON gives a discarded value, so the caller's
    // comparison fails instead of the test aborting.
    return nlohmann::json::parse(rows, nullptr, false);
}

// The python3 program that writes MPS files for the tests, record by record
// after the format's tables (no Debian tool writes MPS any more).
inline std::string garminMPSWriter() {
    return testSourcePath("io/garmin/fixtures/write_mps.py");
}

// A store with a category to import into.
class GarminTest : public StoreTest {
protected:
    // The base class prepares the store first, since adding the category needs it. If the add
    // fails, the fatal assertion ends the set-up and gtest skips the test body.
    void SetUp() override {
        StoreTest::SetUp();
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imports");
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        // Read after the add, because the category was created with ID 0 and the imports need the
        // ID it has in the store.
        targetID_ = category->itemID();
    }

    static platform::Dictionary options(uint64_t encoding = KSUTF8StringEncoding) {
        platform::Dictionary options;
        KSDictionary::setCoordinateType(options, TRCoordinateTypeReal);
        KSDictionary::setVisibility(options, 1);
        // Icon 0 is what a waypoint keeps when its symbol leads to no marker, so tests can tell
        // that case from a real icon.
        KSDictionary::setPlacemarkIconID(options, 0);
        KSDictionary::setTextFileEncoding(options, encoding);
        return options;
    }

    // The whole import of a file by the reader, into the target category.
    template <typename Reader>
    bool importWith(const std::string& path, const platform::Dictionary& importOptions,
                    platform::Dictionary* results = nullptr, KSError* error = nullptr,
                    const KSQuitFlag* quit = nullptr) {
        auto reader = Reader::initWithFilePath(path);
        // Used when the caller passes no results, so the reader still gets a dictionary with its
        // containers in place.
        platform::Dictionary own = TRImportResultsWithEmptyContainers();
        // The arguments follow the parts of the method name: target, options, transaction on, an
        // empty progress callback, results, quit flag and error. Quit and error may be null here,
        // as the helpers' defaults show.
        return reader->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            targetID_, importOptions, true, {}, results ? results : &own, quit, error);
    }
    bool importGDB(const std::string& path, uint64_t encoding = KSUTF8StringEncoding,
                   platform::Dictionary* results = nullptr, KSError* error = nullptr,
                   const KSQuitFlag* quit = nullptr) {
        return importWith<TRGarminGDBFileDAO>(path, options(encoding), results, error, quit);
    }
    bool importMPS(const std::string& path, uint64_t encoding = KSUTF8StringEncoding,
                   platform::Dictionary* results = nullptr, KSError* error = nullptr,
                   const KSQuitFlag* quit = nullptr) {
        return importWith<TRGarminMPSFileDAO>(path, options(encoding), results, error, quit);
    }

    std::shared_ptr<TRItem> item(uint64_t itemID) {
        return dao()->itemOfIDWithDetail(itemID, true, nullptr);
    }

    std::vector<std::string> customPropertyNames(uint64_t itemID) {
        std::vector<std::string> names;
        // Reads the names with SQL rather than through the model, ordered by property ID so that
        // tests can compare the whole list. Properties without a name are left out.
        auto rows = pythonOverStore(
            KSFormat("c = sqlite3.connect(path)\n"
                     "for (n,) in c.execute('SELECT p.name FROM t_property_lkp l JOIN t_property p "
                     "ON p.id = l.property_id WHERE l.item_id = %llu AND p.name IS NOT NULL "
                     "ORDER BY p.id'):\n"
                     "    print(n)\n",
                     (unsigned long long)itemID));
        size_t start = 0;
        // Splits the output at newlines. "Facility\nDepth\n" has its breaks at 8 and 14, so start
        // goes 0, 9, 15 and the loop ends at the size without an empty last entry. A last line
        // without a newline is taken up to the end.
        while (start < rows.size()) {
            size_t end = rows.find('\n', start);
            names.push_back(rows.substr(start, end - start));
            start = end == std::string::npos ? rows.size() : end + 1;
        }
        return names;
    }

    // The stored place texts of an item (system properties 100 to 199).
    nlohmann::json placeTexts(uint64_t itemID) {
        // JSON object keys must be strings, so property 111 is found under "111". The values are
        // converted from bytes, as the column holds the UTF-8 text as a blob.
        std::string out = pythonOverStore(
            KSFormat("import json\n"
                     "c = sqlite3.connect(path)\n"
                     "print(json.dumps({str(i): bytes(v).decode('utf-8') for (i, v) in c.execute("
                     "'SELECT property_id, value FROM t_property_lkp WHERE item_id = %llu "
                     "AND property_id BETWEEN 100 AND 199')}))\n",
                     (unsigned long long)itemID));
        return nlohmann::json::parse(out, nullptr, false);
    }

    // The stored subtree below the item as JSON: kinds, texts, positions,
    // icons, lines and route steps.
    nlohmann::json describe(uint64_t itemID) {
        std::shared_ptr<TRItem> it = item(itemID);
        // An ID without an item becomes JSON null, so a parent's list of children still shows a
        // place for it.
        if (!it)
            return nullptr;
        nlohmann::json node;
        uint32_t type = TRItemTypeOfClass(it->itemClass());
        node["type"] = type;
        // A missing title stays null and does not become an empty string, which keeps the two
        // cases apart for the tests. Subtitle and note follow the same rule.
        node["title"] = it->title() ? nlohmann::json(*it->title()) : nlohmann::json();
        node["subtitle"] = it->subtitle() ? nlohmann::json(*it->subtitle()) : nlohmann::json();
        auto note = dao()->noteOfItemID(itemID);
        node["note"] = note ? nlohmann::json(*note) : nlohmann::json();
        if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(it)) {
            TRCoordinate3D c = placemark->recordCoordinate();
            node["lat"] = c.latlng.latitude;
            node["lon"] = c.latlng.longitude;
            node["alt"] = c.altitude;
            node["icon"] = placemark->mapIconID();
            // Set first so that the key exists even when no image has the icon's ID.
            node["iconHref"] = "";
            if (auto image = dao()->userImageOfID(placemark->mapIconID()))
                node["iconHref"] = image->href().value_or("");
            node["places"] = placeTexts(itemID);
            node["custom"] = customPropertyNames(itemID);
        }
        // Routes return from this branch, so they never reach the code for points or children. The
        // "steps" key appears with the first step; a route without steps has no such key.
        if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(it)) {
            node["mode"] = route->displayMode();
            for (const auto& step : route->steps()) {
                TRCoordinate3D c = step->recordCoordinate();
                node["steps"].push_back({{"lat", c.latlng.latitude},
                                         {"lon", c.latlng.longitude},
                                         {"alt", c.altitude},
                                         {"title", step->title().value_or("")},
                                         {"annotation", step->annotationType()},
                                         {"rotates", step->needRotateWithMap()}});
            }
            return node;
        }
        if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(it)) {
            node["points"] = nlohmann::json::array();
            if (const auto& list = line->coordinateList()) {
                node["dimension"] = list->dimension();
                for (uint32_t i = 0; i < list->count(); ++i) {
                    TRLocationCoordinate c = list->recordCoordinateAtIndex(i);
                    // Each point is latitude, longitude, altitude, time, and tests use these
                    // positions as indexes. Bit 4 of the dimension marks timestamps: for dimension
                    // 3, 3 & 4 is 0, so the time is written as 0.0 and the timestamps are not
                    // asked for.
                    node["points"].push_back(
                        {c.latitude, c.longitude,
                         list->altitudeAtIndexDefaultValue(i, TRCoordinateAltitudeNone),
                         (list->dimension() & 4) ? list->timestampsAtIndex(i) : 0.0});
                }
            }
        }
        // Categories recurse, so one call covers the whole subtree. The array is created before
        // the lookup, which gives an empty category an empty list.
        if (type == TRItemTypeCategory) {
            node["children"] = nlohmann::json::array();
            if (auto children = dao()->subItemIDsOfID(itemID))
                for (uint64_t child : *children)
                    node["children"].push_back(describe(child));
        }
        return node;
    }

    // The categories the imports made below the target.
    nlohmann::json imported() { return describe(targetID_)["children"]; }

    // Rows of the store's tables, to show that a failed import left it as
    // it was.
    std::string storeSnapshot() {
        // Gives one line per table with its row count, so two snapshots are equal when no import
        // added or removed rows in these four tables.
        return pythonOverStore(
            "c = sqlite3.connect(path)\n"
            "for t in ('t_item', 't_image', 't_property', 't_property_lkp'):\n"
            "    print(t, c.execute('SELECT COUNT(*) FROM ' + t).fetchone()[0])\n");
    }

    uint64_t targetID_ = 0;
};

} // namespace tervio::test
