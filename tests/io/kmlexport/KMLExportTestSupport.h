/*
 * Gives export tests a fixture that fills a store with categories and placemarks, writes chosen
 * roots to one KML document and reads the result back. Items go in through add(), directly or by
 * way of category(), and their ids then serve as parents for further items. exportItems() empties
 * destination_ and runs the exporter on it; exported() and placemarkFacts() read that same file,
 * so they describe the latest export and must be called after one. placemarkFacts() goes through
 * Python rather than the project's own code, so a mistake in the writer isn't mirrored by the
 * reader.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLExportDAO.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/PythonSession.h"
#include "support/TestHome.h"

namespace tervio::test {

// A store whose items a test exports into a folder of the test's home.
class KMLExportTest : public StoreTest {
protected:
    // The base fixture is set up before any path is derived. Only the folder is made here;
    // destination_ is just a path until exportItems() creates the file.
    void SetUp() override {
        StoreTest::SetUp();
        folder_ = platform::paths::join(testHome(), "export");
        std::filesystem::create_directories(folder_);
        destination_ = platform::paths::join(folder_, "doc.kml");
    }

    // Stores the item below the parent (the user root when 0).
    template <typename T> std::shared_ptr<T> add(std::shared_ptr<T> item, uint64_t parentID = 0) {
        // A parentID of 0 is replaced by the user root's id before the store sees it. A failure is
        // recorded with EXPECT because ASSERT can't be used in a function that returns a value, so
        // the item comes back either way.
        KSError error;
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(item, parentID ? parentID : TRUserCategoryIDUserRoot, e);
        });
        EXPECT_TRUE(added) << error.description();
        return item;
    }
    std::shared_ptr<TRUserCategory> category(const std::string& title, uint64_t parentID = 0) {
        auto c = TRUserCategory::categoryWithID(0);
        c->setTitle(title);
        return add(c, parentID);
    }
    // A category of `count` placemarks along a line, stored in one
    // transaction (one commit instead of one per place).
    std::shared_ptr<TRUserCategory> categoryOfPlaces(const std::string& title, int count) {
        // Stored by its own update before the loop's transaction, because every place needs the
        // category's itemID() as its parent.
        auto c = category(title);
        KSError error;
        bool added = TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            // Latitude stays at 52.5 while longitude grows by 0.001 a step: place 0 lies at 13.4,
            // place 2 at 13.402. A count of 0 leaves the category empty and still succeeds; the
            // first failed insert ends the loop.
            for (int i = 0; i < count; ++i)
                if (!dao.addItemToParentOfID(
                        placemark(KSFormat("Place %d", i), 52.5, 13.4 + i * 1e-3), c->itemID(), e))
                    return false;
            return true;
        });
        EXPECT_TRUE(added) << error.description();
        return c;
    }
    // Builds the item in memory only; it reaches the store when passed to add(). Latitude comes
    // first here, whereas KML and GeoJSON write longitude first.
    static std::shared_ptr<TRUserPlacemark> placemark(const std::string& title, double latitude,
                                                      double longitude) {
        auto p =
            std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, longitude},
                                              TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        p->setTitle(title);
        p->setShowOnMap(true);
        return p;
    }

    // Options every test starts from: stored coordinates as they are.
    static platform::Dictionary baseOptions() {
        // Returned by value, so a test can switch single options on in its own copy.
        platform::Dictionary options;
        options[TRExportOptionCoordinateType] = platform::Value(uint8_t(TRCoordinateTypeReal));
        options[TRExportOptionWithGUID] = platform::Value(false);
        options[TRExportOptionWithNotes] = platform::Value(false);
        options[TRExportOptionCustomPropertiesToDescription] = platform::Value(false);
        options[TRExportOptionCustomPropertiesToExtendedData] = platform::Value(false);
        options[TRExportOptionTrackPathWithTime] = platform::Value(false);
        return options;
    }

    // Exports into an empty destination, as the export front prepares it.
    bool exportItems(const std::vector<std::shared_ptr<TRItem>>& roots,
                     const platform::Dictionary& options, KSError* error = nullptr,
                     const KSQuitFlag* quit = nullptr) {
        // Emptying the file first keeps an earlier export's content from being read as this one's.
        // A false from this step leaves error untouched.
        if (!KSFileTruncateOrCreate(destination_))
            return false;
        TRKMLExportDAO exporter;
        return exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            roots, &options, destination_, nullptr, quit, error);
    }
    std::string exported() const { return readFile(destination_); }
    std::string sidePath() const { return platform::paths::join(folder_, "items"); }

    // Facts of every Placemark of the written document, read by python's
    // ElementTree (an independent reader): name, visibility, styleUrl,
    // coordinate texts of each geometry kind and the track's arrays; and the
    // ids of the document's Style elements.
    nlohmann::json placemarkFacts() const {
        // The program takes the document's path from standard input. Its paths match direct
        // children, so a LineString inside a MultiGeometry counts under 'multi' and not 'line'.
        // Each coordinates text is split at white space: "10,45 11,46" becomes two entries, an
        // empty element an empty list. A missing name, visibility or styleUrl becomes null, and
        // altitudeMode is a count at any depth.
        static const char* program = R"PY(
import sys, json, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
G = '{http://www.google.com/kml/ext/2.2}'
root = ET.parse(sys.stdin.read()).getroot()
def texts(e, path):
    return [(c.text or '').split() for c in e.findall(path)]
marks = []
for pm in root.iter(K + 'Placemark'):
    marks.append({
        'name': pm.findtext(K + 'name'),
        'visibility': pm.findtext(K + 'visibility'),
        'styleUrl': pm.findtext(K + 'styleUrl'),
        'point': texts(pm, K + 'Point/' + K + 'coordinates'),
        'line': texts(pm, K + 'LineString/' + K + 'coordinates'),
        'multi': texts(pm, K + 'MultiGeometry/' + K + 'LineString/' + K + 'coordinates'),
        'outer': texts(pm, K + 'Polygon/' + K + 'outerBoundaryIs/' + K + 'LinearRing/' + K + 'coordinates'),
        'inner': texts(pm, K + 'Polygon/' + K + 'innerBoundaryIs/' + K + 'LinearRing/' + K + 'coordinates'),
        'when': [w.text for w in pm.findall(G + 'Track/' + K + 'when')],
        'coord': [w.text for w in pm.findall(G + 'Track/' + G + 'coord')],
        'altitudeMode': len(list(pm.iter(K + 'altitudeMode'))),
    })
styles = [s.get('id') for s in root.iter(K + 'Style') if s.get('id')]
print(json.dumps({'placemarks': marks, 'styles': styles}))
)PY";
        std::string out = runPythonInSharedSession(program, destination_);
        // Parsing without exceptions turns malformed output into a discarded value, so the failure
        // message can show what Python printed.
        auto facts = nlohmann::json::parse(out, nullptr, false);
        EXPECT_FALSE(facts.is_discarded()) << out;
        return facts;
    }
    // The placemark of the name among facts read once by placemarkFacts().
    static nlohmann::json placemarkNamed(const nlohmann::json& facts, const std::string& name) {
        // With duplicate names the first in document order wins. A missing name records a failure
        // and yields an empty object.
        for (const auto& mark : facts["placemarks"])
            if (mark["name"] == name)
                return mark;
        ADD_FAILURE() << "no placemark " << name;
        return nlohmann::json::object();
    }

    std::string folder_;
    std::string destination_;
};

} // namespace tervio::test
