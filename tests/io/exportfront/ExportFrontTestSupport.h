#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"

// A store test that writes its exports into the folder "export" of the
// test's home, made before the test starts.
class ExportFrontStoreTest : public tervio::test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        folder_ = platform::paths::join(tervio::test::testHome(), "export");
        ASSERT_TRUE(KSFileCreateDirectoryAtPath(folder_, nullptr));
    }

    // A change of the shared store the test needs made, in one transaction.
    template <typename Block> void update(Block block) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }

    std::string folder_;
};
