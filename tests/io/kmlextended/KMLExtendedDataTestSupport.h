/*
 * Builds small KML documents and files and runs the KML reader on them, for tests of extended
 * data. A test stores its feature classes, writes files below the import folder, joins placemarks
 * into a document and calls read(), which makes a new scratch store and returns the maps the
 * reader filled. The lookups by item and property name work on that scratch store, so they need a
 * read() before them. A marker appended to files outside the import folder lets a search of the
 * scratch folder tell whether their bytes were copied.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "support/PythonSession.h"

namespace tervio::test {

// Bytes no file of a test writes but the secret outside the import folder.
inline constexpr const char* kSecretMarker = "SECRET-BYTES-7f3a9c";

// Makes missing parent folders and replaces a file already there. Binary mode keeps line ends as
// given.
inline void writeTextFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A 2 x 2 PNG written by python3's zlib, with `trailer` after its end.
inline std::string writePNG(const std::string& path, const std::string& trailer = "") {
    // Python's open() does not create folders, so they have to exist before the script runs.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Path and trailer are pasted into the JSON unescaped, so neither may contain quotes or
    // backslashes. The trailer follows the IEND chunk, which leaves the image itself valid. The
    // script's output is returned and must be "ok\n", so callers should assert on it.
    return runPythonInSharedSession(
        "import struct, zlib, sys, json\n"
        "job = json.loads(sys.stdin.read())\n"
        "def chunk(t, d):\n"
        "    c = struct.pack('>I', len(d)) + t + d\n"
        "    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
        "raw = b''.join(b'\\x00' + b'\\xff\\x00\\x00\\xff' * 2 for _ in range(2))\n"
        "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, "
        "2, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', "
        "b'')\n"
        "open(job['path'], 'wb').write(png + job['trailer'].encode())\n"
        "print('ok')\n",
        KSFormat("{\"path\": \"%@\", \"trailer\": \"%@\"}", path, trailer));
}

// A KML document of the schemas and placemarks.
inline std::string kmlDocument(const std::string& body) {
    // The body is inserted as it stands, so callers supply well-formed XML. The gx namespace is
    // declared here for the track and array elements.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
           "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Document>\n" +
           body + "\n</Document>\n</kml>\n";
}

// A Placemark with a Point and the ExtendedData content.
inline std::string placemark(const std::string& name, const std::string& extendedData) {
    // Both texts go in unescaped. The point is fixed, as KML's longitude 10 and latitude 20,
    // because items are told apart by name.
    return "<Placemark><name>" + name + "</name><ExtendedData>" + extendedData +
           "</ExtendedData><Point><coordinates>10,20</coordinates></Point></Placemark>\n";
}

// A Placemark with a gx:Track of two samples and the track's ExtendedData
// content.
inline std::string trackPlacemark(const std::string& name, const std::string& extendedData) {
    // Two when and two gx:coord elements pair up into two samples, so an array in the extended
    // data should have two values. The ExtendedData sits inside the track, not beside it.
    return "<Placemark><name>" + name +
           "</name><gx:Track><when>2020-01-01T00:00:00Z</when><when>2020-01-01T00:01:00Z</when>"
           "<gx:coord>10 20 0</gx:coord><gx:coord>10.1 20.1 0</gx:coord><ExtendedData>" +
           extendedData + "</ExtendedData></gx:Track></Placemark>\n";
}

// The shared store (where feature classes live) and the KML reader run into
// a scratch item database, as the import runs it.
class KMLExtendedDataTest : public PropsStoreTest {
protected:
    // The manager is shared by the whole process, so classes left in it would be seen by later
    // tests. The scratch store is released before the base class takes down its own.
    void TearDown() override {
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        scratch_.reset();
        PropsStoreTest::TearDown();
    }

    // Two levels below the home, so that "../" and "../../" both reach files.
    std::string importFolder() const { return testHome() + "/in/import"; }

    // The outcome of one read. The maps of classes and relations are keyed by the item's id in the
    // scratch store, not by an id of the user's store.
    struct Read {
        bool ok = false;
        KSError error;
        TRKMLParser::FeatureClassMap featureClasses;
        TRKMLParser::RelationMap relations;
        TRKMLParser::GUIDMap linkFrom;
        TRKMLParser::GUIDMap linkTo;
    };

    // Reads the document from <home>/in/import/doc.kml into a new scratch store.
    Read read(const std::string& kml, bool syncWithGUID = false) {
        std::string kmlPath = importFolder() + "/doc.kml";
        writeTextFile(kmlPath, kml);
        // The counter gives each read of a test its own folder, scratch1, then scratch2, so no
        // read meets the files of an earlier one.
        std::string scratchFolder = KSFormat("%@/scratch%d", testHome(), ++scratchCount_);
        std::filesystem::create_directories(scratchFolder);
        writeTextFile(scratchFolder + "/data.sdb", "");
        // Assigning here lets go of the previous read's store; from now on the lookups below see
        // only the new one.
        scratch_ = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(
            scratchFolder + "/data.sdb", TRUserDataDAO::kOpenFlagsPackage);
        Read result;
        EXPECT_TRUE(scratch_);
        // A gtest ASSERT cannot be used in a function that returns a value, so this early return,
        // with ok still false, keeps the null store from being used.
        if (!scratch_)
            return result;
        scratch_->disableCreateGUIDByItemID();
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, syncWithGUID);
        auto parser = TRKMLParser::initWithFilePath(kmlPath);
        TRKMLParser::NetworkLinkHrefs hrefs;
        // The reader fills the maps in place. The link hrefs are collected because the call takes
        // them, but they are not passed on to the test.
        result.ok =
            parser
                ->importToUserDataDAOCategoryOfIDWithOptionsOnProgressItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsNetworkLinkHrefsAddToQuit(
                    scratch_, 1, options, {}, &result.featureClasses, &result.relations,
                    &result.linkFrom, &result.linkTo, &hrefs, nullptr, &result.error);
        // A failed read is already reported here, yet the result is returned all the same, so
        // tests assert on ok before they use the maps.
        EXPECT_TRUE(result.ok) << result.error.description();
        // Remembered for the search for the secret, which therefore covers the latest read only.
        scratchFolder_ = scratchFolder;
        return result;
    }

    uint64_t scratchItemNamed(const std::string& name) {
        // If several items share the name, the one with the highest id wins; 0 means there is
        // none.
        return scratch_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_item WHERE name = ? ORDER BY id DESC", name);
    }

    // Property name -> the item's value of it in the scratch store.
    std::map<std::string, std::shared_ptr<TRPropertyRelationItem>>
    scratchValuesOf(uint64_t itemID) {
        std::map<std::string, std::shared_ptr<TRPropertyRelationItem>> values;
        // A missing list is treated as an empty one, and relations without a property are skipped.
        // Of two values with the same property name the later one stays.
        auto relations = scratch_->customPropertyRelationsForItemOfIDOnlyPrivate(itemID, false);
        for (const auto& relation : relations.value_or(TRUserDataDAO::RelationList()))
            if (relation && relation->property())
                values[relation->property()->name()] = relation;
        return values;
    }

    // The stored value of the named property; nil without a stored value.
    std::optional<std::string> scratchValueText(uint64_t itemID, const std::string& name) {
        // The steps keep "no value" apart from a stored value whose text is empty: an unknown
        // property or a missing row gives nullopt, and only an existing row is read and formatted.
        uint64_t propertyID = scratch_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_property WHERE name = ?", name);
        if (propertyID == 0)
            return std::nullopt;
        if (!scratch_->sqliteDB()->queryExist(
                "SELECT 1 FROM t_property_lkp WHERE item_id = ? AND property_id = ?", itemID,
                propertyID))
            return std::nullopt;
        DTValue value = scratch_->customPropertyValueForItemOfIDPropertyID(itemID, propertyID);
        return value.formattedValue();
    }

    using Fields = std::vector<std::pair<std::string, TRPropertyValueType>>;
    // A feature class stored in the user's store with the fields (name,
    // value type), the array fields (one value per track sample) and the
    // given insert date.
    std::shared_ptr<TRUserFeatureClass> storeFeatureClass(const std::string& title,
                                                          const Fields& fields, double insertDate,
                                                          const Fields& arrayFields = {}) {
        // Works in a fixed order: the class is added first so that it has an item id, then its
        // fields are appended and saved with an update, and the insert date is set last.
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle(title);
        featureClass->setPreferType(TRFeatureClassPreferTypePoint);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(featureClass, 1, error);
        });
        for (const auto* list : {&fields, &arrayFields}) {
            for (const auto& [name, valueType] : *list) {
                // The id 0 marks a property not yet stored. Fields of the second list get property
                // type 4 in place of the user-defined type, which is the only difference between
                // the two lists.
                auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    0, list == &fields ? TRItemPropertyTypeUserDefine : 4, valueType, name);
                // A class lists its fields without values, hence the null value.
                featureClass->customPropertyRelations().push_back(
                    TRPropertyRelationItem::relationWithPropertyAndValue(property, nullptr));
            }
        }
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao
                .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    featureClass, 0, {}, nullptr, nullptr, nullptr, nullptr, error);
        });
        // Written straight to the table after both saves, so they cannot overwrite it. This lets a
        // test decide which of two classes with one title is newer, for example 1000 against 2000.
        exec(KSFormat("UPDATE t_item SET insert_date = %f WHERE id = %llu", insertDate,
                      (unsigned long long)featureClass->itemID()));
        return featureClass;
    }

    // Whether any file of the scratch store (database and attached files)
    // holds the secret's bytes.
    bool scratchHoldsSecret() {
        // Searches the folder of the latest read, so call read() first. The marker becomes part of
        // a Python bytes literal and must not contain quotes or backslashes.
        std::string output =
            runPythonInSharedSession("import os, sys\n"
                                     "root = sys.stdin.read()\n"
                                     "found = False\n"
                                     "for d, _, fs in os.walk(root):\n"
                                     "    for f in fs:\n"
                                     "        if b'" +
                                         std::string(kSecretMarker) +
                                         "' in open(os.path.join(d, f), 'rb').read():\n"
                                         "            found = True\n"
                                         "print('found' if found else 'clean')\n",
                                     scratchFolder_);
        // Unexpected output is a failure, and the line below counts it as found, so a broken
        // script cannot look like a clean folder.
        EXPECT_TRUE(output == "found\n" || output == "clean\n") << output;
        return output != "clean\n";
    }

    // Null until the first read(); the lookups above dereference it without a check.
    std::shared_ptr<TRUserDataDAO> scratch_;
    std::string scratchFolder_;
    int scratchCount_ = 0;
};

} // namespace tervio::test
