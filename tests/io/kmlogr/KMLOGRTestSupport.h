#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "io/kml/TRKMLParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

namespace tervio::test {

inline std::string homePath(const std::string& name) {
    return platform::paths::join(testHome(), name);
}

inline bool writeHomeFile(const std::string& name, const std::string& text) {
    const std::string& bytes = text;
    return KSFileWriteContents(homePath(name), platform::Bytes(bytes.begin(), bytes.end()));
}

// What the sqlite3 command-line program answers for the query over the
// store's file, as JSON rows (an empty array when there are none).
inline nlohmann::json sqliteRows(const std::string& sql) {
    CommandResult result =
        runCommand(KSFormat("sqlite3 -readonly -json %@ %@",
                            shellQuoted(TRUserDataDAO::databaseFilePath()), shellQuoted(sql)));
    EXPECT_EQ(result.status, 0) << result.output;
    if (result.status != 0 || result.output.find_first_not_of(" \n") == std::string::npos)
        return nlohmann::json::array();
    return nlohmann::json::parse(result.output, nullptr, false);
}

// A store with a category to import into.
class KMLImportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imports");
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        targetID_ = category->itemID();
        ASSERT_NE(targetID_, 0u);
    }

    static platform::Dictionary defaultOptions() {
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        return options;
    }

    // The whole import of a KML file into the target category.
    bool importKML(const std::string& path, KSError* error,
                   const platform::Dictionary& options = defaultOptions()) {
        auto parser = TRKMLParser::initWithFilePath(path);
        if (!parser)
            return false;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        return parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            targetID_, options, true, {}, &results, nullptr, error);
    }

    // The scratch folders of imports (the package database, extracted
    // archives, downloads) are gone once an import has ended.
    static void expectNoImportLeftovers() {
        std::filesystem::path folder =
            platform::paths::join(platform::paths::temporary(), TRKMLParser::kImportFolderName);
        std::error_code ec;
        if (!std::filesystem::exists(folder, ec))
            return;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            ADD_FAILURE() << "left behind: " << entry.path();
    }

    uint64_t targetID_ = 0;
};

} // namespace tervio::test
