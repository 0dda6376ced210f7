/*
 * Builds small KML texts, pictures and archives, imports them into a test store and asks that
 * store what arrived. A test normally writes its files below folder_, makes a target with
 * addCategory, runs importFile and then checks the result through the query helpers. Those helpers
 * search by item name over the whole store, which keeps growing during a test, so names or targets
 * have to tell the rounds of a loop apart. The text builders insert their arguments unescaped,
 * which lets a test nest one fragment in another.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "io/import/TRUserItemImportDAO.h"
#include "io/kml/TRKMLParser.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

namespace tervio::test {

// A KML document around the given body.
inline std::string kmlDocument(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document><name>" +
           name + "</name>\n" + body + "</Document>\n</kml>\n";
}

// Every placemark lies at the same point, longitude 10 and latitude 20, so only names and ids tell
// them apart. An empty id writes no attribute.
inline std::string placemarkKML(const std::string& name, const std::string& id = "") {
    std::string idAttribute = id.empty() ? "" : " id=\"" + id + "\"";
    return "<Placemark" + idAttribute + "><name>" + name +
           "</name><Point><coordinates>10,20</coordinates></Point></Placemark>\n";
}

inline std::string networkLinkKML(const std::string& name, const std::string& href) {
    return "<NetworkLink><name>" + name + "</name><Link><href>" + href +
           "</href></Link></NetworkLink>\n";
}

// A small PNG picture.
inline std::string pngBytes() {
    // An encoding failure gives an empty string, so a caller that depends on the picture should
    // check for it.
    auto png = KSImageCodecEncodePNG(KSImage(6, 4), {});
    return png ? std::string(png->begin(), png->end()) : std::string();
}

// The archive written by python3's zipfile, entries in the given order
// (name, content); answers what python printed ("ok").
inline std::string writeZip(const std::string& zipPath,
                            const std::vector<std::pair<std::string, std::string>>& entries) {
    // The job goes to python as JSON on its standard input. Contents travel as lists of numbers
    // because a JSON string must be valid UTF-8, which PNG bytes are not.
    nlohmann::json input = {{"path", zipPath}, {"entries", nlohmann::json::array()}};
    for (const auto& [name, content] : entries) {
        std::vector<int> bytes(content.begin(), content.end());
        // Where char is signed, the PNG's first byte 0x89 arrives as -119; the mask makes it 137,
        // within the 0 to 255 that python's bytes() accepts.
        for (int& b : bytes)
            b &= 0xFF;
        input["entries"].push_back({{"name", name}, {"bytes", bytes}});
    }
    // writestr keeps an entry name such as ../evil as given, which the tests with hostile archives
    // need. print adds a newline, so callers compare with "ok\n".
    return runPython("import json, sys, zipfile\n"
                     "job = json.load(sys.stdin)\n"
                     "with zipfile.ZipFile(job['path'], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                     "    for e in job['entries']:\n"
                     "        z.writestr(e['name'], bytes(e['bytes']))\n"
                     "print('ok')\n",
                     input.dump());
}

// The shared store in the test's home, a folder for the KML files and the
// import through the import front.
class KMLImportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        folder_ = platform::paths::join(testHome(), "data/kml");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder_, nullptr));
    }

    // Writes the file below the KML folder (parents made); its path.
    std::string write(const std::string& relative, const std::string& content) {
        return writeFileMakingFolders(platform::paths::join(folder_, relative), content);
    }

    // The category starts with id 0 as a new item, and its id is read only after the update block
    // has added it below the user root.
    uint64_t addCategory(const std::string& title) {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle(title);
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        return category->itemID();
    }

    bool importFile(const std::string& path, uint64_t categoryID, KSError* error,
                    bool syncWithGUID = false, const KSQuitFlag* quit = nullptr,
                    TRCoordinateType coordinateType = 0) {
        // With no reader for the file the test is marked as failed and false comes back, so a test
        // that expects a failed import cannot pass by this route.
        auto front = TRUserItemImportDAO::initWithFilePath(path);
        EXPECT_TRUE(front) << path;
        if (!front)
            return false;
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, syncWithGUID);
        KSDictionary::setVisibility(options, 2);
        KSDictionary::setCoordinateType(options, coordinateType);
        return front->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            categoryID, options, {}, nullptr, quit, error);
    }

    uint64_t countNamed(const std::string& name) {
        return countOf(KSFormat("SELECT count(*) FROM t_item WHERE name = '%@'", name));
    }
    // Reads the id as if it were a count. Without an ORDER BY the row chosen among equal names is
    // not defined, so use it for unique names.
    uint64_t idNamed(const std::string& name) {
        return countOf(KSFormat("SELECT id FROM t_item WHERE name = '%@'", name));
    }
    uint64_t childCount(uint64_t parentID) {
        return countOf(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %llu",
                                (unsigned long long)parentID));
    }
    // The name of the item's parent ("" for none).
    std::string parentNameOf(const std::string& name) {
        // The inner join yields no row for an item without a parent, which prints as "". The name
        // is pasted into a python literal, so it must hold no single quote or backslash.
        return pythonOverStore("c = sqlite3.connect(path)\n"
                               "r = c.execute('SELECT p.name FROM t_item i JOIN t_item p "
                               "ON p.id = i.parent_id WHERE i.name = ?', ('" +
                               name +
                               "',)).fetchone()\n"
                               "print(r[0] if r else '', end='')\n");
    }
    // Whether the item lies anywhere below the category.
    bool isBelow(const std::string& name, uint64_t categoryID) {
        // Starts from the category and adds children level by level. UNION drops ids already
        // found, so the recursion ends even on a loop of parents. The category itself is in the
        // set, so its own name would match too.
        return countOf(KSFormat("WITH RECURSIVE below(id) AS (SELECT %llu UNION "
                                "SELECT t_item.id FROM t_item JOIN below ON "
                                "t_item.parent_id = below.id) "
                                "SELECT count(*) FROM t_item WHERE name = '%@' AND id IN below",
                                (unsigned long long)categoryID, name)) > 0;
    }
    // Row counts of the store's item tables.
    std::string storeRowCounts() {
        // Gives one string such as "t_item=3 t_place=2 ...", so a single comparison covers all the
        // tables. It shows added or removed rows, not changed ones.
        std::string counts;
        for (const char* table :
             {"t_item", "t_place", "t_shape", "t_tiled_map", "t_image", "t_property_lkp", "t_link"})
            counts +=
                KSFormat("%s=%llu ", table,
                         (unsigned long long)countOf(KSFormat("SELECT count(*) FROM %s", table)));
        return counts;
    }
    // What remains of the import's scratch folders ("" when nothing).
    std::string importFolderLeftovers() {
        std::string folder =
            platform::paths::join(platform::paths::temporary(), TRKMLParser::kImportFolderName);
        // With an error code instead of exceptions, a folder that was never created ends the loop
        // at once and gives "".
        std::error_code ec;
        std::string names;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec))
            names += it->path().filename().string() + " ";
        return names;
    }

    // Lies two levels below the test's home, so ../../ in a link leads to files beside data.
    std::string folder_;
};

} // namespace tervio::test
