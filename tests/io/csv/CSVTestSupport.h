#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserCategory.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

namespace tervio::test {

// Options of a CSV import: items of the current format (or the older one),
// shown as the file says, coordinates in WGS-84.
struct CSVImportOptions {
    uint16_t asType = 0;
    bool syncWithGUID = false;
    uint16_t visibility = 2;
    uint64_t encoding = 4;
    std::optional<std::string> guid;
};

// The shared store, a folder for CSV files, and imports through the
// import front as the program runs them.
class CSVTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        folder_ = platform::paths::join(testHome(), "data/csv");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder_, nullptr));
    }

    std::string write(const std::string& relative, const std::string& content) {
        return writeFileMakingFolders(platform::paths::join(folder_, relative), content);
    }

    platform::Dictionary optionsOf(const CSVImportOptions& o) {
        platform::Dictionary options;
        KSDictionary::setImportCSVAsType(options, o.asType);
        KSDictionary::setSyncWithGUID(options, o.syncWithGUID);
        KSDictionary::setVisibility(options, o.visibility);
        KSDictionary::setTextFileEncoding(options, o.encoding);
        KSDictionary::setCoordinateType(options, 0);
        KSDictionary::setImportPlaceWithLonAndLatColumn(options, true);
        if (o.guid)
            KSDictionary::setGUID(options, o.guid);
        return options;
    }

    bool importFile(const std::string& path, KSError* error, const CSVImportOptions& o = {},
                    platform::Dictionary* results = nullptr, const KSQuitFlag* quit = nullptr) {
        auto front = TRUserItemImportDAO::initWithFilePath(path);
        EXPECT_TRUE(front) << path;
        if (!front)
            return false;
        return front->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            TRUserCategoryIDUserRoot, optionsOf(o), {}, results, quit, error);
    }
    bool importText(const std::string& name, const std::string& content, KSError* error,
                    const CSVImportOptions& o = {}, platform::Dictionary* results = nullptr) {
        return importFile(write(name, content), error, o, results);
    }

    // Rows of the item table of user items (ids above the built-in ones).
    uint64_t userItemCount() { return countOf("SELECT count(*) FROM t_item WHERE id > 10000"); }
    uint64_t idNamed(const std::string& name) {
        return countOf(KSFormat("SELECT id FROM t_item WHERE name = '%@'", name));
    }
    uint64_t typeOf(uint64_t itemID) {
        return countOf(KSFormat("SELECT type FROM t_item WHERE id = %llu",
                                static_cast<unsigned long long>(itemID)));
    }
    std::shared_ptr<TRItem> item(uint64_t itemID) {
        return dao()->itemOfIDWithDetail(itemID, true, nullptr);
    }
    // The exported text of the item's value of a property named so; nil for
    // no value.
    std::optional<std::string> valueOf(uint64_t itemID, const std::string& name, int32_t type) {
        auto relation =
            dao()->customPropertyRelationOfNameExpectedValueTypeForItemID(name, type, itemID);
        if (!relation || relation->hasNullValue())
            return std::nullopt;
        return relation->formattedPropertyValueForExporting();
    }
    std::vector<std::string> tagsOf(uint64_t itemID) { return dao()->allTagNamesOfItemID(itemID); }

    // Exports the subtrees to the path through the export front.
    bool exportCSV(const std::vector<std::shared_ptr<TRItem>>& roots, const std::string& path,
                   platform::Dictionary options, KSError* error, const KSQuitFlag* quit = nullptr,
                   const KSProgressBlock& progress = {}) {
        // The export screen prepares the destination; the exporter opens it.
        EXPECT_TRUE(KSFileTruncateOrCreate(path));
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                roots, TRItemExportTypeCSV, &options, path, progress, quit, error);
    }

    std::string folder_;
};

} // namespace tervio::test
