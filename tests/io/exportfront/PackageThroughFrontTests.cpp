// The built-in exporter of type 1 behind the front: a package written from
// the shared store (checked with unzip -t and python3's zipfile), and a
// failing write that still lets the screen sleep.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/exportfront/ExportFrontTestSupport.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "platform/Paths.h"

using namespace tervio::test;

namespace {

class PackageThroughFrontTest : public ExportFrontStoreTest {
protected:
    void SetUp() override {
        ExportFrontStoreTest::SetUp();
        TRUserItemExportDAO::resetForTesting();
        KSScreenAlwaysOnManager::reset();
        packagePath_ = platform::paths::join(folder_, "Trip.trz");
    }
    void TearDown() override {
        KSScreenAlwaysOnManager::reset();
        ExportFrontStoreTest::TearDown();
    }
    // "Trip" with two placemarks under the user root.
    std::shared_ptr<TRItem> addTrip() {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Trip");
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        });
        for (const char* title : {"Well", "Gate"}) {
            auto placemark = std::make_shared<TRUserPlacemark>();
            placemark->setTitle(title);
            update([&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(placemark, category->itemID(), e);
            });
        }
        return category;
    }
    bool exportTrip(const std::shared_ptr<TRItem>& trip, KSError* error) {
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                {trip}, TRItemExportTypeTRZ, nullptr, packagePath_, {}, nullptr, error);
    }

    std::string packagePath_;
};

TEST_F(PackageThroughFrontTest, TypeOneWritesAPackageOfTheSubtree) {
    auto trip = addTrip();
    KSError error;
    ASSERT_TRUE(exportTrip(trip, &error)) << error.description();
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());

    CommandResult test = runCommand(KSFormat("unzip -t '%@'", packagePath_));
    EXPECT_EQ(test.status, 0) << test.output;
    std::string names =
        runPython("import sys, zipfile, sqlite3\n"
                  "path, scratch = sys.stdin.read().split('\\n')\n"
                  "z = zipfile.ZipFile(path)\n"
                  "print(' '.join(sorted(z.namelist())))\n"
                  "db = sqlite3.connect(z.extract('data.sdb', scratch))\n"
                  "print(' '.join(r[0] for r in db.execute(\n"
                  "    'SELECT name FROM t_item WHERE type = 2 ORDER BY name')))\n",
                  packagePath_ + "\n" + platform::paths::join(testHome(), "scratch"));
    EXPECT_EQ(names, ".com.kesora.tervio.metadata/ .com.kesora.tervio.metadata/metadata.xml "
                     "data.sdb\nGate Well\n");
    // Nothing of the writer's work is left beside the package.
    EXPECT_EQ(runPython("import os, sys\nprint(' '.join(sorted(os.listdir(sys.stdin.read()))))\n",
                        folder_),
              "Trip.trz\n");
}

TEST_F(PackageThroughFrontTest, AFailedWriteReleasesTheScreenAndLeavesTheUsersFile) {
    auto trip = addTrip();
    // The writer needs "data.sdb" beside the package for itself; a file of
    // the user's there fails the export and stays as it was.
    std::string userFile = platform::paths::join(folder_, "data.sdb");
    ASSERT_TRUE(KSFileWriteContents(userFile, platform::Bytes{'m', 'i', 'n', 'e'}));
    KSError error;
    EXPECT_FALSE(exportTrip(trip, &error));
    EXPECT_FALSE(KSScreenAlwaysOnManager::isEnable());
    EXPECT_EQ(readFile(userFile), "mine");
}

} // namespace
